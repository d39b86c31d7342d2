// The audio pump: converts guest cycles since the last pump into 44.1 kHz frames, renders them from
// the SPU, shapes them (fade-in, volume) and delivers them to the resampling ring or the legacy
// queue, or nowhere without a device. Also the ring's reader on the device thread.
#include "audio_pump.h"

#include <cstdlib>
#include <cstring>

#include "audio_trace.h"
#include "cpu_state.h"
#include "host_audio_device.h"
#include "host_osd.h"
#include "host_settings.h"
#include "psx_netplay.h"
#include "spu_state.h"
#include "host_audio_state.h"

extern "C" {
RabState s_drc;
static int16_t sdl_audio_buf[PSX_AUDIO_PUMP_FRAMES * 2];
int s_audio_gate;
int g_audio_unmute_resync;
uint64_t g_legacy_underruns;
uint64_t g_turbo_audio_sink_frames;
}

namespace {

// Trace event kinds the pump records.
constexpr int kTracePump = 2;
constexpr int kTraceQueueFull = 3;
constexpr int kTraceUnderrun = 4;
constexpr int kTraceTurboSink = 10;
// 200 ms of 44.1 kHz stereo 16-bit: the legacy queue's ceiling.
constexpr int kLegacyQueueCeilingBytes = 35280;

uint64_t s_last_cycles;
uint64_t s_cycle_carry;
uint64_t s_prev_underruns;
int s_had_audio;
int s_last_frames;

void apply_fade_in(int frames) {
  if (host_audio_state().fadein_left <= 0) return;
  const int left = host_audio_state().fadein_left;
  const int m = frames < left ? frames : left;
  for (int j = 0; j < m; ++j) {
    const int num = PSX_AUDIO_FADEIN_FRAMES - left + j;  // gain = num / 1764, rising linearly
    for (int c = 0; c < 2; ++c) {
      int16_t& s = sdl_audio_buf[j * 2 + c];
      s = static_cast<int16_t>(static_cast<int>(s) * num / PSX_AUDIO_FADEIN_FRAMES);
    }
  }
  host_audio_state().fadein_left -= m;
}

void apply_volume(int frames) {
  const int v = host_volume_get();
  if (v >= 100) return;
  const int vol = v < 0 ? 0 : v;
  for (int i = 0; i < frames * 2; ++i) {
    sdl_audio_buf[i] = static_cast<int16_t>(static_cast<int>(sdl_audio_buf[i]) * vol / 100);
  }
}

void render_chunk(int frames, bool turbo_sink) {
  spu_render(sdl_audio_buf, frames);
  if (turbo_sink) {
    g_turbo_audio_sink_frames += static_cast<uint64_t>(frames);
    audio_trace_event(kTraceTurboSink, static_cast<uint32_t>(frames), 0);
  }
}

}  // namespace

extern "C" {

int audio_legacy_mode(void) {
  static int cached = -1;
  if (cached < 0) {
    const char* v = std::getenv("ZANDREL_AUDIO_LEGACY");
    cached = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return cached;
}

void sdl_audio_pump_reset(void) {
  s_last_cycles = 0;
  s_cycle_carry = 0;
  s_prev_underruns = 0;
  s_had_audio = 0;
  s_last_frames = 0;
}

int sdl_audio_pump_last_frames(void) { return s_last_frames; }

void sdl_audio_pump(int turbo_sink) {
  const bool legacy = audio_legacy_mode() != 0;
  bool deliver = false;
  uint32_t depth = 0;
  s_last_frames = 0;

  // 1. Decide whether this pump's frames reach the device.
  if (turbo_sink || host_audio_state().device == 0) {
    deliver = false;
  } else if (legacy) {
    const int queued = psx_sdl_audio_queued_size();
    depth = static_cast<uint32_t>(queued);
    deliver = true;
    if (queued == 0 && s_had_audio) {
      ++g_legacy_underruns;
      audio_trace_event(kTraceUnderrun, 1, 0);
    }
    if (queued > kLegacyQueueCeilingBytes) {
      audio_trace_event(kTraceQueueFull, static_cast<uint32_t>(queued), 0);
      deliver = false;
    }
  } else if (host_audio_state().drc_ready) {
    // The device thread updates the reader's counters under the stream lock; read them under it.
    psx_sdl_audio_lock(host_audio_state().device);
    const uint64_t underruns = s_drc.underruns;
    depth = static_cast<uint32_t>(rab_fill_ms(&s_drc));
    psx_sdl_audio_unlock(host_audio_state().device);
    if (g_audio_unmute_resync) {
      s_prev_underruns = underruns;  // a resync's own gap is not an underrun
      g_audio_unmute_resync = 0;
    } else if (underruns > s_prev_underruns) {
      audio_trace_event(kTraceUnderrun, static_cast<uint32_t>(underruns - s_prev_underruns), 1);
      s_prev_underruns = underruns;
    }
    deliver = true;
  }

  // 2. Guest time jumped (state load): restart the clock instead of rendering the jump.
  const uint64_t now = psx_cycle_count;
  if (host_settings().audio_cycle_resync || (s_last_cycles != 0 && now < s_last_cycles)) {
    s_last_cycles = now;
    s_cycle_carry = 0;
    host_settings().audio_cycle_resync = 0;
    if (legacy && host_audio_state().device != 0) {
      psx_sdl_audio_clear();
    } else {
      g_audio_unmute_resync = 1;
    }
    return;
  }

  // 3. Elapsed 44.1 kHz frames: 768 guest cycles each at 33,868,800 Hz.
  const uint64_t d = s_last_cycles == 0 ? now : now + s_cycle_carry - s_last_cycles;
  uint64_t frames = d / PSX_AUDIO_CYCLES_PER_FRAME;
  s_cycle_carry = d % PSX_AUDIO_CYCLES_PER_FRAME;
  s_last_cycles = now;
  if (frames == 0) return;

  // 4. Render. Outside netplay a backlog beyond one buffer is dropped so a stall does not turn
  // into a burst of late audio; a session must keep every sample in step.
  int chunk = 0;
  if (frames > PSX_AUDIO_PUMP_FRAMES && !psx_netplay_active()) {
    s_cycle_carry = 0;
    frames = PSX_AUDIO_PUMP_FRAMES;
    chunk = PSX_AUDIO_PUMP_FRAMES;
    render_chunk(chunk, turbo_sink != 0);
  } else {
    uint64_t remaining = frames;
    while (remaining > 0) {
      chunk =
          remaining > PSX_AUDIO_PUMP_FRAMES ? PSX_AUDIO_PUMP_FRAMES : static_cast<int>(remaining);
      render_chunk(chunk, turbo_sink != 0);
      remaining -= static_cast<uint64_t>(chunk);
    }
  }
  audio_trace_event(kTracePump, static_cast<uint32_t>(frames), depth);
  s_last_frames = static_cast<int>(frames > 0x7FFFFFFF ? 0x7FFFFFFF : frames);

  // 5.-8. Shape and deliver the last chunk.
  if (!deliver) return;
  apply_fade_in(chunk);
  apply_volume(chunk);
  if (legacy) {
    psx_sdl_audio_queue(host_audio_state().device, sdl_audio_buf,
                        static_cast<uint32_t>(chunk) * 4u);
    audio_trace_pcm(2, sdl_audio_buf, chunk);
    s_had_audio = 1;
  } else {
    psx_sdl_audio_lock(host_audio_state().device);
    rab_push(&s_drc, sdl_audio_buf, chunk);
    psx_sdl_audio_unlock(host_audio_state().device);
  }
}

void sdl_audio_pump_midframe(void) {
  if (s_audio_gate == 1) return;
  sdl_audio_pump(s_audio_gate == 2 ? 1 : 0);
}

void sdl_drc_callback(void* userdata, uint8_t* stream, int len) {
  (void)userdata;
  if (!stream || len <= 0) return;
  const int frames = len / 4;
  if (!host_audio_state().drc_ready) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  rab_pull(&s_drc, out, frames);
  audio_trace_pcm(2, out, frames);
}

}  // extern "C"
