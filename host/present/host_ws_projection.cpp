// Keeps the GTE's projection and the GPU's widescreen set-up in step with the display aspect and
// the widescreen choice: 4:3 is mode 0; wider is native-wide (mode 2) with `native_wide`, else
// projection with HUD squeeze (mode 1), where the GTE projects for the wide aspect. Runs once the
// game has started (the host frame engages it) and after every aspect or mode change.
#include <cstdint>

#include "host_frame.h"
#include "host_settings.h"
#include "host_ws_projection.h"

extern "C" {
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
}
#include "psx_netplay.h"

namespace {

int s_projection_num = 0, s_projection_den = 0;

int gcd(int a, int b) {
  while (b != 0) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The display shows a picture a split screen could be halved from.
bool display_shown() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return !info.disabled && !info.depth24 && info.width > 1 && info.height != 0;
}

}  // namespace

extern "C" void refresh_widescreen_projection(void) {
  if (!host_settings().ws_engaged) return;
  int a = host_settings().video_aspect_num, b = host_settings().video_aspect_den;
  const bool four_three = 3 * a == 4 * b, wider = 3 * a > 4 * b;
  const bool split = psx_netplay_active() && gpu_last_frame_vertical_split_screen();
  int mode;
  if (host_settings().netplay_local_viewport != 1) {
    mode = four_three ? 0 : host_settings().ws_native_wide ? 2 : 1;
  } else if (host_settings().netplay_local_viewport_projection || !split) {
    mode = four_three ? 0 : 1;
    if (split && wider && display_shown()) {
      const int g = gcd(2 * a, b);
      a = 2 * a / g;
      b = b / g;
    }
  } else {
    mode = four_three ? 0 : 2;
  }
  if (mode == g_ws_projection_mode && a == s_projection_num && b == s_projection_den) return;
  g_ws_projection_mode = mode;
  s_projection_num = a;
  s_projection_den = b;
  if (mode == 1)
    gte_set_display_aspect(a, b);
  else
    gte_set_display_aspect(4, 3);
  gpu_ws_configure(a, b, host_settings().ws_anchor_addr, host_settings().ws_hud_sprt, mode);
}
