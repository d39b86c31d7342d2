// The binding facade: loads the console's stores, rebuilds the display texts the screens draw,
// and routes key, pad and hotkey bindings to their files. The PlayStation stores are served
// here; the other consoles' branches live in launcher_binds_consoles.cpp.
#include "launcher_binds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "launcher_binds_consoles.h"
#include "launcher_files.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "pad_binds.h"

namespace {

// Copies of the paths the last load was given, so a caller may pass temporaries.
std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;
// Used only while the last load gave an empty binding path; launcher_binds_load replaces it with
// the loaded console's own default name.
const char* s_default_binding_file = "keybinds.ini";
// Shared buffer behind psx_pad_path(), rewritten on each call, so a pointer handed out earlier
// sees the newest path.
char s_psx_pad_path[1024];

// A row number indexes this table, kHotkeyDef and the model's hotkey_texts alike, so the order
// must stay the same in all three. The strings are also the key names written to [KeyMap];
// renaming one orphans the lines users already have.
constexpr const char* kHotkeyKey[18] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};
constexpr const char* kHotkeyDef[18] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                        "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                        "",           "",         "F8",       "F7", "Ctrl+L", "F9"};

// False for a null model and for one without a profile. That is why callers test m separately: a
// model without a profile goes to the console branch, while a null one falls through to the checks
// below.
bool is_psx(const LauncherModel* m) {
  return m && m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

const char* config_path() {
  return !g_launcher_config_path.empty() ? g_launcher_config_path.c_str() : "config.ini";
}
const char* keybinds_path() {
  return !g_launcher_keybinds_path.empty() ? g_launcher_keybinds_path.c_str()
                                           : s_default_binding_file;
}
// Derived from the binding path on each call, so the pad file follows whatever binding file was
// loaded last.
const char* psx_pad_path() {
  rui_pad_binds_sibling_path(keybinds_path(), "input.ini", s_psx_pad_path, sizeof s_psx_pad_path);
  return s_psx_pad_path;
}

// An input of blanks alone gives an empty string, which read_keymap then treats as an unbound
// value.
std::string trim_blanks(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Records whether a binding change reached its file; the screens show the error line.
bool note_save(LauncherModel* m, bool saved, const char* path) {
  if (saved)
    m->bind_save_error[0] = '\0';
  else
    safe_copy(m->bind_save_error, sizeof m->bind_save_error,
              ("Could not save the binding to " + std::string(path)).c_str());
  return saved;
}

bool eq_ci(const std::string& a, const char* b) { return lps_streq_ci(a.c_str(), b) != 0; }

// Lays the file over texts already in hotkey_texts. A file that can't be read, or a row it doesn't
// name, leaves the existing text standing, so the defaults must be filled in first.
void read_keymap(LauncherModel* m) {
  std::string text;
  if (launcher_read_file(config_path(), text) != LauncherRead::ok) return;
  bool in_keymap = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a newline moves pos to the end, which finishes the loop after that line
    // is handled.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    size_t a = line.find_first_not_of(kLauncherIniBlanks);
    if (a == std::string::npos) continue;
    line = line.substr(a);
    // The carriage return is cut too, so files with Windows line ends give the same values.
    size_t b = line.find_last_not_of("\t\r ");
    line = line.substr(0, b + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[KeyMap]" close is 7, so six characters from position 1 give "KeyMap". Without a
      // closing bracket the rest of the line is taken as the name.
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_keymap = launcher_ini_section_is(name, "KeyMap");
      continue;
    }
    size_t eq = line.find('=');
    if (!in_keymap || eq == std::string::npos) continue;
    std::string key = trim_blanks(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    // Cuts a trailing remark: "F8 # back" becomes "F8 " and then, trimmed, "F8". With no '#', find
    // returns npos and the whole value is kept.
    value = value.substr(0, value.find('#'));
    value = trim_blanks(value);
    for (int row = 0; row < 18; ++row) {
      if (!eq_ci(key, kHotkeyKey[row])) continue;
      // An empty value counts as a deliberate unbinding, unlike a missing line, which keeps the
      // default. If a key appears twice, the later line wins.
      bool unbound = value.empty() || eq_ci(value, "None") || eq_ci(value, "(unbound)");
      safe_copy(m->hotkey_texts[row], 32, unbound ? "(unbound)" : value.c_str());
    }
  }
}

}  // namespace

const char* launcher_binds_hotkey_row_name(int row) {
  return row >= 0 && row < static_cast<int>(std::size(kHotkeyKey)) ? kHotkeyKey[row] : nullptr;
}
const char* launcher_binds_config_path(void) { return config_path(); }
const char* launcher_binds_keybinds_path(void) { return keybinds_path(); }
const char* launcher_binds_psx_pad_path(void) { return psx_pad_path(); }

// Codes 513 to 517 stand for mouse buttons, so 514 gives "Mouse2"; other nonzero codes are looked
// up as SDL scancodes. The result is never null, so callers copy it unchecked.
const char* launcher_key_text(int code) {
  static const char* const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) return "(unbound)";
  if (code >= 513 && code <= 517) return kMouseNames[code - 513];
  const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return (n && n[0]) ? n : "(unbound)";
}

// Long ids keep only their last eight characters: "0123456789" ends in "23456789" here. Shorter
// ones are shown whole, and a null or empty id gives plain "Controller".
void psx_fallback_pad_label(const char* guid, char out[64]) {
  size_t n = guid ? std::strlen(guid) : 0;
  if (n == 0)
    safe_copy(out, 64, "Controller");
  else if (n >= 8)
    std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + n - 8);
  else
    std::snprintf(out, 64, "Controller %s", guid);
}

void reload_player_display(LauncherModel* m, int player) {
  if (m && !is_psx(m)) {
    console_binds_reload_player(m, player, keybinds_path());
    return;
  }
  if (!is_psx(m) || player < 1 || player > 8) return;
  int p = player - 1;
  for (int b = 0; b < 24; ++b) {
    // Players past the fifth have no rows in the keyboard store, so they take code 0, which
    // launcher_key_text shows as "(unbound)".
    int k0 = p < 5 ? rui_psx_binds_get_slot(keybinds_path(), p, b, 0) : 0;
    int k1 = p < 5 ? rui_psx_binds_get_slot(keybinds_path(), p, b, 1) : 0;
    safe_copy(m->bind_key_names[p][b], 32, launcher_key_text(k0));
    safe_copy(m->bind_key_alt_names[p][b], 32, launcher_key_text(k1));
    rui_psx_pad_binds_label(psx_pad_path(), m->cur.pad_guids[p], b, m->bind_pad_labels[p][b], 32);
  }
}

void launcher_binds_refresh(LauncherModel* m) {
  for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
}

// The order matters: paths first, then the default file name, then the stores, and only then the
// display texts read from them. With a null model just the paths are kept.
void launcher_binds_load(LauncherModel* m, const char* config, const char* binding) {
  g_launcher_config_path = config ? config : "";
  g_launcher_keybinds_path = binding ? binding : "";
  if (!m) return;
  // Must come before the first keybinds_path() call below, or an empty binding path would resolve
  // to the previous console's file name.
  s_default_binding_file = console_binds_default_file(m);
  if (!is_psx(m)) console_binds_load(m, keybinds_path());
  if (is_psx(m)) {
    rui_psx_binds_init(keybinds_path());
    rui_psx_pad_binds_init(psx_pad_path());
    launcher_binds_hydrate_psx_pad_names(m);
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  // Fills every row before read_keymap, which overwrites just those the file names.
  for (int row = 0; row < 18; ++row) safe_copy(m->hotkey_texts[row], 32, kHotkeyDef[row]);
  read_keymap(m);
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int code) {
  if (m && !is_psx(m)) {
    console_binds_set_button(m, player, button, code, keybinds_path());
    return;
  }
  launcher_binds_set_button_slot(m, player, button, 0, code);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code) {
  if (m && !is_psx(m)) {
    console_binds_set_button_slot(m, player, button, slot, code, keybinds_path());
    return;
  }
  // A null model also ends here, since is_psx(nullptr) is false.
  if (!is_psx(m) || player < 1 || player > 8 || button < 0 || button > 23) return;
  // The keyboard store holds five players; players 6 to 8 have no keyboard bindings.
  if (player <= 5)
    note_save(m, rui_psx_binds_set_slot(keybinds_path(), player - 1, button, slot, code),
              keybinds_path());
  // Reads the texts back from the stores instead of trusting the code passed in.
  reload_player_display(m, player);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int code,
                                   int direction) {
  if (m && !is_psx(m)) {
    console_binds_set_pad_button(m, player, button, kind, code, direction, keybinds_path());
    return;
  }
  if (!is_psx(m) || player < 1 || player > 8 || button < 0 || button > 23) return;
  int p = player - 1;
  const char* guid = m->cur.pad_guids[p];
  // Pad bindings are filed under the pad's GUID, so without one there is no place to store them.
  if (!guid[0]) return;
  // The pad's name is remembered only after the binding itself was saved.
  if (note_save(m, rui_psx_pad_binds_set(psx_pad_path(), guid, button, kind, code, direction),
                psx_pad_path()))
    rui_psx_pad_binds_remember(psx_pad_path(), guid, m->pad_display_name[p], -1);
  rui_psx_pad_binds_label(psx_pad_path(), guid, button, m->bind_pad_labels[p][button], 32);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
  if (m && !is_psx(m)) {
    console_binds_reset_player(m, player, keybinds_path());
    return;
  }
  if (!is_psx(m) || player < 1 || player > 8) return;
  int p = player - 1;
  // With a pad assigned only that pad's bindings are reset and the keyboard rows stay as they
  // were; without one it is the other way round.
  if (m->cur.pad_guids[p][0])
    note_save(m, rui_psx_pad_binds_reset(psx_pad_path(), m->cur.pad_guids[p]), psx_pad_path());
  else
    note_save(m, rui_psx_binds_reset(keybinds_path(), p), keybinds_path());
  reload_player_display(m, player);
}

void launcher_binds_set_hotkey(LauncherModel* m, int row, int keycode, int modifiers) {
  if (!m || row < 0 || row > 17) return;
  char text[96] = "";
  // Keycode 0 clears the row: text stays empty, the file gets "None" and the screen "(unbound)",
  // the same pair read_keymap translates on the next load.
  if (keycode != 0) {
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
    if (name && name[0]) {
      // Each mask covers the left and right key of SDL's modifier bits. Return with 0x0100 gives
      // "Alt+Return"; several modifiers are written in the order Ctrl, Alt, Shift.
      std::snprintf(text, sizeof text, "%s%s%s%s", (modifiers & 0x00C0) ? "Ctrl+" : "",
                    (modifiers & 0x0300) ? "Alt+" : "", (modifiers & 0x0003) ? "Shift+" : "", name);
      text[63] = '\0';
    }
  }
  // The row shows the new key only once config.ini holds it.
  if (note_save(
          m,
          launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[row], text[0] ? text : "None"),
          config_path()))
    safe_copy(m->hotkey_texts[row], 32, text[0] ? text : "(unbound)");
}

void launcher_binds_reset_hotkey(LauncherModel* m, int row) {
  if (!m || row < 0 || row > 17) return;
  // A row with no default, such as WindowBigger, is written as "None", so the file states the
  // unbinding explicitly.
  const char* text = kHotkeyDef[row][0] ? kHotkeyDef[row] : "None";
  if (note_save(m, launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[row], text),
                config_path()))
    safe_copy(m->hotkey_texts[row], 32, kHotkeyDef[row][0] ? kHotkeyDef[row] : "(unbound)");
}
