// The window's OpenGL road (see host_gl_present.h).
#include "host_gl_present.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "host_cadence.h"
#include "host_globals.h"
#include "host_screenshot.h"

namespace {

using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using PixelStoreFn = void (*)(unsigned, int);
using ReadBufferFn = void (*)(unsigned);
constexpr unsigned kGlRgb = 0x1907, kGlUnsignedByte = 0x1401, kGlPackAlignment = 0x0D05, kGlBack = 0x0405;

// The back buffer as it is about to be shown, rows top to bottom, into the staged screenshot.
void take_gl_screenshot() {
  // Matches the 512-byte staging buffer in size, so a staged path fits here uncut.
  char path[512];
  // Taking the request clears its pending flag, so from here on each path has to reach
  // present_shot_done, or the sequence number would not move for this shot.
  if (!present_shot_take(path, sizeof path)) return;
  int ok = 0;
  // This text stands when an entry point is missing or the window has no pixels; otherwise the PNG
  // writer gets the string for its own reason.
  std::string err = "the picture could not be read back";
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(sdl_window, &w, &h);
  auto read_pixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
  auto pixel_store = reinterpret_cast<PixelStoreFn>(SDL_GL_GetProcAddress("glPixelStorei"));
  auto read_buffer = reinterpret_cast<ReadBufferFn>(SDL_GL_GetProcAddress("glReadBuffer"));
  if (read_pixels && pixel_store && read_buffer && w > 0 && h > 0) {
    std::vector<uint8_t> bottom_up(static_cast<size_t>(w) * h * 3), rgb(bottom_up.size());
    read_buffer(kGlBack);
    // OpenGL's default alignment of 4 pads rows: at a width of 5, each 15-byte row would take 16
    // bytes and the read would run past a buffer sized w * h * 3.
    pixel_store(kGlPackAlignment, 1);
    read_pixels(0, 0, w, h, kGlRgb, kGlUnsignedByte, bottom_up.data());
    const size_t row = static_cast<size_t>(w) * 3;
    // OpenGL's row 0 is the bottom one, so with h = 480 output row 0 copies source row 479.
    for (int y = 0; y < h; ++y) std::memcpy(&rgb[static_cast<size_t>(y) * row], &bottom_up[static_cast<size_t>(h - 1 - y) * row], row);
    ok = png_write_file_atomic(path, rgb.data(), static_cast<unsigned>(w), static_cast<unsigned>(h), err) ? 1 : 0;
  }
  if (ok)
    std::printf("zandrel: screenshot written to %s (OpenGL present, %dx%d)\n", path, w, h);
  else
    std::fprintf(stderr, "zandrel: screenshot %s failed: %s\n", path, err.c_str());
  present_shot_done(ok);
}

}  // namespace

bool host_gl_wanted() { return g_video_renderer == 1 && gr_backend() == 1 && !s_netplay_gl_present; }

// SDL applies these attributes when the window is created, so this has to run before that.
void host_gl_window_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Any non-zero effective interval becomes 1. On failure the backend is set to 0, g_gl_active stays
// as it was and why carries the reason.
bool host_gl_start(std::string& why) {
  gl_renderer_set_swap_interval(present_effective_swap_interval() != 0 ? 1 : 0);
  if (gl_renderer_init_context(sdl_window)) {
    g_gl_active = 1;
    return true;
  }
  gr_set_backend(0);
  why = "the OpenGL renderer could not start on the window";
  return false;
}

bool host_gl_present_frame() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const bool shown = !info.disabled && info.width != 0 && info.height != 0;
  // A disabled or empty display is passed on as width 0, which makes host_gl_present_area show a
  // black frame instead of skipping the swap.
  return host_gl_present_area(info.display_x, info.display_y, shown ? info.width : 0, info.height, info.depth24 != 0);
}

bool host_gl_present_area(int x, int y, int w, int h, bool depth24) {
  // The size tests come first, so the renderer is not called for an empty area; a refusal by the
  // renderer ends in the same black clear.
  if (w <= 0 || h <= 0 || !gl_renderer_present(x, y, w, h, depth24 ? 1 : 0)) {
    auto clear_color = reinterpret_cast<void (*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glClear"));
    if (clear_color && clear) {
      clear_color(0.f, 0.f, 0.f, 1.f);
      clear(0x00004000u);  // colour buffer
    }
  }
  // Must come before the swap, because the back buffer's contents are undefined after it.
  take_gl_screenshot();
  SDL_GL_SwapWindow(sdl_window);
  return true;
}
