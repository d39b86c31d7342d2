// The window's OpenGL road (see host_gl_present.h).
#include "host_gl_present.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include <stb/stb_image.h>

#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "host_cadence.h"
#include "host_osd.h"
#include "host_paths.h"
#include "host_present.h"
#include "host_screenshot.h"
#include "host_settings.h"
#include "host_window_objects.h"

namespace {

using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using PixelStoreFn = void (*)(unsigned, int);
using ReadBufferFn = void (*)(unsigned);
constexpr unsigned kGlRgb = 0x1907, kGlUnsignedByte = 0x1401, kGlPackAlignment = 0x0D05,
                   kGlBack = 0x0405;

// The back buffer as it is about to be shown (before the swap), rows top to bottom, into the
// staged screenshot; `picture` is where the picture lies in the window.
void take_gl_screenshot(const HostPresentRect& picture) {
  PresentShot shot;
  if (!present_shot_take(shot)) return;
  int ok = 0;
  std::string err = "the picture could not be read back";
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(host_window_objects().window, &w, &h);
  auto read_pixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
  auto pixel_store = reinterpret_cast<PixelStoreFn>(SDL_GL_GetProcAddress("glPixelStorei"));
  auto read_buffer = reinterpret_cast<ReadBufferFn>(SDL_GL_GetProcAddress("glReadBuffer"));
  if (read_pixels && pixel_store && read_buffer && w > 0 && h > 0) {
    std::vector<uint8_t> bottom_up(static_cast<size_t>(w) * h * 3), rgb(bottom_up.size());
    read_buffer(kGlBack);
    pixel_store(kGlPackAlignment, 1);
    read_pixels(0, 0, w, h, kGlRgb, kGlUnsignedByte, bottom_up.data());
    const size_t row = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y)
      std::memcpy(&rgb[static_cast<size_t>(y) * row],
                  &bottom_up[static_cast<size_t>(h - 1 - y) * row], row);
    ok = present_shot_write(shot, rgb.data(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                            err)
             ? 1
             : 0;
  }
  if (ok)
    std::printf("zandrel: screenshot written to %s (OpenGL present, picture at %d,%d %dx%d)\n",
                shot.target.c_str(), picture.x, picture.y, picture.w, picture.h);
  else
    std::fprintf(stderr, "zandrel: screenshot %s failed: %s\n", shot.target.c_str(), err.c_str());
  present_shot_done(ok);
}

}  // namespace

bool host_gl_wanted() {
  return host_settings().video_renderer == 1 && gr_backend() == 1 &&
         !host_settings().netplay_gl_present;
}

void host_gl_window_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// The presenter asks the host to redraw an unchanged picture while the on-screen display shows
// something, the swap paces the cadence, or a screenshot waits for the next present.
static int gl_must_present() {
  return host_osd_needs_present() || present_vsync_owns_cadence() || present_shot_pending() ? 1 : 0;
}

// The on-screen display and the overlays go over every picture, so screenshots carry them.
static void gl_overlays(int ww, int wh, int x, int y, int w, int h) {
  host_osd_draw_gl(ww, wh);
  host_osd_present_done();
  take_gl_screenshot(HostPresentRect{x, y, w, h});
}

bool host_gl_start(std::string& why) {
  gl_renderer_set_swap_interval(present_effective_swap_interval() != 0 ? 1 : 0);
  if (gl_renderer_init_context(host_window_objects().window)) {
    host_window_objects().gl_active = 1;
    const GlPresentHooks hooks{gl_must_present, gl_overlays};
    gl_renderer_set_present_hooks(&hooks);
    return true;
  }
  gr_set_backend(0);
  why = "the OpenGL renderer could not start on the window";
  return false;
}

// With nearest scaling (antialiasing off) and for 24-bit pictures the picture goes where the
// software road puts it, so that both roads show the same pixels; otherwise it fills the
// display aspect's letterbox.
bool host_gl_present_frame() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const bool shown = !info.disabled && info.width != 0 && info.height != 0;
  return host_gl_present_area(info.display_x, info.display_y, shown ? info.width : 0, info.height,
                              info.depth24 != 0);
}

bool host_gl_present_area(int x, int y, int w, int h, bool depth24) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(host_window_objects().window, &ww, &wh);
  if (w <= 0 || h <= 0 || ww <= 0 || wh <= 0) {
    gl_renderer_present_blank();
    return true;
  }
  const int rows = depth24 && info.frame_lines != 0 ? info.frame_lines : h;
  const bool native43 = depth24 || !host_settings().ws_engaged || gpu_ws_present_native_43() != 0;
  const bool force43 = native43 || (host_settings().ws_engaged && host_settings().ws_native_wide);
  const bool linear = host_settings().video_aa;
  // Nearest pictures go where the software road puts them; linear ones fill the renderer's
  // letterbox.
  HostPresentRect where{0, 0, 0, 0};
  if (!linear)
    where = host_present_window_rect(
        ww, wh, host_settings().video_scale < 1 ? 1 : host_settings().video_scale, force43, rows);
  if (depth24) {
    // The 24-bit picture is staged on the CPU from current VRAM, as the software road does; with
    // antialiasing on, the FMV filter chooses how it is scaled.
    gl_renderer_sync_cpu();
    std::vector<uint32_t> frame(static_cast<size_t>(w) * rows);
    depth24_stage_scanout(&info, frame.data(), w);
    gl_renderer_set_fmv_filter(static_cast<unsigned>(host_settings().video_fmv_filter));
    return gl_renderer_present_to(frame.data(), w, rows, linear ? 1 : 0, force43, 0, where.x,
                                  where.y, where.w, where.h) != 0;
  }
  if (host_settings().video_screen != 0) {
    // A screen-colour model maps every 15-bit colour through its table, as the software and
    // Vulkan roads do: the picture is staged on the CPU from current VRAM.
    gl_renderer_sync_cpu();
    GpuDisplayInfo area = info;
    area.display_x = x;
    area.display_y = y;
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        frame[static_cast<size_t>(row) * w + col] = gpu_display_pixel_argb(&area, col, row);
    gl_renderer_set_fmv_filter(linear ? 1u : 0u);  // plain bilinear, as the VRAM picture
    return gl_renderer_present_to(frame.data(), w, h, linear ? 1 : 0, force43, 0, where.x, where.y,
                                  where.w, where.h) != 0;
  }
  return gl_renderer_present_vram_to(x, y, w, h, linear ? 1 : 0, force43 ? 1 : 0, where.x, where.y,
                                     where.w, where.h) != 0;
}

namespace {

// The bezel artwork named by the bezel plug-in, relative paths against the program folder.
void load_bezel(const char* argv0) {
  std::filesystem::path path;
  try {
    path = anchor_on_exe_dir(argv0, std::filesystem::path(host_settings().bezel_path));
  } catch (const std::exception&) {
    path = host_settings().bezel_path;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  int w = 0, h = 0, channels = 0;
  unsigned char* px = bytes.empty()
                          ? nullptr
                          : stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w,
                                                  &h, &channels, 4);
  if (!px || w <= 0 || h <= 0 || !gl_renderer_set_bezel(px, w, h)) {
    std::printf("zandrel: bezel artwork not loaded: %s\n", path.string().c_str());
  } else {
    std::printf("zandrel: bezel artwork %dx%d from %s\n", w, h, path.string().c_str());
  }
  if (px) stbi_image_free(px);
}

}  // namespace

void host_present_road_settings(bool gl, const char* argv0) {
  const bool interpolation = host_settings().frame_interpolation ||
                             host_settings().frame_interpolation_blend ||
                             host_settings().frame_interpolation_source;
  if (gl) {
    if (!host_settings().bezel_path.empty()) load_bezel(argv0);
    const double guest =
        host_settings().frame_period_ms > 0.0 ? 1000.0 / host_settings().frame_period_ms : 59.94;
    gl_renderer_set_interpolation(
        host_settings().frame_interpolation, host_settings().frame_interpolation_blend,
        host_settings().host_refresh_hz, host_settings().frame_interpolation_fps, guest);
    gl_renderer_set_interpolation_source(host_settings().frame_interpolation_source);
    // Refused rates leave the cadence as without interpolation.
    if (!gl_renderer_interpolation_owns_cadence()) host_settings().frame_interpolation = 0;
    return;
  }
  // The software and Vulkan roads draw the console's picture as it is: no artwork, no
  // scanlines, no movie filter, no in-between frames.
  const char* renderer = host_present_renderer_name();
  if (!host_settings().bezel_path.empty())
    std::printf("zandrel: bezel artwork has no effect with the %s renderer\n", renderer);
  if (host_settings().video_scanlines)
    std::printf("zandrel: scanlines have no effect with the %s renderer\n", renderer);
  if (host_settings().video_fmv_filter != 0)
    std::printf("zandrel: the FMV filter has no effect with the %s renderer\n", renderer);
  if (interpolation) {
    std::printf("zandrel: frame interpolation has no effect with the %s renderer\n", renderer);
    host_settings().frame_interpolation = 0;
  }
}

const char* host_present_renderer_name() {
  return host_window_objects().gl_active   ? "OpenGL"
         : host_window_objects().vk_active ? "Vulkan"
                                           : "software";
}

void host_gl_native_wide_note() {
  static bool said = false;
  if (said) return;
  said = true;
  std::printf(
      "zandrel: the OpenGL renderer has no native-wide surface for this frame (GPU limit or no "
      "free surface); the picture stays 4:3\n");
}
