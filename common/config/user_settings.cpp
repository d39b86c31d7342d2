// The lenient settings.toml reader: every key is checked on its own and a key of the wrong type
// or out of range stays absent, so one bad hand edit never costs the player the other settings.
// Only a file that cannot be read (read_failed) or parsed (parse_failed) at all counts as failed.
#include "user_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "atomic_file.h"
#include "config_values.h"
#include "toml_read.h"

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;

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
constexpr uint64_t k_max_deadzone = 32767;
constexpr uint64_t k_max_rindo_extra = 60;
constexpr int32_t k_min_interpolation_fps = 90;

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Reads one table's keys; each accessor stores a value and sets its flag only when the key is
// present, has the right TOML type and passes its check.
class TableReader {
 public:
  explicit TableReader(const toml::value* table) : table_(table) {}

  const toml::value* find(const std::string& key) const {
    const auto& t = table_->as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
  }

  void boolean(const std::string& key, bool& has, bool& out) const {
    const toml::value* v = find(key);
    if (v == nullptr || !v->is_boolean()) return;
    out = v->as_boolean();
    has = true;
  }

  // A string matched exactly against choices.
  void choice(const std::string& key, std::span<const SettingsChoice> choices, bool& has,
              int32_t& out) const {
    const std::string* s = string(key);
    if (s == nullptr) return;
    for (const SettingsChoice& c : choices) {
      if (*s == c.text) {
        out = c.code;
        has = true;
        return;
      }
    }
  }

  void range64(const std::string& key, uint64_t lo, uint64_t hi, bool& has, int32_t& out) const {
    const toml::value* v = find(key);
    if (v == nullptr || !v->is_integer() || !in_range64(v->as_integer(), lo, hi)) return;
    out = static_cast<int32_t>(v->as_integer());
    has = true;
  }

  const toml::value* integer(const std::string& key) const {
    const toml::value* v = find(key);
    return (v != nullptr && v->is_integer()) ? v : nullptr;
  }

  const std::string* string(const std::string& key) const {
    const toml::value* v = find(key);
    if (v == nullptr || !v->is_string()) return nullptr;
    const std::string& s = v->as_string();
    return &s;
  }

  void text(const std::string& key, bool& has, std::string& out) const {
    const std::string* s = string(key);
    if (s == nullptr || s->empty()) return;
    out = *s;
    has = true;
  }

  // A NUL inside the text would silently cut the path short at every system call.
  void path(const std::string& key, bool& has, fs::path& out) const {
    const std::string* s = string(key);
    if (s == nullptr || s->empty() || s->find('\0') != std::string::npos) return;
    out = fs::path(*s);
    has = true;
  }

 private:
  const toml::value* table_;
};

void read_video(const TableReader& t, UserSettings& s) {
  t.choice("renderer", k_renderer_choices, s.has_renderer, s.renderer);
  t.range64("supersampling", 1, 32, s.has_supersampling, s.supersampling);
  if (const toml::value* v = t.find("internal_resolution")) {
    int32_t lines = 0;
    if (v->is_string()) {
      const std::string& text = v->as_string();
      // The preset rule reads a NUL-terminated text; an embedded NUL is not part of it.
      if (text.find('\0') == std::string::npos && psx_ir_parse(text.c_str(), &lines) == 1) {
        s.internal_resolution = lines;
        s.has_internal_resolution = true;
      }
    } else if (v->is_integer() && in_range64(v->as_integer(), 2, 8640)) {
      s.internal_resolution = static_cast<int32_t>(v->as_integer());
      s.has_internal_resolution = true;
    }
  }
  t.range64("window_width", 640, 7680, s.has_window_width, s.window_width);
  t.boolean("antialiasing", s.has_antialiasing, s.antialiasing);
  t.choice("texture_filtering", k_texture_filtering_choices, s.has_texture_filtering,
           s.texture_filtering);
  t.choice("fmv_filter", k_fmv_filter_choices, s.has_fmv_filter, s.fmv_filter);
  t.boolean("geometry_correction", s.has_geometry_correction, s.geometry_correction);
  t.boolean("perspective_texturing", s.has_perspective_texturing, s.perspective_texturing);
  t.choice("crt_filter", k_crt_filter_choices, s.has_crt_filter, s.crt_filter);
  t.boolean("scanlines", s.has_scanlines, s.scanlines);
  if (const toml::value* v = t.find("scanline_strength");
      v != nullptr && v->is_floating() && !std::isnan(v->as_floating())) {
    s.scanline_strength = std::clamp(static_cast<double>(v->as_floating()), 0.0, 1.0);
    s.has_scanline_strength = true;
  }
  t.boolean("auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
  t.boolean("turbo_loads", s.has_turbo_loads, s.turbo_loads);
  t.boolean("fast_boot", s.has_fast_boot, s.fast_boot);
  t.boolean("bios_hle", s.has_bios_hle, s.bios_hle);
  if (const toml::value* v = t.find("fullscreen")) {
    if (v->is_integer()) {
      const int32_t mode = low32(v->as_integer());
      s.fullscreen = (mode >= 0 && mode <= 2) ? mode : 0;
      s.has_fullscreen = true;
    } else if (v->is_boolean()) {
      s.fullscreen = v->as_boolean() ? 1 : 0;
      s.has_fullscreen = true;
    }
  }
  t.boolean("low_latency_input", s.has_low_latency_input, s.low_latency_input);
  t.choice("vsync", k_vsync_choices, s.has_vsync, s.vsync);
  t.boolean("frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
  if (const toml::value* v = t.integer("frame_interpolation_fps")) {
    const int32_t fps = low32(v->as_integer());
    if (fps == 0 || fps >= k_min_interpolation_fps) {
      s.frame_interpolation_fps = fps;
      s.has_frame_interpolation_fps = true;
    }
  }
  if (const std::string* text = t.string("aspect_ratio")) {
    if (parse_aspect_ratio(*text, s.aspect_num, s.aspect_den)) s.has_aspect_ratio = true;
  }
  t.boolean("adaptive_view", s.has_adaptive_view, s.adaptive_view);
  t.boolean("rewind", s.has_rewind, s.rewind);
  if (const toml::value* v = t.integer("rewind_depth")) {
    s.rewind_depth = snap_to_nearest(low32(v->as_integer()), k_rewind_depths);
    s.has_rewind_depth = true;
  }
  if (const toml::value* v = t.integer("rewind_interval")) {
    s.rewind_interval = snap_to_nearest(low32(v->as_integer()), k_rewind_intervals);
    s.has_rewind_interval = true;
  }
}

void read_audio(const TableReader& t, UserSettings& s) {
  if (const toml::value* v = t.integer("frequency")) {
    const int32_t hz = low32(v->as_integer());
    if (std::find(std::begin(k_frequencies), std::end(k_frequencies), hz) !=
        std::end(k_frequencies)) {
      s.frequency = hz;
      s.has_frequency = true;
    }
  }
  t.boolean("spu_hq", s.has_spu_hq, s.spu_hq);
}

void read_hotkeys(const TableReader& t, UserSettings& s) {
  t.range64("rewind_pad", 0, k_max_pad_binding, s.has_rewind_pad, s.rewind_pad);
  t.range64("save_state_menu_pad", 0, k_max_pad_binding, s.has_save_state_menu_pad,
            s.save_state_menu_pad);
  t.range64("fast_forward_pad", 0, k_max_pad_binding, s.has_fast_forward_pad,
            s.fast_forward_pad);
  t.range64("fast_forward_toggle_pad", 0, k_max_pad_binding, s.has_fast_forward_toggle_pad,
            s.fast_forward_toggle_pad);
}

void read_launcher(const TableReader& t, UserSettings& s) {
  t.boolean("skip_launcher", s.has_skip_launcher, s.skip_launcher);
}

void read_netplay(const TableReader& t, UserSettings& s) {
  t.text("player_name", s.has_player_name, s.player_name);
  t.text("lobby_url", s.has_lobby_url, s.lobby_url);
}

void read_bios(const TableReader& t, UserSettings& s) {
  t.path("path", s.has_bios_path, s.bios_path);
}

void read_disc(const TableReader& t, UserSettings& s) {
  t.path("path", s.has_disc_path, s.disc_path);
  if (const toml::value* v = t.integer("selected")) {
    s.disc_selected = std::max<int32_t>(low32(v->as_integer()), 1);
    s.has_disc_selected = true;
  }
}

void read_memcard(const TableReader& t, UserSettings& s) {
  t.path("dir", s.has_memcard_dir, s.memcard_dir);
  t.path("card1", s.has_card1, s.card1);
  t.path("card2", s.has_card2, s.card2);
  t.boolean("enable1", s.has_enable1, s.enable1);
  t.boolean("enable2", s.has_enable2, s.enable2);
}

void read_localization(const TableReader& t, UserSettings& s) {
  t.text("language", s.has_language, s.language);
}

void read_rindo_timing(const TableReader& t, UserSettings& s) {
  if (const std::string* text = t.string("mode")) {
    const std::string mode = ascii_lower(*text);
    for (const char* known : k_rindo_timing_modes) {
      if (mode == known) {
        s.rindo_timing_mode = mode;
        s.has_rindo_timing_mode = true;
        break;
      }
    }
  }
  t.range64("extra_early", 0, k_max_rindo_extra, s.has_rindo_timing_extra_early,
            s.rindo_timing_extra_early);
  t.range64("extra_late", 0, k_max_rindo_extra, s.has_rindo_timing_extra_late,
            s.rindo_timing_extra_late);
}

void read_controller(const TableReader& t, UserSettings& s) {
  for (int i = 0; i < k_settings_max_players; ++i) {
    const std::string p = fmt::format("p{}_", i + 1);
    t.text(p + "device", s.has_pad_device[i], s.pad_device[i]);
    if (const toml::value* v = t.find(p + "analog"); v != nullptr && v->is_boolean()) {
      s.pad_mode[i] = v->as_boolean() ? k_pad_mode_analog : k_pad_mode_digital;
      s.has_pad_mode[i] = true;
    }
    // Read after the analog flag, so the mode text wins when both are given.
    if (const std::string* text = t.string(p + "mode")) {
      s.pad_mode[i] = pad_mode_from_settings_string(*text, k_pad_mode_analog);
      s.has_pad_mode[i] = true;
    }
    t.range64(p + "deadzone", 0, k_max_deadzone, s.has_pad_deadzone[i], s.pad_deadzone[i]);
  }
  t.boolean("multitap", s.has_multitap, s.multitap);
  t.boolean("multitap_analog", s.has_multitap_analog, s.multitap_analog);
  t.range64("deadzone", 0, k_max_deadzone, s.has_deadzone, s.deadzone);
  // The table-wide deadzone fills in every player that has none of its own.
  if (s.has_deadzone) {
    for (int i = 0; i < k_settings_max_players; ++i) {
      if (s.has_pad_deadzone[i]) continue;
      s.pad_deadzone[i] = s.deadzone;
      s.has_pad_deadzone[i] = true;
    }
  }
}

struct TableStep {
  const char* name;
  void (*read)(const TableReader&, UserSettings&);
};

constexpr TableStep k_table_steps[] = {
    {"video", read_video},       {"audio", read_audio},
    {"hotkeys", read_hotkeys},   {"launcher", read_launcher},
    {"netplay", read_netplay},   {"bios", read_bios},
    {"disc", read_disc},         {"memcard", read_memcard},
    {"localization", read_localization}, {"rindo_timing", read_rindo_timing},
    {"controller", read_controller},
};

}  // namespace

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

  for (const TableStep& step : k_table_steps) {
    const auto& top = root.as_table();
    const auto it = top.find(step.name);
    // A top-level key of that name that is not a table counts as an absent table.
    if (it == top.end() || !it->second.is_table()) continue;
    step.read(TableReader(&it->second), s);
  }
  return s;
}

}  // namespace ZandrelV4
