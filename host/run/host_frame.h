// The host frame at guest VBlank (headless path): frame counting and the frame report, input release
// or self-check override, load acceleration, movie auto-skip, the audio gate and pump, guest-cadence
// tracking and the netplay pacing of the wrapper. Runs on the emulation thread only.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "cpu_state.h"  // s_frame_count: host frames since start, owned by the core

extern "C" {

extern uint64_t s_frame_pacer;          // pacer deadline in performance-counter ticks, 0 = restart
extern double g_guest_frame_period_ms;  // guest cadence: 16.683... NTSC, 20 PAL, 0 uncapped
extern int g_video_timing_generation_seen;
extern uint64_t g_turbo_loads_frames;
extern int g_turbo_audio_sink_active;
extern int s_presentation_fast_forward;
extern int g_ws_projection_mode;  // -1 forces the next widescreen refresh

// The GPU VBlank callback.
void sdl_vblank_present(void);
// Appends a per-frame hook, called every presented frame in registration order.
void mod_register_frame_hook(void (*hook)(void));

}  // extern "C"

struct VblankBodyResult {
  int32_t netplay_active;
  int32_t skip_pacing;
  int32_t admit_tick;  // always -1: the next tick
};

VblankBodyResult sdl_vblank_present_body();
void sync_guest_cadence_to_video_standard();
void frame_report_tick();
// Resets the frame module's per-run statics (s_frame_count, s_frame_pacer, movie-skip, load and
// depth-24 counters, the audio gate); called by the per-run reset before a boot.
void host_frame_reset_per_run();
// The depth-24 cut-over memory after a state load: no blanking due, no gap seen; the previous
// frame's movie activity as given.
void host_frame_d24_cutover_reset();
int host_frame_d24_prev_mdec_set(int value);

// The frame report's state and one step of it with an explicit clock, so that the cadence can be
// driven without waiting. frame_report_tick runs it on SDL_GetTicks with PSX_FRAME_REPORT_MS.
struct FrameReportState {
  int interval_ms = -1;  // -1 until read
  uint64_t first_ticks = 0;
  uint64_t last_ticks = 0;
  uint64_t last_frames = 0;
};
void frame_report_step(FrameReportState& st, const char* env_value, uint64_t now_ms, uint64_t frame,
                       FILE* out);
// The closing report line when the guest run ends: a run shorter than the interval still gets its
// frame rate. Nothing when the report is off or no frame passed since the last line.
void frame_report_finish(FrameReportState& st, uint64_t now_ms, uint64_t frame, FILE* out);
void frame_report_end_of_run();
