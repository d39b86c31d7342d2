// Definitions and built-in defaults (configuration layer 1) of the host globals declared in
// host_globals.h. host_globals_reset_defaults puts every one back, so a test or a second start
// never sees values left by an earlier one.
#include "host_globals.h"

namespace {
// Owns the characters that g_active_config_path points at, so the C-linkage pointer stays valid
// after the caller's string is gone. It has internal linkage, which leaves
// host_set_active_config_path as the one place that changes it.
std::string s_active_config_path_storage;
}

extern "C" {

// Each starting value from here on is written a second time in host_globals_reset_defaults. Change
// both together, or a second start in the same process begins from different settings than the
// first.
int g_video_renderer = 1;
int g_video_scale = 1;
int g_video_requested_scale = 1;
uint8_t g_video_scale_applies = 1;
int g_video_internal_res = 0;
int g_video_internal_res_env = 0;
int g_video_ref_lines = 240;
int g_video_depth24_trailing_margin = 8;
int g_video_win_w = 0;
uint8_t g_video_aa = 1;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
int g_video_geometry_correction = 0;
int g_video_perspective_texturing = 0;
int g_video_pgxp_cpu_mode = 0;
int g_video_pgxp_preserve_projection = 0;
int g_video_pgxp_mod_only = 0;
int g_video_pgxp_position_fallback = 1;
float g_video_pgxp_tolerance = 0.5f;
int g_video_screen = 0;
uint8_t g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
// The ratio is kept as two integers, so 4:3 stays exact where a single floating-point 1.333 would
// not.
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_video_vsync = 1;
uint8_t g_video_hidpi_window = 0;
int g_logical_w = 640;
int g_low_latency_input = 1;
int g_frame_interpolation = 0;
int g_frame_interpolation_fps = 0;
int g_frame_interpolation_blend = 0;
int g_frame_interpolation_source = 0;
int g_smooth_60fps = 0;
uint32_t g_fmv_skip_total_table = 0;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_end_total = 3;
int g_fmv_skip_no_xa = 0;
uint32_t g_fmv_skip_no_xa_hold = 4;
int g_auto_skip_fmv = 0;
int g_fullscreen = 0;
int g_headless = 0;
double g_host_refresh_hz = 0.0;
// About 16.683 ms per frame. A whole 16 ms would run at 62.5 frames a second, hence the double.
// The value is positive, so pacing is on until something changes it.
double g_frame_period_ms = 1000.0 / 59.94;

int g_audio_freq = 44100;
int g_audio_host_rate = 0;
uint8_t g_audio_spu_hq = 0;
uint32_t sdl_audio_device = 0;
int s_drc_ready = 0;
int sdl_audio_fadein_left = 0;
int g_audio_cycle_resync = 0;

int g_rewind_enabled = 0;
int g_rewind_depth = 50;
int g_rewind_interval = 15;
// These defaults pass host_pad_code_checked themselves: 1272, 2040 and 1528 are above 1000, and
// the toggle's 0 is accepted as it stands.
int g_hotkey_pad_rewind = k_host_hotkey_pad_rewind_default;
int g_hotkey_pad_save_state_menu = k_host_hotkey_pad_save_state_menu_default;
int g_hotkey_pad_fast_forward = k_host_hotkey_pad_fast_forward_default;
int g_hotkey_pad_fast_forward_toggle = k_host_hotkey_pad_fast_forward_toggle_default;

int g_offline_pad_count = 2;
int g_force_digital_pads = 0;
// 3277 of 32767 is about 10 percent of the range. Player slots start from the same constant, so
// this global takes effect for a slot only once that slot's own deadzone is below 1.
int controller_deadzone = k_host_default_deadzone;
int controller_anti_deadzone = 0;

int g_gl_fbo_present = 1;
uint8_t g_gl_active = 0;
uint8_t g_vk_active = 0;
int s_netplay_gl_present = 0;
int s_netplay_sim_native_scale = 0;
int s_netplay_sw_gpu_locked = 0;

uint32_t g_ws_anchor_addr = 0;
int g_ws_hud_sprt = 0;
int g_ws_native_wide = 1;
uint8_t g_ws_engaged = 1;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;
int g_netplay_local_viewport_projection = 0;

int g_turbo_loads_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_turbo_audio_sink_enabled = 0;
int g_turbo_audio_sink_config_enabled = 0;
// Starting at -1 rather than 0 keeps "no mod has set this" distinct from a mod that sets 0.
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
// All four entries are spelled out because a shorter list would fill the rest with 0, which does
// not mean "not set" here.
int g_mod_controller_mode_override[4] = {-1, -1, -1, -1};
int g_mod_native_vblank_rate = 0;

int g_netplay_from_lobby = 0;
const char* g_netplay_exit_reason_text = nullptr;
int g_netplay_vsync_forced_off = 0;
int g_session_netplay_disc_ok = 0;

uint32_t g_lnch_expected_crc = 0;
int g_lnch_has_crc = 0;
const char* g_lnch_argv0 = nullptr;
int g_lnch_can_regen = 0;
int s_openbios_allowed = 1;

const char* g_active_config_path = nullptr;

SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;

}  // extern "C"

// The empty braces apply the member defaults of PlayerInput, so a slot starts as device 0, analog
// pad mode and joystick id 0xFFFFFFFF, not as all zero bytes.
std::array<PlayerInput, 4> g_players{};
std::array<ModControllerPolicy, 4> g_mod_controller_policy{};
PsxWindowFullscreen s_window_fullscreen{};

std::string g_bezel_path;
std::string s_picker_game_name = "Zandrel";
std::string g_lnch_expected_serial;
std::string g_lnch_game_region;
std::string g_lnch_lobby_url;
std::string g_lnch_settings_path;
std::string g_rui_keybinds_path;
std::string g_rui_config_ini_path;
std::string g_session_disc_fp;
std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
ZandrelV4::NetplayDiscExpect g_netplay_disc_expect;

// Any pointer read earlier from g_active_config_path may dangle after this call, since the
// assignment can replace the string's buffer. Readers should fetch the global again instead of
// keeping a copy.
void host_set_active_config_path(const std::string& path) {
  s_active_config_path_storage = path;
  // Taken only after the assignment, when the buffer has its final address. An empty path becomes
  // null, so readers can test the pointer alone.
  g_active_config_path =
      s_active_config_path_storage.empty() ? nullptr : s_active_config_path_storage.c_str();
}

// Static initialisers run once per process, so a later start needs these assignments. Nothing is
// locked here: call it while no other thread uses the globals. A global added above needs its line
// here too.
void host_globals_reset_defaults() {
  g_video_renderer = 1;
  g_video_scale = 1;
  g_video_requested_scale = 1;
  g_video_scale_applies = 1;
  g_video_internal_res = 0;
  g_video_internal_res_env = 0;
  g_video_ref_lines = 240;
  g_video_depth24_trailing_margin = 8;
  g_video_win_w = 0;
  g_video_aa = 1;
  g_video_texfilter = 0;
  g_video_fmv_filter = 0;
  g_video_geometry_correction = 0;
  g_video_perspective_texturing = 0;
  g_video_pgxp_cpu_mode = 0;
  g_video_pgxp_preserve_projection = 0;
  g_video_pgxp_mod_only = 0;
  g_video_pgxp_position_fallback = 1;
  g_video_pgxp_tolerance = 0.5f;
  g_video_screen = 0;
  g_video_scanlines = 0;
  g_video_scanline_strength = 0.5f;
  g_video_aspect_num = 4;
  g_video_aspect_den = 3;
  g_video_vsync = 1;
  g_video_hidpi_window = 0;
  g_logical_w = 640;
  g_low_latency_input = 1;
  g_frame_interpolation = 0;
  g_frame_interpolation_fps = 0;
  g_frame_interpolation_blend = 0;
  g_frame_interpolation_source = 0;
  g_smooth_60fps = 0;
  g_fmv_skip_total_table = 0;
  g_fmv_skip_movie_id = 0;
  g_fmv_skip_end_total = 3;
  g_fmv_skip_no_xa = 0;
  g_fmv_skip_no_xa_hold = 4;
  g_auto_skip_fmv = 0;
  g_fullscreen = 0;
  g_headless = 0;
  g_host_refresh_hz = 0.0;
  g_frame_period_ms = 1000.0 / 59.94;

  g_audio_freq = 44100;
  g_audio_host_rate = 0;
  g_audio_spu_hq = 0;
  // Only forgets the device number; no SDL call closes the device, so that has to happen before
  // the reset.
  sdl_audio_device = 0;
  s_drc_ready = 0;
  sdl_audio_fadein_left = 0;
  g_audio_cycle_resync = 0;

  g_rewind_enabled = 0;
  g_rewind_depth = 50;
  g_rewind_interval = 15;
  g_hotkey_pad_rewind = k_host_hotkey_pad_rewind_default;
  g_hotkey_pad_save_state_menu = k_host_hotkey_pad_save_state_menu_default;
  g_hotkey_pad_fast_forward = k_host_hotkey_pad_fast_forward_default;
  g_hotkey_pad_fast_forward_toggle = k_host_hotkey_pad_fast_forward_toggle_default;

  g_offline_pad_count = 2;
  g_force_digital_pads = 0;
  controller_deadzone = k_host_default_deadzone;
  controller_anti_deadzone = 0;

  g_gl_fbo_present = 1;
  g_gl_active = 0;
  g_vk_active = 0;
  s_netplay_gl_present = 0;
  s_netplay_sim_native_scale = 0;
  s_netplay_sw_gpu_locked = 0;

  g_ws_anchor_addr = 0;
  g_ws_hud_sprt = 0;
  g_ws_native_wide = 1;
  g_ws_engaged = 1;
  g_ws_adaptive_view = 0;
  g_ws_adaptive_max_num = 16;
  g_ws_adaptive_max_den = 9;
  g_netplay_local_viewport = 0;
  g_netplay_local_viewport_aspect = 0;
  g_netplay_local_viewport_projection = 0;

  g_turbo_loads_enabled = 0;
  g_turbo_load_wall_multiplier = 0;
  g_turbo_load_release_frames = 6;
  g_turbo_audio_sink_enabled = 0;
  g_turbo_audio_sink_config_enabled = 0;
  g_mod_load_wall_multiplier = -1;
  g_mod_load_release_frames = -1;
  g_mod_disc_speed_divisor = -1;
  g_mod_disc_instant_rate = -1;
  // The loop variable is a reference; a plain int would change a copy and leave the overrides in
  // place.
  for (int& m : g_mod_controller_mode_override) m = -1;
  g_mod_native_vblank_rate = 0;

  g_netplay_from_lobby = 0;
  g_netplay_exit_reason_text = nullptr;
  g_netplay_vsync_forced_off = 0;
  g_session_netplay_disc_ok = 0;

  g_lnch_expected_crc = 0;
  g_lnch_has_crc = 0;
  g_lnch_argv0 = nullptr;
  g_lnch_can_regen = 0;
  s_openbios_allowed = 1;

  // Goes through the setter so that the pointer and its backing string are cleared together.
  host_set_active_config_path(std::string());

  // The handles are dropped, not destroyed. Whoever created the window, renderer and texture must
  // destroy them first, because the last pointer held here is lost.
  sdl_window = nullptr;
  sdl_renderer = nullptr;
  sdl_texture = nullptr;

  // Overwrites the gamepad pointers without closing them, so open gamepads must be closed
  // beforehand.
  g_players.fill(PlayerInput{});
  // Also removes the callbacks, so no mod function can be reached through this table after a
  // reset.
  g_mod_controller_policy.fill(ModControllerPolicy{});
  s_window_fullscreen = PsxWindowFullscreen{};

  g_bezel_path.clear();
  // Assigned, not cleared like its neighbours, because its default is not empty.
  s_picker_game_name = "Zandrel";
  g_lnch_expected_serial.clear();
  g_lnch_game_region.clear();
  g_lnch_lobby_url.clear();
  g_lnch_settings_path.clear();
  g_rui_keybinds_path.clear();
  g_rui_config_ini_path.clear();
  g_session_disc_fp.clear();
  g_disc_serials.clear();
  g_disc_netplay_fps.clear();
  g_netplay_disc_expect = ZandrelV4::NetplayDiscExpect{};
}
