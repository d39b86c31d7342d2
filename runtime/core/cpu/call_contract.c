/* Return check of nested calls: generated code in the nested (non continuation-passing) form calls
 * a function directly and then asks whether the guest really came back to the call site. When it
 * did not (the callee switched threads, longjmp'd in guest terms, or returned elsewhere), a bail
 * unwinds the host frames until the frame that owns the guest's return address is reached. */
#include <stdint.h>

#include "cpu_state.h"
#include "traps.h"

int psx_call_contract(CPUState* cpu, uint32_t expected_ra, uint32_t sp_before) {
    if (g_psx_call_bail) {
        if (cpu->pc != expected_ra || cpu->gpr[29] != sp_before) return 1;
        g_psx_call_bail = 0;
        ++g_psx_bail_resolved;
        cpu->pc = 0u;
        return 0;
    }
    if (cpu->gpr[31] == expected_ra && cpu->gpr[29] == sp_before) return 0;
    g_psx_call_bail = 1;
    ++g_psx_bail_first;
    psx_bail_record(expected_ra, sp_before, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
    return 1;
}
