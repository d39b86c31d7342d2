// Pad sampling into the serial port: binds SDL gamepads to the four players (and again on
// hot-plug), turns gamepad and keyboard state into each slot's active-low button word, stick
// bytes and pad type every frame, lets a mod's controller policy pick digital or analog, holds
// input neutral after a state load, and forwards the guest's rumble motors to the gamepads.
// Main thread only.
#pragma once

#include <cstdint>

#include "host_input_config.h"

struct PlayerInput;
struct SDL_Gamepad;
union SDL_Event;
struct PsxNetPad;

// The record a mod's controller policy is asked with (a mod-facing format: twelve 32-bit fields).
struct ControllerPolicyQuery {
  uint32_t size;    // 48
  uint32_t player;  // 1-based
  uint32_t slot;    // 0-based
  uint32_t mode;    // 1 analog, 2 digital
  uint32_t default_mode;
  uint32_t stick_active;
  uint32_t dpad_active;
  uint32_t buttons;
  uint32_t lx, ly, rx, ry;
};

// What may feed a pad during mode resolution.
struct PadSources {
  uint8_t pad;
  uint8_t keyboard;
  uint8_t all_gamepads;
};

extern "C" {
// SDL millisecond ticks; 0 = no guard. Armed after a state load, cleared by sampling.
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;

void refresh_player_devices(void);
void sample_pad_into_sio(void);
void apply_input_override_to_sio(uint16_t word);
int effective_player_mode_for_sio(const PlayerInput* player, int slot);
int hotkey_pad_binding_down(int code);
int dev_any_input_enabled(void);
// Rumble forwarding of the host frame: the guest's motor bytes of slots 0..3 to the players'
// gamepads.
void update_controller_rumble(void);
// Gamepad hot-plug: rebinds players on a gamepad added or removed event. Returns 1 when the
// event was one of those.
int host_input_handle_event(const SDL_Event* event);
}

int capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int slot);
uint32_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, int analog,
                                int deadzone);
// The player's stick bytes, from the gamepad bound to the player (null: none).
void pad_sticks_for(const PlayerInput& player, SDL_Gamepad* gamepad, uint8_t out[4]);
int controller_policy_resolve_mode(int slot, int player_number, int proposed, PadSources sources,
                                   const PlayerInput& player, SDL_Gamepad* gamepad,
                                   uint32_t buttons, const uint8_t sticks[4]);

// The keyboard state the sampler reads: SDL's own array unless a test supplies one (null
// restores SDL's).
void host_input_set_keyboard_state(const bool* keys);
