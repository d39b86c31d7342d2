// The hotkey table with its defaults and the matching rules: only the Shift, Ctrl and Alt groups
// count, either key of a group holds it, and the held groups must equal the binding's groups.
#include "host_keymap.h"

#include <SDL3/SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each mask joins the left and right key bits of one modifier, for example 0x0001 and 0x0002 for
// Shift. Lock-key bits lie outside all three, so Caps Lock or Num Lock does not disturb a match.
constexpr int32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

struct Binding {
  int32_t keycode, scancode, mods;
};
// The first count entries of bindings are in use. The unbound mark only keeps the defaults away;
// matching looks at count alone.
struct HostKeymapAction {
  Binding bindings[4];
  int32_t count;
  int32_t unbound;
};
HostKeymapAction s_actions[HOST_KEY_ACTION_COUNT];

// Indexed by HostKeymapActionIndex, so the order here has to follow that enum.
const char* const kNames[HOST_KEY_ACTION_COUNT] = {"Fullscreen", "Turbo",  "VolumeUp",
                                                   "VolumeDown", "DisplayPerf", "Rewind",
                                                   "SaveStateMenu", "Scanlines", "TurboToggle"};

struct DefaultBinding {
  int action;
  Binding b;
};
// Rows of one action are appended in this order, and the label shows the first, so Fullscreen is
// labelled with Alt+Return rather than Ctrl+F.
const DefaultBinding kDefaults[] = {
    {HOST_KEY_FULLSCREEN, {13, 40, kAlt}},              // Alt+Return
    {HOST_KEY_FULLSCREEN, {0x66, 9, kCtrl}},            // Ctrl+F
    {HOST_KEY_TURBO, {9, 43, 0}},                       // Tab
    {HOST_KEY_VOLUME_UP, {0x40000057, 87, 0}},          // keypad plus
    {HOST_KEY_VOLUME_DOWN, {0x40000056, 86, 0}},        // keypad minus
    {HOST_KEY_DISPLAY_PERF, {0x66, 9, 0}},              // F
    {HOST_KEY_REWIND, {0x40000041, 65, 0}},             // F8
    {HOST_KEY_SAVE_STATE_MENU, {0x40000040, 64, 0}},    // F7
    {HOST_KEY_SCANLINES, {0x4000003F, 63, 0}},          // F6
    {HOST_KEY_TURBO_TOGGLE, {0x40000042, 66, 0}},       // F9
};

bool valid(int action) { return action >= 0 && action < HOST_KEY_ACTION_COUNT; }

// The set of held modifier groups as a mask of whole groups.
int32_t groups(uint32_t mods) {
  // Left Shift alone (0x0001) widens to 0x0003, the same result as right Shift (0x0002), so the
  // two compare equal.
  int32_t g = 0;
  if (mods & kShift) g |= kShift;
  if (mods & kCtrl) g |= kCtrl;
  if (mods & kAlt) g |= kAlt;
  return g;
}

// Equality rather than a subset test lets one key serve two actions: plain F is DisplayPerf and
// Ctrl+F is Fullscreen, and neither sets off the other.
bool mods_match(const Binding& b, uint32_t mods) { return groups(mods) == groups(static_cast<uint32_t>(b.mods)); }

// Shifted and unshifted characters of a key share one word. Null means the character has no word
// and host_keymap_label keeps it.
const char* punctuation_word(char c) {
  switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
  }
}

}  // namespace

// All zero bytes is the empty state: no bindings and no unbound marks.
void host_keymap_clear() { std::memset(s_actions, 0, sizeof s_actions); }

int host_keymap_action_from_name(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < HOST_KEY_ACTION_COUNT; ++i)
    if (strcasecmp(name, kNames[i]) == 0) return i;
  return -1;
}

// A fifth binding or an invalid action is dropped without a report. Adding a binding leaves the
// unbound mark as it is.
void host_keymap_add_binding(int action, int32_t keycode, int32_t scancode, int32_t mods) {
  if (!valid(action) || s_actions[action].count >= 4) return;
  s_actions[action].bindings[s_actions[action].count++] = Binding{keycode, scancode, mods};
}

void host_keymap_mark_unbound(int action) {
  if (valid(action)) s_actions[action].unbound = 1;
}

int host_keymap_binding_count(int action) { return valid(action) ? s_actions[action].count : 0; }

void host_keymap_apply_defaults() {
  bool fill[HOST_KEY_ACTION_COUNT];
  // Decided for the whole table before anything is added; testing count inside the loop below
  // would drop Fullscreen's second default once the first had raised the count to 1.
  for (int i = 0; i < HOST_KEY_ACTION_COUNT; ++i) fill[i] = s_actions[i].count == 0 && !s_actions[i].unbound;
  for (const DefaultBinding& d : kDefaults)
    if (fill[d.action]) host_keymap_add_binding(d.action, d.b.keycode, d.b.scancode, d.b.mods);
}

extern "C" {

// The defaults. Reading the settings file's key map belongs to the input configuration, whose
// reader builds on the helpers above and takes this function's place.
__attribute__((weak)) int host_keymap_load(const char* path) {
  (void)path;
  // Clearing first drops earlier bindings and unbound marks, so a repeated load gives the same
  // table.
  host_keymap_clear();
  host_keymap_apply_defaults();
  return 0;
}

int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mods) {
  if (!valid(action)) return 0;
  const HostKeymapAction& a = s_actions[action];
  for (int i = 0; i < a.count; ++i) {
    const Binding& b = a.bindings[i];
    if (!mods_match(b, mods)) continue;
    // Either code is enough, so a binding still matches by key position when the layout gives
    // another keycode. A scancode of 0 means unknown and must not match a binding that also holds
    // 0.
    if (b.keycode == keycode || (scancode > 0 && b.scancode == scancode)) return 1;
  }
  return 0;
}

int host_keymap_match(int action, int32_t keycode, uint32_t mods) {
  // Scancode 0 switches the position test off, leaving the keycode alone to decide.
  return host_keymap_match_event(action, keycode, 0, mods);
}

int host_keymap_down(int action, const bool* keyboard_state, uint32_t mods) {
  if (!keyboard_state || !valid(action)) return 0;
  const HostKeymapAction& a = s_actions[action];
  for (int i = 0; i < a.count; ++i) {
    const Binding& b = a.bindings[i];
    // The keyboard state is indexed by scancode, so keycodes play no part here. The range test
    // keeps the index inside SDL's 512 entries and skips 0, the unknown key.
    if (b.scancode >= 1 && b.scancode <= 511 && keyboard_state[b.scancode] && mods_match(b, mods)) return 1;
  }
  return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
  if (!buf || size == 0) return "";
  buf[0] = '\0';
  if (!valid(action)) return buf;
  const HostKeymapAction& a = s_actions[action];
  if (a.count == 0) {
    // With an empty table these two actions still get the name of their default key, unless they
    // were marked unbound.
    if (!a.unbound && action == HOST_KEY_REWIND) std::snprintf(buf, size, "F8");
    if (!a.unbound && action == HOST_KEY_SAVE_STATE_MENU) std::snprintf(buf, size, "F7");
    return buf;
  }
  const Binding& b = a.bindings[0];
  std::string label;
  if (b.mods & kCtrl) label += "Ctrl+";
  if (b.mods & kAlt) label += "Alt+";
  if (b.mods & kShift) label += "Shift+";
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(b.keycode));
  std::string key = name && *name ? name : "?";
  if (key.size() == 1) {
    // Has to happen before the filter below: '[' and '`' lie above 'Z' and would otherwise turn
    // into '?'.
    if (const char* word = punctuation_word(key[0])) key = word;
  }
  // The label keeps only the characters from space to 'Z', with lower case raised first. A key
  // name in UTF-8 yields one '?' for each byte of a non-ASCII character.
  for (char c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c < ' ' || c > 'Z') c = '?';
    label += c;
  }
  // A label longer than the buffer is cut and still terminated.
  std::snprintf(buf, size, "%s", label.c_str());
  return buf;
}

}  // extern "C"
