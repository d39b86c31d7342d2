// Reader of the game.toml tables that configure the game program: localization, runtime (with
// its warm CD routes), rindo_timing, video, audio and controller. Strict: a present key with the
// wrong type or out of range ends loading; missing keys keep the defaults of RuntimeConfig.
#include "runtime_config.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config_paths.h"
#include "config_values.h"

namespace ZandrelV4 {

namespace {

using toml::value;
using Route = RuntimeConfig::WarmCdRoute;

// The largest signed 32-bit value, so an accepted LBA fits a signed as well as an unsigned 32-bit
// field.
constexpr int64_t k_max_lba = 0x7FFFFFFF;
constexpr size_t k_max_warm_routes = 16;
constexpr size_t k_max_route_lbas = 64;
// Applies to a route that gives no instant_max_per_frame of its own.
constexpr uint32_t k_default_route_instant_max = 32;
// Both floor bounds are inclusive and are compared with the address after its segment bits are
// removed.
constexpr uint32_t k_overlay_floor_lo = 0x10000;
constexpr uint32_t k_overlay_floor_hi = 0x7FFFFF;

// A key's value in a table, or null when absent (the TOML library throws when `table` is not a
// table).
const value* lookup(const value& table, const char* key) {
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// The cast to unsigned char is required because tolower has undefined behaviour for negative
// values, which bytes above 0x7F can be where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Throws on a value that is not a string; numbers and booleans are not converted to text.
std::string text_of(const value& v) { return toml::get<std::string>(v); }

[[noreturn]] void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// Keys of one table read in a fixed order; each step runs only when its key is present.
using Step = std::pair<const char*, std::function<void(const value&)>>;

// Steps run in the order listed here, not in the order of the file, so when two steps write one
// field the later one wins. Keys that match no step are passed over silently. The callables hold
// references to the caller's objects, which is sound because they all run before this returns.
void run_steps(const value& table, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    if (const value* v = lookup(table, step.first)) step.second(*v);
  }
}

auto to_bool(bool& field) {
  // Captures the field by reference, so the field must outlive the step. as_boolean throws on
  // other types, so 0 or 1 is not accepted in place of false or true.
  return [&field](const value& v) { field = v.as_boolean(); };
}

auto to_text(std::string& field, bool* presence = nullptr) {
  // The optional flag records that the key was given, even with an empty text, so a later reader
  // can tell a written value from a default.
  return [&field, presence](const value& v) {
    field = text_of(v);
    if (presence) *presence = true;
  };
}

// An integer compared with its range before it is narrowed; `message` has one {} for the value.
template <typename T>
auto to_ranged(T& field, int64_t lo, int64_t hi, const char* message, bool* presence = nullptr) {
  // Both bounds are inclusive and are tested on the full 64-bit value. Narrowing to 32 bits first
  // would turn 4294967297 into 1 and let it pass a 1..32 range. The flag is set last, so it
  // implies an accepted value.
  return [&field, lo, hi, message, presence](const value& v) {
    const int64_t n = v.as_integer();
    // The message arrives as a run-time pointer, which fmt accepts as a format string only through
    // fmt::runtime.
    if (n < lo || n > hi) fail(fmt::format(fmt::runtime(message), n));
    field = static_cast<T>(n);
    if (presence) *presence = true;
  };
}

auto to_low32(uint32_t& field) {
  // Keeps the low 32 bits without a range check, so 0x80012345 is stored unchanged and -1 becomes
  // 0xFFFFFFFF.
  return [&field](const value& v) { field = static_cast<uint32_t>(v.as_integer()); };
}

// One accepted spelling and the number stored for it. Several spellings may share a code.
struct TextCode {
  const char* text;
  int32_t code;
};

constexpr TextCode k_texture_filtering_codes[] = {{"nearest", 0}, {"bilinear", 1}};
constexpr TextCode k_fmv_filter_codes[] = {
    {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
constexpr TextCode k_renderer_codes[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
// Here five spellings give three codes: "on" and "vsync" store 1, "off" and "immediate" store 0,
// and "adaptive" stores -1.
constexpr TextCode k_vsync_codes[] = {
    {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
constexpr TextCode k_crt_filter_codes[] = {
    {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};

// Exact, case-sensitive match of a text against a code table.
auto to_code(int32_t& field, std::span<const TextCode> codes, const char* message) {
  // The span is copied into the step but still points at the table, so the table needs static
  // storage, as the constexpr arrays above have. The field is written only on a match: "vulkan"
  // stores 2 for the renderer, while "Vulkan" falls through to the error.
  return [&field, codes, message](const value& v) {
    const std::string t = text_of(v);
    for (const TextCode& c : codes) {
      if (t == c.text) {
        field = c.code;
        return;
      }
    }
    fail(fmt::format(fmt::runtime(message), t));
  };
}

// More lenient than the other readers: a list that is not an array is ignored, and an entry
// without a code is skipped. An entry that is not a table, or a code or label that is not a
// string, still throws.
void read_languages(const value& localization, RuntimeConfig& rc) {
  const value* list = lookup(localization, "languages");
  if (list == nullptr || !list->is_array()) return;
  for (const value& element : list->as_array()) {
    const value* code = lookup(element, "code");
    if (code == nullptr) continue;
    RuntimeConfig::LanguageOption option;
    option.code = text_of(*code);
    const value* label = lookup(element, "label");
    // A missing label falls back to the code, so an option with only the code "fr" is shown as
    // "fr".
    option.label = label ? text_of(*label) : option.code;
    // Entries with an empty code are dropped. The rest keep file order, and repeated codes are not
    // merged.
    if (!option.code.empty()) rc.languages.push_back(std::move(option));
  }
}

void read_warm_cd_route(const value& table, const std::string& context,
                        std::vector<Route>& routes) {
  // Shared by the single-table form and the array form. Both append to the same vector, so the
  // duplicate test below also spans the two forms. The route is added as the last step, after all
  // its checks have passed.
  const value* arm = lookup(table, "arm_lba");
  const value* lbas = lookup(table, "lbas");
  if (arm == nullptr || lbas == nullptr) fail(context + " arm_lba and lbas are required");

  Route route;
  const int64_t arm_lba = arm->as_integer();
  // Tested as a 64-bit value before the cast, so a negative number cannot turn into a large
  // unsigned one.
  if (arm_lba < 0 || arm_lba > k_max_lba)
    fail(fmt::format("{} arm_lba out of range: {}", context, arm_lba));
  route.arm_lba = static_cast<uint32_t>(arm_lba);

  const auto& list = lbas->as_array();
  // Besides limiting the size, this guarantees at least one LBA, which the calls to front()
  // further down depend on.
  if (list.empty() || list.size() > k_max_route_lbas)
    fail(context + " lbas must contain 1..64 entries");
  for (const value& entry : list) {
    const int64_t lba = entry.as_integer();
    if (lba < 0 || lba > k_max_lba) fail(fmt::format("{} LBA out of range: {}", context, lba));
    // The order of the file is kept, and the first entry matters most: together with arm_lba it
    // identifies the route.
    route.lbas.push_back(static_cast<uint32_t>(lba));
  }

  // The default is set first and replaced only when the key is present and within 1..4096.
  route.instant_max_per_frame = k_default_route_instant_max;
  if (const value* cap = lookup(table, "instant_max_per_frame")) {
    const int64_t n = cap->as_integer();
    if (n < 1 || n > 4096) {
      fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, n));
    }
    route.instant_max_per_frame = static_cast<uint32_t>(n);
  }

  for (const Route& other : routes) {
    // Only the arm LBA and the first LBA are compared. With arm 100, the lists {200, 201} and
    // {200, 300} clash, while {200} and {201} can coexist.
    if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
      fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, route.arm_lba,
                       route.lbas.front()));
    }
  }
  routes.push_back(std::move(route));
}

void read_warm_cd_routes(const value& v, std::vector<Route>& routes) {
  // The array test must come first: as_array would otherwise throw the library's own type error
  // instead of this message.
  if (!v.is_array() || v.as_array().empty() || v.as_array().size() > k_max_warm_routes) {
    fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
  }
  const auto& list = v.as_array();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
    // The index in the message counts from zero, so "entry 1" is the second route in the file.
    read_warm_cd_route(list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), routes);
  }
}

// A folder below the project root: no NUL, not absolute (POSIX or drive-letter form), no "..".
void check_project_relative(const std::string& dir) {
  static const char* const k_context = "runtime.overlay_capture_persist_dir";
  // A C string interface would stop at a NUL, so the path it used could be shorter than the one
  // checked here.
  if (dir.find('\0') != std::string::npos)
    fail(fmt::format("{} must not contain a NUL byte", k_context));
  // Matches a letter followed by a colon, so "C:cache" is refused just like "C:/cache".
  const bool drive =
      dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
  // The caller passes only non-empty text, so there is a first character to look at. The backslash
  // test also covers network paths, which begin with two of them.
  if (dir[0] == '/' || dir[0] == '\\' || drive)
    fail(fmt::format("{} must be project-relative", k_context));
  size_t start = 0;
  // Walks the components between slashes of either kind. The loop may run with start equal to the
  // size, where a trailing slash leaves an empty last component; compare accepts that position but
  // would throw beyond it. After the last component, start becomes size + 1 and the loop ends.
  while (start <= dir.size()) {
    const size_t end = dir.find_first_of("/\\", start);
    const size_t stop = end == std::string::npos ? dir.size() : end;
    // Compares a whole component, not a substring. In "a/../b" the second component starts at 2
    // and has length 2, so it is refused, whereas a folder named "..a" passes.
    if (dir.compare(start, stop - start, "..") == 0) {
      fail(fmt::format("{} must stay inside the project", k_context));
    }
    start = stop + 1;
  }
}

// Takes either a hex string or a TOML integer; both end in the same range check on the physical
// address.
void read_overlay_region_floor(const value& v, RuntimeConfig& rc) {
  static const char* const k_range = "(0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed)";
  uint32_t floor = 0;
  if (v.is_string()) {
    floor = static_cast<uint32_t>(parse_hex(text_of(v), "runtime.overlay_region_floor"));
  } else {
    const int64_t n = v.as_integer();
    // Ensures the integer fits 32 bits before the cast; otherwise its upper bits would be lost and
    // a wrong address could pass the next check.
    if (n < 0 || n > 0xFFFFFFFFll)
      fail(fmt::format("[runtime] overlay_region_floor out of range {}: {}", k_range, n));
    floor = static_cast<uint32_t>(n);
  }
  // Strips the segment bits for the check: 0x80100000 becomes 0x00100000 and is accepted, while
  // 0x80008000 becomes 0x8000 and lies below the lower bound.
  const uint32_t physical = floor & 0x1FFFFFFFu;
  if (physical < k_overlay_floor_lo || physical > k_overlay_floor_hi) {
    fail(fmt::format("[runtime] overlay_region_floor out of range {}: 0x{:08X}", k_range, floor));
  }
  // The floor is stored as written, with any segment prefix still in place, so a reader that
  // compares physical addresses has to mask it.
  rc.overlay_region_floor = floor;
  rc.has_overlay_region_floor = true;
}

void read_runtime_table(const value& runtime, const std::filesystem::path& project_root,
                        RuntimeConfig& rc) {
  // Order matters where steps share a target: warm_cd_route is listed before warm_cd_routes, so
  // the single route comes first in the combined list.
  run_steps(
      runtime,
      {
          {"language", to_text(rc.language)},
          {"debug_port",
           to_ranged(rc.debug_port, 0, 65535, "[runtime] debug_port out of range (0..65535): {}",
                     &rc.has_debug_port)},
          {"window_title", to_text(rc.window_title, &rc.has_window_title)},
          {"controller",
           [&rc](const value& v) {
             // Lowercased before the check, so "DualShock" is accepted and stored as "dualshock".
             rc.controller = lower(text_of(v));
             if (rc.controller != "digital" && rc.controller != "dualshock") {
               fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'",
                                rc.controller));
             }
             // Set after validation, so a true flag goes with one of the two accepted names.
             rc.has_controller = true;
           }},
          {"memcard_dir",
           [&rc, &project_root](const value& v) {
             rc.memcard_dir = host_resolve(project_root, std::filesystem::path(text_of(v)));
             rc.has_memcard_dir = true;
           }},
          {"disc_speed", to_text(rc.disc_speed, &rc.has_disc_speed)},
          {"instant_max_per_frame",
           to_ranged(rc.instant_max_per_frame, 1, 4096,
                     "[runtime] instant_max_per_frame out of range (1..4096): {}",
                     &rc.has_instant_max_per_frame)},
          {"warm_cd_route",
           [&rc](const value& v) {
             // Only a warning: the old form is still read, under the same rules as an entry of the
             // array form.
             std::fputs(
                 "zandrel: warning: [runtime.warm_cd_route] is deprecated; use "
                 "[[runtime.warm_cd_routes]]\n",
                 stderr);
             read_warm_cd_route(v, "[runtime.warm_cd_route]", rc.warm_cd_routes);
           }},
          {"warm_cd_routes", [&rc](const value& v) { read_warm_cd_routes(v, rc.warm_cd_routes); }},
          {"fast_boot", to_bool(rc.fast_boot)},
          {"openbios", to_bool(rc.openbios)},
          {"bios_hle", to_bool(rc.bios_hle)},
          {"bios_hle_keep_intro", to_bool(rc.bios_hle_keep_intro)},
          {"hide_hidden_mod_features", to_bool(rc.hide_hidden_mod_features)},
          {"hle_scheduler", to_bool(rc.hle_scheduler)},
          {"overlay_cache", to_bool(rc.overlay_cache)},
          {"overlay_capture_history", to_bool(rc.overlay_capture_history)},
          {"overlay_capture_persist_dir",
           [&rc](const value& v) {
             rc.overlay_capture_persist_dir = text_of(v);
             // An empty text is valid and skips the path check, which needs at least one
             // character.
             if (!rc.overlay_capture_persist_dir.empty())
               check_project_relative(rc.overlay_capture_persist_dir);
           }},
          {"turbo_loads", [&rc](const value& v) { rc.turbo_loads = v.as_boolean(); }},
          {"offer_turbo_loads", [&rc](const value& v) { rc.offer_turbo_loads = v.as_boolean(); }},
          {"turbo_audio_sink", to_bool(rc.turbo_audio_sink)},
          {"idle_skip", to_bool(rc.idle_skip)},
          {"overlay_autocompile_cmd",
           [&rc](const value& v) {
             rc.overlay_autocompile_cmd = text_of(v);
             // This flag means "not empty" rather than "key present", unlike the one set by
             // to_text, so a command written as an empty string counts as not configured.
             rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
           }},
          {"overlay_autocompile_cmd_tcc",
           [&rc](const value& v) {
             rc.overlay_autocompile_cmd_tcc = text_of(v);
             // Same rule as for the other command: an empty text leaves the flag false.
             rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
           }},
          {"overlay_backend", to_text(rc.overlay_backend)},
          {"overlay_region_floor", [&rc](const value& v) { read_overlay_region_floor(v, rc); }},
          {"overlay_native_block",
           [&rc](const value& v) {
             rc.overlay_native_block = parse_hex_list(v, "runtime.overlay_native_block");
           }},
      });
}

void read_rindo_timing(const value& table, RuntimeConfig& rc) {
  // Set as soon as the table exists, even when it is empty and every timing field keeps its
  // default.
  rc.has_rindo_timing = true;
  run_steps(table,
            {
                {"mode", [&rc](const value& v) { rc.rindo_timing_mode = lower(text_of(v)); }},
                {"extra_early", to_ranged(rc.rindo_timing_extra_early, 0, 60,
                                          "[rindo_timing] extra_early out of range (0..60): {}")},
                {"extra_late", to_ranged(rc.rindo_timing_extra_late, 0, 60,
                                         "[rindo_timing] extra_late out of range (0..60): {}")},
            });
}

void read_video_table(const value& video, RuntimeConfig& rc) {
  static const char* const k_ir_message =
      "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
      "number of lines";
  run_steps(
      video,
      {
          {"supersampling",
           to_ranged(rc.supersampling, 1, 32, "[video] supersampling out of range (1..32): {}")},
          {"depth24_trailing_margin",
           to_ranged(rc.depth24_trailing_margin, 0, 64,
                     "[video] depth24_trailing_margin out of range (0..64): {}")},
          {"internal_resolution",
           [&rc](const value& v) {
             // A text goes through psx_ir_parse, while a TOML integer is taken directly as a line
             // count. The result lands in the same field either way.
             if (v.is_string()) {
               const std::string t = text_of(v);
               int32_t lines = 0;
               // An embedded NUL would cut the text short of what the file says.
               if (t.find('\0') != std::string::npos || !psx_ir_parse(t.c_str(), &lines))
                 fail(k_ir_message);
               // Stored only after a successful parse, so the zero that initialises lines is not
               // mistaken for a parsed result.
               rc.internal_resolution = lines;
             } else if (v.is_integer()) {
               const int64_t n = v.as_integer();
               // Both ends are allowed: 2 and 8640 pass, 1 and 8641 do not. The test comes before
               // the narrowing to 32 bits.
               if (n < 2 || n > 8640) fail(k_ir_message);
               rc.internal_resolution = static_cast<int32_t>(n);
             } else {
               // Floats, booleans, dates, arrays and tables end up here and get the same message
               // as an unknown name.
               fail(k_ir_message);
             }
           }},
          {"resolution_reference_lines",
           to_ranged(rc.resolution_reference_lines, 120, 1024,
                     "[video] resolution_reference_lines out of range (120..1024): {}")},
          {"window_width",
           [&rc](const value& v) {
             const int64_t n = v.as_integer();
             // Zero is let through as a special value and stored unchanged; any other width must
             // be at least 640 and at most 7680.
             if (n != 0 && (n < 640 || n > 7680))
               fail(fmt::format("[video] window_width out of range (640..7680): {}", n));
             rc.window_width = static_cast<int32_t>(n);
           }},
          {"antialiasing", to_bool(rc.antialiasing)},
          {"texture_filtering",
           to_code(rc.texture_filtering, k_texture_filtering_codes,
                   "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}")},
          {"fmv_filter", to_code(rc.fmv_filter, k_fmv_filter_codes,
                                 "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" "
                                 "or \"bicubic\": {}")},
          {"renderer",
           to_code(rc.renderer, k_renderer_codes,
                   "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}")},
          {"offer_vulkan", to_bool(rc.offer_vulkan)},
          {"geometry_correction", to_bool(rc.geometry_correction)},
          {"perspective_texturing", to_bool(rc.perspective_texturing)},
          {"pgxp_cpu_mode", to_bool(rc.pgxp_cpu_mode)},
          {"pgxp_tolerance", [&rc](const value& v) { rc.pgxp_tolerance = v.as_floating(); }},
          {"pgxp_position_fallback", to_bool(rc.pgxp_position_fallback)},
          {"pgxp_preserve_projection", to_bool(rc.pgxp_preserve_projection)},
          {"pgxp_mod_only", to_bool(rc.pgxp_mod_only)},
          {"crt_filter",
           to_code(rc.crt_filter, k_crt_filter_codes,
                   "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}")},
          {"scanlines", to_bool(rc.scanlines)},
          {"scanline_strength",
           [&rc](const value& v) {
             // as_floating does not convert integers, so the file must say 1.0 and not 1.
             // Out-of-range strengths are clamped instead of refused: 1.5 becomes 1.0 and -0.2
             // becomes 0.0.
             const double s = v.as_floating();
             // A NaN strength would poison the blend; it counts as no scanline darkening.
             rc.scanline_strength = std::isnan(s) ? 0.0 : (s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s));
           }},
          {"auto_skip_fmv", to_bool(rc.auto_skip_fmv)},
          {"offer_skip_fmv", to_bool(rc.offer_skip_fmv)},
          {"fmv_skip_total_table", to_low32(rc.fmv_skip_total_table)},
          {"fmv_skip_movie_id", to_low32(rc.fmv_skip_movie_id)},
          {"fmv_skip_end_total", to_low32(rc.fmv_skip_end_total)},
          {"fmv_skip_no_xa", to_bool(rc.fmv_skip_no_xa)},
          {"fmv_skip_no_xa_hold",
           [&rc](const value& v) {
             const uint32_t hold = static_cast<uint32_t>(v.as_integer());
             if (hold < 4 || hold > 3600)
               fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
             rc.fmv_skip_no_xa_hold = hold;
           }},
          {"low_latency_input", to_bool(rc.low_latency_input)},
          {"texture_window_batching", to_bool(rc.texture_window_batching)},
          {"vsync", to_code(rc.vsync, k_vsync_codes,
                            "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}")},
          {"frame_interpolation", to_bool(rc.frame_interpolation)},
          {"frame_interpolation_fps",
           [&rc](const value& v) {
             const int32_t fps = static_cast<int32_t>(static_cast<uint32_t>(v.as_integer()));
             // Zero is the one value below 90 that passes: 60 is refused and 90 is accepted.
             if (fps != 0 && fps < 90)
               fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
             rc.frame_interpolation_fps = fps;
           }},
          {"offer_frame_interpolation", to_bool(rc.offer_frame_interpolation)},
          {"aspect_ratio",
           [&rc](const value& v) {
             const std::string t = text_of(v);
             // The numerator and denominator are handed over as fields of rc. If parsing fails,
             // the exception discards rc as a whole, so a half-written ratio never reaches the
             // caller.
             if (!parse_aspect_ratio(t, rc.aspect_num, rc.aspect_den)) {
               fail(
                   fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no "
                               "wider than 32:9 "
                               "(e.g. \"4:3\", \"16:9\"): {}",
                               t));
             }
           }},
      });
}

void read_audio_table(const value& audio, RuntimeConfig& rc) {
  run_steps(audio, {
                       {"buffer_ms", to_ranged(rc.buffer_ms, 30, 500,
                                               "[audio] buffer_ms out of range (30..500): {}")},
                       {"spu_hq", to_bool(rc.spu_hq)},
                   });
}

void read_controller_table(const value& controller, RuntimeConfig& rc) {
  // Builds a step for one or both players; a null pointer leaves that player's mode alone. The
  // pointers are captured by value because the builder's parameters are gone by the time the step
  // runs.
  auto from_bool = [&rc](int32_t* p1, int32_t* p2) {
    return [&rc, p1, p2](const value& v) {
      // A boolean can select only these two modes.
      const int32_t mode = v.as_boolean() ? k_pad_mode_analog : k_pad_mode_digital;
      if (p1) *p1 = mode;
      if (p2) *p2 = mode;
      rc.has_pad_modes = true;
    };
  };
  auto from_text = [&rc](int32_t* p1, int32_t* p2) {
    return [&rc, p1, p2](const value& v) {
      // The mode comes from pad_mode_from_string; the step itself raises an error only when the
      // value is not a string.
      const int32_t mode = pad_mode_from_string(text_of(v), k_pad_mode_analog);
      if (p1) *p1 = mode;
      if (p2) *p2 = mode;
      rc.has_pad_modes = true;
    };
  };
  // The returned step refers to the members of rc passed in, not to the parameters, so it stays
  // valid after the builder returns. An empty device name resets the flag to false.
  auto device = [](std::string& field, bool& presence) {
    return [&field, &presence](const value& v) {
      field = text_of(v);
      presence = !field.empty();
    };
  };
  // The listed order sets the precedence: within each group the shared default precedes the
  // per-player keys, and the text keys follow the boolean ones. With default_analog true and
  // p1_mode "digital", player two stays analog while p1_mode decides player one. A default_mode
  // key likewise overwrites an earlier p1_analog.
  run_steps(
      controller,
      {
          {"default_analog", from_bool(&rc.p1_mode, &rc.p2_mode)},
          {"p1_analog", from_bool(&rc.p1_mode, nullptr)},
          {"p2_analog", from_bool(nullptr, &rc.p2_mode)},
          {"default_mode", from_text(&rc.p1_mode, &rc.p2_mode)},
          {"p1_mode", from_text(&rc.p1_mode, nullptr)},
          {"p2_mode", from_text(nullptr, &rc.p2_mode)},
          {"p1_device", device(rc.p1_device, rc.has_p1_device)},
          {"p2_device", device(rc.p2_device, rc.has_p2_device)},
          {"lock_mode", to_bool(rc.lock_mode)},
          {"lock_device", to_bool(rc.lock_device)},
          {"deadzone",
           to_ranged(rc.deadzone, 0, 32767, "[controller] deadzone out of range (0..32767): {}",
                     &rc.has_deadzone)},
          {"multitap_port",
           to_ranged(rc.multitap_port, 1, 2, "[controller] multitap_port must be 1 or 2, got {}",
                     &rc.has_multitap_port)},
          {"multitap_analog",
           [&rc](const value& v) {
             rc.multitap_analog = v.as_boolean();
             // Records that the key was written, so an explicit false can be told apart from an
             // absent key.
             rc.has_multitap_analog = true;
           }},
          {"legacy_pad_config", to_bool(rc.legacy_pad_config)},
          {"anti_deadzone", to_ranged(rc.anti_deadzone, 0, 32767,
                                      "[controller] anti_deadzone out of range (0..32767): {}",
                                      &rc.has_anti_deadzone)},
      });
}

}  // namespace

RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root) {
  // Built as a local value: if any reader throws, the partly filled result is discarded and the
  // caller receives nothing.
  RuntimeConfig rc;
  if (const value* localization = lookup(root, "localization")) {
    // Both keys write the same field, and "default" runs second. With language "en" and default
    // "fr", the result so far is "fr".
    run_steps(*localization, {
                                 {"language", to_text(rc.language)},
                                 {"default", to_text(rc.language)},
                             });
    read_languages(*localization, rc);
  }
  // Has to stay after the localization step, because [runtime] language writes the same field and
  // is meant to win here: a value of "de" replaces the "fr" chosen above.
  if (const value* runtime = lookup(root, "runtime"))
    read_runtime_table(*runtime, project_root, rc);
  // This table and the ones after it are independent of each other, and a missing one just leaves
  // its defaults in place.
  if (const value* rindo = lookup(root, "rindo_timing")) read_rindo_timing(*rindo, rc);
  if (const value* video = lookup(root, "video")) read_video_table(*video, rc);
  if (const value* audio = lookup(root, "audio")) read_audio_table(*audio, rc);
  if (const value* controller = lookup(root, "controller")) read_controller_table(*controller, rc);
  return rc;
}

}  // namespace ZandrelV4
