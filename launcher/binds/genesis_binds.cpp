// The Genesis binding store: keys and pad sources of four players, each player one
// [input.pN] section of settings.ini with 12 "key." and 12 "pad." lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_binds.h"
#include "store_text.h"

namespace {

// Stores keys and pad sources for four Genesis players and mirrors each player into a section of
// the settings file. The first access loads defaults and lays the file's values over them. Setters
// and resets change the table and then rewrite only the affected player's section, leaving the
// file's other lines as they were. The text that pad_text writes is the form gen_load_ini parses,
// so the two have to change together.
struct PadBind {
  int32_t kind;  // 0 none, 1 button, 2 axis
  // The button number for kind 1, or the axis number for kind 2.
  int32_t code;
  // The side of the axis, -1 or 1; 0 for the other kinds.
  int32_t direction;
};

// These names are also the suffixes of the "key." and "pad." lines and are matched with case. The
// default tables below follow the same order.
constexpr const char* kGenKeyName[12] = {"Up", "Down",  "Left", "Right", "A", "B",
                                         "C",  "Start", "X",    "Y",     "Z", "Mode"};
constexpr int32_t kGenDefaultPadButton[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
constexpr int32_t kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};

int32_t s_keys[4][12];
PadBind s_pads[4][12];
bool s_init;

// A null or empty path means settings.ini in the working folder, so this store always has a file
// to write.
const char* file_of(const char* path) { return (path && path[0]) ? path : "settings.ini"; }

// Players 3 and 4 start without keys, while the pad defaults are the same for all four.
void defaults_of(int p) {
  for (int b = 0; b < 12; ++b) {
    s_keys[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
    s_pads[p][b] = {1, kGenDefaultPadButton[b], 0};
  }
}

int button_of(const std::string& name) {
  for (int b = 0; b < 12; ++b)
    if (name == kGenKeyName[b]) return b;
  return -1;
}

void gen_load_ini(const char* path) {
  std::string text;
  if (launcher_read_file(path, text) != LauncherRead::ok) return;
  int player = -1;
  for (std::string line : store_split_lines(text)) {
    line = store_trim(line, " \t\r\n");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) continue;
      std::string name = line.substr(1, close - 1);
      // Leaving a player's section has to clear the player, or lines of an unrelated section would
      // be taken as bindings.
      player = -1;
      for (int p = 0; p < 4; ++p)
        if (name == "input.p" + std::to_string(p + 1)) player = p;
      continue;
    }
    size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    std::string key = store_trim(line.substr(0, eq), " \t"),
                value = store_trim(line.substr(eq + 1), " \t");
    if (key.rfind("key.", 0) == 0) {
      int b = button_of(key.substr(4));
      if (b >= 0) s_keys[player][b] = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key.rfind("pad.", 0) == 0) {
      int b = button_of(key.substr(4));
      if (b < 0) continue;
      PadBind& pad = s_pads[player][b];
      // Starts from unbound, so "none" or any unknown text removes the default source.
      pad = {0, 0, 0};
      if (value.rfind("button:", 0) == 0) {
        pad = {1, static_cast<int32_t>(std::strtol(value.c_str() + 7, nullptr, 10)), 0};
      } else if (value.rfind("axis:", 0) == 0) {
        // In "axis:3:-" the last colon is at index 6 and a minus follows, so the direction is -1;
        // the number parse from index 5 stops at that colon with 3. A missing sign, as in
        // "axis:3", counts as plus.
        size_t last = value.rfind(':');
        bool minus = last + 1 < value.size() && value[last + 1] == '-';
        pad = {2, static_cast<int32_t>(std::strtol(value.c_str() + 5, nullptr, 10)),
               minus ? -1 : 1};
      }
    }
  }
}

std::string pad_text(const PadBind& pad) {
  char buf[48];
  if (pad.kind == 1)
    std::snprintf(buf, sizeof buf, "button:%d", pad.code);
  else if (pad.kind == 2)
    std::snprintf(buf, sizeof buf, "axis:%d:%c", pad.code, pad.direction < 0 ? '-' : '+');
  else
    return "none";
  return buf;
}

// Builds 24 entries, twelve keys and then twelve pads, with keys and entries matched by index. An
// existing section is updated line by line; a missing one is appended whole.
bool gen_write_player(const char* path, int p) {
  std::vector<std::string> lines;
  if (!store_read_lines(path, lines)) return false;
  const std::string header = "[input.p" + std::to_string(p + 1) + "]";
  std::vector<std::string> keys, entries;
  for (int b = 0; b < 12; ++b) {
    keys.push_back(std::string("key.") + kGenKeyName[b]);
    entries.push_back(keys.back() + " = " + std::to_string(s_keys[p][b]));
  }
  for (int b = 0; b < 12; ++b) {
    keys.push_back(std::string("pad.") + kGenKeyName[b]);
    entries.push_back(keys.back() + " = " + pad_text(s_pads[p][b]));
  }
  // A head equal to lines.size() means the section was not found.
  size_t head = lines.size();
  for (size_t i = 0; i < lines.size() && head == lines.size(); ++i)
    if (lines[i].compare(store_skip_blanks(lines[i]), header.size(), header) == 0) head = i;
  if (head == lines.size()) {
    // Puts one blank line before the new section unless the file is empty or already ends with
    // one.
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(header);
    lines.insert(lines.end(), entries.begin(), entries.end());
    return store_write_lines(path, lines);
  }
  auto section_end = [&] {
    size_t end = head + 1;
    while (end < lines.size()) {
      size_t at = store_skip_blanks(lines[end]);
      if (at < lines[end].size() && lines[end][at] == '[') break;
      ++end;
    }
    return end;
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    // Worked out anew for each entry, because an insertion moves the section's end.
    size_t end = section_end();
    bool replaced = false;
    // The search stays inside this section, since the other players' sections use the same key
    // names.
    for (size_t i = head + 1; i < end && !replaced; ++i)
      if (store_line_has_key(lines[i], keys[e])) lines[i] = entries[e], replaced = true;
    if (replaced) continue;
    // A new line goes after the section's last non-blank line, keeping the gap before the next
    // header. With the header at 10, entries at 11 and 12 and a blank at 13, it is inserted at 13.
    size_t after = head + 1;
    for (size_t i = head + 1; i < end; ++i)
      if (store_skip_blanks(lines[i]) < lines[i].size()) after = i + 1;
    lines.insert(lines.begin() + static_cast<long>(after), entries[e]);
  }
  return store_write_lines(path, lines);
}

void ensure(const char* path) {
  if (!s_init) rui_genesis_binds_init(path);
}

bool valid(int player, int button) {
  return player >= 0 && player < 4 && button >= 0 && button < 12;
}

}  // namespace

// Calling this again discards the table and reads the file anew.
void rui_genesis_binds_init(const char* path) {
  for (int p = 0; p < 4; ++p) defaults_of(p);
  gen_load_ini(file_of(path));
  s_init = true;
}

int32_t rui_genesis_binds_get_key(const char* path, int player, int button) {
  ensure(path);
  return valid(player, button) ? s_keys[player][button] : 0;
}

void rui_genesis_binds_get_pad(const char* path, int player, int button, int32_t* kind,
                               int32_t* code, int32_t* direction) {
  ensure(path);
  // An invalid player or button reads as kind 0, unbound. Each output pointer may be null.
  PadBind pad = valid(player, button) ? s_pads[player][button] : PadBind{0, 0, 0};
  if (kind) *kind = pad.kind;
  if (code) *code = pad.code;
  if (direction) *direction = pad.direction;
}

bool rui_genesis_binds_set_key(const char* path, int player, int button, int32_t key) {
  ensure(path);
  if (!valid(player, button)) return false;
  // The key is not taken from other buttons, so one key may serve several. The table keeps it even
  // if the write fails.
  s_keys[player][button] = key;
  return gen_write_player(file_of(path), player);
}

bool rui_genesis_binds_set_pad(const char* path, int player, int button, int32_t kind, int32_t code,
                               int32_t direction) {
  ensure(path);
  if (!valid(player, button)) return false;
  // Direction is brought to -1 or 1 for an axis, with 0 counting as plus, and to 0 for other
  // kinds, so it matches what a reload would give.
  s_pads[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  return gen_write_player(file_of(path), player);
}

bool rui_genesis_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player > 3) return false;
  // Resets the player's keys and pad sources together.
  defaults_of(player);
  return gen_write_player(file_of(path), player);
}
