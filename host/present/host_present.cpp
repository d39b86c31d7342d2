// Software present path. The picture is staged into one 32-bit buffer (1x per pixel from the
// display, or the back end's supersampled or 24-bit scan-out), smoothed, and drawn through one
// streaming texture into the renderer's logical area; the screenshot hand-off reads the rendered
// target back before the present.
#include "host_present.h"

#include "host_gl_present.h"
#include "host_vk_present.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu_backend.h"
#include "gpu_widescreen.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_frame.h"
#include "host_settings.h"
#include "host_osd.h"
#include "host_present_plan.h"
#include "host_screenshot.h"
#include "host_smooth60.h"
#include "mdec_decoder.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "gl_renderer.h"
#include "host_window_objects.h"

extern "C" {
// Takes each guest frame from display info to the window. host_present_frame gathers the inputs,
// has host_present_plan choose a presenter, and then hands over to the OpenGL or Vulkan code or
// runs cpu_path, which stages pixels and ends in sdl_present. sdl_pixel_buf is the shared staging
// buffer and must be large enough before a stage writes to it. The renderer and texture live in
// the window objects and are made on demand. The rectangles of the last software picture are kept
// so that host_present_hold_redraw can show it again without a new guest frame.
uint32_t* sdl_pixel_buf;
static uint64_t sdl_pixel_buf_capacity;
// How many more 24-bit pictures are staged black; depth24_stage_scanout counts it down.
int s_d24_cutover_blank;
}

namespace {

// Size of the present texture, which can exceed the current picture because it only grows.
int s_tex_w, s_tex_h;
// The scale mode last set on the texture (1 nearest, 0 linear), or -1 before one was set.
int s_sw_scale_nearest = -1;
SDL_FRect s_sw_hold_src, s_sw_hold_dst;
int s_sw_hold_valid;
// These two flags matter only while the display is blanked: the first stops the black frame from
// being presented over and over, the second asks for it once more.
bool s_disabled_frame_presented;
bool s_force_present_after_load;
// -1 until the environment variable has been read.
int s_blend_cfg = -1;
std::vector<uint32_t> s_prev_buf;
int s_prev_px;
std::vector<uint32_t> s_black_pad;

// Any one of these settings pins the software path to scale 1, whatever scale the user chose.
bool netplay_lock() {
  return host_settings().netplay_sw_gpu_locked || host_settings().netplay_gl_present ||
         host_settings().netplay_sim_native_scale;
}
int present_k() {
  return netplay_lock() ? 1 : (host_settings().video_scale < 1 ? 1 : host_settings().video_scale);
}

// The area is k * 480 rows high and as wide as the aspect asks: 4:3 with k = 2 gives 1280x960. A
// denominator of 0 or less cannot be divided by and leads to a width of 640.
void set_logical(int k) {
  host_settings().logical_w =
      host_settings().video_aspect_den > 0
          ? k * host_settings().video_aspect_num * 480 / host_settings().video_aspect_den
          : 0;
  if (host_settings().logical_w <= 0) host_settings().logical_w = 640;
  SDL_SetRenderLogicalPresentation(host_window_objects().renderer, host_settings().logical_w,
                                   k * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

SDL_Renderer* create_renderer(bool want_vsync) {
  SDL_Renderer* r = SDL_CreateRenderer(host_window_objects().window, nullptr);
  // A failed creation is tried once more before null goes back to the caller.
  if (!r) r = SDL_CreateRenderer(host_window_objects().window, nullptr);
  // The result is not checked, so a renderer that refuses vsync is still used.
  if (r && want_vsync) SDL_SetRenderVSync(r, 1);
  return r;
}

bool set_vsync_off() {
  return host_window_objects().renderer && SDL_SetRenderVSync(host_window_objects().renderer, 0);
}

// Reads the rendered target back and writes it to the requested file: the picture the window is
// about to show, OSD included.
void take_screenshot(const SDL_FRect& picture) {
  PresentShot shot;
  // Ends here when no screenshot is wanted, so ordinary frames don't pay for the read-back.
  if (!present_shot_take(shot)) return;
  int ok = 0;
  std::string err = "the picture could not be read back";
  if (SDL_Surface* read = SDL_RenderReadPixels(host_window_objects().renderer, nullptr)) {
    if (SDL_Surface* rgb = SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24)) {
      const int w = rgb->w, h = rgb->h;
      if (w > 0 && h > 0) {
        // Surface rows may be padded to their pitch, while the writer gets rows of exactly w * 3
        // bytes.
        std::vector<uint8_t> tight(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
          std::memcpy(
              &tight[static_cast<size_t>(y) * w * 3],
              static_cast<const uint8_t*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch,
              static_cast<size_t>(w) * 3);
        ok = present_shot_write(shot, tight.data(), static_cast<unsigned>(w),
                                static_cast<unsigned>(h), err)
                 ? 1
                 : 0;
      }
      SDL_DestroySurface(rgb);
    }
    SDL_DestroySurface(read);
  }
  if (ok)
    std::printf("zandrel: screenshot written to %s (picture at %d,%d %dx%d)\n", shot.target.c_str(),
                static_cast<int>(picture.x), static_cast<int>(picture.y),
                static_cast<int>(picture.w), static_cast<int>(picture.h));
  else
    std::fprintf(stderr, "zandrel: screenshot %s failed: %s\n", shot.target.c_str(), err.c_str());
  // Reached after success and failure alike, so a request that was taken is closed either way.
  present_shot_done(ok);
}

void sdl_present_timed() {
  // The two marks enclose the present call alone, so time spent drawing is not counted.
  latency_ring_mark(2);
  const uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(host_window_objects().renderer);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  latency_ring_mark(3);
  netplay_note_present();
  const uint64_t freq = SDL_GetPerformanceFrequency();
  // Passes on how long the present blocked, in milliseconds: 16,700,000 ticks at 1 GHz count as
  // 16.7. set_vsync_off goes along as a function, through which vsync can be turned off without
  // access to the renderer.
  if (t1 >= t0 && freq != 0)
    host_cadence_note_present_time(
        static_cast<double>(t1 - t0) * 1000.0 / static_cast<double>(freq), set_vsync_off);
  host_osd_present_done();
}

// Draws a w x h picture of sdl_pixel_buf into the logical area and presents it.
void sdl_present(int w, int h, bool force43, bool depth24, int rows) {
  if (ensure_sdl_present_texture(w > 1 ? w : 1, h > 1 ? h : 1) != 0) return;
  const SDL_Rect top{0, 0, w, h};
  SDL_Texture* tex = host_window_objects().texture;
  // Only the top left w x h part is replaced; the rest of a larger texture keeps pixels of earlier
  // pictures.
  SDL_UpdateTexture(tex, &top, sdl_pixel_buf, w * 4);
  const int k = present_k();
  // Linear filtering at the bottom edge also samples the row below the picture. That row is made
  // black, otherwise remains of an earlier, taller picture would bleed into the edge. The height
  // test leaves room for it in a texture of k * 576 rows.
  if (h > 0 && h < k * 576) {
    // Each entry is the same opaque black, so a row longer than needed serves narrower pictures
    // too.
    if (s_black_pad.size() < static_cast<size_t>(w))
      s_black_pad.assign(static_cast<size_t>(w), 0xFF000000u);
    const SDL_Rect pad{0, h, w, 1};
    SDL_UpdateTexture(tex, &pad, s_black_pad.data(), w * 4);
  }
  const HostPresentRect d = host_present_dest(host_settings().logical_w, k, force43, rows);
  // 24-bit pictures are drawn unfiltered even when video_aa is on.
  const int nearest = depth24 || !host_settings().video_aa ? 1 : 0;
  if (nearest != s_sw_scale_nearest) {
    SDL_SetTextureScaleMode(tex, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    s_sw_scale_nearest = nearest;
  }
  SDL_SetRenderDrawColor(host_window_objects().renderer, 0, 0, 0, 255);
  SDL_RenderClear(host_window_objects().renderer);
  // Kept for host_present_hold_redraw. The texture holds the picture without the OSD, so a later
  // redraw can put the current OSD over it.
  s_sw_hold_src = SDL_FRect{0, 0, static_cast<float>(w), static_cast<float>(h)};
  s_sw_hold_dst = SDL_FRect{static_cast<float>(d.x), static_cast<float>(d.y),
                            static_cast<float>(d.w), static_cast<float>(d.h)};
  SDL_RenderTexture(host_window_objects().renderer, tex, &s_sw_hold_src, &s_sw_hold_dst);
  host_osd_draw_sdl(host_window_objects().renderer);
  // Must come after the OSD, to include it, and before the present, after which the contents of
  // the back buffer are no longer defined.
  take_screenshot(s_sw_hold_dst);
  s_sw_hold_valid = 1;
  sdl_present_timed();
}

// PSX_FRAME_BLEND: average each frame with the previous one (1x software frames only).
void frame_blend(uint32_t* px, int n) {
  // Read once per process; only a value starting with 1 turns blending on.
  if (s_blend_cfg < 0) {
    const char* v = std::getenv("PSX_FRAME_BLEND");
    s_blend_cfg = v && v[0] == '1' ? 1 : 0;
  }
  // Pictures of more than 327680 pixels are left unblended.
  if (!s_blend_cfg || n > 0x50000) return;
  if (n == s_prev_px) {
    for (int i = 0; i < n; ++i) {
      const uint32_t cur = px[i];
      // Halves both colours before adding, so no channel can overflow. The mask drops the bit that
      // the shift moves in from the neighbouring channel. Channel values 0xFF and 0x01 give 127 +
      // 0 = 127.
      px[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((s_prev_buf[i] >> 1) & 0x7F7F7Fu));
      // Stores the unblended pixel; storing the average would let old frames linger for more than
      // one frame.
      s_prev_buf[i] = cur;
    }
  } else {
    // With another pixel count there is nothing to average with, so this frame is shown as it is
    // and becomes the history.
    s_prev_buf.assign(px, px + n);
    s_prev_px = n;
  }
}

void blank_present() {
  // The display may be blanked before anything was drawn, so the renderer may have to be made
  // here.
  if (ensure_sw_sdl_present() != 0) return;
  SDL_SetRenderDrawColor(host_window_objects().renderer, 0, 0, 0, 255);
  SDL_RenderClear(host_window_objects().renderer);
  host_osd_draw_sdl(host_window_objects().renderer);
  // There is no picture, so the screenshot message reports an empty rectangle.
  take_screenshot(SDL_FRect{0, 0, 0, 0});
  sdl_present_timed();
}

}  // namespace

// Without force43 the picture fills the logical area. With it, a 4:3 column is centred: lw = 854
// and k = 1 give x = 107 and a width of 640.
HostPresentRect host_present_dest(int lw, int k, bool force43, int rows) {
  const int lh = k * 480;
  if (!force43) return HostPresentRect{0, 0, lw, lh};
  HostPresentRect r{(lw - k * 640) / 2, 0, k * 640, lh};
  // Short pictures keep their line height, with black above and below: 200 rows at k = 1 become
  // 400 high at y = 40. Counts of 240 and more fill the full height.
  if (rows >= 1 && rows <= 239) {
    r.h = rows * lh < 240 ? 1 : rows * lh / 240;
    r.y = (lh - r.h) / 2;
  }
  return r;
}

// Repeats in window pixels what the renderer's letterboxing does with the logical area, then maps
// the rectangle of host_present_dest through it. A 640x480 area in a 1920x1080 window becomes 1440
// wide, starting at x = 240.
HostPresentRect host_present_window_rect(int ww, int wh, int k, bool force43, int rows) {
  int lw = host_settings().video_aspect_den > 0
               ? k * host_settings().video_aspect_num * 480 / host_settings().video_aspect_den
               : 0;
  if (lw <= 0) lw = 640;
  const int lh = k * 480;
  const float want = static_cast<float>(lw) / static_cast<float>(lh);
  const float real = static_cast<float>(ww) / static_cast<float>(wh);
  float ox = 0.0f, oy = 0.0f, ow = static_cast<float>(ww), oh = static_cast<float>(wh);
  // The tolerance keeps float rounding from producing a thin bar when both shapes are the same.
  if (std::fabs(want - real) >= 0.0001f) {
    // An area wider in shape than the window gets bars at top and bottom, a narrower one at the
    // sides.
    if (want > real) {
      oh = std::floor(static_cast<float>(lh) * static_cast<float>(ww) / static_cast<float>(lw));
      oy = std::floor((static_cast<float>(wh) - oh) / 2.0f);
    } else {
      ow = std::floor(static_cast<float>(lw) * static_cast<float>(wh) / static_cast<float>(lh));
      ox = std::floor((static_cast<float>(ww) - ow) / 2.0f);
    }
  }
  const HostPresentRect d = host_present_dest(lw, k, force43, rows);
  const float sx = ow / static_cast<float>(lw), sy = oh / static_cast<float>(lh);
  HostPresentRect r;
  r.x = static_cast<int>(std::lround(ox + static_cast<float>(d.x) * sx));
  r.y = static_cast<int>(std::lround(oy + static_cast<float>(d.y) * sy));
  r.w = static_cast<int>(std::lround(static_cast<float>(d.w) * sx));
  r.h = static_cast<int>(std::lround(static_cast<float>(d.h) * sy));
  return r;
}

extern "C" {

// Counts pixels of 4 bytes, not bytes. Returns 1 on success and 0 on failure, the reverse of the
// two functions after it, which return 0 on success and -1 on failure. Growing may move the
// buffer, so pointers into it must not be kept across a call.
int ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
  if (pixels <= sdl_pixel_buf_capacity && sdl_pixel_buf) return 1;
  // Held in a local first, because a failed realloc leaves the old buffer allocated and still in
  // use.
  void* grown = std::realloc(sdl_pixel_buf, static_cast<size_t>(pixels) * 4);
  if (!grown) {
    std::fprintf(stderr, "zandrel: failed to allocate %zu present pixels\n",
                 static_cast<size_t>(pixels));
    return 0;
  }
  sdl_pixel_buf = static_cast<uint32_t*>(grown);
  sdl_pixel_buf_capacity = pixels;
  return 1;
}

int ensure_sdl_present_texture(int w, int h) {
  if (host_window_objects().texture && s_tex_w >= w && s_tex_h >= h) return 0;
  // Each side grows on its own and never shrinks: 640x576 followed by a request for 1280x480 gives
  // 1280x576. Alternating display modes therefore don't re-create the texture each time.
  const int nw = w > s_tex_w ? w : s_tex_w, nh = h > s_tex_h ? h : s_tex_h;
  SDL_Texture* t = SDL_CreateTexture(host_window_objects().renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, nw, nh);
  if (!t) {
    std::fprintf(stderr, "zandrel: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, SDL_GetError());
    return -1;
  }
  SDL_SetTextureScaleMode(t,
                          host_settings().video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
  // A new texture starts with its own scale mode, so the cached value has to follow or sdl_present
  // would skip a needed change.
  s_sw_scale_nearest = host_settings().video_aa ? 0 : 1;
  // The old texture goes only once the new one exists, so a failed creation leaves it usable.
  if (host_window_objects().texture) SDL_DestroyTexture(host_window_objects().texture);
  host_window_objects().texture = t;
  s_tex_w = nw;
  s_tex_h = nh;
  return 0;
}

// Makes whatever is still missing of renderer, texture and staging buffer, in that order since the
// texture needs the renderer. Calling it again with all three present changes nothing.
int ensure_sw_sdl_present(void) {
  if (!host_window_objects().window) return -1;
  const int k = present_k();
  if (!host_window_objects().renderer) {
    host_window_objects().renderer =
        create_renderer(present_vsync_owns_cadence() && host_settings().video_vsync);
    if (!host_window_objects().renderer) {
      std::fprintf(stderr, "zandrel: netplay SW present: SDL_CreateRenderer failed: %s\n",
                   SDL_GetError());
      return -1;
    }
    // Done only for a new renderer, which starts without a logical area.
    set_logical(k);
  }
  if (!host_window_objects().texture && ensure_sdl_present_texture(640 * k, 576 * k) != 0) {
    std::fprintf(stderr, "zandrel: netplay SW present: SDL_CreateTexture failed: %s\n",
                 SDL_GetError());
    return -1;
  }
  if (!sdl_pixel_buf) {
    const uint64_t c = netplay_lock()
                           ? 1
                           : static_cast<uint64_t>(
                                 host_settings().video_scale < 4 ? host_settings().video_scale : 4);
    // 368640 is 640 * 576 pixels; scale 2 needs four times that, 1474560. The scale counts up to 4
    // here, and host_present_frame grows the buffer when a frame needs more.
    if (!ensure_sdl_pixel_buf_capacity(c * c * 368640ull)) {
      std::fprintf(stderr, "zandrel: netplay SW present: staging alloc failed\n");
      return -1;
    }
  }
  return 0;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* buf, int width) {
  if (!info || !buf || width <= 0 || info->frame_lines <= 0) return;
  const int lines = info->frame_lines;
  // The whole scan-out starts black, so lines above and below the picture need no further care.
  for (size_t i = 0; i < static_cast<size_t>(width) * lines; ++i) buf[i] = 0xFF000000u;
  if (info->frame_top >= lines) return;
  const int n = info->height < lines - info->frame_top ? info->height : lines - info->frame_top;
  for (int i = 0; i < n; ++i)
    gpu_depth24_present_row(info, i + info->skip_lines,
                            buf + static_cast<size_t>(info->frame_top + i) * width, width);
  // Very narrow pictures end here and don't use up a blank count.
  if (width < 8) return;
  if (s_d24_cutover_blank > 0) {
    // One count is used per staged picture. The rows were already written, so they are painted
    // black again.
    --s_d24_cutover_blank;
    for (int i = 0; i < n; ++i)
      for (int x = 0; x < width; ++x)
        buf[static_cast<size_t>(info->frame_top + i) * width + x] = 0xFF000000u;
    return;
  }
  const int margin = host_settings().video_depth24_trailing_margin;
  // A margin of 0 switches off the trimming altogether, the colour limit included.
  if (margin != 0 && margin < width) {
    const int limit = gpu_depth24_rgb_limit(info->display_x, width);
    // The smaller bound wins: width 320 and margin 8 allow 312 columns, but a limit of 300 cuts at
    // 300. A limit of 0 or less is ignored.
    const int visible = limit > 0 && limit < width - margin ? limit : width - margin;
    for (int i = 0; i < n; ++i)
      for (int x = visible; x < width; ++x)
        buf[static_cast<size_t>(info->frame_top + i) * width + x] = 0xFF000000u;
  }
}

}  // extern "C"

// Builds the software path up front. On failure it fills in the reason and returns false; objects
// made before the failing step stay in place.
bool host_present_setup(std::string& why) {
  const int k = present_k();
  host_window_objects().renderer = create_renderer(present_effective_swap_interval() != 0);
  if (!host_window_objects().renderer) {
    why = std::string("SDL_CreateRenderer failed: ") + SDL_GetError();
    return false;
  }
  set_logical(k);
  // The staging scale is held within 1 to 4, while the texture below takes its size from the full
  // k.
  const int c = netplay_lock()
                    ? 1
                    : (host_settings().video_scale < 4
                           ? (host_settings().video_scale < 1 ? 1 : host_settings().video_scale)
                           : 4);
  if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(c) * c * 368640ull)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "failed to allocate %dx staging buffer", c);
    why = buf;
    return false;
  }
  if (ensure_sdl_present_texture(k * 640, k * 576) != 0) {
    why = std::string("SDL_CreateTexture failed: ") + SDL_GetError();
    return false;
  }
  return true;
}

void host_present_reset() {
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;
  // The held rectangles no longer count, so a redraw before the next picture shows black.
  s_sw_hold_valid = 0;
  s_d24_cutover_blank = 0;
}

// Makes sure a display that is blanked at the next frame is presented even if its black frame was
// already shown. A visible picture just clears both flags.
void host_present_force_next() {
  s_disabled_frame_presented = false;
  s_force_present_after_load = true;
}

// Shows the last picture again with the OSD as it is now, for times without a new guest frame. On
// the SDL path it returns false only when there is no renderer.
bool host_present_hold_redraw() {
  // The OpenGL road shows its held copy of the last picture; with none held (after a state load)
  // it draws the display again from its VRAM surface, which the frozen guest leaves unchanged.
  if (host_window_objects().gl_active)
    return gl_renderer_present_hold_last() != 0 || host_gl_present_frame();
  if (host_window_objects().vk_active) return host_vk_present_frame();
  if (!host_window_objects().renderer) return false;
  SDL_SetRenderDrawColor(host_window_objects().renderer, 0, 0, 0, 255);
  SDL_RenderClear(host_window_objects().renderer);
  if (host_window_objects().texture && s_sw_hold_valid)
    SDL_RenderTexture(host_window_objects().renderer, host_window_objects().texture, &s_sw_hold_src,
                      &s_sw_hold_dst);
  host_osd_draw_sdl(host_window_objects().renderer);
  take_screenshot(s_sw_hold_dst);
  // Presented directly and not through sdl_present_timed, so a repeated picture adds nothing to
  // the latency marks, the netplay count or the cadence timing.
  SDL_RenderPresent(host_window_objects().renderer);
  host_osd_present_done();
  return true;
}

namespace {

HostPresentInputs gather_present_inputs(const GpuDisplayInfo& info) {
  HostPresentInputs in{};
  in.gl_active = host_window_objects().gl_active != 0;
  in.gl_fbo_present = host_settings().gl_fbo_present != 0;
  in.depth24 = info.depth24 != 0;
  in.ws_engaged = host_settings().ws_engaged != 0;
  in.ws_native_wide = host_settings().ws_native_wide != 0;
  in.present_native_43 = gpu_ws_present_native_43() != 0;
  in.native_wide_active = ws_native_wide_active() != 0;
  in.wide_supported = gr_wide_supported() != 0;
  in.nw_extra = ws_nw_extra();
  // Showing one player's half needs the setting, a running netplay session and a last frame
  // recognised as split. Otherwise the slot is -1, which matches neither player.
  in.split_candidate = host_settings().netplay_local_viewport == 1 && psx_netplay_active() &&
                       gpu_last_frame_vertical_split_screen();
  in.local_slot = in.split_candidate ? psx_netplay_local_slot() : -1;
  in.split_viewport_width = gpu_ws_netplay_local_viewport_width();
  in.width = info.width;
  in.fast_forward = s_presentation_fast_forward != 0;
  in.netplay = psx_netplay_active() != 0;
  in.movie_recent = mdec_recently_active(2) != 0;
  return in;
}

// Keeps the left (slot 0) or right (slot 1) half of every staged row, rows packed; returns the
// half width.
int compact_split_half(uint32_t* px, int w, int h, int slot) {
  const int half = w / 2;
  // With an odd width the middle column is dropped for both slots: 321 gives halves of 160, the
  // right one starting at column 161.
  const int skip = slot == 1 ? w - half : 0;
  // Packs in place from the top row down. No write reaches the source of a later row, but within a
  // row source and target can overlap, hence memmove.
  for (int r = 0; r < h; ++r)
    std::memmove(px + static_cast<size_t>(r) * half, px + static_cast<size_t>(r) * w + skip,
                 static_cast<size_t>(half) * 4);
  return half;
}

// The CPU path of the SDL presenter: stages the picture into sdl_pixel_buf (the back end's wide
// surface for a wide frame, else supersampled, 24-bit or pixel by pixel), smooths and blends it,
// and presents it.
void cpu_path(const GpuDisplayInfo& info, const HostPresentInputs& in, const HostPresentPlan& plan,
              int rows) {
  const bool depth24 = in.depth24;
  const int width = info.width;
  // Under the netplay lock the picture is staged at 1x even when a higher scale is set.
  const int s =
      host_settings().video_scale >= 2 && !netplay_lock() ? host_settings().video_scale : 1;
  int w = width, h = info.height;
  bool wide_rendered = false;
  if (plan.wide) {
    const int r = gr_scale() < 1 ? 1 : gr_scale();
    const uint64_t need =
        static_cast<uint64_t>(info.height) * r * (static_cast<uint64_t>(plan.buffer_width) * r);
    const int base_x = plan.split == 2 ? gpu_ws_netplay_local_viewport_base_x() : info.display_x;
    // The surfaces are sized when the game sets its drawing area; a display width changed since
    // then would give rows of another width than the buffer's.
    ws_nw_sync_target();
    // A renderer scale above 4 can need more than host_present_frame reserves. The wide picture is
    // then given up instead of written past the end of the buffer, and the ordinary staging below
    // takes over.
    if (need <= sdl_pixel_buf_capacity &&
        gr_render_wide_display(sdl_pixel_buf, plan.buffer_width * r * 4, base_x, info.display_y,
                               info.height) >= 1) {
      wide_rendered = true;
      w = plan.buffer_width * r;
      h = info.height * r;
    } else {
      present_ring_note_wide_fallback(width);
    }
  }
  // The wide surface is already in the buffer with w and h set, so nothing is left to stage.
  if (wide_rendered) {
  } else if (depth24) {
    depth24_stage_scanout(&info, sdl_pixel_buf, width);
    // The 24-bit stage fills all scan-out lines, black ones included, so the height is the full
    // row count and not info.height.
    h = rows;
  } else if (s >= 2) {
    gr_render_display_hires(sdl_pixel_buf, s * width * 4, info.display_x, info.display_y, width,
                            info.height);
    w = width * s;
    h = info.height * s;
  } else {
    for (int r = 0; r < info.height; ++r)
      for (int c = 0; c < width; ++c)
        sdl_pixel_buf[static_cast<size_t>(r) * width + c] = gpu_display_pixel_argb(&info, c, r);
  }
  bool compacted = false;
  // Split mode 1 stages the full picture first and then keeps the local player's half; w > 1
  // ensures that half has at least one column.
  if (plan.split == 1 && w > 1 && h > 0) {
    w = compact_split_half(sdl_pixel_buf, w, h, in.local_slot);
    compacted = true;
  }
  // Decided from what was really staged, because a planned wide picture may have fallen back to
  // the ordinary one.
  const bool force43 = host_present_cpu_force43(plan, in, wide_rendered, compacted);
  smooth_60_present(sdl_pixel_buf, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                    !depth24 && !plan.native43);
  // Blending is left out when 60 fps smoothing is on, and for supersampled and 24-bit pictures.
  if (s == 1 && !depth24 && !host_settings().smooth_60fps) frame_blend(sdl_pixel_buf, w * h);
  if (!host_window_objects().renderer || !host_window_objects().texture) {
    if (ensure_sw_sdl_present() != 0) return;
  }
  sdl_present(w, h, force43, depth24, rows);
}

}  // namespace

// Returns false only when the OpenGL road reports that it did not swap. A frame dropped for lack
// of memory and a blanked display already shown both count as true.
bool host_present_frame() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  if (info.disabled || info.width == 0 || info.height == 0) {
    if (host_window_objects().gl_active)
      gl_renderer_set_interpolation_suspended(s_presentation_fast_forward || psx_netplay_active());
    smooth_60_present(nullptr, 0, 0, 0);
    present_ring_commit_frame(0, info.width, info.height, 0);
    // A blanked display is shown once, and again for a screenshot asked of it.
    if (!s_disabled_frame_presented || s_force_present_after_load || present_shot_pending()) {
      s_disabled_frame_presented = true;
      s_force_present_after_load = false;
      if (host_window_objects().gl_active)
        host_gl_present_frame();
      else if (host_window_objects().vk_active)
        host_vk_present_frame();
      else
        blank_present();
    }
    return true;
  }
  // A visible picture re-arms the blanking, so the next blanked display is shown once again.
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;
  const int rows = info.depth24 && info.frame_lines != 0 ? info.frame_lines : info.height;
  const HostPresentInputs in = gather_present_inputs(info);
  const HostPresentPlan plan = host_present_plan(in);
  if (in.gl_active) gl_renderer_set_interpolation_suspended(plan.interpolation_suspended ? 1 : 0);
  const int s_scale =
      gr_scale() > host_settings().video_scale ? gr_scale() : host_settings().video_scale;
  // Pixels grow with the square of the scale, capped at 16 times: scale 3 gives 9, scale 6 gives
  // 16. At scale 2 a picture of 320x240 reserves 4 * 240 * 320 = 307200 pixels.
  const uint64_t f = s_scale > 4 ? 16 : s_scale > 1 ? static_cast<uint64_t>(s_scale) * s_scale : 1;
  // The 24-bit stage writes rows lines and the others info.height, so the taller one decides.
  const int tall = info.height > rows ? info.height : rows;
  // Has to come before every path below that stages pixels; without the memory this frame is
  // skipped.
  if (!ensure_sdl_pixel_buf_capacity(f * static_cast<uint64_t>(tall) * plan.buffer_width))
    return true;
  present_ring_commit_frame(plan.kind, info.width, rows, plan.buffer_width);
  if (host_window_objects().vk_active) {
    // The Vulkan renderer shows the display from its own VRAM (a 24-bit picture staged here).
    host_vk_present_frame();
    netplay_note_present();
    return true;
  }

  if (in.gl_active && in.ws_engaged && in.native_wide_active && !in.present_native_43 &&
      !in.wide_supported)
    host_gl_native_wide_note();
  switch (plan.presenter) {
    case HostPresenter::kGlVramHalf: {
      const int half = info.width / 2;
      // Slot 1 starts half a picture further right: at width 640 it shows the 320 columns from
      // display_x + 320.
      const bool swapped =
          host_gl_present_area(info.display_x + (in.local_slot == 1 ? info.width - half : 0),
                               info.display_y, half, info.height, false);
      netplay_note_present();
      return swapped;
    }
    case HostPresenter::kGlWide: {
      // The renderer's native-wide surface of the shown framebuffer; without one (the GPU limit,
      // no free slot) the 4:3 area from the current VRAM, saying so once.
      ws_nw_sync_target();
      if (gl_renderer_present_wide_fbo(info.display_x, info.display_y, info.height,
                                       host_settings().video_aa ? 1 : 0)) {
        netplay_note_present();
        return true;
      }
      present_ring_note_wide_fallback(info.width);
      host_gl_native_wide_note();
    }
      [[fallthrough]];
    // The wide case also lands here when it has no surface, so its 4:3 replacement is drawn after
    // the sync as well.
    case HostPresenter::kGlSyncCpu: gl_renderer_sync_cpu(); [[fallthrough]];
    case HostPresenter::kGlVram:
    case HostPresenter::kGlCpu: {
      // The OpenGL renderer takes no CPU picture: it shows the display from its VRAM copy (made
      // current above where the table asks) and stages a 24-bit picture on the CPU itself. An
      // unchanged picture is not presented again.
      const bool swapped = host_gl_present_frame();
      netplay_note_present();
      return swapped;
    }
    // Leaves the switch for the software path, the one presenter that returns after it.
    case HostPresenter::kCpu: break;
  }
  cpu_path(info, in, plan, rows);
  return true;
}
