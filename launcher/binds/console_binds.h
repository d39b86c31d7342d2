// The other consoles' binding stores behind the binding facade: plain functions over
// process-wide tables, filled from their file on first use and written back (atomically) after
// every change. A file that exists but cannot be read is never rewritten.
#pragma once

#include <cstdint>

// Genesis: four players' keys and pads in the [input.pN] sections of settings.ini.
void rui_genesis_binds_init(const char* path);
int32_t rui_genesis_binds_get_key(const char* path, int player, int button);
void rui_genesis_binds_get_pad(const char* path, int player, int button, int32_t* kind,
                               int32_t* code, int32_t* direction);
bool rui_genesis_binds_set_key(const char* path, int player, int button, int32_t key);
bool rui_genesis_binds_set_pad(const char* path, int player, int button, int32_t kind, int32_t code,
                               int32_t direction);
bool rui_genesis_binds_reset(const char* path, int player);

// Game Boy: eight buttons with two key slots each in runtime_prefs.ini.
void rui_gb_binds_init(const char* path);
int32_t rui_gb_binds_get_slot(const char* path, int action, int slot);
int32_t rui_gb_binds_get(const char* path, int action);
bool rui_gb_binds_set_slot(const char* path, int action, int slot, int32_t key);
bool rui_gb_binds_set(const char* path, int action, int32_t key);
bool rui_gb_binds_reset(const char* path);

// NES: four players' keys, the Zapper switches and twelve 3D-camera keys in keybinds.ini.
void rui_nes_binds_init(const char* path);
int32_t rui_nes_binds_get(const char* path, int player, int button);
bool rui_nes_binds_set(const char* path, int player, int button, int32_t scancode);
bool rui_nes_binds_reset(const char* path, int player);
void rui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
bool rui_nes_zapper_set(const char* path, int mouse, int crosshair);
int32_t rui_nes_camera_bind_get(const char* path, int action);
bool rui_nes_camera_bind_set(const char* path, int action, int32_t scancode);
bool rui_nes_camera_bind_reset(const char* path);
