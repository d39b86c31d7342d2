// UserSettings: the player's own overrides from settings.toml beside the game program, each a
// presence flag plus a value so start-up applies only what the file holds, and the lenient reader
// load_user_settings (a bad value is skipped with a note saying so, never fatal), driven by the
// table of keys user_settings_keys. The writer is settings_writer.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ZandrelV4 {

inline constexpr int k_settings_max_players = 5;
// One tenth of the full stick range 32767.
inline constexpr int32_t k_default_pad_deadzone = 3277;

struct UserSettings {
  bool parse_failed = false;  // the file was read but is not valid TOML (or not valid UTF-8)
  std::string parse_error;    // with parse_failed: why (the file, and the line or byte offset)
  bool read_failed = false;   // the file exists but could not be read (read_error says why)
  std::string read_error;
  // One line per key whose value was refused or changed, and per key or table the reader does
  // not know: the key, the value as written and what is used instead. Start-up prints them.
  std::vector<std::string> notes;

  // [video]
  bool has_renderer = false;
  int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  bool has_supersampling = false;
  int32_t supersampling = 1;
  bool has_internal_resolution = false;
  int32_t internal_resolution = 0;  // lines, or a preset's value (1 native, -1 display)
  bool has_window_width = false;
  int32_t window_width = 1280;
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
  bool has_fmv_filter = false;
  int32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool has_scanlines = false;
  bool scanlines = false;
  bool has_scanline_strength = false;
  double scanline_strength = 0.5;
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;  // read only: the writer drops it
  bool turbo_loads = false;
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  int32_t fullscreen = 0;  // 0 to 2
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_vsync = false;
  int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int32_t frame_interpolation_fps = 0;
  // [launcher]
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  // [netplay]
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  // [video] again
  bool has_aspect_ratio = false;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  int32_t rewind_depth = 50;
  bool has_rewind_interval = false;
  int32_t rewind_interval = 15;
  // [hotkeys]: gamepad binding codes (0 none, 1-26 button with Select, 100-111 stick direction
  // with Select, above 1000 a chord whose bits, less 1000, name the buttons held together).
  bool has_rewind_pad = false;
  int32_t rewind_pad = 1272;
  bool has_save_state_menu_pad = false;
  int32_t save_state_menu_pad = 2040;
  bool has_fast_forward_pad = false;
  int32_t fast_forward_pad = 1528;
  bool has_fast_forward_toggle_pad = false;
  int32_t fast_forward_toggle_pad = 0;
  // [audio]
  bool has_spu_hq = false;
  bool spu_hq = false;
  bool has_frequency = false;
  int32_t frequency = 44100;
  bool has_volume = false;
  int32_t volume = 100;  // percent
  // [bios], [disc], [memcard]: paths as written; relative ones are relative to the folder of
  // settings.toml.
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int32_t disc_selected = 1;
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_card1 = false;
  std::filesystem::path card1;
  bool has_card2 = false;
  std::filesystem::path card2;
  bool has_enable1 = false;
  bool enable1 = true;
  bool has_enable2 = false;
  bool enable2 = true;
  // [controller], one entry per player 1 to 5.
  std::array<bool, k_settings_max_players> has_pad_device{};
  std::array<std::string, k_settings_max_players> pad_device{"keyboard", "none", "none", "none",
                                                             "none"};
  std::array<bool, k_settings_max_players> has_pad_mode{};
  std::array<int32_t, k_settings_max_players> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
  std::array<bool, k_settings_max_players> has_pad_deadzone{};
  std::array<int32_t, k_settings_max_players> pad_deadzone{
      k_default_pad_deadzone, k_default_pad_deadzone, k_default_pad_deadzone,
      k_default_pad_deadzone, k_default_pad_deadzone};
  bool has_deadzone = false;
  int32_t deadzone = k_default_pad_deadzone;
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  // [localization]
  bool has_language = false;
  std::string language = "en";
  // [rindo_timing]
  bool has_rindo_timing_mode = false;
  std::string rindo_timing_mode = "stock";
  bool has_rindo_timing_extra_early = false;
  int32_t rindo_timing_extra_early = 0;
  bool has_rindo_timing_extra_late = false;
  int32_t rindo_timing_extra_late = 0;

  bool operator==(const UserSettings&) const = default;
};

// A settings text and the code it stands for.
struct SettingsChoice {
  const char* text;
  int32_t code;
};

inline constexpr SettingsChoice k_renderer_choices[] = {
    {"software", 0}, {"opengl", 1}, {"vulkan", 2}};
inline constexpr SettingsChoice k_texture_filtering_choices[] = {{"nearest", 0}, {"bilinear", 1}};
inline constexpr SettingsChoice k_fmv_filter_choices[] = {
    {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
inline constexpr SettingsChoice k_crt_filter_choices[] = {
    {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
inline constexpr SettingsChoice k_vsync_choices[] = {
    {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
inline constexpr const char* k_rindo_timing_modes[] = {"stock",      "off",  "medium",
                                                       "permissive", "easy", "custom"};

// One key of settings.toml as the reader takes it. Keys named "p#_..." stand for one key per
// player, p1_ to p5_.
struct SettingsKeyInfo {
  const char* table;
  const char* name;
  const char* allowed;   // the values taken, e.g. "one of software, opengl, vulkan"
  const char* fallback;  // the value used when the key is absent
};

// Every key the reader reads, in the order it reads them.
std::span<const SettingsKeyInfo> user_settings_keys();

// Reads settings.toml. A missing file (or empty path) gives the defaults with nothing present; a
// file that exists but cannot be read sets read_failed (and read_error), one that was read but
// does not parse sets parse_failed, each with nothing present. A value of the wrong type or out
// of range is skipped or brought into range, with a line in notes. Never throws for anything the
// file holds.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace ZandrelV4
