// The netplay tick-admission barrier: stages the local pad sample, pumps the session and the
// lobby, and waits for the session to admit the next tick, ending the session on a lost peer, a
// lasting boot-digest mismatch, a failed state load or a stall timeout.
#include "host_netplay_barrier.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host_cadence.h"
#include "host_input_pads.h"
#include "host_settings.h"
#include "psx_freeze_dump.h"
#include "psx_latency_rings.h"
#include "psx_lobby.h"
#include "psx_netplay.h"
#include "scheduler.h"

namespace {

// Holds the calling thread in one loop until the session lets the next tick run. Each pass pumps
// the network, looks for reasons to give up, stages the local pad when one is wanted and polls for
// admission; only if that fails does it flush a resume, drain window events, hold the last picture
// and wait briefly for data. Failures go through netplay_soft_exit, and the loop stops for them
// only once psx_return_to_lobby_requested agrees. The barrier returns 0 in every case, so a caller
// learns the outcome from the session's state.
constexpr uint64_t kStateBarrierTimeoutMs = 89999;
constexpr uint64_t kLinkTimeoutMs = 89999;
constexpr uint64_t kAdmitTimeoutMs = 19999;
constexpr uint64_t kProgressEveryMs = 2000;
constexpr uint32_t kBootMismatchGraceMs = 3000;
constexpr int kDesyncSleepMs = 16;

// PSX_NETPLAY_TIMING: where the wall time of netplay frames goes (guest work against waiting).
int s_np_timing_enabled = -1;
uint64_t s_np_timing_frames;
uint64_t s_np_guest_ticks;
uint64_t s_np_admit_ticks;
uint64_t s_np_last_admit_end;
bool s_desync_logged;

// Reads the environment once; -1 marks it as not read yet. An empty value or one starting with '0'
// counts as off.
bool timing_enabled() {
  if (s_np_timing_enabled < 0) {
    const char* v = std::getenv("PSX_NETPLAY_TIMING");
    s_np_timing_enabled = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  return s_np_timing_enabled != 0;
}

// The neutral sample of a player without a device (and of a headless program).
PsxNetPad released_pad() {
  PsxNetPad pad{};
  // Buttons are active low, so all ones means nothing is pressed; 128 is the middle of a stick's
  // 0..255 range.
  pad.buttons = 0xFFFF;
  pad.lx = pad.ly = pad.rx = pad.ry = 128;
  pad.analog = 1;
  pad.valid = 1;
  return pad;
}

// The first player in the capture order that yields a sample wins. If none does, the released pad
// is used, so the session still receives a valid sample and is not kept waiting by an unplugged
// device.
PsxNetPad capture_local_pad() {
  if (host_settings().headless) return released_pad();
  const int input_player = psx_netplay_input_player();
  const int local_slot = psx_netplay_local_slot();
  int order[4];
  const int n = netplay_capture_order(input_player, local_slot, order);
  const int slot = local_slot >= 0 ? local_slot : input_player;
  PsxNetPad pad = released_pad();
  for (int i = 0; i < n; ++i) {
    PsxNetPad p{};
    if (capture_pad_slot_exclusive(order[i], &p, slot)) {
      pad = p;
      break;
    }
  }
  psx_netplay_normalize_pad(&pad);
  if (psx_start_bisect_enabled()) {
    psx_start_bisect_log("cap", psx_netplay_sim_tick(), -1, (pad.buttons & 0x0008) == 0 ? 1 : 0, -1,
                         -1, -1, psx_netplay_rb_tip_holding(), psx_netplay_is_resimulating());
  }
  return pad;
}

void stall_line(const char* what, uint32_t sim, const char* stall, uint32_t lead) {
  std::fprintf(stderr, "zandrel: netplay %s timeout sim=%u stall=%s lead=%d — returning to lobby\n",
               what, sim, stall, static_cast<int>(lead));
}

// Drains the window's events while the barrier waits. False when a quit or Escape ended the
// session and a lobby return is due.
bool drain_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_EVENT_QUIT) {
      netplay_soft_exit("sdl_window_close");
      if (psx_return_to_lobby_requested()) return false;
    } else if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE) {
      netplay_soft_exit("netplay_barrier_escape");
      if (psx_return_to_lobby_requested()) return false;
    } else if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) {
      // The thread stays inside the barrier during a long wait, so a pad plugged in or pulled out
      // meanwhile has to be dealt with here.
      refresh_player_devices();
    }
  }
  if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
  return true;
}

}  // namespace

// The state barrier is tested first, so a load gets the long limit even while the link is running.
// The comparisons are strict: 19999 ms of running is still a wait, 20000 ms is a stall.
NetplayAdmitTimeout netplay_admit_timeout(uint64_t elapsed_ms, bool in_state_barrier, bool running,
                                          uint64_t running_elapsed_ms) {
  if (in_state_barrier) {
    return elapsed_ms > kStateBarrierTimeoutMs ? NetplayAdmitTimeout::kLoadStall
                                               : NetplayAdmitTimeout::kNone;
  }
  if (!running)
    return elapsed_ms > kLinkTimeoutMs ? NetplayAdmitTimeout::kLinkStall
                                       : NetplayAdmitTimeout::kNone;
  return running_elapsed_ms > kAdmitTimeoutMs ? NetplayAdmitTimeout::kAdmitStall
                                              : NetplayAdmitTimeout::kNone;
}

int netplay_capture_order(int input_player, int local_slot, int out[4]) {
  const int first = input_player > 3 || input_player < 0 ? 0 : input_player;
  const int wanted[6] = {first, 0, local_slot >= 1 && local_slot <= 3 ? local_slot : -1, 1, 2, 3};
  int n = 0;
  for (int w : wanted) {
    if (w < 0) continue;
    bool tried = false;
    for (int i = 0; i < n; ++i) tried = tried || out[i] == w;
    if (!tried) out[n++] = w;
  }
  return n;
}

extern "C" int netplay_barrier_admit(int tick) {
  (void)tick;  // both callers ask for the next tick
  if (!psx_netplay_active()) return 0;
  SDL_PumpEvents();
  // Quit events from before the wait are pumped into the queue and then discarded, so only a close
  // request made during the wait reaches drain_events. Flushing without the pump would miss those
  // not yet queued.
  SDL_FlushEvent(SDL_EVENT_QUIT);
  const uint64_t start_ms = SDL_GetTicks();
  const uint64_t start_pc = SDL_GetPerformanceCounter();
  // The span since the last admission counts as guest work. The zero test leaves out the first
  // call, which has no earlier admission to measure from.
  if (timing_enabled() && s_np_last_admit_end != 0 && s_np_last_admit_end < start_pc) {
    s_np_guest_ticks += start_pc - s_np_last_admit_end;
    ++s_np_timing_frames;
  }
  // Waiting for a peer is no freeze, so the heartbeat is paused. The ways out of the loop all lead
  // to the matching call after it, and a new early return would have to undo the pause itself.
  freeze_heartbeat_set_paused(1);

  uint64_t running_since_ms = 0;
  uint64_t last_progress_ms = start_ms;
  for (bool first = true;; first = false) {
    psx_netplay_pump();
    if (first) psx_netplay_touch_peer_liveness();
    const uint64_t now_ms = SDL_GetTicks();
    if (psx_netplay_peer_disconnected()) {
      netplay_soft_exit("netplay_peer_disconnect");
      if (psx_return_to_lobby_requested()) break;
    }
    const uint32_t mismatch_since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    if (netplay_boot_mismatch_final(mismatch_since, static_cast<uint32_t>(now_ms),
                                    kBootMismatchGraceMs)) {
      std::fprintf(stderr,
                   "zandrel: netplay boot digest mismatch held %u ms — returning to lobby\n",
                   static_cast<uint32_t>(now_ms) - mismatch_since);
      netplay_soft_exit("netplay_boot_mismatch");
      if (psx_return_to_lobby_requested()) break;
    }
    if (psx_netplay_consume_load_apply_failed()) {
      netplay_soft_exit("netplay_load_failed");
      if (psx_return_to_lobby_requested()) break;
    }

    const bool running = psx_netplay_is_running() != 0;
    // Zero means the link has not run yet, so a clock reading of 0 is stored as 1. The value is
    // not cleared when the link stops running, so the first start keeps counting.
    if (running && running_since_ms == 0) running_since_ms = now_ms ? now_ms : 1;
    const uint64_t elapsed = now_ms >= start_ms ? now_ms - start_ms : 0;
    const uint64_t running_elapsed =
        running_since_ms && now_ms >= running_since_ms ? now_ms - running_since_ms : 0;
    char stall[96] = "";
    uint32_t sim = 0, lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
    const char* stall_text = stall[0] ? stall : "?";
    const NetplayAdmitTimeout timeout = netplay_admit_timeout(
        elapsed, psx_netplay_in_load_barrier() != 0, running, running_elapsed);
    if (timeout != NetplayAdmitTimeout::kNone) {
      // Both tables are indexed by the enum's value and must keep the order of
      // NetplayAdmitTimeout. Entry 0 belongs to kNone, which never gets here.
      static const char* const kWhat[] = {"", "state barrier", "link stall", "admit stall"};
      static const char* const kReason[] = {"", "netplay_load_stall", "netplay_link_stall",
                                            "netplay_admit_stall"};
      const int t = static_cast<int>(timeout);
      stall_line(kWhat[t], sim, stall_text, lead);
      netplay_soft_exit(kReason[t]);
      if (psx_return_to_lobby_requested()) break;
    } else if (now_ms >= last_progress_ms && now_ms - last_progress_ms >= kProgressEveryMs) {
      // The first progress line comes 2000 ms after entry, so ordinary short waits print nothing.
      last_progress_ms = now_ms;
      std::printf("zandrel: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim,
                  stall_text, static_cast<int>(lead), static_cast<unsigned long long>(elapsed),
                  running ? "" : ", linking");
      std::fflush(stdout);
    }

    psx_lobby_pump();
    uint32_t desync_tick = 0;
    uint16_t local_word = 0, remote_word = 0;
    if (psx_netplay_input_desync(&desync_tick, &local_word, &remote_word)) {
      // The flag outlives the call and is cleared by the next admission, so one stall is logged
      // once however many passes it lasts. No pad is staged while the inputs disagree.
      if (!s_desync_logged) {
        s_desync_logged = true;
        std::printf("zandrel: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n",
                    desync_tick, static_cast<unsigned>(local_word),
                    static_cast<unsigned>(remote_word));
        std::fflush(stdout);
      }
      SDL_Delay(kDesyncSleepMs);
    } else if (psx_netplay_needs_local_sample() ||
               (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
      const PsxNetPad pad = capture_local_pad();
      psx_netplay_stage_local(&pad);
    }

    // Polled after staging, so a sample captured in this pass can already admit the tick.
    if (psx_netplay_poll_admit()) {
      s_desync_logged = false;
      const uint64_t end_pc = SDL_GetPerformanceCounter();
      if (end_pc >= start_pc) s_np_admit_ticks += end_pc - start_pc;
      s_np_last_admit_end = end_pc;
      break;
    }

    // The flush runs with the heartbeat live, so a hang inside it is not hidden by the pause that
    // covers the waiting.
    freeze_heartbeat_set_paused(0);
    psx_netplay_rb_flush_resume();
    freeze_heartbeat_set_paused(1);
    if (!host_settings().headless && !drain_events()) break;
    if (psx_return_to_lobby_requested()) break;
    if (!host_settings().headless &&
        (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
         (psx_netplay_rb_fmv_media_active() && !psx_netplay_is_resimulating())))
      netplay_hold_last_present_tick();
    // The short receive wait keeps the loop from spinning, and the watchdog is then told that the
    // thread is still alive.
    psx_netplay_wait_recv(1);
    starvation_watchdog_heartbeat();
  }
  freeze_heartbeat_set_paused(0);
  return 0;
}
