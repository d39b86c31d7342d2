// The Super Nintendo gamepad layout of players 1 and 2 in config.ini: one token list per player in
// [GamepadMap] ("Controls", "ControlsP2") and a [Controller.<guid>] section per remembered pad
// with its list, dead zone and name.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherGamepadInfo;

void snes_gamepad_read_config_order(int player, char out[12][48]);
bool snes_gamepad_write_config_order(int player, const char list[12][48]);
bool snes_gamepad_reset_player(int player);
void snes_gamepad_set_button(LauncherModel* m, int player, int row, int kind, int code,
                             int direction);
int snes_profile_get(const char* guid, const char* key, char* out, int size);
void snes_gamepad_label(const char* token, char out[32]);
// The pad label of a SNES player's row, as the display rebuild shows it.
void snes_gamepad_row_label(int player, int row, char out[32]);

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads,
                                           int count);
