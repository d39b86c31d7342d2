// The window's Vulkan road (see host_vk_present.h).
#include "host_vk_present.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_osd.h"
#include "host_present.h"
#include "host_present_plan.h"
#include "host_screenshot.h"
#include "host_settings.h"
#include "vk_renderer.h"
#include "host_window_objects.h"

bool host_vk_wanted() {
  return host_settings().video_renderer == 2 && gr_backend() == GPU_BACKEND_VULKAN &&
         !host_settings().netplay_gl_present;
}

namespace {

// The on-screen display's images where the window's other roads put them, over a swapchain of
// sw x sh pixels.
int vk_overlays(int sw, int sh, VkOverlayImage* out, int max) {
  HostOsdPlaced placed[kHostOsdKinds];
  const int n = host_osd_place(sw, sh, placed);
  int k = 0;
  for (int i = 0; i < n && k < max; ++i)
    out[k++] = VkOverlayImage{placed[i].pixels, placed[i].w,  placed[i].h, placed[i].x,
                              placed[i].y,      placed[i].dw, placed[i].dh};
  return k;
}

void vk_overlays_done() { host_osd_present_done(); }

// A staged screenshot waits for the next present.
int vk_shot_wanted() { return present_shot_pending() ? 1 : 0; }

// The presented image read back (NULL when it could not be) into the staged screenshot.
void vk_shot_got(const uint32_t* px, int w, int h) {
  PresentShot shot;
  if (!present_shot_take(shot)) return;
  int ok = 0;
  std::string err = "the picture could not be read back";
  if (px && w > 0 && h > 0) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    argb_to_rgb(px, w, h, w, rgb.data());
    ok = present_shot_write(shot, rgb.data(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                            err)
             ? 1
             : 0;
  }
  if (ok)
    std::printf("zandrel: screenshot written to %s (Vulkan present, %dx%d)\n", shot.target.c_str(),
                w, h);
  else
    std::fprintf(stderr, "zandrel: screenshot %s failed: %s\n", shot.target.c_str(), err.c_str());
  present_shot_done(ok);
}

}  // namespace

bool host_vk_start(std::string& why) {
  vk_renderer_set_present_mode(present_effective_swap_interval());
  if (vk_renderer_init_context(host_window_objects().window)) {
    host_window_objects().vk_active = 1;
    // The scale the renderer drew its targets at is the one the window's pictures are sized by
    // (unless netplay keeps the software authority's own).
    if (!host_settings().netplay_sw_gpu_locked && !host_settings().netplay_gl_present &&
        !host_settings().netplay_sim_native_scale)
      host_settings().video_scale = gr_scale();
    vk_renderer_set_overlay_hooks(vk_overlays, vk_overlays_done);
    vk_renderer_set_shot_hooks(vk_shot_wanted, vk_shot_got);
    return true;
  }
  gr_set_backend(GPU_BACKEND_SOFTWARE);
  why = "the Vulkan renderer could not start on the window";
  return false;
}

namespace {

// The frame is shown from the back end's native-wide surface (the software road's decision).
bool wide_frame(const GpuDisplayInfo& info) {
  HostPresentInputs in{};
  in.depth24 = info.depth24 != 0;
  in.ws_engaged = host_settings().ws_engaged != 0;
  in.ws_native_wide = host_settings().ws_native_wide != 0;
  in.present_native_43 = gpu_ws_present_native_43() != 0;
  in.native_wide_active = ws_native_wide_active() != 0;
  in.wide_supported = gr_wide_supported() != 0;
  in.nw_extra = ws_nw_extra();
  in.width = info.width;
  return host_present_plan(in).wide;
}

}  // namespace

bool host_vk_present_frame() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  if (info.disabled || info.width == 0 || info.height == 0) return vk_renderer_present_blank() != 0;
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(host_window_objects().window, &ww, &wh);
  if (ww <= 0 || wh <= 0) return true;  // minimised: nothing to show until the window has a size
  const bool depth24 = info.depth24 != 0;
  const int rows = depth24 && info.frame_lines != 0 ? info.frame_lines : info.height;
  const bool force43 = depth24 || !host_settings().ws_engaged || gpu_ws_present_native_43() != 0 ||
                       host_settings().ws_native_wide;
  const HostPresentRect r = host_present_window_rect(ww, wh, 1, force43, rows);
  const int smooth = depth24 ? 0 : (host_settings().video_aa ? 1 : 0);
  if (wide_frame(info)) {
    // The surface is as wide as the display aspect: no 4:3 box. Without one for this framebuffer
    // the VRAM area is shown instead, as on the software road.
    ws_nw_sync_target();
    const HostPresentRect w = host_present_window_rect(ww, wh, 1, false, info.height);
    const int shown = vk_renderer_present_wide(info.display_x, info.display_y, info.height, smooth,
                                               w.x, w.y, w.w, w.h);
    if (shown != 0) return shown > 0;
    present_ring_note_wide_fallback(info.width);
  }
  if (depth24 || host_settings().video_screen != 0) {
    // 24-bit pictures, and pictures through a screen-colour model, are staged on the CPU from
    // current VRAM exactly as the software road stages them.
    vk_renderer_sync_cpu();
    const int h = depth24 ? rows : info.height;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(info.width) *
                                       (h > info.height ? h : info.height)))
      return false;
    if (depth24) {
      depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
    } else {
      for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
          sdl_pixel_buf[static_cast<size_t>(y) * info.width + x] =
              gpu_display_pixel_argb(&info, x, y);
    }
    return vk_renderer_present_cpu(sdl_pixel_buf, info.width, h, smooth, r.x, r.y, r.w, r.h) != 0;
  }
  return vk_renderer_present_vram(info.display_x, info.display_y, info.width, info.height, smooth,
                                  r.x, r.y, r.w, r.h) != 0;
}
