// Presentation settings for mods and front-end notifications: how save states tell the host about
// saves and loads, how mods and the debug server read and change presentation values, and the
// netplay switch to the software GPU. Emulation thread only (mod setters run before launch).
#pragma once

#include <stdint.h>

struct ControllerPolicyQuery;

extern "C" {
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
int psx_presentation_fast_forward(void);
int psx_smooth_60fps_set(int on);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(int num, int den, int adaptive);
void debug_get_fmv_config(int* auto_skip, uint32_t* table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path);
int netplay_sdl_start_held(int player);
void psx_frontend_netplay_force_sw_gpu(void);

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned presents_per_second);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned wall_multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player,
                                               uint32_t (*callback)(const ControllerPolicyQuery*),
                                               unsigned initial_mode, int config_capable);
}

// Aspect validation of the fixed and adaptive setters: num and den in 1..99, 4:3 <= num:den <= 32:9.
bool host_display_aspect_valid(unsigned num, unsigned den);
// The netplay local split viewport: on (a session with the local viewport configured and an aspect
// chosen) it follows the local slot and sets the fixed 16:9 or 21:9 aspect, or 16:9 widening with
// the window up to 21:9, through the mod setters and their lines; otherwise it is switched off.
void apply_netplay_local_viewport_aspect(bool on);
// PSX_NATIVE_VBLANK_RATE: a guest VBlank pacing for this run (0 = uncapped, 60..1000 fps), through
// the mod setter; nothing when unset.
void host_apply_native_vblank_rate_env();
