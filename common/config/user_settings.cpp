// The lenient settings.toml reader: it walks one table of keys, each with the rule for its value,
// so one bad hand edit never costs the player the other settings. A value of the wrong type or
// out of range stays absent (or is brought into range) and leaves a note naming the key, the
// value and what is used instead; a key or table the reader does not know leaves a note too. Only
// a file that cannot be read (read_failed) or parsed (parse_failed) at all counts as failed.
#include "user_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "atomic_file.h"
#include "config_values.h"
#include "toml_read.h"

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;
using US = UserSettings;

// Integer checks come in two widths: "64-bit" ranges compare the whole TOML integer as an
// unsigned number (so negatives fail), "32-bit" ones first keep its low 32 bits as signed.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

bool in_range64(int64_t v, uint64_t lo, uint64_t hi) {
  const uint64_t u = static_cast<uint64_t>(v);
  return u >= lo && u <= hi;
}

// The candidate nearest to v; a tie goes to the smaller candidate (candidates ascending).
int32_t snap_to_nearest(int32_t v, std::span<const int32_t> candidates) {
  int32_t best = candidates.front();
  int64_t best_distance = INT64_MAX;
  for (const int32_t c : candidates) {
    const int64_t d = std::llabs(static_cast<int64_t>(v) - c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

constexpr int32_t k_rewind_depths[] = {50, 100, 150, 200};
constexpr int32_t k_rewind_intervals[] = {1, 4, 8, 12, 15};
constexpr int32_t k_frequencies[] = {32000, 32040, 44100, 48000};
// Up to 1000 plus a 21-bit gamepad button mask.
constexpr uint64_t k_max_pad_binding = 1000 + ((1u << 21) - 1);
constexpr int32_t k_min_interpolation_fps = 90;

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A string value's text (the TOML library's string converts to it).
const std::string& str(const toml::value& v) {
  const std::string& text = v.as_string();
  return text;
}

// A value as the player wrote it, on one line: strings quoted with control bytes escaped, so a
// note can neither break the terminal's line nor hide what was written.
std::string shown(const toml::value& v) {
  switch (v.type()) {
    case toml::value_t::boolean: return v.as_boolean() ? "true" : "false";
    case toml::value_t::integer: return std::to_string(v.as_integer());
    case toml::value_t::floating: {
      const double d = v.as_floating();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return fmt::format("{}", d);
    }
    case toml::value_t::string: {
      std::string out = "\"";
      for (const char c : str(v)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
      }
      return out + "\"";
    }
    case toml::value_t::array: return "an array";
    case toml::value_t::table: return "a table";
    default: return "a date or time";
  }
}

// What became of one key's value.
struct KeyResult {
  enum Kind { taken, adjusted, refused } kind;
  std::string used;  // with adjusted: the value used instead of the one written
};

KeyResult taken() { return {KeyResult::taken, {}}; }
KeyResult refused() { return {KeyResult::refused, {}}; }
KeyResult adjusted(std::string used) { return {KeyResult::adjusted, std::move(used)}; }

// A key's rule: takes v into s (player: 0-based index for the per-player keys, else 0).
using KeyReader = KeyResult (*)(const toml::value& v, US& s, int player);

template <bool US::*Has, bool US::*Out>
KeyResult boolean(const toml::value& v, US& s, int) {
  if (!v.is_boolean()) return refused();
  s.*Out = v.as_boolean();
  s.*Has = true;
  return taken();
}

// A string matched exactly against choices.
template <const auto& Choices, bool US::*Has, int32_t US::*Out>
KeyResult choice(const toml::value& v, US& s, int) {
  if (!v.is_string()) return refused();
  for (const SettingsChoice& c : Choices) {
    if (str(v) == c.text) {
      s.*Out = c.code;
      s.*Has = true;
      return taken();
    }
  }
  return refused();
}

template <uint64_t Lo, uint64_t Hi, bool US::*Has, int32_t US::*Out>
KeyResult range64(const toml::value& v, US& s, int) {
  if (!v.is_integer() || !in_range64(v.as_integer(), Lo, Hi)) return refused();
  s.*Out = static_cast<int32_t>(v.as_integer());
  s.*Has = true;
  return taken();
}

// A pad hotkey code: none (0), a button with Select (1-26), a stick direction with Select
// (100-111) or a chord (above 1000). A number in range that is none of these is the hotkey's
// default, as start-up would make it.
template <bool US::*Has, int32_t US::*Out>
KeyResult pad_code(const toml::value& v, US& s, int) {
  if (!v.is_integer() || !in_range64(v.as_integer(), 0, k_max_pad_binding)) return refused();
  const auto code = static_cast<int32_t>(v.as_integer());
  s.*Has = true;
  if (code <= 26 || (code >= 100 && code <= 111) || code > 1000) {
    s.*Out = code;
    return taken();
  }
  s.*Out = UserSettings{}.*Out;
  return adjusted(std::to_string(s.*Out));
}

// Text that is not empty; an empty one means "not set" and is no fault.
template <bool US::*Has, std::string US::*Out>
KeyResult text(const toml::value& v, US& s, int) {
  if (!v.is_string()) return refused();
  if (str(v).empty()) return taken();
  s.*Out = str(v);
  s.*Has = true;
  return taken();
}

// A NUL inside the text would silently cut the path short at every system call.
template <bool US::*Has, fs::path US::*Out>
KeyResult path(const toml::value& v, US& s, int) {
  if (!v.is_string() || str(v).find('\0') != std::string::npos) return refused();
  if (str(v).empty()) return taken();
  s.*Out = fs::path(str(v));
  s.*Has = true;
  return taken();
}

template <const auto& Steps, bool US::*Has, int32_t US::*Out>
KeyResult snapped(const toml::value& v, US& s, int) {
  if (!v.is_integer()) return refused();
  const int32_t written = low32(v.as_integer());
  s.*Out = snap_to_nearest(written, Steps);
  s.*Has = true;
  if (s.*Out == written && written == v.as_integer()) return taken();
  return adjusted(std::to_string(s.*Out));
}

KeyResult internal_resolution(const toml::value& v, US& s, int) {
  int32_t lines = 0;
  if (v.is_string()) {
    const std::string& t = str(v);
    // The preset rule reads a NUL-terminated text; an embedded NUL is not part of it.
    if (t.find('\0') != std::string::npos || psx_ir_parse(t.c_str(), &lines) != 1) return refused();
  } else if (v.is_integer() && in_range64(v.as_integer(), 2, 8640)) {
    lines = static_cast<int32_t>(v.as_integer());
  } else {
    return refused();
  }
  s.internal_resolution = lines;
  s.has_internal_resolution = true;
  return taken();
}

KeyResult scanline_strength(const toml::value& v, US& s, int) {
  if (!v.is_floating() || std::isnan(v.as_floating())) return refused();
  const double written = v.as_floating();
  s.scanline_strength = std::clamp(written, 0.0, 1.0);
  s.has_scanline_strength = true;
  if (s.scanline_strength == written) return taken();
  return adjusted(fmt::format("{:.1f}", s.scanline_strength));
}

KeyResult fullscreen(const toml::value& v, US& s, int) {
  if (v.is_boolean()) {
    s.fullscreen = v.as_boolean() ? 1 : 0;
    s.has_fullscreen = true;
    return taken();
  }
  if (!v.is_integer()) return refused();
  const int32_t mode = low32(v.as_integer());
  s.fullscreen = (mode >= 0 && mode <= 2) ? mode : 0;
  s.has_fullscreen = true;
  return (mode == s.fullscreen && mode == v.as_integer()) ? taken() : adjusted("0");
}

KeyResult frame_interpolation_fps(const toml::value& v, US& s, int) {
  if (!v.is_integer()) return refused();
  const int32_t fps = low32(v.as_integer());
  if (fps != 0 && fps < k_min_interpolation_fps) return refused();
  s.frame_interpolation_fps = fps;
  s.has_frame_interpolation_fps = true;
  return taken();
}

KeyResult aspect_ratio(const toml::value& v, US& s, int) {
  if (!v.is_string() || !parse_aspect_ratio(str(v), s.aspect_num, s.aspect_den)) return refused();
  s.has_aspect_ratio = true;
  return taken();
}

KeyResult frequency(const toml::value& v, US& s, int) {
  if (!v.is_integer()) return refused();
  const int32_t hz = low32(v.as_integer());
  if (std::find(std::begin(k_frequencies), std::end(k_frequencies), hz) == std::end(k_frequencies))
    return refused();
  s.frequency = hz;
  s.has_frequency = true;
  return taken();
}

KeyResult disc_selected(const toml::value& v, US& s, int) {
  if (!v.is_integer()) return refused();
  const int32_t written = low32(v.as_integer());
  s.disc_selected = std::max<int32_t>(written, 1);
  s.has_disc_selected = true;
  return (s.disc_selected == written && written == v.as_integer()) ? taken() : adjusted("1");
}

KeyResult rindo_timing_mode(const toml::value& v, US& s, int) {
  if (!v.is_string()) return refused();
  const std::string mode = ascii_lower(str(v));
  for (const char* known : k_rindo_timing_modes) {
    if (mode == known) {
      s.rindo_timing_mode = mode;
      s.has_rindo_timing_mode = true;
      return taken();
    }
  }
  return refused();
}

// ---- per-player keys --------------------------------------------------------------------------

KeyResult pad_device(const toml::value& v, US& s, int p) {
  if (!v.is_string()) return refused();
  if (str(v).empty()) return taken();
  s.pad_device[p] = str(v);
  s.has_pad_device[p] = true;
  return taken();
}

KeyResult pad_analog(const toml::value& v, US& s, int p) {
  if (!v.is_boolean()) return refused();
  s.pad_mode[p] = v.as_boolean() ? k_pad_mode_analog : k_pad_mode_digital;
  s.has_pad_mode[p] = true;
  return taken();
}

// Read after the analog flag, so the mode text wins when both are given. An unknown text reads
// as analog.
KeyResult pad_mode(const toml::value& v, US& s, int p) {
  if (!v.is_string()) return refused();
  const std::string& t = str(v);
  s.pad_mode[p] = pad_mode_from_settings_string(t, k_pad_mode_analog);
  s.has_pad_mode[p] = true;
  const std::string mode = ascii_lower(t);
  if (mode == "analog" || mode == "digital" || mode == "hybrid") return taken();
  return adjusted("\"analog\"");
}

KeyResult pad_deadzone(const toml::value& v, US& s, int p) {
  if (!v.is_integer() || !in_range64(v.as_integer(), 0, 32767)) return refused();
  s.pad_deadzone[p] = static_cast<int32_t>(v.as_integer());
  s.has_pad_deadzone[p] = true;
  return taken();
}

// ---- the table --------------------------------------------------------------------------------

struct KeyEntry {
  SettingsKeyInfo info;
  KeyReader read;
};

constexpr const char* k_bool = "true or false";
constexpr const char* k_player_prefix = "p#_";

// In reading order; the README's settings table is this table.
constexpr KeyEntry k_keys[] = {
    {{"video", "renderer", "one of \"software\", \"opengl\", \"vulkan\"", "\"opengl\""},
     choice<k_renderer_choices, &US::has_renderer, &US::renderer>},
    {{"video", "supersampling", "a whole number from 1 to 32", "1"},
     range64<1, 32, &US::has_supersampling, &US::supersampling>},
    {{"video", "internal_resolution",
      "one of \"native\", \"720p\", \"1080p\", \"1440p\", \"4k\", \"5k\", \"8k\", \"display\", "
      "or a number of lines from 2 to 8640",
      "none (supersampling decides)"},
     internal_resolution},
    {{"video", "window_width", "a whole number from 640 to 7680 (the launcher's window)", "none"},
     range64<640, 7680, &US::has_window_width, &US::window_width>},
    {{"video", "antialiasing", k_bool, "true"}, boolean<&US::has_antialiasing, &US::antialiasing>},
    {{"video", "texture_filtering", "one of \"nearest\", \"bilinear\"", "\"nearest\""},
     choice<k_texture_filtering_choices, &US::has_texture_filtering, &US::texture_filtering>},
    {{"video", "fmv_filter", "one of \"nearest\", \"bilinear\", \"sharp\", \"bicubic\"",
      "\"nearest\""},
     choice<k_fmv_filter_choices, &US::has_fmv_filter, &US::fmv_filter>},
    {{"video", "geometry_correction", k_bool, "false"},
     boolean<&US::has_geometry_correction, &US::geometry_correction>},
    {{"video", "perspective_texturing", k_bool, "false"},
     boolean<&US::has_perspective_texturing, &US::perspective_texturing>},
    {{"video", "crt_filter", "one of \"raw\", \"crt\", \"composite\", \"trinitron\"", "\"raw\""},
     choice<k_crt_filter_choices, &US::has_crt_filter, &US::crt_filter>},
    {{"video", "scanlines", k_bool, "false"}, boolean<&US::has_scanlines, &US::scanlines>},
    {{"video", "scanline_strength", "a decimal number from 0.0 to 1.0", "0.5"}, scanline_strength},
    {{"video", "auto_skip_fmv", k_bool, "false"},
     boolean<&US::has_auto_skip_fmv, &US::auto_skip_fmv>},
    {{"video", "turbo_loads", "true or false (no longer used: the Fast Loading mod does it)",
      "false"},
     boolean<&US::has_turbo_loads, &US::turbo_loads>},
    {{"video", "fast_boot", k_bool, "false"}, boolean<&US::has_fast_boot, &US::fast_boot>},
    {{"video", "bios_hle", k_bool, "true"}, boolean<&US::has_bios_hle, &US::bios_hle>},
    {{"video", "fullscreen", "0 (windowed), 1, 2, true or false", "0"}, fullscreen},
    {{"video", "low_latency_input", k_bool, "true"},
     boolean<&US::has_low_latency_input, &US::low_latency_input>},
    {{"video", "vsync", "one of \"on\", \"vsync\", \"off\", \"immediate\", \"adaptive\"", "\"on\""},
     choice<k_vsync_choices, &US::has_vsync, &US::vsync>},
    {{"video", "frame_interpolation", k_bool, "false"},
     boolean<&US::has_frame_interpolation, &US::frame_interpolation>},
    {{"video", "frame_interpolation_fps", "0 (the display's rate) or a whole number from 90 up",
      "0"},
     frame_interpolation_fps},
    {{"video", "aspect_ratio", "\"W:H\" from \"4:3\" to \"32:9\", terms 1 to 99", "\"4:3\""},
     aspect_ratio},
    {{"video", "adaptive_view", k_bool, "false"},
     boolean<&US::has_adaptive_view, &US::adaptive_view>},
    {{"video", "rewind", k_bool, "false"}, boolean<&US::has_rewind, &US::rewind>},
    {{"video", "rewind_depth", "one of 50, 100, 150, 200", "50"},
     snapped<k_rewind_depths, &US::has_rewind_depth, &US::rewind_depth>},
    {{"video", "rewind_interval", "one of 1, 4, 8, 12, 15", "15"},
     snapped<k_rewind_intervals, &US::has_rewind_interval, &US::rewind_interval>},
    {{"audio", "frequency", "one of 32000, 32040, 44100, 48000", "44100"}, frequency},
    {{"audio", "spu_hq", k_bool, "false"}, boolean<&US::has_spu_hq, &US::spu_hq>},
    {{"audio", "volume", "a whole number from 0 to 100 (percent)", "100"},
     range64<0, 100, &US::has_volume, &US::volume>},
    {{"hotkeys", "rewind_pad", "a pad code: 0, 1 to 26, 100 to 111, or 1001 to 2098151", "1272"},
     pad_code<&US::has_rewind_pad, &US::rewind_pad>},
    {{"hotkeys", "save_state_menu_pad", "a pad code: 0, 1 to 26, 100 to 111, or 1001 to 2098151",
      "2040"},
     pad_code<&US::has_save_state_menu_pad, &US::save_state_menu_pad>},
    {{"hotkeys", "fast_forward_pad", "a pad code: 0, 1 to 26, 100 to 111, or 1001 to 2098151",
      "1528"},
     pad_code<&US::has_fast_forward_pad, &US::fast_forward_pad>},
    {{"hotkeys", "fast_forward_toggle_pad",
      "a pad code: 0, 1 to 26, 100 to 111, or 1001 to 2098151", "0"},
     pad_code<&US::has_fast_forward_toggle_pad, &US::fast_forward_toggle_pad>},
    {{"launcher", "skip_launcher", k_bool, "false"},
     boolean<&US::has_skip_launcher, &US::skip_launcher>},
    {{"netplay", "player_name", "text", "none"}, text<&US::has_player_name, &US::player_name>},
    {{"netplay", "lobby_url", "text", "none"}, text<&US::has_lobby_url, &US::lobby_url>},
    {{"bios", "path", "a file path (relative: to the program's folder)", "the bundled BIOS"},
     path<&US::has_bios_path, &US::bios_path>},
    {{"disc", "path", "a file path (relative: to the program's folder)", "game.toml's disc"},
     path<&US::has_disc_path, &US::disc_path>},
    {{"disc", "selected", "a whole number from 1 (the disc of a multi-disc game)", "1"},
     disc_selected},
    {{"memcard", "dir", "a folder path (relative: to the program's folder)",
      "the program's folder"},
     path<&US::has_memcard_dir, &US::memcard_dir>},
    {{"memcard", "card1", "a file path (relative: to the program's folder)", "a card in dir"},
     path<&US::has_card1, &US::card1>},
    {{"memcard", "card2", "a file path (relative: to the program's folder)", "a card in dir"},
     path<&US::has_card2, &US::card2>},
    {{"memcard", "enable1", k_bool, "true"}, boolean<&US::has_enable1, &US::enable1>},
    {{"memcard", "enable2", k_bool, "true"}, boolean<&US::has_enable2, &US::enable2>},
    {{"localization", "language",
      "a language code of the game (its own or one of `game.toml`'s `[localization]` `languages`), "
      "e.g. \"en\"",
      "the game's own, \"en\""},
     text<&US::has_language, &US::language>},
    {{"rindo_timing", "mode",
      "one of \"stock\", \"off\", \"medium\", \"permissive\", \"easy\", \"custom\" (any case)",
      "\"stock\""},
     rindo_timing_mode},
    {{"rindo_timing", "extra_early", "a whole number from 0 to 60", "0"},
     range64<0, 60, &US::has_rindo_timing_extra_early, &US::rindo_timing_extra_early>},
    {{"rindo_timing", "extra_late", "a whole number from 0 to 60", "0"},
     range64<0, 60, &US::has_rindo_timing_extra_late, &US::rindo_timing_extra_late>},
    {{"controller", "p#_device", "\"keyboard\", \"none\", \"auto\" or a gamepad's name",
      "\"keyboard\" for player 1, else \"none\""},
     pad_device},
    {{"controller", "p#_analog", k_bool, "true"}, pad_analog},
    {{"controller", "p#_mode", "one of \"analog\", \"digital\" (\"hybrid\" reads as analog)",
      "\"analog\""},
     pad_mode},
    {{"controller", "p#_deadzone", "a whole number from 0 to 32767", "3277 (or deadzone)"},
     pad_deadzone},
    {{"controller", "multitap", k_bool, "true"}, boolean<&US::has_multitap, &US::multitap>},
    {{"controller", "multitap_analog", k_bool, "true"},
     boolean<&US::has_multitap_analog, &US::multitap_analog>},
    {{"controller", "deadzone", "a whole number from 0 to 32767", "3277"},
     range64<0, 32767, &US::has_deadzone, &US::deadzone>},
};

bool is_player_key(const char* name) { return std::string_view(name).starts_with(k_player_prefix); }

std::string key_name(const KeyEntry& e, int player) {
  if (!is_player_key(e.info.name)) return e.info.name;
  return fmt::format("p{}_{}", player + 1,
                     e.info.name + std::char_traits<char>::length(k_player_prefix));
}

// The note for a value that was refused or brought into range.
std::string value_note(const KeyEntry& e, const std::string& key, const toml::value& v,
                       const KeyResult& r) {
  const std::string head =
      fmt::format("[{}] {} = {} is not {}", e.info.table, key, shown(v), e.info.allowed);
  if (r.kind == KeyResult::adjusted) return fmt::format("{}; using {}", head, r.used);
  return fmt::format("{}; ignored, so game.toml's value or the default ({}) is used", head,
                     e.info.fallback);
}

bool table_is_known(const std::string& table) {
  return std::any_of(std::begin(k_keys), std::end(k_keys),
                     [&](const KeyEntry& e) { return table == e.info.table; });
}

// Reads the keys of one table that the file has, in table order, then notes the keys of that
// table the reader does not know.
void read_table(const std::string& name, const toml::table& table, US& s) {
  std::vector<std::string> known;
  for (const KeyEntry& e : k_keys) {
    if (name != e.info.table) continue;
    const int players = is_player_key(e.info.name) ? k_settings_max_players : 1;
    for (int p = 0; p < players; ++p) {
      const std::string key = key_name(e, p);
      known.push_back(key);
      const auto it = table.find(key);
      if (it == table.end()) continue;
      const KeyResult r = e.read(it->second, s, p);
      if (r.kind != KeyResult::taken) s.notes.push_back(value_note(e, key, it->second, r));
    }
  }
  for (const auto& [key, value] : table) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      s.notes.push_back(fmt::format("[{}] {} is not a setting; ignored", name, key));
  }
}

// The table-wide deadzone fills in every player that has none of its own.
void fill_player_deadzones(US& s) {
  if (!s.has_deadzone) return;
  for (int i = 0; i < k_settings_max_players; ++i) {
    if (s.has_pad_deadzone[i]) continue;
    s.pad_deadzone[i] = s.deadzone;
    s.has_pad_deadzone[i] = true;
  }
}

}  // namespace

std::span<const SettingsKeyInfo> user_settings_keys() {
  static const std::vector<SettingsKeyInfo> keys = [] {
    std::vector<SettingsKeyInfo> v;
    for (const KeyEntry& e : k_keys) v.push_back(e.info);
    return v;
  }();
  return keys;
}

UserSettings load_user_settings(const fs::path& path) {
  UserSettings s;
  if (path.empty()) return s;

  std::string bytes;
  std::string err;
  toml::value root;
  switch (read_file_bytes(path, bytes, err)) {
    case FileReadStatus::ok: break;
    case FileReadStatus::missing: return s;
    case FileReadStatus::failed:
      s.read_failed = true;
      s.read_error = err;
      return s;
  }
  try {
    root = parse_toml_text(bytes, path.string());
  } catch (const std::exception& e) {
    s.parse_failed = true;
    s.parse_error = e.what();
    return s;
  }

  // Tables in the order of the key table, so that every rule sees the values read before it.
  std::vector<std::string> order;
  for (const KeyEntry& e : k_keys) {
    if (std::find(order.begin(), order.end(), e.info.table) == order.end())
      order.emplace_back(e.info.table);
  }
  const auto& top = root.as_table();
  for (const std::string& name : order) {
    const auto it = top.find(name);
    if (it == top.end()) continue;
    if (!it->second.is_table()) {
      s.notes.push_back(
          fmt::format("{} = {} is not a table; its settings are ignored", name, shown(it->second)));
      continue;
    }
    read_table(name, it->second.as_table(), s);
  }
  for (const auto& [name, value] : top) {
    if (table_is_known(name)) continue;
    if (value.is_table())
      s.notes.push_back(fmt::format("[{}] is not a settings table; ignored", name));
    else
      s.notes.push_back(
          fmt::format("{} = {} stands outside the settings tables; ignored", name, shown(value)));
  }
  fill_player_deadzones(s);
  return s;
}

}  // namespace ZandrelV4
