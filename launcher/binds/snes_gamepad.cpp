// SNES gamepad token lists and pad profiles in config.ini, read whole and written one key at a
// time through the ini writer.
#include "snes_gamepad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "store_text.h"

namespace {

// Keeps each player's twelve pad tokens in [GamepadMap] and copies them to and from a section per
// pad guid. No list is cached: a read parses config.ini again, and a button change reads the full
// list, replaces one entry and writes the list back. The snes_gamepad_ functions count players
// from 0, while the launcher_binds_ functions take 1 or 2 and subtract one before they index the
// model. Profile changes reach the game's list only through launcher_binds_apply_snes_pad_profile,
// which copies the saved text into [GamepadMap].
constexpr const char* kSnesGamepadDefaultControls[12] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Index is the launcher row, value the position in the token list. The two orders differ after the
// directions: row 8 is position 10 ("Lb" by default), and rows 10 and 11 swap to positions 5
// ("Start") and 4 ("Back").
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by button code in SDL's gamepad button order, so code 9 is "Lb". The 0..14 check in
// snes_gamepad_set_button depends on this length.
constexpr const char* kButtonToken[15] = {"A",     "B",      "X",        "Y",        "Back",
                                          "Guide", "Start",  "L3",       "R3",       "Lb",
                                          "Rb",    "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

bool is_snes(const LauncherModel* m) {
  return m && m->profile && std::strcmp(m->profile->id, "snes") == 0;
}
bool eq_ci(const std::string& a, const char* b) { return lps_streq_ci(a.c_str(), b) != 0; }

std::string clean(const std::string& raw) {
  const size_t at = raw.find_first_not_of(kLauncherIniBlanks);
  std::string line = at == std::string::npos ? "" : raw.substr(at);
  size_t end = line.find_last_not_of("\t\r ");
  return end == std::string::npos ? "" : line.substr(0, end + 1);
}

// Blank lines are dropped here, which is what lets the parsers look at line[0] without a length
// check. Comment lines stay in, and each parser skips them itself.
std::vector<std::string> config_lines() {
  std::string text;
  launcher_read_file(launcher_binds_config_path(), text);
  std::vector<std::string> out;
  for (const std::string& raw : store_split_lines(text)) {
    std::string line = clean(raw);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The line must begin with '['. For "[GamepadMap]" the bracket closes at index 11, so ten
// characters are taken from index 1; without a closing bracket the rest of the line is the name.
std::string header_name(const std::string& line) {
  size_t close = line.find(']');
  return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

std::string section_of(const char* guid) { return std::string("Controller.") + guid; }

void write_pad(const char* guid, const char* key, const char* value) {
  launcher_ini_kv_write(launcher_binds_config_path(), section_of(guid).c_str(), key, value);
}

// An empty token keeps its place between two commas, so later entries do not shift. Twelve tokens
// of 47 characters and eleven separators make 586, below the cap of 767, which matches the
// 768-byte buffers that read the value back.
std::string joined(const char list[12][48]) {
  std::string out;
  for (int i = 0; i < 12; ++i) out += (i ? ", " : "") + std::string(list[i]);
  return out.substr(0, 767);
}

bool has_guid(const LauncherModel* m, int p) { return m->cur.pad_guids[p][0] != '\0'; }

}  // namespace

// Starts from the defaults, so a missing file, section or key still gives a full list. Player 1
// reads "ControlsP2"; any other number reads "Controls".
void snes_gamepad_read_config_order(int player, char out[12][48]) {
  for (int i = 0; i < 12; ++i) safe_copy(out[i], 48, kSnesGamepadDefaultControls[i]);
  const char* want = player == 1 ? "ControlsP2" : "Controls";
  bool in_map = false;
  for (const std::string& line : config_lines()) {
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      std::string name = header_name(line);
      // Set again at each header, so a [GamepadMap] that appears twice is read both times.
      in_map = launcher_ini_section_is(name, "GamepadMap");
      continue;
    }
    size_t eq = line.find('=');
    if (!in_map || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    key = key.substr(
        0, key.find_last_not_of(" \t") == std::string::npos ? 0 : key.find_last_not_of(" \t") + 1);
    if (key.empty() || !eq_ci(key, want)) continue;
    // A later entry wins, as it does for the writer: start again from the defaults.
    for (int i = 0; i < 12; ++i) safe_copy(out[i], 48, kSnesGamepadDefaultControls[i]);
    std::string value = line.substr(eq + 1);
    value = value.substr(0, value.find('#'));
    size_t start = 0;
    // A list with fewer than twelve items leaves the remaining positions at their defaults. The
    // test is <= so that a trailing comma still yields an item: "A," sets position 0 to "A",
    // position 1 to empty, and leaves 2 to 11 alone.
    for (int pos = 0; pos < 12 && start <= value.size(); ++pos) {
      size_t comma = value.find(',', start);
      std::string item =
          value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      item = clean(item).substr(0, 47);
      safe_copy(out[pos], 48, item.c_str());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

bool snes_gamepad_write_config_order(int player, const char list[12][48]) {
  return launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap",
                               player == 1 ? "ControlsP2" : "Controls", joined(list).c_str());
}

bool snes_gamepad_reset_player(int player) {
  char list[12][48];
  for (int i = 0; i < 12; ++i) safe_copy(list[i], 48, kSnesGamepadDefaultControls[i]);
  return snes_gamepad_write_config_order(player, list);
}

// Several spellings share one label, as "Lb" and "L1" both show "L1". Matching ignores case, and a
// token outside the table is shown as it stands.
void snes_gamepad_label(const char* token, char out[32]) {
  static const struct {
    const char* token;
    const char* text;
  } kLabels[] = {{"L1", "L1"},
                 {"Lb", "L1"},
                 {"R1", "R1"},
                 {"Rb", "R1"},
                 {"L2", "L2"},
                 {"R2", "R2"},
                 {"L3", "L3"},
                 {"R3", "R3"},
                 {"Back", "Back"},
                 {"Guide", "Guide"},
                 {"Start", "Start"},
                 {"DpadUp", "D-Pad Up"},
                 {"DpadDown", "D-Pad Down"},
                 {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}};
  const char* t = token ? token : "";
  for (const auto& l : kLabels)
    if (lps_streq_ci(t, l.token)) {
      safe_copy(out, 32, l.text);
      return;
    }
  safe_copy(out, 32, t);
}

void snes_gamepad_row_label(int player, int row, char out[32]) {
  char list[12][48];
  snes_gamepad_read_config_order(player, list);
  // The range check comes before the table lookup; a row outside 0..11 gets the empty token and so
  // reads "(unbound)".
  const char* token = row >= 0 && row < 12 ? list[kSnesUiToGamepadConfig[row]] : "";
  if (!token[0])
    safe_copy(out, 32, "(unbound)");
  else
    snes_gamepad_label(token, out);
}

// Kind 1 is a button, kind 2 a trigger axis, kind 0 clears the row. Other input returns before the
// file is touched, including axes other than 4 and 5. For example row 8 with kind 1 and code 9
// stores "Lb" at position 10 and labels the row "L1".
void snes_gamepad_set_button(LauncherModel* m, int player, int row, int kind, int code,
                             int direction) {
  if (!m || player < 0 || player > 1 || row < 0 || row > 11) return;
  const char* token = nullptr;
  if (kind == 1 && code >= 0 && code <= 14)
    token = kButtonToken[code];
  else if (kind == 2 && direction >= 0 && (code == 4 || code == 5))
    token = code == 4 ? "L2" : "R2";
  else if (kind != 0)
    return;
  char list[12][48];
  snes_gamepad_read_config_order(player, list);
  safe_copy(list[kSnesUiToGamepadConfig[row]], 48, token ? token : "");
  snes_gamepad_write_config_order(player, list);
  if (token)
    snes_gamepad_label(token, m->bind_pad_labels[player][row]);
  else
    safe_copy(m->bind_pad_labels[player][row], 32, "(unbound)");
}

// Returns 1 only for a non-empty value, so a blanked key counts as absent. The loop runs on after
// a match, which makes the last entry win. Unlike the token list, the value is not cut at '#', so
// a pad name may contain one.
int snes_profile_get(const char* guid, const char* key, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!guid || !guid[0] || !key) return 0;
  const std::string section = section_of(guid).substr(0, 95);
  bool in_section = false;
  for (const std::string& line : config_lines()) {
    if (line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = header_name(line);
      in_section = launcher_ini_section_is(name, section.c_str());
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    if (!eq_ci(store_trim(line.substr(0, eq), " \t"), key)) continue;
    std::string value = store_trim(line.substr(eq + 1), " \t\r");
    safe_copy(out, static_cast<size_t>(size), value.c_str());
  }
  return out[0] ? 1 : 0;
}

// A list or a name makes a profile; a dead zone alone does not.
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
  if (!is_snes(m) || player < 1 || player > 2 || !has_guid(m, player - 1)) return 0;
  char value[768];
  const char* guid = m->cur.pad_guids[player - 1];
  return snes_profile_get(guid, "Controls", value, sizeof value) ||
         snes_profile_get(guid, "Name", value, sizeof value);
}

// Snapshots the list now in [GamepadMap], not anything held in the model. An empty display name is
// not written, so a name already saved stays.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
  if (!is_snes(m) || player < 1 || player > 2 || !has_guid(m, player - 1)) return;
  const int p = player - 1;
  char list[12][48];
  snes_gamepad_read_config_order(p, list);
  const char* guid = m->cur.pad_guids[p];
  write_pad(guid, "Controls", joined(list).c_str());
  int dz = m->cur.deadzones[p] < 0 ? 0 : m->cur.deadzones[p] > 100 ? 100 : m->cur.deadzones[p];
  write_pad(guid, "Deadzone", std::to_string(dz).c_str());
  if (m->pad_display_name[p][0]) write_pad(guid, "Name", m->pad_display_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
  if (!is_snes(m) || player < 1 || player > 2 || !name || !name[0] || !has_guid(m, player - 1))
    return;
  write_pad(m->cur.pad_guids[player - 1], "Name", name);
  write_pad(m->cur.pad_guids[player - 1], "NameCustom", "1");
  safe_copy(m->pad_display_name[player - 1], 64, name);
}

// Blanks the keys, which snes_profile_get then reports as missing. The player's current
// [GamepadMap] list and the model are left as they are.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
  if (!is_snes(m) || player < 1 || player > 2 || !has_guid(m, player - 1)) return;
  const char* guid = m->cur.pad_guids[player - 1];
  write_pad(guid, "Controls", "");
  write_pad(guid, "Name", "");
  write_pad(guid, "Deadzone", "");
  write_pad(guid, "NameCustom", "0");
}

// The saved list must be in [GamepadMap] before the display is reloaded, because row labels are
// read from there. Without a saved list the player's current one stays.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
  if (!is_snes(m) || player < 1 || player > 2 || !has_guid(m, player - 1)) return;
  const int p = player - 1;
  const char* guid = m->cur.pad_guids[p];
  char value[768];
  if (snes_profile_get(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap",
                          p == 1 ? "ControlsP2" : "Controls", value);
  // 10 applies when the profile has no dead zone. Saved text is clamped to 0..100: "250" gives
  // 100, and text without a leading number gives 0.
  int dz = 10;
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) {
    dz = static_cast<int>(std::strtol(value, nullptr, 10));
    dz = dz < 0 ? 0 : dz > 100 ? 100 : dz;
  }
  m->cur.deadzones[p] = dz;
  if (snes_profile_get(guid, "Name", value, sizeof value))
    safe_copy(m->pad_display_name[p], 64, value);
  reload_player_display(m, player);
}

// Works in two passes: players with source 2 but no guid first get a connected pad, then the names
// are filled in for players who have a guid, including those just assigned.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads,
                                           int count) {
  if (!is_snes(m)) return;
  if (pads && count > 0) {
    for (int p = 0; p < 2; ++p) {
      if (m->cur.sources[p] != 2 || has_guid(m, p)) continue;
      const int other = 1 - p;
      for (int i = 0; i < count; ++i) {
        if (!pads[i].guid[0]) continue;
        // Skips a pad whose guid the other player already holds, so one pad does not serve both.
        if (m->cur.sources[other] == 2 && std::strcmp(pads[i].guid, m->cur.pad_guids[other]) == 0)
          continue;
        launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
        // Must follow the source change, since applying a profile returns early while the player
        // has no guid. It counts players from 1, hence p + 1.
        launcher_binds_apply_snes_pad_profile(m, p + 1);
        break;
      }
    }
  }
  for (int p = 0; p < 2; ++p) {
    if (m->cur.sources[p] != 2 || !has_guid(m, p)) continue;
    char name[64];
    // A name saved in the profile takes precedence over the one the device reports.
    if (snes_profile_get(m->cur.pad_guids[p], "Name", name, sizeof name)) {
      safe_copy(m->pad_display_name[p], 64, name);
      continue;
    }
    for (int i = 0; pads && i < count; ++i)
      if (std::strcmp(pads[i].guid, m->cur.pad_guids[p]) == 0) {
        safe_copy(m->pad_display_name[p], 64, pads[i].name);
        m->pad_instance[p] = pads[i].instance_id;
        break;
      }
  }
}
