/* The scheduler loop: dispatches guest code under g_scheduler_jmpbuf, the landing point of thread
 * switches, resumes after state loads, the return to the lobby and structured fatal stops. Owns
 * the guest kernel's TCB context save/restore and SYSCALL change-thread, carried out either by an
 * escape to this loop (HLE scheduler) or by switching host fibers. */
#include "scheduler.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_exec_hooks.h"
#include "exception_state.h"
#include "interrupts.h"
#include "psx_datashard.h"
#include "psx_chain.h"
#include "psx_parity_trace.h"
#include "traps.h"
#include "psx_core_hooks.h"
#include "psx_env.h"

/* Guest threads live in guest memory as TCBs, and this code turns the choice of a TCB into running
   host code. psx_scheduler_run arms g_scheduler_jmpbuf, reads g_sched_escape to pick a resume
   point, dispatches there and loops if the return leaves more to do. Code that wants another
   resume point fills g_sched_escape before it calls longjmp, since the loop acts on that record
   alone. psx_sched_change_thread takes either this jump or a host fiber kept per TCB in
   s_host_threads. Both ways save a leaving thread that is in use, make the target current and load
   the target's registers from its TCB. */
jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape;
/* The thread that made the last HLE switch, or 0. psx_scheduler_run goes back to it when
   dispatched code returns, and clears it first so that one switch gives one return. */
uint32_t g_sched_return_tcb;
int32_t g_in_scheduler_run;
static int32_t g_sched_top_level_resume;
static int32_t g_return_to_lobby_req;
static PsxSchedEscapeRingEntry g_sched_escape_ring[PSX_SCHED_RING_SIZE];
static uint64_t g_sched_escape_seq;
PsxThreadCtxRingEntry g_thread_ctx_ring[PSX_SCHED_RING_SIZE];
uint64_t g_thread_ctx_ring_seq;

static int32_t s_hle_sched_default = 1;
/* Here and in s_fiber_stack_kb, -1 means that the environment has not been asked yet. */
static int32_t s_hle_sched_enabled = -1;
static int32_t s_fiber_stack_kb = -1;
static PsxFiber* s_main_fiber;
static PsxHostThreadSlot s_host_threads[PSX_HOST_THREAD_SLOTS];

enum { R_K0 = 26, R_SP = 29, R_RA = 31 };
/* Byte offsets within a TCB. Register r is at 8 + 4 * r, so $sp (29) is at 124 and $ra (31) at
   132, right before the PC at 136. */
enum { TCB_REGS = 8, TCB_PC = 136, TCB_HI = 140, TCB_LO = 144, TCB_SR = 148, TCB_CAUSE = 152 };

/* ---- Switches ---- */

void psx_hle_scheduler_set_default(int on) { s_hle_sched_default = on ? 1 : 0; }

/* The first call fixes the answer, so a later psx_hle_scheduler_set_default has no effect until
   psx_scheduler_reset_switches. Just the first character of the variable counts: "0" turns the
   mode off, other text turns it on, and an empty value takes the default. */
int psx_hle_scheduler_enabled(void) {
    if (s_hle_sched_enabled < 0) {
        const char* v = psx_env("PSX_HLE_SCHEDULER");
        s_hle_sched_enabled = (v && v[0]) ? (v[0] != '0') : s_hle_sched_default;
    }
    return s_hle_sched_enabled;
}

/* Stack size in KiB, clamped to 256..1048576 and cached. A setting of 64 gives 256, and so does
   text without a number, which strtol reads as 0; unset or empty gives 1024. */
uint32_t psx_fiber_stack_kb(void) {
    if (s_fiber_stack_kb < 0) {
        const char* v = psx_env("PSX_FIBER_STACK_KB");
        long kb = (v && v[0]) ? strtol(v, NULL, 10) : 1024;
        if (kb < 256) kb = 256;
        if (kb > 1024 * 1024) kb = 1024 * 1024;
        s_fiber_stack_kb = (int32_t)kb;
    }
    return (uint32_t)s_fiber_stack_kb;
}

void psx_scheduler_reset_switches(void) {
    s_hle_sched_enabled = -1;
    s_fiber_stack_kb = -1;
}

/* ---- The guest kernel's thread table ---- */

uint32_t psx_sched_current_tcb(CPUState* cpu) {
    /* The word at 0x108 points to a block whose first word is the current TCB. A null pointer
       gives 0 here, and makes psx_sched_set_current_tcb drop its write. */
    uint32_t pcb = cpu->read_word(0x108u);
    return pcb ? cpu->read_word(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    uint32_t pcb = cpu->read_word(0x108u);
    if (pcb) cpu->write_word(pcb, tcb);
}

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb) {
    uint32_t base = cpu->read_word(0x110u), size = cpu->read_word(0x114u);
    if (!base || !size) return 0;
    /* Unsigned subtraction lets one comparison cover both ends: a TCB below base wraps to a huge
       offset and fails. With base 0x8000E000 and size 768, 0x8000E0C0 gives offset 192 and passes,
       while 0x8000E0C4 gives 196 and fails the multiple-of-192 test. */
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

static int tcb_in_use(CPUState* cpu, uint32_t tcb) { return cpu->read_word(tcb) == PSX_TCB_IN_USE; }

/* The sentinel marks an exception return and is no place for a thread to continue, so both saving
   and restoring it as a resume PC stop the program. */
static void sched_crash_sentinel(uint32_t tcb, const char* where) {
    char msg[160];
    snprintf(msg, sizeof msg,
             "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
             PSX_EXCEPTION_SENTINEL_PC, tcb, where);
    trap_crash(msg);
}

static void ctx_ring_append(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t pc) {
    /* The mask works because the ring size is a power of two: sequence 256 lands in slot 0 again
       and overwrites the oldest entry. */
    PsxThreadCtxRingEntry* e =
        &g_thread_ctx_ring[g_thread_ctx_ring_seq & (PSX_SCHED_RING_SIZE - 1)];
    e->seq = (uint32_t)g_thread_ctx_ring_seq;
    e->frame = (uint32_t)s_frame_count;
    e->kind = kind;
    e->tcb = tcb;
    e->pc = pc;
    e->sp = cpu->gpr[R_SP];
    e->ra = cpu->gpr[R_RA];
    e->sr = cpu->cop0[PSX_COP0_SR];
    e->epc = cpu->cop0[PSX_COP0_EPC];
    ++g_thread_ctx_ring_seq;
}

static void escape_ring_append(CPUState* cpu, uint32_t target) {
    PsxSchedEscapeRingEntry* e =
        &g_sched_escape_ring[g_sched_escape_seq & (PSX_SCHED_RING_SIZE - 1)];
    e->seq = (uint32_t)g_sched_escape_seq;
    e->frame = (uint32_t)s_frame_count;
    e->kind = PSX_SCHED_ESC_THREAD_SWITCH;
    e->cur_tcb = psx_sched_current_tcb(cpu);
    e->target_tcb = target;
    e->zero = 0;
    e->pc = cpu->pc;
    e->ra = cpu->gpr[R_RA];
    e->sp = cpu->gpr[R_SP];
    ++g_sched_escape_seq;
}

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    /* Checked before the first write, so the TCB still has its earlier contents when the crash is
       reported. */
    if (resume_pc == PSX_EXCEPTION_SENTINEL_PC) sched_crash_sentinel(tcb, "save_context_to_tcb");
    /* $zero needs no slot, and $k0 is scratch for the kernel by MIPS convention; its word in the
       TCB stays as it was. */
    for (uint32_t r = 1; r < 32; ++r)
        if (r != R_K0) cpu->write_word(tcb + TCB_REGS + 4 * r, cpu->gpr[r]);
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->write_word(tcb + TCB_PC, resume_pc);
    cpu->write_word(tcb + TCB_HI, cpu->hi);
    cpu->write_word(tcb + TCB_LO, cpu->lo);
    /* The SR is stored as if an exception had been entered, with its mode bits pushed one level
       up. Low bits 0x01 are stored as 0x04, and the shift right by 2 in restore_context brings
       back 0x01. */
    cpu->write_word(tcb + TCB_SR, ((sr << 2) & 0x3Cu) | (sr & ~0x3Fu));
    cpu->write_word(tcb + TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    ctx_ring_append(cpu, 0, tcb, resume_pc);
    psx_core_record_thread_event(1, cpu, tcb, resume_pc, 0);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

/* Loads the CPU record from the TCB and returns the resume PC, but leaves cpu->pc alone; a caller
   that wants to dispatch there has to set it. */
static uint32_t restore_context(CPUState* cpu, uint32_t tcb, const char* where) {
    for (uint32_t r = 1; r < 32; ++r)
        if (r != R_K0) cpu->gpr[r] = cpu->read_word(tcb + TCB_REGS + 4 * r);
    cpu->hi = cpu->read_word(tcb + TCB_HI);
    cpu->lo = cpu->read_word(tcb + TCB_LO);
    uint32_t saved_sr = cpu->read_word(tcb + TCB_SR);
    cpu->cop0[PSX_COP0_SR] = (saved_sr & ~0x3Fu) | ((saved_sr >> 2) & 0xFu);
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(tcb + TCB_CAUSE);
    /* The CAUSE just loaded holds the interrupt line as it was at save time, so it is refreshed
       from the present state. This has to follow the load, which would otherwise overwrite it. */
    psx_irq_refresh_cause_ip2();
    uint32_t pc = cpu->read_word(tcb + TCB_PC);
    cpu->gpr[R_K0] = pc;
    if (pc == PSX_EXCEPTION_SENTINEL_PC) sched_crash_sentinel(tcb, where);
    ctx_ring_append(cpu, 1, tcb, pc);
    psx_core_record_thread_event(2, cpu, tcb, pc, 0);
    return pc;
}

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    return restore_context(cpu, tcb, "restore_context_from_tcb");
}

/* ---- The loop ---- */

static void sched_reset_after_escape(void) {
    /* The longjmp threw away the host frames that would have unwound these depths and flags, so
       they are put back to their top-level values before the next dispatch. */
    psx_exec_shadow_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    /* The count is zeroed through the pointer before the pointer is dropped. */
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        psx_cyc_set_local_acc(NULL);
    }
    psx_cyc_set_bb_defer(0);
    {
        const PsxRetMark none = {PSX_RET_NONE}; /* no compiled frame is left */
        psx_ret_restore(none);
    }
    /* The charges since the last block edge are dropped; those that quiet edges carried over had
     * been run past an edge and stay counted, as a fold at each edge would have left them. */
    psx_clock_add(g_psx_cyc_batch_kept);
    psx_cyc_batch_clear();
}

int psx_scheduler_run(CPUState* cpu) {
    g_in_scheduler_run = 1;
    g_sched_escape.kind = PSX_SCHED_ESC_NONE;
arm:
    /* setjmp gives 0 on entry and after goto arm, and nonzero after a longjmp; the reset is for
       the latter, where frames were lost. Local variables changed between setjmp and the jump
       would be indeterminate in C, so what must survive is kept in globals. */
    if (setjmp(g_scheduler_jmpbuf) != 0) sched_reset_after_escape();

    switch (g_sched_escape.kind) {
    case PSX_SCHED_ESC_END:
    case PSX_SCHED_ESC_LOBBY: g_in_scheduler_run = 0; return 0;
    case PSX_SCHED_ESC_FATAL:
        g_in_scheduler_run = 0;
        trap_crash("scheduler: structured FATAL escape");
        break;
    case PSX_SCHED_ESC_RESUME_AT:
        /* A resume PC of 0 means no explicit place, and falls through to the current TCB. */
        if (g_sched_escape.pc != 0) {
            g_sched_escape.kind = PSX_SCHED_ESC_NONE;
            cpu->pc = g_sched_escape.pc;
            /* psx_scheduler_resume_at has armed this already, but the rollback path below reaches
               this case by goto without doing so. */
            psx_irq_arm_compiled_resume_pc(cpu->pc);
            break;
        }
        /* fall through */
    default: {
        /* Covers the first entry and thread switches. Without a valid current TCB, cpu->pc stays
           as it is and the dispatch starts there. */
        uint32_t tcb = psx_sched_current_tcb(cpu);
        if (psx_sched_tcb_valid(cpu, tcb)) {
            uint32_t pc = psx_restore_context_from_tcb(cpu, tcb);
            if (!psx_is_dispatchable(pc)) {
                char msg[128];
                snprintf(msg, sizeof msg,
                         "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
                trap_crash(msg);
            }
            cpu->pc = pc;
        }
        g_sched_escape.kind = PSX_SCHED_ESC_NONE;
        break;
    }
    }

    psx_dispatch(cpu, cpu->pc);

    uint32_t ret = g_sched_return_tcb;
    if (ret && psx_sched_tcb_valid(cpu, ret) && ret != psx_sched_current_tcb(cpu)) {
        /* The switched-to thread's code returned: go back to the thread that switched to it. */
        g_sched_return_tcb = 0;
        psx_sched_set_current_tcb(cpu, ret);
        g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
        escape_ring_append(cpu, ret);
        goto arm;
    }
    /* With no thread to go back to, the run ends unless the rollback hook supplies a nonzero PC to
       resume at. */
    uint32_t pc = 0;
    if (psx_core_netplay_rb_recover_null_pc(cpu, &pc) && pc) {
        g_sched_escape.kind = PSX_SCHED_ESC_RESUME_AT;
        g_sched_escape.pc = pc;
        goto arm;
    }
    g_sched_escape.kind = PSX_SCHED_ESC_END;
    g_in_scheduler_run = 0;
    return 0;
}

/* Does not return. psx_scheduler_run must be active, because its frame holds the jump target. The
   top-level-resume flag stays set until psx_scheduler_top_level_resume_clear. */
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_sched_escape.kind = PSX_SCHED_ESC_RESUME_AT;
    g_sched_escape.tcb = 0;
    g_sched_escape.pc = pc;
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

/* Inside the loop this jumps out at once and psx_scheduler_run returns 0, the same as for a normal
   end. The request flag tells the two apart and stays set until it is cleared. */
void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) {
        g_sched_escape.kind = PSX_SCHED_ESC_LOBBY;
        g_sched_escape.tcb = 0;
        g_sched_escape.pc = 0;
        longjmp(g_scheduler_jmpbuf, 1);
    }
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

/* ---- Change thread ---- */

/* Continue in the current thread as its TCB holds it (all 31 registers), or return from the
 * exception through EPC when there is no current TCB. */
static int return_through_current(CPUState* cpu, uint32_t cur, int leave_exception) {
    if (cur) {
        for (uint32_t r = 1; r < 32; ++r) cpu->gpr[r] = cpu->read_word(cur + TCB_REGS + 4 * r);
        cpu->hi = cpu->read_word(cur + TCB_HI);
        cpu->lo = cpu->read_word(cur + TCB_LO);
        uint32_t saved_sr = cpu->read_word(cur + TCB_SR);
        cpu->cop0[PSX_COP0_SR] = (saved_sr & ~0x3Fu) | ((saved_sr >> 2) & 0xFu);
        cpu->pc = cpu->read_word(cur + TCB_PC);
        if (leave_exception) {
            /* The reason and the cleared RFE flag must be set before the jump, which leaves this
               function. */
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
    } else {
        uint32_t sr = cpu->cop0[PSX_COP0_SR];
        /* Pops the mode bits like RFE, keeping bits 4 and 5: low bits 0x14 become 0x15. The TCB
           path above clears those two bits and would give 0x05. */
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
    }
    return 1;
}

/* Finds the slot of this TCB, or claims the first free one. The whole table is searched before
   claiming, so a TCB does not get two slots. A claimed slot stays with its TCB, and a full table
   is fatal. */
static PsxHostThreadSlot* fiber_slot_for(uint32_t tcb) {
    PsxHostThreadSlot* free_slot = NULL;
    for (int i = 0; i < PSX_HOST_THREAD_SLOTS; ++i) {
        PsxHostThreadSlot* s = &s_host_threads[i];
        if (s->used && s->tcb == tcb) return s;
        if (!s->used && !free_slot) free_slot = s;
    }
    if (!free_slot) trap_crash("BIOS thread fiber table full");
    memset(free_slot, 0, sizeof *free_slot);
    free_slot->used = 1;
    free_slot->tcb = tcb;
    return free_slot;
}

/* Body of a created fiber: runs the thread from its TCB until its guest code returns, then hands
   over to the fiber that last switched to it. A resume PC of 0 ends the thread at once. A fiber
   has no caller to return to, so reaching the end is fatal. */
void psx_thread_fiber_entry(void* arg) {
    PsxHostThreadSlot* slot = (PsxHostThreadSlot*)arg;
    CPUState* cpu = slot->cpu;
    psx_core_record_thread_event(10, cpu, slot->tcb, 0, 0);
    psx_sched_set_current_tcb(cpu, slot->tcb);
    uint32_t pc = restore_context(cpu, slot->tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    if (pc) {
        cpu->pc = pc;
        psx_dispatch(cpu, pc);
    }
    psx_core_record_thread_event(psx_get_in_exception() ? 26 : 13, cpu, slot->tcb, 0, 0);
    psx_core_record_thread_event(11, cpu, slot->tcb, 0, 0);
    /* Set before switching away, so that the next switch to this TCB builds a new fiber. The old
       one is destroyed then, from another fiber, as its stack is still in use here. */
    slot->finished = 1;
    if (slot->return_fiber) {
        if (psx_sched_tcb_valid(cpu, slot->return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot->return_tcb);
            psx_restore_context_from_tcb(cpu, slot->return_tcb);
        }
        psx_core_record_thread_event(12, cpu, slot->tcb, slot->return_tcb, 0);
        psx_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

/* Fiber form of the switch: the host stack of the leaving thread stays alive, and this call
   continues after psx_fiber_switch once the thread is resumed. A result of 0 goes with cpu->pc
   cleared and g_pc0_reason set: 1 for a switch to itself, 2 after a real one. */
static int change_thread_fibers(CPUState* cpu, uint32_t cur, uint32_t target) {
    ds_note_thread_switch();
    psx_core_record_thread_event(3, cpu, cur, target, cpu->pc);
    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target)) {
        psx_core_record_thread_event(4, cpu, cur, target, cpu->pc);
        return return_through_current(cpu, cur, 0);
    }
    if (target == cur) {
        psx_core_record_thread_event(5, cpu, cur, target, cpu->pc);
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    /* Asked before any context is saved or the current TCB moves, so a bail leaves the guest's
       thread table as it was. */
    if (psx_exec_shadow_thread_switch_bail()) return 1;
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber* running = psx_fiber_current();
    PsxHostThreadSlot* cur_slot = fiber_slot_for(cur);
    cur_slot->fiber = running;
    cur_slot->tcb = cur;
    cur_slot->cpu = cpu;
    cur_slot->used = 1;
    /* The converted main fiber was not made by psx_fiber_create, so it is marked as not owned and
       is not destroyed below. */
    cur_slot->owned = running != s_main_fiber;
    cur_slot->finished = 0;

    int saved = 0;
    uint32_t status = cpu->read_word(cur);
    if (status == PSX_TCB_IN_USE) {
        /* The thread will resume at $ra, as if its call to change thread had just returned. */
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[R_RA]);
        saved = 1;
    } else if (status == PSX_TCB_REPLACEABLE) {
        /* A replaceable TCB has no context worth keeping; marking it finished makes a later switch
           to it start a new fiber. */
        cur_slot->finished = 1;
        psx_core_record_thread_event(6, cpu, cur, target, cpu->pc);
    }
    if (!tcb_in_use(cpu, target)) {
        psx_core_record_thread_event(7, cpu, cur, target, cpu->pc);
        return return_through_current(cpu, cur, 0);
    }
    PsxHostThreadSlot* t_slot = fiber_slot_for(target);
    if (!t_slot->fiber || t_slot->finished) {
        if (t_slot->fiber && t_slot->owned && t_slot->fiber != running)
            psx_fiber_destroy(t_slot->fiber);
        t_slot->tcb = target;
        t_slot->cpu = cpu;
        t_slot->return_fiber = NULL;
        t_slot->return_tcb = 0;
        t_slot->owned = 1;
        t_slot->finished = 0;
        t_slot->fiber =
            psx_fiber_create((size_t)psx_fiber_stack_kb() * 1024u, psx_thread_fiber_entry, t_slot);
        if (!t_slot->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    /* Refreshed on each switch, not just at creation, so a finishing thread returns to whoever
       switched to it last. */
    t_slot->return_tcb = cur;
    t_slot->return_fiber = cur_slot->fiber;
    psx_sched_set_current_tcb(cpu, target);
    psx_restore_context_from_tcb(cpu, target);
    psx_core_record_thread_event(8, cpu, cur, target, cpu->pc);
    psx_fiber_switch(t_slot->fiber);

    /* Running again: some thread switched back to this one. */
    if (saved && psx_sched_tcb_valid(cpu, cur)) {
        psx_sched_set_current_tcb(cpu, cur);
        psx_restore_context_from_tcb(cpu, cur);
    }
    /* A longjmp must run on the stack that holds its setjmp. An exception exit raised on another
       fiber therefore waits in this variable until the owning fiber runs again, and is cleared
       before the jump so that it is taken once. */
    if (g_pending_exception_longjmp && psx_fiber_is_running((PsxFiber*)g_exception_owner_fiber)) {
        int value = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        psx_exec_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, value);
    }
    psx_core_record_thread_event(9, cpu, cur, target, cpu->pc);
    g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

int psx_sched_change_thread(CPUState* cpu) {
    uint32_t cur = psx_sched_current_tcb(cpu);
    uint32_t target = cpu->gpr[5];
    psx_core_record_thread_event(psx_in_exception ? 24 : 20, cpu, cur, target, cpu->pc);
    /* Inside an exception the target is just traced. The thread whose TCB is current is loaded in
       full, and control leaves through psx_exception_longjmp. */
    if (psx_in_exception) return return_through_current(cpu, cur, 1);
    if (!psx_hle_scheduler_enabled()) return change_thread_fibers(cpu, cur, target);

    psx_core_record_thread_event(3, cpu, cur, target, cpu->pc);
    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target)) {
        psx_core_record_thread_event(4, cpu, cur, target, cpu->pc);
        return return_through_current(cpu, cur, 0);
    }
    if (target == cur) {
        psx_core_record_thread_event(5, cpu, cur, target, cpu->pc);
        g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (!tcb_in_use(cpu, target)) {
        psx_core_record_thread_event(7, cpu, cur, target, cpu->pc);
        return return_through_current(cpu, cur, 0);
    }
    if (psx_exec_shadow_thread_switch_bail()) return 1;
    /* All of the thread's state must be in its TCB by now, because the longjmp below discards its
       host stack. A TCB not marked in use is left without a save. */
    if (tcb_in_use(cpu, cur)) psx_save_context_to_tcb(cpu, cur, cpu->gpr[R_RA]);
    psx_sched_set_current_tcb(cpu, target);
    g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
    g_sched_escape.tcb = target;
    g_sched_escape.pc = 0;
    g_sched_return_tcb = cur;
    escape_ring_append(cpu, target);
    psx_core_record_thread_event(8, cpu, cur, target, cpu->pc);
    if (parity_trace_is_armed())
        parity_trace_record(3, cur, target, cpu->pc, cpu->gpr[R_RA], traps_parity_rw, cpu);
    longjmp(g_scheduler_jmpbuf, 1);
}
