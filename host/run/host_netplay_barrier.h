// The netplay tick-admission barrier the host passes before each netplay frame (and once at the
// lockstep start): it stages the local pad, pumps the session and the lobby, and waits until the
// session admits the next tick, the session ends or one of its stall timeouts fires.
#pragma once

#include <cstdint>

extern "C" {
// 0 at once without a session; otherwise blocks until the tick is admitted or the session ended.
int netplay_barrier_admit(int tick);
}

// Which stall timeout has run out, measured from the barrier's start (and, once the link runs,
// from its first running pass).
enum class NetplayAdmitTimeout { kNone, kLoadStall, kLinkStall, kAdmitStall };
NetplayAdmitTimeout netplay_admit_timeout(uint64_t elapsed_ms, bool in_state_barrier, bool running,
                                          uint64_t running_elapsed_ms);

// The players tried, in order, for the local pad sample: the input player (0 when above 3), 0,
// the local slot (when 1..3), then 1, 2 and 3, each once. Returns how many were written.
int netplay_capture_order(int input_player, int local_slot, int out[4]);
