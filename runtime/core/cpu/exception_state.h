/* Exception state shared by the interrupt controller, interrupt delivery, the traps and the
 * scheduler loop (not part of the public interrupt interface): nesting, cooldown, escape fields,
 * the exception jump buffer, delivery counters and the interrupt-context ring. */
#ifndef PSX_EXCEPTION_STATE_H
#define PSX_EXCEPTION_STATE_H

#include <setjmp.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exception state shared by the controller, delivery, traps and the scheduler. */
extern int exception_nest_depth;
extern uint64_t post_exception_cooldown_until;
extern uint32_t g_exception_real_epc;
extern uint32_t g_exc_escape_reason;
extern int g_pending_exception_longjmp;
extern void* g_exception_owner_fiber;
extern uint64_t g_exc_setjmp_epoch;
extern jmp_buf exception_jmpbuf;
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
extern uint64_t exception_entries_total, exception_reentry_blocks;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

/* One record per delivery in the 4096-entry interrupt-context ring. */
typedef struct IrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;
    uint32_t guest_79d44;
    uint32_t cdrom_dma_active;
    uint32_t vblank_pending;
    uint32_t dma_exec_depth;
    uint32_t candidate_pc;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t escape_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_entry;
    uint32_t v1_exit, v1_entry;
    uint32_t ra_exit, ra_entry;
    uint32_t restarts;
    uint32_t sp_entry;
    uint32_t pump_site;
    uint32_t zero;
} IrqCtxRecord;
#define PSX_IRQCTX_RING_SIZE 4096u
extern IrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
extern uint64_t g_irqctx_seq;

/* Internal to the controller and delivery modules. */
extern int dispatch_count;
void interrupts_delivery_reset(int full);
uint32_t interrupts_current_tcb(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
