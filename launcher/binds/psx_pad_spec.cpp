// The PlayStation description of input.ini for the gamepad mapping store, and the rui_psx_pad_
// forwarders that pass it. The game runtime reads the same file at start-up.
#include "pad_binds.h"

namespace {

// Supplies the key names, default sources, starting text and legacy check that make the generic
// store handle PlayStation pads. Each forwarder passes the address of the one spec object, so they
// all work on the same store and see each other's changes. The position in this array is the key
// number callers pass, and the defaults follow the same order, so a change to one array must be
// made in the other.
constexpr const char* kPsxPadKeyName[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
// Index-matched to the key names: entry 4, "y", serves triangle, and entry 16, "lefty-", serves
// ls_up. The spellings are SDL's own button and axis names, the same ones rui_pad_binds_set()
// stores. A sign picks half of an axis, and SDL's Y axes are negative upwards.
constexpr const char* kPsxPadDefaults[24] = {"dpup",
                                             "dpdown",
                                             "dpleft",
                                             "dpright",
                                             "y",
                                             "b",
                                             "a",
                                             "x",
                                             "leftshoulder",
                                             "lefttrigger",
                                             "rightshoulder",
                                             "righttrigger",
                                             "leftstick",
                                             "rightstick",
                                             "start",
                                             "back",
                                             "lefty-",
                                             "lefty+",
                                             "leftx-",
                                             "leftx+",
                                             "righty-",
                                             "righty+",
                                             "rightx-",
                                             "rightx+"};
// A file without any stick line is rewritten once with the stick defaults added. The rewrite
// always writes ls_ and rs_ keys, so the check does not fire again. The null ends the list.
constexpr const char* kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// Written only when the file has no content besides mappings; from then on it is ordinary kept
// text, and a user's edits to [controller] survive. No line may begin with a [mapping] or
// [gamepads] header, since the next rewrite would drop the text from there to the next header; the
// mentions here sit behind a ';'. The deadzone line belongs to [controller] and is not read as a
// pad's dead zone.
constexpr const char kPsxSeed[] =
    "; Zandrel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

}  // namespace

// In field order: 24 keys, 4 directions to repair, default dead zone 9 and key column width 10,
// with the directions starting at index 0. A longer key such as "name_custom" is printed in full,
// without padding. The extern declaration in pad_binds.h gives this const object external linkage,
// so that include must stay.
const RuiPadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 9, 10,
                                     kPsxSeed,       kPsxLegacyProbe, 0};

// Rereads the file even when the path has not changed, for use after something else has edited it.
void rui_psx_pad_binds_init(const char* path) { rui_pad_binds_init(&kPsxPadSpec, path); }
void rui_psx_pad_binds_label(const char* path, const char* guid, int key, char* out, int size) {
  rui_pad_binds_label(&kPsxPadSpec, path, guid, key, out, size);
}
int rui_psx_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                          int direction) {
  return rui_pad_binds_set(&kPsxPadSpec, path, guid, key, kind, code, direction);
}
int rui_psx_pad_binds_reset(const char* path, const char* guid) {
  return rui_pad_binds_reset(&kPsxPadSpec, path, guid);
}
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* name,
                                int deadzone) {
  rui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int custom, int deadzone) {
  rui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, custom, deadzone);
}
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
  rui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}
void rui_psx_pad_binds_delete(const char* path, const char* guid) {
  rui_pad_binds_delete(&kPsxPadSpec, path, guid);
}
int rui_psx_pad_binds_known_count(const char* path) {
  return rui_pad_binds_known_count(&kPsxPadSpec, path);
}
int rui_psx_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                               char* name_out, int name_size) {
  return rui_pad_binds_known_at(&kPsxPadSpec, path, index, guid_out, guid_size, name_out,
                                name_size);
}
void rui_psx_pad_binds_name(const char* path, const char* guid, char* out, int size) {
  rui_pad_binds_name(&kPsxPadSpec, path, guid, out, size);
}
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
  return rui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int rui_psx_pad_binds_deadzone(const char* path, const char* guid) {
  return rui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}
