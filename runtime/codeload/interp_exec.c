/* The RAM interpreter's executor: one R3000A instruction at a time on the shared CPUState, with the
 * architectural load-delay slot of kernel and BIOS code, cycle and I-cache charging through the
 * core's helpers, guest exceptions (BD/EPC in delay slots), the widescreen site hooks compiled code
 * carries inline, and hand-off of calls to compiled code. */
#include <stdio.h>
#include <string.h>

#include "interp_internal.h"
#include "interrupts.h"
#include "pgxp_precise.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "traps.h"

/* ---- State ---------------------------------------------------------------------------------- */
static uint32_t s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed;

int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char* g_unsupported_reason;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_insns_run;
uint64_t g_interp_reserved_raised;
int g_precise_mode;
int g_mixed_depth;
int g_exec_phase;
uint8_t g_dirty_ram_exec_pc_bitmap[2048][128];
uint8_t g_dirty_ram_exec_page_bitmap[2048 / 8];
uint32_t g_dirty_safe_resume_pc;
int g_cosim_dirty_pump_site;
uint64_t s_last_dirty_irq_pump_insns;

/* Set while exec_delay_slot runs its instruction: exceptions then report BD and the branch's PC. */
static int s_in_delay_slot;
/* Set by an exception raised inside the delay slot: the branch must not overwrite the vector. */
static int s_slot_redirected;

enum { OP_SPECIAL = 0, OP_REGIMM = 1, OP_J = 2, OP_JAL = 3, OP_BEQ = 4, OP_BNE = 5, OP_BLEZ = 6,
       OP_BGTZ = 7, OP_COP0 = 0x10, OP_COP2 = 0x12, OP_LB = 0x20, OP_LH = 0x21, OP_LWL = 0x22,
       OP_LW = 0x23, OP_LBU = 0x24, OP_LHU = 0x25, OP_LWR = 0x26, OP_SB = 0x28, OP_SH = 0x29,
       OP_SWL = 0x2A, OP_SW = 0x2B, OP_SWR = 0x2E, OP_LWC2 = 0x32, OP_SWC2 = 0x3A };

enum { EXC_ADEL = 4, EXC_ADES = 5, EXC_RI = 10 };

#define RS(w) (((w) >> 21) & 31u)
#define RT(w) (((w) >> 16) & 31u)
#define RD(w) (((w) >> 11) & 31u)
#define SA(w) (((w) >> 6) & 31u)
#define FN(w) ((w) & 63u)
#define SIMM(w) ((uint32_t)(int32_t)(int16_t)((w) & 0xFFFFu))
#define UIMM(w) ((w) & 0xFFFFu)

static inline int is_load_op(uint32_t op) { return op >= OP_LB && op <= OP_LWR && op != 0x27u; }

/* ---- Register-use masks (which registers an instruction names; r0 never counts) ------------- */
static uint32_t interp_use_mask(uint32_t w) {
    const uint32_t op = w >> 26, s = 1u << RS(w), t = 1u << RT(w), d = 1u << RD(w);
    uint32_t m = 0;
    switch (op) {
    case OP_SPECIAL:
        switch (FN(w)) {
        case 0x00: case 0x02: case 0x03: m = t | d; break;
        case 0x04: case 0x06: case 0x07: m = s | t | d; break;
        case 0x08: case 0x09: m = s | d; break;
        case 0x10: case 0x12: m = d; break;
        case 0x11: case 0x13: m = s; break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: m = s | t; break;
        default:
            m = (FN(w) >= 0x20 && FN(w) <= 0x2B && FN(w) != 0x28 && FN(w) != 0x29) ? (s | t | d) : 0;
        }
        break;
    case OP_REGIMM: m = (RT(w) == 16 || RT(w) == 17) ? (s | 0x80000000u) : s; break;
    case OP_J: m = 0; break;
    case OP_JAL: m = 0x80000000u; break;
    case OP_BEQ: case OP_BNE: m = s | t; break;
    case OP_BLEZ: case OP_BGTZ: m = s; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: m = s | t; break;
    case 0x0F: m = t; break;
    case OP_LB: case OP_LH: case OP_LWL: case OP_LW: case OP_LBU: case OP_LHU: case OP_LWR: m = s; break;
    case OP_SB: case OP_SH: case OP_SWL: case OP_SW: case OP_SWR: m = s | t; break;
    default: m = 0;
    }
    return m & ~1u;
}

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

int interp_looks_decodable(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == OP_SPECIAL) {
        const uint32_t f = FN(w);
        return f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C ||
               f == 0x0D || (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) ||
               (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
    }
    if (op == OP_REGIMM) return RT(w) == 0 || RT(w) == 1 || RT(w) == 16 || RT(w) == 17;
    return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) ||
           (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 ||
           op == 0x3A;
}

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
void interp_raise_exception(CPUState* cpu, uint32_t pc, uint32_t code, uint32_t bad_vaddr,
                            int has_bad_vaddr) {
    uint32_t* c0 = cpu->cop0;
    const uint32_t sr = c0[PSX_COP0_SR];
    if (has_bad_vaddr) c0[8] = bad_vaddr;
    /* An instruction in a branch delay slot restarts at its branch: EPC names the branch, BD set. */
    c0[PSX_COP0_EPC] = s_in_delay_slot ? pc - 4u : pc;
    c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & ~0x8000007Cu) | (code << 2) |
                         (s_in_delay_slot ? 0x80000000u : 0u);
    c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
    if (s_in_delay_slot) s_slot_redirected = 1;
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
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = resume;
        cpu->pc = resume;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_resume;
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
    if (target == 0x8001A954u) interp_diag_hit_interp_954();
    interp_commit_pending(cpu);
    ++g_mixed_depth;
    ls_func_enter(target, cpu);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const int handled = psx_dispatch_game_compiled(cpu, target);
    g_exec_phase = saved_phase;
    ls_func_exit(target, cpu, handled);
    --g_mixed_depth;
    return handled;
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
    const uint32_t op = w >> 26;
    return (op >= 1u && op <= 7u) || (op == 0u && (FN(w) == 8u || FN(w) == 9u));
}

/* Runs the instruction in a branch delay slot. Returns 1 when the branch must not set its
 * target: the slot raised an exception (cpu->pc holds the vector), redirected the guest, or was
 * a control transfer (stop report). */
int exec_delay_slot(CPUState* cpu, uint32_t slot_pc) {
    const uint32_t w = interp_fetch(slot_pc);
    if (is_control_transfer(w)) return stop_report(slot_pc, w, "control-transfer in delay slot");
    uint32_t next = 0;
    const uint32_t pc_before = cpu->pc;
    const int saved_in = s_in_delay_slot;
    s_in_delay_slot = 1;
    s_slot_redirected = 0;
    const int r = exec_one_fetched(cpu, slot_pc, w, &next);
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
/* A cull branch the game takes at the 4:3 edge is not taken while the picture is widened. */
static int ws_branch_keep(uint32_t pc, int taken) {
    return taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0 ? 0 : taken;
}

static int branch_to(CPUState* cpu, uint32_t pc, uint32_t insn, int taken) {
    if (exec_delay_slot(cpu, pc + 4u)) return 1;
    cpu->pc = taken ? pc + 4u + (SIMM(insn) << 2) : pc + 8u;
    return 1;
}

/* ---- Load-timing step during a lockstep replay (no charge) ---------------------------------- */
static void interp_step_no_charge(CPUState* cpu, uint32_t mask) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    if (*cur != 0u) --*cur;
    for (uint32_t m = mask & ~1u; m; m &= m - 1u) cpu->ld_delay[__builtin_ctz(m)] = 0u;
    uint32_t t = cpu->ld_which_t;
    if (t > PSX_LD_NONE) t = PSX_LD_NONE;
    cpu->ld_delay[t] = (uint8_t)cpu->ld_absorb;
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    cpu->ld_which_prev = (uint8_t)t;
    if (t != PSX_LD_NONE) cpu->ld_cur = (uint8_t)((cpu->ld_cur | (t & 31u)) & 31u);
}

/* ---- One instruction ------------------------------------------------------------------------ */
#define SETR(r, v) do { cpu->gpr[(r)] = (v); cpu->gpr[0] = 0; } while (0)

static void mark_executed(uint32_t pc) {
    const uint32_t p = interp_phys(pc);
    if (p >= g_psx_ram_size || (pc & 3u)) return;
    const uint32_t word = p >> 2, page = p >> 12;
    uint8_t* byte = &g_dirty_ram_exec_pc_bitmap[page][(word & 1023u) >> 3];
    const uint8_t bit = (uint8_t)(1u << (word & 7u));
    if (*byte & bit) return;
    *byte |= bit;
    g_dirty_ram_exec_page_bitmap[page >> 3] |= (uint8_t)(1u << (page & 7u));
}

/* SLTI and SLTIU with their widescreen sites: a site decider may supply the result, a configured
 * or automatically found screen-edge cull compares against the widened bound. */
static uint32_t ws_slti(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t s) {
    uint32_t t = (int32_t)s < (int32_t)SIMM(w) ? 1u : 0u;
    if (psx_ws_aspect_cone_site(cpu, pc, w, t, &t) || psx_ws_cull_keep_site(pc, w, t, &t)) return t;
    if (psx_ws_is_cull_depth_site(pc))
        return (int32_t)s < psx_ws_depth_bound((int32_t)SIMM(w)) ? 1u : 0u;
    if (psx_ws_is_cull_slti_lower_site(pc)) return (uint32_t)psx_ws_cull_slti_lower(s, UIMM(w));
    if (psx_ws_is_cull_slti_site(pc)) return (uint32_t)psx_ws_cull_slti(s, UIMM(w));
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(UIMM(w)) && interp_ws_auto_cull_slti_site(pc, w))
        return (uint32_t)psx_ws_cull_slti(s, UIMM(w));
    return t;
}

static uint32_t ws_sltiu(uint32_t pc, uint32_t w, uint32_t s) {
    uint32_t t = s < SIMM(w) ? 1u : 0u;
    if (psx_ws_cull_keep_site(pc, w, t, &t)) return t;
    if (psx_ws_is_cull_depth_site(pc)) return s < (uint32_t)psx_ws_depth_bound((int32_t)SIMM(w)) ? 1u : 0u;
    if (psx_ws_is_cull_vxrange_site(pc)) return (uint32_t)psx_ws_cull_vxrange(s, UIMM(w));
    if (psx_ws_is_cull_range_site(pc))
        return s < SIMM(w) + 2u * (uint32_t)psx_ws_activation_margin() ? 1u : 0u;
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(UIMM(w)) && interp_ws_auto_cull_slti_site(pc, w))
        return (uint32_t)psx_ws_cull_sltiu(s, UIMM(w));
    return t;
}

static int exec_special(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_pc);
static int exec_regimm(CPUState* cpu, uint32_t pc, uint32_t w);
static int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t c0val);
static int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t w);
static int exec_load(CPUState* cpu, uint32_t pc, uint32_t w);
static int exec_store(CPUState* cpu, uint32_t pc, uint32_t w);

int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc) {
    uint32_t* gpr = cpu->gpr;
    const uint32_t op = insn >> 26, rt = RT(insn);

    /* 1. Pending load, first half. */
    if (s_ld_pend_armed) {
        if (s_ld_pend_age == 1u) {
            pend_commit(gpr);
        } else if ((op == OP_LWL || op == OP_LWR) && rt == s_ld_pend_rt) {
            pend_commit(gpr); /* the merge sees the loaded value */
        } else {
            s_ld_pend_age = 1u;
        }
    }
    /* 2. Load-delay capture. The R3000A's load-delay slot holds for all code, and the game
     * recompiler emits it as load-delay pairs everywhere: interpreted code matches both. */
    int captured = 0;
    uint32_t old_rt = 0;
    if (is_load_op(op) && rt != 0u) {
        captured = 1;
        old_rt = gpr[rt];
    }
    /* 3. Draw-distance clamp. */
    if (g_psx_draw_distance_clamp_live) interp_sites_apply_clamp(cpu, pc, insn);
    /* 4. Executed-code marking. */
    mark_executed(pc);
    /* 5. Decode. */
    *next_pc = pc + 4u;
    uint32_t c0val = 0;
    if (op == OP_COP0 && (RS(insn) == 0u || RS(insn) == 2u)) c0val = cpu->cop0[RD(insn)];
    /* 6. Instruction cache. */
    if (!g_ls_replay_active) {
        if (g_psx_icache_active < 0) (psx_icache_fetch)(cpu, pc);
        else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
            psx_icache_fetch_miss(cpu, pc);
    }
    /* 7. Cycle charge and load-timing step (loads charge inside the timed load routines). */
    if (!is_load_op(op)) {
        const uint32_t mask = interp_use_mask(insn);
        if (g_ls_replay_active) interp_step_no_charge(cpu, mask);
        else psx_cyc_step(cpu, mask);
    }
    /* 8. Widescreen backdrop rewrite: the instruction's result is the widened column bound. */
    if ((op == 0x08u || op == 0x09u || (op == OP_SPECIAL && (FN(insn) == 0x21u || FN(insn) == 0x25u))) &&
        psx_ws_backdrop_preload() && interp_ws_backdrop_rewrite(cpu, pc, insn))
        return 0;
    /* 9. Execute. */
    const uint32_t before = gpr[rt];
    int r = 0;
    const uint32_t rs_v = gpr[RS(insn)], rt_v = gpr[rt];
    switch (op) {
    case OP_SPECIAL: r = exec_special(cpu, pc, insn, next_pc); break;
    case OP_REGIMM: r = exec_regimm(cpu, pc, insn); break;
    case OP_J:
        if (exec_delay_slot(cpu, pc + 4u)) return 1;
        cpu->pc = ((pc + 4u) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        return 1;
    case OP_JAL: {
        const uint32_t target = ((pc + 4u) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        SETR(INTERP_REG_RA, pc + 8u);
        if (exec_delay_slot(cpu, pc + 4u)) return 1;
        return interp_call(cpu, pc, target, 0, INTERP_REG_RA, next_pc, -1);
    }
    case OP_BEQ: return branch_to(cpu, pc, insn, ws_branch_keep(pc, rs_v == rt_v));
    case OP_BNE: {
        const int taken = ws_branch_keep(pc, rs_v != rt_v);
        return branch_to(cpu, pc, insn, psx_ws_masked_reject_site(pc, insn, rs_v, taken));
    }
    case OP_BLEZ: case OP_BGTZ: {
        const int taken = ws_branch_keep(pc, op == OP_BLEZ ? (int32_t)rs_v < 1 : (int32_t)rs_v >= 1);
        return branch_to(cpu, pc, insn, psx_ws_nclip_branch(pc, insn, (int32_t)rs_v, taken));
    }
    case 0x08: case 0x09: { /* ADDI, ADDIU: no overflow exception */
        uint32_t v = rs_v + SIMM(insn);
        if (!psx_ws_angle_site(pc, insn, &v)) {
            if (op == 0x09u && RS(insn) == 0u && rt != 0u && psx_ws_is_signed_x_bound_site(pc, insn))
                v = (uint32_t)psx_ws_screen_x_bound((int32_t)SIMM(insn));
            else if (psx_ws_is_cull_bias_lower_site(pc))
                v -= (uint32_t)psx_ws_activation_margin();
            else if (psx_ws_is_cull_bias_site(pc))
                v += (uint32_t)psx_ws_activation_margin();
        }
        SETR(rt, v);
        psx_pgxp_alu(cpu, insn, v, rs_v, SIMM(insn));
        break;
    }
    case 0x0A: SETR(rt, ws_slti(cpu, pc, insn, rs_v)); break;
    case 0x0B: SETR(rt, ws_sltiu(pc, insn, rs_v)); break;
    case 0x0C: SETR(rt, rs_v & UIMM(insn)); break;
    case 0x0D: {
        uint32_t v = rs_v | UIMM(insn);
        if (RS(insn) == 0u && rt != 0u && psx_ws_is_signed_x_bound_site(pc, insn))
            v = (uint32_t)psx_ws_screen_x_bound((int32_t)UIMM(insn));
        SETR(rt, v);
        psx_pgxp_alu(cpu, insn, v, rs_v, UIMM(insn));
        break;
    }
    case 0x0E: SETR(rt, rs_v ^ UIMM(insn)); break;
    case 0x0F: {
        uint32_t v = UIMM(insn) << 16;
        if (psx_ws_is_signed_x_bound_site(pc, insn)) v = (uint32_t)psx_ws_player_x_bound((int32_t)v);
        SETR(rt, v);
        psx_pgxp_alu(cpu, insn, v, 0, 0);
        break;
    }
    case OP_COP0: r = exec_cop0(cpu, pc, insn, c0val); break;
    case OP_COP2: r = exec_cop2(cpu, pc, insn); break;
    case OP_LB: case OP_LH: case OP_LWL: case OP_LW: case OP_LBU: case OP_LHU: case OP_LWR:
    case OP_LWC2:
        r = exec_load(cpu, pc, insn);
        break;
    case OP_SB: case OP_SH: case OP_SWL: case OP_SW: case OP_SWR: case OP_SWC2:
        r = exec_store(cpu, pc, insn);
        break;
    default: return interp_reserved(cpu, pc, insn, "primary opcode");
    }
    /* 10. Pending load, second half: the loaded value lands one instruction later. */
    if (captured && r == 0 && gpr[rt] != before) {
        if (s_ld_pend_armed && s_ld_pend_rt != rt && s_ld_pend_rt != 0u) pend_commit(gpr);
        s_ld_pend_rt = rt;
        s_ld_pend_val = gpr[rt];
        s_ld_pend_age = 0;
        s_ld_pend_armed = 1;
        gpr[rt] = old_rt;
        gpr[0] = 0;
    }
    return r;
}

static int exec_special(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t* next_pc) {
    uint32_t* gpr = cpu->gpr;
    const uint32_t s = gpr[RS(w)], t = gpr[RT(w)], rd = RD(w);
    switch (FN(w)) {
    case 0x00: SETR(rd, t << SA(w)); psx_pgxp_alu(cpu, w, gpr[rd], t, SA(w)); return 0;
    case 0x02: SETR(rd, t >> SA(w)); psx_pgxp_alu(cpu, w, gpr[rd], t, SA(w)); return 0;
    case 0x03:
        SETR(rd, (uint32_t)((int32_t)t >> SA(w)));
        psx_pgxp_alu(cpu, w, gpr[rd], t, SA(w));
        return 0;
    case 0x04: SETR(rd, t << (s & 31u)); psx_pgxp_alu(cpu, w, gpr[rd], t, s); return 0;
    case 0x06: SETR(rd, t >> (s & 31u)); psx_pgxp_alu(cpu, w, gpr[rd], t, s); return 0;
    case 0x07:
        SETR(rd, (uint32_t)((int32_t)t >> (s & 31u)));
        psx_pgxp_alu(cpu, w, gpr[rd], t, s);
        return 0;
    case 0x08: /* JR */
        if (s & 3u) {
            interp_raise_exception(cpu, pc, EXC_ADEL, s, 1);
            return 1;
        }
        if (exec_delay_slot(cpu, pc + 4u)) return 1;
        cpu->pc = s;
        return 1;
    case 0x09: { /* JALR */
        if (s & 3u) {
            interp_raise_exception(cpu, pc, EXC_ADEL, s, 1);
            return 1;
        }
        const int slot = interp_callret_begin(cpu, pc, s);
        SETR(rd, pc + 8u);
        if (exec_delay_slot(cpu, pc + 4u)) {
            interp_callret_end(slot, cpu, 0);
            return 1;
        }
        return interp_call(cpu, pc, s, 1, rd, next_pc, slot);
    }
    case 0x0C: { /* SYSCALL */
        cpu->cop0[PSX_COP0_CAUSE] &= ~0x80000000u;
        if (s_in_delay_slot) {
            cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
            cpu->pc = pc - 4u;
        } else {
            cpu->pc = pc;
        }
        psx_syscall(cpu, w >> 6);
        return cpu->pc != 0u;
    }
    case 0x0D: psx_break(cpu, w >> 6, pc); return 1;
    case 0x0F: return 0; /* SYNC */
    case 0x10: psx_muldiv_stall(cpu); SETR(rd, cpu->hi); psx_pgxp_alu(cpu, w, gpr[rd], cpu->hi, 0); return 0;
    case 0x12: psx_muldiv_stall(cpu); SETR(rd, cpu->lo); psx_pgxp_alu(cpu, w, gpr[rd], cpu->lo, 0); return 0;
    case 0x11: cpu->hi = s; psx_pgxp_alu(cpu, w, s, s, 0); return 0;
    case 0x13: cpu->lo = s; psx_pgxp_alu(cpu, w, s, s, 0); return 0;
    case 0x18: {
        const uint64_t v = (uint64_t)((int64_t)(int32_t)s * (int64_t)(int32_t)t);
        cpu->hi = (uint32_t)(v >> 32);
        cpu->lo = (uint32_t)v;
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, psx_mult_latency_s((int32_t)s));
        return 0;
    }
    case 0x19: {
        const uint64_t v = (uint64_t)s * (uint64_t)t;
        cpu->hi = (uint32_t)(v >> 32);
        cpu->lo = (uint32_t)v;
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, psx_mult_latency_u(s));
        return 0;
    }
    case 0x1A: /* DIV: never traps on the host */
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
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, 37);
        return 0;
    case 0x1B:
        if (t == 0u) {
            cpu->lo = 0xFFFFFFFFu;
            cpu->hi = s;
        } else {
            cpu->lo = s / t;
            cpu->hi = s % t;
        }
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, 37);
        return 0;
    case 0x20: case 0x21: SETR(rd, s + t); psx_pgxp_alu(cpu, w, gpr[rd], s, t); return 0;
    case 0x22: case 0x23: {
        /* A negated screen edge (0 - x) moves out by the side margin. */
        const uint32_t v = RS(w) == 0u && psx_ws_is_cull_negsub_site(pc)
                               ? 0u - t - (uint32_t)psx_ws_x_margin()
                               : s - t;
        SETR(rd, v);
        psx_pgxp_alu(cpu, w, gpr[rd], s, t);
        return 0;
    }
    case 0x24: SETR(rd, s & t); return 0;
    case 0x25: SETR(rd, s | t); psx_pgxp_alu(cpu, w, gpr[rd], s, t); return 0;
    case 0x26: SETR(rd, s ^ t); return 0;
    case 0x27: SETR(rd, ~(s | t)); return 0;
    case 0x2A: {
        uint32_t v = (int32_t)s < (int32_t)t ? 1u : 0u;
        if (!psx_ws_aspect_cone_site(cpu, pc, w, v, &v)) (void)psx_ws_cull_keep_site(pc, w, v, &v);
        SETR(rd, v);
        return 0;
    }
    case 0x2B: {
        uint32_t v = s < t ? 1u : 0u;
        (void)psx_ws_cull_keep_site(pc, w, v, &v);
        SETR(rd, v);
        return 0;
    }
    default: return interp_reserved(cpu, pc, w, "SPECIAL funct");
    }
}

static int exec_regimm(CPUState* cpu, uint32_t pc, uint32_t w) {
    const uint32_t s = cpu->gpr[RS(w)];
    int taken;
    switch (RT(w)) {
    case 0:
        taken = (int32_t)s < 0;
        if (psx_ws_is_cull_bltz_site(pc) || (psx_ws_auto_cull_on() && interp_ws_auto_cull_bltz_site(pc, w)))
            taken = psx_ws_cull_bltz(s);
        break;
    case 1:
        taken = (int32_t)s >= 0;
        if (psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(s);
        break;
    case 16: SETR(INTERP_REG_RA, pc + 8u); taken = (int32_t)s < 0; break;
    case 17: SETR(INTERP_REG_RA, pc + 8u); taken = (int32_t)s >= 0; break;
    default: return interp_reserved(cpu, pc, w, "REGIMM rt");
    }
    taken = ws_branch_keep(pc, taken != 0);
    return branch_to(cpu, pc, w, psx_ws_nclip_branch(pc, w, (int32_t)s, taken));
}

static int exec_cop0(CPUState* cpu, uint32_t pc, uint32_t w, uint32_t c0val) {
    const uint32_t rs = RS(w), rt = RT(w), rd = RD(w);
    switch (rs) {
    case 0: case 2: /* MFC0, CFC0: the value lands like a load */
        SETR(rt, c0val);
        cpu->ld_which_t = (uint8_t)rt;
        cpu->ld_absorb = 0;
        return 0;
    case 4: case 6: /* MTC0, CTC0 */
        if (rd == PSX_COP0_CAUSE)
            cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (cpu->gpr[rt] & 0x300u);
        else
            cpu->cop0[rd] = cpu->gpr[rt];
        if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) return interp_soft_irq_check(cpu, pc);
        return 0;
    case 16:
        if (FN(w) == 0x10) {
            const uint32_t sr = cpu->cop0[PSX_COP0_SR];
            cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    default: break;
    }
    return interp_reserved(cpu, pc, w, "COP0 op");
}

static int exec_cop2(CPUState* cpu, uint32_t pc, uint32_t w) {
    const uint32_t rs = RS(w), rt = RT(w), rd = RD(w);
    if (rs & 0x10u) {
        gte_execute(cpu, w & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case 0: case 2: {
        psx_gte_read(cpu, (uint8_t)rt);
        const uint32_t v = rs == 0 ? gte_read_data(cpu, rd) : gte_read_ctrl(cpu, rd);
        SETR(rt, v);
        psx_pgxp_cop2(cpu, w, v, 0);
        return 0;
    }
    case 4:
        psx_gte_stall(cpu);
        gte_write_data(cpu, rd, cpu->gpr[rt]);
        psx_pgxp_cop2(cpu, w, cpu->gpr[rt], 0);
        return 0;
    case 6:
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
        return 0;
    default: return interp_reserved(cpu, pc, w, "COP2 op");
    }
}

static int exec_load(CPUState* cpu, uint32_t pc, uint32_t w) {
    const uint32_t op = w >> 26, rt = RT(w), base = RS(w), mask = 1u << base;
    const uint32_t addr = cpu->gpr[base] + SIMM(w);
    uint32_t v;
    switch (op) {
    case OP_LB: v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, addr, rt, mask); break;
    case OP_LBU: v = psx_cyc_load_byte(cpu, addr, rt, mask) & 0xFFu; break;
    case OP_LH: case OP_LHU:
        if (addr & 1u) {
            interp_raise_exception(cpu, pc, EXC_ADEL, addr, 1);
            return 1;
        }
        v = psx_cyc_load_half(cpu, addr, rt, mask) & 0xFFFFu;
        if (op == OP_LH) v = (uint32_t)(int32_t)(int16_t)v;
        if (psx_ws_is_cull_clip_edge_x_load_site(pc)) v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
        break;
    case OP_LW:
        if (addr & 3u) {
            interp_raise_exception(cpu, pc, EXC_ADEL, addr, 1);
            return 1;
        }
        v = psx_cyc_load_word(cpu, addr, rt, mask);
        /* Side clip planes and per-primitive X bounds loaded from memory widen with the picture. */
        if (psx_ws_is_cull_plane_nx_site(pc)) v = (uint32_t)psx_ws_plane_nx((int32_t)v);
        else if (psx_ws_is_cull_xclip_load_site(pc)) v = psx_ws_xclip_bound(v);
        else if (psx_ws_is_cull_clip_edge_x_load_site(pc)) v = psx_ws_clip_edge_x(v, psx_ws_clip_edge_width());
        break;
    case OP_LWL: case OP_LWR: {
        const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, rt, mask), cur = cpu->gpr[rt];
        static const uint32_t keep_l[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0};
        static const uint32_t keep_r[4] = {0, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
        const uint32_t o = addr & 3u;
        if (op == OP_LWL) v = (m << (24u - 8u * o)) | (cur & keep_l[o]);
        else v = (m >> (8u * o)) | (cur & keep_r[o]);
        break;
    }
    default: { /* LWC2: no alignment check */
        psx_gte_stall(cpu);
        v = psx_cyc_lwc2_read(cpu, addr);
        gte_write_data(cpu, rt, v);
        psx_pgxp_load(cpu, w, addr, v);
        return 0;
    }
    }
    SETR(rt, v);
    psx_pgxp_load(cpu, w, addr, v);
    return 0;
}

static int exec_store(CPUState* cpu, uint32_t pc, uint32_t w) {
    const uint32_t op = w >> 26, rt = RT(w);
    const uint32_t addr = cpu->gpr[RS(w)] + SIMM(w);
    uint32_t t = cpu->gpr[rt];
    switch (op) {
    case OP_SB:
        g_debug_last_store_pc = pc;
        cpu->write_byte(addr, (uint8_t)t);
        break;
    case OP_SH:
        if (addr & 1u) {
            interp_raise_exception(cpu, pc, EXC_ADES, addr, 1);
            return 1;
        }
        if (psx_ws_is_backdrop_site(pc)) t = (uint32_t)psx_ws_backdrop_x((int)(int16_t)t);
        g_debug_last_store_pc = pc;
        cpu->write_half(addr, (uint16_t)t);
        break;
    case OP_SW:
        if (addr & 3u) {
            interp_raise_exception(cpu, pc, EXC_ADES, addr, 1);
            return 1;
        }
        g_debug_last_store_pc = pc;
        cpu->write_word(addr, t);
        break;
    case OP_SWL: case OP_SWR: {
        const uint32_t a = addr & ~3u, o = addr & 3u, m = cpu->read_word(a);
        uint32_t v;
        if (op == OP_SWL) {
            static const uint32_t keep[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0};
            v = (t >> (24u - 8u * o)) | (m & keep[o]);
        } else {
            static const uint32_t keep[4] = {0, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
            v = (t << (8u * o)) | (m & keep[o]);
        }
        g_debug_last_store_pc = pc;
        cpu->write_word(a, v);
        psx_pgxp_store(cpu, w, a, v);
        return 0;
    }
    default: { /* SWC2: no alignment check */
        psx_gte_stall(cpu);
        g_debug_last_store_pc = pc;
        const uint32_t v = gte_read_data(cpu, rt);
        cpu->write_word(addr, v);
        gte_precision_store_word(addr, rt);
        psx_pgxp_store(cpu, w, addr, v);
        return 0;
    }
    }
    psx_pgxp_store(cpu, w, addr, t);
    return 0;
}
