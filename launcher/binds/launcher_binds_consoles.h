// The binding facade's branches for the consoles other than the PlayStation: N64, Genesis, Game Boy
// (and Color), NES, and the generic keyboard store (with the SNES gamepad lists) behind the Super Nintendo, the Game Boy
// Advance and any console without a profile. The facade calls these when the profile is not
// "psx"; each answers false when the console is not one it serves.
#pragma once

#include <cstdint>

struct LauncherModel;

// The default binding-file name of the model's console.
const char* console_binds_default_file(const LauncherModel* m);
void console_binds_load(LauncherModel* m, const char* binding_path);
void console_binds_reload_player(LauncherModel* m, int player, const char* binding_path);
void console_binds_set_button(LauncherModel* m, int player, int button, int code,
                              const char* binding_path);
void console_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code,
                                   const char* binding_path);
void console_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code,
                                  int direction, const char* binding_path);
void console_binds_reset_player(LauncherModel* m, int player, const char* binding_path);
// The text of a Genesis pad source: SDL's button or axis name ("axis" when none) with "+"/"-".
void genesis_pad_label(int kind, int code, int direction, char out[32]);
