/* The interpreter's form of the clock's per-instruction step: the same effects as psx_cyc_step
 * (cpu_state.h), with the usual case of a charge outside a generated function (a batch already
 * open below its limit) done inline instead of through the general charge. Private to
 * runtime/codeload. */
#ifndef PSX_INTERP_TIMING_H
#define PSX_INTERP_TIMING_H

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Charges n as psx_cyc_charge(n) does. When nothing but the batch can change (no replay, no
 * conservative stepping, no device service running, no local accumulator) and a batch is open
 * with room for n below its limit, every path of psx_cyc_charge only adds n to the batch. */
static inline void interp_charge(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch;
    if (PSX_CYC_LIKELY(((g_ls_replay_active | g_event_step_conservative | psx_in_device_service) == 0) &
                       (g_psx_cyc_local_acc == NULL) & (b != 0u) & (b + n > b) &
                       (b + n < g_psx_cyc_batch_limit))) {
        g_psx_cyc_batch = b + n;
        return;
    }
    psx_cyc_charge(n);
}

/* psx_cyc_step. */
static inline void interp_cyc_step(CPUState* cpu, uint32_t mask) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    if (PSX_CYC_UNLIKELY(*cur != 0u)) --*cur;
    else interp_charge(1u);
    psx_cyc__clear_mask(cpu, mask & ~1u);
    uint32_t t = cpu->ld_which_t;
    if (PSX_CYC_LIKELY(t == PSX_LD_NONE)) {
        cpu->ld_delay[PSX_LD_NONE] = (uint8_t)cpu->ld_absorb;
        cpu->ld_which_prev = (uint8_t)PSX_LD_NONE;
        return;
    }
    if (t > PSX_LD_NONE) t = PSX_LD_NONE;
    cpu->ld_delay[t] = (uint8_t)cpu->ld_absorb;
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    cpu->ld_which_prev = (uint8_t)t;
    /* OR, not assignment: a countdown started by MFC0 or a latency routine keeps the old bits. */
    cpu->ld_cur = (uint8_t)((cpu->ld_cur | (t & 31u)) & 31u);
}

#ifdef __cplusplus
}
#endif

#endif
