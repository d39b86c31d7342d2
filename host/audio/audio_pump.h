// The host audio pump: renders as many 44.1 kHz SPU frames as guest time has passed, shapes them
// (fade-in, volume) and hands them to the device through the resampling ring s_drc or the legacy
// queue; also the ring's device-thread reader. Main thread, except sdl_drc_callback.
#pragma once

#include <stdint.h>

#include "resample_ring.h"

#define PSX_AUDIO_PUMP_FRAMES 2048
#define PSX_AUDIO_CYCLES_PER_FRAME 768
#define PSX_AUDIO_FADEIN_FRAMES 1764

#ifdef __cplusplus
extern "C" {
#endif

// The host's one resampling ring (its ready flag drc_ready lives in host_audio_state).
extern RabState s_drc;
// 0 normal, 1 no mid-frame pumping, 2 mid-frame pumping into the turbo sink.
extern int s_audio_gate;
extern int g_audio_unmute_resync;
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;

int audio_legacy_mode(void);
void sdl_audio_pump(int turbo_sink);
void sdl_audio_pump_midframe(void);
void sdl_drc_callback(void* userdata, uint8_t* stream, int len);
// Restarts the pump's guest clock and counters (a fresh boot).
void sdl_audio_pump_reset(void);
// Frames the last pump rendered (after truncation; 0 when it rendered nothing).
int sdl_audio_pump_last_frames(void);

#ifdef __cplusplus
}
#endif
