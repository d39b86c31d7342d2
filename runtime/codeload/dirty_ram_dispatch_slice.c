/* Precise slices: before a compiled block, when an interrupt is or becomes deliverable inside it,
 * the block is interpreted so that the interrupt is taken at the exact instruction; control then
 * returns to the dispatcher at the next dispatchable point. */
#include <stdlib.h>

#include "interp_internal.h"
#include "interrupts.h"
#include "psx_env.h"

/* Steps through guest code with exec_one_cached in place of a compiled block and asks
   irq_deliverable between instructions. psx_slice_block_impl first weighs the block's cycles
   against the next event; it returns 0 to leave the block to its caller, or 1 once the loop has
   run and cpu->pc says where to go on. A deliverable interrupt goes through slice_take_irq, after
   which the loop just seeks a pc that dispatchable accepts. The two switches here hold -1 until
   slice_read_env reads them. */
static int s_slice_always = -1;
static int s_slice_margin = -1;

uint64_t g_slice_fired, g_slice_irq_taken;
uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc,
    g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
    g_slice_last_sr, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

#define SLICE_ITER_CAP 200000u

enum { SLICE_EXIT_DISPATCHABLE = 1, SLICE_EXIT_STOP = 2, SLICE_EXIT_BAIL = 3, SLICE_EXIT_CAP = 4 };

void psx_precise_slice_init_from_env(void) {
    const char* v = psx_env("PSX_PRECISE_SLICE");
    g_psx_precise_slice = (v && v[0] == '1') ? 1 : 0;
    psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
}

void interp_slice_reset_switches(void) {
    s_slice_always = -1;
    s_slice_margin = -1;
}

static void slice_read_env(void) {
    if (s_slice_always < 0) {
        const char* v = psx_env("PSX_PRECISE_ALWAYS");
        s_slice_always = (v && v[0] == '1') ? 1 : 0;
    }
    if (s_slice_margin < 0) {
        const char* v = psx_env("PSX_PRECISE_MARGIN");
        const long n = (v && *v) ? strtol(v, NULL, 10) : 0;
        s_slice_margin = n < 0 ? 0 : (n > 0x7FFFFFFFL ? 0x7FFFFFFF : (int)n);
    }
}

static int irq_deliverable(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    /* Bits 8 and 9 are the software interrupts, each needing its own mask bit in SR; a hardware
       source needs bit 10 instead. SR 0x101 with Cause 0x100 gives soft 0x100, deliverable even
       with i_stat at 0. */
    const uint32_t soft = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    return ((i_stat & i_mask) || soft) && !psx_get_in_exception() && (sr & 1u) &&
           ((sr & 0x400u) || soft);
}

static int dispatchable(uint32_t pc) {
    return !psx_game_address_in_text(pc) || dirty_ram_is_dirty(interp_phys(pc)) ||
           psx_game_is_function_entry(pc);
}

/* Takes a deliverable interrupt at pc; returns the pc to continue from. */
static uint32_t slice_take_irq(CPUState* cpu, uint32_t pc) {
    cpu->pc = pc;
    g_slice_last_committed = pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t saved = g_dirty_safe_resume_pc;
    const int saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = 7;
    /* The pending load has to land first, or the handler would see the register's old value. */
    interp_commit_pending(cpu);
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    g_cosim_dirty_pump_site = saved_site;
    ++g_slice_irq_taken;
    /* Zero is taken to mean that execution goes on at the interrupted pc; another value is
       followed as it is. */
    if (cpu->pc == 0u) {
        ++g_async_rfe_fire_count;
        cpu->pc = pc;
        return pc;
    }
    return cpu->pc;
}

int psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t block_cycles, int force) {
    /* A slice sets g_precise_mode itself, so a nested call is refused here. */
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    slice_read_env();
    const uint32_t E = cycles_to_next_event();
    /* The sum is made in 64 bits and capped: 0xFFFFFFF0 plus a margin of 0x20 would otherwise wrap
       to 0x10 and look shorter than E. */
    uint64_t w64 = (uint64_t)block_cycles + (uint64_t)s_slice_margin;
    const uint32_t W = w64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)w64;
    if (irq_deliverable(cpu))
        g_slice_entry_deliverable = 1;
    else if (force || s_slice_always || W >= E)
        g_slice_entry_deliverable = 0;
    else
        return 0;

    ++g_slice_fired;
    const int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active,
              saved_phase = g_exec_phase;
    g_precise_mode = g_dirty_interp_active = g_exec_phase = 1;
    cpu->pc = block_pc;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = interp_fetch(block_pc);
    g_slice_exit_pc = g_slice_exit_reason = g_slice_exit_iter = g_slice_exit_want = 0;
    g_slice_exit_dispatchable = g_slice_exit_dirty = g_slice_exit_in_text = 0;

    uint32_t pc = block_pc, i = 0, reason = SLICE_EXIT_CAP;
    int seeking = 0;
    for (;;) {
        if (i >= SLICE_ITER_CAP) {
            reason = SLICE_EXIT_CAP;
            i = SLICE_ITER_CAP;
            break;
        }
        /* Matters on the first pass, since later passes have already asked after the previous
           instruction. If the pc is dispatchable after the interrupt, the slice ends before the
           block has run an instruction. */
        if (!seeking && irq_deliverable(cpu)) {
            pc = slice_take_irq(cpu, pc);
            if (dispatchable(pc)) {
                reason = SLICE_EXIT_DISPATCHABLE;
                break;
            }
            ++i;
            seeking = 1;
            continue;
        }
        uint32_t next = 0, word = 0;
        g_unsupported_seen = 0;
        const int res = exec_one_cached(cpu, pc, &word, &next);
        ++g_dirty_ram_insns_run;
        if (g_unsupported_seen) {
            pc = res ? cpu->pc : next;
            reason = SLICE_EXIT_STOP;
            break;
        }
        pc = res ? cpu->pc : next;
        if (pc == 0u) {
            reason = SLICE_EXIT_DISPATCHABLE;
            break;
        }
        /* Once an interrupt has been taken, no further one is taken here, and a dispatchable pc
           ends the slice even when reached in a straight line. */
        if (seeking) {
            cpu->pc = pc;
            if (g_psx_call_bail) {
                reason = SLICE_EXIT_BAIL;
                break;
            }
            if (dispatchable(pc)) {
                reason = SLICE_EXIT_DISPATCHABLE;
                break;
            }
            ++i;
            continue;
        }
        if (irq_deliverable(cpu)) {
            pc = slice_take_irq(cpu, pc);
            if (g_psx_call_bail) {
                reason = SLICE_EXIT_BAIL;
                break;
            }
            ++i;
            seeking = 1;
            continue;
        }
        cpu->pc = pc;
        if (g_psx_call_bail) {
            reason = SLICE_EXIT_BAIL;
            break;
        }
        /* Asked only when the instruction left the next pc in cpu->pc. In dirty RAM each address
           is dispatchable, so without the res test the slice would end after one instruction. */
        if (res && dispatchable(pc)) {
            reason = SLICE_EXIT_DISPATCHABLE;
            break;
        }
        ++i;
    }
    /* The loop is left by break alone, so each exit passes here: a load still pending is written
       before other code reads the registers, and the saved mode flags are put back below. */
    interp_commit_pending(cpu);
    cpu->pc = pc;
    g_slice_exit_pc = pc;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = i;
    g_slice_exit_want = reason == SLICE_EXIT_DISPATCHABLE;
    g_slice_exit_dispatchable = (uint32_t)dispatchable(pc);
    g_slice_exit_dirty = (uint32_t)dirty_ram_is_dirty(interp_phys(pc));
    g_slice_exit_in_text = (uint32_t)psx_game_address_in_text(pc);
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
