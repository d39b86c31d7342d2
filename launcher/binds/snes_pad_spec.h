// The Super Nintendo spec of the gamepad mapping store and its forwarders.
#pragma once

#include "pad_binds.h"

extern const RuiPadBindsSpec kSnesPadSpec;
// The launcher's SNES button row (up, down, left, right, a, b, x, y, l, r, start, select) as a
// store key; -1 outside 0..11.
int rui_snes_pad_binds_index_from_ui(int row);
// An old SNES mapping token ("dpadup", "rb", ...) as the store's SDL source name; null when none.
const char* rui_snes_pad_binds_legacy_token(const char* token);
void rui_snes_pad_binds_init(const char* path);
void rui_snes_pad_binds_label(const char* path, const char* guid, int key, char* out, int size);
int rui_snes_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                           int direction);
int rui_snes_pad_binds_reset(const char* path, const char* guid);
void rui_snes_pad_binds_remember(const char* path, const char* guid, const char* name,
                                 int deadzone);
void rui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                     int custom, int deadzone);
void rui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_snes_pad_binds_delete(const char* path, const char* guid);
int rui_snes_pad_binds_known_count(const char* path);
int rui_snes_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                                char* name_out, int name_size);
void rui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size);
int rui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_snes_pad_binds_deadzone(const char* path, const char* guid);
