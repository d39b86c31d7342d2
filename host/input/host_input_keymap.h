// The host's keyboard hotkeys: nine actions with up to four key bindings each, read from the
// KeyMap section of config.ini (the launcher writes it), with defaults for actions the file does
// not bind; event and key-state matching, and short labels for on-screen hints. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum HostKeymapActionIndex {
  HOST_KEYMAP_FULLSCREEN = 0,
  HOST_KEYMAP_TURBO = 1,
  HOST_KEYMAP_VOLUME_UP = 2,
  HOST_KEYMAP_VOLUME_DOWN = 3,
  HOST_KEYMAP_DISPLAY_PERF = 4,
  HOST_KEYMAP_REWIND = 5,
  HOST_KEYMAP_SAVE_STATE_MENU = 6,
  HOST_KEYMAP_SCANLINES = 7,
  HOST_KEYMAP_TURBO_TOGGLE = 8,
  HOST_KEYMAP_ACTIONS = 9,
};

inline constexpr uint16_t k_keymap_shift = 0x0003;
inline constexpr uint16_t k_keymap_ctrl = 0x00C0;
inline constexpr uint16_t k_keymap_alt = 0x0300;

struct HostKeymapBinding {
  int32_t keycode;
  int32_t scancode;
  int32_t modifiers;  // k_keymap_* groups, ORed
};

struct HostKeymapAction {
  HostKeymapBinding bindings[4];
  int32_t count;    // bindings in use
  int32_t unbound;  // the file lists the action with no binding: no default
};

extern "C" {
// Clears the actions, reads the KeyMap section of the file (none or empty: defaults only), then
// applies the defaults. Returns 0.
int host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods);
int host_keymap_match(int action, int32_t keycode, uint32_t mods);
int host_keymap_down(int action, const bool* keys, uint32_t mods);
const char* host_keymap_label(int action, char* buf, size_t size);
}

// The action table as loaded (tests, the on-screen hints).
const HostKeymapAction& host_keymap_action(int action);
// The action's name in the file ("Fullscreen", ...); "?" outside 0..8.
const char* host_keymap_action_name(int action);
