// The Nintendo 64 stores: the key store (keyboard and one shared gamepad mapping, two slots per
// input) in the runner's input.cfg, and per-pad mappings in input.ini through the gamepad mapping
// store with the N64 spec.
#pragma once

#include <cstdint>

#include "pad_binds.h"

// Binding kinds of the key store.
enum N64BindKind : int32_t {
  kN64None = 0,
  kN64Key = 1,
  kN64Button = 2,
  kN64AxisPlus = 3,
  kN64AxisMinus = 4,
  kN64JoyButton = 5,
  kN64JoyAxisPlus = 6,
  kN64JoyAxisMinus = 7,
};

void rui_n64_binds_init(const char* path);
void rui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
bool rui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
bool rui_n64_binds_reset_device(const char* path, int device);
void rui_n64_binds_label(int kind, int code, char* out, int size);

extern const RuiPadBindsSpec kN64PadSpec;
void rui_n64_pad_binds_path(const char* reference, char* out, int size);
void rui_n64_pad_binds_init(const char* path);
void rui_n64_pad_binds_source(const char* path, const char* guid, int key, char* out, int size);
int rui_n64_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                          int direction);
int rui_n64_pad_binds_reset(const char* path, const char* guid);
void rui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void rui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int custom, int deadzone);
void rui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_n64_pad_binds_delete(const char* path, const char* guid);
int rui_n64_pad_binds_known_count(const char* path);
int rui_n64_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                               char* name_out, int name_size);
void rui_n64_pad_binds_name(const char* path, const char* guid, char* out, int size);
int rui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_n64_pad_binds_deadzone(const char* path, const char* guid);
