// Presentation settings and notifications. Setters validate first and change nothing on a
// rejection, which is logged as "zandrel: mod rejected ...".
#include "host_frontend.h"
#include "host_input_pads.h"
#include "gl_renderer.h"
#include "vk_renderer.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio_pump.h"
#include "cdrom.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_events.h"
#include "host_frame.h"
#include "host_input_keybinds.h"
#include "host_osd.h"
#include "host_present.h"
#include "host_probe.h"
#include "host_settings.h"
#include "host_smooth60.h"
#include "host_ws_projection.h"
#include "mdec_decoder.h"
#include "mod_runtime_state.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "host_window_objects.h"
#include "host_pad_links.h"

namespace {

// Takes presentation choices from mods, the debug entry and netplay, checks their ranges and
// writes them into the shared host_settings() object; some setters also push the value straight to
// a renderer, while others only store it. The savestate hooks run after a restore: they ask for an
// audio resynchronisation, reset the depth-24 state and have both renderers restage VRAM. The
// netplay viewport and the environment variable go through the same mod setters, so they share
// their checks and log lines. Setters that can refuse a value return 1 when it was applied and 0
// when it was not.
void rejected(const char* format, unsigned a, unsigned b) {
  std::fprintf(stderr, format, a, b);
  std::fflush(stderr);
}

}  // namespace

// Compares by cross-multiplication, so no rounding enters at the bounds: 4:3 gives 12 < 12 and
// 32:9 gives 288 < 288, both false and so accepted, while 5:4 gives 15 < 16 and is refused. The
// 1..99 check comes first; it keeps the products small and rules out a zero denominator, on which
// the division in psx_debug_display_aspect relies.
bool host_display_aspect_valid(unsigned num, unsigned den) {
  if (num < 1 || num > 99 || den < 1 || den > 99) return false;
  return !(num * 3 < den * 4 || den * 32 < num * 9);
}

extern "C" {

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
  char text[64];
  if (is_load && ok) {
    const uint64_t now = SDL_GetTicks();
    // Both deadlines are SDL_GetTicks milliseconds: a load at 10000 sets them to 10090 and 10700.
    // Only a successful load moves them; saves and failed loads leave them alone.
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
    std::snprintf(text, sizeof text, "Loaded slot %d", slot);
  } else if (is_load) {
    std::snprintf(text, sizeof text, "Load failed slot %d", slot);
  } else if (ok) {
    std::snprintf(text, sizeof text, "Saved slot %d", slot);
  } else {
    std::snprintf(text, sizeof text, "Save failed slot %d", slot);
  }
  host_osd_push(text, 2000);
}

// Drops what the host derived from frames before the load: pacer deadline, FPS readout, smooth-60
// state and depth-24 blanking. Unlike psx_frontend_on_rb_snap_loaded it forces the next present
// whatever is on screen.
void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  host_present_force_next();
  smooth_60_reset();
  s_frame_pacer = 0;  // the next wait resynchronises: no catch-up burst
  host_fps_readout_restart();
  host_settings().audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  host_frame_d24_cutover_reset();
  // Written after the depth-24 hook and the cutover reset, from the display depth as it stands
  // then, so a value from before the load does not survive.
  host_frame_d24_prev_mdec_set(gpu_display_is_depth24() ? 1 : 0);
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  post_load_probe_arm();
}

// Does less than psx_frontend_on_savestate_loaded: the pacer, the FPS readout, the smooth-60 state
// and the mod state are left running, and a present is forced only when a movie is involved.
void psx_frontend_on_rb_snap_loaded(void) {
  // Sampled before gpu_depth24_on_savestate_loaded runs below. A movie can show through any one of
  // the four signals, for example a pending stream while the display is not yet 24-bit.
  const bool movie = gpu_display_is_depth24() || mdec_recently_active(8) ||
                     cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
  host_settings().audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  s_d24_cutover_blank = 0;
  if (movie) {
    host_frame_d24_cutover_reset();
    // Recent decoder activity counts here too, so a movie whose display is not 24-bit at this
    // moment still stores 1. If only the stream or XA signal made `movie` true, the value is 0.
    host_frame_d24_prev_mdec_set(gpu_display_is_depth24() || mdec_recently_active(8) ? 1 : 0);
    host_present_force_next();
  }
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}

// The switch and the strength are handled apart. A strength outside 0..1, or a NaN, for which both
// comparisons fail, keeps the stored strength while the switch still takes effect; passing -1
// therefore toggles scanlines without touching their strength.
void psx_video_set_scanlines(int on, float strength) {
  host_settings().video_scanlines = on != 0;
  if (strength >= 0.0f && strength <= 1.0f) host_settings().video_scanline_strength = strength;
  gl_renderer_set_scanlines(host_settings().video_scanlines,
                            host_settings().video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
  if (strength) *strength = host_settings().video_scanline_strength;
  return host_settings().video_scanlines;
}

int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }

int psx_smooth_60fps_set(int on) {
  host_settings().smooth_60fps = on != 0;
  return host_settings().smooth_60fps;
}

void psx_ws_set_native_wide(int on) {
  // The old projection mode is overwritten and the new setting stored before the refresh, so the
  // refresh works from the new choice and not from the mode the previous one left behind.
  g_ws_projection_mode = -1;
  host_settings().ws_native_wide = on != 0;
  refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return host_settings().ws_native_wide; }

// The adaptive branch casts without a sign test: -1 turns into a huge unsigned value and fails the
// 1..99 check, while 0:0 keeps its meaning of no upper limit. The fixed branch tests the sign
// itself and, unlike psx_mod_set_fixed_display_aspect, also updates the running renderers and the
// projection.
int psx_debug_display_aspect(int num, int den, int adaptive) {
  if (adaptive)
    return psx_mod_set_adaptive_display_aspect(static_cast<unsigned>(num),
                                               static_cast<unsigned>(den));
  if (num < 0 || den < 0 ||
      !host_display_aspect_valid(static_cast<unsigned>(num), static_cast<unsigned>(den))) {
    rejected("zandrel: mod rejected invalid display aspect %u:%u\n", static_cast<unsigned>(num),
             static_cast<unsigned>(den));
    return 0;
  }
  host_settings().video_aspect_num = num;
  host_settings().video_aspect_den = den;
  host_settings().ws_adaptive_view = 0;
  std::printf("zandrel: mod selected fixed display aspect %u:%u\n", static_cast<unsigned>(num),
              static_cast<unsigned>(den));
  gl_renderer_set_display_aspect(num, den);
  vk_renderer_set_display_aspect(num, den);
  if (host_window_objects().renderer) {
    // The width follows from a height of 480 times the scale: 16:9 at scale 2 gives 16 * 2 * 480 /
    // 9 = 1706, with the fraction cut off. Multiplying before dividing keeps that loss below one
    // pixel.
    host_settings().logical_w = num * host_settings().video_scale * 480 / den;
    SDL_SetRenderLogicalPresentation(host_window_objects().renderer, host_settings().logical_w,
                                     host_settings().video_scale * 480,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
  }
  g_ws_projection_mode = -1;
  refresh_widescreen_projection();
  return 1;
}

// Each output is optional and skipped when null. The config path is a borrowed pointer, not a
// copy; a missing path yields the text "(null)", so the caller can print it without a test.
void debug_get_fmv_config(int* auto_skip, uint32_t* table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path) {
  if (auto_skip) *auto_skip = host_settings().auto_skip_fmv;
  if (table) *table = host_settings().fmv_skip_total_table;
  if (movie_id) *movie_id = host_settings().fmv_skip_movie_id;
  if (no_xa_hold) *no_xa_hold = host_settings().fmv_skip_no_xa_hold;
  if (config_path)
    *config_path =
        host_settings().active_config_path ? host_settings().active_config_path : "(null)";
}

// Answers from the live SDL state of the player's configured device, 2 for a gamepad and 1 for the
// keyboard. An out-of-range player, another device value or a missing gamepad reads as not held.
int netplay_sdl_start_held(int player) {
  if (player < 0 || player > 3) return 0;
  const PlayerInput& p = host_settings().players[static_cast<size_t>(player)];
  if (p.device == 2) {
    SDL_Gamepad* pad = host_pad_link(player).gamepad;
    return pad && SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_START) ? 1 : 0;
  }
  // The pad word is active low, so a cleared 0x0008 bit means Start is down. The key bindings
  // count players from 1, hence player + 1.
  if (p.device == 1)
    return (psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), player + 1) & 0x0008) == 0 ? 1 : 0;
  return 0;
}

// Without a hardware renderer in this build, forcing the software GPU means the software back end
// at scale 1 presented through the SDL path.
void psx_frontend_netplay_force_sw_gpu(void) {
  // Once locked, with renderer, texture and pixel buffer all present, only the scale needs to be
  // set again, which keeps repeated calls cheap. If one of the three is gone, the whole switch
  // runs again.
  if (host_settings().netplay_sw_gpu_locked && host_window_objects().renderer &&
      host_window_objects().texture && sdl_pixel_buf) {
    gr_set_scale(1);
    host_settings().netplay_sim_native_scale = 1;
    return;
  }
  host_settings().gl_fbo_present = 0;
  gl_renderer_set_cpu_auth_dual(0);
  gr_set_backend(0);
  gr_set_scale(1);
  host_settings().netplay_sim_native_scale = 1;
  host_settings().netplay_gl_present = 0;
  // The back end and scale changed above are not rolled back on failure. The lock is set only on
  // success, so after a failed first attempt the next call takes the whole path again; that is the
  // retry the message speaks of.
  if (ensure_sw_sdl_present() != 0) {
    std::fprintf(stderr,
                 "zandrel: netplay SW GPU forced but present path failed (expect black/empty "
                 "window — will retry)\n");
  } else {
    host_settings().netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("software");
    std::fprintf(stderr, "zandrel: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
  }
  std::fflush(stderr);
}

// Stores the pair as the current aspect and turns the adaptive view off, leaving the adaptive
// limits as they were. No renderer is told here.
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
  if (!host_display_aspect_valid(num, den)) {
    rejected("zandrel: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  host_settings().video_aspect_num = static_cast<int>(num);
  host_settings().video_aspect_den = static_cast<int>(den);
  host_settings().ws_adaptive_view = 0;
  std::printf("zandrel: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

// The pair is the upper limit, not the starting aspect; the start is whatever video_aspect_num and
// video_aspect_den already hold. 0:0 means no limit and must be tested before the validity check,
// which would refuse it. A single zero, such as 0:9, is refused.
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den) {
  if (num == 0 && den == 0) {
    host_settings().ws_adaptive_max_num = 0;
    host_settings().ws_adaptive_max_den = 0;
    host_settings().ws_adaptive_view = 1;
    std::printf(
        "zandrel: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper "
        "aspect limit)\n",
        host_settings().video_aspect_num, host_settings().video_aspect_den);
    return 1;
  }
  if (!host_display_aspect_valid(num, den)) {
    rejected("zandrel: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  host_settings().ws_adaptive_max_num = static_cast<int>(num);
  host_settings().ws_adaptive_max_den = static_cast<int>(den);
  host_settings().ws_adaptive_view = 1;
  std::printf(
      "zandrel: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
      host_settings().video_aspect_num, host_settings().video_aspect_den, num, den);
  return 1;
}

int psx_mod_set_native_vblank_rate(unsigned fps) {
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::fprintf(stderr, "zandrel: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  host_settings().mod_native_vblank_rate = 1;
  if (fps == 0) {
    // A period of 0.0 stands for uncapped. Vsync goes off with it, since a present that waits for
    // the display would cap the rate again.
    g_guest_frame_period_ms = 0.0;
    host_settings().frame_period_ms = 0.0;
    host_settings().video_vsync = 0;
    std::printf("zandrel: mod selected uncapped native guest VBlank pacing\n");
    return 1;
  }
  // 60 gives 16.6667 ms and 240 gives 4.1667 ms. The guest period and the host's frame period are
  // kept equal, and the zero case has already returned, so the division is defined.
  g_guest_frame_period_ms = 1000.0 / fps;
  host_settings().frame_period_ms = g_guest_frame_period_ms;
  // At 60 the existing vsync choice stays; at other rates the display's refresh could pace against
  // the requested one.
  if (fps != 60) host_settings().video_vsync = 0;
  std::printf("zandrel: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
              host_settings().frame_period_ms);
  return 1;
}

// Accepting a rate also changes settings the caller did not name: the renderer becomes 1 and vsync
// goes off. Rate 0 does not switch interpolation off; it selects the display's refresh rate and
// still enables the feature.
int psx_mod_set_frame_interpolation(unsigned rate) {
  if (rate != 0 && (rate < 60 || rate > 1000)) {
    std::fprintf(stderr, "zandrel: mod rejected invalid interpolated frame rate %u FPS\n", rate);
    return 0;
  }
  host_settings().frame_interpolation_fps = static_cast<int>(rate);
  host_settings().video_renderer = 1;
  host_settings().video_vsync = 0;
  host_settings().frame_interpolation = 1;
  if (rate)
    std::printf(
        "zandrel: mod selected presentation-only temporal blending at %u presents/s; guest timing "
        "remains stock (no motion vectors)\n",
        rate);
  else
    std::printf(
        "zandrel: mod selected display-refresh presentation-only temporal blending; guest timing "
        "remains stock (no motion vectors)\n");
  return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend) {
  // The bound matches the last index of kNames below, so a further blend mode needs both changed
  // together.
  if (blend > 2) {
    std::fprintf(stderr, "zandrel: mod rejected invalid frame-interpolation blend %u\n", blend);
    return 0;
  }
  host_settings().frame_interpolation_blend = static_cast<int>(blend);
  gl_renderer_set_interpolation_blend(static_cast<int>(blend));
  static const char* const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                       "hold (render passes supply in-between frames)"};
  std::printf("zandrel: frame-interpolation blend = %s\n", kNames[blend]);
  return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
  if (source > 1) {
    std::fprintf(stderr, "zandrel: mod rejected invalid frame-interpolation source %u\n", source);
    return 0;
  }
  host_settings().frame_interpolation_source = static_cast<int>(source);
  std::printf("zandrel: frame-interpolation source = %s\n",
              source ? "guest frame flips" : "every guest VBlank");
  return 1;
}

// Takes 0 or 1 strictly; a 2 is refused here, where the scanline switch would read it as on.
int psx_mod_set_auto_skip_fmv(int on) {
  if (on < 0 || on > 1) {
    std::fprintf(stderr, "zandrel: mod rejected invalid auto-skip-FMV value %d\n", on);
    return 0;
  }
  host_settings().auto_skip_fmv = on;
  std::printf("zandrel: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

// Refuses only a null or empty path; the file is not opened here. Choosing artwork also selects
// renderer 1.
int psx_mod_set_bezel_artwork(const char* path) {
  if (!path || !*path) {
    std::fprintf(stderr, "zandrel: mod rejected empty bezel artwork path\n");
    return 0;
  }
  host_settings().bezel_path = path;
  host_settings().video_renderer = 1;
  std::printf("zandrel: mod selected bezel artwork %s\n", path);
  return 1;
}

// Both values are checked before either is stored, so one bad value leaves the old pair whole.
// Zero is accepted for both.
int psx_mod_set_load_acceleration(unsigned wall_multiplier, unsigned release_frames) {
  if (wall_multiplier > 1024 || release_frames > 60) {
    rejected("zandrel: mod rejected load acceleration (multiplier %u, release frames %u)\n",
             wall_multiplier, release_frames);
    return 0;
  }
  host_settings().mod_load_wall_multiplier = static_cast<int>(wall_multiplier);
  host_settings().mod_load_release_frames = static_cast<int>(release_frames);
  return 1;
}

// Speed is given either as a divisor of 1..1024 or, with divisor 0, as a budget of 1..256. (4, 50)
// stores 4 and -1, ignoring the budget; (0, 50) stores 0 and 50; (0, 0) is refused.
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) {
  const bool by_divisor = divisor >= 1 && divisor <= 1024;
  const bool by_budget = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
  if (!by_divisor && !by_budget) {
    rejected("zandrel: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
             instant_budget);
    return 0;
  }
  host_settings().mod_disc_speed_divisor = static_cast<int>(divisor);
  host_settings().mod_disc_instant_rate = by_divisor ? -1 : static_cast<int>(instant_budget);
  return 1;
}

int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
  // The player test also guards the array index below; being unsigned, the value cannot be
  // negative.
  if (player > 3 || (mode != 1 && mode != 2)) {
    rejected("zandrel: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  host_settings().mod_controller_mode_override[player] = static_cast<int>(mode);
  return 1;
}

int psx_mod_set_controller_presentation_policy(unsigned player,
                                               uint32_t (*callback)(const ControllerPolicyQuery*),
                                               unsigned initial_mode, int config_capable) {
  if (player > 3 || !callback || (initial_mode != 1 && initial_mode != 2)) {
    rejected("zandrel: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
             player, initial_mode);
    return 0;
  }
  ModControllerPolicy& p = host_settings().mod_controller_policy[player];
  p.initial_mode = static_cast<int32_t>(initial_mode);
  // The function pointer stays in the settings after this call, so the function must remain loaded
  // for as long as the policy can be queried.
  p.callback = callback;
  p.config_capable = config_capable ? 1 : 0;
  return 1;
}

}  // extern "C"

void apply_netplay_local_viewport_aspect(bool on) {
  if (!on || host_settings().netplay_local_viewport != 1 ||
      host_settings().netplay_local_viewport_aspect == 0) {
    // Switching off clears only the viewport; the aspect chosen earlier stays in the settings.
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
  switch (host_settings().netplay_local_viewport_aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
      // 16:9 to start with; the window's shape widens it up to 21:9.
      psx_mod_set_fixed_display_aspect(16, 9);
      // Must come second: the fixed setter clears ws_adaptive_view, so the reverse order would
      // leave a plain 16:9 without widening.
      psx_mod_set_adaptive_display_aspect(21, 9);
      break;
    default: break;
  }
}

void host_apply_native_vblank_rate_env() {
  const char* v = std::getenv("PSX_NATIVE_VBLANK_RATE");
  if (!v || !*v) return;
  char* end = nullptr;
  const unsigned long fps = std::strtoul(v, &end, 10);
  // The whole text must be a number: "120fps" stops at the f and is ignored. The 100000 bound
  // keeps the cast to unsigned exact and also catches "-1" and overflowing input, which strtoul
  // turns into huge values. The narrower range is left to the setter, so 5000 passes here and is
  // refused there.
  if (end == v || *end != '\0' || fps > 100000) {
    std::fprintf(stderr,
                 "zandrel: PSX_NATIVE_VBLANK_RATE=%s ignored (0 for uncapped, or 60..1000)\n", v);
    return;
  }
  psx_mod_set_native_vblank_rate(static_cast<unsigned>(fps));
}
