// The generic two-player keyboard store and its keybinds.ini layout.
#include "generic_keybinds.h"

#include <SDL3/SDL_scancode.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_ini.h"
#include "store_text.h"

namespace {

// Holds two players' sixteen key bindings in a static table and exchanges them with keybinds.ini.
// Initialisation derives the file's path from the reference, then either reads the file over the
// table or, when it is missing, writes one from the current bindings. Setters and resets touch
// memory only, so a caller has to save explicitly. The pad reader turns a keyboard state into a
// word through the same table.
constexpr const char* kButtonName[16] = {"a",     "b",      "x",  "y",    "l",    "r",
                                         "start", "select", "up", "down", "left", "right",
                                         "l2",    "r2",     "l3", "r3"};
// Same order as kButtonName; 0 leaves a button unbound. s_binds starts with the same values, so
// the bindings work even before initialisation.
constexpr int32_t kDefaults[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

int32_t s_binds[2][16] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                          {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
std::string s_path;
// Set when the reference folder was too long for the path: nothing is read or written then,
// rather than falling back to a keybinds.ini in the working folder the user never chose.
bool s_refused;
// Counts bytes without a terminator: a path of exactly 511 is still accepted.
constexpr size_t kMaxPath = 511;

constexpr const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
// Any edit of the header text has to change this count with it.
static_assert(sizeof kHeader - 1 == 638, "the keybinds.ini header is 638 bytes");

// Players are numbered from 1; every number other than 2 falls back to the first player's row.
int index_of(int player) { return player == 2 ? 1 : 0; }

// Builds the whole file from the table. Names are padded to seven characters to line up the equals
// signs, and loading trims that padding off again.
std::string layout() {
  std::string out = kHeader;
  for (int p = 0; p < 2; ++p) {
    out += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int b = 0; b < 16; ++b) {
      char line[96];
      std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonName[b],
                    store_key_name(s_binds[p][b]).c_str());
      out += line;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

const char* recompui_keybinds_path(void) {
  return s_path.empty() ? "keybinds.ini" : s_path.c_str();
}

// The table is not reset here, so a button the file does not mention keeps its current binding.
void recompui_keybinds_init(const char* reference) {
  s_path = "keybinds.ini";
  s_refused = false;
  if (reference) {
    std::string ref = reference;
    size_t sep = ref.find_last_of("/\\");
    if (sep != std::string::npos) {
      // Keeps everything up to the last separator of either kind: "games/title.bin" gives
      // "games/keybinds.ini". A reference without a folder leaves the file in the working folder.
      s_path = ref.substr(0, sep + 1) + "keybinds.ini";
      if (s_path.size() > kMaxPath) {
        std::fprintf(stderr,
                     "[Keybinds] %s not read: the path is longer than %zu bytes; the keyboard "
                     "bindings keep their defaults and are not saved\n",
                     s_path.c_str(), kMaxPath);
        s_refused = true;
        return;
      }
    }
  }
  std::string text;
  LauncherRead r = launcher_read_file(s_path.c_str(), text);
  if (r == LauncherRead::missing) {
    recompui_keybinds_save();
    return;
  }
  if (r == LauncherRead::failed) return;
  int player = -1;
  for (const std::string& raw : store_split_lines(text)) {
    std::string line = store_trim(raw, " \t\r\n\f\v");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[player1]" the bracket is at index 8, so 7 characters are taken from index 1. Without
      // a closing bracket the rest of the line is the name.
      std::string name = line.substr(
          1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      player = launcher_ini_section_is(name, "player1")   ? 0
               : launcher_ini_section_is(name, "player2") ? 1
                                                          : -1;
      continue;
    }
    size_t eq = line.find('=');
    // Lines outside the two player sections are dropped, since an unknown section sets the player
    // to -1.
    if (eq == std::string::npos || player < 0) continue;
    std::string key = store_trim(line.substr(0, eq), " \t\r\n\f\v");
    // Button names in the file may be in any case, because the table's are lower-case.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int b = 0; b < 16; ++b)
      if (key == kButtonName[b])
        s_binds[player][b] = store_key_from_name(store_trim(line.substr(eq + 1), " \t\r\n\f\v"));
  }
  std::printf("[Keybinds] Loaded %s\n", s_path.c_str());
}

// Hands out the live table, two rows of sixteen, so later changes show through the pointer.
const int32_t (*recompui_keybinds_get(void))[16] { return s_binds; }
int recompui_keybinds_button_count(void) { return 16; }
const char* recompui_keybinds_button_name(int index) {
  return index >= 0 && index < 16 ? kButtonName[index] : "?";
}

int32_t recompui_keybinds_get_button(int player, int index) {
  return index >= 0 && index < 16 ? s_binds[index_of(player)][index] : 0;
}

// Stores the scancode unchecked; an index out of range is ignored.
void recompui_keybinds_set_button(int player, int index, int32_t scancode) {
  if (index >= 0 && index < 16) s_binds[index_of(player)][index] = scancode;
}

void recompui_keybinds_reset_player(int player) {
  std::memcpy(s_binds[index_of(player)], kDefaults, sizeof kDefaults);
}

bool recompui_keybinds_save(void) {
  if (s_refused) {
    std::fprintf(stderr, "[Keybinds] %s not written: the path is longer than %zu bytes\n",
                 s_path.c_str(), kMaxPath);
    return false;
  }
  // Replaces the whole file with the generated layout, so comments and extra lines a user added
  // are not kept.
  if (!launcher_write_file(recompui_keybinds_path(), layout())) return false;
  std::printf("[Keybinds] Wrote %s\n", recompui_keybinds_path());
  return true;
}

// A held key sets its bit. With "a" (bit 3) and "start" (bit 8) down the word is 0x0108. The last
// four buttons, l2 to r3, have no bit and are not read.
uint16_t recompui_keybinds_read_player(const bool* state, int player) {
  if (!state) return 0;
  // Pad bit of each store button: a, b, x, y, l, r, start, select, up, down, left, right.
  static const int kBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  uint16_t word = 0;
  const int32_t* binds = s_binds[index_of(player)];
  for (int b = 0; b < 12; ++b)
    if (binds[b] > 0 && binds[b] < SDL_SCANCODE_COUNT && state[binds[b]])
      word |= static_cast<uint16_t>(1u << kBit[b]);
  return word;
}
