// GameConfig: everything one game.toml says about the game, in one record, and its strict
// one-pass reader load_game_config. The recompilers and the game program all load it this way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recompiler_tables.h"
#include "runtime_config.h"
#include "widescreen_sites.h"

namespace ZandrelV4 {

// Default initial stack pointer when neither game.toml nor the EXE header gives one.
inline constexpr uint32_t k_default_stack_base = 0x801FFFF0u;

struct GameConfig {
  // Identity and files ([game], or [program]).
  std::filesystem::path config_path;   // game.toml, absolute
  std::filesystem::path project_root;  // base of every relative path in the file
  std::string name;
  std::string id;
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = k_default_stack_base;
  std::vector<std::filesystem::path> discs;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;  // lower-case hex

  // [netplay]
  bool require_cue = false;
  int32_t required_tracks = 0;
  bool has_required_leadout_lba = false;
  int32_t required_leadout_lba = 0;
  std::string required_disc_fp;
  std::vector<std::string> required_disc_fps;
  std::string local_viewport;           // "" or "vertical_split"
  std::string local_viewport_aspect;    // "", "16:9", "21:9" or "adaptive"
  std::string local_viewport_renderer;  // "", "native_wide" or "projection"
  uint32_t local_viewport_state_addr = 0;
  std::vector<uint32_t> local_viewport_state_values;

  // [recompiler]
  std::filesystem::path seeds;
  std::filesystem::path bios_thunks;
  std::filesystem::path bios_config;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string discovery = "whole-image";
  std::string out_stem;
  std::vector<RecompilerPatch> patches;

  RuntimeConfig runtime;

  // [widescreen] HUD sprites and automatic interface squeezing.
  std::vector<uint32_t> sprite_tag_funcs;
  uint32_t sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  bool auto_ui_squash = false;
  bool auto_ui_anchor_in_place = false;

  // [data_shards], [recompiler] function lists, [load_accel.vsync_query].
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_query_counter_addr = 0;
  uint32_t vsync_query_gpustat_ptr_addr = 0;
  uint32_t vsync_query_timer1_ptr_addr = 0;
  uint32_t vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> event_horizon_sites;
  std::vector<uint32_t> event_horizon_extra_sites;
  bool event_horizon_any = false;

  // [widescreen.cull]
  std::vector<uint32_t> cull_bias_sites;
  std::vector<uint32_t> cull_bias_lower_sites;
  std::vector<uint32_t> cull_range_sites;
  std::vector<uint32_t> cull_a1_sites;
  std::vector<uint32_t> cull_screen_x_sites;
  std::vector<uint32_t> cull_slti_sites;
  std::vector<uint32_t> cull_slti_lower_sites;
  std::vector<uint32_t> cull_bltz_sites;
  std::vector<uint32_t> cull_negsub_sites;
  std::vector<uint32_t> cull_vxrange_sites;
  std::vector<uint32_t> cull_depth_sites;
  std::vector<uint32_t> cull_plane_nx_sites;
  std::vector<uint32_t> cull_xclip_load_sites;
  std::vector<uint32_t> cull_nclip_keep_sites;
  std::vector<uint32_t> cull_nclip_exact_sites;
  std::vector<uint32_t> cull_branch_keep_sites;
  std::vector<WidescreenCullKeepSite> cull_keep;
  std::vector<WidescreenAngleSite> cull_angle;
  WidescreenAspectConeConfig aspect_cone;
  uint32_t cull_guard_pixels = 0;
  uint32_t cull_activation_guard_pixels = 0;
  std::vector<uint32_t> cull_screen_w_imms{0x140, 0x141};
  std::vector<uint32_t> cull_screen_h_imms{0xE0, 0xF1};

  // [widescreen.backdrop], [widescreen.dome], automatic cull features.
  std::vector<uint32_t> backdrop_x_sites;
  std::vector<uint32_t> backdrop_unsquash_funcs;
  std::vector<uint32_t> dome_call_sites;
  bool auto_screen_x = false;
  bool auto_backdrop = false;

  // [widescreen] modes.
  bool full_2d = false;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  uint32_t gameplay_state_addr = 0;
  std::vector<uint32_t> gameplay_state_values;
  bool native_wide = true;
  bool nw_hud_corners = false;
  uint32_t nw_left_hud_packet_lo = 0;
  uint32_t nw_left_hud_packet_hi = 0;
  bool nw_backdrop = false;
  bool clear_reveal = false;
  bool nw_flat_backdrop = false;
  bool nw_phase_backdrop = false;
  bool nw_textured_edges = false;
  int32_t nw_textured_edge_scale = 0;
  bool nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> signed_x_bounds;
  bool offer = true;
  bool offer_vulkan = false;
  bool adaptive_view = false;
  bool offer_ultrawide = false;

  // [widescreen.bg2d]: the game's streamed 2D background.
  uint32_t bg2d_count_site = 0;
  uint32_t bg2d_startcol_site = 0;
  uint32_t bg2d_startx_site = 0;
  uint32_t bg2d_stream_left_site = 0;
  uint32_t bg2d_stream_right_site = 0;
  uint32_t bg2d_bufbase_site = 0;
  uint32_t bg2d_cap_site = 0;
  uint32_t bg2d_layer_base = 0x800971F8u;
  uint32_t bg2d_ring_base = 0x800A21B8u;
  uint32_t bg2d_map_size_addr = 0x800CD338u;
  uint32_t bg2d_layer_stride_addr = 0x8008EC10u;
  uint32_t bg2d_ring_cols = 64;
  uint32_t bg2d_layer_count = 3;
  uint32_t bg2d_layer_struct_stride = 84;
  uint32_t bg2d_init_func = 0;
  uint32_t bg2d_packet_cap = 1000;

  // More [widescreen.cull] sites.
  std::vector<uint32_t> cull_bgez_sites;
  std::vector<uint32_t> cull_clip_edge_x_load_sites;
  uint32_t cull_clip_edge_width = 0;
  std::vector<WidescreenMaskedRejectSite> cull_masked_reject;

  // [[draw_distance.clamp]]
  std::vector<DrawDistanceClampSite> draw_distance_clamps;
};

// Reads game.toml strictly in one pass; the first bad key throws (std::runtime_error for the
// reader's own checks, the TOML library's exceptions for missing keys and wrong types).
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace ZandrelV4
