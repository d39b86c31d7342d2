// Keyboard bindings of the PS1 pad inputs for five keyboard players (primary and alternate key
// per input), keybinds.ini's reader and writer, and the per-frame answers of which pad bits and
// stick directions a player holds. Main thread only; plain static tables.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int k_keybind_players = 5;
inline constexpr int k_keybind_rows = 24;
inline constexpr int k_keybind_mouse_first = 513;  // 513..517: mouse buttons 1..5

extern "C" {
// Derives keybinds.ini's location from the program path (its folder; a path ending in a
// separator is the folder itself; a bare name is the working folder) and loads it, writing it
// from the current tables when missing.
void psx_keybinds_init(const char* program_path);
uint32_t psx_keybinds_pad_word(const bool* keys, int player);
void psx_keybinds_sticks(const bool* keys, int player, uint8_t* lx, uint8_t* ly, uint8_t* rx,
                         uint8_t* ry);
int psx_keybinds_dpad_active(const bool* keys, int player);
const int32_t* psx_keybinds_get(void);
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
int psx_keybinds_get_button(int player, int index);
void psx_keybinds_set_button(int player, int index, int code);
int psx_keybinds_get_button_alt(int player, int index);
void psx_keybinds_set_button_alt(int player, int index, int code);
void psx_keybinds_reset_player(int player);
// Writes keybinds.ini atomically; false (with a line on stderr) when it could not be written.
bool psx_keybinds_save(void);
}

// Name of a file value -> binding code (0 unbound); -1 when the name is not known.
int psx_keybinds_code_from_name(const std::string& name);
// Binding code -> the name written to the file.
std::string psx_keybinds_name_of(int code);
// The file text the tables give now.
std::string psx_keybinds_file_text(void);
// The path the bindings are read from and written to ("keybinds.ini" before init).
const std::string& psx_keybinds_path(void);
// Restores every table to the built-in defaults and forgets the path (tests).
void psx_keybinds_reset_all(void);
