/* The RAM interpreter's executor: one R3000A instruction at a time on the shared CPUState, with the
 * architectural load-delay slot of kernel and BIOS code, cycle and I-cache charging through the
 * core's helpers, guest exceptions (BD/EPC in delay slots), the widescreen site hooks compiled code
 * carries inline, and hand-off of calls to compiled code. Instructions come decoded from the
 * decode-once cache (interp_decode.h) and run through one handler per kind. */
#include <stdio.h>
#include <string.h>

#include "interp_decode.h"
#include "interp_internal.h"
#include "interp_timing.h"
#include "interrupts.h"
#include "mips_insn.h"
#include "mips_insn_class.h"
#include "pgxp_precise.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "psx_ram_store.h"
#include "traps.h"

/* ---- State ---------------------------------------------------------------------------------- */
static uint32_t s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed;

int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char* g_unsupported_reason;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_insns_run;
/* Interrupt checks from the interpreter's pumps that ran the handler to its end (cpu->pc cleared). */
uint64_t g_async_rfe_fire_count;
uint64_t g_interp_reserved_raised;
int g_mixed_depth;
uint64_t s_last_dirty_irq_pump_insns;

/* Set while exec_delay_slot runs its instruction: exceptions then report BD and the branch's PC. */
static int s_in_delay_slot;
/* Set by an exception raised inside the delay slot: the branch must not overwrite the vector. */
static int s_slot_redirected;

enum { EXC_ADEL = 4, EXC_ADES = 5, EXC_RI = 10, EXC_CPU = 11 };

/* ---- Fetch ---------------------------------------------------------------------------------- */
static uint8_t* s_ram_view;

uint32_t interp_fetch(uint32_t pc) {
    const uint32_t p = interp_phys(pc);
    if ((p & 0x1F800000u) == 0u) {
        if (!s_ram_view) s_ram_view = memory_get_ram_ptr();
        if (s_ram_view) {
            uint32_t w;
            memcpy(&w, s_ram_view + (p & g_psx_ram_mask & ~3u), 4);
            return w;
        }
    }
    /* Scratchpad, BIOS ROM and the rest: the bus decides, never outside the host RAM view. */
    return psx_read_word_raw(pc & ~3u);
}

int interp_looks_decodable(uint32_t w) { return mips_insn_looks_like_code(w); }

/* ---- Pending load --------------------------------------------------------------------------- */
static inline void pend_commit(uint32_t* gpr) {
    if (s_ld_pend_rt != 0u) gpr[s_ld_pend_rt] = s_ld_pend_val;
    gpr[0] = 0;
    s_ld_pend_armed = 0;
}

int dirty_ram_ld_delay_flush(uint32_t* gpr) {
    if (!s_ld_pend_armed) return 0;
    const uint32_t rt = s_ld_pend_rt;
    pend_commit(gpr);
    return (int)rt;
}

void interp_commit_pending(CPUState* cpu) { (void)dirty_ram_ld_delay_flush(cpu->gpr); }
int interp_load_pending(void) { return s_ld_pend_armed != 0u; }

void dirty_ram_ld_delay_discard(void) {
    s_ld_pend_armed = s_ld_pend_age = s_ld_pend_rt = s_ld_pend_val = 0;
}

void dirty_ram_ld_delay_save(DirtyRamLdDelayRecord* r) {
    if (!r) return;
    r->reg = s_ld_pend_rt;
    r->value = s_ld_pend_val;
    r->age = s_ld_pend_age;
    r->armed = s_ld_pend_armed;
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelayRecord* r) {
    if (!r) return;
    s_ld_pend_rt = r->reg & 31u;
    s_ld_pend_val = r->value;
    s_ld_pend_age = r->age;
    s_ld_pend_armed = r->armed;
}

/* ---- Exceptions ----------------------------------------------------------------------------- */
/* The same entry as compiled code makes (psx_raise_guest_exception); BadVaddr is written for the
 * address errors only. */
void interp_raise_exception(CPUState* cpu, uint32_t pc, uint32_t code, uint32_t bad_vaddr,
                            int has_bad_vaddr) {
    (void)has_bad_vaddr;
    /* An instruction in a branch delay slot restarts at its branch: EPC names the branch, BD set. */
    psx_raise_guest_exception(cpu, (code << 2) | (s_in_delay_slot ? PSX_EXC_BD : 0u),
                              s_in_delay_slot ? pc - 4u : pc, bad_vaddr);
    if (s_in_delay_slot) s_slot_redirected = 1;
}

/* Every COP2 word (LWC2 and SWC2 too) raises coprocessor-unusable while SR.CU2 is clear. */
static inline int cu2_unusable(CPUState* cpu, uint32_t pc) {
    if (PSX_CYC_LIKELY(cpu->cop0[PSX_COP0_SR] & 0x40000000u)) return 0;
    interp_raise_exception(cpu, pc, EXC_CPU, 0, 0);
    cpu->cop0[PSX_COP0_CAUSE] |= 2u << 28;
    return 1;
}

/* A word the interpreter does not execute: the guest sees a reserved-instruction exception, and
 * the word is recorded and counted in a warning (never a silent no-op). */
static int interp_reserved(CPUState* cpu, uint32_t pc, uint32_t insn, const char* reason) {
    ++g_dirty_ram_aborts;
    ++g_interp_reserved_raised;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    const uint64_t n = g_interp_reserved_raised;
    if (n <= 16u || (n & (n - 1u)) == 0u)
        fprintf(stderr,
                "zandrel: interpreter: %s 0x%08X at 0x%08X raises the reserved-instruction "
                "exception (%llu so far)\n",
                reason, insn, pc, (unsigned long long)n);
    interp_raise_exception(cpu, pc, EXC_RI, 0, 0);
    return 1;
}

static int stop_report(uint32_t pc, uint32_t insn, const char* reason) {
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    return 1;
}

/* ---- Software-interrupt check after MTC0/CTC0 to SR or CAUSE -------------------------------- */
static int interp_soft_irq_check(CPUState* cpu, uint32_t pc) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR], cause = cpu->cop0[PSX_COP0_CAUSE];
    if (((cause >> 8) & (sr >> 8) & 3u) == 0u || !(sr & 1u)) return 0;
    const uint32_t resume = pc + 4u;
    cpu->pc = resume;
    g_dirty_safe_resume_pc = resume;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    return cpu->pc != resume;
}

/* ---- Interrupt pump ------------------------------------------------------------------------- */
int interp_pump(CPUState* cpu, uint32_t resume, int site) {
    const int saved_site = g_cosim_dirty_pump_site;
    g_cosim_dirty_pump_site = site;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(resume)) {
        cpu->pc = resume;
        if (interp_irq_quiet(cpu)) {
            interp_irq_count_quiet();
        } else {
            const uint32_t saved_resume = g_dirty_safe_resume_pc;
            g_dirty_safe_resume_pc = resume;
            psx_check_interrupts(cpu);
            g_dirty_safe_resume_pc = saved_resume;
        }
    }
    g_cosim_dirty_pump_site = saved_site;
    if (g_psx_call_bail) return 1;
    if (cpu->pc == 0u && resume != 0u) {
        ++g_async_rfe_fire_count;
        cpu->pc = resume;
        return 0;
    }
    if (interp_phys(cpu->pc) != interp_phys(resume)) return 1;
    cpu->pc = resume;
    return 0;
}

/* ---- Calls into compiled code --------------------------------------------------------------- */
int interp_enter_compiled(CPUState* cpu, uint32_t target) {
    if (!psx_game_text_native_ok(target)) return 0;
    return interp_enter_compiled_validated(cpu, target);
}

/* entry: the valid entry of target when the caller has it, else 0 (the dispatch file finds it). */
static inline int enter_compiled(CPUState* cpu, uint32_t target, const void* entry) {
    if (target == 0x8001A954u) interp_diag_hit_interp_954();
    interp_commit_pending(cpu);
    ++g_mixed_depth;
    if (g_ls_func_watch) ls_func_enter(target, cpu);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const int handled = entry ? psx_game_run_valid_entry(cpu, entry, target)
                              : psx_dispatch_game_compiled_validated(cpu, target);
    g_exec_phase = saved_phase;
    if (g_ls_func_watch) ls_func_exit(target, cpu, handled);
    --g_mixed_depth;
    return handled;
}

int interp_enter_compiled_validated(CPUState* cpu, uint32_t target) {
    return enter_compiled(cpu, target, 0);
}

int interp_enter_compiled_entry(CPUState* cpu, uint32_t target, const void* entry) {
    return enter_compiled(cpu, target, entry);
}

/* JAL / JALR after the link and the delay slot: who runs the callee. */
static int interp_call(CPUState* cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd,
                       uint32_t* next_pc, int watch_slot) {
    if (g_precise_mode || g_ls_replay_active) {
        cpu->pc = target;
        interp_callret_end(watch_slot, cpu, 1);
        return 1;
    }
    if (is_jalr && rd != INTERP_REG_RA) {
        cpu->pc = target;
        interp_callret_end(watch_slot, cpu, 14);
        return 1;
    }
    const uint32_t ret = pc + 8u, sp = cpu->gpr[INTERP_REG_SP];
    cpu->pc = 0;
    int handled = 0, path_base = 2;
    if (interp_enter_compiled(cpu, target)) {
        handled = 1;
    } else {
        interp_commit_pending(cpu);
        const int saved_phase = g_exec_phase;
        g_exec_phase = 2;
        handled = overlay_loader_call_native(cpu, target);
        g_exec_phase = saved_phase;
        path_base = 7;
    }
    if (handled) {
        if (g_psx_call_bail || cpu->pc != 0u) {
            interp_callret_end(watch_slot, cpu, (uint32_t)path_base + (g_psx_call_bail ? 0u : 1u));
            return 1;
        }
        if (cpu->gpr[INTERP_REG_RA] != ret || cpu->gpr[INTERP_REG_SP] != sp) {
            ++g_psx_bail_first;
            g_psx_call_bail = 1;
            psx_bail_record(ret, sp, cpu->gpr[INTERP_REG_RA], cpu->gpr[INTERP_REG_SP]);
            cpu->pc = cpu->gpr[INTERP_REG_RA];
            interp_callret_end(watch_slot, cpu, (uint32_t)path_base + 2u);
            return 1;
        }
        if (interp_pump(cpu, ret, 5)) {
            interp_callret_end(watch_slot, cpu, path_base == 2 ? 261u : 266u);
            return 1;
        }
        cpu->pc = 0;
        *next_pc = ret;
        interp_callret_end(watch_slot, cpu, path_base == 2 ? 5u : 10u);
        return 0;
    }
    const uint32_t tp = interp_phys(target);
    if (tp > 0xFFFFu && dirty_ram_is_dirty(tp)) {
        const uint32_t w = interp_fetch(target);
        if (is_jalr || (w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && interp_looks_decodable(w))) {
            cpu->pc = target;
            interp_callret_end(watch_slot, cpu, 14);
            return 1;
        }
    }
    /* Non-local call through the active BIOS backend's call entry. */
    interp_commit_pending(cpu);
    cpu->pc = 0;
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail || cpu->pc != 0u) {
        interp_callret_end(watch_slot, cpu, g_psx_call_bail ? 11u : 12u);
        return 1;
    }
    cpu->pc = ret;
    if (interp_pump(cpu, ret, 5)) {
        interp_callret_end(watch_slot, cpu, 269u);
        return 1;
    }
    cpu->pc = 0;
    *next_pc = ret;
    interp_callret_end(watch_slot, cpu, 13u);
    return 0;
}

/* ---- Delay slot ----------------------------------------------------------------------------- */
static inline int is_control_transfer(uint32_t w) {
    const uint32_t op = mips_op(w);
    return (op >= 1u && op <= 7u) || (op == 0u && (mips_funct(w) == 8u || mips_funct(w) == 9u));
}

/* Runs the instruction in a branch delay slot. Returns 1 when the branch must not set its
 * target: the slot raised an exception (cpu->pc holds the vector), redirected the guest, or was
 * a control transfer (stop report). */
int exec_delay_slot(CPUState* cpu, uint32_t slot_pc) {
    InterpOp scratch;
    const InterpOp* op = interp_op_at(slot_pc, &scratch);
    if (is_control_transfer(op->word))
        return stop_report(slot_pc, op->word, "control-transfer in delay slot");
    uint32_t next = 0;
    const uint32_t pc_before = cpu->pc;
    const int saved_in = s_in_delay_slot;
    s_in_delay_slot = 1;
    s_slot_redirected = 0;
    const int r = exec_op(cpu, slot_pc, op, &next);
    s_in_delay_slot = saved_in;
    ++g_dirty_ram_insns_run;
    if (s_slot_redirected) {
        s_slot_redirected = 0;
        return 1;
    }
    /* SYSCALL or an interrupt taken after MTC0 that left a continuation elsewhere. */
    if (r && cpu->pc != 0u && cpu->pc != pc_before) return 1;
    return 0;
}

/* ---- Branch and jump helpers ---------------------------------------------------------------- */
/* The widescreen site hooks change nothing while no site list is set: skip them then. */
#define WS_SITES_LIVE PSX_CYC_UNLIKELY(g_ws_interp_sites_live != 0)
/* A cull branch the game takes at the 4:3 edge is not taken while the picture is widened. */
static int ws_branch_keep(uint32_t pc, int taken) {
    return taken && WS_SITES_LIVE && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0
               ? 0
               : taken;
}

/* offset: the branch's byte offset (the immediate shifted left by 2). */
static int branch_to(CPUState* cpu, uint32_t pc, uint32_t offset, int taken) {
    if (exec_delay_slot(cpu, pc + 4u)) return 1;
    cpu->pc = taken ? pc + 4u + offset : pc + 8u;
    return 1;
}

/* ---- Load-timing step ----------------------------------------------------------------------- */
/* During a lockstep replay: the same bookkeeping without a charge. */
static void interp_step_no_charge(CPUState* cpu, const uint8_t clr[3]) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    if (*cur != 0u) psx_cyc__absorb_one(cpu, cur);
    if (clr[0] != 0u) cpu->ld_delay[clr[0]] = cpu->ld_delay[clr[1]] = cpu->ld_delay[clr[2]] = 0u;
    psx_cyc__start_load_countdown(cpu);
}

/* ---- One instruction ------------------------------------------------------------------------ */
#define SETR(r, v)           \
    do {                     \
        cpu->gpr[(r)] = (v); \
        cpu->gpr[0] = 0;     \
    } while (0)
/* A linking jump or branch in a load's delay slot whose link register is the loaded one keeps
 * its link, as any instruction in that slot keeps what it writes there: the load never lands. */
static inline void set_link(CPUState* cpu, uint32_t r, uint32_t link) {
    if (PSX_CYC_UNLIKELY(s_ld_pend_armed) && s_ld_pend_age == 1u && s_ld_pend_rt == r && r != 0u)
        s_ld_pend_armed = 0;
    SETR(r, link);
}
/* The precision hooks do nothing while precise tracking is off: skip the call then. */
#define PGXP(call)               \
    do {                         \
        if (g_pgxp_active) call; \
    } while (0)

/* Executed-code marking: one bit per RAM word (the rows of the bitmap are contiguous bytes). */
static inline void mark_executed(uint32_t pc) {
    const uint32_t p = interp_phys(pc);
    if (p >= g_psx_ram_size || (pc & 3u)) return;
    uint8_t* byte = (uint8_t*)g_dirty_ram_exec_pc_bitmap + (p >> 5);
    const uint8_t bit = (uint8_t)(1u << ((p >> 2) & 7u));
    if (PSX_CYC_LIKELY(*byte & bit)) return;
    *byte |= bit;
    const uint32_t page = p >> 12;
    g_dirty_ram_exec_page_bitmap[page >> 3] |= (uint8_t)(1u << (page & 7u));
    g_psx_ram_store_plain[page] = 0u; /* its next store must clear the rows */
    psx_ram_store_take_lines(page, ~0ull);
}

/* SLTI and SLTIU with their widescreen sites: a site decider may supply the result, a configured
 * or automatically found screen-edge cull compares against the widened bound. */
static uint32_t ws_slti(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t s) {
    uint32_t t = (int32_t)s < mips_simm(w) ? 1u : 0u;
    if (psx_ws_aspect_cone_site(cpu, pc, w, t, &t) || psx_ws_cull_keep_site(pc, w, t, &t)) return t;
    if (psx_ws_is_cull_depth_site(pc))
        return (int32_t)s < psx_ws_depth_bound(mips_simm(w)) ? 1u : 0u;
    if (psx_ws_is_cull_slti_lower_site(pc)) return (uint32_t)psx_ws_cull_slti_lower(s, mips_imm(w));
    if (psx_ws_is_cull_slti_site(pc)) return (uint32_t)psx_ws_cull_slti(s, mips_imm(w));
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(mips_imm(w)) &&
        interp_ws_auto_cull_slti_site(pc, w))
        return (uint32_t)psx_ws_cull_slti(s, mips_imm(w));
    return t;
}

static uint32_t ws_sltiu(uint32_t pc, uint32_t w, uint32_t s) {
    uint32_t t = s < mips_simm_u32(w) ? 1u : 0u;
    if (psx_ws_cull_keep_site(pc, w, t, &t)) return t;
    if (psx_ws_is_cull_depth_site(pc))
        return s < (uint32_t)psx_ws_depth_bound(mips_simm(w)) ? 1u : 0u;
    if (psx_ws_is_cull_vxrange_site(pc)) return (uint32_t)psx_ws_cull_vxrange(s, mips_imm(w));
    if (psx_ws_is_cull_range_site(pc))
        return s < mips_simm_u32(w) + 2u * (uint32_t)psx_ws_activation_margin() ? 1u : 0u;
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(mips_imm(w)) &&
        interp_ws_auto_cull_slti_site(pc, w))
        return (uint32_t)psx_ws_cull_sltiu(s, mips_imm(w));
    return t;
}

/* ---- Step 9: one handler per kind ------------------------------------------------------------
 * A handler gets the instruction's own copy of its record (MFC0 finds the COP0 value read at
 * decode in imm) and returns exec_one_fetched's result. Operands are read on entry, as the
 * instruction reads them. */
#define HANDLER(name) \
    static int name(CPUState* cpu, uint32_t pc, const InterpOp* d, uint32_t* next_pc)
#define RS_V (cpu->gpr[d->rs])
#define RT_V (cpu->gpr[d->rt])

/* ---- SPECIAL ---- */
HANDLER(h_sll) {
    const uint32_t t = RT_V;
    SETR(d->rd, t << d->imm);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, d->imm));
    return 0;
}
HANDLER(h_srl) {
    const uint32_t t = RT_V;
    SETR(d->rd, t >> d->imm);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, d->imm));
    return 0;
}
HANDLER(h_sra) {
    const uint32_t t = RT_V;
    SETR(d->rd, (uint32_t)((int32_t)t >> d->imm));
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, d->imm));
    return 0;
}
HANDLER(h_sllv) {
    const uint32_t s = RS_V, t = RT_V;
    SETR(d->rd, t << (s & 31u));
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, s));
    return 0;
}
HANDLER(h_srlv) {
    const uint32_t s = RS_V, t = RT_V;
    SETR(d->rd, t >> (s & 31u));
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, s));
    return 0;
}
HANDLER(h_srav) {
    const uint32_t s = RS_V, t = RT_V;
    SETR(d->rd, (uint32_t)((int32_t)t >> (s & 31u)));
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], t, s));
    return 0;
}
HANDLER(h_jr) {
    const uint32_t s = RS_V;
    if (s & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADEL, s, 1);
        return 1;
    }
    if (exec_delay_slot(cpu, pc + 4u)) return 1;
    cpu->pc = s;
    return 1;
}
HANDLER(h_jalr) {
    const uint32_t s = RS_V, rd = d->rd;
    if (s & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADEL, s, 1);
        return 1;
    }
    const int slot = interp_callret_begin(cpu, pc, s);
    set_link(cpu, rd, pc + 8u);
    if (exec_delay_slot(cpu, pc + 4u)) {
        interp_callret_end(slot, cpu, 0);
        return 1;
    }
    return interp_call(cpu, pc, s, 1, rd, next_pc, slot);
}
HANDLER(h_syscall) {
    cpu->cop0[PSX_COP0_CAUSE] &= ~0x80000000u;
    if (s_in_delay_slot) {
        cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        cpu->pc = pc - 4u;
    } else {
        cpu->pc = pc;
    }
    psx_syscall(cpu, mips_code20(d->word));
    return cpu->pc != 0u;
}
/* Returns only when the guest has a handler: the breakpoint exception is then raised. */
HANDLER(h_break) {
    psx_break(cpu, mips_code20(d->word), s_in_delay_slot ? pc - 4u : pc);
    if (s_in_delay_slot) {
        cpu->cop0[PSX_COP0_CAUSE] |= PSX_EXC_BD;
        s_slot_redirected = 1;
    }
    return 1;
}
HANDLER(h_mfhi) {
    psx_muldiv_stall(cpu);
    SETR(d->rd, cpu->hi);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], cpu->hi, 0));
    return 0;
}
HANDLER(h_mflo) {
    psx_muldiv_stall(cpu);
    SETR(d->rd, cpu->lo);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], cpu->lo, 0));
    return 0;
}
HANDLER(h_mthi) {
    const uint32_t s = RS_V;
    cpu->hi = s;
    PGXP(psx_pgxp_alu(cpu, d->word, s, s, 0));
    return 0;
}
HANDLER(h_mtlo) {
    const uint32_t s = RS_V;
    cpu->lo = s;
    PGXP(psx_pgxp_alu(cpu, d->word, s, s, 0));
    return 0;
}
HANDLER(h_mult) {
    const uint32_t s = RS_V, t = RT_V;
    const uint64_t v = (uint64_t)((int64_t)(int32_t)s * (int64_t)(int32_t)t);
    cpu->hi = (uint32_t)(v >> 32);
    cpu->lo = (uint32_t)v;
    PGXP(psx_pgxp_muldiv(cpu, d->word, cpu->hi, cpu->lo));
    psx_muldiv_set(cpu, psx_mult_latency_s((int32_t)s));
    return 0;
}
HANDLER(h_multu) {
    const uint32_t s = RS_V, t = RT_V;
    const uint64_t v = (uint64_t)s * (uint64_t)t;
    cpu->hi = (uint32_t)(v >> 32);
    cpu->lo = (uint32_t)v;
    PGXP(psx_pgxp_muldiv(cpu, d->word, cpu->hi, cpu->lo));
    psx_muldiv_set(cpu, psx_mult_latency_u(s));
    return 0;
}
HANDLER(h_div) { /* never traps on the host */
    const uint32_t s = RS_V, t = RT_V;
    if (t == 0u) {
        cpu->lo = (int32_t)s < 0 ? 1u : 0xFFFFFFFFu;
        cpu->hi = s;
    } else if (s == 0x80000000u && t == 0xFFFFFFFFu) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = (uint32_t)((int32_t)s / (int32_t)t);
        cpu->hi = (uint32_t)((int32_t)s % (int32_t)t);
    }
    PGXP(psx_pgxp_muldiv(cpu, d->word, cpu->hi, cpu->lo));
    psx_muldiv_set(cpu, 37);
    return 0;
}
HANDLER(h_divu) {
    const uint32_t s = RS_V, t = RT_V;
    if (t == 0u) {
        cpu->lo = 0xFFFFFFFFu;
        cpu->hi = s;
    } else {
        cpu->lo = s / t;
        cpu->hi = s % t;
    }
    PGXP(psx_pgxp_muldiv(cpu, d->word, cpu->hi, cpu->lo));
    psx_muldiv_set(cpu, 37);
    return 0;
}
HANDLER(h_add) { /* ADD, ADDU: no overflow exception */
    const uint32_t s = RS_V, t = RT_V;
    SETR(d->rd, s + t);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], s, t));
    return 0;
}
HANDLER(h_sub) {
    const uint32_t s = RS_V, t = RT_V;
    /* A negated screen edge (0 - x) moves out by the side margin. */
    const uint32_t v = d->rs == 0u && WS_SITES_LIVE && psx_ws_is_cull_negsub_site(pc)
                           ? 0u - t - (uint32_t)psx_ws_x_margin()
                           : s - t;
    SETR(d->rd, v);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], s, t));
    return 0;
}
HANDLER(h_and) {
    SETR(d->rd, RS_V & RT_V);
    return 0;
}
HANDLER(h_or) {
    const uint32_t s = RS_V, t = RT_V;
    SETR(d->rd, s | t);
    PGXP(psx_pgxp_alu(cpu, d->word, cpu->gpr[d->rd], s, t));
    return 0;
}
HANDLER(h_xor) {
    SETR(d->rd, RS_V ^ RT_V);
    return 0;
}
HANDLER(h_nor) {
    SETR(d->rd, ~(RS_V | RT_V));
    return 0;
}
HANDLER(h_slt) {
    uint32_t v = (int32_t)RS_V < (int32_t)RT_V ? 1u : 0u;
    if (WS_SITES_LIVE && !psx_ws_aspect_cone_site(cpu, pc, d->word, v, &v))
        (void)psx_ws_cull_keep_site(pc, d->word, v, &v);
    SETR(d->rd, v);
    return 0;
}
HANDLER(h_sltu) {
    uint32_t v = RS_V < RT_V ? 1u : 0u;
    if (WS_SITES_LIVE) (void)psx_ws_cull_keep_site(pc, d->word, v, &v);
    SETR(d->rd, v);
    return 0;
}
HANDLER(h_res_special) { return interp_reserved(cpu, pc, d->word, "SPECIAL funct"); }

/* ---- Branches and jumps (d->imm: the branch's byte offset, the jump's target bits) ---- */
HANDLER(h_regimm_branch) {
    const uint32_t s = RS_V, w = d->word;
    int taken;
    if (d->kind == IK_BLTZ) {
        taken = (int32_t)s < 0;
        if (WS_SITES_LIVE && (psx_ws_is_cull_bltz_site(pc) ||
                              (psx_ws_auto_cull_on() && interp_ws_auto_cull_bltz_site(pc, w))))
            taken = psx_ws_cull_bltz(s);
    } else if (d->kind == IK_BGEZ) {
        taken = (int32_t)s >= 0;
        if (WS_SITES_LIVE && psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(s);
    } else { /* BLTZAL, BGEZAL: rs is read before the link is written */
        set_link(cpu, INTERP_REG_RA, pc + 8u);
        taken = d->kind == IK_BLTZAL ? (int32_t)s < 0 : (int32_t)s >= 0;
    }
    taken = ws_branch_keep(pc, taken != 0);
    if (WS_SITES_LIVE) taken = psx_ws_nclip_branch(pc, w, (int32_t)s, taken);
    return branch_to(cpu, pc, d->imm, taken);
}
HANDLER(h_j) {
    const uint32_t target = mips_jump_segment(pc + 4u) | d->imm;
    if (exec_delay_slot(cpu, pc + 4u)) return 1;
    cpu->pc = target;
    return 1;
}
HANDLER(h_jal) {
    const uint32_t target = mips_jump_segment(pc + 4u) | d->imm;
    set_link(cpu, INTERP_REG_RA, pc + 8u);
    if (exec_delay_slot(cpu, pc + 4u)) return 1;
    return interp_call(cpu, pc, target, 0, INTERP_REG_RA, next_pc, -1);
}
HANDLER(h_beq) { return branch_to(cpu, pc, d->imm, ws_branch_keep(pc, RS_V == RT_V)); }
HANDLER(h_bne) {
    const uint32_t s = RS_V;
    int taken = ws_branch_keep(pc, s != RT_V);
    if (WS_SITES_LIVE) taken = psx_ws_masked_reject_site(pc, d->word, s, taken);
    return branch_to(cpu, pc, d->imm, taken);
}
HANDLER(h_blez_bgtz) {
    const uint32_t s = RS_V;
    int taken = ws_branch_keep(pc, d->kind == IK_BLEZ ? (int32_t)s < 1 : (int32_t)s >= 1);
    if (WS_SITES_LIVE) taken = psx_ws_nclip_branch(pc, d->word, (int32_t)s, taken);
    return branch_to(cpu, pc, d->imm, taken);
}

/* ---- Immediate arithmetic (d->imm sign- or zero-extended as the instruction takes it) ---- */
HANDLER(h_addi) { /* ADDI, ADDIU: no overflow exception */
    const uint32_t s = RS_V, rt = d->rt, w = d->word;
    uint32_t v = s + d->imm;
    if (WS_SITES_LIVE && !psx_ws_angle_site(pc, w, &v)) {
        if (d->kind == IK_ADDIU && d->rs == 0u && rt != 0u && psx_ws_is_signed_x_bound_site(pc, w))
            v = (uint32_t)psx_ws_screen_x_bound((int32_t)d->imm);
        else if (psx_ws_is_cull_bias_lower_site(pc))
            v -= (uint32_t)psx_ws_activation_margin();
        else if (psx_ws_is_cull_bias_site(pc))
            v += (uint32_t)psx_ws_activation_margin();
    }
    SETR(rt, v);
    PGXP(psx_pgxp_alu(cpu, w, v, s, d->imm));
    return 0;
}
HANDLER(h_slti) {
    const uint32_t s = RS_V;
    SETR(d->rt, WS_SITES_LIVE                  ? ws_slti(cpu, pc, d->word, s)
                : (int32_t)s < (int32_t)d->imm ? 1u
                                               : 0u);
    return 0;
}
HANDLER(h_sltiu) {
    const uint32_t s = RS_V;
    SETR(d->rt, WS_SITES_LIVE ? ws_sltiu(pc, d->word, s) : s < d->imm ? 1u : 0u);
    return 0;
}
HANDLER(h_andi) {
    SETR(d->rt, RS_V & d->imm);
    return 0;
}
HANDLER(h_ori) {
    const uint32_t s = RS_V;
    uint32_t v = s | d->imm;
    if (d->rs == 0u && d->rt != 0u && WS_SITES_LIVE && psx_ws_is_signed_x_bound_site(pc, d->word))
        v = (uint32_t)psx_ws_screen_x_bound((int32_t)d->imm);
    SETR(d->rt, v);
    PGXP(psx_pgxp_alu(cpu, d->word, v, s, d->imm));
    return 0;
}
HANDLER(h_xori) {
    SETR(d->rt, RS_V ^ d->imm);
    return 0;
}
HANDLER(h_lui) {
    uint32_t v = d->imm;
    if (WS_SITES_LIVE && psx_ws_is_signed_x_bound_site(pc, d->word))
        v = (uint32_t)psx_ws_player_x_bound((int32_t)v);
    SETR(d->rt, v);
    PGXP(psx_pgxp_alu(cpu, d->word, v, 0, 0));
    return 0;
}

/* ---- COP0 ---- */
HANDLER(h_mfc0) { /* MFC0, CFC0: the value (read at decode, in imm) lands like a load */
    SETR(d->rt, d->imm);
    cpu->ld_which_t = (uint8_t)d->rt;
    cpu->ld_absorb = 0;
    return 0;
}
HANDLER(h_mtc0) { /* MTC0, CTC0 */
    const uint32_t rd = d->rd, t = RT_V;
    if (rd == PSX_COP0_CAUSE) {
        cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (t & 0x300u);
        psx_irq_quiet_forget();
    } else
        cpu->cop0[rd] = t;
    if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) return interp_soft_irq_check(cpu, pc);
    return 0;
}
HANDLER(h_rfe) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    return 0;
}
HANDLER(h_res_cop0) { return interp_reserved(cpu, pc, d->word, "COP0 op"); }

/* ---- COP2 ---- */
HANDLER(h_gte_cmd) {
    if (cu2_unusable(cpu, pc)) return 1;
    gte_execute(cpu, d->word & 0x1FFFFFFu);
    return 0;
}
HANDLER(h_mfc2_cfc2) {
    if (cu2_unusable(cpu, pc)) return 1;
    psx_gte_read(cpu, (uint8_t)d->rt);
    const uint32_t v = d->kind == IK_MFC2 ? gte_read_data(cpu, d->rd) : gte_read_ctrl(cpu, d->rd);
    SETR(d->rt, v);
    PGXP(psx_pgxp_cop2(cpu, d->word, v, 0));
    return 0;
}
HANDLER(h_mtc2) {
    if (cu2_unusable(cpu, pc)) return 1;
    psx_gte_stall(cpu);
    gte_write_data(cpu, d->rd, RT_V);
    PGXP(psx_pgxp_cop2(cpu, d->word, RT_V, 0));
    return 0;
}
HANDLER(h_ctc2) {
    if (cu2_unusable(cpu, pc)) return 1;
    psx_gte_stall(cpu);
    gte_write_ctrl(cpu, d->rd, RT_V);
    return 0;
}
HANDLER(h_res_cop2) {
    if (cu2_unusable(cpu, pc)) return 1;
    return interp_reserved(cpu, pc, d->word, "COP2 op");
}
HANDLER(h_bc2t) {
    (void)d;
    (void)next_pc;
    return cu2_unusable(cpu, pc);
}

/* A coprocessor the console has not (or a COP0 form it does not decode): the coprocessor-unusable
 * exception, with the coprocessor's number in CAUSE.CE. */
HANDLER(h_cop_unusable) {
    interp_raise_exception(cpu, pc, EXC_CPU, 0, 0);
    cpu->cop0[PSX_COP0_CAUSE] =
        (cpu->cop0[PSX_COP0_CAUSE] & ~0x30000000u) | (mips_cop_number(d->word) << 28);
    return 1;
}

/* ---- Loads: the base register's bit is the register-use argument of the timed routines ---- */
static inline int load_done(CPUState* cpu, const InterpOp* d, uint32_t addr, uint32_t v) {
    SETR(d->rt, v);
    PGXP(psx_pgxp_load(cpu, d->word, addr, v));
    return 0;
}
HANDLER(h_lb) {
    const uint32_t addr = RS_V + d->imm;
    return load_done(cpu, d, addr,
                     (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, addr, d->rt, 1u << d->rs));
}
HANDLER(h_lbu) {
    const uint32_t addr = RS_V + d->imm;
    return load_done(cpu, d, addr, psx_cyc_load_byte(cpu, addr, d->rt, 1u << d->rs) & 0xFFu);
}
HANDLER(h_lh_lhu) {
    const uint32_t addr = RS_V + d->imm;
    if (addr & 1u) {
        interp_raise_exception(cpu, pc, EXC_ADEL, addr, 1);
        return 1;
    }
    uint32_t v = psx_cyc_load_half(cpu, addr, d->rt, 1u << d->rs) & 0xFFFFu;
    if (d->kind == IK_LH) v = (uint32_t)(int32_t)(int16_t)v;
    if (WS_SITES_LIVE && psx_ws_is_cull_clip_edge_x_load_site(pc))
        v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
    return load_done(cpu, d, addr, v);
}
HANDLER(h_lw) {
    const uint32_t addr = RS_V + d->imm;
    if (addr & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADEL, addr, 1);
        return 1;
    }
    uint32_t v = psx_cyc_load_word(cpu, addr, d->rt, 1u << d->rs);
    /* Side clip planes and per-primitive X bounds loaded from memory widen with the picture. */
    if (WS_SITES_LIVE) {
        if (psx_ws_is_cull_plane_nx_site(pc))
            v = (uint32_t)psx_ws_plane_nx((int32_t)v);
        else if (psx_ws_is_cull_xclip_load_site(pc))
            v = psx_ws_xclip_bound(v);
        else if (psx_ws_is_cull_clip_edge_x_load_site(pc))
            v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
    }
    return load_done(cpu, d, addr, v);
}
HANDLER(h_lwl_lwr) {
    const uint32_t addr = RS_V + d->imm;
    const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, d->rt, 1u << d->rs), cur = RT_V;
    static const uint32_t keep_l[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0};
    static const uint32_t keep_r[4] = {0, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
    const uint32_t o = addr & 3u;
    const uint32_t v = d->kind == IK_LWL ? (m << (24u - 8u * o)) | (cur & keep_l[o])
                                         : (m >> (8u * o)) | (cur & keep_r[o]);
    return load_done(cpu, d, addr, v);
}
HANDLER(h_lwc2) {
    const uint32_t addr = RS_V + d->imm;
    if (cu2_unusable(cpu, pc)) return 1;
    if (addr & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADEL, addr, 1);
        return 1;
    }
    psx_gte_stall(cpu);
    const uint32_t v = psx_cyc_lwc2_read(cpu, addr);
    gte_write_data(cpu, d->rt, v);
    PGXP(psx_pgxp_load(cpu, d->word, addr, v));
    return 0;
}

/* ---- Stores: each sets the last store PC before the write ---- */
HANDLER(h_sb) {
    const uint32_t addr = RS_V + d->imm, t = RT_V;
    g_debug_last_store_pc = pc;
    cpu->write_byte(addr, (uint8_t)t);
    PGXP(psx_pgxp_store(cpu, d->word, addr, t));
    return 0;
}
HANDLER(h_sh) {
    const uint32_t addr = RS_V + d->imm;
    uint32_t t = RT_V;
    if (addr & 1u) {
        interp_raise_exception(cpu, pc, EXC_ADES, addr, 1);
        return 1;
    }
    if (WS_SITES_LIVE && psx_ws_is_backdrop_site(pc))
        t = (uint32_t)psx_ws_backdrop_x((int)(int16_t)t);
    g_debug_last_store_pc = pc;
    cpu->write_half(addr, (uint16_t)t);
    PGXP(psx_pgxp_store(cpu, d->word, addr, t));
    return 0;
}
HANDLER(h_sw) {
    const uint32_t addr = RS_V + d->imm, t = RT_V;
    if (addr & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADES, addr, 1);
        return 1;
    }
    g_debug_last_store_pc = pc;
    cpu->write_word(addr, t);
    PGXP(psx_pgxp_store(cpu, d->word, addr, t));
    return 0;
}
HANDLER(h_swl_swr) {
    const uint32_t addr = RS_V + d->imm, t = RT_V, a = addr & ~3u, o = addr & 3u;
    const uint32_t m = cpu->read_word(a);
    static const uint32_t keep_l[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0};
    static const uint32_t keep_r[4] = {0, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
    const uint32_t v = d->kind == IK_SWL ? (t >> (24u - 8u * o)) | (m & keep_l[o])
                                         : (t << (8u * o)) | (m & keep_r[o]);
    g_debug_last_store_pc = pc;
    cpu->write_word(a, v);
    PGXP(psx_pgxp_store(cpu, d->word, a, v));
    return 0;
}
HANDLER(h_swc2) {
    const uint32_t addr = RS_V + d->imm;
    if (cu2_unusable(cpu, pc)) return 1;
    if (addr & 3u) {
        interp_raise_exception(cpu, pc, EXC_ADES, addr, 1);
        return 1;
    }
    psx_gte_stall(cpu);
    g_debug_last_store_pc = pc;
    const uint32_t v = gte_read_data(cpu, d->rt);
    cpu->write_word(addr, v);
    gte_precision_store_word(addr, d->rt);
    PGXP(psx_pgxp_store(cpu, d->word, addr, v));
    return 0;
}
HANDLER(h_res_primary) { return interp_reserved(cpu, pc, d->word, "primary opcode"); }

typedef int (*InterpHandler)(CPUState* cpu, uint32_t pc, const InterpOp* d, uint32_t* next_pc);
static const InterpHandler k_handlers[IK_COUNT] = {
    [IK_SLL] = h_sll,
    [IK_SRL] = h_srl,
    [IK_SRA] = h_sra,
    [IK_SLLV] = h_sllv,
    [IK_SRLV] = h_srlv,
    [IK_SRAV] = h_srav,
    [IK_JR] = h_jr,
    [IK_JALR] = h_jalr,
    [IK_SYSCALL] = h_syscall,
    [IK_BREAK] = h_break,
    [IK_MFHI] = h_mfhi,
    [IK_MTHI] = h_mthi,
    [IK_MFLO] = h_mflo,
    [IK_MTLO] = h_mtlo,
    [IK_MULT] = h_mult,
    [IK_MULTU] = h_multu,
    [IK_DIV] = h_div,
    [IK_DIVU] = h_divu,
    [IK_ADD] = h_add,
    [IK_ADDU] = h_add,
    [IK_SUB] = h_sub,
    [IK_AND] = h_and,
    [IK_OR] = h_or,
    [IK_XOR] = h_xor,
    [IK_NOR] = h_nor,
    [IK_SLT] = h_slt,
    [IK_SLTU] = h_sltu,
    [IK_BLTZ] = h_regimm_branch,
    [IK_BGEZ] = h_regimm_branch,
    [IK_BLTZAL] = h_regimm_branch,
    [IK_BGEZAL] = h_regimm_branch,
    [IK_J] = h_j,
    [IK_JAL] = h_jal,
    [IK_BEQ] = h_beq,
    [IK_BNE] = h_bne,
    [IK_BLEZ] = h_blez_bgtz,
    [IK_BGTZ] = h_blez_bgtz,
    [IK_ADDI] = h_addi,
    [IK_ADDIU] = h_addi,
    [IK_SLTI] = h_slti,
    [IK_SLTIU] = h_sltiu,
    [IK_ANDI] = h_andi,
    [IK_ORI] = h_ori,
    [IK_XORI] = h_xori,
    [IK_LUI] = h_lui,
    [IK_MFC0] = h_mfc0,
    [IK_MTC0] = h_mtc0,
    [IK_RFE] = h_rfe,
    [IK_GTE_CMD] = h_gte_cmd,
    [IK_MFC2] = h_mfc2_cfc2,
    [IK_CFC2] = h_mfc2_cfc2,
    [IK_MTC2] = h_mtc2,
    [IK_CTC2] = h_ctc2,
    [IK_LB] = h_lb,
    [IK_LH] = h_lh_lhu,
    [IK_LWL] = h_lwl_lwr,
    [IK_LW] = h_lw,
    [IK_LBU] = h_lbu,
    [IK_LHU] = h_lh_lhu,
    [IK_LWR] = h_lwl_lwr,
    [IK_LWC2] = h_lwc2,
    [IK_SB] = h_sb,
    [IK_SH] = h_sh,
    [IK_SWL] = h_swl_swr,
    [IK_SW] = h_sw,
    [IK_SWR] = h_swl_swr,
    [IK_SWC2] = h_swc2,
    [IK_RES_SPECIAL] = h_res_special,
    [IK_RES_COP0] = h_res_cop0,
    [IK_RES_COP2] = h_res_cop2,
    [IK_RES_PRIMARY] = h_res_primary,
    [IK_COP_UNUSABLE] = h_cop_unusable,
    [IK_BC2T] = h_bc2t,
};

/* The general register that an instruction other than a load, jump or branch writes (0: none).
 * Those are complete when their handler returns; loads are captured, and jumps run their own
 * delay slot inside the handler. */
static inline uint32_t plain_dest(const InterpOp* d) {
    switch (d->kind) {
    case IK_SLL:
    case IK_SRL:
    case IK_SRA:
    case IK_SLLV:
    case IK_SRLV:
    case IK_SRAV:
    case IK_MFHI:
    case IK_MFLO:
    case IK_ADD:
    case IK_ADDU:
    case IK_SUB:
    case IK_AND:
    case IK_OR:
    case IK_XOR:
    case IK_NOR:
    case IK_SLT:
    case IK_SLTU: return d->rd;
    case IK_ADDI:
    case IK_ADDIU:
    case IK_SLTI:
    case IK_SLTIU:
    case IK_ANDI:
    case IK_ORI:
    case IK_XORI:
    case IK_LUI:
    case IK_MFC0:
    case IK_MFC2:
    case IK_CFC2: return d->rt;
    default: return 0u;
    }
}

/* Steps 1 to 10 of one instruction (see exec_one_fetched in the interface). */
static inline __attribute__((always_inline)) int exec_decoded(CPUState* cpu, uint32_t pc,
                                                              const InterpOp* decoded,
                                                              uint32_t* next_pc) {
    /* A copy: a nested run (delay slot, a call into compiled code) may decode the word again. */
    InterpOp d = *decoded;
    uint32_t* gpr = cpu->gpr;
    const uint32_t kind = d.kind, rt = d.rt, flags = d.flags;

    /* 1. Pending load, first half. */
    int in_load_slot = 0;
    if (PSX_CYC_UNLIKELY(s_ld_pend_armed)) {
        if (s_ld_pend_age == 1u) {
            pend_commit(gpr);
        } else if ((kind == IK_LWL || kind == IK_LWR) && rt == s_ld_pend_rt) {
            pend_commit(gpr); /* the merge sees the loaded value */
        } else {
            s_ld_pend_age = 1u;
            in_load_slot = 1;
        }
    }
    /* 2. Load-delay capture. The R3000A's load-delay slot holds for all code, and the game
     * recompiler emits it as load-delay pairs everywhere: interpreted code matches both. */
    const int captured = (flags & INTERP_KF_DELAY_LOAD) && rt != 0u;
    const uint32_t old_rt = gpr[rt];
    /* 3. Draw-distance clamp. */
    if (PSX_CYC_UNLIKELY(g_psx_draw_distance_clamp_live)) interp_sites_apply_clamp(cpu, pc, d.word);
    /* 4. Executed-code marking. */
    mark_executed(pc);
    /* 5. Decode (done once per word); MFC0 and CFC0 read their COP0 register now. */
    *next_pc = pc + 4u;
    if (PSX_CYC_UNLIKELY(flags & INTERP_KF_MFC0)) d.imm = cpu->cop0[d.rd];
    /* 6. Instruction cache. */
    if (PSX_CYC_LIKELY(!g_ls_replay_active)) {
        if (g_psx_icache_active < 0)
            (psx_icache_fetch)(cpu, pc);
        else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
            psx_icache_fetch_miss(cpu, pc);
    }
    /* 7. Cycle charge and load-timing step (loads charge inside the timed load routines). */
    if (!(flags & INTERP_KF_DELAY_LOAD)) {
        if (PSX_CYC_UNLIKELY(g_ls_replay_active))
            interp_step_no_charge(cpu, d.clr);
        else
            interp_cyc_step(cpu, d.clr);
    }
    /* 8. Widescreen backdrop rewrite: the instruction's result is the widened column bound. */
    if ((flags & INTERP_KF_BACKDROP) && WS_SITES_LIVE && psx_ws_backdrop_preload() &&
        interp_ws_backdrop_rewrite(cpu, pc, d.word))
        return 0;
    /* 9. Execute. */
    const uint32_t before = gpr[rt];
    const int r = k_handlers[kind](cpu, pc, &d, next_pc);
    /* 10. Pending load, second half: the loaded value lands one instruction later. A load of the
     * register an earlier load still has pending replaces that value even when it reads the
     * register's current value: the earlier load must not land after it. */
    if (captured && r == 0 && (gpr[rt] != before || (s_ld_pend_armed && s_ld_pend_rt == rt))) {
        if (s_ld_pend_armed && s_ld_pend_rt != rt && s_ld_pend_rt != 0u) pend_commit(gpr);
        s_ld_pend_rt = rt;
        s_ld_pend_val = gpr[rt];
        s_ld_pend_age = 0;
        s_ld_pend_armed = 1;
        gpr[rt] = old_rt;
        gpr[0] = 0;
    } else if (PSX_CYC_UNLIKELY(in_load_slot) && r == 0 && s_ld_pend_armed &&
               plain_dest(&d) == s_ld_pend_rt) {
        /* The load's delay slot wrote its register: that write comes later, the load never lands. */
        s_ld_pend_armed = 0;
    }
    return r;
}

int exec_op(CPUState* cpu, uint32_t pc, const InterpOp* op, uint32_t* next_pc) {
    return exec_decoded(cpu, pc, op, next_pc);
}

int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    InterpOp op;
    interp_decode_word(&op, insn);
    return exec_decoded(cpu, pc, &op, next_pc);
}

int exec_one_cached(CPUState* cpu, uint32_t pc, uint32_t* word, uint32_t* next_pc) {
    InterpOp scratch;
    const InterpOp* op = interp_op_at(pc, &scratch);
    *word = op->word;
    return exec_decoded(cpu, pc, op, next_pc);
}
