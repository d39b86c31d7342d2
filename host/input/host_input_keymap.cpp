// Hotkey map: the nine host actions and their key bindings from config.ini's KeyMap section,
// the defaults, modifier-exact matching of key events and key state, and binding labels.
// Main thread only; loaded once at start-up.
#include "host_input_keymap.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "atomic_file.h"
#include "host_input_text.h"
#include "binds/launcher_binds.h"

using host_input_text::iequals;
using host_input_text::trim;

namespace {

// Maps named host actions to key combinations and answers whether a key event or the current key
// state triggers one. host_keymap_load clears the action table, lets read_keymap fill it from the
// file and then has apply_defaults complete the actions left without a binding. The matchers and
// the label function only read that table, so nothing matches until a load has run. Modifiers are
// reduced to the same three group bits on both sides before they are compared.
struct ActionSpec {
  const char* name;
  HostKeymapBinding defaults[2];
  int default_count;
};

// A binding is keycode, scancode, modifiers. SDL keycodes for keys without a character are
// 0x40000000 plus the scancode, as 0x40000057 with 87. DisplayPerf and the second Fullscreen
// binding share keycode 0x66 and are told apart by Ctrl alone, which relies on modifier-exact
// matching.
constexpr ActionSpec kActions[HOST_KEYMAP_ACTIONS] = {
    {"Fullscreen", {{13, 40, k_keymap_alt}, {0x66, 9, k_keymap_ctrl}}, 2},
    {"Turbo", {{9, 43, 0}}, 1},
    {"VolumeUp", {{0x40000057, 87, 0}}, 1},
    {"VolumeDown", {{0x40000056, 86, 0}}, 1},
    {"DisplayPerf", {{0x66, 9, 0}}, 1},
    {"Rewind", {{0x40000041, 65, 0}}, 1},
    {"SaveStateMenu", {{0x40000040, 64, 0}}, 1},
    {"Scanlines", {{0x4000003F, 63, 0}}, 1},
    {"TurboToggle", {{0x40000042, 66, 0}}, 1},
};

// When count is 0, unbound separates two cases: 1 means the file removed the keys, 0 means it gave
// none that could be used and the defaults apply.
HostKeymapAction s_actions[HOST_KEYMAP_ACTIONS];

void apply_defaults() {
  for (int a = 0; a < HOST_KEYMAP_ACTIONS; ++a) {
    HostKeymapAction& act = s_actions[a];
    // Actions the file has bound or unbound are left alone, which is why this must run after the
    // file is read.
    if (act.count != 0 || act.unbound) continue;
    for (int i = 0; i < kActions[a].default_count; ++i) act.bindings[i] = kActions[a].defaults[i];
    act.count = kActions[a].default_count;
  }
}

int action_of_name(const std::string& key) {
  for (int a = 0; a < HOST_KEYMAP_ACTIONS; ++a)
    if (iequals(key, kActions[a].name)) return a;
  return -1;
}

bool is_launcher_row(const std::string& key) {
  // The launcher's list ends at the first null name.
  for (int row = 0; const char* name = launcher_binds_hotkey_row_name(row); ++row)
    if (iequals(key, name)) return true;
  return false;
}

std::string action_names() {
  std::string names;
  for (const ActionSpec& a : kActions) names += (names.empty() ? "" : ", ") + std::string(a.name);
  return names;
}

// Changes s only on a match, and each match shortens it, so the caller's loop is bound to end.
bool strip_prefix(std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n || !iequals(std::string_view(s).substr(0, n), prefix)) return false;
  s.erase(0, n);
  return true;
}

// One "Action = key, Ctrl+key, ..." line. A value whose every key is unknown keeps the action's
// defaults (a typo must not leave a hotkey dead); "None" alone unbinds it.
void read_action_line(int a, const std::string& value, const char* path, int line_no) {
  HostKeymapAction& act = s_actions[a];
  // Starting from zero makes a repeated line for an action replace the earlier one instead of
  // adding to it.
  act.count = 0;
  act.unbound = 0;
  bool unknown_seen = false;
  size_t start = 0;
  // The <= gives an empty value one pass with an empty piece, after which start lies past the end.
  // "Turbo =" thus reaches the last test with no binding and no unknown key, and unbinds the
  // action.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    std::string piece = trim(std::string_view(value).substr(start, comma - start));
    start = comma + 1;
    if (piece.empty() || iequals(piece, "(unbound)") || iequals(piece, "None")) continue;
    int32_t mods = 0;
    // Prefixes may come in any order: "Ctrl+Shift+F5" loses Ctrl+ in the first pass and Shift+ in
    // the second. Only whole prefixes go, so "Ctrl++" leaves "+" as the key.
    for (bool again = true; again;) {
      again = false;
      if (strip_prefix(piece, "Shift+"))
        mods |= k_keymap_shift, again = true;
      else if (strip_prefix(piece, "Ctrl+"))
        mods |= k_keymap_ctrl, again = true;
      else if (strip_prefix(piece, "Alt+"))
        mods |= k_keymap_alt, again = true;
    }
    piece = trim(piece);
    if (piece.empty()) continue;
    const SDL_Keycode key = SDL_GetKeyFromName(piece.c_str());
    if (key == SDLK_UNKNOWN) {
      std::fprintf(stderr, "host_keymap: %s:%d: unknown key '%s'\n", path, line_no, piece.c_str());
      unknown_seen = true;
      continue;
    }
    // Further keys are dropped without a message, so the index below stays under 4.
    if (act.count >= 4) continue;
    act.bindings[act.count++] =
        HostKeymapBinding{static_cast<int32_t>(key),
                          static_cast<int32_t>(SDL_GetScancodeFromName(piece.c_str())), mods};
  }
  if (act.count == 0 && !unknown_seen) act.unbound = 1;
}

void read_keymap(const std::string& text, const char* path) {
  bool in_keymap = false;
  int line_no = 0;
  for (const std::string& raw : host_input_text::split_lines(text)) {
    ++line_no;
    size_t b = 0;
    // The blanks the launcher's ini writer skips too (launcher_ini.h), so both see one section.
    while (b < raw.size() && std::strchr(" \t\r\f\v", raw[b]) && raw[b] != '\0') ++b;
    const std::string line = raw.substr(b);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Text after the closing bracket is ignored, and without a bracket the rest of the line is
      // the name. In "[KeyMap]" close is 7, so 6 characters are taken.
      const size_t close = line.find(']');
      const std::string name =
          line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_keymap = iequals(name, "KeyMap");
      continue;
    }
    if (!in_keymap) continue;
    // Splitting at the first '=' leaves later ones in the value, so "Turbo = =" binds the equals
    // key.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (!trim(line).empty())
        std::fprintf(stderr, "host_keymap: %s:%d: line without '=' skipped: %s\n", path, line_no,
                     trim(line).c_str());
      continue;
    }
    const std::string key = trim(std::string_view(line).substr(0, eq));
    const int a = key.empty() ? -1 : action_of_name(key);
    if (a < 0) {
      // The launcher's rows this program has no action for are no fault; any other name is.
      if (!is_launcher_row(key))
        std::fprintf(stderr,
                     "host_keymap: %s:%d: unknown action '%s' skipped (the actions are %s)\n", path,
                     line_no, key.c_str(), action_names().c_str());
      continue;
    }
    read_action_line(a, trim(std::string_view(line).substr(eq + 1)), path, line_no);
  }
}

// SDL's masks cover the left and right key of each kind, so either sets the group. Num Lock, Caps
// Lock and the GUI keys set none and cannot spoil a match.
uint32_t groups_of(uint32_t mods) {
  uint32_t g = 0;
  if (mods & SDL_KMOD_SHIFT) g |= 1;
  if (mods & SDL_KMOD_CTRL) g |= 2;
  if (mods & SDL_KMOD_ALT) g |= 4;
  return g;
}

// Must use the same bits as groups_of, since the two results are compared directly.
uint32_t groups_of_binding(int32_t mask) {
  uint32_t g = 0;
  if (mask & k_keymap_shift) g |= 1;
  if (mask & k_keymap_ctrl) g |= 2;
  if (mask & k_keymap_alt) g |= 4;
  return g;
}

bool valid_action(int a) { return a >= 0 && a < HOST_KEYMAP_ACTIONS; }

// Brackets, braces, backslash, bar, underscore, grave and tilde lie past 'Z', where
// host_keymap_label would turn them into '?'. Null means that the character is kept as it is.
const char* punctuation_word(char c) {
  switch (c) {
    case '\'':
    case '"': return "APOS";
    case '+': return "PLUS";
    case ',':
    case '<': return "COMMA";
    case '-':
    case '_': return "MINUS";
    case '.':
    case '>': return "DOT";
    case '/':
    case '?': return "SLASH";
    case ':':
    case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[':
    case '{': return "LBRK";
    case '\\':
    case '|': return "BSLH";
    case ']':
    case '}': return "RBRK";
    case '`':
    case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

// The reference points into the live table, so a later load changes what it shows. An index out of
// range gives a shared empty action.
const HostKeymapAction& host_keymap_action(int action) {
  static const HostKeymapAction none{};
  return valid_action(action) ? s_actions[action] : none;
}

const char* host_keymap_action_name(int action) {
  return valid_action(action) ? kActions[action].name : "?";
}

extern "C" {

int host_keymap_load(const char* path) {
  // Without this, a second load would keep old bindings for actions the new file does not name,
  // and apply_defaults would skip them.
  std::memset(s_actions, 0, sizeof s_actions);
  if (path && path[0]) {
    std::string text, err;
    const ZandrelV4::FileReadStatus st = ZandrelV4::read_file_bytes(path, text, err);
    // A missing file passes both tests silently and ends with the defaults, as does a null or
    // empty path.
    if (st == ZandrelV4::FileReadStatus::ok)
      read_keymap(text, path);
    else if (st == ZandrelV4::FileReadStatus::failed)
      std::fprintf(stderr, "host_keymap: %s; the default hotkeys are used\n", err.c_str());
  }
  apply_defaults();
  return 0;
}

int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods) {
  if (!valid_action(action)) return 0;
  const HostKeymapAction& act = s_actions[action];
  const uint32_t held = groups_of(mods);
  for (int i = 0; i < act.count; ++i) {
    const HostKeymapBinding& b = act.bindings[i];
    // With Ctrl held and keycode 0x66, held is 2: DisplayPerf's default needs 0 and fails, while
    // Fullscreen's second default needs 2 and matches.
    if (groups_of_binding(b.modifiers) != held) continue;
    // Scancode 0 means none was given, as from host_keymap_match; without the > 0 test it would
    // match any binding that has no scancode.
    if (b.keycode == keycode || (scancode > 0 && b.scancode == scancode)) return 1;
  }
  return 0;
}

int host_keymap_match(int action, int32_t keycode, uint32_t mods) {
  return host_keymap_match_event(action, keycode, 0, mods);
}

int host_keymap_down(int action, const bool* keys, uint32_t mods) {
  if (!keys || !valid_action(action)) return 0;
  const HostKeymapAction& act = s_actions[action];
  const uint32_t held = groups_of(mods);
  for (int i = 0; i < act.count; ++i) {
    const HostKeymapBinding& b = act.bindings[i];
    // Key state is indexed by scancode, so the keycode plays no part here, and the range test must
    // come before the array access.
    if (b.scancode >= 1 && b.scancode <= 511 && keys[b.scancode] &&
        groups_of_binding(b.modifiers) == held)
      return 1;
  }
  return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  buf[0] = '\0';
  if (!valid_action(action)) return buf;
  const HostKeymapAction& act = s_actions[action];
  if (act.count == 0) {
    // The two keys the menus name even before a binding file exists.
    const char* fixed = "";
    if (!act.unbound && action == HOST_KEYMAP_REWIND) fixed = "F8";
    if (!act.unbound && action == HOST_KEYMAP_SAVE_STATE_MENU) fixed = "F7";
    std::snprintf(buf, size, "%s", fixed);
    return buf;
  }
  std::string label;
  // Only the first binding is shown; Fullscreen's defaults give "Alt+RETURN".
  const HostKeymapBinding& b = act.bindings[0];
  if (b.modifiers & k_keymap_ctrl) label += "Ctrl+";
  if (b.modifiers & k_keymap_alt) label += "Alt+";
  if (b.modifiers & k_keymap_shift) label += "Shift+";
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(b.keycode));
  std::string key = name && name[0] ? name : "?";
  if (key.size() == 1)
    if (const char* word = punctuation_word(key[0])) key = word;
  for (char c : key) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!(c >= ' ' && c <= 'Z'))
      c = '?';
    label += c;
  }
  std::snprintf(buf, size, "%s", label.c_str());
  return buf;
}

}  // extern "C"
