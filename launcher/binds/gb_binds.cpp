// The Game Boy binding store: two key slots for each of the eight buttons, as
// "keyboard.<button>.<slot>=key:N" lines of the preferences file the game shares with the
// launcher. A key is held by one entry only: a new binding takes it from every other entry.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_binds.h"
#include "store_text.h"

namespace {

// Keeps the Game Boy's sixteen key slots in one static table, which getters and setters fill
// through ensure on first use. Loading starts from the defaults, lays the file's entries over them
// and then clears duplicate keys. Setters change the table first and then write it into the file,
// while a null path keeps the store in memory only.
constexpr const char* kGbActionName[8] = {"up", "down", "left",  "right",
                                          "a",  "b",    "start", "select"};
// Rows follow kGbActionName and columns are the slots. A key of 0 means the slot is empty, as in
// the second slot of "start".
constexpr int32_t kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                       {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[8][2];
bool s_gb_binds_init;

std::string key_of(int action, int slot) {
  return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

// An unreadable file leaves the defaults in place. So does a value that is neither "key:N" nor
// "none", for its own slot only.
void gb_load_prefs(const char* path) {
  std::string text;
  if (launcher_read_file(path, text) != LauncherRead::ok) return;
  for (const std::string& raw : store_split_lines(text)) {
    std::string line = raw.substr(store_skip_blanks(raw));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = store_trim(line.substr(0, eq), " \t\r\n\f\v");
    size_t v = store_skip_blanks(line, eq + 1);
    std::string value = line.substr(v);
    size_t last = value.find_last_not_of(" \t\r\n\f\v");
    value = last == std::string::npos ? "" : value.substr(0, last + 1);
    for (int a = 0; a < 8; ++a)
      for (int s = 0; s < 2; ++s) {
        if (key != key_of(a, s)) continue;
        if (value.rfind("key:", 0) == 0)
          s_gb_binds[a][s] = static_cast<int32_t>(std::strtol(value.c_str() + 4, nullptr, 10));
        else if (value == "none")
          s_gb_binds[a][s] = 0;
      }
  }
}

// One holder per key: a user's binding before a default one, slot 0 before slot 1, the lower
// button before the higher.
void resolve_duplicates() {
  for (int a = 0; a < 8; ++a)
    for (int s = 0; s < 2; ++s) {
      int32_t key = s_gb_binds[a][s];
      if (key == 0) continue;
      int best_a = -1, best_s = -1;
      auto rank = [&](int ra, int rs) {
        // The lowest rank keeps the key: 0 and 1 for changed slots, 2 and 3 for slots equal to
        // their default. If the file gives "a" slot 0 the key 82, "a" ranks 0 and "up", which has
        // 82 by default, ranks 2; so "up" slot 0 is emptied.
        return (s_gb_binds[ra][rs] == kGbDefaults[ra][rs] ? 2 : 0) + rs;
      };
      for (int sl = 0; sl < 2; ++sl)
        for (int ac = 0; ac < 8; ++ac) {
          if (s_gb_binds[ac][sl] != key) continue;
          if (best_a < 0 || rank(ac, sl) < rank(best_a, best_s) ||
              (rank(ac, sl) == rank(best_a, best_s) && ac < best_a))
            best_a = ac, best_s = sl;
        }
      for (int ac = 0; ac < 8; ++ac)
        for (int sl = 0; sl < 2; ++sl)
          if (s_gb_binds[ac][sl] == key && !(ac == best_a && sl == best_s)) s_gb_binds[ac][sl] = 0;
    }
}

// Existing lines are read back first, so that the game's other preferences survive. An entry
// replaces its first matching line or is appended.
bool gb_write_prefs(const char* path) {
  std::vector<std::string> lines;
  if (!store_read_lines(path, lines)) return false;
  for (int a = 0; a < 8; ++a)
    for (int s = 0; s < 2; ++s) {
      const std::string key = key_of(a, s);
      // An empty slot is written as "none" instead of being left out; otherwise its default would
      // return at the next load.
      std::string entry =
          key + (s_gb_binds[a][s] ? "=key:" + std::to_string(s_gb_binds[a][s]) : "=none");
      bool replaced = false;
      for (std::string& line : lines)
        if (!replaced && store_line_has_key(line, key)) line = entry, replaced = true;
      if (!replaced) lines.push_back(entry);
    }
  return store_write_lines(path, lines);
}

void ensure(const char* path) {
  // The path of the first call decides which file is loaded; later paths matter only for writing.
  if (!s_gb_binds_init) rui_gb_binds_init(path);
}

}  // namespace

void rui_gb_binds_init(const char* path) {
  for (int a = 0; a < 8; ++a)
    for (int s = 0; s < 2; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
  if (path) gb_load_prefs(path);
  resolve_duplicates();
  s_gb_binds_init = true;
}

int32_t rui_gb_binds_get_slot(const char* path, int action, int slot) {
  ensure(path);
  return static_cast<unsigned>(action) > 7 || static_cast<unsigned>(slot) > 1
             ? 0
             : s_gb_binds[action][slot];
}

int32_t rui_gb_binds_get(const char* path, int action) {
  return rui_gb_binds_get_slot(path, action, 0);
}

// Slot and key are checked before anything changes; keys run from 0 to 511, and the unsigned cast
// also turns away negatives.
bool rui_gb_binds_set_slot(const char* path, int action, int slot, int32_t key) {
  if (static_cast<unsigned>(action) > 7 || static_cast<unsigned>(slot) > 1 ||
      static_cast<uint32_t>(key) >= 512)
    return false;
  ensure(path);
  // Key 0 unbinds, and many slots may be empty at once, so it is not taken from the others.
  if (key != 0)
    for (int a = 0; a < 8; ++a)
      for (int s = 0; s < 2; ++s)
        if (s_gb_binds[a][s] == key) s_gb_binds[a][s] = 0;
  s_gb_binds[action][slot] = key;
  // Writing covers all sixteen entries because the new key may have emptied another slot. If it
  // fails the result is false, but the table keeps the change.
  return path ? gb_write_prefs(path) : true;
}

bool rui_gb_binds_set(const char* path, int action, int32_t key) {
  return rui_gb_binds_set_slot(path, action, 0, key);
}

bool rui_gb_binds_reset(const char* path) {
  // Marks the table as loaded, so that a later getter does not read the file over the reset
  // values.
  ensure(path);
  for (int a = 0; a < 8; ++a)
    for (int s = 0; s < 2; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
  return path ? gb_write_prefs(path) : true;
}
