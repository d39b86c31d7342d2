// Runs a guest program interpreted from an address to a stop address: the fallback dispatcher
// interprets what it accepts, and kernel-area code it leaves to the BIOS (the exception vector's
// jump stub) is stepped here. BIOS calls go through dispatch_call (hand it to the call seam).
#pragma once

#include <cstdint>

#include "interp_fixture.h"

namespace interp_guest {

inline constexpr uint64_t kStepLimit = 50000000ull;
inline uint64_t g_steps;
inline bool g_stuck;

inline void run_until(CPUState* cpu, uint32_t pc, uint32_t stop) {
    while (pc != stop && !g_stuck) {
        if (++g_steps > kStepLimit || pc == 0u) {
            g_stuck = true;
            return;
        }
        if (dirty_ram_dispatch(cpu, pc, stop)) {
            pc = cpu->pc;
            continue;
        }
        uint32_t next = 0;
        const int transferred = exec_one_fetched(cpu, pc, interp_fetch(pc), &next);
        ++g_dirty_ram_insns_run;
        pc = transferred ? cpu->pc : next;
    }
}

// The BIOS call entry as the interpreter uses it: run the callee to its return address.
inline void dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret) {
    run_until(cpu, target, ret);
    cpu->pc = 0;
}

inline uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace interp_guest
