// The gamepad each player is bound to and the rumble last sent to it: live objects of the run,
// kept apart from the player's choices in the settings (device, GUID, pad mode, dead zone).
// Pad sampling binds and lets go of them; the frame loop's menus read player 1's. Main thread.
#pragma once

#include <cstdint>

struct SDL_Gamepad;

struct HostPadLink {
  SDL_Gamepad* gamepad = nullptr;
  uint32_t joystick_id = 0xFFFFFFFFu;  // none
  uint8_t rumble_small = 0;
  uint8_t rumble_large = 0;
  uint8_t rumble_recorded = 0;
  uint8_t rumble_error_logged = 0;
};

// Player index 0..3 (others are clamped); always the same object for a player.
HostPadLink& host_pad_link(int player);
