/* Scheduler loop and guest threads: psx_scheduler_run under g_scheduler_jmpbuf, the guest
 * kernel's TCB context save/restore, SYSCALL change-thread in the HLE-scheduler and fiber modes,
 * resumes after state loads, the return to the lobby, and the host fibers. */
#ifndef PSX_SCHEDULER_H
#define PSX_SCHEDULER_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PsxSchedEscapeKind {
    PSX_SCHED_ESC_NONE = 0,
    PSX_SCHED_ESC_THREAD_SWITCH = 1,
    PSX_SCHED_ESC_RESUME_AT = 2,
    PSX_SCHED_ESC_END = 3,
    PSX_SCHED_ESC_LOBBY = 4,
    PSX_SCHED_ESC_FATAL = 5
} PsxSchedEscapeKind;

typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t tcb;
    uint32_t pc;
} PsxSchedEscape;

typedef struct PsxSchedEscapeRingEntry {
    uint32_t seq, frame, kind, cur_tcb, target_tcb, zero, pc, ra, sp;
} PsxSchedEscapeRingEntry;

typedef struct PsxThreadCtxRingEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind; /* 0 save, 1 restore */
    uint32_t tcb, pc, sp, ra, sr, epc;
} PsxThreadCtxRingEntry;

#define PSX_TCB_SIZE 192u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_REPLACEABLE 0x1000u
#define PSX_SCHED_RING_SIZE 256u

extern jmp_buf g_scheduler_jmpbuf;
extern PsxSchedEscape g_sched_escape;
extern uint32_t g_sched_return_tcb;
extern int32_t g_in_scheduler_run;
extern PsxThreadCtxRingEntry g_thread_ctx_ring[PSX_SCHED_RING_SIZE];
extern uint64_t g_thread_ctx_ring_seq;

int psx_scheduler_run(CPUState* cpu);
void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* cpu);
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
/* SYSCALL function 3 (change thread), target TCB in $a1; the psx_syscall contract. */
int psx_sched_change_thread(CPUState* cpu);
/* Forgets the cached PSX_HLE_SCHEDULER and PSX_FIBER_STACK_KB switches (tests). */
void psx_scheduler_reset_switches(void);
uint32_t psx_fiber_stack_kb(void);

/* ---- Fibers ---- */
typedef struct PsxFiber PsxFiber;
PsxFiber* psx_fiber_convert_thread(void);
PsxFiber* psx_fiber_current(void);
PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* arg);
void psx_fiber_switch(PsxFiber* to);
void psx_fiber_destroy(PsxFiber* f);
/* Whether f is the running fiber; null stands for the emulation thread before any fiber exists. */
int psx_fiber_is_running(PsxFiber* f);

typedef struct PsxHostThreadSlot {
    uint32_t tcb;
    PsxFiber* fiber;
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    int32_t used;
    int32_t owned;
    int32_t finished;
} PsxHostThreadSlot;
#define PSX_HOST_THREAD_SLOTS 32
void psx_thread_fiber_entry(void* slot);

#ifdef __cplusplus
}
#endif

#endif
