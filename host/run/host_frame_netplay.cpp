// The netplay branches of the host frame: 24-bit movie thinning, the resimulation catch-up, the
// simulation watermark and the callback's tail (admission barrier, rollback resume, catch-up
// frames, pacing).
#include "host_frame_netplay.h"

#include <cstdio>
#include <cstdlib>

#include "gl_renderer.h"
#include "gpu_state.h"
#include "host_netplay_barrier.h"
#include "host_perf_diag.h"
#include "host_settings.h"
#include "host_time.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "scheduler.h"
#include "host_window_objects.h"

namespace {

constexpr uint32_t kInvalidTick = 0xFFFFFFFFu;
constexpr uint32_t kCatchupHoldRemaining = 24;
constexpr uint64_t kCatchupLiveEveryMs = 150;

int s_fmv_present_div = -1;
int s_netplay_depth24_present_skip;
uint32_t s_netplay_present_sim_watermark;
uint64_t s_catchup_last_live_ms;
uint32_t s_catchup_logged_sim;

bool valid_tick(uint32_t t) { return t != 0 && t != kInvalidTick; }

}  // namespace

int netplay_fmv_present_div_parse(const char* text) {
  if (!text || !*text) return 2;
  unsigned long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || v > 8) return 2;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
  }
  return v >= 1 && v <= 8 ? static_cast<int>(v) : 2;
}

bool netplay_movie_frame_skipped(bool netplay, bool depth24, bool movie_recent) {
  if (netplay && depth24 && movie_recent) {
    if (s_fmv_present_div < 0)
      s_fmv_present_div = netplay_fmv_present_div_parse(std::getenv("PSX_NET_FMV_PRESENT_DIV"));
    if (s_fmv_present_div > 1) {
      if (s_netplay_depth24_present_skip > 0) {
        --s_netplay_depth24_present_skip;
        return true;
      }
      s_netplay_depth24_present_skip = s_fmv_present_div - 1;
      return false;
    }
  }
  s_netplay_depth24_present_skip = 0;
  return false;
}

bool netplay_replay_catchup_should_live_present(uint64_t now_ms) {
  const uint32_t remaining = psx_netplay_rb_confirmed_remaining();
  const uint32_t sim = psx_netplay_sim_tick();
  // A tick never shown goes out live, unless a movie plays (its frames are not replayed).
  if (valid_tick(sim) && sim > s_netplay_present_sim_watermark)
    return !psx_netplay_rb_fmv_media_active();
  // Ticks already shown: near the frontier, or more often than every 150 ms, the picture holds.
  if (psx_netplay_rb_fmv_media_active() || remaining <= kCatchupHoldRemaining) return false;
  if (s_catchup_last_live_ms != 0 && now_ms >= s_catchup_last_live_ms &&
      now_ms - s_catchup_last_live_ms < kCatchupLiveEveryMs)
    return false;
  s_catchup_last_live_ms = now_ms ? now_ms : 1;
  if (sim != s_catchup_logged_sim) {
    s_catchup_logged_sim = sim;
    std::fprintf(stderr, "zandrel: rb catchup frontier_rem=%u sim=%u target=%u present=live\n",
                 remaining, sim, psx_netplay_rb_episode_target());
  }
  return true;
}

void netplay_note_sim_watermark() {
  const uint32_t sim = psx_netplay_sim_tick();
  if (valid_tick(sim) && sim > s_netplay_present_sim_watermark)
    s_netplay_present_sim_watermark = sim;
}

uint32_t netplay_present_sim_watermark() { return s_netplay_present_sim_watermark; }

void netplay_frame_tail(const VblankBodyResult& r) {
  if (!psx_return_to_lobby_requested()) netplay_barrier_admit(r.admit_tick);
  psx_netplay_rb_flush_resume();
  if (r.skip_pacing || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
      psx_netplay_rb_tip_holding()) {
    return;
  }
  // Catch-up frames run at full speed.
  if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
    psx_netplay_catchup_consume_frame();
    return;
  }
  // Interpolated presents wait out the guest period themselves.
  const bool interpolation_paces = host_settings().frame_interpolation &&
                                   host_window_objects().gl_active &&
                                   gl_renderer_interpolation_owns_cadence();
  if (!interpolation_paces && host_settings().frame_period_ms > 0.0) {
    const uint64_t span = runtime_perf_now();
    frame_pacer_wait(&s_frame_pacer, host_settings().frame_period_ms);
    runtime_perf_add(RuntimePerfSpan::pacer, span);
  }
  latency_ring_mark(1);
}

void host_frame_netplay_reset() {
  s_fmv_present_div = -1;
  s_netplay_depth24_present_skip = 0;
  s_netplay_present_sim_watermark = 0;
  s_catchup_last_live_ms = 0;
  s_catchup_logged_sim = 0;
}
