// The config.ini settings table: kSettings ties each key to a settings field, its value kind,
// its range and the configuration flag that offers it.
#include "launcher_settings_ini.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/launcher_files.h"
#include "binds/launcher_ini.h"
#include "launcher_model.h"

namespace {

// Moves settings between config.ini and the host's settings record through one table, kSettings,
// whose rows hold byte offsets instead of member names. Loading splits the file into lines, tracks
// the current section, finds the row for each key and lets apply convert and store the value.
// Saving walks the same rows, compares the current record with a snapshot and writes out those
// that differ. Both directions do nothing unless launcher_settings_supported accepts the config,
// and both skip rows whose configuration flag is zero.
enum Kind : int32_t { kInt = 0, kBool = 1, kText = 2, kOutput = 3, kVsync = 4, kAspect = 5 };

// `field` is a byte offset into the settings record, and `capability` one into the config,
// negative when no flag governs the row. `min` and `max` are inclusive and unused by text rows,
// which rely on `size`, the buffer's capacity including its terminator.
struct SettingRow {
  const char* section;
  const char* key;
  size_t field;
  size_t size;
  ptrdiff_t capability;
  int32_t kind;
  int32_t min;
  int32_t max;
};

// Fills both `field` and `size`. The member must be 32 bits wide, because apply and get_int copy
// exactly four bytes at that offset.
#define LS_NUM(f) offsetof(RecompLauncherCSettings, f), sizeof(int32_t)
#define LS_TEXT(f) offsetof(RecompLauncherCSettings, f), sizeof(RecompLauncherCSettings::f)
#define LS_CAP(f) static_cast<ptrdiff_t>(offsetof(RecompLauncherCConfig, f))
constexpr ptrdiff_t kAlways = -1;

// The bound must equal the number of rows: spare elements would be zero-filled, leaving null
// section and key names for the lookup. The 40 in the GUID rows is the capacity of one pad_guids
// entry, so at most 39 characters load.
const SettingRow kSettings[26] = {
    {"Graphics", "WindowScale", LS_NUM(window_scale), kAlways, kInt, 1, 8},
    {"Graphics", "Fullscreen", LS_NUM(fullscreen), kAlways, kInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_NUM(ignore_aspect_ratio), kAlways, kBool, 0, 1},
    {"Graphics", "LinearFiltering", LS_NUM(linear_filter), kAlways, kBool, 0, 1},
    {"Graphics", "OutputMethod", LS_NUM(output_method), kAlways, kOutput, 0, 2},
    {"Graphics", "Shader", LS_TEXT(shader), LS_CAP(shader_offered), kText, 0, 0},
    {"Graphics", "DisplayAspect", LS_NUM(aspect), LS_CAP(display_aspect_offered), kAspect, 0, 2},
    {"Graphics", "FrameBlend", LS_NUM(frame_blend), LS_CAP(frame_blend_offered), kBool, 0, 1},
    {"Graphics", "VSync", LS_NUM(vsync), LS_CAP(vsync_offered), kVsync, 1, 3},
    {"Graphics", "Renderer", LS_TEXT(renderer), LS_CAP(renderer_offered), kText, 0, 0},
    {"Sound", "EnableAudio", LS_NUM(audio_enabled), kAlways, kBool, 0, 1},
    {"Sound", "AudioFreq", LS_NUM(audio_rate), kAlways, kInt, 8000, 96000},
    {"Sound", "Volume", LS_NUM(volume), kAlways, kInt, 0, 100},
    {"Sound", "Msu1Enabled", LS_NUM(msu1_enabled), LS_CAP(msu1_offered), kBool, 0, 1},
    {"Sound", "Msu1Dir", LS_TEXT(msu1_dir), LS_CAP(msu1_offered), kText, 0, 0},
    {"General", "SkipLauncher", LS_NUM(skip_launcher), kAlways, kBool, 0, 1},
    {"General", "RunAhead", LS_NUM(run_ahead), LS_CAP(run_ahead_offered), kInt, 0, 4},
    {"Rewind", "Enabled", LS_NUM(rewind_enabled), LS_CAP(rewind_offered), kBool, 0, 1},
    {"Rewind", "Depth", LS_NUM(rewind_depth), LS_CAP(rewind_offered), kInt, 1, 600},
    {"Rewind", "Interval", LS_NUM(rewind_interval), LS_CAP(rewind_offered), kInt, 1, 60},
    {"Controller", "SourceP1", LS_NUM(sources[0]), kAlways, kInt, 0, 2},
    {"Controller", "SourceP2", LS_NUM(sources[1]), kAlways, kInt, 0, 2},
    {"GamepadMap", "Deadzone", LS_NUM(deadzones[0]), kAlways, kInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", LS_NUM(deadzones[1]), kAlways, kInt, 0, 100},
    {"Controller", "GuidP1", offsetof(RecompLauncherCSettings, pad_guids[0]), 40, kAlways, kText, 0,
     0},
    {"Controller", "GuidP2", offsetof(RecompLauncherCSettings, pad_guids[1]), 40, kAlways, kText, 0,
     0},
};

// The value words of the special kinds, written as the first word of each.
struct Word {
  const char* text;
  int32_t value;
};
const Word kOutputWords[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// Words and stored values differ here: "0" loads as 2, and a stored 2 is saved as "0". "false" and
// "true" are accepted only when reading.
const Word kVsyncWords[] = {{"1", 1}, {"0", 2}, {"adaptive", 3}, {"false", 2}, {"true", 1}};
const Word kAspectWords[] = {{"4:3", 0}, {"8:7", 1},         {"1:1", 2},
                             {"CRT", 0}, {"0", 0},           {"SquarePixels", 1},
                             {"1", 1},   {"SquareFrame", 2}, {"2", 2}};

bool equal(const char* a, const char* b) { return lps_streq_ci(a, b) != 0; }

// Leaves `out` untouched when no word matches, so the caller must check the result.
template <size_t N>
bool word_value(const Word (&words)[N], const std::string& text, int32_t* out) {
  for (const Word& w : words)
    if (equal(w.text, text.c_str())) {
      *out = w.value;
      return true;
    }
  return false;
}

// The first entry with the value wins, which is why table order matters: an aspect loaded from
// "CRT" is 0 and would be saved as "4:3".
template <size_t N>
const char* value_word(const Word (&words)[N], int32_t value) {
  for (const Word& w : words)
    if (w.value == value) return w.text;
  return nullptr;
}

bool offered(const SettingRow& row, const RecompLauncherCConfig* config) {
  if (row.capability < 0) return true;
  int32_t flag;
  // The flag is read as four bytes at a computed offset, so each member named with LS_CAP must be
  // a 32-bit integer.
  std::memcpy(&flag, reinterpret_cast<const char*>(config) + row.capability, sizeof flag);
  return flag != 0;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  // Blank input has to leave here, since substr with npos as its start would throw.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// A whole decimal integer that fits 32 bits.
bool parse_int(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  // strtoll doesn't clear errno on success, so a stale ERANGE would reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Requiring `end` to reach the terminator refuses trailing text such as "48000Hz", and `end`
  // still at the start means no digits were found.
  if (errno == ERANGE || *end != '\0' || end == text.c_str() || v < INT_MIN || v > INT_MAX)
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Dereferences `config` unchecked; load and save call it only after launcher_settings_supported
// has ruled out null.
const char* path_of(const RecompLauncherCConfig* config) {
  return (config->config_ini_path && config->config_ini_path[0]) ? config->config_ini_path
                                                                 : "config.ini";
}

int32_t get_int(const RecompLauncherCSettings* s, const SettingRow& row) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(s) + row.field, sizeof v);
  return v;
}

void apply(RecompLauncherCSettings* settings, const SettingRow& row, const std::string& raw) {
  char* field = reinterpret_cast<char*>(settings) + row.field;
  if (row.kind == kText) {
    // The strict comparison keeps room for the terminator. Text that is too long leaves the field
    // as it was instead of being cut short.
    if (raw.size() < row.size) std::memcpy(field, raw.c_str(), raw.size() + 1);
    return;
  }
  // Only non-text values lose a trailing comment: "48000 ; rate" becomes "48000", while a text
  // value keeps its '#' and ';'.
  std::string value = trim(raw.substr(0, raw.find_first_of("#;")));
  int32_t v = 0;
  bool ok = false;
  switch (row.kind) {
    case kOutput: ok = word_value(kOutputWords, value, &v); break;
    case kVsync: ok = word_value(kVsyncWords, value, &v); break;
    case kAspect: ok = word_value(kAspectWords, value, &v); break;
    case kBool:
      if (equal(value.c_str(), "true"))
        v = 1, ok = true;
      else if (equal(value.c_str(), "false"))
        v = 0, ok = true;
      else
        ok = parse_int(value, &v) && v >= row.min && v <= row.max;
      break;
    default: ok = parse_int(value, &v) && v >= row.min && v <= row.max; break;
  }
  // parse_int may already have set `v` when the range test fails, so `ok` decides: Volume = 150
  // leaves the old volume in place.
  if (ok) std::memcpy(field, &v, sizeof v);
}

// The longest line the reader takes whole; longer ones are skipped.
constexpr size_t kLineMax = 2046;

}  // namespace

int launcher_settings_supported(const RecompLauncherCConfig* config) {
  return config && config->system_name && equal(config->system_name, "SUPER NINTENDO") ? 1 : 0;
}

// Fields without a usable line keep the values the caller put there. When a key is repeated, the
// last valid line wins, as every match is applied in file order.
void launcher_settings_load(RecompLauncherCSettings* settings,
                            const RecompLauncherCConfig* config) {
  if (!settings || !launcher_settings_supported(config)) return;
  std::string text;
  if (launcher_read_file(path_of(config), text) != LauncherRead::ok) return;
  std::string section;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // Advances before any `continue` below can run, otherwise a skipped line would loop forever. A
    // last line without a newline ends the loop.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.size() > kLineMax) continue;
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without ']' empties the section, so the keys after it are ignored until the next
      // header.
      section = close == std::string::npos ? "" : trim(line.substr(1, close - 1)).substr(0, 63);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    // Splits at the first '=', so a value may itself contain more of them.
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    for (const SettingRow& row : kSettings) {
      if (!equal(row.section, section.c_str()) || !equal(row.key, key.c_str()) ||
          !offered(row, config))
        continue;
      apply(settings, row, value);
      break;
    }
  }
}

void launcher_settings_save(const RecompLauncherCSettings* current,
                            const RecompLauncherCSettings* snapshot,
                            const RecompLauncherCConfig* config) {
  if (!current || !snapshot || !launcher_settings_supported(config)) return;
  const char* path = path_of(config);
  for (const SettingRow& row : kSettings) {
    if (!offered(row, config)) continue;
    if (row.kind == kText) {
      const char* now = reinterpret_cast<const char*>(current) + row.field;
      const char* then = reinterpret_cast<const char*>(snapshot) + row.field;
      // Both buffers must hold a terminator within their capacity before strcmp and strpbrk run,
      // or those would read past the field.
      if (!std::memchr(now, '\0', row.size) || !std::memchr(then, '\0', row.size)) continue;
      // A line break inside the text would split the entry in this line-based file, so such a
      // value isn't written.
      if (std::strcmp(now, then) == 0 || std::strpbrk(now, "\r\n")) continue;
      launcher_ini_kv_write(path, row.section, row.key, now);
      continue;
    }
    int32_t now = get_int(current, row);
    // The range also covers the word kinds, so a vsync of 0, below its minimum of 1, is never
    // written.
    if (now == get_int(snapshot, row) || now < row.min || now > row.max) continue;
    const char* word = nullptr;
    if (row.kind == kOutput)
      word = value_word(kOutputWords, now);
    else if (row.kind == kVsync)
      word = value_word(kVsyncWords, now);
    else if (row.kind == kAspect)
      word = value_word(kAspectWords, now);
    char number[16];
    // Reached without a word by plain integers and booleans, so a boolean is saved as 1 or 0.
    if (!word) {
      std::snprintf(number, sizeof number, "%d", now);
      word = number;
    }
    launcher_ini_kv_write(path, row.section, row.key, word);
  }
  // These keys have no row in kSettings, so loading ignores them. Changing the first source from 1
  // to 2 writes "true" to EnableGamepad1, besides the SourceP1 row.
  static const char* const kEnable[2] = {"EnableGamepad1", "EnableGamepad2"};
  for (int p = 0; p < 2; ++p)
    if (current->sources[p] != snapshot->sources[p])
      launcher_ini_kv_write(path, "GamepadMap", kEnable[p],
                            current->sources[p] == 2 ? "true" : "false");
}
