// Configuration layering into the host: built-in defaults, game.toml, settings.toml, mod-owned
// clamps, environment overrides, the writable-state directory, persisted game options, values set
// by mods and the command line, each applied once by main in that order.
#include "host_config_layers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "game_config.h"
#include "game_options.h"
#include "gl_renderer.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "host_cli.h"
#include "host_disc.h"
#include "host_frontend.h"
#include "host_game_options.h"
#include "host_osd.h"
#include "host_paths.h"
#include "host_render_pass.h"
#include "interp_api.h"
#include "mod_runtime_state.h"
#include "mod_texture_banks.h"
#include "overlay_config_hash.h"
#include "pgxp_session.h"
#include "psx_device_service.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_mod_guest.h"
#include "psx_vsync_query.h"
#include "scheduler.h"
#include "sio_port.h"
#include "text_xlate.h"
#include "user_settings.h"

namespace fs = std::filesystem;

namespace {

// Longest path the host hands to the file system.
constexpr size_t k_host_path_max = PATH_MAX - 1;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The file name without folder and extension, in upper case, serves as a disc's identity:
// "discs/Quest.cue" and "/mnt/quest.chd" both give "QUEST", so a moved or converted image still
// matches its game.toml entry.
std::string upper_stem(const std::string& path) {
  return uppercase_ascii(fs::path(path).stem().string());
}

std::string exe_dir_of(const HostStartup& st) {
  return exe_dir_from_argv(st.argv0.c_str()).string();
}

// Lets the layers read command-line values without a null check. When no command line was
// attached, the shared default record answers: null texts, no BIOS chosen and a renderer request
// of -1.
const HostCommandLine& cli_of(const HostStartup& st) {
  static const HostCommandLine k_none{};
  return st.cli ? *st.cli : k_none;
}

// The setters take int counts, so a size beyond INT_MAX is cut to INT_MAX instead of turning
// negative in the conversion.
int count_of(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

// The no-game defaults: nothing game-specific applies.
void apply_no_game_defaults(HostStartup& st) {
  // These fields are assigned outright instead of being presumed fresh, so a record that held a
  // game before does not carry its pad locks, BIOS choices or disc speed into a run without a
  // configuration.
  st.has_game_config = false;
  st.game = ZandrelV4::GameConfig{};
  st.game_config_path.clear();
  st.players = 1;
  st.lock_mode = false;
  st.lock_device = false;
  st.multitap_analog = true;
  st.fast_boot = false;
  st.bios_hle = false;
  st.bios_hle_keep_intro = false;
  st.overlay_cache = false;
  st.has_disc_speed = false;
  st.disc_speed.clear();
  st.has_instant_rate = false;
  st.instant_rate = 0;
}

// Takes over who the game is and which discs it has. The roster has to be filled before the serial
// and fingerprint maps, because their keys are derived from the roster's paths and matched to the
// game's lists by index.
void copy_identity_and_discs(HostStartup& st, const ZandrelV4::GameConfig& g) {
  st.game_name = g.name;
  st.game_id = g.id;
  st.game_region = g.region;
  st.players = g.players;
  // A first value from the player count alone. host_layer_settings computes it again once the
  // multitap choice is known, which can lower 3 or 4 players to 2 pads.
  host_settings().offline_pad_count = clamp_int(g.players, 1, 4);
  st.has_disc_crc = g.has_disc_crc;
  st.disc_crc = g.disc_crc;

  // The whole record is replaced before its fields are filled, so an expectation of a previously
  // applied game cannot survive in a field that is not assigned here.
  host_settings().netplay_disc_expect = ZandrelV4::NetplayDiscExpect{};
  host_settings().netplay_disc_expect.require_cue = g.require_cue;
  host_settings().netplay_disc_expect.required_tracks = g.required_tracks;
  host_settings().netplay_disc_expect.check_leadout = g.has_required_leadout_lba;
  host_settings().netplay_disc_expect.required_leadout_lba =
      static_cast<uint32_t>(g.required_leadout_lba);
  host_settings().netplay_disc_expect.required_disc_fp = g.required_disc_fp;

  host_settings().netplay_local_viewport = g.local_viewport == "vertical_split" ? 1 : 0;
  static const struct {
    const char* text;
    int code;
  } k_aspects[] = {{"16:9", 1}, {"21:9", 2}, {"adaptive", 3}};
  // Zero stands for a text that matches no row of the table, including an empty one; "21:9" would
  // give 2.
  host_settings().netplay_local_viewport_aspect = 0;
  for (const auto& a : k_aspects)
    if (g.local_viewport_aspect == a.text) host_settings().netplay_local_viewport_aspect = a.code;
  host_settings().netplay_local_viewport_projection =
      g.local_viewport_renderer == "projection" ? 1 : 0;
  gpu_ws_set_local_viewport_state_gate(g.local_viewport_state_addr,
                                       g.local_viewport_state_values.data(),
                                       count_of(g.local_viewport_state_values.size()));

  st.disc_roster.clear();
  for (const fs::path& d : g.discs) st.disc_roster.push_back(d.string());
  // The first roster entry is the starting choice. The saved disc path and the saved disc number
  // can both replace it later, in apply_disc_choice.
  st.default_disc = st.disc_roster.empty() ? std::string() : st.disc_roster.front();

  host_settings().disc_serials.clear();
  host_settings().disc_netplay_fps.clear();
  for (size_t i = 0; i < st.disc_roster.size(); ++i) {
    // Two roster entries with the same stem share one key, and the later non-empty value wins.
    // Disc images therefore need distinct file names, even in different folders.
    const std::string key = upper_stem(st.disc_roster[i]);
    // The serial list may be shorter than the roster or hold empty texts. Such discs get no map
    // entry at all, so a lookup can tell "not stated" from a stated serial.
    if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
      host_settings().disc_serials[key] = g.disc_serials[i];
    if (i < g.required_disc_fps.size() && !g.required_disc_fps[i].empty())
      host_settings().disc_netplay_fps[key] = g.required_disc_fps[i];
  }
}

// Copies the [runtime] texts. The folder and the title are replaced only when the game names them,
// so a value already in st otherwise stands; settings and the command line can still override both
// kinds of choice later where they have a matching key.
void copy_runtime_texts(HostStartup& st, const ZandrelV4::GameConfig& g) {
  const ZandrelV4::RuntimeConfig& r = g.runtime;
  if (r.has_memcard_dir) st.writable_dir = r.memcard_dir.string();
  if (r.has_window_title) st.window_title = r.window_title;
  const std::string root = g.project_root.string();
  // Translation is started with the game's own language here. The final language is selected at
  // the end of host_layer_mod_values, after the settings may have changed st.language.
  text_xlate_init(root.c_str(), r.language.c_str());
  st.language = r.language;
  st.languages = r.languages;
  // The flag is copied in either case but the value only when present, so a reader has to test
  // has_disc_speed first: with the flag false, disc_speed may still hold an older text. The
  // instant rate below works the same way.
  st.has_disc_speed = r.has_disc_speed;
  if (r.has_disc_speed) st.disc_speed = r.disc_speed;
  st.has_instant_rate = r.has_instant_max_per_frame;
  if (r.has_instant_max_per_frame) st.instant_rate = r.instant_max_per_frame;
  st.warm_cd_routes = r.warm_cd_routes;
}

// The two keys are optionals, so their mere presence triggers the notice, even when set to false.
// With both present the message names "turbo_loads / offer_turbo_loads".
void announce_deprecated_turbo(const ZandrelV4::RuntimeConfig& r) {
  const bool a = r.turbo_loads.has_value();
  const bool b = r.offer_turbo_loads.has_value();
  if (!a && !b) return;
  std::printf(
      "zandrel: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
      "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from "
      "game.toml.\n",
      a ? "turbo_loads" : "", (a && b) ? " / " : "", b ? "offer_turbo_loads" : "");
}

// The environment variable wins over game.toml whenever it exists, even if empty. Its first
// character decides: "1" enables, while "", "0" and "yes" all disable.
void apply_idle_skip(const ZandrelV4::RuntimeConfig& r) {
  const char* env = std::getenv("PSX_IDLE_SKIP");
  const char* suffix = "";
  if (env) {
    g_idle_skip_enabled = env[0] == '1' ? 1 : 0;
    suffix = " (environment override)";
  } else {
    g_idle_skip_enabled = r.idle_skip ? 1 : 0;
  }
  std::printf("zandrel: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", suffix);
}

// Hands the game's video choices to the host settings as the base layer. Nearly all are assigned
// unconditionally, and host_layer_settings afterwards replaces those the player has stored, so
// this must run before it.
void copy_video(const ZandrelV4::RuntimeConfig& v) {
  host_settings().video_scale = v.supersampling;
  host_settings().video_depth24_trailing_margin = v.depth24_trailing_margin;
  host_settings().video_internal_res = v.internal_resolution;
  host_settings().video_ref_lines = v.resolution_reference_lines;
  // A width of zero or less means the game states none, and the host's present width is kept.
  if (v.window_width > 0) host_settings().video_win_w = v.window_width;
  host_settings().video_aa = v.antialiasing ? 1 : 0;
  host_settings().video_pgxp_tolerance = static_cast<float>(v.pgxp_tolerance);
  host_settings().video_scanline_strength = static_cast<float>(v.scanline_strength);
  host_settings().video_texfilter = v.texture_filtering;
  host_settings().video_fmv_filter = v.fmv_filter;
  host_settings().video_geometry_correction = v.geometry_correction;
  host_settings().video_perspective_texturing = v.perspective_texturing;
  host_settings().video_pgxp_cpu_mode = v.pgxp_cpu_mode;
  host_settings().video_pgxp_position_fallback = v.pgxp_position_fallback;
  host_settings().video_pgxp_preserve_projection = v.pgxp_preserve_projection;
  host_settings().video_pgxp_mod_only = v.pgxp_mod_only;
  host_settings().video_renderer = v.renderer;
  host_settings().video_screen = v.crt_filter;
  host_settings().video_scanlines = v.scanlines ? 1 : 0;
  host_settings().video_aspect_num = v.aspect_num;
  host_settings().video_aspect_den = v.aspect_den;
  host_settings().low_latency_input = v.low_latency_input;
  gl_renderer_set_texture_window_batching(v.texture_window_batching);
  host_settings().video_vsync = v.vsync;
  host_settings().frame_interpolation = v.frame_interpolation;
  host_settings().frame_interpolation_fps = v.frame_interpolation_fps;
  host_settings().fmv_skip_total_table = v.fmv_skip_total_table;
  host_settings().fmv_skip_movie_id = v.fmv_skip_movie_id;
  // Zero counts as not given here, so the value the host already holds survives; the neighbouring
  // skip fields are copied whatever they contain.
  if (v.fmv_skip_end_total != 0) host_settings().fmv_skip_end_total = v.fmv_skip_end_total;
  host_settings().fmv_skip_no_xa = v.fmv_skip_no_xa;
  host_settings().fmv_skip_no_xa_hold = v.fmv_skip_no_xa_hold;
}

// A list of site records split into parallel word lists.
template <typename Site, typename Field>
std::vector<uint32_t> column(const std::vector<Site>& sites, Field field) {
  // The result has the same length and order as the sites. Callers rely on this: index i in every
  // column taken from one list describes the same site, and a single count covers them all.
  std::vector<uint32_t> out;
  out.reserve(sites.size());
  for (const Site& s : sites) out.push_back(static_cast<uint32_t>(s.*field));
  return out;
}

// An empty list is still passed on, with a count of 0 and a data pointer that may be null, so the
// setter hears about the absence of sites too. Its return value is not used.
void site_list(int (*setter)(const uint32_t*, int), const std::vector<uint32_t>& v) {
  setter(v.data(), count_of(v.size()));
}

// Splits the cone sites into eight parallel arrays that share one count. The arrays are locals and
// live just until this function returns.
void copy_aspect_cone(const ZandrelV4::WidescreenAspectConeConfig& c) {
  using Site = ZandrelV4::WidescreenAspectConeSite;
  const auto pcs = column(c.sites, &Site::address);
  const auto expected = column(c.sites, &Site::expected);
  // Thresholds are gathered by hand instead of through column, which converts to unsigned, because
  // the setter takes signed values and a cosine may be negative.
  std::vector<int32_t> thresholds;
  std::vector<uint32_t> guards;
  for (const Site& s : c.sites) {
    thresholds.push_back(s.cosine_threshold);
    guards.push_back(s.queue_guard ? 1u : 0u);
  }
  // The register columns are passed as object, x, z, y, with z before y. They all have the same
  // type, so the compiler would not notice a swap.
  const auto obj = column(c.sites, &Site::object_reg);
  const auto xr = column(c.sites, &Site::x_reg);
  const auto zr = column(c.sites, &Site::z_reg);
  const auto yr = column(c.sites, &Site::y_reg);
  gpu_ws_set_aspect_cone(pcs.data(), expected.data(), thresholds.data(), obj.data(), xr.data(),
                         zr.data(), yr.data(), guards.data(), count_of(c.sites.size()),
                         c.forward_addr, c.object_type_offset, c.hysteresis_pixels, c.queue_reserve,
                         c.queue_count_addrs.data(), c.queue_capacities.data(),
                         c.queue_type_masks.data());
}

// The [widescreen] hand-off, in the order the GPU expects it.
void copy_widescreen(const ZandrelV4::GameConfig& g) {
  host_settings().ws_anchor_addr = g.sprite_anchor_addr;
  host_settings().ws_hud_sprt = g.hud_sprt_squash ? 1 : 0;
  gpu_ws_set_auto_ui_squash(g.auto_ui_squash);
  gpu_ws_set_auto_ui_in_place(g.auto_ui_anchor_in_place);
  gpu_ws_set_full_2d(g.full_2d);
  gpu_ws_bg2d_configure(g.bg2d_layer_base, g.bg2d_ring_base, g.bg2d_map_size_addr,
                        g.bg2d_layer_stride_addr, g.bg2d_ring_cols, g.bg2d_layer_count,
                        g.bg2d_layer_struct_stride, g.bg2d_packet_cap);
  gpu_ws_set_gte_game_mode(g.gte_game_mode);
  gpu_ws_set_precise_nclip(g.precise_nclip);
  gpu_ws_set_gameplay_state_gate(g.gameplay_state_addr, g.gameplay_state_values.data(),
                                 count_of(g.gameplay_state_values.size()));
  host_settings().ws_native_wide = g.native_wide ? 1 : 0;
  gpu_ws_set_nw_hud_corners(g.nw_hud_corners);
  gpu_ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(g.nw_backdrop);
  gpu_ws_set_nw_flat_backdrop(g.nw_flat_backdrop);
  gpu_ws_set_nw_phase_backdrop(g.nw_phase_backdrop);
  gpu_ws_set_nw_textured_edges(g.nw_textured_edges, g.nw_textured_edge_scale);
  // The sense is inverted: asking for the full mirror switches the fast wide path off.
  gl_renderer_set_wide_fast(g.nw_full_mirror ? 0 : 1);

  using Bound = ZandrelV4::WidescreenSignedBoundSite;
  // Address and expected word travel as a pair. Both columns come from the same list, so the count
  // of one is valid for the other; the keep, reject and angle sites below follow the same pattern.
  const auto sb_pc = column(g.signed_x_bounds, &Bound::address);
  const auto sb_ex = column(g.signed_x_bounds, &Bound::expected);
  gpu_ws_set_signed_x_bound_sites(sb_pc.data(), sb_ex.data(), count_of(sb_pc.size()));
  gpu_ws_set_clear_reveal(g.clear_reveal);
  gpu_ws_set_cull_guard_pixels(static_cast<int>(g.cull_guard_pixels));
  gpu_ws_set_activation_guard_pixels(static_cast<int>(g.cull_activation_guard_pixels));

  gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), count_of(g.cull_bias_sites.size()),
                                 g.cull_slti_sites.data(), count_of(g.cull_slti_sites.size()),
                                 g.cull_range_sites.data(), count_of(g.cull_range_sites.size()));
  site_list(gpu_ws_set_slti_lower_cull_sites, g.cull_slti_lower_sites);
  gpu_ws_set_bias_lower_cull_sites(g.cull_bias_lower_sites.data(),
                                   count_of(g.cull_bias_lower_sites.size()));
  site_list(gpu_ws_set_negsub_cull_sites, g.cull_negsub_sites);
  site_list(gpu_ws_set_vxrange_cull_sites, g.cull_vxrange_sites);
  site_list(gpu_ws_set_depth_cull_sites, g.cull_depth_sites);
  site_list(gpu_ws_set_plane_nx_sites, g.cull_plane_nx_sites);
  site_list(gpu_ws_set_xclip_load_sites, g.cull_xclip_load_sites);
  gpu_ws_set_branch_cull_sites(g.cull_bltz_sites.data(), count_of(g.cull_bltz_sites.size()),
                               g.cull_bgez_sites.data(), count_of(g.cull_bgez_sites.size()),
                               g.cull_branch_keep_sites.data(),
                               count_of(g.cull_branch_keep_sites.size()));
  int edge_width = static_cast<int>(g.cull_clip_edge_width);
  // Without an explicit edge width, the first screen-width immediate is used, and 320 when there
  // is none. A game listing 368 first and no edge width therefore gets 368.
  if (edge_width == 0)
    edge_width = g.cull_screen_w_imms.empty() ? 320 : static_cast<int>(g.cull_screen_w_imms[0]);
  gpu_ws_set_clip_edge_x_load_sites(g.cull_clip_edge_x_load_sites.data(),
                                    count_of(g.cull_clip_edge_x_load_sites.size()), edge_width);

  using Keep = ZandrelV4::WidescreenCullKeepSite;
  const auto k_pc = column(g.cull_keep, &Keep::address);
  const auto k_ex = column(g.cull_keep, &Keep::expected);
  const auto k_rs = column(g.cull_keep, &Keep::result);
  gpu_ws_set_cull_keep_sites(k_pc.data(), k_ex.data(), k_rs.data(), count_of(k_pc.size()));

  // The GPU stops the program on more than 256 masked-reject sites; the reader never yields more.
  using Reject = ZandrelV4::WidescreenMaskedRejectSite;
  const auto r_pc = column(g.cull_masked_reject, &Reject::address);
  const auto r_ex = column(g.cull_masked_reject, &Reject::expected);
  const auto r_mk = column(g.cull_masked_reject, &Reject::reject_mask);
  gpu_ws_set_masked_reject_sites(r_pc.data(), r_ex.data(), r_mk.data(),
                                 std::min(count_of(r_pc.size()), 256));

  using Angle = ZandrelV4::WidescreenAngleSite;
  const auto a_pc = column(g.cull_angle, &Angle::address);
  const auto a_ex = column(g.cull_angle, &Angle::expected);
  gpu_ws_set_angle_sites(a_pc.data(), a_ex.data(), count_of(a_pc.size()));

  // The clamp sites go over as an array of records, not as columns, so each entry is rebuilt in
  // the field order address, expected, register, maximum.
  std::vector<PSXDrawDistanceClampSite> clamps;
  for (const ZandrelV4::DrawDistanceClampSite& c : g.draw_distance_clamps)
    clamps.push_back(PSXDrawDistanceClampSite{c.address, c.expected, c.reg, c.max});
  psx_draw_distance_set_clamp_sites(clamps.data(), count_of(clamps.size()));

  copy_aspect_cone(g.aspect_cone);
  gte_ws_configure_dome_sites(g.dome_call_sites.data(), count_of(g.dome_call_sites.size()));
  gpu_ws_set_auto_hooks(g.auto_screen_x, g.auto_backdrop);
  // With both lists empty the setter is not called, so what the GPU side already holds stays in
  // force. One filled list is enough for the call, and the other then goes along with a count of
  // 0.
  if (!g.cull_screen_w_imms.empty() || !g.cull_screen_h_imms.empty())
    gpu_ws_set_cull_imms(g.cull_screen_w_imms.data(), count_of(g.cull_screen_w_imms.size()),
                         g.cull_screen_h_imms.data(), count_of(g.cull_screen_h_imms.size()));
  if (!g.backdrop_x_sites.empty()) site_list(psx_ws_set_backdrop_sites, g.backdrop_x_sites);
}

// Applies the game's pad choices to the startup record and the serial port. Optional keys leave
// the present value alone when absent, whereas the two locks are always assigned, because
// host_layer_mod_clamps acts on them after the settings have been read.
void copy_controller(HostStartup& st, const ZandrelV4::RuntimeConfig& c) {
  if (c.has_pad_modes) {
    // Players 3 and 4 take player 1's mode, as the game configuration carries modes for two
    // players only.
    const std::array<int, 4> modes{c.p1_mode, c.p2_mode, c.p1_mode, c.p1_mode};
    st.player_pad_mode = modes;
    // This second copy is not touched by the settings layer. When the game locks the pad mode,
    // host_layer_mod_clamps restores the players' modes from it.
    st.game_pad_mode = modes;
  }
  if (c.has_p1_device) st.player_source[0] = c.p1_device;
  if (c.has_p2_device) st.player_source[1] = c.p2_device;
  st.lock_mode = c.lock_mode;
  st.lock_device = c.lock_device;
  if (c.has_deadzone) {
    st.controller_deadzone = c.deadzone;
    // The game's single deadzone goes to all four players as well as to the shared value; the
    // settings can then change each player separately.
    st.player_deadzone.fill(c.deadzone);
  }
  if (c.has_anti_deadzone) host_settings().controller_anti_deadzone = c.anti_deadzone;
  // Ports are numbered from 1 in the configuration and from 0 at the serial port: 2 becomes 1, and
  // any other number becomes 0.
  if (c.has_multitap_port) sio_set_multitap_port(c.multitap_port == 2 ? 1 : 0);
  if (c.has_multitap_analog) {
    st.multitap_analog = c.multitap_analog;
    sio_set_multitap_analog(c.multitap_analog);
  } else {
    st.multitap_analog = true;
  }
  sio_set_legacy_cfg(c.legacy_pad_config);
}

// Looks at the first character alone: "1" and "yes" are on, while unset, empty, "0" and also "01"
// are off.
bool env_flag_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Works out where the game's text ends, which becomes the floor of the overlay region. A game
// loaded at 0x80010000 with 0x80000 bytes of text gives 0x80090000, masked to 0x00090000. A floor
// in game.toml replaces this, and the environment variable replaces both.
void apply_overlay_region(const ZandrelV4::GameConfig& g) {
  const uint32_t load = g.load_address;
  const uint32_t end = (load + g.text_size) & 0x1FFFFFFFu;
  if (end > 0x10000u) g_overlay_region_floor = end;
  const uint32_t lo = load & 0x1FFFFFFFu;
  // The load address is taken only if it lies strictly between 0x10000 and the floor, so the floor
  // has to be set first. A game loading at exactly 0x80010000 leaves g_text_image_lo unchanged.
  if (lo > 0x10000u && lo < g_overlay_region_floor) g_text_image_lo = lo;
  // The mask test drops values that fall below 0x10000 once the segment bits are gone: 0x8000 is
  // ignored, while 0x80098000 is accepted and stored as 0x98000.
  if (g.runtime.has_overlay_region_floor && (g.runtime.overlay_region_floor & 0x1FFF0000u))
    g_overlay_region_floor = g.runtime.overlay_region_floor & 0x1FFFFFFFu;
  const char* env = std::getenv("PSX_OVERLAY_REGION_FLOOR");
  if (env && env[0]) {
    // Base 0 accepts hexadecimal with 0x as well as decimal. Text that is not a number reads as 0,
    // fails the mask test and leaves the floor alone.
    const uint32_t v = static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
    if (v & 0x1FFF0000u) g_overlay_region_floor = v & 0x1FFFFFFFu;
  }
  std::printf("zandrel: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
              g_overlay_region_floor, g_text_image_lo);
}

// Overlay worker inputs. A game.toml that was found by searching the working folder or the
// folders above the program is data, not a script: its compile commands are dropped so that a
// file planted there can never make the program run something.
void prepare_overlay_inputs(HostStartup& st, const ZandrelV4::GameConfig& g, bool trusted) {
  const ZandrelV4::RuntimeConfig& r = g.runtime;
  st.overlay_cache = r.overlay_cache;
  // With the cache off the remaining overlay fields are not written, so overlay_cache has to be
  // tested before any of them is used.
  if (!r.overlay_cache) return;
  st.overlay_project_root = g.project_root.string();
  st.overlay_native_blocks = r.overlay_native_block;
  st.overlay_config_hash = ZandrelV4::overlay_codegen_config_hash(g);
  st.overlay_capture_history = r.overlay_capture_history;
  st.overlay_capture_persist_dir = r.overlay_capture_persist_dir;
  st.overlay_backend = r.overlay_backend;
  // The flag means present and not empty, so code that finds it set need not check the command
  // text again.
  st.has_overlay_autocompile_cmd =
      r.has_overlay_autocompile_cmd && !r.overlay_autocompile_cmd.empty();
  st.overlay_autocompile_cmd = r.overlay_autocompile_cmd;
  st.has_overlay_autocompile_cmd_tcc =
      r.has_overlay_autocompile_cmd_tcc && !r.overlay_autocompile_cmd_tcc.empty();
  st.overlay_autocompile_cmd_tcc = r.overlay_autocompile_cmd_tcc;
  if (trusted) return;
  // Each row ties a command to its flag and to its key name, so that both are cleared together and
  // the message can name the key. A further command key needs a row here, or it would be kept from
  // a configuration that was merely found.
  static const struct {
    bool HostStartup::*has;
    std::string HostStartup::*cmd;
    const char* key;
  } k_commands[] = {
      {&HostStartup::has_overlay_autocompile_cmd, &HostStartup::overlay_autocompile_cmd,
       "overlay_autocompile_cmd"},
      {&HostStartup::has_overlay_autocompile_cmd_tcc, &HostStartup::overlay_autocompile_cmd_tcc,
       "overlay_autocompile_cmd_tcc"},
  };
  for (const auto& c : k_commands) {
    if (!(st.*c.has)) continue;
    std::fprintf(stderr,
                 "zandrel: ignoring [runtime] %s of %s: it was found by search, and commands are "
                 "taken only from a game.toml named with --game\n",
                 c.key, st.game_config_path.c_str());
    st.*c.has = false;
    (st.*c.cmd).clear();
  }
}

// --memcard-dir as a folder: beside the program when relative, lexically normal.
fs::path cli_memcard_dir(const HostStartup& st, const char* dir) {
  fs::path p(dir);
  // With the program in /opt/game, "data/../cards" becomes /opt/game/cards. The normalising works
  // on the text alone and does not touch the disk. host_layer_writable_state_dir and
  // host_layer_command_line both call this, so they arrive at the same folder.
  if (p.is_relative()) p = exe_dir_from_argv(st.argv0.c_str()) / p;
  return p.lexically_normal();
}

// Settles which disc is mounted and which roster number is shown as selected, in three steps: the
// saved path may replace the default, the number is chosen, and then a saved number may replace
// the default again. The numbers count from 1. A --disc argument blocks both replacements.
void apply_disc_choice(HostStartup& st, const ZandrelV4::UserSettings& s) {
  const char* cli_disc = cli_of(st).disc_path;
  const bool cli_has_disc = cli_disc && cli_disc[0];
  if (s.has_disc_path && !s.disc_path.empty() && !cli_has_disc)
    st.default_disc = resolve_persisted_disc_path(s.disc_path.string(), exe_dir_of(st));

  const int roster = count_of(st.disc_roster.size());
  if (roster == 0) {
    st.selected_disc = 1;
  } else if (s.has_disc_selected) {
    // A saved number can be stale after the roster shrank: 5 with three discs becomes 3. The clamp
    // also keeps the roster index computed below within bounds.
    st.selected_disc = clamp_int(s.disc_selected, 1, roster);
  } else if (cli_has_disc) {
    st.selected_disc = 1;
  } else {
    // The roster lookup counts from 0 and returns a negative number for a disc outside the roster:
    // index 2 becomes disc 3, and an unlisted disc falls back to 1.
    const int idx = roster > 1 ? roster_index_for_disc(st.disc_roster, st.default_disc) : -1;
    st.selected_disc = idx >= 0 ? idx + 1 : 1;
  }

  // A single-disc game skips this step, so a path saved by the player stays in force there even
  // when a disc number was saved too.
  if (s.has_disc_selected && !cli_has_disc && roster > 1) {
    std::string candidate = st.disc_roster[static_cast<size_t>(st.selected_disc - 1)];
    // A user copy of the same disc (same file stem) stays the one to mount.
    if (!st.default_disc.empty() && upper_stem(st.default_disc) == upper_stem(candidate))
      candidate = st.default_disc;
    st.default_disc = normalize_disc_path_for_launch(candidate);
  }
}

// Renames from to to unless to exists; errno-style code in err on failure (EEXIST when taken).
bool rename_without_replacing(const fs::path& from, const fs::path& to, int& err) {
  // The kernel checks for the target and renames in one step. Testing for existence first would
  // leave a gap in which another process could create the file and have it replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  err = errno;
  // These two codes say that the flag or the call is not supported here, so the hard-link way is
  // tried. Any other code, including EEXIST, is a real answer and goes back to the caller.
  if (err != EINVAL && err != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) {
    err = errno;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

// Keeps a settings file that does not parse under the first free name "<file>.bad",
// "<file>.bad.1", ...: an earlier broken file the user has not looked at yet is never replaced.
void quarantine_broken_settings(const fs::path& path) {
  fs::path kept;
  std::string why;
  // Tries at most 1000 names, ".bad" and then ".bad.1" to ".bad.999", and stops at the first one
  // that succeeds. The bound keeps a folder full of old copies from holding up start-up without
  // end.
  for (int n = 0; n < 1000 && kept.empty(); ++n) {
    fs::path bad = path;
    bad += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    int err = 0;
    if (rename_without_replacing(path, bad, err)) {
      // Being non-empty is also what ends the loop and what selects the wording of the message
      // below.
      kept = bad;
    } else if (err != EEXIST) {
      // EEXIST means just that this name is taken, so the next is tried. Another cause, such as a
      // read-only folder, ends the search and is quoted to the user.
      why = std::strerror(err);
      break;
    }
  }
  std::string text =
      "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
      "(renderer, BIOS/disc paths, everything).\n\n";
  if (!kept.empty()) {
    text += "The broken file was preserved as:\n" + kept.string() +
            "\n\nFix the syntax error and rename the file back to settings.toml to use your "
            "settings again.";
  } else {
    // Reached after a failed rename, and also when all the names were taken; in the latter case
    // why is empty and no cause is printed.
    text += "The broken file was left at:\n" + path.string() +
            (why.empty() ? std::string() : " (it could not be renamed: " + why + ")") +
            "\n\nFix the syntax error to use your settings again.";
  }
  launcher_warning("Settings file ignored", text.c_str());
}

// A settings file that exists but cannot be read is not a syntax error: it is reported with its
// cause and left exactly where and as it is.
void report_unreadable_settings(const std::string& error) {
  const std::string text =
      "settings.toml could not be read, so its settings were ignored this run; "
      "the file was left as it is.\n\n" +
      error;
  launcher_warning("Settings file not read", text.c_str());
}

// The settings' language must be one the game has: its own (game.toml's, else "en") or one of
// game.toml's [localization] languages. Another code would pick no translation column at all.
void take_language(HostStartup& st, const std::string& wanted) {
  // The list starts with st.language, which at this point must still hold the game's own choice,
  // so host_layer_game_config has to have run. Codes already present are skipped, and the message
  // therefore lists each one once.
  std::vector<std::string> codes{st.language};
  for (const auto& lang : st.languages)
    if (std::find(codes.begin(), codes.end(), lang.code) == codes.end()) codes.push_back(lang.code);
  if (std::find(codes.begin(), codes.end(), wanted) != codes.end()) {
    st.language = wanted;
    return;
  }
  std::string list;
  for (const std::string& c : codes) list += (list.empty() ? "\"" : ", \"") + c + "\"";
  std::string shown;
  // The text comes from a file the user edits and goes to the terminal, so quotes and backslashes
  // are escaped and control characters become '?'. A line break in the value cannot split the
  // message.
  for (const char c : wanted) {
    if (c == '"' || c == '\\') shown += '\\';
    shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  std::fprintf(stderr,
               "zandrel: settings.toml: [localization] language = \"%s\" is not one of %s; "
               "ignored, so game.toml's value or the default (\"%s\") is used\n",
               shown.c_str(), list.c_str(), st.language.c_str());
}

}  // namespace

// Ties each pad hotkey's setting to its target and default, so host_layer_settings can handle them
// in one loop. The table is built on the first call and keeps addresses inside host_settings(), so
// that record has to stay in place. The number of rows has to match k_host_pad_hotkey_count,
// because the loop walks that many.
const HostPadHotkeyKey* host_pad_hotkey_keys() {
  using US = ZandrelV4::UserSettings;
  static const HostPadHotkeyKey keys[k_host_pad_hotkey_count] = {
      {&US::has_rewind_pad, &US::rewind_pad, &host_settings().hotkey_pad_rewind,
       k_host_hotkey_pad_rewind_default},
      {&US::has_save_state_menu_pad, &US::save_state_menu_pad,
       &host_settings().hotkey_pad_save_state_menu, k_host_hotkey_pad_save_state_menu_default},
      {&US::has_fast_forward_pad, &US::fast_forward_pad, &host_settings().hotkey_pad_fast_forward,
       k_host_hotkey_pad_fast_forward_default},
      {&US::has_fast_forward_toggle_pad, &US::fast_forward_toggle_pad,
       &host_settings().hotkey_pad_fast_forward_toggle,
       k_host_hotkey_pad_fast_forward_toggle_default},
  };
  return keys;
}

// Accepts 0, 1 to 26, 100 to 111 and anything above 1000, and returns def for the rest. So 50,
// 1000 and negative codes give the default, while 1001 passes unchanged.
int host_pad_code_checked(int code, int def) {
  if (code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000)
    return code;
  return def;
}

// Without a multitap there are two ports, so 4 players give 2 pads, and with one they give 4.
// Counts outside the range are pulled in: 0 becomes 1 and 9 becomes 4 before the multitap rule is
// applied.
int host_offline_pad_count(int players, bool multitap) {
  const int count = clamp_int(players, 1, 4);
  return (!multitap && players > 2) ? 2 : count;
}

// Limits the id to characters that cannot form a folder separator, so that a name built from it
// stays inside the folder it is joined to. An empty id is refused as well; host_game_options_path
// substitutes "game" before asking.
bool host_game_id_is_safe(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Returns the values file of a game, for example "<dir>/ABC-1.options", or "<dir>/game.options"
// when the id is empty. An empty result means failure, with the reason in error; on success error
// is empty, as it is cleared on entry.
std::string host_game_options_path(const std::string& writable_dir, const std::string& game_id,
                                   std::string& error) {
  error.clear();
  const std::string stem = game_id.empty() ? std::string("game") : game_id;
  if (!host_game_id_is_safe(stem)) {
    error = "game id \"" + game_id +
            "\" cannot name the options file (only letters, digits, '.', '_' and '-' may be used)";
    return {};
  }
  const std::string path = (fs::path(writable_dir) / (stem + ".options")).string();
  if (path.size() > k_host_path_max) {
    error = "options file path is too long (" + std::to_string(path.size()) + " bytes)";
    return {};
  }
  return path;
}

// Finds the game configuration and decides whether its compile commands may be used. That right
// goes to a file the user named, not to one that a search turned up, so path and flag must be kept
// together up to host_apply_game_config.
HostGameConfigLocation host_locate_game_config(const char* cli_game_path, const char* argv0) {
  HostGameConfigLocation loc;
  std::error_code ec;
  if (cli_game_path && cli_game_path[0]) {
    const fs::path given(cli_game_path);
    // A rooted path is taken as it stands, without checking that it exists. A wrong one then fails
    // in the loader, which reports the very name the user gave.
    if (given.has_root_directory()) {
      loc.path = given.string();
      loc.trusted_for_commands = true;
      return loc;
    }
    // Found as given (relative to the working folder): the user named this very file.
    const bool as_given = fs::is_regular_file(given, ec);
    const fs::path found = resolve_existing_runtime_path(cli_game_path, argv0);
    if (found.empty()) {
      // Nothing was found, so the name is passed on as typed and the loader's error refers to it.
      loc.path = given.string();
      loc.trusted_for_commands = true;
    } else {
      loc.path = found.string();
      // The search may settle on a file of the same name elsewhere, for example beside the
      // program. The flag is granted only if the found file is the one the argument names from the
      // working folder; a failed comparison counts as no.
      loc.trusted_for_commands = as_given && fs::equivalent(found, given, ec);
    }
    return loc;
  }
  // No name was given, so this is a plain search. The flag is not raised for its result, and an
  // empty path tells the caller that there is no configuration.
  const fs::path found = resolve_existing_runtime_path("game.toml", argv0);
  if (!found.empty()) loc.path = found.string();
  return loc;
}

// Must run before the layers, which take the program's location from argv0 and the overrides from
// cli. The command-line record is kept by address, so it has to outlive st; argv0 and the BIOS
// path are stored in st itself.
void host_startup_begin(HostStartup& st, const HostCommandLine& cli, const char* argv0) {
  st.argv0 = argv0 ? argv0 : "";
  st.cli = &cli;
  st.bios_path = cli.bios_path ? cli.bios_path : "bios/OpenBIOS.BIN";
  st.bios_chosen = cli.bios_chosen;
}

// Runs the overload below and prints its error to stderr. A caller that wants to present the text
// itself uses the overload with the string.
bool host_layer_game_config(HostStartup& st) {
  std::string error;
  if (host_layer_game_config(st, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// Returns false only when a configuration was located but could not be loaded or applied. Finding
// none is a success with the no-game defaults in place, so a true result does not mean that
// has_game_config is set.
bool host_layer_game_config(HostStartup& st, std::string& error) {
  const HostGameConfigLocation loc =
      host_locate_game_config(cli_of(st).game_config_path, st.argv0.c_str());
  host_set_active_config_path(loc.path);
  const char* cli_game = cli_of(st).game_config_path;
  if (loc.path.empty()) {
    // Not an error (a disc and a BIOS may still be named), but nothing game-specific applies and
    // without --disc the drive stays empty: the user must hear why.
    const char* disc = cli_of(st).disc_path;
    std::fprintf(stderr,
                 "zandrel: no game configuration found (no --game, and no game.toml in %s or a "
                 "folder above it); running without one, %s\n",
                 exe_dir_from_argv(st.argv0.c_str()).string().c_str(),
                 disc && *disc ? "with the --disc image" : "with an empty drive");
    apply_no_game_defaults(st);
    return true;
  }
  // Stored before loading, because host_apply_game_config may keep this path and names it in its
  // messages.
  st.game_config_path = loc.path;
  try {
    const ZandrelV4::GameConfig game = ZandrelV4::load_game_config(loc.path);
    // Applying happens inside the try as well, so an exception thrown there is reported like a
    // load error. st may be partly filled by then, and a false result therefore has to end the
    // start-up.
    host_apply_game_config(st, game, loc.trusted_for_commands);
  } catch (const std::exception& e) {
    // The reader's own messages start with the file's path, which the line already names.
    std::string why = e.what();
    const std::string named =
        fs::path(loc.path).is_absolute() ? loc.path : fs::absolute(loc.path).string();
    // With the name /g/game.toml, the message "/g/game.toml: bad key" is cut to "bad key"; the 2
    // covers the colon and the blank. A message that starts differently stays whole.
    if (why.rfind(named + ": ", 0) == 0) why.erase(0, named.size() + 2);
    error = std::string("zandrel: failed to load ") +
            (cli_game && *cli_game ? "--game " : "the game configuration ") + loc.path + ": " + why;
    return false;
  }
  std::printf("zandrel: loaded game config %s (%s, %s)\n", loc.path.c_str(), st.game_name.c_str(),
              st.game_id.c_str());
  if (!st.game_name.empty()) host_settings().picker_game_name = st.game_name;
  return true;
}

// Spreads a loaded configuration over the startup record, the host settings and the emulator
// modules. It forms the lowest layer above the built-in defaults, so the player's settings, the
// clamps and the command line have to follow it, or they would be overwritten.
void host_apply_game_config(HostStartup& st, const ZandrelV4::GameConfig& g,
                            bool trusted_for_commands) {
  const ZandrelV4::RuntimeConfig& r = g.runtime;
  st.game = g;
  st.has_game_config = true;
  copy_identity_and_discs(st, g);
  copy_runtime_texts(st, g);
  announce_deprecated_turbo(r);
  if (r.turbo_audio_sink) {
    // Two fields are set on purpose: the first remembers the game's choice, and
    // host_layer_mod_values resets the second to it before the mods have their say.
    host_settings().turbo_audio_sink_config_enabled = 1;
    host_settings().turbo_audio_sink_enabled = 1;
    std::printf("zandrel: turbo_audio_sink enabled (opt-in)\n");
  }
  apply_idle_skip(r);
  psx_precise_slice_init_from_env();
  for (uint32_t site : g.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
  for (uint32_t site : g.event_horizon_extra_sites)
    psx_vsync_query_hle_add_extra_event_horizon_site(site);
  copy_video(r);
  copy_widescreen(g);
  host_settings().audio_spu_hq = r.spu_hq ? 1 : 0;
  host_settings().auto_skip_fmv = r.auto_skip_fmv;
  copy_controller(st, r);
  // The variable can only switch this off. Unset or "0" leaves the present value, rather than
  // switching it on.
  if (env_flag_on("PSX_GL_FORCE_CPU_PRESENT")) host_settings().gl_fbo_present = 0;
  st.fast_boot = r.fast_boot;
  st.bios_hle = r.bios_hle;
  st.bios_hle_keep_intro = r.bios_hle_keep_intro;
  ZandrelV4::mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
  host_settings().openbios_allowed = r.openbios ? 1 : 0;
  psx_hle_scheduler_set_default(r.hle_scheduler);
  st.game_exe_path = g.exe.string();
  st.game_entry_pc = g.entry_pc;
  apply_overlay_region(g);
  // The reader's own path is preferred when it gives one. This has to come before
  // prepare_overlay_inputs, which prints st.game_config_path when it drops a command.
  st.game_config_path = g.config_path.empty() ? st.game_config_path : g.config_path.string();
  prepare_overlay_inputs(st, g, trusted_for_commands);
  st.offer_vulkan = r.offer_vulkan;
}

// Lays the player's settings.toml over the game's values. Each key has its own presence flag, and
// an absent key leaves the lower layer's value standing. It needs the game layer first, because
// the disc roster, the language list and the Vulkan offer are checked against it.
void host_layer_settings(HostStartup& st) {
  const fs::path path = host_state_file_to_read(st.argv0.c_str(), "settings.toml");
  host_settings().lnch_settings_path = path.string();
  const ZandrelV4::UserSettings s = ZandrelV4::load_user_settings(path);
  st.settings = s;
  if (s.parse_failed) quarantine_broken_settings(path);
  if (s.read_failed) report_unreadable_settings(s.read_error);
  for (const std::string& note : s.notes)
    std::fprintf(stderr, "zandrel: settings.toml: %s\n", note.c_str());

  if (s.has_skip_launcher) st.skip_launcher = s.skip_launcher;
  if (s.has_renderer) {
    int renderer = s.renderer;
    // A stored Vulkan choice falls back to OpenGL if the game does not offer it. The check covers
    // the settings file only: --renderer vulkan is applied later, in host_layer_command_line,
    // without it.
    if (renderer == 2 && !st.offer_vulkan) {
      renderer = 1;
      std::printf(
          "zandrel: settings requested Vulkan, but this game does not offer Vulkan in the "
          "launcher; using OpenGL.\n");
    }
    host_settings().video_renderer = renderer;
  }
  if (s.has_player_name && !s.player_name.empty()) st.player_name = s.player_name;
  if (s.has_lobby_url && !s.lobby_url.empty()) host_settings().lnch_lobby_url = s.lobby_url;
  if (s.has_supersampling) {
    host_settings().video_scale = s.supersampling;
    // Choosing a supersampling factor also clears the internal resolution inherited from the game.
    // The player's own internal resolution is read right after this and wins if both keys exist,
    // so the two steps must keep their order.
    host_settings().video_internal_res = 0;
  }
  if (s.has_internal_resolution) host_settings().video_internal_res = s.internal_resolution;
  if (s.has_window_width) host_settings().video_win_w = s.window_width;
  if (s.has_antialiasing) host_settings().video_aa = s.antialiasing ? 1 : 0;
  if (s.has_texture_filtering) host_settings().video_texfilter = s.texture_filtering;
  if (s.has_fmv_filter) host_settings().video_fmv_filter = s.fmv_filter;
  if (s.has_geometry_correction) host_settings().video_geometry_correction = s.geometry_correction;
  if (s.has_perspective_texturing)
    host_settings().video_perspective_texturing = s.perspective_texturing;
  if (s.has_crt_filter) host_settings().video_screen = s.crt_filter;
  if (s.has_scanlines) host_settings().video_scanlines = s.scanlines ? 1 : 0;
  if (s.has_scanline_strength)
    host_settings().video_scanline_strength = static_cast<float>(s.scanline_strength);
  if (s.has_auto_skip_fmv) host_settings().auto_skip_fmv = s.auto_skip_fmv;
  // The old key has no effect either way, so just the value true, where the player expects
  // something to happen, is worth a message.
  if (s.has_turbo_loads && s.turbo_loads)
    std::printf(
        "zandrel: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
        "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next "
        "settings save.\n");
  if (s.has_fast_boot) st.fast_boot = s.fast_boot;
  if (s.has_bios_hle) st.bios_hle = s.bios_hle;
  if (s.has_fullscreen) host_settings().fullscreen = s.fullscreen;
  if (s.has_aspect_ratio) {
    host_settings().video_aspect_num = s.aspect_num;
    host_settings().video_aspect_den = s.aspect_den;
  }
  if (s.has_frequency) host_settings().audio_freq = s.frequency;
  if (s.has_spu_hq) host_settings().audio_spu_hq = s.spu_hq ? 1 : 0;
  if (s.has_volume) host_volume_set(s.volume);
  if (s.has_rewind) host_settings().rewind_enabled = s.rewind;
  if (s.has_rewind_depth) host_settings().rewind_depth = s.rewind_depth;
  if (s.has_rewind_interval) host_settings().rewind_interval = s.rewind_interval;

  for (int i = 0; i < k_host_pad_hotkey_count; ++i) {
    const HostPadHotkeyKey& h = host_pad_hotkey_keys()[i];
    // A code that is not accepted falls back to the built-in default, not to what the target held
    // before.
    if (s.*h.has) *h.target = host_pad_code_checked(s.*h.value, h.def);
  }

  // A BIOS named on the command line keeps its place. Otherwise the saved one is used and marked
  // as chosen, just as if it had been given as an argument.
  if (s.has_bios_path && !s.bios_path.empty() && !cli_of(st).bios_chosen) {
    st.bios_path = anchor_on_exe_dir(st.argv0.c_str(), s.bios_path).string();
    st.bios_chosen = true;
  }
  apply_disc_choice(st, s);
  if (s.has_memcard_dir)
    st.writable_dir = anchor_on_exe_dir(st.argv0.c_str(), s.memcard_dir).string();
  if (s.has_card1) st.memcard_path[0] = anchor_on_exe_dir(st.argv0.c_str(), s.card1).string();
  if (s.has_card2) st.memcard_path[1] = anchor_on_exe_dir(st.argv0.c_str(), s.card2).string();
  if (s.has_enable1) st.memcard_enabled[0] = s.enable1;
  if (s.has_enable2) st.memcard_enabled[1] = s.enable2;
  if (s.has_multitap) st.multitap = s.multitap;
  if (s.has_multitap_analog) {
    // The startup record and the serial port each hold this choice, so they are changed together
    // to stay in agreement.
    st.multitap_analog = s.multitap_analog;
    sio_set_multitap_analog(s.multitap_analog);
  }
  // take_language may refuse the code, in which case st.language keeps the game's choice.
  if (s.has_language) take_language(st, s.language);
  for (size_t i = 0; i < 4; ++i) {
    if (s.has_pad_device[i]) st.player_source[i] = s.pad_device[i];
    if (s.has_pad_mode[i]) st.player_pad_mode[i] = s.pad_mode[i];
    if (s.has_pad_deadzone[i]) st.player_deadzone[i] = s.pad_deadzone[i];
  }
  if (s.has_deadzone) st.controller_deadzone = s.deadzone;
  if (s.has_low_latency_input) host_settings().low_latency_input = s.low_latency_input;
  if (s.has_vsync) host_settings().video_vsync = s.vsync;
  if (s.has_frame_interpolation) host_settings().frame_interpolation = s.frame_interpolation;
  if (s.has_frame_interpolation_fps)
    host_settings().frame_interpolation_fps = s.frame_interpolation_fps;

  // Placed last because it depends on the final multitap choice; it replaces the provisional count
  // made from the player number alone.
  host_settings().offline_pad_count = host_offline_pad_count(st.players, st.multitap);
}

// Undoes settings that the game locks or that belong to mods. It runs after the settings, whose
// values it discards, and before the environment and mod layers, so frame interpolation can still
// be switched on by those.
void host_layer_mod_clamps(HostStartup& st) {
  // Cleared first, so the flag reflects this launch alone.
  host_settings().force_digital_pads = 0;
  if (st.lock_mode) {
    st.player_pad_mode = st.game_pad_mode;
    // All four entries must be 2. As players 3 and 4 copy player 1's mode from the game, that
    // comes down to both p1 and p2 being 2. The multitap's analog mode is then switched off in the
    // record and at the serial port.
    if (std::all_of(st.game_pad_mode.begin(), st.game_pad_mode.end(),
                    [](int m) { return m == 2; })) {
      host_settings().force_digital_pads = 1;
      sio_set_multitap_analog(0);
      st.multitap_analog = false;
    }
  }
  // The value may come from game.toml as well as from the settings; it is cleared in both cases.
  if (host_settings().auto_skip_fmv != 0) {
    std::printf("zandrel: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    host_settings().auto_skip_fmv = 0;
  }
  if (host_settings().frame_interpolation != 0 || host_settings().frame_interpolation_fps != 0) {
    std::printf(
        "zandrel: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
        "value\n");
    host_settings().frame_interpolation = 0;
    host_settings().frame_interpolation_fps = 0;
  }
  // The two numbers are compared separately, so an equal ratio written as 8:6 is reported and
  // replaced by 4:3 too.
  if (host_settings().video_aspect_num != 4 || host_settings().video_aspect_den != 3) {
    // aspect_ratio alone never turns widescreen on; the line says what does.
    std::printf(
        "zandrel: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3 (a "
        "widescreen mod or the debug server's display_aspect turns it on, not aspect_ratio)\n",
        host_settings().video_aspect_num, host_settings().video_aspect_den);
    host_settings().video_aspect_num = 4;
    host_settings().video_aspect_den = 3;
  }
}

// Lets environment variables override the settings for one run. A variable that exists counts even
// when it is empty or not a number, and then reads as 0: an empty PSX_VSYNC sets vsync to 0.
void host_layer_env_overrides() {
  auto number = [](const char* name, long* out) {
    const char* v = std::getenv(name);
    if (!v) return false;
    *out = std::strtol(v, nullptr, 10);
    return true;
  };
  long n = 0;
  if (number("PSX_LOW_LATENCY_INPUT", &n)) host_settings().low_latency_input = n != 0;
  if (number("PSX_VSYNC", &n)) host_settings().video_vsync = static_cast<int>(n);
  if (number("PSX_SMOOTH_60FPS", &n)) host_settings().smooth_60fps = n != 0;
  if (number("PSX_FRAME_INTERPOLATION", &n)) host_settings().frame_interpolation = n != 0;
  // Accepts 0 or at least 90: 120 is taken, while 60 and negative numbers leave the present value.
  // The upper bound protects the conversion from long to int.
  if (number("PSX_FRAME_INTERPOLATION_FPS", &n) && (n == 0 || (n > 89 && n <= INT_MAX)))
    host_settings().frame_interpolation_fps = static_cast<int>(n);
}

// The state folder (host_state_dir), which the launcher uses too; a fallback is said once.
static std::string default_writable_dir(const HostStartup& st) {
  const std::string exe_dir = exe_dir_of(st);
  std::string why;
  const fs::path dir = host_state_dir(st.argv0.c_str(), &why);
  // A filled why means that no usable folder was found. Otherwise a result that differs from the
  // program's folder means the fallback is in use, and the user is told where the files go.
  if (!why.empty()) {
    std::fprintf(stderr, "zandrel: %s; memory cards, options and settings cannot be saved\n",
                 why.c_str());
  } else if (dir.string() != exe_dir) {
    // errno is read straight after the failed check, before another call can change it.
    const int cause = ::access(exe_dir.c_str(), W_OK) == 0 ? 0 : errno;
    std::fprintf(stderr,
                 "zandrel: the program folder %s is not writable (%s); keeping memory cards, "
                 "options and settings in %s\n",
                 exe_dir.c_str(), std::strerror(cause), dir.c_str());
  }
  return dir.string();
}

bool host_layer_writable_state_dir(HostStartup& st) {
  std::string error;
  if (host_layer_writable_state_dir(st, error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// Fixes the folder for memory cards, options and save states, creating it when --memcard-dir names
// one. A failure there ends the start-up with an error instead of quietly saving elsewhere. It
// must come before host_layer_game_options, which builds its file path from the result.
bool host_layer_writable_state_dir(HostStartup& st, std::string& error) {
  const char* dir = cli_of(st).memcard_dir;
  if (dir) {
    const fs::path p = cli_memcard_dir(st, dir);
    // The card paths from the settings are dropped, because they could point outside the folder
    // the user has just named.
    st.memcard_path[0].clear();
    st.memcard_path[1].clear();
    std::error_code ec;
    // Checked up front, so an overlong path gives a clear error without any folder being created
    // on the way.
    if (p.string().size() > k_host_path_max) {
      ec = std::make_error_code(std::errc::filename_too_long);
    } else {
      fs::create_directories(p, ec);
      // Catches a path that exists but is a file. The last test keeps an error raised by the query
      // itself, instead of replacing it with "not a directory".
      if (!ec && !fs::is_directory(p, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
      error = "zandrel: cannot create --memcard-dir " + p.string() + ": " + ec.message();
      return false;
    }
    st.writable_dir = p.string();
    std::printf("zandrel: CLI writable-state directory = %s\n", st.writable_dir.c_str());
  }
  // Used only if neither the game, the settings nor the command line has named a folder.
  if (st.writable_dir.empty()) st.writable_dir = default_writable_dir(st);
  std::printf("zandrel: writable state (memory cards, game options, save states) in %s\n",
              st.writable_dir.c_str());
  std::printf("zandrel: settings file = %s\n",
              (host_state_dir(st.argv0.c_str()) / "settings.toml").c_str());
  return true;
}

// Reads which guest memory fields the game wants remembered and arms their saving. The definitions
// lie beside the game configuration, while the values go to the writable folder. Each problem here
// costs the options alone: it is printed, and start-up goes on.
void host_layer_game_options(const HostStartup& st) {
  if (!st.has_game_config || st.game_config_path.empty()) return;
  const fs::path file = fs::path(st.game_config_path).parent_path() / "game_options.toml";
  std::vector<ZandrelV4::GameOption> options;
  try {
    options = ZandrelV4::load_game_options(file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandrel: game_options.toml ignored: %s\n", e.what());
    return;
  }
  if (options.empty()) return;
  std::string error;
  const std::string values_path = host_game_options_path(st.writable_dir, st.game_id, error);
  if (values_path.empty()) {
    std::fprintf(stderr, "zandrel: game_options.toml ignored: %s\n", error.c_str());
    return;
  }
  // Five parallel columns, one entry per option. The names point into options, so that vector must
  // stay unchanged until the configure call has been made.
  std::vector<uint32_t> addrs;
  std::vector<int> sizes;
  std::vector<const char*> names;
  std::vector<int32_t> mins;
  std::vector<int32_t> maxs;
  for (const ZandrelV4::GameOption& o : options) {
    addrs.push_back(o.addr);
    sizes.push_back(o.size);
    names.push_back(o.name.c_str());
    if (o.has_range) {
      // The limits are 64-bit in the file and 32-bit here; 5000000000 becomes 2147483647 instead
      // of wrapping to a wrong number.
      mins.push_back(static_cast<int32_t>(std::clamp<int64_t>(o.min, INT32_MIN, INT32_MAX)));
      maxs.push_back(static_cast<int32_t>(std::clamp<int64_t>(o.max, INT32_MIN, INT32_MAX)));
    } else {
      // No range given means the whole int32 range, so no value is out of bounds.
      mins.push_back(INT32_MIN);
      maxs.push_back(INT32_MAX);
    }
  }
  const int count = count_of(options.size());
  game_options_configure(values_path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(),
                         maxs.data(), count);
  std::printf("zandrel: game options persistence armed (%d field(s)) -> %s\n", count,
              values_path.c_str());
}

// Works in three steps whose order matters: it clears what mods may have set, lets the plug-ins
// run, and then carries their choices into the live settings. Clearing after activation would wipe
// the choices, and skipping it would let those of an earlier launch persist.
void host_layer_mod_values(HostStartup& st, bool netplay_enabled) {
  // -1 means that no mod has chosen. The load multiplier needs such a marker because 0 is a real
  // choice there, namely uncapped.
  for (int& m : host_settings().mod_controller_mode_override) m = -1;
  // Returns to the game's own choice, dropping what a mod may have switched on or off before.
  host_settings().turbo_audio_sink_enabled = host_settings().turbo_audio_sink_config_enabled;
  host_settings().mod_controller_policy.fill(ModControllerPolicy{nullptr, 1, 0});
  host_settings().mod_load_wall_multiplier = -1;
  host_settings().mod_load_release_frames = -1;
  host_settings().mod_disc_speed_divisor = -1;
  host_settings().mod_disc_instant_rate = -1;
  host_settings().turbo_load_wall_multiplier = 0;
  host_settings().turbo_load_release_frames = 6;
  host_settings().turbo_loads_enabled = 0;
  host_settings().mod_native_vblank_rate = 0;
  host_settings().ws_adaptive_view = 0;
  host_settings().ws_adaptive_max_num = 16;
  host_settings().ws_adaptive_max_den = 9;
  psx_mod_set_world_scene_predicate(nullptr);
  psx_mod_set_retained_scene_predicate(nullptr);
  psx_mod_set_adaptive_backdrop_preload(0);
  psx_mod_set_draw_distance_clamp(0);
  // A loader or batching switch of an earlier launch's plug-ins must not outlive them.
  psx_mod_set_texture_bank_resolver(nullptr);
  psx_mod_set_texture_bank_batching(0);
  host_settings().bezel_path.clear();
  host_settings().frame_interpolation_blend = 0;
  host_settings().frame_interpolation_source = 0;
  psx_pgxp_session_reset();
  render_pass_reset_session();

  // From here on the override fields hold the choices of this launch's plug-ins; the code below
  // only reads them.
  mod_runtime_activate_plugins();
  apply_netplay_local_viewport_aspect(netplay_enabled);

  for (size_t i = 0; i < 4; ++i)
    if (host_settings().mod_controller_mode_override[i] >= 0)
      st.player_pad_mode[i] = host_settings().mod_controller_mode_override[i];
  if (host_settings().mod_load_wall_multiplier >= 0) {
    host_settings().turbo_loads_enabled = 1;
    host_settings().turbo_load_wall_multiplier = host_settings().mod_load_wall_multiplier;
    host_settings().turbo_load_release_frames = host_settings().mod_load_release_frames;
    // A multiplier of 4 turns the audio sink on; 1 and 0 (uncapped) turn it off, even if game.toml
    // had enabled it.
    host_settings().turbo_audio_sink_enabled = host_settings().mod_load_wall_multiplier > 1 ? 1 : 0;
    if (host_settings().mod_load_wall_multiplier == 0)
      std::printf("zandrel: mod selected uncapped load acceleration (%d release frames)\n",
                  host_settings().turbo_load_release_frames);
    else
      std::printf("zandrel: mod selected %dx load acceleration (%d release frames)\n",
                  host_settings().turbo_load_wall_multiplier,
                  host_settings().turbo_load_release_frames);
  }
  // Selected last, when the settings and the plug-ins have both been through, so the translation
  // follows the final st.language.
  text_xlate_set_language(st.language.c_str());
}

// The last layer, so that what the user typed wins over the game, the settings and the mods. A
// renderer request of -1 and null texts mean not given and change nothing.
void host_layer_command_line(HostStartup& st) {
  const HostCommandLine& cli = cli_of(st);
  if (cli.renderer_request >= 0) host_settings().video_renderer = cli.renderer_request;
  if (cli.window_title) st.window_title = cli.window_title;
  if (cli.memcard_dir) {
    // Sets the same folder again as host_layer_writable_state_dir, in case a layer in between has
    // changed it. The folder is not created here; that earlier call has done so and reported any
    // failure.
    st.writable_dir = cli_memcard_dir(st, cli.memcard_dir).string();
    st.memcard_path[0].clear();
    st.memcard_path[1].clear();
  }
}
