// Keyboard bindings: the two binding tables of five players, keybinds.ini (read at start-up,
// written from the tables when missing and on save, atomically), and the per-frame queries of
// the pad word, stick keys and d-pad keys one player holds. Main thread only.
#include "host_input_keybinds.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_file.h"
#include "host_input_text.h"

using host_input_text::lower;
using host_input_text::trim;

namespace {

// Turns keyboard and mouse-button state into pad input for five players, through a primary and an
// alternate code table with one row per input. The tables get their defaults during static
// initialisation; psx_keybinds_init then lays the file's values over them, or writes the file from
// them when it is missing. The per-frame queries take a key array indexed by scancode and a player
// number from 1, which becomes a table index from 0. The setters change the tables in memory only,
// so a change outlives the run only when psx_keybinds_save follows.
struct ButtonRow {
  const char* key;
  const char* label;
  uint16_t bit;
  int32_t default_code;
};

// Row order is a contract: psx_keybinds_dpad_active reads rows 0 to 3 and psx_keybinds_sticks rows
// 16 to 23 by number, and the order equals that of PadInputRow. The codes are SDL scancodes. Stick
// rows have bit 0 because they move an axis and clear no pad bit. Scancodes 79 to 82 stand in both
// the d-pad and the left-stick rows, so by default one press drives both.
constexpr ButtonRow s_buttons[k_keybind_rows] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// Cells are indexed by player minus one, then by row. held() takes 0 as unbound, 1 to 511 as
// scancodes and 513 to 517 as mouse buttons, and answers false for other values.
int32_t s_binds[k_keybind_players][k_keybind_rows];
int32_t s_alt_binds[k_keybind_players][k_keybind_rows];
std::string s_ini_path = "keybinds.ini";

struct Alias {
  const char* name;
  int code;
};
// Searched with a lower-cased name and only after SDL's own names have failed, so entries must be
// written in lower case. The entry none gives 0, the unbound code.
constexpr Alias kAliases[] = {
    {"enter", 40},        {"return", 40},    {"tab", 43},           {"space", 44},
    {"lshift", 225},      {"rshift", 229},   {"lctrl", 224},        {"rctrl", 228},
    {"lalt", 226},        {"ralt", 230},     {"backslash", 49},     {"escape", 41},
    {"esc", 41},          {"backspace", 42}, {"none", 0},           {"lmb", 513},
    {"mouse left", 513},  {"mmb", 514},      {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

// The alternates are cleared too, so a reset leaves no second key behind.
void reset_player_tables(int p) {
  for (int i = 0; i < k_keybind_rows; ++i) {
    s_binds[p][i] = s_buttons[i].default_code;
    s_alt_binds[p][i] = 0;
  }
}

// The constructor fills the tables before psx_keybinds_init can run, so early queries and a failed
// read still see the defaults. Init does not reset the tables itself: an input the file leaves out
// keeps the value already stored.
struct DefaultsAtStart {
  DefaultsAtStart() {
    for (int p = 0; p < k_keybind_players; ++p) reset_player_tables(p);
  }
} s_defaults_at_start;

// SDL's key array has 512 entries, so the range test keeps the index in bounds. Code 0 falls
// through to false, which is why an unbound cell never counts as pressed.
bool held(const bool* keys, int code) {
  if (code >= 1 && code <= 511) return keys[code];
  if (code >= k_keybind_mouse_first && code <= k_keybind_mouse_first + 4) {
    // SDL puts the left button in bit 0, the middle in bit 1 and the right in bit 2; code 515
    // shifts by 2 and so tests the right button.
    const SDL_MouseButtonFlags mask = SDL_GetMouseState(nullptr, nullptr);
    return (mask >> (code - k_keybind_mouse_first)) & 1u;
  }
  return false;
}

bool row_held(const bool* keys, int p, int row) {
  return held(keys, s_binds[p][row]) || held(keys, s_alt_binds[p][row]);
}

bool valid_player(int player) { return player >= 1 && player <= k_keybind_players; }
bool valid_row(int index) { return index >= 0 && index < k_keybind_rows; }

int row_of_key(const std::string& key) {
  for (int i = 0; i < k_keybind_rows; ++i)
    if (key == s_buttons[i].key) return i;
  return -1;
}

// "[player<N>..." with N in 1..5 -> N-1; anything else -> -1 (no player: its lines are ignored).
int player_of_header(const std::string& line) {
  if (line.rfind("[player", 0) != 0) return -1;
  size_t i = 7;
  int n = 0;
  bool digits = false;
  // The n < 100 bound stops a long run of digits before it can overflow: "[player1234]" ends at
  // 123 and is refused. Text after the digits is not looked at.
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 100) {
    n = n * 10 + (line[i] - '0');
    digits = true;
    ++i;
  }
  return digits && n >= 1 && n <= k_keybind_players ? n - 1 : -1;
}

// A name the file gives -> its code; an unknown name keeps `fallback` and is reported.
int code_or_default(const std::string& name, int fallback, const char* key, int line_no) {
  const int code = psx_keybinds_code_from_name(name);
  if (code >= 0) return code;
  std::fprintf(stderr, "zandrel: %s:%d: unknown key '%s' for %s, the default (%s) is kept\n",
               s_ini_path.c_str(), line_no, name.c_str(), key,
               psx_keybinds_name_of(fallback).c_str());
  return fallback;
}

// Applies the text to the tables line by line, remembering the player of the last header. Lines
// under no valid header are dropped, and when an input appears twice the later line wins. Input
// names match in either case, but the header must be in lower case.
void read_text(const std::string& text) {
  int player = -1;
  int line_no = 0;
  for (const std::string& raw : host_input_text::split_lines(text)) {
    ++line_no;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      player = player_of_header(line);
      continue;
    }
    if (player < 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "zandrel: %s:%d: line without '=' skipped: %s\n", s_ini_path.c_str(),
                   line_no, line.c_str());
      continue;
    }
    const std::string key = lower(trim(std::string_view(line).substr(0, eq)));
    const int row = row_of_key(key);
    if (row < 0) {
      std::fprintf(stderr, "zandrel: %s:%d: unknown input '%s' skipped\n", s_ini_path.c_str(),
                   line_no, key.c_str());
      continue;
    }
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    // Only the first comma splits. "X, Mouse1" gives X as primary and 513 as alternate; without a
    // comma, npos makes substr take the whole value and the alternate becomes 0. An empty primary
    // means unbound, while an unknown one falls back to the row's default.
    const size_t comma = value.find(',');
    const std::string primary = trim(std::string_view(value).substr(0, comma));
    s_binds[player][row] =
        code_or_default(primary, s_buttons[row].default_code, s_buttons[row].key, line_no);
    s_alt_binds[player][row] =
        comma == std::string::npos
            ? 0
            : code_or_default(trim(std::string_view(value).substr(comma + 1)), 0,
                              s_buttons[row].key, line_no);
  }
  // A player whose primaries are all 0 gets the default primaries back, with the alternates
  // untouched, so setting every input to None does not leave a slot without primary keys.
  for (int p = 0; p < k_keybind_players; ++p) {
    bool any = false;
    for (int i = 0; i < k_keybind_rows; ++i) any = any || s_binds[p][i] != 0;
    if (!any)
      for (int i = 0; i < k_keybind_rows; ++i) s_binds[p][i] = s_buttons[i].default_code;
  }
}

// The trailing separator is kept so that the file name can be appended directly: "/games/zandrel"
// gives "/games/".
std::string folder_of_program_path(const char* program_path) {
  const std::string p = program_path ? program_path : "";
  const size_t sep = p.find_last_of("/\\");
  if (sep == std::string::npos) return std::string();
  return p.substr(0, sep + 1);
}

}  // namespace

// SDL's names are tried first, then the aliases, then the mouse digit: "Mouse3" gives 513 + 2 =
// 515. An empty name counts as unbound, not as unknown.
int psx_keybinds_code_from_name(const std::string& name) {
  if (name.empty()) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
  if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int>(sc);
  const std::string l = lower(name);
  for (const Alias& a : kAliases)
    if (l == a.name) return a.code;
  if (l.size() == 6 && l.rfind("mouse", 0) == 0 && l[5] >= '1' && l[5] <= '5')
    return k_keybind_mouse_first + (l[5] - '1');
  return -1;
}

// The saved file is built from these names, so they have to be ones psx_keybinds_code_from_name
// can read back: 515 becomes "Mouse3". A code without an SDL name is written as "None".
std::string psx_keybinds_name_of(int code) {
  if (code == 0) return "None";
  if (code >= k_keybind_mouse_first && code <= k_keybind_mouse_first + 4)
    return "Mouse" + std::to_string(code - k_keybind_mouse_first + 1);
  const char* n = code > 0 && code < SDL_SCANCODE_COUNT
                      ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code))
                      : "";
  return n && n[0] ? std::string(n) : std::string("None");
}

std::string psx_keybinds_file_text(void) {
  std::string t =
      "# Zandrel Keyboard Keybinds (keyboard -> DualShock).\n"
      "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
      "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
      "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
      "# Each input accepts an optional SECOND binding after a comma - both\n"
      "# assert the input:  cross = X, Mouse1\n"
      "#\n"
      "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
      "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
      "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
      "#\n"
      "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
      "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
      "\n";
  char line[256];
  for (int p = 0; p < k_keybind_players; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    t += line;
    for (int i = 0; i < k_keybind_rows; ++i) {
      const std::string primary = psx_keybinds_name_of(s_binds[p][i]);
      // An unbound alternate is left out together with its comma; read_text turns the missing
      // comma back into 0.
      if (s_alt_binds[p][i] != 0)
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[i].key, primary.c_str(),
                      psx_keybinds_name_of(s_alt_binds[p][i]).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[i].key, primary.c_str());
      t += line;
    }
    t += '\n';
  }
  return t;
}

const std::string& psx_keybinds_path(void) { return s_ini_path; }

void psx_keybinds_reset_all(void) {
  for (int p = 0; p < k_keybind_players; ++p) reset_player_tables(p);
  s_ini_path = "keybinds.ini";
}

extern "C" {

void psx_keybinds_init(const char* program_path) {
  // Set before the read, because the parser's messages and a save both use this path.
  s_ini_path = folder_of_program_path(program_path) + "keybinds.ini";
  std::string text, err;
  const ZandrelV4::FileReadStatus st = ZandrelV4::read_file_bytes(s_ini_path, text, err);
  // A missing file is created from the tables as they stand. One that exists but cannot be read is
  // left alone, so the user's bindings are not replaced by defaults.
  if (st == ZandrelV4::FileReadStatus::missing) {
    psx_keybinds_save();
    return;
  }
  if (st == ZandrelV4::FileReadStatus::failed) {
    std::fprintf(stderr, "zandrel: %s; the default keyboard bindings are used\n", err.c_str());
    return;
  }
  read_text(text);
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// psx_keybinds_init ignores the result, so a folder that cannot be written costs it only a
// message.
bool psx_keybinds_save(void) {
  std::string err;
  if (!ZandrelV4::write_file_atomically(s_ini_path, psx_keybinds_file_text(), err)) {
    std::fprintf(stderr, "zandrel: keyboard bindings not saved: %s\n", err.c_str());
    return false;
  }
  std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  return true;
}

// Active low: the word starts with all bits set and loses one for each held button. Up and cross
// together clear 0x4010, giving 0xFFFFBFEF. A null key array or a player outside 1 to 5 reads as
// nothing pressed.
uint32_t psx_keybinds_pad_word(const bool* keys, int player) {
  uint32_t word = 0xFFFFFFFFu;
  if (!keys || !valid_player(player)) return word;
  for (int i = 0; i < k_keybind_rows; ++i)
    if (s_buttons[i].bit && row_held(keys, player - 1, i))
      word &= ~static_cast<uint32_t>(s_buttons[i].bit);
  return word;
}

// Writes only the axes whose keys are held, so the caller must fill the four bytes beforehand. 0
// is left or up, 255 is right or down. The second test of a pair overwrites the first, so left and
// right held together give 255.
void psx_keybinds_sticks(const bool* keys, int player, uint8_t* lx, uint8_t* ly, uint8_t* rx,
                         uint8_t* ry) {
  if (!keys || !lx || !ly || !rx || !ry || !valid_player(player)) return;
  const int p = player - 1;
  if (row_held(keys, p, 18)) *lx = 0;
  if (row_held(keys, p, 19)) *lx = 255;
  if (row_held(keys, p, 16)) *ly = 0;
  if (row_held(keys, p, 17)) *ly = 255;
  if (row_held(keys, p, 22)) *rx = 0;
  if (row_held(keys, p, 23)) *rx = 255;
  if (row_held(keys, p, 20)) *ry = 0;
  if (row_held(keys, p, 21)) *ry = 255;
}

// Looks at rows 0 to 3 only, so a key bound just to a stick direction does not count.
int psx_keybinds_dpad_active(const bool* keys, int player) {
  if (!keys || !valid_player(player)) return 0;
  for (int i = 0; i < 4; ++i)
    if (row_held(keys, player - 1, i)) return 1;
  return 0;
}

// Exposes the live primary table as one flat run: player 2's cross is at 1 * 24 + 4 = 28. The
// alternates are not part of it.
const int32_t* psx_keybinds_get(void) { return &s_binds[0][0]; }
int psx_keybinds_button_count(void) { return k_keybind_rows; }
const char* psx_keybinds_button_name(int index) {
  return valid_row(index) ? s_buttons[index].key : "?";
}
const char* psx_keybinds_button_label(int index) {
  return valid_row(index) ? s_buttons[index].label : "?";
}

int psx_keybinds_get_button(int player, int index) {
  return valid_player(player) && valid_row(index) ? s_binds[player - 1][index] : 0;
}

// Takes the code away from the player's other inputs first, so that one key serves one row: giving
// 82 to cross clears it from up and ls_up, which share it by default. Other players keep theirs.
// Code 0 skips the sweep and just unbinds.
void psx_keybinds_set_button(int player, int index, int code) {
  if (!valid_player(player) || !valid_row(index)) return;
  const int p = player - 1;
  if (code != 0) {
    for (int i = 0; i < k_keybind_rows; ++i) {
      if (i != index && s_binds[p][i] == code) s_binds[p][i] = 0;
      // There is no i != index test here: the row's own alternate has to go too, or the same key
      // would fill both cells.
      if (s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
    }
  }
  s_binds[p][index] = code;
}

int psx_keybinds_get_button_alt(int player, int index) {
  if (!valid_row(index)) return 0;
  return s_alt_binds[valid_player(player) ? player - 1 : 0][index];
}

void psx_keybinds_set_button_alt(int player, int index, int code) {
  if (!valid_row(index)) return;
  const bool valid = valid_player(player);
  const int p = valid ? player - 1 : 0;
  if (valid && code != 0) {
    for (int i = 0; i < k_keybind_rows; ++i) {
      // The mirror of psx_keybinds_set_button: the row's own primary is cleared when it equals the
      // new alternate, so the key moves from one cell to the other.
      if (s_binds[p][i] == code) s_binds[p][i] = 0;
      if (i != index && s_alt_binds[p][i] == code) s_alt_binds[p][i] = 0;
    }
  }
  s_alt_binds[p][index] = code;
}

void psx_keybinds_reset_player(int player) {
  if (valid_player(player)) reset_player_tables(player - 1);
}

}  // extern "C"
