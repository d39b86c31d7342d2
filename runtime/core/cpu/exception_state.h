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

/* Interrupt delivery's state that the controller, the traps, the scheduler loop and the debug
 * views read (irq_delivery.c owns it): nesting, cooldown, the escape fields and the exception
 * jump buffer, the delivery counters and the interrupt-context ring. The macros below keep the
 * names the rest of the runtime uses. */
typedef struct IrqDeliveryState {
    int exception_nest_depth;
    uint64_t post_exception_cooldown_until;
    uint32_t g_exc_escape_reason;
    int g_pending_exception_longjmp;
    void* g_exception_owner_fiber;
    uint64_t g_exc_setjmp_epoch;
    jmp_buf exception_jmpbuf;
    uint64_t g_vblank_deliver_count, g_cdrom_deliver_count;
    uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
    uint64_t g_irqctx_seq;
    IrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
} IrqDeliveryState;

extern IrqDeliveryState g_irq_delivery;

#define exception_nest_depth (g_irq_delivery.exception_nest_depth)
#define post_exception_cooldown_until (g_irq_delivery.post_exception_cooldown_until)
#define g_exc_escape_reason (g_irq_delivery.g_exc_escape_reason)
#define g_pending_exception_longjmp (g_irq_delivery.g_pending_exception_longjmp)
#define g_exception_owner_fiber (g_irq_delivery.g_exception_owner_fiber)
#define g_exc_setjmp_epoch (g_irq_delivery.g_exc_setjmp_epoch)
#define exception_jmpbuf (g_irq_delivery.exception_jmpbuf)
#define g_vblank_deliver_count (g_irq_delivery.g_vblank_deliver_count)
#define g_cdrom_deliver_count (g_irq_delivery.g_cdrom_deliver_count)
#define g_nestgate_depth (g_irq_delivery.g_nestgate_depth)
#define g_nestgate_rfepend (g_irq_delivery.g_nestgate_rfepend)
#define g_nestgate_escreason (g_irq_delivery.g_nestgate_escreason)
#define g_nestgate_iec (g_irq_delivery.g_nestgate_iec)
#define g_irqctx_seq (g_irq_delivery.g_irqctx_seq)
#define g_irqctx_ring (g_irq_delivery.g_irqctx_ring)

/* Internal to the controller and delivery modules. */
extern int dispatch_count;
void interrupts_delivery_reset(int full);
uint32_t interrupts_current_tcb(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
