// The game program's host globals: every value start-up layers into the host (defaults, game.toml,
// settings.toml, environment, launcher, mods, command line) and that the frame loop, input, audio
// and renderers read afterwards. Plain values have C linkage so C seams and runtime code can see them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "disc_identity.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Gamepad;

// Pad hotkey defaults; a settings or launcher code that fails the pad-code check falls back here.
inline constexpr int32_t k_host_hotkey_pad_rewind_default = 1272;
inline constexpr int32_t k_host_hotkey_pad_save_state_menu_default = 2040;
inline constexpr int32_t k_host_hotkey_pad_fast_forward_default = 1528;
inline constexpr int32_t k_host_hotkey_pad_fast_forward_toggle_default = 0;
inline constexpr int32_t k_host_default_deadzone = 3277;

// One player's host input choice and the bound gamepad.
struct PlayerInput {
  uint32_t device = 0;                         // 0 none, 1 keyboard, 2 gamepad
  char guid[40] = {};                          // wanted device GUID, empty for any gamepad
  uint32_t pad_mode = 1;                       // 1 analog, 2 digital
  int32_t deadzone = k_host_default_deadzone;  // below 1: controller_deadzone applies
  SDL_Gamepad* gamepad = nullptr;
  uint32_t joystick_id = 0xFFFFFFFFu;
  uint8_t rumble_small = 0;
  uint8_t rumble_large = 0;
  uint8_t rumble_recorded = 0;
  uint8_t rumble_error_logged = 0;
};

struct ControllerPolicyQuery;
// A mod's controller presentation policy: returns 1 (analog) or 2 (digital).
typedef uint32_t (*PsxControllerPolicyFn)(const ControllerPolicyQuery* query);

struct ModControllerPolicy {
  PsxControllerPolicyFn callback = nullptr;
  int32_t initial_mode = 1;
  int32_t config_capable = 0;
};

// Window mode and the saved windowed geometry.
struct PsxWindowFullscreen {
  int32_t mode = 0;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
  int32_t x = 0, y = 0, w = 0, h = 0;
  uint8_t maximized = 0;
  uint8_t bordered = 1;
  uint8_t resizable = 1;
  uint8_t cursor_visible = 1;
};

extern "C" {

// Video and presentation.
extern int g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int g_video_scale;
extern int g_video_requested_scale;
extern uint8_t g_video_scale_applies;
extern int g_video_internal_res;      // lines; 0 none, -1 match display
extern int g_video_internal_res_env;  // from PSX_INTERNAL_RESOLUTION, 0 none
extern int g_video_ref_lines;
extern int g_video_depth24_trailing_margin;
extern int g_video_win_w;  // 0 automatic
extern uint8_t g_video_aa;
extern int g_video_texfilter;  // 0 nearest, 1 bilinear
extern int g_video_fmv_filter;
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern int g_video_pgxp_preserve_projection;
extern int g_video_pgxp_mod_only;
extern int g_video_pgxp_position_fallback;
extern float g_video_pgxp_tolerance;
extern int g_video_screen;  // 0 raw, 1 crt, 2 composite, 3 trinitron
extern uint8_t g_video_scanlines;
extern float g_video_scanline_strength;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_video_vsync;
extern uint8_t g_video_hidpi_window;
extern int g_logical_w;
extern int g_low_latency_input;
extern int g_frame_interpolation;
extern int g_frame_interpolation_fps;
extern int g_frame_interpolation_blend;
extern int g_frame_interpolation_source;  // 0 every VBlank, 1 guest frame flips
extern int g_smooth_60fps;
extern uint32_t g_fmv_skip_total_table;
extern uint32_t g_fmv_skip_movie_id;
extern uint32_t g_fmv_skip_end_total;
extern int g_fmv_skip_no_xa;
extern uint32_t g_fmv_skip_no_xa_hold;
extern int g_auto_skip_fmv;
extern int g_fullscreen;
extern int g_headless;
extern double g_host_refresh_hz;  // 0 when unknown
extern double g_frame_period_ms;  // not positive: no pacing

// Audio.
extern int g_audio_freq;
extern int g_audio_host_rate;
extern uint8_t g_audio_spu_hq;
extern uint32_t sdl_audio_device;  // 0 none
extern int s_drc_ready;
extern int sdl_audio_fadein_left;
extern int g_audio_cycle_resync;

// Rewind and pad hotkeys.
extern int g_rewind_enabled;
extern int g_rewind_depth;
extern int g_rewind_interval;
extern int g_hotkey_pad_rewind;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;

// Input.
extern int g_offline_pad_count;
extern int g_force_digital_pads;
extern int controller_deadzone;  // 0..32767
extern int controller_anti_deadzone;

// Renderer state.
extern int g_gl_fbo_present;
extern uint8_t g_gl_active;
extern uint8_t g_vk_active;
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;
extern int s_netplay_sw_gpu_locked;

// Widescreen and netplay viewport.
extern uint32_t g_ws_anchor_addr;
extern int g_ws_hud_sprt;
extern int g_ws_native_wide;
extern uint8_t g_ws_engaged;
extern int g_ws_adaptive_view;
extern int g_ws_adaptive_max_num;
extern int g_ws_adaptive_max_den;
extern int g_netplay_local_viewport;
extern int g_netplay_local_viewport_aspect;  // 0 none, 1 16:9, 2 21:9, 3 adaptive
extern int g_netplay_local_viewport_projection;

// Load acceleration and values owned by mods (-1: not set).
extern int g_turbo_loads_enabled;
extern int g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;
extern int g_turbo_audio_sink_enabled;
extern int g_turbo_audio_sink_config_enabled;
extern int g_mod_load_wall_multiplier;
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
extern int g_mod_controller_mode_override[4];
extern int g_mod_native_vblank_rate;

// Netplay session as seen by the host.
extern int g_netplay_from_lobby;
extern const char* g_netplay_exit_reason_text;  // null when none
extern int g_netplay_vsync_forced_off;
extern int g_session_netplay_disc_ok;

// Launcher callbacks, disc and BIOS resolution.
extern uint32_t g_lnch_expected_crc;
extern int g_lnch_has_crc;
extern const char* g_lnch_argv0;  // null is an empty text
extern int g_lnch_can_regen;
extern int s_openbios_allowed;

// Path of the located game.toml, or null.
extern const char* g_active_config_path;

// Window system objects (opaque here; SDL owns their layout).
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;

}  // extern "C"

extern std::array<PlayerInput, 4> g_players;
extern std::array<ModControllerPolicy, 4> g_mod_controller_policy;
extern PsxWindowFullscreen s_window_fullscreen;

extern std::string g_bezel_path;
extern std::string s_picker_game_name;  // "Zandrel" until game.toml names the game
extern std::string g_lnch_expected_serial;
extern std::string g_lnch_game_region;  // game.toml's region, for a disc that names none
extern std::string g_lnch_lobby_url;
extern std::string g_lnch_settings_path;
extern std::string g_rui_keybinds_path;
extern std::string g_rui_config_ini_path;
extern std::string g_session_disc_fp;
// Upper-case disc file stem -> serial / netplay TOC fingerprint.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
extern ZandrelV4::NetplayDiscExpect g_netplay_disc_expect;

// Sets g_active_config_path to a copy of path (empty: null).
void host_set_active_config_path(const std::string& path);
// Restores every global above to its built-in default (layer 1); tests and a fresh start use it.
void host_globals_reset_defaults();
