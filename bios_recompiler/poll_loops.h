// Polling loops: small loops that only load, compute and branch, whose iterations the runtime
// may skip as a whole while nothing they could see changes (psx_poll_loop_visit).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace ZandrelV4 {

struct PollLoop {
    uint32_t head = 0;          // the back edge's target, the loop's first word
    uint32_t end = 0;           // the back edge's delay slot, the loop's last word
    uint32_t counter_mask = 0;  // registers the loop only steps by 1 and tests against zero
};

// The loop closed by the backward conditional branch at b, when every word from its target to
// b's delay slot is known (insns: address -> word) and qualifies: loads from base registers the
// loop never writes, ALU operations that cannot trap, and conditional branches without link
// (none in another branch's delay slot). Nothing else: no store, jump, call, system call,
// coprocessor, multiply or divide word. At least one load; at most PSX_POLL_LOOP_MAX_WORDS words.
std::optional<PollLoop> recognise_poll_loop(const std::map<uint32_t, uint32_t>& insns, uint32_t b);

}  // namespace ZandrelV4
