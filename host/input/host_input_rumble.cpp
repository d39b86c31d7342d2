// Rumble forwarding of the host frame: the guest's small and large motor bytes of pad slots 0..3
// go to the players' gamepads every frame. An effect lasts 100 ms, so a stalled program stops
// shaking by itself; a stop is sent only when the motors change to off. Main thread only.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host_input_pads.h"
#include "host_pad_links.h"
#include "host_settings.h"
#include "sio_port.h"

namespace {

constexpr uint32_t kRumbleMs = 100;

bool rumble_trace_on() {
  static int cached = -1;
  if (cached < 0) {
    const char* v = std::getenv("PSX_RUMBLE_TRACE");
    cached = (v && v[0] && v[0] != '0') ? 1 : 0;
  }
  return cached != 0;
}

}  // namespace

extern "C" void update_controller_rumble(void) {
  const bool trace = rumble_trace_on();
  for (int i = 0; i < 4; ++i) {
    HostPadLink& link = host_pad_link(i);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(i, &small, &large);
    const bool changed =
        link.rumble_recorded && (small != link.rumble_small || large != link.rumble_large);
    if (trace && (changed || !link.rumble_recorded))
      std::printf("zandrel rumble: slot=%d small=%u large=%u\n", i + 1, small, large);
    if (link.gamepad && (small || large || changed)) {
      const Uint16 low = static_cast<Uint16>(large * 257u);
      const Uint16 high = small ? 0xFFFF : 0;
      const bool on = small || large;
      if (!SDL_RumbleGamepad(link.gamepad, on ? low : 0, on ? high : 0, on ? kRumbleMs : 0) &&
          !link.rumble_error_logged) {
        std::fprintf(stderr, "zandrel runtime: controller for slot %d rejected rumble: %s\n", i + 1,
                     SDL_GetError());
        link.rumble_error_logged = 1;
      }
    }
    link.rumble_small = small;
    link.rumble_large = large;
    link.rumble_recorded = 1;
  }
}
