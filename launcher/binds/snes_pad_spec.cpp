// The Super Nintendo description for the gamepad mapping store, the rui_snes_pad_ forwarders, the
// launcher's SNES button rows as store keys, and old SNES mapping tokens as SDL source names. The
// SNES launcher keeps its pad profiles in config.ini, so these serve the store's SNES files only.
#include <cctype>
#include <cstring>
#include <string>

#include "pad_binds.h"
#include "snes_pad_spec.h"

namespace {

// Binds the shared pad store to the SNES by passing kSnesPadSpec with each forwarded call; no file
// is read or written here directly. The key names and default sources are parallel tables, so one
// index names the same button in both. Only the row conversion and the old-token lookup have logic
// of their own. Callers holding a launcher row convert it first, because the forwarders expect
// store keys.
constexpr const char* kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                             "a",  "b",    "x",    "y",     "l",      "r"};
// By position: SNES A (right) is SDL "b", B (bottom) "a", X (top) "y", Y (left) "x".
constexpr const char* kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
// Comment lines and one blank line only, so the text itself defines no mapping.
constexpr const char kSnesSeed[] =
    "; quorvane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
// Row 4 ("a") becomes key 6 and row 8 ("l") key 10, while start and select, rows 10 and 11, become
// keys 5 and 4. Any reordering of kSnesPadKeyName has to be repeated here.
constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// The left column must stay in lower case, because the lookup lowers the token before comparing.
// Two spellings may share a source, as "l1" and "lb" do.
constexpr const char* kLegacyToken[19][2] = {
    {"dpadup", "dpup"},
    {"dpaddown", "dpdown"},
    {"dpadleft", "dpleft"},
    {"dpadright", "dpright"},
    {"a", "a"},
    {"b", "b"},
    {"x", "x"},
    {"y", "y"},
    {"back", "back"},
    {"start", "start"},
    {"guide", "guide"},
    {"l1", "leftshoulder"},
    {"lb", "leftshoulder"},
    {"r1", "rightshoulder"},
    {"rb", "rightshoulder"},
    {"l2", "lefttrigger"},
    {"r2", "righttrigger"},
    {"l3", "leftstick"},
    {"r3", "rightstick"},
};

}  // namespace

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the included header is what makes this one linkable elsewhere. The 12 is the
// length of both tables.
const RuiPadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0,
                                      kSnesSeed,       nullptr,          0};

int rui_snes_pad_binds_index_from_ui(int row) {
  return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}

// The length limit loses nothing, as the longest known token, "dpadright", has 9 characters. "Rb"
// is lowered to "rb" and gives "rightshoulder"; blanks are not trimmed, so " rb" gives null. The
// result points into a static table and must not be freed.
const char* rui_snes_pad_binds_legacy_token(const char* token) {
  if (!token || !token[0] || std::strlen(token) > 23) return nullptr;
  std::string low = token;
  // The cast to unsigned char matters: tolower is undefined for negative values, which a non-ASCII
  // char can have.
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& pair : kLegacyToken)
    if (low == pair[0]) return pair[1];
  return nullptr;
}

void rui_snes_pad_binds_init(const char* path) { rui_pad_binds_init(&kSnesPadSpec, path); }
void rui_snes_pad_binds_label(const char* path, const char* guid, int key, char* out, int size) {
  rui_pad_binds_label(&kSnesPadSpec, path, guid, key, out, size);
}
// The key is an index into kSnesPadKeyName, not a launcher row: the "l" button is 10 here, though
// its row is 8.
int rui_snes_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                           int direction) {
  return rui_pad_binds_set(&kSnesPadSpec, path, guid, key, kind, code, direction);
}
int rui_snes_pad_binds_reset(const char* path, const char* guid) {
  return rui_pad_binds_reset(&kSnesPadSpec, path, guid);
}
void rui_snes_pad_binds_remember(const char* path, const char* guid, const char* name,
                                 int deadzone) {
  rui_pad_binds_remember(&kSnesPadSpec, path, guid, name, deadzone);
}
void rui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                     int custom, int deadzone) {
  rui_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, custom, deadzone);
}
void rui_snes_pad_binds_rename(const char* path, const char* guid, const char* name) {
  rui_pad_binds_rename(&kSnesPadSpec, path, guid, name);
}
void rui_snes_pad_binds_delete(const char* path, const char* guid) {
  rui_pad_binds_delete(&kSnesPadSpec, path, guid);
}
int rui_snes_pad_binds_known_count(const char* path) {
  return rui_pad_binds_known_count(&kSnesPadSpec, path);
}
// Both buffer and size pairs have the same types, so swapping guid and name would compile without
// complaint.
int rui_snes_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                                char* name_out, int name_size) {
  return rui_pad_binds_known_at(&kSnesPadSpec, path, index, guid_out, guid_size, name_out,
                                name_size);
}
void rui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size) {
  rui_pad_binds_name(&kSnesPadSpec, path, guid, out, size);
}
int rui_snes_pad_binds_name_is_custom(const char* path, const char* guid) {
  return rui_pad_binds_name_is_custom(&kSnesPadSpec, path, guid);
}
int rui_snes_pad_binds_deadzone(const char* path, const char* guid) {
  return rui_pad_binds_deadzone(&kSnesPadSpec, path, guid);
}
