// Gamepad input configuration: the controller maps (global and per device GUID), input.ini's
// reader and default text, the source-list syntax and the stick conversion. Main thread only;
// load_input_config runs once at start-up, pad sampling reads the maps every frame.
#include "host_input_config.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "atomic_file.h"
#include "host_input_keybinds.h"
#include "host_input_text.h"
#include "host_paths.h"
#include "host_settings.h"

using host_input_text::lower;
using host_input_text::trim;

namespace {

// One input row: its name in input.ini, the pad bit it drives, the d-pad bit a left-stick
// direction stands for, and its default source list.
struct RowSpec {
  const char* name;
  uint16_t bit;
  uint16_t stick_dpad_bit;
  const char* default_source;
};

// A row's position here is its index in every ControllerMap, so the order ties the table to the
// maps. The ls_ rows carry the bits of the d-pad rows (ls_up has 0x0010, as up does) in the
// separate field; the rs_ rows carry neither bit.
constexpr RowSpec kRows[k_pad_input_rows] = {
    {"up", 0x0010, 0, "dpup"},         {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},     {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},        {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"}, {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},     {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},  {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},        {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

// The rows get their names and bits but no sources, so a map made here reacts to nothing until
// sources are applied.
ControllerMap make_empty_map() {
  ControllerMap m;
  for (int i = 0; i < k_pad_input_rows; ++i)
    m[i] = PsxButtonMap{kRows[i].bit, kRows[i].name, {}, kRows[i].stick_dpad_bit};
  return m;
}

// What one token of a source list names: a source, a known name that needs a direction it does
// not carry (skipped), or nothing known.
enum class TokenResult { source, skipped, unknown };

struct NamedButton {
  const char* names[3];
  int button;
};
// The numbers are SDL_GamepadButton values. Aliases share a number, and unused name slots are
// null.
constexpr NamedButton kButtonNames[] = {
    {{"a"}, 0},
    {{"b"}, 1},
    {{"x"}, 2},
    {{"y"}, 3},
    {{"back", "view", "select"}, 4},
    {{"guide"}, 5},
    {{"start", "menu"}, 6},
    {{"leftstick"}, 7},
    {{"rightstick"}, 8},
    {{"leftshoulder", "lb", "l1"}, 9},
    {{"rightshoulder", "rb", "r1"}, 10},
    {{"dpup", "dpadup"}, 11},
    {{"dpdown", "dpaddown"}, 12},
    {{"dpleft", "dpadleft"}, 13},
    {{"dpright", "dpadright"}, 14},
};

struct NamedAxis {
  const char* names[3];
  int axis;
  // 0: direction from the suffix ("-" negative, else positive); 1: suffix required;
  // 2 / 3: fixed positive / negative.
  int rule;
};
// The numbers are SDL_GamepadAxis values. SDL's Y axes grow downwards, which is why lsdown is the
// positive direction and lsup the negative one.
constexpr NamedAxis kAxisNames[] = {
    {{"lefttrigger", "lt", "l2"}, 4, 0},
    {{"righttrigger", "rt", "r2"}, 5, 0},
    {{"leftx"}, 0, 1},
    {{"lefty"}, 1, 1},
    {{"rightx"}, 2, 1},
    {{"righty"}, 3, 1},
    {{"lsright"}, 0, 2},
    {{"lsleft"}, 0, 3},
    {{"lsdown"}, 1, 2},
    {{"lsup"}, 1, 3},
    {{"rsright"}, 2, 2},
    {{"rsleft"}, 2, 3},
    {{"rsdown"}, 3, 2},
    {{"rsup"}, 3, 3},
};

bool name_in(const char* const (&names)[3], const std::string& token) {
  for (const char* n : names)
    if (n && token == n) return true;
  return false;
}

// Expects a trimmed, lower-case token. A sign at the end is split off as the direction, then the
// tables are tried before SDL's own names. *out is written only when the result is source.
TokenResult parse_token(std::string token, ControllerSource* out) {
  int direction = 0;
  if (token.size() > 1 && (token.back() == '+' || token.back() == '-')) {
    const unsigned char before = static_cast<unsigned char>(token[token.size() - 2]);
    // The sign counts only after a letter, digit or underscore: "leftx-" becomes "leftx" with
    // direction -1, while "leftx--" keeps both signs and ends up unknown.
    if (std::isalnum(before) || before == '_') {
      direction = token.back() == '+' ? 1 : -1;
      token.pop_back();
    }
  }
  for (const NamedButton& b : kButtonNames) {
    // Buttons have no direction, so a split-off sign is ignored and "a+" is simply button a.
    if (name_in(b.names, token)) {
      *out = ControllerSource{k_source_button, b.button};
      return TokenResult::source;
    }
  }
  for (const NamedAxis& a : kAxisNames) {
    if (!name_in(a.names, token)) continue;
    uint32_t kind = 0;
    switch (a.rule) {
      // Triggers travel one way, so a bare "lefttrigger" means the same as "lefttrigger+".
      case 0: kind = direction < 0 ? k_source_axis_neg : k_source_axis_pos; break;
      case 1:
        // A bare "leftx" could mean either direction. It adds no source, but as a known name it is
        // not reported as unknown either.
        if (direction == 0) return TokenResult::skipped;
        kind = direction > 0 ? k_source_axis_pos : k_source_axis_neg;
        break;
      // The name already fixes the direction, so a suffix changes nothing: "lsup+" is still
      // negative Y.
      case 2: kind = k_source_axis_pos; break;
      default: kind = k_source_axis_neg; break;
    }
    *out = ControllerSource{kind, a.axis};
    return TokenResult::source;
  }
  // Names outside the tables go to SDL, which knows further buttons such as "paddle1".
  const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(token.c_str());
  if (button != SDL_GAMEPAD_BUTTON_INVALID) {
    *out = ControllerSource{k_source_button, static_cast<int32_t>(button)};
    return TokenResult::source;
  }
  const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(token.c_str());
  // Without a suffix an axis found this way counts as positive; unlike rule 1, no sign is
  // demanded.
  if (axis != SDL_GAMEPAD_AXIS_INVALID) {
    *out = ControllerSource{direction < 0 ? k_source_axis_neg : k_source_axis_pos,
                            static_cast<int32_t>(axis)};
    return TokenResult::source;
  }
  return TokenResult::unknown;
}

// Parses a comma-separated list; names no lookup knows are collected in `unknown`.
std::vector<ControllerSource> parse_sources(const std::string& text,
                                            std::vector<std::string>* unknown) {
  std::vector<ControllerSource> out;
  size_t start = 0;
  // The last token sets start to size + 1, which ends the loop. For "a,b" start goes 0, 2, 4. An
  // empty text runs once and yields one empty token, which is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string token = lower(trim(std::string_view(text).substr(start, comma - start)));
    start = comma + 1;
    // These words add no source and are not unknown, so a value of just "none" gives an empty list
    // that clears the row in apply_mapping_line.
    if (token.empty() || token == "none" || token == "disabled") continue;
    ControllerSource s{};
    const TokenResult r = parse_token(token, &s);
    if (r == TokenResult::source)
      out.push_back(s);
    else if (r == TokenResult::unknown && unknown)
      unknown->push_back(token);
  }
  return out;
}

// The comparison is exact, so callers need the lower-case name; read_input_ini lowers its keys
// first.
int row_index(const std::string& name) {
  for (int i = 0; i < k_pad_input_rows; ++i)
    if (name == kRows[i].name) return i;
  return -1;
}

// Per-device maps are dropped too, because they began as copies of the global map and would carry
// old bindings into the next load.
void reset_maps() {
  controller_map = make_empty_map();
  for (int i = 0; i < k_pad_input_rows; ++i)
    apply_sources_to_map(kRows[i].name, kRows[i].default_source);
  controller_maps_by_guid.clear();
}

// One mapping line: the row's list is replaced by the parsed value. A value whose every name is
// unknown keeps the row's current list (a typo must not leave an input dead); unknown names are
// reported with the file and line either way.
void apply_mapping_line(ControllerMap& map, int row, const std::string& value,
                        const std::string& file, int line_no) {
  std::vector<std::string> unknown;
  std::vector<ControllerSource> parsed = parse_sources(value, &unknown);
  for (const std::string& u : unknown) {
    std::fprintf(stderr, "zandrel: %s:%d: unknown gamepad source '%s' for %s %s\n", file.c_str(),
                 line_no, u.c_str(), kRows[row].name,
                 parsed.empty() ? "(the binding it had is kept)" : "(skipped)");
  }
  // "bogus" leaves the row alone, "a,bogus" sets it to a, and "none" empties it, since it leaves
  // both lists empty.
  if (parsed.empty() && !unknown.empty()) return;
  map[row].sources = std::move(parsed);
}

// A word that is neither yes nor no keeps the current value.
bool parse_enabled(const std::string& value, bool current) {
  const std::string v = lower(value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return current;
}

// Works in a single pass, so the order of sections in the file matters. Unknown keys and sections
// are passed over without a message.
void read_input_ini(const std::string& text, const std::string& file) {
  std::string section;
  bool have_section = false;
  ControllerMap* guid_map = nullptr;
  bool enabled = true;
  int line_no = 0;
  for (const std::string& raw : host_input_text::split_lines(text)) {
    ++line_no;
    std::string line = raw;
    // A ';' or '#' starts a comment anywhere in the line, so neither can be part of a value.
    const size_t comment = line.find_first_of(";#");
    if (comment != std::string::npos) line.erase(comment);
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = lower(trim(std::string_view(line).substr(1, line.size() - 2)));
      have_section = true;
      // Without this reset, lines of a following unrelated section would still be written into the
      // previous device's map.
      guid_map = nullptr;
      // The prefix "mapping." is 8 characters long, so a section with nothing after the dot gets
      // no map and its lines are ignored.
      if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
        const std::string guid = section.substr(8);
        auto it = controller_maps_by_guid.find(guid);
        // A new device map starts as a copy of the global map as it stands at this line; later
        // [mapping] lines do not reach it. A section repeated for the same GUID carries on with
        // its existing map.
        if (it == controller_maps_by_guid.end())
          it = controller_maps_by_guid.emplace(guid, controller_map).first;
        // Later insertions can rehash the table, but pointers to elements of an unordered_map stay
        // valid.
        guid_map = &it->second;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "zandrel: %s:%d: line without '=' skipped: %s\n", file.c_str(), line_no,
                   line.c_str());
      continue;
    }
    if (!have_section) continue;
    const std::string key = lower(trim(std::string_view(line).substr(0, eq)));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    if (section == "controller") {
      if (key == "enabled") {
        enabled = parse_enabled(value, enabled);
      } else if (key == "deadzone") {
        // Text without a leading number reads as 0. The result is clamped, so -5 becomes 0 and
        // 40000 becomes 32767.
        const long v = std::strtol(value.c_str(), nullptr, 10);
        host_settings().controller_deadzone = v < 0 ? 0 : v > 32767 ? 32767 : static_cast<int>(v);
      }
    } else if (section == "mapping") {
      const int row = row_index(key);
      if (row >= 0) apply_mapping_line(controller_map, row, value, file, line_no);
    } else if (guid_map) {
      const int row = row_index(key);
      if (row >= 0) apply_mapping_line(*guid_map, row, value, file, line_no);
    }
  }
  // Applied only after the whole file is read, because a mapping section below [controller] would
  // fill the rows again. Names and bits stay; only the sources go.
  if (!enabled) {
    for (PsxButtonMap& r : controller_map) r.sources.clear();
    for (auto& entry : controller_maps_by_guid)
      for (PsxButtonMap& r : entry.second) r.sources.clear();
  }
}

// Reads the file, or writes the default text when it does not exist. A file that exists but
// cannot be read is reported and left alone; the defaults stay in force.
void load_from(const std::filesystem::path& path) {
  std::string text, err;
  const ZandrelV4::FileReadStatus st = ZandrelV4::read_file_bytes(path, text, err);
  // The new file need not be read back: its text and the maps set by reset_maps both come from
  // kRows.
  if (st == ZandrelV4::FileReadStatus::missing) {
    std::string werr;
    if (!ZandrelV4::write_file_atomically(path, input_ini_default_text(), werr))
      std::fprintf(stderr, "zandrel: input.ini not created: %s\n", werr.c_str());
    return;
  }
  if (st == ZandrelV4::FileReadStatus::failed) {
    std::fprintf(stderr, "zandrel: %s; the default gamepad mapping is used\n", err.c_str());
    return;
  }
  read_input_ini(text, path.string());
}

}  // namespace

// Holds no sources until load_input_config_file has run, so pad input maps to nothing before that.
ControllerMap controller_map = make_empty_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// An out-of-range row gives an empty string, which parses to an empty source list.
const char* controller_default_source(int row) {
  return row >= 0 && row < k_pad_input_rows ? kRows[row].default_source : "";
}

std::string input_ini_default_text() {
  std::string t =
      "; Zandrel input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n";
  // Written from the same table reset_maps uses, so a freshly created file describes the mapping
  // in force.
  for (const RowSpec& r : kRows) {
    t += r.name;
    t += " = ";
    t += r.default_source;
    t += '\n';
  }
  return t;
}

// Null counts as an empty list, and unknown names are dropped without a report, unlike those in
// input.ini.
std::vector<ControllerSource> parse_source_list(const char* text) {
  return parse_sources(text ? std::string(text) : std::string(), nullptr);
}

// Changes the global map only; device maps already created keep their own copy. The list is
// replaced in every case, so a text with no known name empties the row, where apply_mapping_line
// would keep it.
void apply_sources_to_map(const char* name, const char* text) {
  if (!name) return;
  const int row = row_index(name);
  if (row < 0) return;
  controller_map[row].sources = parse_source_list(text);
}

void load_input_config_file(const std::filesystem::path& path) {
  // The defaults have to be in place first: a row the file does not mention keeps them, and so
  // does everything when the file is missing or unreadable.
  reset_maps();
  load_from(path);
}

void load_input_config(const char* argv0) {
  // Both files are read from the writable-state folder (made there when missing), else from
  // beside the program while only that one has them.
  load_input_config_file(host_state_file_to_read(argv0, "input.ini"));
  // A trailing separator names the folder itself.
  const std::filesystem::path keys = host_state_file_to_read(argv0, "keybinds.ini");
  psx_keybinds_init((keys.parent_path().string() + "/").c_str());
}

// A null, empty or unlisted GUID gets the global map. The lookup is exact and the stored keys are
// lower case. The reference points into the live maps, and a reload destroys the device maps, so
// it must not be kept across one.
const ControllerMap& controller_map_for_guid(const char* guid) {
  if (guid && guid[0]) {
    auto it = controller_maps_by_guid.find(guid);
    if (it != controller_maps_by_guid.end()) return it->second;
  }
  return controller_map;
}

const ControllerMap& controller_map_for(const PlayerInput& player) {
  return controller_map_for_guid(player.guid);
}

extern "C" void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone,
                                       uint8_t* out_x, uint8_t* out_y) {
  // 128 is the centre of the byte range and the answer for a stick at rest or inside the dead
  // zone.
  uint8_t bx = 128, by = 128;
  // A dead zone of 32767 or more would make the divisor below zero or negative, so the stick then
  // stays centred.
  if (deadzone < 32767) {
    const double dz = deadzone < 0 ? 0.0 : static_cast<double>(deadzone);
    // The dead zone is a circle: it tests the stick's distance from the centre, not each axis by
    // itself.
    const double mag = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    if (mag > dz && mag > 0.0) {
      // Distance beyond the dead zone is rescaled to 0..1, so output starts at its edge without
      // losing range. With a dead zone of 3277, x = 18022 and y = 0 give 14745 / 29490 = 0.5.
      double t = (std::fmin(mag, 32767.0) - dz) / (32767.0 - dz);
      t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
      const double a = anti_deadzone < 0 ? 0.0 : anti_deadzone > 32767 ? 32767.0 : anti_deadzone;
      // One factor for both axes keeps the stick's direction. Output length starts at the
      // anti-dead zone and ends at 32767: with t = 0.5 and an anti-dead zone of 8000 it is about
      // 20383, which to_byte turns into 207.
      const double scale = ((32767.0 - a) * t + a) / mag;
      auto to_byte = [scale](int axis) {
        double v = std::round(axis * scale);
        v = v < -32768.0 ? -32768.0 : v > 32767.0 ? 32767.0 : v;
        // Shifts the signed range to 0..65535 and keeps the high byte: 0 gives 128 and 32767 gives
        // 255. A full diagonal of 32767 on both axes is scaled to about 23170 each, giving 218.
        return static_cast<uint8_t>((static_cast<int>(v) + 32768) >> 8);
      };
      bx = to_byte(x);
      by = to_byte(y);
    }
  }
  if (out_x) *out_x = bx;
  if (out_y) *out_y = by;
}

// Turns a supersampling factor into a line count: a preset height when one fits, else factor times
// the reference height. Factors below 2 return 1, and a reference below 1 counts as 240.
extern "C" int psx_ir_from_supersampling(int factor, int ref_lines) {
  if (factor < 2) return 1;
  const int ref = ref_lines < 1 ? 240 : ref_lines;
  static constexpr int kPresets[] = {720, 1080, 1440, 2160, 2880, 4320};
  for (int p : kPresets) {
    if (p <= ref) continue;
    // The division rounds up to the smallest whole factor that reaches the preset. With 240 lines,
    // 1080 needs 4.5 and so belongs to factor 5; factor 2 fits no preset and yields 480 below.
    if (factor == (ref + p - 1) / ref) return p;
  }
  // Multiplied in 64 bits so that a huge factor cannot overflow before the cap: 40 times 240 is
  // 9600 and returns 8640.
  const int64_t lines = static_cast<int64_t>(factor) * ref;
  return lines > 8640 ? 8640 : static_cast<int>(lines);
}
