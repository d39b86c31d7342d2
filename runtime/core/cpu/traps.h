/* Guest exceptions and traps: SYSCALL, BREAK, overflow, misaligned access, dispatch targets
 * without compiled code, the dispatchability predicate, and the call-contract diagnostics (bail
 * ledger, return-address tripwire). */
#ifndef PSX_TRAPS_H
#define PSX_TRAPS_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_fatal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_pc0_reason;
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_bail_first_site_ra;
extern int32_t g_ra_tw_latched;
extern uint32_t g_ra_tw_site, g_ra_tw_prev_ra;

int psx_syscall(CPUState* cpu, uint32_t code);
void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* cpu);
void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t address, uint32_t physical);
int psx_is_dispatchable(uint32_t pc);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique);
void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(CPUState* cpu, uint32_t address);
/* Forgets the cached PSX_FAIL_FAST_UNKNOWN_DISPATCH switch (tests). */
void traps_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
