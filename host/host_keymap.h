// The host's keyboard hotkeys: nine actions with up to four bindings each (keycode, scancode,
// modifier mask), their defaults, matching against key events and keyboard state, and a short
// label of an action's first binding. Main thread only.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum HostKeymapActionIndex {
  HOST_KEY_FULLSCREEN = 0,
  HOST_KEY_TURBO = 1,
  HOST_KEY_VOLUME_UP = 2,
  HOST_KEY_VOLUME_DOWN = 3,
  HOST_KEY_DISPLAY_PERF = 4,
  HOST_KEY_REWIND = 5,
  HOST_KEY_SAVE_STATE_MENU = 6,
  HOST_KEY_SCANLINES = 7,
  HOST_KEY_TURBO_TOGGLE = 8,
  HOST_KEY_ACTION_COUNT = 9,
};

extern "C" {
int host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods);
int host_keymap_match(int action, int32_t keycode, uint32_t mods);
int host_keymap_down(int action, const bool* keyboard_state, uint32_t mods);
const char* host_keymap_label(int action, char* buf, size_t size);
}

// Building blocks for the reader of the settings file's key map: clear every action, name ->
// action index (case-insensitive, -1 when none), append a binding (ignored past four), mark an
// action as listed without a usable binding, and fill in the defaults of every action that has
// neither bindings nor the unbound mark.
void host_keymap_clear();
int host_keymap_action_from_name(const char* name);
void host_keymap_add_binding(int action, int32_t keycode, int32_t scancode, int32_t mods);
void host_keymap_mark_unbound(int action);
void host_keymap_apply_defaults();
int host_keymap_binding_count(int action);
