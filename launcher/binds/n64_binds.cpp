// The N64 key store (input.cfg) and the N64 spec of the gamepad mapping store.
#include "n64_binds.h"

#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store_text.h"

namespace {

// Keeps the N64 key table, eighteen inputs with two slots each for the keyboard and for one shared
// pad, in memory and in input.cfg, and hands per-pad mappings to the shared gamepad store. The
// table starts from the defaults and lines of the file override them; a set or reset changes the
// table first and then writes it out as a whole. The first get, set or reset loads the file if the
// init call has not; after that the path only says where a save goes. The pad calls at the end use
// kN64PadSpec and do not touch this table.
struct Bind {
  int32_t kind;
  int32_t code;
};

// The position is the input number callers pass. load matches these names with exact case and save
// writes them, so renaming one orphans the lines already stored under it. kDefaults and the two
// pad arrays follow the same order: index 2 is Z, z and lefttrigger+.
constexpr const char* kN64InputName[18] = {
    "A",         "B",          "Z",        "START",      "DPAD_UP",    "DPAD_DOWN",
    "DPAD_LEFT", "DPAD_RIGHT", "L",        "R",          "C_UP",       "C_DOWN",
    "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
constexpr const char* kN64PadKeyName[18] = {
    "a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
    "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
    "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
constexpr const char* kN64PadDefaults[18] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
constexpr const char kN64Seed[] =
    "; tessaline input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// An empty slot. Kind 0 is what marks it as empty; the code of -1 is only a filler.
constexpr Bind N{0, -1};
// [device][input][slot]
constexpr Bind kDefaults[2][18][2] = {
    {{{1, 27}, N},
     {{1, 29}, N},
     {{1, 225}, {1, 44}},
     {{1, 40}, {1, 88}},
     {{1, 82}, N},
     {{1, 81}, N},
     {{1, 80}, N},
     {{1, 79}, N},
     {{1, 20}, N},
     {{1, 8}, N},
     {{1, 12}, N},
     {{1, 14}, N},
     {{1, 13}, N},
     {{1, 15}, N},
     {{1, 26}, N},
     {{1, 22}, N},
     {{1, 4}, N},
     {{1, 7}, N}},
    {{{2, 0}, N},
     {{2, 1}, N},
     {{3, 4}, {3, 5}},
     {{2, 6}, N},
     {{2, 11}, N},
     {{2, 12}, N},
     {{2, 13}, N},
     {{2, 14}, N},
     {{2, 9}, N},
     {{2, 10}, N},
     {{4, 3}, N},
     {{3, 3}, N},
     {{4, 2}, N},
     {{3, 2}, N},
     {{4, 1}, N},
     {{3, 1}, N},
     {{4, 0}, N},
     {{3, 0}, N}},
};

Bind s_binds[2][18][2];
// load sets this before it opens the file, so a missing file is looked for once and not again on
// each get.
bool s_init;

const char* file_of(const char* path) { return (path && path[0]) ? path : "input.cfg"; }

// Indexed by binding kind, so word 1 is key just as kN64Key is 1. Entry 0 is null because an empty
// slot is written as none, which load tests separately.
constexpr const char* kKindWord[8] = {nullptr, "key",    "button",   "axis+",
                                      "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Rebuilds the whole table, so another init call drops what is in memory in favour of the file. A
// line that does not parse is skipped and leaves its slot as it was. Blanks are not trimmed:
// "kb.A.0 =key:4" is ignored because its slot text is "0 " and not "0".
void load(const char* path) {
  std::memcpy(s_binds, kDefaults, sizeof s_binds);
  s_init = true;
  std::string text;
  if (launcher_read_file(file_of(path), text) != LauncherRead::ok) return;
  for (const std::string& raw : store_split_lines(text)) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#' || line.size() > 255) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string left = line.substr(0, eq), field = line.substr(eq + 1);
    // The first and the last dot must be different ones: kb.A.0 splits into kb, A and 0, while
    // kb.A has a single dot and is skipped.
    size_t d1 = left.find('.'), d2 = left.rfind('.');
    if (d1 == std::string::npos || d1 == d2) continue;
    std::string dev = left.substr(0, d1), input = left.substr(d1 + 1, d2 - d1 - 1),
                slot_text = left.substr(d2 + 1);
    int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    int index = -1;
    for (int i = 0; i < 18; ++i)
      if (input == kN64InputName[i]) index = i;
    if (device < 0 || index < 0 || (slot_text != "0" && slot_text != "1")) continue;
    const int slot = slot_text[0] - '0';
    Bind bind = N;
    if (field != "none") {
      int kind = 0;
      // The word has to begin the field and be followed by a colon, so axis+:4 gives kind 3 and
      // joyaxis+:4 gives kind 6.
      for (int k = 7; k >= 1 && !kind; --k) {
        const size_t n = std::strlen(kKindWord[k]);
        if (field.compare(0, n, kKindWord[k]) == 0 && field.size() > n && field[n] == ':') kind = k;
      }
      if (!kind) continue;
      const char* num = field.c_str() + std::strlen(kKindWord[kind]) + 1;
      char* end = nullptr;
      long code = std::strtol(num, &end, 10);
      // A field without digits, such as "key:", drops the line. Text after the digits is ignored,
      // so key:27x binds 27.
      if (end == num) continue;
      bind = {kind, static_cast<int32_t>(code)};
    }
    s_binds[device][index][slot] = bind;
    // A slot 0 line also empties slot 1, so that a default second source does not outlive a
    // rebinding: a file with only kb.Z.0=key:4 loses the default 44 in slot 1. A slot 1 line
    // therefore takes effect only after the slot 0 line of the same input.
    if (slot == 0) s_binds[device][index][1] = N;
  }
}

// Builds the file from the table alone, so other lines of the old file are not carried over. Slot
// 0 must go out before slot 1, because load empties slot 1 when it reads slot 0.
bool save(const char* path) {
  std::string out =
      "# BrassmoorRecomp input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < 18; ++i)
      for (int s = 0; s < 2; ++s) {
        const Bind& b = s_binds[d][i][s];
        // The longest line, pad.STICK_RIGHT.1=joyaxis+:-2147483648 with its line break, takes 39
        // bytes.
        char line[96];
        const char* dev = d == 0 ? "kb" : "pad";
        if (b.kind == 0) {
          // A cleared slot whose default is bound says so; without the line the next load would
          // bring the default back.
          if (kDefaults[d][i][s].kind == 0) continue;
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", dev, kN64InputName[i], s);
        } else if (b.kind >= 1 && b.kind <= 7) {
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", dev, kN64InputName[i], s,
                        kKindWord[b.kind], b.code);
        } else {
          // A kind outside 1 to 7 has no word in kKindWord, so the slot is stored as none.
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", dev, kN64InputName[i], s);
        }
        out += line;
      }
  return launcher_write_file(file_of(path), out);
}

}  // namespace

const RuiPadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0,
                                     kN64Seed,       nullptr,         4};

void rui_n64_binds_init(const char* path) { load(path); }

// Both outputs are set to the empty slot before the range check, so an index out of range reads as
// unbound. Either pointer may be null.
void rui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
  if (kind) *kind = 0;
  if (code) *code = -1;
  if (device < 0 || device > 1 || input < 0 || input > 17 || slot < 0 || slot > 1) return;
  if (!s_init) load(path);
  if (kind) *kind = s_binds[device][input][slot].kind;
  if (code) *code = s_binds[device][input][slot].code;
}

bool rui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
  if (device < 0 || device > 1 || input < 0 || input > 17 || slot < 0 || slot > 1) return false;
  if (!s_init) load(path);
  // Kind 0 stores N whatever code came with it. The table changes before the save, so when false
  // comes back from the save the new binding is still in memory.
  s_binds[device][input][slot] = kind == 0 ? N : Bind{kind, code};
  return save(path);
}

bool rui_n64_binds_reset_device(const char* path, int device) {
  if (device < 0 || device > 1) return false;
  // The save below writes both devices. Without this load the other device would still be all
  // zeros and its default bindings would go out as none.
  if (!s_init) load(path);
  std::memcpy(s_binds[device], kDefaults[device], sizeof s_binds[device]);
  return save(path);
}

// Turns a binding into display text, cut to fit size. Kinds 2 to 4 use name tables in SDL's
// gamepad button and axis order, with a generic word for a code outside them; kinds 5 to 7 are raw
// joystick inputs and show only their number.
void rui_n64_binds_label(int kind, int code, char* out, int size) {
  if (!out || size <= 0) return;
  static const char* const kButtons[15] = {
      "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
      "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // SDL's vertical stick axes grow downward, so axis 1 is L-Stick Down here and L-Stick Up in
  // kMinus. Axes 4 and 5 are triggers and read the same in both tables.
  static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                       "R-Stick Down",  "LT",           "RT"};
  static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                        "R-Stick Up",   "LT",         "RT"};
  const size_t n = static_cast<size_t>(size);
  switch (kind) {
    case 1: {
      const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
      // SDL gives an empty string for a scancode it has no name for; the number is shown then.
      if (name && name[0])
        std::snprintf(out, n, "%s", name);
      else
        std::snprintf(out, n, "Key %d", code);
      break;
    }
    case 2: std::snprintf(out, n, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case 3: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kPlus[code] : "Axis+"); break;
    case 4: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kMinus[code] : "Axis-"); break;
    case 5: std::snprintf(out, n, "Btn %d", code); break;
    case 6: std::snprintf(out, n, "Axis %d+", code); break;
    case 7: std::snprintf(out, n, "Axis %d-", code); break;
    default: std::snprintf(out, n, "\xE2\x80\x94"); break;
  }
}

// Per-pad mappings go to input.ini, a different file from the input.cfg of the key table, so the
// two kinds of path must not be mixed.
void rui_n64_pad_binds_path(const char* reference, char* out, int size) {
  rui_pad_binds_sibling_path(reference, "input.ini", out, size);
}
// This and the calls below only add kN64PadSpec and pass their arguments on; they check nothing
// themselves and return the shared store's result unchanged.
void rui_n64_pad_binds_init(const char* path) { rui_pad_binds_init(&kN64PadSpec, path); }
void rui_n64_pad_binds_source(const char* path, const char* guid, int key, char* out, int size) {
  rui_pad_binds_label(&kN64PadSpec, path, guid, key, out, size);
}
int rui_n64_pad_binds_set(const char* path, const char* guid, int key, int kind, int code,
                          int direction) {
  return rui_pad_binds_set(&kN64PadSpec, path, guid, key, kind, code, direction);
}
int rui_n64_pad_binds_reset(const char* path, const char* guid) {
  return rui_pad_binds_reset(&kN64PadSpec, path, guid);
}
void rui_n64_pad_binds_remember(const char* path, const char* guid, const char* name,
                                int deadzone) {
  rui_pad_binds_remember(&kN64PadSpec, path, guid, name, deadzone);
}
void rui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int custom, int deadzone) {
  rui_pad_binds_save_profile(&kN64PadSpec, path, guid, name, custom, deadzone);
}
void rui_n64_pad_binds_rename(const char* path, const char* guid, const char* name) {
  rui_pad_binds_rename(&kN64PadSpec, path, guid, name);
}
void rui_n64_pad_binds_delete(const char* path, const char* guid) {
  rui_pad_binds_delete(&kN64PadSpec, path, guid);
}
int rui_n64_pad_binds_known_count(const char* path) {
  return rui_pad_binds_known_count(&kN64PadSpec, path);
}
int rui_n64_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size,
                               char* name_out, int name_size) {
  return rui_pad_binds_known_at(&kN64PadSpec, path, index, guid_out, guid_size, name_out,
                                name_size);
}
void rui_n64_pad_binds_name(const char* path, const char* guid, char* out, int size) {
  rui_pad_binds_name(&kN64PadSpec, path, guid, out, size);
}
int rui_n64_pad_binds_name_is_custom(const char* path, const char* guid) {
  return rui_pad_binds_name_is_custom(&kN64PadSpec, path, guid);
}
int rui_n64_pad_binds_deadzone(const char* path, const char* guid) {
  return rui_pad_binds_deadzone(&kN64PadSpec, path, guid);
}
