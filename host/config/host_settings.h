// HostSettings: the game program's one record of every value start-up layers into the host
// (defaults, game.toml, settings.toml, environment, launcher, mods, command line) and of the
// switches the frame loop, input, audio and renderers read afterwards. The member initialisers
// are the built-in defaults (configuration layer 1), written once: the record starts from them and
// host_settings_reset_defaults puts them back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "disc_identity.h"

struct SDL_Gamepad;

// Pad hotkey defaults; a settings or launcher code that fails the pad-code check falls back here.
inline constexpr int32_t k_host_hotkey_pad_rewind_default = 1272;
inline constexpr int32_t k_host_hotkey_pad_save_state_menu_default = 2040;
inline constexpr int32_t k_host_hotkey_pad_fast_forward_default = 1528;
inline constexpr int32_t k_host_hotkey_pad_fast_forward_toggle_default = 0;
inline constexpr int32_t k_host_default_deadzone = 3277;

// One player's host input choice (the gamepad bound to it is in host_pad_links.h).
struct PlayerInput {
  uint32_t device = 0;                         // 0 none, 1 keyboard, 2 gamepad
  char guid[40] = {};                          // wanted device GUID, empty for any gamepad
  uint32_t pad_mode = 1;                       // 1 analog, 2 digital
  int32_t deadzone = k_host_default_deadzone;  // below 1: controller_deadzone applies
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

struct HostSettings {
  // Video and presentation.
  int video_renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  int video_scale = 1;
  int video_requested_scale = 1;
  uint8_t video_scale_applies = 1;
  int video_internal_res = 0;      // lines; 0 none, -1 match display
  int video_internal_res_env = 0;  // from PSX_INTERNAL_RESOLUTION, 0 none
  int video_ref_lines = 240;
  int video_depth24_trailing_margin = 8;
  int video_win_w = 0;  // 0 automatic
  uint8_t video_aa = 1;
  int video_texfilter = 0;  // 0 nearest, 1 bilinear
  int video_fmv_filter = 0;
  int video_geometry_correction = 0;
  int video_perspective_texturing = 0;
  int video_pgxp_cpu_mode = 0;
  int video_pgxp_preserve_projection = 0;
  int video_pgxp_mod_only = 0;
  int video_pgxp_position_fallback = 1;
  float video_pgxp_tolerance = 0.5f;
  int video_screen = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  uint8_t video_scanlines = 0;
  float video_scanline_strength = 0.5f;
  int video_aspect_num = 4;
  int video_aspect_den = 3;
  int video_vsync = 1;
  uint8_t video_hidpi_window = 0;
  int logical_w = 640;
  int low_latency_input = 1;
  int frame_interpolation = 0;
  int frame_interpolation_fps = 0;
  int frame_interpolation_blend = 0;
  int frame_interpolation_source = 0;  // 0 every VBlank, 1 guest frame flips
  int smooth_60fps = 0;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 3;
  int fmv_skip_no_xa = 0;
  uint32_t fmv_skip_no_xa_hold = 4;
  int auto_skip_fmv = 0;
  int fullscreen = 0;
  int headless = 0;
  double host_refresh_hz = 0.0;             // 0 when unknown
  double frame_period_ms = 1000.0 / 59.94;  // not positive: no pacing

  // Audio.
  int audio_freq = 44100;
  uint8_t audio_spu_hq = 0;
  int audio_cycle_resync = 0;

  // Rewind and pad hotkeys.
  int rewind_enabled = 0;
  int rewind_depth = 50;
  int rewind_interval = 15;
  int hotkey_pad_rewind = k_host_hotkey_pad_rewind_default;
  int hotkey_pad_save_state_menu = k_host_hotkey_pad_save_state_menu_default;
  int hotkey_pad_fast_forward = k_host_hotkey_pad_fast_forward_default;
  int hotkey_pad_fast_forward_toggle = k_host_hotkey_pad_fast_forward_toggle_default;

  // Input.
  int offline_pad_count = 2;
  int force_digital_pads = 0;
  int controller_deadzone = k_host_default_deadzone;  // 0..32767
  int controller_anti_deadzone = 0;

  // Renderer state.
  int gl_fbo_present = 1;
  int netplay_gl_present = 0;
  int netplay_sim_native_scale = 0;
  int netplay_sw_gpu_locked = 0;

  // Widescreen and netplay viewport.
  uint32_t ws_anchor_addr = 0;
  int ws_hud_sprt = 0;
  int ws_native_wide = 1;
  uint8_t ws_engaged = 1;
  int ws_adaptive_view = 0;
  int ws_adaptive_max_num = 16;
  int ws_adaptive_max_den = 9;
  int netplay_local_viewport = 0;
  int netplay_local_viewport_aspect = 0;  // 0 none, 1 16:9, 2 21:9, 3 adaptive
  int netplay_local_viewport_projection = 0;

  // Load acceleration and values owned by mods (-1: not set).
  int turbo_loads_enabled = 0;
  int turbo_load_wall_multiplier = 0;
  int turbo_load_release_frames = 6;
  int turbo_audio_sink_enabled = 0;
  int turbo_audio_sink_config_enabled = 0;
  int mod_load_wall_multiplier = -1;
  int mod_load_release_frames = -1;
  int mod_disc_speed_divisor = -1;
  int mod_disc_instant_rate = -1;
  int mod_controller_mode_override[4] = {-1, -1, -1, -1};
  int mod_native_vblank_rate = 0;

  // Netplay session as seen by the host.
  int netplay_from_lobby = 0;
  const char* netplay_exit_reason_text = nullptr;  // null when none
  int netplay_vsync_forced_off = 0;
  int session_netplay_disc_ok = 0;

  // Launcher callbacks and BIOS resolution.
  int lnch_can_regen = 0;  // Generate & rebuild is offered
  int openbios_allowed = 1;

  // Path of the located game.toml, or null.
  const char* active_config_path = nullptr;

  // Players, mod pad policies and the window mode.
  std::array<PlayerInput, 4> players{};
  std::array<ModControllerPolicy, 4> mod_controller_policy{};
  PsxWindowFullscreen window_fullscreen{};

  // Texts and tables layered in at start-up.
  std::string bezel_path;
  std::string picker_game_name = "Zandrel";  // "Zandrel" until game.toml names the game
  std::string lnch_lobby_url;
  std::string lnch_settings_path;
  std::string rui_keybinds_path;
  std::string rui_config_ini_path;
  std::string session_disc_fp;
  // Upper-case disc file stem -> serial / netplay TOC fingerprint.
  std::map<std::string, std::string> disc_serials;
  std::map<std::string, std::string> disc_netplay_fps;
  ZandrelV4::NetplayDiscExpect netplay_disc_expect{};
};

// The program's record, owned by host/config. Always the same object, so a caller may keep the
// reference.
__attribute__((const)) HostSettings& host_settings();

// Sets active_config_path to a copy of path (empty: null).
void host_set_active_config_path(const std::string& path);
// Restores every member to its built-in default; tests and a fresh start use it.
void host_settings_reset_defaults();
