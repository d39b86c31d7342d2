// The window's Vulkan road (see host_vk_present.h).
#include "host_vk_present.h"

#include <SDL3/SDL.h>

#include <cmath>

#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "host_cadence.h"
#include "host_globals.h"
#include "host_present.h"
#include "vk_renderer.h"

bool host_vk_wanted() { return g_video_renderer == 2 && gr_backend() == GPU_BACKEND_VULKAN && !s_netplay_gl_present; }

// The present mode is handed over before the context is created. On failure the backend falls back
// to software and g_vk_active is left untouched.
bool host_vk_start(std::string& why) {
  vk_renderer_set_present_mode(present_effective_swap_interval());
  if (vk_renderer_init_context(sdl_window)) {
    g_vk_active = 1;
    return true;
  }
  gr_set_backend(GPU_BACKEND_SOFTWARE);
  why = "the Vulkan renderer could not start on the window";
  return false;
}

bool host_vk_present_frame() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  if (info.disabled || info.width == 0 || info.height == 0) return vk_renderer_present_blank() != 0;
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(sdl_window, &ww, &wh);
  if (ww <= 0 || wh <= 0) return true;  // minimised: nothing to show until the window has a size
  const bool depth24 = info.depth24 != 0;
  // A 24-bit picture uses frame_lines as its height when that is set; the window rectangle and the
  // staged image below must both use this same count.
  const int rows = depth24 && info.frame_lines != 0 ? info.frame_lines : info.height;
  // The widescreen shape is used only for a 15-bit picture with widescreen engaged and neither
  // native condition set; everything else is held to 4:3.
  const bool force43 = depth24 || !g_ws_engaged || gpu_ws_present_native_43() != 0 || g_ws_native_wide;
  const HostPresentRect r = host_present_window_rect(ww, wh, 1, force43, rows);
  const int smooth = depth24 ? 0 : (g_video_aa ? 1 : 0);
  if (depth24 || g_video_screen != 0) {
    // 24-bit pictures, and pictures through a screen-colour model, are staged on the CPU from
    // current VRAM exactly as the software road stages them.
    vk_renderer_sync_cpu();
    const int h = depth24 ? rows : info.height;
    // Sized for the taller of the two heights, so staging by either one fits. The 64-bit cast
    // keeps the product from overflowing. On failure nothing is presented.
    if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(info.width) * (h > info.height ? h : info.height)))
      return false;
    if (depth24) {
      depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
    } else {
      // Converted pixel by pixel into rows of exactly info.width, the layout that the present call
      // below is given.
      for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
          sdl_pixel_buf[static_cast<size_t>(y) * info.width + x] = gpu_display_pixel_argb(&info, x, y);
    }
    return vk_renderer_present_cpu(sdl_pixel_buf, info.width, h, smooth, r.x, r.y, r.w, r.h) != 0;
  }
  // This road passes VRAM coordinates instead of pixels, so the staging buffer is not touched.
  return vk_renderer_present_vram(info.display_x, info.display_y, info.width, info.height, smooth, r.x, r.y, r.w,
                                  r.h) != 0;
}
