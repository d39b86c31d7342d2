// The gamepad mapping store: per console spec, the global [mapping] of an ini file beside the
// binding file (input.ini for the PlayStation), up to 16 remembered pads by SDL GUID each with a
// mapping, dead zone and name, rewritten after every change keeping all non-mapping content.
#pragma once

#include <cstddef>
#include <cstdint>

// Describes one console's pad file to a store shared by all consoles, and declares the calls that
// work on it. The generic functions take a spec and a path, and the spec's address selects the
// store, so callers must pass the same object each time rather than a copy. The rui_psx_pad_ set
// drops the spec argument. Calls that return text fill a caller's buffer and cut it to the given
// size.
struct RuiPadBindsSpec {
  // Needs key_count non-null entries in lowercase, at most 31 characters each, because keys from
  // the file are lowercased and cut before the comparison.
  const char* const* key_names;
  // Parallel to key_names. The array or single entries may be null, meaning no default; the text
  // must be lowercase to match parsed values.
  const char* const* defaults;
  int32_t key_count;
  // Number of direction keys checked for duplicates, starting at first_cardinal; zero turns that
  // repair off.
  int32_t cardinal_count;
  uint32_t default_deadzone;
  // Zero or less derives the column width from the key names.
  int32_t key_width;
  // May be null. Text for a file that holds nothing but mappings.
  const char* seed;
  // Null-terminated list of line prefixes; null or an empty list turns the legacy check off.
  const char* const* legacy_probe;
  int32_t first_cardinal;
};

// A slot stays with its spec once claimed, so this limits the distinct specs in one run.
inline constexpr int RUI_PAD_MAX_STORES = 4;

void rui_pad_binds_init(const RuiPadBindsSpec* spec, const char* path);
// A negative deadzone keeps the stored value.
void rui_pad_binds_remember(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                            const char* name, int deadzone);
void rui_pad_binds_save_profile(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone);
void rui_pad_binds_rename(const RuiPadBindsSpec* spec, const char* path, const char* guid,
                          const char* name);
void rui_pad_binds_delete(const RuiPadBindsSpec* spec, const char* path, const char* guid);
// Returns 1 only when the change reached the disk; on 0 the stored mapping is as it was before.
int rui_pad_binds_set(const RuiPadBindsSpec* spec, const char* path, const char* guid, int key,
                      int kind, int code, int direction);
int rui_pad_binds_reset(const RuiPadBindsSpec* spec, const char* path, const char* guid);
void rui_pad_binds_label(const RuiPadBindsSpec* spec, const char* path, const char* guid, int key,
                         char* out, int size);
int rui_pad_binds_known_count(const RuiPadBindsSpec* spec, const char* path);
// Returns 0 past the last pad, so callers can loop from index 0 until it does.
int rui_pad_binds_known_at(const RuiPadBindsSpec* spec, const char* path, int index, char* guid_out,
                           int guid_size, char* name_out, int name_size);
void rui_pad_binds_name(const RuiPadBindsSpec* spec, const char* path, const char* guid, char* out,
                        int size);
int rui_pad_binds_name_is_custom(const RuiPadBindsSpec* spec, const char* path, const char* guid);
int rui_pad_binds_deadzone(const RuiPadBindsSpec* spec, const char* path, const char* guid);
void rui_pad_binds_sibling_path(const char* base, const char* file, char* out, int size);

// The PlayStation spec and its forwarders (path = input.ini).
extern const RuiPadBindsSpec kPsxPadSpec;
void rui_psx_pad_binds_init(const char* path);
void rui_psx_pad_binds_label(const char* path, const char* guid, int key, char* out, int size);
int rui_psx_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                          int direction);
int rui_psx_pad_binds_reset(const char* path, const char* guid);
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int custom, int deadzone);
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void rui_psx_pad_binds_delete(const char* path, const char* guid);
int rui_psx_pad_binds_known_count(const char* path);
int rui_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                               char* name_out, int name_size);
void rui_psx_pad_binds_name(const char* path, const char* guid, char* out, int size);
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int rui_psx_pad_binds_deadzone(const char* path, const char* guid);

// The PlayStation keyboard store (keybinds.ini): five players, 24 inputs, two key slots each.
void rui_psx_binds_init(const char* path);
int rui_psx_binds_get(const char* path, int player, int input);
int rui_psx_binds_get_slot(const char* path, int player, int input, int slot);
int rui_psx_binds_set(const char* path, int player, int input, int code);
int rui_psx_binds_set_slot(const char* path, int player, int input, int slot, int code);
void rui_psx_binds_save(const char* path);
int rui_psx_binds_reset(const char* path, int player);
int psx_kb_name_to_scancode(const char* text);
void psx_kb_write_ini(const char* path);
extern const char* const kPsxKbKeyName[24];
