// Players' input sources, dead zones, pad modes, mouse and gyro aiming, and the binding-capture
// state the frame loop reads (which row waits for which kind of input, and the Map All walk).
#include <algorithm>
#include <cstring>

#include "launcher_model.h"
#include "binds/launcher_binds.h"

// Changes the launcher model's input settings and keeps track of which binding row is waiting for
// a key or button. Setters clamp or reject their arguments and write to the settings in cur, while
// the capture starters only raise flags and record a row. A captured code comes back through
// store_capture, which files it under the edited player or the assist shortcuts. The Map All walk
// runs on the same row capture, stepping through this order one row at a time until all 24 rows
// have been visited.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool pad_modes_apply(const LauncherModel* m) {
  return m->pad_modes_offered && m->pad_mode_per_player;
}
// With a mode table the profile's own ids decide what is valid, and the fixed modes 1 and 2 used
// elsewhere no longer apply.
bool has_mode_table(const LauncherModel* m) {
  return m->profile && m->profile->pad_mode_list && m->profile->pad_mode_count >= 1;
}
bool assist_offered(const LauncherModel* m) { return m->host_shortcuts_offered; }
// Rows that may be captured: the profile's full button count, capped at 24, or 12 without a
// profile.
int row_limit(const LauncherModel* m) {
  return m->profile ? std::min(m->profile->pad_button_count, 24) : 12;
}

// Ties the pad mode to the source: source 1 forces mode 2 and source 2 forces mode 1. Source 0
// leaves the stored mode alone, as does a profile with its own mode table.
void source_mode_rule(LauncherModel* m, int p) {
  if (!pad_modes_apply(m) || has_mode_table(m)) return;
  if (m->cur.sources[p] == 1)
    m->cur.pad_modes[p] = 2;
  else if (m->cur.sources[p] == 2)
    m->cur.pad_modes[p] = 1;
}

// Clears the assist, hotkey and camera flags so that one kind of capture is active at a time. The
// Map All fields are left untouched because the walk calls this for each step.
void start_row_capture(LauncherModel* m, int row, int slot, bool pad) {
  m->capture_active = true;
  m->capture_row = row;
  m->capture_slot = slot;
  m->capture_accepts_mouse = true;
  m->camera_capture_active = false;
  m->capture_assist = false;
  m->hotkey_capture_active = false;
  m->capture_pad = pad;
}

bool edited_on_gamepad(const LauncherModel* m) {
  int p = clampi(m->edited_player, 0, 7);
  // Source 2 alone is not enough: cycling the source can reach 2 while the guid is still empty,
  // and that player then counts as having no gamepad.
  return m->cur.sources[p] == 2 && m->cur.pad_guids[p][0];
}

// A valid row starts a new capture in slot 0. An out-of-range row such as -1 instead turns a
// running capture into a pad capture, keeping its row and slot.
void pad_capture_or_switch(LauncherModel* m, int row) {
  if (row >= 0 && row < row_limit(m))
    start_row_capture(m, row, 0, true);
  else if (m->capture_active)
    m->capture_pad = true;
}

}  // namespace

// The player asked for (0 to 7) is the one changed.
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
  if (!m || !pad_modes_apply(m)) return;
  int p = clampi(player, 0, 7);
  if (has_mode_table(m)) {
    // An id that is not in the table changes nothing, so the stored mode stays one the profile
    // knows.
    for (int i = 0; i < m->profile->pad_mode_count; ++i)
      if (m->profile->pad_mode_list[i].id == mode) m->cur.pad_modes[p] = mode;
    return;
  }
  // Source 1 is held to mode 2, in line with source_mode_rule; a request for any other mode is
  // ignored rather than clamped.
  if (m->cur.sources[p] == 1) {
    if (mode == 2) m->cur.pad_modes[p] = 2;
    return;
  }
  m->cur.pad_modes[p] = clampi(mode, 1, 2);
}

// The mode table can shrink the count: a Genesis player in mode 0 gets 8 rows, in mode 1 all 12. A
// stored mode the table lacks falls back to the profile's full count.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
  if (!m || !m->profile) return 12;
  int n = m->profile->pad_button_count;
  if (has_mode_table(m)) {
    int mode = m->cur.pad_modes[clampi(player, 0, 7)];
    for (int i = 0; i < m->profile->pad_mode_count; ++i)
      if (m->profile->pad_mode_list[i].id == mode) n = m->profile->pad_mode_list[i].button_count;
  }
  return clampi(n, 0, 24);
}

void launcher_model_cycle_player_src(LauncherModel* m, int player) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  // Steps 0, 1, 2 and back to 0, without touching the stored pad instance, name or guid.
  m->cur.sources[p] = (m->cur.sources[p] + 1) % 3;
  source_mode_rule(m, p);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  // The sum is clamped, so 95 plus 10 gives 100 and 5 minus 10 gives 0.
  m->cur.deadzones[p] = clampi(m->cur.deadzones[p] + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
  if (m) m->cur.deadzones[clampi(player, 0, 7)] = clampi(value, 0, 100);
}

void launcher_model_set_source(LauncherModel* m, int player, int source, int instance_id,
                               const char* name, const char* guid) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  m->cur.sources[p] = clampi(source, 0, 2);
  if (source == 2) {
    m->pad_instance[p] = instance_id;
    // Stored one higher than the real id so that 0 can mean no pad; instance 0 is kept as 1.
    m->cur.pad_instance_ids[p] = instance_id + 1;
    safe_copy(m->pad_display_name[p], 64, name ? name : "Gamepad");
    safe_copy(m->cur.pad_guids[p], 40, guid ? guid : "");
  } else {
    m->pad_instance[p] = 0;
    m->cur.pad_instance_ids[p] = 0;
    m->pad_display_name[p][0] = '\0';
    m->cur.pad_guids[p][0] = '\0';
  }
  // Runs last because the rule reads the source just stored.
  source_mode_rule(m, p);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
  if (!m || !m->mouse_source_offered) return;
  // Player 0 moves to source 1 and loses its pad whether the mouse is switched on or off; only the
  // aiming flag differs.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  if (pad_modes_apply(m) && !has_mode_table(m)) m->cur.pad_modes[0] = 2;
  m->cur.mouse.aiming = on != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float s) {
  if (m) m->cur.mouse.sensitivity = std::clamp(s, 0.01f, 0.5f);
}
void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) m->cur.mouse.invert_x = !m->cur.mouse.invert_x;
}
void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) m->cur.mouse.invert_y = !m->cur.mouse.invert_y;
}
void launcher_model_set_mouse_bind(LauncherModel* m, int button, int row) {
  // Any negative row becomes -1, the single value for a button without a row.
  if (m && button >= 0 && button <= 2) m->cur.mouse.buttons[button] = row < 0 ? -1 : row;
}
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float s) {
  if (m && m->gyro_offered) m->cur.gyro_sensitivity = std::clamp(s, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  // Turning the option off takes effect at once, but turning it on only opens the confirmation;
  // launcher_model_skip_confirm makes the change.
  if (m->cur.skip_launcher)
    m->cur.skip_launcher = 0;
  else
    m->skip_confirm_open = true;
}
void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->cur.skip_launcher = 1;
  m->skip_confirm_open = false;
}
void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_open = false;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
  // Without loaded defaults the copy would overwrite the player's bindings with meaningless ones,
  // so nothing happens.
  if (!m || !assist_offered(m) || !m->defaults_available) return;
  int p = clampi(player, 0, 7);
  std::memcpy(m->cur.key_binds[p], m->defaults.key_binds[p], sizeof m->cur.key_binds[p]);
  std::memcpy(m->cur.pad_binds[p], m->defaults.pad_binds[p], sizeof m->cur.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
  if (!m || !assist_offered(m)) return;
  std::memcpy(m->cur.assist_keys, m->host_shortcut_key_defaults, sizeof m->cur.assist_keys);
  std::memcpy(m->cur.assist_pads, m->host_shortcut_pad_defaults, sizeof m->cur.assist_pads);
  // Shortcuts that also own a keymap row are reset there too; a negative row means there is none.
  for (int i = 0; i < m->host_shortcut_count; ++i)
    if (m->host_shortcut_keymap_rows[i] >= 0)
      launcher_binds_reset_hotkey(m, m->host_shortcut_keymap_rows[i]);
}

void launcher_model_begin_capture(LauncherModel* m, int row) {
  if (m && row >= 0 && row < row_limit(m)) start_row_capture(m, row, 0, false);
}
void launcher_model_begin_capture_slot(LauncherModel* m, int row, int slot) {
  if (m && row >= 0 && row < row_limit(m)) start_row_capture(m, row, slot == 1 ? 1 : 0, false);
}
void launcher_model_begin_pad_capture(LauncherModel* m, int row) {
  if (m) pad_capture_or_switch(m, row);
}

void launcher_model_begin_map_all(LauncherModel* m) {
  // The walk is tied to the psx profile because its order covers exactly that pad's 24 rows.
  if (!m || !m->profile || std::strcmp(m->profile->id, "psx") != 0) return;
  m->map_all_active = true;
  m->map_all_wait_release = false;
  m->map_all_step = 0;
  // Row 0 is also the first entry of the order, so starting here agrees with step 0.
  if (edited_on_gamepad(m))
    pad_capture_or_switch(m, 0);
  else
    launcher_model_begin_capture(m, 0);
}

// Moves to the next row of the order, for example from step 3 to step 4, which is row 16. Going
// past step 23 ends the walk and the capture together.
void launcher_model_map_all_advance(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  m->map_all_step += 1;
  if (m->map_all_step > 23) {
    m->map_all_active = m->map_all_wait_release = m->capture_active = m->capture_pad = false;
    m->map_all_step = 0;
    return;
  }
  int row = kPsxGamepadBindOrder[m->map_all_step];
  if (edited_on_gamepad(m)) {
    // Raised on every gamepad step after the first; keyboard steps lower it again.
    m->map_all_wait_release = true;
    pad_capture_or_switch(m, row);
  } else {
    m->map_all_wait_release = false;
    launcher_model_begin_capture(m, row);
  }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int row, int pad) {
  if (!m || !assist_offered(m) || row < 0 || row >= m->host_shortcut_count) return;
  m->capture_active = true;
  m->capture_assist = true;
  m->hotkey_capture_active = false;
  m->capture_pad = pad != 0;
  m->capture_row = row;
  m->capture_slot = 0;
}

// Files a code only if a capture is active and waits for the same device, so a key press cannot
// fill a pad binding. The capture stays active afterwards; ending it or moving on is left to the
// caller.
static void store_capture(LauncherModel* m, int code, bool pad) {
  if (!m || !m->capture_active || m->capture_pad != pad) return;
  int row = m->capture_row;
  if (m->capture_assist) {
    if (row >= 0 && row < m->host_shortcut_count)
      (pad ? m->cur.assist_pads : m->cur.assist_keys)[row] = code;
    return;
  }
  int p = clampi(m->edited_player, 0, 7);
  // Checked against the player's current mode, not the full profile: a Genesis pad in mode 0 drops
  // a code for row 9.
  if (row >= 0 && row < launcher_model_active_button_count(m, p))
    (pad ? m->cur.pad_binds : m->cur.key_binds)[p][row] = code;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) { store_capture(m, code, false); }
void launcher_model_set_captured_pad(LauncherModel* m, int code) { store_capture(m, code, true); }

// Also abandons a Map All walk, which would otherwise still count as active with no row waiting.
void launcher_model_cancel_capture(LauncherModel* m) {
  if (!m) return;
  m->capture_active = m->capture_assist = m->capture_pad = false;
  m->map_all_active = m->map_all_wait_release = false;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int row) {
  if (!m || row < 0 || row > 17) return;
  m->capture_active = false;
  m->camera_capture_active = false;
  m->hotkey_capture_active = true;
  m->hotkey_capture_row = row;
}
void launcher_model_cancel_hk_capture(LauncherModel* m) {
  if (m) m->hotkey_capture_active = false;
}
void launcher_model_begin_camera_capture(LauncherModel* m, int row) {
  if (!m || row < 0 || row > 11) return;
  m->capture_active = false;
  m->capture_pad = false;
  m->hotkey_capture_active = false;
  m->camera_capture_active = true;
  m->camera_capture_row = row;
}
void launcher_model_cancel_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = false;
}
