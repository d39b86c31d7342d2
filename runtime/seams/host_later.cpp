// Stand-ins for the parts of the host frame loop (subsystem 11) that this build does not carry:
// the input front end (gamepads, pad sampling, pad hotkeys), render passes and the netplay local
// viewport presentation. Weak, so the host modules that build them take over.
#include <stdint.h>

extern "C" {
void sio_set_pad_state_slot(int slot, uint16_t buttons);

// No gamepad is ever bound, so there is nothing to (re)bind.
__attribute__((weak)) void refresh_player_devices(void) {}
// Without a bound input device every pad reads released, as in a headless frame.
__attribute__((weak)) void sample_pad_into_sio(void) {
  sio_set_pad_state_slot(0, 0xFFFF);
  sio_set_pad_state_slot(1, 0xFFFF);
}
// No gamepad holds a hotkey binding.
__attribute__((weak)) int hotkey_pad_binding_down(int binding) {
  (void)binding;
  return 0;
}
// No render pass ever runs, so there is no session state to reset.
__attribute__((weak)) void render_pass_reset_session(void) {}
}

// No window presents a split viewport, so the aspect switch has nothing to change.
__attribute__((weak)) void apply_netplay_local_viewport_aspect(bool on) { (void)on; }

extern "C" {
// No keyboard bindings: player's keyboard pad word reads all released (active low).
__attribute__((weak)) uint16_t psx_keybinds_pad_word(int player) {
  (void)player;
  return 0xFFFF;
}
}
