// RuntimeConfig: the part of game.toml that configures the game program rather than the
// recompilers (runtime, localization, rindo_timing, video, audio, controller tables), and its
// strict reader parse_runtime_block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <toml.hpp>

namespace ZandrelV4 {

struct RuntimeConfig {
  struct LanguageOption {
    std::string code;
    std::string label;
  };

  // A set of sectors read ahead once the sector arm_lba is read.
  struct WarmCdRoute {
    uint32_t arm_lba = 0;                 // 0..0x7FFFFFFF
    std::vector<uint32_t> lbas;           // 1..64 entries, each 0..0x7FFFFFFF
    uint32_t instant_max_per_frame = 32;  // 1..4096; independent of the table-wide cap
  };

  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;  // "digital" or "dualshock"
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  uint32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hide_hidden_mod_features = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;
  std::optional<bool> turbo_loads;
  std::optional<bool> offer_turbo_loads;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool has_overlay_autocompile_cmd = false;
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;  // as written, KSEG prefix kept
  std::vector<uint32_t> overlay_native_block;
  bool has_rindo_timing = false;
  std::string rindo_timing_mode = "stock";
  int32_t rindo_timing_extra_early = 0;
  int32_t rindo_timing_extra_late = 0;
  int32_t supersampling = 1;
  int32_t depth24_trailing_margin = 8;
  int32_t internal_resolution = 0;  // 0 not given, 1 native, -1 display, else 2..8640 lines
  int32_t resolution_reference_lines = 240;
  int32_t window_width = 0;
  bool antialiasing = true;
  int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
  int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  int32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool pgxp_position_fallback = true;
  bool pgxp_preserve_projection = false;
  bool pgxp_mod_only = false;
  bool offer_vulkan = false;
  bool texture_window_batching = false;
  bool low_latency_input = true;
  int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  double scanline_strength = 0.5;
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  uint32_t fmv_skip_no_xa_hold = 4;
  int32_t aspect_num = 4;
  int32_t aspect_den = 3;
  int32_t buffer_ms = 180;
  bool spu_hq = false;
  bool has_pad_modes = false;
  int32_t p1_mode = 1;  // 1 analog, 2 digital
  int32_t p2_mode = 1;
  bool has_p1_device = false;
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  int32_t deadzone = 0;
  bool has_multitap_port = false;
  int32_t multitap_port = 1;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  int32_t anti_deadzone = 0;
};

// Reads the runtime tables of a parsed game.toml document. Relative paths resolve against
// project_root. Throws std::runtime_error (or the TOML library's type error) on the first bad key.
RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root);

}  // namespace ZandrelV4
