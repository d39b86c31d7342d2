// The host frame at guest VBlank: the GPU's present callback (wrapper: guest cadence, netplay
// barrier and pacing) and the frame body (frame count and reports, code-loading polls, window
// events and hotkeys with the modal loops, input, load acceleration, movie auto-skip, the audio
// gate and pump, then in a windowed run the fast-forward hold, pacing and the present).
#include "host_frame.h"

#include "gl_renderer.h"
#include "vk_renderer.h"
#include "host_run.h"

#include <SDL3/SDL.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "audio_pump.h"
#include "audio_trace.h"
#include "cdrom.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "gpu_state.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_events.h"
#include "host_settings.h"
#include "host_input_keymap.h"
#include "host_osd.h"
#include "host_perf_diag.h"
#include "host_present.h"
#include "host_screenshot.h"
#include "host_smooth60.h"
#include "host_input_audio_start.h"
#include "host_input_pads.h"
#include "host_time.h"
#include "host_ws_projection.h"
#include "mdec_decoder.h"
#include "psx_bios_hle.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "root_counters.h"
#include "scheduler.h"
#include "sio_port.h"
#include "spu_state.h"

#include "gpu_widescreen.h"
#include "host_audio_device.h"
#include "host_probe.h"
#include "host_frame_netplay.h"
#include "psx_autocompile.h"
#include "psx_overlay_capture.h"
#include "host_window_objects.h"
#include "host_audio_state.h"

extern "C" {

uint64_t s_frame_pacer;
double g_guest_frame_period_ms = 1000.0 / 59.94;
int g_video_timing_generation_seen = -1;
uint64_t g_turbo_loads_frames;
int g_turbo_audio_sink_active;
int s_presentation_fast_forward;
int g_ws_projection_mode = -1;
}

namespace {

// The pacer's waits, timed for the runtime performance report.
void paced_wait(double period_ms) {
  const uint64_t span = runtime_perf_now();
  frame_pacer_wait(&s_frame_pacer, period_ms);
  runtime_perf_add(RuntimePerfSpan::pacer, span);
}

constexpr double kNtscPeriodMs = 16.683350016683352;
constexpr double kPalPeriodMs = 20.0;
constexpr int kLoadRunCap = 1048576;
constexpr int kMovieSkipXaHold = 4;
constexpr int kMuteHangoverFrames = 8;
constexpr uint16_t kPadReleased = 0xFFFF;
constexpr uint16_t kPadStartPressed = 0xFFF7;
// Audio trace event kinds of the gate.
constexpr int kTraceSinkEnter = 5;
constexpr int kTraceUnmute = 6;

// Load acceleration.
int s_load_run;
int s_release_run;
// Movie auto-skip.
int s_fmv_skip_hold;
uint32_t s_fmv_skip_last_mdec;
// Audio gate.
int s_muted;
int s_hangover;
int s_sink_was_active;
// Widescreen engages once, on the first frame of the running game.
int s_ws_engaged_at_game_start;
// Fast-forward hold and present thinning.
int s_turbo_was_down;
int s_turbo_skip;
int s_turbo_present_skip;
int s_fmv_skip_present_skip;
// Depth-24 cut-over.
int s_d24_saw_gap;
int s_d24_prev_mdec;

std::vector<void (*)(void)> s_mod_frame_hooks;
FrameReportState s_frame_report;
int16_t s_mute_tail[PSX_AUDIO_FADEIN_FRAMES * 2];

bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

void sample_offline_input() {
  // More than two configured pads need the multitap once the game runs; multitap pads stay
  // digital unless the multitap is analog.
  if (host_settings().offline_pad_count > 2 && fntrace_is_game_started() &&
      sio_get_multitap() == 0) {
    sio_set_multitap(1);
    for (int port = 0; port < 4; ++port) {
      if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) {
        sio_set_pad_config_capable(port, 0);
        sio_set_pad_analog(port, 0, 128, 128, 128, 128);
      }
    }
  }
  if (!psx_selfcheck_replay_input()) {
    uint16_t word = kPadReleased;
    if (psx_selfcheck_mash_override(&word)) {
      apply_input_override_to_sio(word);
    } else if (!host_settings().headless) {
      sample_pad_into_sio();
    } else {
      sio_set_pad_state_slot(0, kPadReleased);
      sio_set_pad_state_slot(1, kPadReleased);
    }
  }
  const bool multitap_missing = host_settings().offline_pad_count > 2 && sio_get_multitap() == 0;
  psx_selfcheck_finish_frame(multitap_missing ? 1 : 0);
}

// Loading frames run accelerated from the 4th in a row and for a release tail afterwards.
bool update_load_acceleration(bool netplay, bool resim) {
  const bool loading =
      fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  bool accelerated = false;
  if (!host_settings().turbo_loads_enabled || netplay || resim) {
    s_load_run = 0;
    s_release_run = 0;
  } else if (loading) {
    if (s_load_run < kLoadRunCap) ++s_load_run;
    if (s_load_run > 3) {
      s_release_run = host_settings().turbo_load_release_frames;
      accelerated = true;
    } else if (s_release_run > 0) {
      s_release_run = host_settings().turbo_load_release_frames;
      accelerated = true;
    }
  } else {
    s_load_run = 0;
    if (s_release_run > 0) {
      --s_release_run;
      accelerated = true;
    }
  }
  if (psx_bios_hle_boot_turbo_active()) accelerated = true;
  load_transition_note(cdrom_data_read_active(), loading ? 1 : 0, accelerated ? 1 : 0, s_load_run);
  return accelerated;
}

// One last chunk ramped from the current gain to silence, so a skipped movie does not click.
void mute_with_tail() {
  spu_render(s_mute_tail, PSX_AUDIO_FADEIN_FRAMES);
  const double start =
      host_volume_get() / 100.0 *
      (1.0 - static_cast<double>(host_audio_state().fadein_left) / PSX_AUDIO_FADEIN_FRAMES);
  for (int j = 0; j < PSX_AUDIO_FADEIN_FRAMES; ++j) {
    const double g = start * (1.0 - static_cast<double>(j) / PSX_AUDIO_FADEIN_FRAMES);
    for (int c = 0; c < 2; ++c) {
      int16_t& s = s_mute_tail[j * 2 + c];
      s = static_cast<int16_t>(s * g);
    }
  }
  host_audio_state().fadein_left = 0;
  if (host_audio_state().device != 0) {
    if (audio_legacy_mode()) {
      psx_sdl_audio_queue(host_audio_state().device, s_mute_tail, PSX_AUDIO_FADEIN_FRAMES * 4);
    } else if (host_audio_state().drc_ready) {
      psx_sdl_audio_lock(host_audio_state().device);
      rab_push(&s_drc, s_mute_tail, PSX_AUDIO_FADEIN_FRAMES);
      psx_sdl_audio_unlock(host_audio_state().device);
    }
  }
  s_muted = 1;
}

// Returns whether this frame skips a movie.
bool movie_auto_skip(bool netplay) {
  if (!host_settings().auto_skip_fmv || netplay || psx_netplay_is_resimulating()) return false;
  const uint32_t count = mdec_get_decode_count();
  const bool changed = count != s_fmv_skip_last_mdec;
  s_fmv_skip_last_mdec = count;
  const bool xa = cdrom_xa_stream_active() != 0;
  bool skip = false;
  if (changed && xa) {
    s_fmv_skip_hold = kMovieSkipXaHold;
    skip = true;
  } else if (changed) {
    if (host_settings().fmv_skip_no_xa) {
      s_fmv_skip_hold = static_cast<int>(host_settings().fmv_skip_no_xa_hold);
      skip = s_fmv_skip_hold > 0;
    } else if (s_fmv_skip_hold > 0) {
      --s_fmv_skip_hold;
    }
  } else if (s_fmv_skip_hold > 0) {
    --s_fmv_skip_hold;
    skip = s_fmv_skip_hold > 0 && (xa || host_settings().fmv_skip_no_xa);
  }
  if (!skip) return false;
  if (host_settings().fmv_skip_total_table != 0) {
    // Set the running movie's frame total to its end: the game ends the movie itself.
    const uint32_t id = psx_read_byte(host_settings().fmv_skip_movie_id);
    psx_host_write_half(host_settings().fmv_skip_total_table + 2u * id,
                        static_cast<uint16_t>(host_settings().fmv_skip_end_total));
  } else {
    sio_set_pad_state_slot(0, kPadStartPressed);
  }
  if (!resimulating()) {
    if (!s_muted) mute_with_tail();
    s_audio_gate = 1;
    s_hangover = kMuteHangoverFrames;
  }
  return true;
}

void unmute_with_fade_in() {
  host_audio_state().fadein_left = PSX_AUDIO_FADEIN_FRAMES;
  audio_trace_event(kTraceUnmute, 0, 0);
  g_audio_unmute_resync = 1;
}

void sdl_audio_update(bool accelerated) {
  audio_trace_note_frame(static_cast<uint32_t>(s_frame_count));
  if (s_muted) {
    if (s_hangover > 0) {
      --s_hangover;
      return;
    }
    s_muted = 0;
    unmute_with_fade_in();
  }
  if (accelerated && host_settings().turbo_audio_sink_enabled) {
    if (!s_sink_was_active) {
      audio_trace_event(kTraceSinkEnter, 0, 0);
      s_sink_was_active = 1;
    }
    g_turbo_audio_sink_active = 1;
    s_audio_gate = 2;
    sdl_audio_pump(1);
  } else {
    g_turbo_audio_sink_active = 0;
    if (s_sink_was_active) {
      s_sink_was_active = 0;
      unmute_with_fade_in();
    }
    s_audio_gate = 0;
    sdl_audio_pump(0);
  }
}

int read_report_interval(const char* v) {
  if (!v || !*v) return 0;
  const long n = std::strtol(v, nullptr, 10);
  if (n <= 0) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

void frame_report_step(FrameReportState& st, const char* env_value, uint64_t now_ms, uint64_t frame,
                       FILE* out) {
  if (st.interval_ms < 0) {
    st.interval_ms = read_report_interval(env_value);
    if (st.interval_ms > 0) {
      std::fprintf(out, "zandrel: frame report every %d ms\n", st.interval_ms);
      std::fflush(out);
    }
    st.first_ticks = st.last_ticks = now_ms;
    st.last_frames = frame;
    return;
  }
  if (st.interval_ms <= 0 || now_ms < st.last_ticks) return;
  if (now_ms - st.last_ticks < static_cast<uint64_t>(st.interval_ms)) return;
  frame_report_finish(st, now_ms, frame, out);
}

void frame_report_finish(FrameReportState& st, uint64_t now_ms, uint64_t frame, FILE* out) {
  if (st.interval_ms <= 0 || now_ms < st.last_ticks || frame == st.last_frames) return;
  const uint64_t elapsed = now_ms - st.last_ticks;
  const uint64_t total = now_ms - st.first_ticks;
  const double fps = elapsed ? static_cast<double>(frame - st.last_frames) * 1000.0 / elapsed : 0.0;
  const double avg = total ? static_cast<double>(frame) * 1000.0 / total : 0.0;
  std::fprintf(out, "zandrel: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f\n",
               static_cast<unsigned long long>(frame), static_cast<unsigned long long>(total), fps,
               avg);
  std::fflush(out);
  st.last_ticks = now_ms;
  st.last_frames = frame;
}

void frame_report_end_of_run() {
  frame_report_finish(s_frame_report, psx_host_mono_ms(), s_frame_count, stdout);
}

void frame_report_tick() {
  const char* env = s_frame_report.interval_ms < 0 ? std::getenv("PSX_FRAME_REPORT_MS") : nullptr;
  frame_report_step(s_frame_report, env, psx_host_mono_ms(), s_frame_count, stdout);
}

void sync_guest_cadence_to_video_standard() {
  const int generation = static_cast<int>(psx_video_timing_generation());
  if (generation == g_video_timing_generation_seen) return;
  g_video_timing_generation_seen = generation;
  if (host_settings().mod_native_vblank_rate) return;
  const bool pal = psx_video_timing_is_pal() != 0;
  const double period = pal ? kPalPeriodMs : kNtscPeriodMs;
  if (period == g_guest_frame_period_ms) return;
  g_guest_frame_period_ms = period;
  host_settings().frame_period_ms = period;
  std::printf("zandrel: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC",
              pal ? 50.0 : 59.94);
  if (host_window_objects().window) refresh_host_display_cadence(1, 0);
  // The interpolator blends towards the guest rate it was given: tell it the new one.
  if (host_settings().frame_interpolation && host_window_objects().gl_active) {
    gl_renderer_set_interpolation(
        host_settings().frame_interpolation, host_settings().frame_interpolation_blend,
        host_settings().host_refresh_hz, host_settings().frame_interpolation_fps,
        host_settings().frame_period_ms > 0.0 ? 1000.0 / host_settings().frame_period_ms : 59.94);
  }
}

namespace {

// Fast forward held (Turbo key with the window focused), latched, or held on the pad. Returns
// whether this frame is thinned out; `paced` tells whether it already waited.
bool fast_forward_hold(bool& paced) {
  bool focused = host_window_objects().window &&
                 (SDL_GetWindowFlags(host_window_objects().window) & SDL_WINDOW_INPUT_FOCUS);
  const bool key =
      (!host_window_objects().window || focused) &&
      host_keymap_down(HOST_KEYMAP_TURBO, SDL_GetKeyboardState(nullptr), SDL_GetModState());
  const bool active = key || g_manual_turbo_latched ||
                      (host_settings().hotkey_pad_fast_forward != 0 &&
                       hotkey_pad_binding_down(host_settings().hotkey_pad_fast_forward));
  if (!active) {
    s_turbo_skip = 0;
    s_turbo_was_down = 0;
    return false;
  }
  s_presentation_fast_forward = 1;
  const int m = manual_fast_forward_multiplier();
  int k = 4;
  if (m >= 0) {
    k = m <= 4 ? 2 : 4;
    if (!s_turbo_was_down && !g_manual_turbo_latched) {
      char text[64];
      std::snprintf(text, sizeof text, "Fast forward: %dx", m);
      host_osd_push(text, 900);
    }
    if (host_settings().frame_period_ms > 0.0) {
      paced_wait(host_settings().frame_period_ms / m);
      latency_ring_mark(1);
      paced = true;
    }
  } else if (!s_turbo_was_down && !g_manual_turbo_latched) {
    host_osd_push("Fast forward: max", 900);
  }
  s_turbo_was_down = 1;
  s_turbo_skip = (s_turbo_skip + 1) % k;
  return s_turbo_skip != 0;
}

int gcd(int a, int b) {
  while (b) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Adaptive view: the display aspect follows the window's shape (from 4:3 up to the mod's cap).
void adaptive_view_aspect() {
  int w = 0, h = 0;
  if (!host_window_objects().window || !SDL_GetWindowSize(host_window_objects().window, &w, &h) ||
      w <= 0 || h <= 0)
    return;
  int num = 4, den = 3;
  if ((w - 1) * 3 > h * 4) {
    if (host_settings().ws_adaptive_max_num > 0 && host_settings().ws_adaptive_max_den > 0 &&
        host_settings().ws_adaptive_max_den * w >= h * host_settings().ws_adaptive_max_num) {
      num = host_settings().ws_adaptive_max_num;
      den = host_settings().ws_adaptive_max_den;
    } else {
      const int g = gcd(w, h);
      num = w / g;
      den = h / g;
    }
    // A native-wide picture of this aspect must fit the OpenGL renderer's surfaces.
    if (host_settings().ws_native_wide && den * 4 < num * 3)
      gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
  }
  if (num == host_settings().video_aspect_num && den == host_settings().video_aspect_den) return;
  host_settings().video_aspect_num = num;
  host_settings().video_aspect_den = den;
  gl_renderer_set_display_aspect(num, den);
  vk_renderer_set_display_aspect(num, den);
  if (host_window_objects().renderer) {
    host_settings().logical_w = host_settings().video_scale * num * 480 / den;
    SDL_SetRenderLogicalPresentation(host_window_objects().renderer, host_settings().logical_w,
                                     host_settings().video_scale * 480,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
  }
  refresh_widescreen_projection();
}

void depth24_cutover(const GpuDisplayInfo& info) {
  if (info.depth24) {
    const int recent = mdec_recently_active(3) ? 1 : 0;
    const bool long_active = mdec_recently_active(30) != 0;
    if (!long_active) s_d24_saw_gap = 1;
    if (recent && (!long_active || s_d24_saw_gap) && !s_d24_prev_mdec) {
      s_d24_cutover_blank = 2;
      s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = recent;
  } else {
    s_d24_cutover_blank = 0;
    s_d24_prev_mdec = 0;
    s_d24_saw_gap = 1;
  }
}

}  // namespace

VblankBodyResult sdl_vblank_present_body() {
  int accelerated = 0;
  int presented = 0;
  // Runs on every exit, an exception included: the post-load probe sees every frame.
  struct ProbeGuard {
    const int& accelerated;
    const int& presented;
    ~ProbeGuard() {
      post_load_probe_on_vblank(accelerated, presented);
      runtime_perf_frame_end();
    }
  } guard{accelerated, presented};

  psx_scheduler_top_level_resume_clear();
  ++s_frame_count;
  // A windowed frame counts toward the rewind cadence after its event pump (below).
  if (host_settings().headless) psx_rewind_note_frame();
  frame_report_tick();
  runtime_perf_frame_begin(s_frame_count);
  if (!psx_netplay_in_load_barrier()) host_fps_readout_tick();
  stack_profile_sample(s_frame_count);

  uint64_t span = runtime_perf_now();
  overlay_autocapture_tick();
  runtime_perf_add(RuntimePerfSpan::autocapture, span);
  if (const PsxCodeProvider* provider = code_provider_active()) {
    span = runtime_perf_now();
    if (provider->poll_main) provider->poll_main();
    runtime_perf_add(RuntimePerfSpan::provider_poll, span);
  }

  if (!host_settings().headless) {
    if (!host_events_frame()) return VblankBodyResult{0, 0, -1};
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<uint32_t>(SDL_GetTicks()));
    host_events_modal_loops();
  }

  const int netplay_active = psx_netplay_active() ? 1 : 0;
  if (netplay_active) {
    psx_netplay_finish_frame();  // the session samples and exchanges input itself
  } else {
    sample_offline_input();
  }
  if (!host_settings().headless) update_controller_rumble();
  debug_server_frame_hook();  // scripted input for this frame's pad read, the frame's record

  latency_ring_frame_begin();
  const bool resim = resimulating();
  if (!resim) cdrom_savestate_boost_vblank();

  accelerated = update_load_acceleration(netplay_active != 0, resim) ? 1 : 0;
  const bool movie = movie_auto_skip(netplay_active != 0);
  if (!resim) sdl_audio_update(accelerated != 0);
  s_presentation_fast_forward = (accelerated || movie) ? 1 : 0;

  if (host_settings().headless) {
    if (!s_ws_engaged_at_game_start && fntrace_is_game_started()) {
      s_ws_engaged_at_game_start = 1;
      host_settings().ws_engaged = 1;
      g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
    return VblankBodyResult{netplay_active, 1, -1};
  }

  // Windowed: who paces, then fast forward, accelerated loading and movie skipping thin the
  // presents out.
  if (host_window_objects().window) refresh_host_display_cadence(0, 0);
  bool paced = false;
  // A screenshot asked for is taken on the next frame, thinned out or not.
  const bool shot = present_shot_pending();
  if (fast_forward_hold(paced) && !shot) return VblankBodyResult{netplay_active, 1, -1};
  if (accelerated) {
    ++g_turbo_loads_frames;
    if (host_settings().turbo_load_wall_multiplier > 1 && host_settings().frame_period_ms > 0.0) {
      paced_wait(host_settings().frame_period_ms / host_settings().turbo_load_wall_multiplier);
      latency_ring_mark(1);
      paced = true;
    }
    s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
    if (s_turbo_present_skip != 0 && !shot) return VblankBodyResult{netplay_active, 1, -1};
  }
  if (movie) {
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
    if (s_fmv_skip_present_skip != 0 && !shot) return VblankBodyResult{netplay_active, 1, -1};
  }
  // A netplay session shows one 24-bit movie frame in PSX_NET_FMV_PRESENT_DIV.
  if (netplay_movie_frame_skipped(netplay_active != 0, gpu_display_is_depth24() != 0,
                                  mdec_recently_active(8) != 0) &&
      !shot)
    return VblankBodyResult{netplay_active, 0, -1};

  // Offline pacing, then (low-latency input) one more input sample right before the present.
  if (!netplay_active && !resim) {
    // Interpolated presents wait out the guest period themselves.
    if (!paced && host_settings().frame_period_ms > 0.0 &&
        !gl_renderer_interpolation_owns_cadence())
      paced_wait(host_settings().frame_period_ms);
    latency_ring_mark(1);
    if (host_settings().low_latency_input && !psx_selfcheck_input_locked()) {
      SDL_UpdateGamepads();
      SDL_PumpEvents();
      uint16_t word = kPadReleased;
      if (psx_selfcheck_mash_override(&word))
        apply_input_override_to_sio(word);
      else
        sample_pad_into_sio();
      latency_ring_restamp_input();
    }
  }

  for (void (*hook)(void) : s_mod_frame_hooks) hook();
  if (host_settings().ws_adaptive_view && host_window_objects().window) adaptive_view_aspect();

  if (gpu_depth24_present_hold_tick()) return VblankBodyResult{netplay_active, 0, -1};

  if (host_settings().ws_engaged) {
    refresh_widescreen_projection();
  } else if (fntrace_is_game_started()) {
    host_settings().ws_engaged = 1;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
  }

  // A resimulation shows ticks it has not shown yet, and otherwise now and then one replayed
  // tick; the rest of the time the last picture stays.
  if (psx_netplay_is_resimulating() &&
      !netplay_replay_catchup_should_live_present(SDL_GetTicks())) {
    netplay_hold_last_present_tick();
    return VblankBodyResult{netplay_active, 0, -1};
  }
  netplay_note_sim_watermark();

  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  depth24_cutover(info);
  // The present decides whether frame interpolation waits (fast forward, netplay, 4:3-native
  // frames, movies).
  presented = host_present_frame() ? 1 : 0;
  return VblankBodyResult{netplay_active, 0, -1};
}

extern "C" {

void sdl_vblank_present(void) {
  host_stop_if_signalled();
  sync_guest_cadence_to_video_standard();
  const VblankBodyResult r = sdl_vblank_present_body();
  psx_selfcheck_flush_load();
  if (!r.netplay_active) return;  // offline pacing belongs to the body
  netplay_frame_tail(r);
}

void mod_register_frame_hook(void (*hook)(void)) {
  if (hook) s_mod_frame_hooks.push_back(hook);
}

}  // extern "C"

void host_frame_d24_cutover_reset() {
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = 0;
}

int host_frame_d24_prev_mdec_set(int value) {
  s_d24_prev_mdec = value;
  return value;
}

void host_frame_reset_per_run() {
  s_frame_count = 0;
  s_frame_pacer = 0;
  s_load_run = 0;
  s_release_run = 0;
  s_fmv_skip_hold = 0;
  s_fmv_skip_last_mdec = 0;
  s_muted = 0;
  s_hangover = 0;
  s_sink_was_active = 0;
  s_audio_gate = 0;
  s_ws_engaged_at_game_start = 0;
  s_turbo_was_down = 0;
  s_turbo_skip = 0;
  s_turbo_present_skip = 0;
  s_fmv_skip_present_skip = 0;
  s_d24_saw_gap = 0;
  s_d24_prev_mdec = 0;
  s_d24_cutover_blank = 0;
  g_turbo_audio_sink_active = 0;
  s_presentation_fast_forward = 0;
  host_audio_state().fadein_left = 0;
  sdl_audio_pump_reset();
  host_present_reset();
  host_frame_netplay_reset();
  host_fps_readout_restart();
  smooth_60_reset();
}
