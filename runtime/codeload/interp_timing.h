/* The interpreter's form of the clock's per-instruction step: the same effects as psx_cyc_step
 * (cpu_state.h), with the usual case of a charge outside a generated function (a batch already
 * open below its limit) done inline instead of through the general charge. Private to
 * runtime/codeload. */
#ifndef PSX_INTERP_TIMING_H
#define PSX_INTERP_TIMING_H

#include "cpu_state.h"
#include "interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Charges n as psx_cyc_charge(n) does. When nothing but the batch can change (no replay, no
 * conservative stepping, no device service running, no local accumulator) and a batch is open
 * with room for n below its limit, every path of psx_cyc_charge only adds n to the batch. */
static inline void interp_charge(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch, s = b + n;
    /* The batch test first: it fails whenever the batch is empty or full. */
    if (PSX_CYC_LIKELY(b != 0u && s > b && s < g_psx_cyc_batch_limit) &&
        PSX_CYC_LIKELY(PSX_SW_CHARGE_PLAIN())) {
        g_psx_cyc_batch = s;
        return;
    }
    psx_cyc_charge(n);
}

/* psx_cyc_step, with the register-use mask given as interp_clear_regs gives it. */
static inline void interp_cyc_step(CPUState* cpu, const uint8_t clr[3]) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    if (PSX_CYC_UNLIKELY(*cur != 0u))
        --*cur;
    else
        interp_charge(1u);
    if (clr[0] != 0u) {
        cpu->ld_delay[clr[0]] = 0u;
        cpu->ld_delay[clr[1]] = 0u;
        cpu->ld_delay[clr[2]] = 0u;
    }
    psx_cyc__start_load_countdown(cpu);
}

/* Whether psx_check_interrupts can now only take its quiet path: no line pending, no software
 * interrupt, nothing special running, no periodic poll due, and folding the open batch into the
 * clock would service no device (the clock plus the batch, and plus the batch's limit, stay below
 * the service horizon). The check would then fold the batch and count one quiet check;
 * interp_irq_count_quiet counts it and leaves the batch open (the guest's clock reads include it,
 * and its limit still ends at or before the horizon, so devices are serviced on the same charge). */
static inline int interp_irq_quiet(const CPUState* cpu) {
    const uint64_t now = psx_cycle_count, horizon = psx_next_service_cycle;
    const uint32_t b = g_psx_cyc_batch;
    if (!PSX_SW_EDGE_MAY_BE_QUIET() || !PSX_SW_CHARGE_PLAIN()) return 0;
    if (!PSX_IRQ_POLL_NOT_DUE()) return 0;
    if (((i_stat & i_mask & 0x7FFu) |
         (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u)) != 0u)
        return 0;
    return b == 0u || (now + b < horizon && now + g_psx_cyc_batch_limit <= horizon);
}

static inline void interp_irq_count_quiet(void) { PSX_IRQ_COUNT_QUIET(); }

#ifdef __cplusplus
}
#endif

#endif
