// The binding facade: the one set of operations through which the controller screens and the
// capture handling read and change bindings: the PlayStation stores (keybinds.ini, input.ini),
// the Genesis, Game Boy, NES and generic keyboard stores, and the hotkey rows of config.ini
// [KeyMap], the N64 key and pad stores (input.cfg, input.ini) and the SNES gamepad lists in
// config.ini (snes_gamepad.h).
#pragma once

#include <cstddef>

struct LauncherModel;

// A connected gamepad as the frame loop polls it: SDL's instance id, name ("Gamepad" when SDL
// has none) and GUID text, and the third gyroscope component when a reading was taken.
struct LauncherGamepadInfo {
  int instance_id;
  char name[64];
  char guid[40];
  int has_gyro;
  float gyro;
};

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* binding_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_set_button(LauncherModel* m, int player, int button, int code);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code);
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code,
                                   int direction);
void launcher_binds_reset_player(LauncherModel* m, int player);
void launcher_binds_set_hotkey(LauncherModel* m, int row, int keycode, int modifiers);
// Writes the row's default key back to config.ini [KeyMap].
void launcher_binds_reset_hotkey(LauncherModel* m, int row);
void reload_player_display(LauncherModel* m, int player);
void psx_fallback_pad_label(const char* guid, char out[64]);
// The text shown for a key code: "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name.
const char* launcher_key_text(int code);
// The hotkey rows of config.ini [KeyMap] by name, as the launcher writes them; null past the last.
const char* launcher_binds_hotkey_row_name(int row);
// The paths the last load kept (defaults when none were given).
const char* launcher_binds_config_path(void);
const char* launcher_binds_keybinds_path(void);
const char* launcher_binds_psx_pad_path(void);

// PlayStation gamepad sources, profiles and launch preparation.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads,
                                         int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads,
                                       int count);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// NES 3D-camera keys (actions 0..11) and Zapper switches.
void launcher_binds_set_camera(LauncherModel* m, int action, int code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_set_zapper(int mouse, int crosshair);

// N64: one binding field of input.cfg, and the N64 gamepad profiles.
void launcher_binds_set_field(LauncherModel* m, int player, int input, int slot, int kind,
                              int code);
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);
