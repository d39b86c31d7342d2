/* Background busy time of the multiply/divide unit and the GTE: an operation records in CPUState
 * the cycle its result becomes valid, and a later read of the result charges the missing cycles
 * as a stall. Also the cycle freeze of render passes, which runs guest code off the guest clock. */
#include <stddef.h>

#include "psx_latency.h"
#include "psx_ram_store.h"

static uint64_t s_freeze_start;
static uint64_t s_freeze_limit;
static void (*s_freeze_overrun)(void);

/* Busy cycles of MULT/MULTU by the count of leading zero bits of the operand (with bit 10 set). */
const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

/* Cycles until a GTE command's results are ready, by command number. */
const uint8_t PSX_GTE_LAT_M1[64] = {
    [0x00] = 14, [0x01] = 14, [0x06] = 7,  [0x0C] = 5,  [0x10] = 7, [0x11] = 7,
    [0x12] = 7,  [0x13] = 18, [0x14] = 12, [0x16] = 43, [0x1A] = 7, [0x1B] = 16,
    [0x1C] = 10, [0x1E] = 13, [0x20] = 29, [0x28] = 4,  [0x29] = 7, [0x2A] = 16,
    [0x2D] = 4,  [0x2E] = 4,  [0x30] = 22, [0x3D] = 4,  [0x3E] = 4, [0x3F] = 38,
};

/* The operand always has bit 10 set, so it is never zero and the count stays below 22. */
static inline uint32_t leading_zeros(uint32_t x) { return (uint32_t)__builtin_clz(x); }

uint32_t psx_mult_latency_u(uint32_t operand) {
    return PSX_MULT_TAB24[leading_zeros(operand | 0x400u)];
}

uint32_t psx_mult_latency_s(int32_t operand) {
    uint32_t x = (uint32_t)operand;
    /* Negative values count by their one's complement. */
    if (operand < 0) x = ~x;
    return psx_mult_latency_u(x);
}

/* A stall of n cycles is charged like psx_advance_cycles, the open batch folded in. */
static void charge_stall(uint32_t n) { psx_advance_cycles(n); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    psx_cyc_batch_flush();
    cpu->muldiv_ready_cycle = psx_cycle_count + latency;
}

void psx_muldiv_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    psx_muldiv_stall_folded(cpu);
}

void psx_muldiv_stall_folded(CPUState* cpu) {
    uint64_t now, ready;
    uint32_t n;
    now = psx_cycle_count;
    ready = cpu->muldiv_ready_cycle;
    if (now >= ready) return;
    if (ready == now + 1u) {
        /* A single outstanding cycle is absorbed. */
        cpu->muldiv_ready_cycle = now;
        return;
    }
    n = (uint32_t)(ready - now);
    psx_cyc__absorb_stall(cpu, n);
    charge_stall(n);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_ready_cycle)
        charge_stall((uint32_t)(cpu->gte_ready_cycle - psx_cycle_count));
    cpu->gte_ready_cycle = psx_cycle_count + latency;
}

void psx_gte_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_ready_cycle)
        charge_stall((uint32_t)(cpu->gte_ready_cycle - psx_cycle_count));
}

/* The moved value becomes a delayed load of rt that may absorb the remaining busy time. */
void psx_gte_read(CPUState* cpu, uint8_t rt) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < cpu->gte_ready_cycle) {
        uint32_t n = (uint32_t)(cpu->gte_ready_cycle - psx_cycle_count);
        cpu->ld_absorb = n;
        charge_stall(n);
    } else {
        cpu->ld_absorb = 0u;
    }
    cpu->ld_which_t = (uint8_t)(rt & 31u);
}

/* ---- Cycle freeze ---------------------------------------------------------------------------- */

int psx_cycle_freeze_begin(PsxCycleFreezeState* save, uint64_t limit, void (*overrun)(void)) {
    if (save == NULL || g_psx_render_pass_active) return 0;
    save->cycle_count = psx_cycle_count;
    save->next_service_cycle = psx_next_service_cycle;
    save->batch = g_psx_cyc_batch;
    save->batch_limit = g_psx_cyc_batch_limit;
    save->batch_kept = g_psx_cyc_batch_kept;
    save->local_acc = g_psx_cyc_local_acc;
    save->local_acc_value = g_psx_cyc_local_acc != NULL ? *g_psx_cyc_local_acc : 0u;
    save->in_device_service = (uint32_t)psx_in_device_service;
    save->bb_defer = (uint32_t)g_psx_cyc_bb_defer;
    s_freeze_start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + 0x4000u;
    psx_irq_quiet_forget();
    psx_cyc_batch_clear();
    psx_cyc_set_local_acc(NULL);
    psx_in_device_service = 0;
    s_freeze_limit = limit;
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_ram_store_hooks_changed();
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeState* save) {
    g_psx_render_pass_active = 0;
    psx_ram_store_hooks_changed();
    s_freeze_overrun = NULL;
    s_freeze_limit = 0u;
    if (save == NULL) return;
    psx_clock_set(save->cycle_count);
    psx_next_service_cycle = save->next_service_cycle;
    psx_irq_quiet_forget();
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    g_psx_cyc_batch_kept = save->batch_kept;
    psx_cyc_set_local_acc(save->local_acc);
    if (save->local_acc != NULL) *save->local_acc = save->local_acc_value;
    psx_in_device_service = (int)save->in_device_service;
    psx_cyc_set_bb_defer((int)save->bb_defer);
}

void psx_cycle_freeze_on_horizon(void) {
    void (*cb)(void) = s_freeze_overrun;
    psx_next_service_cycle = psx_cycle_count + 0x4000u;
    psx_irq_quiet_forget();
    if (s_freeze_limit != 0u && cb != NULL && psx_cycle_count - s_freeze_start > s_freeze_limit) {
        s_freeze_overrun = NULL; /* fires at most once per freeze */
        cb();
    }
}
