/* Interrupt delivery into compiled code: the check at block edges with its fast paths, the
 * delivery gates (nesting, cooldown, SR), the guest exception run on the host stack under
 * exception_jmpbuf, the resume decision, the post-exception cooldown, deferred and immediate
 * guest thread switches, and the escapes that leave the handler early. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_exec_hooks.h"
#include "psx_trace_marks.h"
#include "psx_dma_context.h"
#include "psx_device_hooks.h"
#include "event_ring.h"
#include "exception_state.h"
#include "interrupts.h"
#include "psx_chain.h"
#include "psx_core_hooks.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "scheduler.h"
#include "traps.h"
#include "mips_insn.h"
#include "psx_env.h"

IrqDeliveryState g_irq_delivery;
static uint32_t s_compiled_interrupt_resume_pc;
static uint32_t s_last_interrupt_check_pc;
static uint64_t s_last_interrupt_check_cycle = UINT64_MAX;
static uint32_t g_exception_real_epc;
static uint32_t s_defer_switch_from, s_defer_switch_target;
/* Counts the checks that end in the fast paths (the periodic polls run at every 16384th); shared
 * with the inline check of the runtime header and the interpreter. The count is kept as the
 * periods completed and the checks left in the current one (interrupts.h), so that a quiet check
 * (nothing pending, nothing special running: most block edges) counts itself with one decrement.
 * The path counts below hold the other checks and the quiet ones up to s_quiet_mark; each quiet
 * check since adds one to both. Nothing else moves the count without folding first, and a quiet
 * check never makes it a multiple of 16384, so fewer than 16384 quiet checks are ever unfolded. */
int32_t g_psx_irq_poll_left = PSX_IRQ_POLL_PERIOD;
static uint32_t s_poll_periods;
static int s_quiet_mark;
static uint64_t total_checks;
static uint32_t s_last_istat;
static uint16_t s_last;
static int s_clear_resume_latch = -1;
static int s_str_mode_env = -2;
static int s_defer_switch_env = -1;

static uint64_t s_irq_path_entry, s_irq_path_fast_none;
static uint64_t s_irq_path_fast_sr, s_irq_path_eval;
static uint64_t g_irq_deliver_count;
static uint64_t exception_entries_total, exception_reentry_blocks;
static uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;

#define SR_IEC 1u
#define SR_IM2 (1u << 10)
#define SR_BEV (1u << 22)

/* ---- Switches, read once ---- */

static int clear_resume_latch_on(void) {
    if (s_clear_resume_latch < 0) {
        const char* v = psx_env("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_resume_latch = (v && v[0]) ? (atoi(v) != 0) : 1;
    }
    return s_clear_resume_latch;
}

static int same_thread_restore_mode(void) {
    if (s_str_mode_env == -2) {
        const char* v = psx_env("PSX_SAME_THREAD_RESTORE");
        int m = -1;
        if (v && v[0]) {
            char* end = NULL;
            long x = strtol(v, &end, 10);
            if (end != v && x >= -1 && x <= 3) m = (int)x;
        }
        s_str_mode_env = m;
    }
    if (s_str_mode_env >= 0) return s_str_mode_env;
    return psx_core_selfcheck_enabled() ? 3 : 1;
}

static int defer_switch_on(void) {
    if (s_defer_switch_env < 0) {
        const char* v = psx_env("PSX_DEFER_SWITCH");
        s_defer_switch_env = (v && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch_env;
}

void irq_delivery_reset_switches(void) {
    s_clear_resume_latch = -1;
    s_str_mode_env = -2;
    s_defer_switch_env = -1;
}

/* ---- Shared state ---- */

static uint32_t fast_count(void) {
    return s_poll_periods * (uint32_t)PSX_IRQ_POLL_PERIOD +
           ((uint32_t)PSX_IRQ_POLL_PERIOD - (uint32_t)g_psx_irq_poll_left);
}

static uint64_t quiet_unfolded(void) { return (uint32_t)(fast_count() - (uint32_t)s_quiet_mark); }

static void quiet_fold(void) {
    const uint64_t q = quiet_unfolded();
    s_irq_path_entry += q;
    s_irq_path_fast_none += q;
    s_quiet_mark = (int)fast_count();
}

void psx_interrupt_set_fast_maintenance(int count) {
    const uint32_t c = (uint32_t)count;
    quiet_fold();
    s_poll_periods = c / (uint32_t)PSX_IRQ_POLL_PERIOD;
    g_psx_irq_poll_left =
        (int32_t)((uint32_t)PSX_IRQ_POLL_PERIOD - c % (uint32_t)PSX_IRQ_POLL_PERIOD);
    s_quiet_mark = count;
}

void interrupts_delivery_reset(int full) {
    psx_in_exception = 0;
    exception_nest_depth = 0;
    post_exception_cooldown_until = 0;
    g_psx_irq_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    psx_irq_clear_resume_latches();
    g_exception_real_epc = 0;
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    psx_interrupt_set_fast_maintenance(0);
    total_checks = 0;
    g_dirty_safe_resume_pc = 0;
    if (full) {
        exception_entries_total = 0;
        exception_reentry_blocks = 0;
    } else {
        g_ls_suppress_record = 0;
    }
}

uint32_t interrupts_current_tcb(CPUState* cpu) { return psx_sched_current_tcb(cpu); }

int psx_get_in_exception(void) { return (int)psx_in_exception; }

static uint32_t resume_pc(void) {
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}

static void latch(void) {
    s_last_interrupt_check_pc = resume_pc();
    s_last_interrupt_check_cycle = psx_get_cycle_count();
}

static void run_polls(CPUState* cpu, uint32_t pc) {
    psx_core_poll_savestate(cpu, pc);
    psx_core_poll_netplay_snap(cpu, pc);
    psx_core_poll_selfcheck(cpu, pc);
    psx_core_poll_rewind(cpu, pc);
    psx_core_poll_debug_server();
    psx_chain_sample(); /* a diagnostic the debug server or a poll armed must see every transfer */
}

static void end_suppressed(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

static void gate(int g) {
    if (s_last != 0x200 + g) {
        s_last = (uint16_t)(0x200 + g);
        event_ring_record(EVENT_RING_IRQ_GATE, g);
    }
    end_suppressed();
}

static uint32_t pending_lines(void) { return i_stat & i_mask & 0x7FFu; }
static uint32_t software_pending(const CPUState* cpu) {
    return cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u;
}

static void fast_maintenance(CPUState* cpu) {
    const uint32_t count = fast_count() + 1u;
    psx_interrupt_set_fast_maintenance((int)count);
    if (count % (uint32_t)PSX_IRQ_POLL_PERIOD == 0u) run_polls(cpu, s_compiled_interrupt_resume_pc);
}

static int pc_usable_for_resume(uint32_t pc) {
    return pc != 0 && (pc & 3u) == 0 && psx_is_dispatchable(pc);
}

/* ---- Thread switches ---- */

PSX_NORETURN static void escape_to_scheduler(uint32_t tcb) {
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_sched_escape.kind = PSX_SCHED_ESC_THREAD_SWITCH;
    g_sched_escape.tcb = tcb;
    g_sched_escape.pc = 0;
    longjmp(g_scheduler_jmpbuf, 1);
}

/* Carries out a deferred switch once the interrupted code reached a resumable point, or cancels
 * it when the guest switched by itself meanwhile. */
static void carry_out_deferred_switch(CPUState* cpu) {
    if (!g_psx_irq_defer_switch_pending || !psx_hle_scheduler_enabled()) return;
    uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    if (!from || !target || psx_sched_current_tcb(cpu) != from) {
        g_psx_irq_defer_switch_pending = 0;
        s_defer_switch_from = s_defer_switch_target = 0;
        psx_core_record_thread_event(0x21, cpu, from, target, cpu->pc);
        return;
    }
    uint32_t pc = s_last_interrupt_check_pc;
    if (!pc_usable_for_resume(pc) || g_cosim_dirty_pump_site) return;
    if (psx_exec_shadow_thread_switch_bail()) return;
    g_psx_irq_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    psx_core_record_thread_event(0x20, cpu, from, target, pc);
    escape_to_scheduler(target);
}

typedef struct DeliverySnapshot {
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t pre_sr;
    uint32_t epc;
    uint32_t tcb0;
    uint32_t entry_pc;
} DeliverySnapshot;

static void restore_snapshot(CPUState* cpu, const DeliverySnapshot* snap) {
    memcpy(cpu->gpr, snap->gpr, sizeof cpu->gpr);
    cpu->hi = snap->hi;
    cpu->lo = snap->lo;
}

/* After the outermost delivery: the handler changed the current TCB. */
static void thread_switch_after_delivery(CPUState* cpu, const DeliverySnapshot* snap) {
    uint32_t tcb0 = snap->tcb0, tcb1 = psx_sched_current_tcb(cpu);
    if (!psx_hle_scheduler_enabled() || !tcb0 || !tcb1 || tcb0 == tcb1) return;
    if (cpu->read_word(tcb1) != PSX_TCB_IN_USE) return;
    if (psx_exec_shadow_thread_switch_bail()) return;
    uint32_t epc = snap->epc;
    if (defer_switch_on() && (g_psx_dispatch_depth || g_call_unit_depth) && epc && !(epc & 3u) &&
        epc != PSX_EXCEPTION_SENTINEL_PC && (epc & 0x1FFF0000u) && psx_is_dispatchable(epc)) {
        /* The interrupted code runs nested in compiled calls: finish it in the old thread and
         * switch at the next check that has a resumable PC. */
        restore_snapshot(cpu, snap);
        cpu->cop0[PSX_COP0_SR] = snap->pre_sr;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, tcb0);
        s_defer_switch_from = tcb0;
        s_defer_switch_target = tcb1;
        g_psx_irq_defer_switch_pending = 1;
        psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
        s_compiled_interrupt_resume_pc = 0;
        psx_core_record_thread_event(0x1F, cpu, tcb0, tcb1, cpu->pc);
        return;
    }
    psx_core_record_thread_event(0x1E, cpu, tcb0, tcb1, cpu->pc);
    escape_to_scheduler(tcb1);
}

/* ---- Delivery ---- */

static int epc_candidate_valid(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    if (pc == 0 || (pc & 3u)) return 0;
    if (phys < g_psx_ram_size) return 1;
    return phys >= 0x1FC00000u && phys <= 0x1FC7FFFFu && psx_is_dispatchable(pc);
}

static uint32_t decode_vector(CPUState* cpu, uint32_t pre_sr) {
    if (pre_sr & SR_BEV) return 0xBFC00180u;
    uint32_t w0 = cpu->read_word(0x80000080u);
    uint32_t w1 = cpu->read_word(0x80000084u);
    uint32_t vector = (w0 << 16) + mips_simm_u32(w1);
    uint32_t reg = mips_rt(w1);
    if (reg) cpu->gpr[reg] = vector;
    return vector;
}

/* Whether to put the interrupted code's registers back after the handler. */
static void decide_resume(CPUState* cpu, const DeliverySnapshot* snap, IrqCtxRecord* rec) {
    int mode = same_thread_restore_mode();
    uint32_t tcb1 = psx_sched_current_tcb(cpu);
    int same = snap->tcb0 != 0 && tcb1 == snap->tcb0;
    int back = ((cpu->pc ^ snap->epc) & 0x1FFFFFFFu) == 0;
    uint32_t reason = g_exc_escape_reason;
    int restore = 0, same_flag = 0;
    rec->v0_exit = cpu->gpr[2];
    rec->v1_exit = cpu->gpr[3];
    rec->ra_exit = cpu->gpr[31];
    if (reason == 3) {
        restore = 1;
    } else if (snap->epc == PSX_EXCEPTION_SENTINEL_PC && (reason == 1 || reason == 2) && same) {
        restore = 1;
        same_flag = 1;
        restore_snapshot(cpu, snap);
        if (psx_scheduler_top_level_resume_active()) {
            uint32_t pc = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc
                                                         : s_last_interrupt_check_pc;
            if (pc) cpu->pc = pc;
        } else {
            cpu->pc = 0;
        }
    } else {
        switch (mode) {
        case 0:
            restore = 0;
            same_flag = 0;
            break;
        case 1:
            restore = back;
            same_flag = back;
            break;
        case 2:
            restore = back && same;
            same_flag = restore;
            break;
        default:
            same_flag = (reason == 1 || reason == 2) && same;
            restore = same_flag;
            break;
        }
    }
    if (restore) restore_snapshot(cpu, snap);
    rec->exit_pc = cpu->pc;
    rec->escape_reason = reason;
    rec->same_thread = (uint32_t)same_flag;
    rec->restored = (uint32_t)restore;
}

static void deliver(CPUState* cpu) {
    uint32_t pending = pending_lines();
    uint32_t rpc = resume_pc();
    s_last = 0x100;
    event_ring_record_aux(EVENT_RING_IRQ_DELIVER, 0, (int)rpc);
    ++g_irq_deliver_count;
    if (pending & 1u) ++g_vblank_deliver_count;
    if (pending & 4u) ++g_cdrom_deliver_count;

    IrqCtxRecord* rec = &g_irqctx_ring[g_irqctx_seq & (PSX_IRQCTX_RING_SIZE - 1)];
    memset(rec, 0, sizeof *rec);
    rec->seq = g_irqctx_seq;
    rec->cycle = psx_get_cycle_count();
    rec->frame = (uint32_t)s_frame_count;
    rec->istat = i_stat;
    rec->imask = i_mask;
    rec->sr = cpu->cop0[PSX_COP0_SR];
    rec->guest_79d44 = cpu->read_word(0x80079D44u);
    rec->cdrom_dma_active = (uint32_t)psx_device_cd_dma_active();
    rec->vblank_pending = i_stat & i_mask & 1u;
    rec->dma_exec_depth = (uint32_t)g_dma_exec_depth;
    ++g_irqctx_seq;
    psx_exec_ls_exception_entry();

    DeliverySnapshot snap;
    uint32_t entry_status = i_stat;
    uint32_t prev_level = psx_in_exception;
    ++exception_nest_depth;
    ++exception_entries_total;
    cpu->cop0[PSX_COP0_CAUSE] &= 0xFFFFFF83u;
    psx_in_exception = 1;
    psx_irq_quiet_forget();
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    uint32_t* sr = &cpu->cop0[PSX_COP0_SR];
    snap.pre_sr = *sr;
    *sr = (*sr & ~0x3Fu) | ((*sr << 2) & 0x3Cu);

    uint32_t candidate = rpc;
    if (g_dirty_safe_resume_pc == 0 && s_compiled_interrupt_resume_pc == 0 &&
        psx_scheduler_top_level_resume_active() && cpu->pc != 0)
        candidate = cpu->pc;
    if (epc_candidate_valid(candidate)) {
        snap.epc = candidate;
        g_exc_escape_reason = 0;
    } else {
        /* No usable resume point: the handler returns to a NOP at the sentinel, and the registers
         * are put back afterwards. */
        psx_host_write_word(PSX_EXCEPTION_SENTINEL_PC, 0);
        snap.epc = PSX_EXCEPTION_SENTINEL_PC;
        g_exc_escape_reason = 3;
    }
    cpu->cop0[PSX_COP0_EPC] = snap.epc;
    g_exception_real_epc = snap.epc;
    rec->candidate_pc = candidate;
    rec->epc = snap.epc;
    rec->sp_entry = cpu->gpr[29];
    rec->pump_site = (uint32_t)g_cosim_dirty_pump_site;

    memcpy(snap.gpr, cpu->gpr, sizeof snap.gpr);
    snap.hi = cpu->hi;
    snap.lo = cpu->lo;
    rec->v0_entry = snap.gpr[2];
    rec->v1_entry = snap.gpr[3];
    rec->ra_entry = snap.gpr[31];
    snap.tcb0 = psx_sched_current_tcb(cpu);
    snap.entry_pc = cpu->pc;

    uint32_t vector = decode_vector(cpu, snap.pre_sr);

    void* saved_owner = g_exception_owner_fiber;
    int saved_pending = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        ++g_psx_bail_anomaly;
        g_psx_call_bail = 0;
    }
    int saved_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    uint32_t saved_safe_resume = g_dirty_safe_resume_pc;
    int cleared_safe_resume = clear_resume_latch_on();
    if (cleared_safe_resume) g_dirty_safe_resume_pc = 0;
    jmp_buf saved_jmpbuf;
    memcpy(saved_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    int saved_exec_phase = g_exec_phase;
    g_exec_phase = 3;
    int saved_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    /* The handler's dispatches set the chain state of their own; an escape skips their restore. */
    const int saved_chain_home = g_psx_chain_home;
    const uint32_t saved_chain_stop = g_psx_chain_stop;
    const PsxRetMark saved_ret = psx_ret_mark();

    volatile uint32_t vec = vector;
    for (;;) {
        ++g_exc_setjmp_epoch;
        int r = setjmp(exception_jmpbuf);
        if (r == 0) {
            psx_dispatch(cpu, vec);
        } else if (r == 2) {
            /* Restore-state escape: restart the handler frame at the PC it left in cpu->pc. */
            g_psx_dispatch_depth = 0;
            ++rec->restarts;
            psx_core_record_restore_event(3, cpu->pc, 2);
            vec = cpu->pc;
            continue;
        } else if (r == 1) {
            g_psx_dispatch_depth = 0;
            psx_core_record_restore_event(4, cpu->pc, 1);
        }
        break;
    }

    memcpy(exception_jmpbuf, saved_jmpbuf, sizeof(jmp_buf));
    g_exception_owner_fiber = saved_owner;
    g_pending_exception_longjmp = saved_pending;
    g_dirty_interp_active = saved_interp_active;
    if (cleared_safe_resume) g_dirty_safe_resume_pc = saved_safe_resume;
    g_exec_phase = saved_exec_phase;
    g_psx_dispatch_depth = saved_depth;
    g_psx_chain_home = saved_chain_home;
    g_psx_chain_stop = saved_chain_stop;
    psx_ret_restore(saved_ret);

    decide_resume(cpu, &snap, rec);
    /* Nested compiled code goes on in the frame the interrupt was taken in and leaves no PC
     * behind when it returns: a handler that came back to the interrupted point must not leave
     * that point in cpu->pc for the caller to dispatch a second time. */
    if (!g_psx_cps_mode && ((cpu->pc ^ snap.epc) & 0x1FFFFFFFu) == 0) cpu->pc = snap.entry_pc;

    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(*sr & SR_IEC)) *sr = (*sr & ~0x3Fu) | ((*sr >> 2) & 0xFu);
    if (exception_nest_depth > 0) --exception_nest_depth;
    psx_in_exception = prev_level;
    if (prev_level != 0) psx_irq_quiet_forget();

    /* A handler that acknowledged nothing must not be re-entered at once; a serial-port
     * acknowledge lets the next byte's interrupt through without delay. */
    uint32_t st = i_stat;
    uint32_t cooldown;
    if ((st & i_mask) && st == entry_status)
        cooldown = 0x2000;
    else if ((((~st) & entry_status) | (st & i_mask)) & 0x80u)
        cooldown = 0;
    else
        cooldown = 0x80;
    post_exception_cooldown_until = cooldown ? psx_get_cycle_count() + cooldown : 0;

    end_suppressed();
    if (prev_level == 0) thread_switch_after_delivery(cpu, &snap);
}

/* ---- The check ---- */

static void evaluate(CPUState* cpu) {
    ++s_irq_path_eval;
    uint32_t pending = pending_lines();
    uint32_t sw = software_pending(cpu);
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!pending && !sw) {
        s_last = 0;
        end_suppressed();
        return;
    }
    if (psx_in_exception) {
        uint64_t* reason = NULL;
        if (exception_nest_depth > 1)
            reason = &g_nestgate_depth;
        else if (g_rfe_escape_pending)
            reason = &g_nestgate_rfepend;
        else if (g_exc_escape_reason)
            reason = &g_nestgate_escreason;
        else if (!(sr & SR_IEC))
            reason = &g_nestgate_iec;
        if (reason) {
            ++*reason;
            ++exception_reentry_blocks;
            gate(1);
            return;
        }
    }
    if (post_exception_cooldown_until) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            gate(2);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!(sr & SR_IEC)) {
        gate(3);
        return;
    }
    if ((pending && (sr & SR_IM2)) || sw) {
        deliver(cpu);
        return;
    }
    gate(4);
}

static void full_check(CPUState* cpu) {
    latch();
    ++g_ls_suppress_record;
    ++total_checks;
    if ((total_checks & 0x3FFF) == 0) psx_core_poll_debug_server();
    interrupts_note_sio_progress();
    if (!psx_in_exception) interrupts_vblank_service();
    if (!pending_lines()) psx_idle_note_check(cpu, s_last_interrupt_check_pc);
    if (!psx_in_exception) {
        uint32_t pc = s_last_interrupt_check_pc;
        psx_core_poll_savestate(cpu, pc);
        psx_core_poll_netplay_snap(cpu, pc);
        psx_core_poll_selfcheck(cpu, pc);
        psx_core_poll_rewind(cpu, pc);
        carry_out_deferred_switch(cpu);
        ++dispatch_count;
    }
    if (i_stat != s_last_istat) {
        s_last_istat = i_stat;
        event_ring_record(EVENT_RING_ISTAT_CHANGE, 0);
    }
    evaluate(cpu);
}

static void pending_path(CPUState* cpu) {
    latch();
    ++g_ls_suppress_record;
    ++total_checks;
    if ((total_checks & 0x3FFF) == 0) run_polls(cpu, resume_pc());
    evaluate(cpu);
}

void psx_check_interrupts(CPUState* cpu) {
    if (g_psx_render_pass_active) return;
    psx_cyc_batch_flush();
    ++s_irq_path_entry;
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (psx_in_exception) {
        if (sr & SR_IEC) full_check(cpu);
        return;
    }
    uint32_t pending = pending_lines();
    if (!g_psx_irq_defer_switch_pending && pending && (!(sr & SR_IEC) || !(sr & SR_IM2))) {
        ++s_irq_path_fast_sr;
        fast_maintenance(cpu);
        return;
    }
    if (!pending && !software_pending(cpu) && !g_psx_irq_defer_switch_pending) {
        /* A cached "off" needs no call: the switch can only be on when the cache says so. */
        if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()) {
            latch();
            psx_idle_note_check(cpu, resume_pc());
            pending = pending_lines();
        }
        if (!pending) {
            ++s_irq_path_fast_none;
            fast_maintenance(cpu);
            return;
        }
    }
    if (pending && !g_psx_irq_defer_switch_pending)
        pending_path(cpu);
    else
        full_check(cpu);
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t resume) {
    uint32_t saved;
    /* The quiet edge, as the game header tests it inline (code built against cpu_state.h alone,
     * such as the BIOS images, comes here): nothing pending, nothing special running, and no
     * periodic poll due. The resume PC is only read by the paths this skips. */
    if (PSX_SW_EDGE_MAY_BE_QUIET() && PSX_IRQ_POLL_NOT_DUE()) {
        psx_cyc_batch_flush();
        if ((pending_lines() | software_pending(cpu)) == 0u) {
            PSX_IRQ_COUNT_QUIET();
            return;
        }
    }
    saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = saved;
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_get_cycle_count() == s_last_interrupt_check_cycle &&
           ((pc ^ s_last_interrupt_check_pc) & 0x1FFFFFFFu) == 0;
}

/* The entry check past its quiet edge: the batch folded, then the quiet test once more, or the
 * full check (its own quiet test finds the batch already folded). */
static __attribute__((noinline)) void dispatch_entry_slow_check(CPUState* cpu, uint32_t resume) {
    if (PSX_SW_EDGE_MAY_BE_QUIET() && PSX_IRQ_POLL_NOT_DUE()) {
        psx_cyc_batch_flush();
        if ((pending_lines() | software_pending(cpu)) == 0u) {
            PSX_IRQ_COUNT_QUIET();
            return;
        }
    }
    psx_check_interrupts_at(cpu, resume);
}

/* Every transfer into compiled game code passes here, now being the clock as read in place (the
 * clock, the open batch and any armed local accumulator): the quiet edge is taken inline with no
 * call. Inside generated code (charges only grow the batch) a quiet entry whose fold would reach
 * no device event leaves the batch open, as a quiet block edge does (psx_block_edge__quiet):
 * every reader of the clock takes the batch in, so where it is held does not show. */
static inline void dispatch_entry_check(CPUState* cpu, uint32_t resume, uint64_t now) {
    if (now == s_last_interrupt_check_cycle &&
        ((resume ^ s_last_interrupt_check_pc) & 0x1FFFFFFFu) == 0)
        return;
    if (PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY()) && PSX_SW_EDGE_MAY_BE_QUIET()) {
        g_psx_cyc_batch_kept = g_psx_cyc_batch; /* the slow path's fold clears it again */
        if (PSX_IRQ_POLL_NOT_DUE() && (pending_lines() | software_pending(cpu)) == 0u &&
            now < psx_next_service_cycle) {
            PSX_IRQ_COUNT_QUIET();
            return;
        }
    }
    dispatch_entry_slow_check(cpu, resume);
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc != NULL) now += *g_psx_cyc_local_acc;
    dispatch_entry_check(cpu, resume, now);
}

void psx_check_interrupts_chain_entry(CPUState* cpu, uint32_t resume, uint64_t now) {
    dispatch_entry_check(cpu, resume, now);
}

int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (g_psx_render_pass_active) return 0;
    if (g_psx_irq_defer_switch_pending) {
        ++s_need_defer;
        return 1;
    }
    if (!pending_lines()) {
        ++s_skip_none;
        return 0;
    }
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & SR_IEC) || !(sr & SR_IM2)) {
        ++s_skip_sr;
        return 0;
    }
    if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (psx_in_exception &&
        (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

/* ---- Escapes ---- */

int psx_rfe_mark_escape(void) {
    if (!psx_in_exception) return 0;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
    return (int)psx_in_exception;
}

PSX_NORETURN static void deferred_exception_longjmp(int value) {
    psx_exec_shadow_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && !psx_fiber_is_running((PsxFiber*)g_exception_owner_fiber)) {
        /* The jump buffer lives on the owner fiber's stack: hand the escape over. */
        g_pending_exception_longjmp = value;
        psx_fiber_switch((PsxFiber*)g_exception_owner_fiber);
    }
    longjmp(exception_jmpbuf, value);
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_rfe_escape_pending || !psx_in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL_PC) return;
    if (!psx_fiber_is_running((PsxFiber*)g_exception_owner_fiber)) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    psx_exec_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

void psx_exception_longjmp(void) {
    psx_core_record_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    deferred_exception_longjmp(1);
}

void psx_restore_state_escape(void) {
    if (!psx_in_exception) return;
    psx_core_record_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    deferred_exception_longjmp(2);
}

/* ---- Latches and snapshot safety ---- */

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc && !(pc & 3u)) {
        s_compiled_interrupt_resume_pc = pc;
        s_last_interrupt_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = UINT64_MAX;
}

int psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (psx_core_mod_function_entry_active()) return 0;
    int site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    /* Any call depth will do: a resumed state starts at the top with no host frame, and each
     * return from a frame the snapshot cut off goes on at its return address as a tail dispatch
     * (as compiled polls, which are taken at any depth, already rely on). Waiting for a shallow
     * point instead failed a save asked for while the game waits deep in calls. */
    return pc && !(pc & 3u) && !psx_in_exception && g_call_unit_depth == 0 &&
           ((pc ^ g_dirty_safe_resume_pc) & 0x1FFFFFFFu) == 0 &&
           ((site >= 1 && site <= 4) || site == 6);
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

/* ---- Getters ---- */

void psx_get_freeze_diag(uint64_t* checks, int* dcount, int* in_exc, uint64_t* cooldown_left,
                         uint64_t* entries, uint64_t* blocks) {
    uint64_t now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (dcount) *dcount = dispatch_count;
    if (in_exc) *in_exc = (int)psx_in_exception;
    if (cooldown_left)
        *cooldown_left =
            post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
    if (entries) *entries = exception_entries_total;
    if (blocks) *blocks = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown,
                                 uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* evaluations, uint64_t* deliveries) {
    if (entries) *entries = s_irq_path_entry + quiet_unfolded();
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none + quiet_unfolded();
    if (checks) *checks = total_checks;
    if (evaluations) *evaluations = s_irq_path_eval;
    if (deliveries) *deliveries = g_irq_deliver_count;
}

uint64_t psx_interrupt_total_checks(void) { return total_checks; }
int psx_interrupt_fast_maintenance(void) { return (int)fast_count(); }
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }

void interrupts_log_last_vblank_irqctx(const char* label) {
    uint64_t seq = g_irqctx_seq;
    for (uint64_t k = 0; k < PSX_IRQCTX_RING_SIZE && k < seq; ++k) {
        const IrqCtxRecord* r = &g_irqctx_ring[(seq - 1 - k) & (PSX_IRQCTX_RING_SIZE - 1)];
        if (!r->vblank_pending) continue;
        fprintf(stderr,
                "zandrel: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u "
                "exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                label ? label : "?", (unsigned long long)r->seq, (unsigned long long)r->cycle,
                r->restored, r->same_thread, r->escape_reason, r->exit_pc, r->epc, r->v0_exit,
                r->v0_entry, r->v1_exit, r->v1_entry);
        fflush(stderr);
        return;
    }
}
