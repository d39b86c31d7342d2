// settings.toml writer and the game.toml [controller] upsert. Both build the new text in memory
// and replace the file atomically, so a crash or a full disk never leaves a truncated settings
// file (which the next start would move aside as unreadable, losing every setting).
#include "settings_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <iterator>
#include <span>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <toml.hpp>

#include "atomic_file.h"
#include "atomic_write.h"
#include "config_paths.h"
#include "config_values.h"
#include "toml_read.h"

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;

// Length of the valid UTF-8 sequence starting at s[i] (the ranges TOML readers accept: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  const unsigned c = b(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return (cont(i + 1, lo, hi) && cont(i + 2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3)) ? 4 : 0;
  }
  return 0;
}

// A TOML basic string that reads back as text (invalid UTF-8 aside, see the header).
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = utf8_sequence_length(text, i);
      if (n == 0) {
        out += "\\uFFFD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04X}", c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string boolean(bool v) { return v ? "true" : "false"; }

// General form with at most six significant digits, always recognisable as a TOML float;
// non-finite values use TOML's own spellings, so the file stays readable whatever the record held.
std::string toml_float(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  std::string out(buf, r.ptr);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string path_text(const fs::path& p, const fs::path& folder) {
  return toml_string(relative_to_folder(p, folder).generic_string());
}

std::string choice_text(std::span<const SettingsChoice> choices, int32_t code,
                        const char* fallback) {
  for (const SettingsChoice& c : choices) {
    if (c.code == code) return c.text;
  }
  return fallback;
}

const char* vsync_text(int32_t code) {
  if (code == 0) return "immediate";
  return code < 0 ? "adaptive" : "on";
}

// Presets by their line count, other heights 2..8640 as numbers; anything else has no line.
bool internal_resolution_text(int32_t lines, std::string& out) {
  for (const PsxIrPreset& preset : k_psx_ir_presets) {
    if (preset.lines == lines) {
      out = toml_string(preset.key);
      return true;
    }
  }
  if (lines < 2 || lines > 8640) return false;
  out = std::to_string(lines);
  return true;
}

class Lines {
public:
  void add(std::string_view text) {
    out_.append(text);
    out_ += '\n';
  }
  void key(bool present, std::string_view prefix, const std::string& value) {
    if (!present) return;
    out_.append(prefix);
    add(value);
  }
  void table(std::string_view header) {
    add("");
    add(header);
  }
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

void write_video(Lines& o, const UserSettings& s) {
  o.key(s.has_renderer, "renderer          = ",
        toml_string(choice_text(k_renderer_choices, s.renderer, "software")));
  o.key(s.has_supersampling, "supersampling     = ", std::to_string(s.supersampling));
  std::string ir;
  o.key(s.has_internal_resolution && internal_resolution_text(s.internal_resolution, ir),
        "internal_resolution = ", ir);
  o.key(s.has_window_width, "window_width      = ", std::to_string(s.window_width));
  o.key(s.has_antialiasing, "antialiasing      = ", boolean(s.antialiasing));
  o.key(s.has_texture_filtering, "texture_filtering = ",
        toml_string(choice_text(k_texture_filtering_choices, s.texture_filtering, "bilinear")));
  o.key(s.has_fmv_filter, "fmv_filter        = ",
        toml_string(choice_text(k_fmv_filter_choices, s.fmv_filter, "bicubic")));
  o.key(s.has_geometry_correction, "geometry_correction   = ", boolean(s.geometry_correction));
  o.key(s.has_perspective_texturing, "perspective_texturing = ", boolean(s.perspective_texturing));
  o.key(s.has_crt_filter, "crt_filter        = ",
        toml_string(choice_text(k_crt_filter_choices, s.crt_filter, "raw")));
  o.key(s.has_scanlines, "scanlines         = ", boolean(s.scanlines));
  o.key(s.has_scanline_strength, "scanline_strength = ", toml_float(s.scanline_strength));
  o.key(s.has_auto_skip_fmv, "auto_skip_fmv     = ", boolean(s.auto_skip_fmv));
  // turbo_loads is read but deliberately never written back.
  o.key(s.has_fast_boot, "fast_boot         = ", boolean(s.fast_boot));
  o.key(s.has_bios_hle, "bios_hle          = ", boolean(s.bios_hle));
  o.key(s.has_fullscreen, "fullscreen        = ", std::to_string(s.fullscreen));
  o.key(s.has_low_latency_input, "low_latency_input = ", boolean(s.low_latency_input));
  o.key(s.has_vsync, "vsync             = ", toml_string(vsync_text(s.vsync)));
  o.key(s.has_frame_interpolation, "frame_interpolation = ", boolean(s.frame_interpolation));
  o.key(s.has_frame_interpolation_fps,
        "frame_interpolation_fps = ", std::to_string(s.frame_interpolation_fps));
  o.key(s.has_aspect_ratio,
        "aspect_ratio      = ", toml_string(fmt::format("{}:{}", s.aspect_num, s.aspect_den)));
  o.key(s.has_adaptive_view, "adaptive_view     = ", boolean(s.adaptive_view));
  o.key(s.has_rewind, "rewind            = ", boolean(s.rewind));
  o.key(s.has_rewind_depth, "rewind_depth      = ", std::to_string(s.rewind_depth));
  o.key(s.has_rewind_interval, "rewind_interval   = ", std::to_string(s.rewind_interval));
}

void write_controller(Lines& o, const UserSettings& s) {
  for (int i = 0; i < k_settings_max_players; ++i) {
    const int n = i + 1;
    o.key(s.has_pad_device[i], fmt::format("p{}_device = ", n), toml_string(s.pad_device[i]));
    o.key(s.has_pad_mode[i], fmt::format("p{}_mode   = ", n),
          toml_string(pad_mode_to_string(s.pad_mode[i] == k_pad_mode_digital ? k_pad_mode_digital
                                                                             : k_pad_mode_analog)));
    o.key(s.has_pad_deadzone[i], fmt::format("p{}_deadzone = ", n),
          std::to_string(s.pad_deadzone[i]));
  }
  o.key(s.has_multitap, "multitap  = ", boolean(s.multitap));
  o.key(s.has_multitap_analog, "multitap_analog = ", boolean(s.multitap_analog));
  // Only the table-wide value itself: deriving it from a player's own deadzone would hand that
  // player's value to every other player on the next read.
  o.key(s.has_deadzone, "deadzone  = ", std::to_string(s.deadzone));
}

bool any_of(std::span<const bool> flags) {
  for (const bool f : flags) {
    if (f) return true;
  }
  return false;
}

// ---- game.toml [controller] upsert -----------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t first_nonblank(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

bool opens_with(const std::string& line, char c) {
  const size_t i = first_nonblank(line);
  return i < line.size() && line[i] == c;
}

std::string trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The bracketed name of a header line, blanks around it and one level of quotes removed, so
// "[ controller ]" and ["controller"] name the same table as [controller].
std::string header_name(const std::string& line) {
  const size_t open = line.find('[');
  const size_t close = line.find(']');
  if (open == std::string::npos || close == std::string::npos || close <= open) return {};
  std::string name = trim_blanks(std::string_view(line).substr(open + 1, close - open - 1));
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

// A key line of key, bare or quoted, with any blanks before its "=".
bool is_key_line(const std::string& line, const std::string& key) {
  const std::string_view rest = std::string_view(line).substr(first_nonblank(line));
  for (const std::string& form : {key, "\"" + key + "\"", "'" + key + "'"}) {
    if (rest.substr(0, form.size()) != form) continue;
    size_t i = form.size();
    while (i < rest.size() && is_blank(rest[i])) ++i;
    if (i < rest.size() && rest[i] == '=') return true;
  }
  return false;
}

bool is_bare_key(const char* key) {
  if (key == nullptr || *key == '\0') return false;
  for (const char* p = key; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Deep equality in which NaN equals NaN, so a document holding nan still compares equal to an
// unchanged copy of itself.
bool same_value(const toml::value& a, const toml::value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_floating()) {
    const double x = a.as_floating(), y = b.as_floating();
    return (std::isnan(x) && std::isnan(y)) || x == y;
  }
  if (a.is_table()) {
    const auto& ta = a.as_table();
    const auto& tb = b.as_table();
    if (ta.size() != tb.size()) return false;
    for (const auto& [k, v] : ta) {
      const auto it = tb.find(k);
      if (it == tb.end() || !same_value(v, it->second)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    const auto& xa = a.as_array();
    const auto& xb = b.as_array();
    if (xa.size() != xb.size()) return false;
    for (size_t i = 0; i < xa.size(); ++i) {
      if (!same_value(xa[i], xb[i])) return false;
    }
    return true;
  }
  return a == b;
}

toml::value parse_text(const std::string& text, const std::string& name) {
  return parse_toml_text(text, name);
}

// The edit is accepted only when the new document equals the old one except for the one key:
// a layout the textual edit does not understand (dotted or inline controller table, a header
// inside a multi-line string...) must never turn into a broken or duplicated file.
bool edit_is_exact(const std::string& before, const std::string& after, const std::string& key,
                   bool value, const std::string& name, std::string& err) {
  toml::value old_doc, new_doc;
  try {
    old_doc = parse_text(before, name);
  } catch (const std::exception& e) {
    err = fmt::format("'{}' is not valid TOML; left unchanged: {}", name, e.what());
    return false;
  }
  try {
    new_doc = parse_text(after, name);
  } catch (const std::exception& e) {
    err = fmt::format("setting [controller] {} in '{}' would break the file; left unchanged: {}",
                      key, name, e.what());
    return false;
  }
  const std::string mismatch = fmt::format(
      "cannot set [controller] {} in '{}' by a line edit: the file's layout hides "
      "its [controller] table; left unchanged",
      key, name);
  auto& new_top = new_doc.as_table();
  const auto new_ctl = new_top.find("controller");
  if (new_ctl == new_top.end() || !new_ctl->second.is_table()) {
    err = mismatch;
    return false;
  }
  auto& new_table = new_ctl->second.as_table();
  const auto new_key = new_table.find(key);
  if (new_key == new_table.end() || !new_key->second.is_boolean() ||
      new_key->second.as_boolean() != value) {
    err = mismatch;
    return false;
  }
  new_table.erase(key);
  auto& old_top = old_doc.as_table();
  const auto old_ctl = old_top.find("controller");
  if (old_ctl == old_top.end()) {
    if (!new_table.empty()) {
      err = mismatch;
      return false;
    }
    new_top.erase("controller");
  } else if (old_ctl->second.is_table()) {
    old_ctl->second.as_table().erase(key);
  }
  if (!same_value(old_doc, new_doc)) {
    err = mismatch;
    return false;
  }
  return true;
}

}  // namespace

std::string user_settings_text(const UserSettings& s, const fs::path& folder) {
  Lines o;
  o.add("# zandrel user settings - written by the launcher. Safe to hand-edit.");
  o.add("# Overrides the bundled game.toml; the command line overrides this file.");
  o.add("");
  o.add("[video]");
  write_video(o, s);

  o.table("[audio]");
  o.key(s.has_frequency, "frequency = ", std::to_string(s.frequency));
  o.key(s.has_spu_hq, "spu_hq = ", boolean(s.spu_hq));
  o.key(s.has_volume, "volume = ", std::to_string(s.volume));

  if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad ||
      s.has_fast_forward_toggle_pad) {
    o.table("[hotkeys]");
    o.key(s.has_rewind_pad, "rewind_pad = ", std::to_string(s.rewind_pad));
    o.key(s.has_save_state_menu_pad,
          "save_state_menu_pad = ", std::to_string(s.save_state_menu_pad));
    o.key(s.has_fast_forward_pad, "fast_forward_pad = ", std::to_string(s.fast_forward_pad));
    o.key(s.has_fast_forward_toggle_pad,
          "fast_forward_toggle_pad = ", std::to_string(s.fast_forward_toggle_pad));
  }
  if (s.has_skip_launcher) {
    o.table("[launcher]");
    o.key(true, "skip_launcher = ", boolean(s.skip_launcher));
  }
  const bool name = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (name || lobby) {
    o.table("[netplay]");
    o.key(name, "player_name = ", toml_string(s.player_name));
    o.key(lobby, "lobby_url = ", toml_string(s.lobby_url));
  }
  if (s.has_bios_path) {
    o.table("[bios]");
    o.key(true, "path = ", path_text(s.bios_path, folder));
  }
  if (s.has_disc_path || s.has_disc_selected) {
    o.table("[disc]");
    o.key(s.has_disc_path, "path = ", path_text(s.disc_path, folder));
    o.key(s.has_disc_selected, "selected = ", std::to_string(s.disc_selected));
  }
  if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
    o.table("[memcard]");
    o.key(s.has_memcard_dir, "dir     = ", path_text(s.memcard_dir, folder));
    o.key(s.has_card1, "card1   = ", path_text(s.card1, folder));
    o.key(s.has_card2, "card2   = ", path_text(s.card2, folder));
    o.key(s.has_enable1, "enable1 = ", boolean(s.enable1));
    o.key(s.has_enable2, "enable2 = ", boolean(s.enable2));
  }
  if (any_of(s.has_pad_device) || any_of(s.has_pad_mode) || any_of(s.has_pad_deadzone) ||
      s.has_deadzone || s.has_multitap || s.has_multitap_analog) {
    o.table("[controller]");
    write_controller(o, s);
  }
  if (s.has_language) {
    o.table("[localization]");
    o.key(true, "language = ", toml_string(s.language));
  }
  if (s.has_rindo_timing_mode || s.has_rindo_timing_extra_early || s.has_rindo_timing_extra_late) {
    o.table("[rindo_timing]");
    o.key(s.has_rindo_timing_mode, "mode = ", toml_string(s.rindo_timing_mode));
    o.key(s.has_rindo_timing_extra_early,
          "extra_early = ", std::to_string(s.rindo_timing_extra_early));
    o.key(s.has_rindo_timing_extra_late,
          "extra_late = ", std::to_string(s.rindo_timing_extra_late));
  }
  return o.take();
}

namespace {

// A settings write killed between creating its temporary and the rename leaves
// ".settings.toml.tmp-<hex>" beside the file for good. No write takes a minute, so an older one
// belongs to no live writer (another instance may share the folder).
constexpr unsigned k_stale_temp_seconds = 60;

int is_this_target(const char* target, void* ctx) {
  return std::strcmp(target, static_cast<const std::string*>(ctx)->c_str()) == 0;
}

void remove_interrupted_writes(const fs::path& path) {
  std::string name = path.filename().string();
  // The temporary carries at most this many bytes of the target's name.
  if (name.size() > ZANDREL_ATOMIC_TEMP_NAME_BYTES) name.resize(ZANDREL_ATOMIC_TEMP_NAME_BYTES);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const int removed =
      zandrel_remove_stale_temporaries(folder.c_str(), is_this_target, &name, k_stale_temp_seconds);
  if (removed > 0)
    std::printf("settings: removed %d temporary file(s) left in %s by an interrupted write\n",
                removed, folder.c_str());
}

}  // namespace

bool save_user_settings(const fs::path& path, const UserSettings& s, std::string* err) {
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows up as the write's own error
  }
  remove_interrupted_writes(path);
  std::string why;
  if (write_file_atomically(path, user_settings_text(s, folder), why)) return true;
  if (err != nullptr) *err = std::move(why);
  return false;
}

std::string game_toml_with_controller_bool(const std::string& file_text, const std::string& key,
                                           bool value) {
  // A byte-order mark would hide a [controller] header on the first line; it is kept as it was.
  static constexpr std::string_view k_bom = "\xEF\xBB\xBF";
  const bool has_bom = std::string_view(file_text).substr(0, k_bom.size()) == k_bom;
  const std::string text = has_bom ? file_text.substr(k_bom.size()) : file_text;
  const std::string new_line = key + " = " + boolean(value);

  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (opens_with(lines[i], '[') && header_name(lines[i]) == "controller") {
      header = i;
      break;
    }
  }
  const bool ends_with_lf = !text.empty() && text.back() == '\n';
  if (header == lines.size()) {
    std::string out = file_text;
    if (!text.empty() && !ends_with_lf) out += '\n';
    return out + "\n[controller]\n" + new_line + "\n";
  }

  size_t table_end = header + 1;
  while (table_end < lines.size() && !opens_with(lines[table_end], '[')) ++table_end;
  bool replaced = false;
  size_t last_filled = header;
  for (size_t i = header + 1; i < table_end; ++i) {
    if (first_nonblank(lines[i]) < lines[i].size()) last_filled = i;
    if (opens_with(lines[i], '#') || !is_key_line(lines[i], key)) continue;
    lines[i] = new_line;
    replaced = true;
    break;
  }
  if (!replaced) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled) + 1, new_line);
  }

  std::string out = has_bom ? std::string(k_bom) : std::string();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (ends_with_lf) out += '\n';
  return out;
}

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value,
                                      std::string* err) {
  std::string why;
  const auto fail = [&](std::string cause) {
    if (err != nullptr) *err = std::move(cause);
    return false;
  };
  if (key == nullptr || *key == '\0') return fail("no key given");
  // Anything but a bare key could inject lines or tables into the file.
  if (!is_bare_key(key)) {
    return fail(fmt::format("'{}' is not a bare TOML key (letters, digits, '_' and '-')", key));
  }
  std::string before;
  // Only a missing file starts empty: any other read failure must not become an empty rewrite.
  if (read_file_bytes(path, before, why) == FileReadStatus::failed) return fail(why);
  const std::string after = game_toml_with_controller_bool(before, key, value);
  if (!edit_is_exact(before, after, key, value, path.string(), why)) return fail(why);
  if (!write_file_atomically(path, after, why)) return fail(why);
  return true;
}

}  // namespace ZandrelV4
