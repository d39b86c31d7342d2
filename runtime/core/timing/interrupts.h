/* Interrupt controller (I_STAT/I_MASK mirror into Cause bit 10, the VBlank phase, audio sample
 * events) and interrupt delivery into compiled code (the check at block edges, the guest
 * exception run under exception_jmpbuf, escapes, deferred thread switches). */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <setjmp.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxIrqLine {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO0 = 7,
    PSX_IRQ_SIO1 = 8,
    PSX_IRQ_SPU = 9,
    PSX_IRQ_PIO = 10
} PsxIrqLine;

/* Interrupt status and mask registers; storage and bus access belong to the memory map. */
extern uint32_t i_stat;
extern uint32_t i_mask;

#define PSX_EXCEPTION_SENTINEL_PC 0x80000048u
#define PSX_AUDIO_SAMPLE_CYCLES 768u

/* ---- Interrupt controller ---- */
const char* psx_irq_line_name(int line);
void psx_irq_raise(int line, int detail);
uint32_t psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_set_midframe_audio_pump(void (*pump)(void));
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
uint32_t cycles_to_next_event(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
void interrupts_init(void);
void interrupts_resync_after_restore(void);
/* Runs the VBlank service (used by the full check). */
void interrupts_vblank_service(void);
/* Notes serial-port progress when its sequence number moved. */
void interrupts_note_sio_progress(void);
/* Forgets the cached environment switches of both modules (tests). */
void interrupts_reset_switches(void);
void irq_delivery_reset_switches(void);

extern uint64_t g_vblank_raise_count;
extern uint64_t g_spu_sample_mode_rejects, g_spu_sample_pump_null_rejects,
    g_spu_sample_ctrl_rejects, g_spu_sample_enabled_queries, g_spu_sample_raw_boundaries;

/* Diagnostic getters; every out-argument may be null. */
int psx_get_in_exception(void);
void psx_get_freeze_diag(uint64_t* total_checks, int* dispatch_count, int* in_exception,
                         uint64_t* cooldown_left, uint64_t* exception_entries,
                         uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total_checks, uint64_t* evaluations,
                                   uint64_t* deliveries);
uint64_t psx_interrupt_total_checks(void);
int psx_interrupt_fast_maintenance(void);
/* The fast-path checks left before the one that runs the periodic polls instead (every 16384th):
 * 1 when the next check is that one. The quiet checks inline in generated code and in the
 * interpreter take one off here with a single decrement; the count above is derived from it. */
#define PSX_IRQ_POLL_PERIOD 0x4000
extern int32_t g_psx_irq_poll_left;
/* 1 when the next check may be quiet as far as the polls go. */
#define PSX_IRQ_POLL_NOT_DUE() (g_psx_irq_poll_left != 1)
/* Counts a quiet check that PSX_IRQ_POLL_NOT_DUE() allowed. */
#define PSX_IRQ_COUNT_QUIET() ((void)--g_psx_irq_poll_left)
/* Counts a quiet check without asking first: 1 when counted; 0, with nothing counted, when this
 * check is the one that runs the polls. */
static inline int psx_irq_count_quiet_unless_due(void) {
    if (PSX_CYC_LIKELY(psx__dec_nonzero(&g_psx_irq_poll_left))) return 1;
    g_psx_irq_poll_left = 1;
    return 0;
}
/* Sets the fast-path check count (its periodic polls run when it reaches a multiple of 16384);
 * the reported path counts keep their values. */
void psx_interrupt_set_fast_maintenance(int count);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_exception_setjmp_epoch(void);
uint64_t interrupts_cosim_hash(uint64_t h);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exception);

/* ---- Delivery into compiled code ---- */
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume_pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* cpu);
int psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
void psx_exception_longjmp(void);
void psx_restore_state_escape(void);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
int psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
void interrupts_log_last_vblank_irqctx(const char* label);

#ifdef __cplusplus
}
#endif

#endif
