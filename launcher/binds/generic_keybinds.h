// The keyboard bindings of consoles without a store of their own (Super Nintendo, Game Boy
// Advance and any console without a profile): two players, sixteen buttons, one scancode each,
// in keybinds.ini beside the reference path.
#pragma once

#include <cstdint>

void recompui_keybinds_init(const char* reference_path);
const int32_t (*recompui_keybinds_get(void))[16];
int recompui_keybinds_button_count(void);
const char* recompui_keybinds_button_name(int index);
int32_t recompui_keybinds_get_button(int player, int index);
void recompui_keybinds_set_button(int player, int index, int32_t scancode);
void recompui_keybinds_reset_player(int player);
bool recompui_keybinds_save(void);
// The twelve-button Super Nintendo pad word from a keyboard state indexed by scancode.
uint16_t recompui_keybinds_read_player(const bool* keyboard_state, int player);
// The file the store reads and writes.
const char* recompui_keybinds_path(void);
