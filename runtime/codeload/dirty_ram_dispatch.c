/* The fallback dispatcher dirty_ram_dispatch: decides whether compiled game code, an overlay
 * function or the RAM interpreter runs a guest address the BIOS dispatcher cannot serve, runs the
 * interpretation loop with its interrupt pumps and exits, and keeps the dispatch PC table. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "fntrace.h"
#include "interp_internal.h"
#include "interp_timing.h"
#include "interrupts.h"
#include "mips_insn.h"
#include "overlay_fp_log.h"
#include "psx_chain.h"
#include "psx_fatal.h"
#include "psx_segment_miss.h"
#include "psx_validated_code.h"
#include "psx_env.h"

/* Runs one guest address by trying the cheapest route first: validated compiled code, then a
   loaded overlay function, then the interpreter, which goes on until control reaches code it
   should not interpret. The answer is 1 when the dispatch was handled, with cpu->pc holding the
   next address, and 0 when the address was declined. The interpreter-active flag and execution
   phase are saved on entry and put back on each exit, so dispatches can nest. The interpreter's
   instruction count and the mark left by the last interrupt pump are shared by the levels and
   decide when the next pump is due. */
static int s_rec_limit;
static int s_rec_guard;
/* The depth beyond which a dispatch asks the recursion guard: the limit once read, else 0. */
static int s_rec_trip_depth;
/* The pc at which the last interpreted block ended. A dispatch to this same address counts as a
   continuation and not as a new entry; the target is cleared once it has been compared. */
uint32_t g_dirty_interp_chain_target;
static uint32_t s_interp_entry_poll;
static int s_entry_poll_enabled = -1;

/* Open-addressed table keyed by physical PC. An addr of 0 marks a free slot, and nothing here
   removes an entry, so a search may stop at the first free slot. */
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];

uint64_t g_dirty_ram_blocks_run, g_dirty_ram_native_handoffs, g_dirty_window_dispatches,
    g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock, g_dirty_pump_count,
    g_dirty_pump_max_gap_insns, g_sentinel_reach_dirty, g_pczero_count;
int g_pczero_latched;
uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_dirty_safe;
uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
    g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn;
const char* g_dirty_ram_last_unsupported_reason;

#define DIRTY_GUARD_INSNS 1000000u
#define DIRTY_PUMP_GAP 4095u
#define PC_TABLE_PROBES 128u

/* Puts the cached switches back to unread, so the next use asks psx_env again. The trip depth must
   fall to 0 along with the limit, because that is what sends the next nested dispatch back into
   rec_guard_check. */
void dirty_ram_dispatch_reset_switches(void) {
    s_rec_limit = 0;
    s_rec_guard = 0;
    s_rec_trip_depth = 0;
    s_entry_poll_enabled = -1;
    interp_slice_reset_switches();
}

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int psx_exec_phase(void) { return g_exec_phase; }

/* Starts the pump gap and the 64-dispatch poll cycle from zero, so that after a restore they do
   not depend on what ran before it. */
void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

/* ---- PC table and dispatch bitmaps ---------------------------------------------------------- */
static DirtyRamPcEntry* pc_table_slot(uint32_t p, int insert) {
    /* The mask works as a modulo only while the table size is a power of two. Probing wraps the
       same way: from the last slot, the next probe is slot 0. */
    uint32_t h = (uint32_t)(p * 0x9E3779B1u) & (DIRTY_RAM_PC_TABLE_SIZE - 1u);
    for (uint32_t i = 0; i < PC_TABLE_PROBES; ++i) {
        DirtyRamPcEntry* e = &g_dirty_ram_pc_table[(h + i) & (DIRTY_RAM_PC_TABLE_SIZE - 1u)];
        if (e->addr == p) return e;
        if (e->addr == 0u) {
            if (!insert) return NULL;
            e->addr = p;
            return e;
        }
    }
    /* After 128 occupied slots the PC goes unrecorded; the dispatcher then runs it with a null
       entry, so each use of the entry has to test for null. */
    return NULL;
}

/* Zero is refused here because it would match a free slot and return it as a real entry. */
const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t physical) {
    return physical ? pc_table_slot(physical, 0) : NULL;
}

/* One bit per 32-bit word of an 8 MB range, one row per 4 KB page. For p = 0x10008 the word is
   0x4002, which gives row 16, byte 0, bit 2. */
static void bitmap_set(uint8_t map[2048][128], uint32_t p) {
    if (p >= 0x800000u) return;
    const uint32_t word = p >> 2;
    map[word >> 10][(word & 1023u) >> 3] |= (uint8_t)(1u << (word & 7u));
}

/* Each dispatch marks the common map; the segment maps keep the views of one physical word apart:
   index 0 for addresses below 0x20000000, 1 for 0x80000000 and up, 2 for 0xA0000000 and up. Other
   addresses reach the common map only. */
static void note_dispatch_bitmaps(uint32_t addr, uint32_t p) {
    bitmap_set(g_dirty_ram_dispatch_pc_bitmap, p);
    if (addr < 0x20000000u)
        bitmap_set(g_dirty_ram_dispatch_seg_bitmap[0], p);
    else if (addr >= 0x80000000u && addr < 0xA0000000u)
        bitmap_set(g_dirty_ram_dispatch_seg_bitmap[1], p);
    else if (addr >= 0xA0000000u && addr < 0xC0000000u)
        bitmap_set(g_dirty_ram_dispatch_seg_bitmap[2], p);
}

/* ---- Helpers -------------------------------------------------------------------------------- */
static int rec_limit(void) {
    /* Zero means not read yet, which works because a stored limit is at least 32. Unset or empty
       gives 256; "10" gives 32, and so does text that atoi reads as 0. */
    if (s_rec_limit == 0) {
        const char* v = psx_env("PSX_RECURSION_LIMIT");
        int n = (v && *v) ? atoi(v) : 256;
        s_rec_limit = n < 32 ? 32 : n;
    }
    return s_rec_limit;
}

static int entry_poll_enabled(void) {
    /* Only a value that begins with 0 turns the poll off; unset, empty or anything else leaves it
       on. */
    if (s_entry_poll_enabled < 0) {
        const char* v = psx_env("PSX_DIRTY_ENTRY_POLL");
        s_entry_poll_enabled = (v && v[0] == '0') ? 0 : 1;
    }
    return s_entry_poll_enabled;
}

static inline int same_page(uint32_t a, uint32_t b) { return ((a ^ b) & ~0xFFFu) == 0u; }

/* State of one dispatch level. */
typedef struct DispatchRun {
    CPUState* cpu;
    uint32_t addr;
    /* Null until the PC table has been consulted, and also when the table had no slot to give. */
    DirtyRamPcEntry* entry;
    int saved_active, saved_phase;
    /* Set when a fingerprinted overlay attempt failed: the call is logged as interpreted. */
    int fp_pending;
    uint32_t fp_before[OVERLAY_FP_REGS];
} DispatchRun;

/* cpu->pc must already hold the block's exit address, since it becomes the chain target for the
   next dispatch. */
static void end_block(DispatchRun* r, uint32_t insns) {
    if (r->entry) r->entry->insns += insns;
    ++g_dirty_ram_blocks_run;
    g_dirty_interp_chain_target = r->cpu->pc;
    interp_commit_pending(r->cpu);
}

/* The end of every dispatch that ran something: the pc-zero latch, the interrupt pump when the
 * interpreter ran long enough since the last one, and the saved interpreter state back. */
static inline __attribute__((always_inline)) int finish_run(CPUState* cpu, uint32_t addr,
                                                            int saved_active, int saved_phase) {
    /* Every dispatch that ends at pc 0 is counted, but the details are kept for the first one
       only, until the latch is cleared. */
    if (cpu->pc == 0u) {
        ++g_pczero_count;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = addr;
            g_pczero_ra = cpu->gpr[INTERP_REG_RA];
            g_pczero_in_exc = (uint32_t)psx_get_in_exception();
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    /* A gap of 4096 instructions or more pumps; 4095 does not. */
    if (gap > DIRTY_PUMP_GAP) {
        const uint32_t resume = cpu->pc;
        ++g_dirty_pump_count;
        const int saved_site = g_cosim_dirty_pump_site;
        g_cosim_dirty_pump_site = 6;
        /* Moved up before the check, so that a dispatch made from within it measures a fresh gap
           and does not pump again at once. */
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = resume;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
        /* A check that comes back with pc 0 has lost the place to continue, so the guest goes on
           at resume. When resume was itself 0, the zero stands. */
        if (cpu->pc == 0u && resume != 0u) {
            ++g_async_rfe_fire_count;
            cpu->pc = resume;
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

static int finish(DispatchRun* r) {
    /* Logged before finish_run, whose interrupt pump could change the registers that the entry is
       meant to show. */
    if (r->fp_pending) {
        r->fp_pending = 0;
        overlay_fp_log(r->addr, r->fp_before, r->cpu, 0);
    }
    return finish_run(r->cpu, r->addr, r->saved_active, r->saved_phase);
}

/* The declined exit: it restores the saved state and answers 0, without the pc-zero latch and the
   pump that finish goes through. */
static int leave_unhandled(DispatchRun* r) {
    g_dirty_interp_active = r->saved_active;
    g_exec_phase = r->saved_phase;
    return 0;
}

/* Runs addr natively when a loaded overlay function covers it; 1 when it ran. */
static int try_overlay(CPUState* cpu, uint32_t addr) {
    const int saved_phase = g_exec_phase;
    g_exec_phase = 2;
    const int ran = overlay_loader_dispatch(cpu, addr);
    g_exec_phase = saved_phase;
    return ran;
}

/* Overlay code before interpretation. With the fingerprint log on, a candidate's call is logged
 * with the registers before and after, native or (when the loader declines) interpreted; clean
 * RAM between the kernel area and the overlay region is offered to the loader unlogged. */
static int try_overlay_entry(DispatchRun* r, uint32_t P) {
    CPUState* cpu = r->cpu;
    if (!overlay_fp_enabled()) return try_overlay(cpu, r->addr);
    if (P >= 0x10000u && P < g_overlay_region_floor && !dirty_ram_is_dirty(P))
        return try_overlay(cpu, r->addr);
    if (!overlay_loader_is_candidate(P)) return try_overlay(cpu, r->addr);
    overlay_regs_snap(r->fp_before, cpu);
    /* The count rises only when P matches the chosen address, and the log freezes before that call
       runs: with nth = 3, at the third matching call. This point is reached only with the
       fingerprint log on and for overlay candidates. */
    if (g_insn_freeze_addr == P && ++g_insn_freeze_count >= g_insn_freeze_nth)
        g_insn_log_frozen = 1;
    if (try_overlay(cpu, r->addr)) {
        overlay_fp_log(r->addr, r->fp_before, cpu, 1);
        return 1;
    }
    r->fp_pending = 1;
    return 0;
}

/* Tries compiled game code at L from interpreted code; 1 when it ran. */
static int try_native_text(DispatchRun* r, uint32_t L) {
    if (!interp_enter_compiled(r->cpu, L)) return 0;
    ++g_dirty_ram_native_handoffs;
    return 1;
}

/* ---- The interpretation loop ---------------------------------------------------------------- */
/* interp_pump(cpu, resume, site) done inline when the guest is at resume, no call bail is
 * pending and the interrupt check can only be quiet: the pump then answers 0 and only records the
 * pump and counts the check (unless it already ran at this cycle). 0 leaves it to interp_pump. */
static inline int pump_quiet(CPUState* cpu, uint32_t resume) {
    if (cpu->pc != resume || g_psx_call_bail || !interp_irq_quiet(cpu)) return 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(resume)) interp_irq_count_quiet();
    return 1;
}

/* Interprets from r->addr until control leaves the code it may run. Returns -1 when the very first
   instruction is unsupported, so that the dispatch can still be declined, and 1 otherwise. A
   stop_addr of 0 means no stop; kernel_entry ends the run at the first taken transfer. i counts
   the instructions completed in this call. */
static int interpret(DispatchRun* r, uint32_t stop_addr, int in_text, int kernel_entry) {
    CPUState* cpu = r->cpu;
    uint32_t L = r->addr, i = 0, checked_page = interp_phys(r->addr);
    int page_ok = 1;
    for (;;) {
        uint32_t next = 0, w = 0;
        g_unsupported_seen = 0;
        const int res = exec_one_cached(cpu, L, &w, &next);
        if (g_unsupported_seen) {
            if (i == 0u) return -1;
            /* Earlier instructions of the block have already changed guest state, so the address
               can no longer be declined as if nothing ran. The stop is recorded and reported as
               handled, with pc 0. */
            ++g_dirty_ram_unsupported_midblock;
            g_dirty_ram_last_unsupported_entry = r->addr;
            g_dirty_ram_last_unsupported_entry_ra = cpu->gpr[INTERP_REG_RA];
            g_dirty_ram_last_unsupported_entry_sp = cpu->gpr[INTERP_REG_SP];
            g_dirty_ram_last_unsupported_insns = i;
            g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
            g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
            g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
            cpu->pc = 0;
            end_block(r, i);
            return 1;
        }
        ++g_dirty_ram_insns_run;
        /* A software interrupt raised by MTC0 to SR or CAUSE is taken at the next instruction. */
        if (res == 0 && mips_op(w) == 0x10u && mips_rs(w) == 4u &&
            (mips_rd(w) == 12u || mips_rd(w) == 13u)) {
            const uint32_t sr = cpu->cop0[PSX_COP0_SR];
            /* Needs a software interrupt bit (8 or 9) set in both SR and CAUSE, and interrupts
               enabled by SR bit 0. SR = 0x101 with CAUSE = 0x100 qualifies; SR = 0x100 does not. */
            if ((sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                const uint32_t resume = next ? next : L + 4u;
                const uint32_t saved = g_dirty_safe_resume_pc;
                cpu->pc = resume;
                g_dirty_safe_resume_pc = resume;
                interp_commit_pending(cpu);
                psx_check_interrupts(cpu);
                g_dirty_safe_resume_pc = saved;
            }
        }
        ++i;
        /* A nonzero result means the instruction transferred control and left the target in
           cpu->pc; zero means execution goes on at next. */
        if (res) {
            if (g_psx_call_bail) break;
            if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);
            L = cpu->pc;
            if (L == 0u) break;
            /* Interrupts are offered at each taken transfer, so a guest loop that waits for one
               can still receive it. A nonzero answer from the pump ends the run. */
            if (!pump_quiet(cpu, L) && interp_pump(cpu, L, 1)) break;
            const uint32_t PL = interp_phys(L);
            /* These targets go back to the caller with pc set: the stop address, anything after a
               kernel entry, the kernel area, and clean RAM, where compiled code may serve. The
               loop keeps only dirty RAM above the kernel area. */
            if (L == stop_addr || kernel_entry || PL < INTERP_KERNEL_AREA_END ||
                !dirty_ram_is_dirty(PL)) {
                cpu->pc = L;
                break;
            }
            if (overlay_loader_is_candidate(PL) && overlay_loader_dispatch(cpu, L)) {
                ++g_dirty_ram_native_handoffs;
                break;
            }
            if (in_text && try_native_text(r, L)) break;
            if (g_psx_mod_function_entry_hooks && psx_core_mod_function_entry(cpu, L)) break;
            if ((i & 4095u) == 0u) psx_core_poll_debug_server();
            checked_page = PL;
            page_ok = 1;
        } else {
            L = next;
            if (in_text && psx_game_text_native_ok_full(L) && try_native_text(r, L)) break;
            const uint32_t PL = interp_phys(L);
            if (stop_addr != 0u && L == stop_addr) {
                cpu->pc = L;
                /* When the pump answers nonzero, end_block is skipped: the instructions are still
                   credited to the entry, but the block count and the chain target are left alone. */
                if (!interp_pump(cpu, L, 2))
                    end_block(r, i);
                else if (r->entry)
                    r->entry->insns += i;
                return 1;
            }
            /* Running off the end of a patched kernel range returns to compiled kernel code if it
               may be dispatched there. With a load still pending the handoff is passed over and
               interpretation goes on. */
            if (PL < INTERP_KERNEL_AREA_END && !interp_load_pending() &&
                psx_kernel_patch_range_ends_at(PL) && psx_kernel_bless_dispatchable(PL)) {
                ++g_dirty_ram_native_handoffs;
                cpu->pc = L;
                break;
            }
            /* Straight-line code is rechecked when it crosses a 4 KB boundary, as from 0x10FFC to
               0x11000. Dirty pages continue; clean ones continue only inside the game text where
               the compiled version does not match RAM. */
            if (!same_page(PL, checked_page) || !page_ok) {
                checked_page = PL;
                page_ok = 0;
                if (dirty_ram_is_dirty(PL))
                    page_ok = 1;
                else if (!psx_game_address_in_text(L))
                    page_ok = 0;
                else
                    page_ok = !psx_game_text_native_ok(L);
                if (!page_ok) {
                    cpu->pc = L;
                    interp_pump(cpu, L, 3);
                    break;
                }
            }
        }
        /* Bounds one call to 1,000,000 instructions. This is a yield and not an error: pc and the
           chain target are both L, so an interpreted dispatch that resumes there is not counted as
           a new entry. */
        if (i >= DIRTY_GUARD_INSNS) {
            g_dirty_ram_last_unsupported_pc = L;
            g_dirty_ram_last_unsupported_insn = interp_fetch(L);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            ++g_dirty_ram_guard_yields;
            ++g_dirty_ram_blocks_run;
            cpu->pc = L;
            if (r->entry) r->entry->insns += DIRTY_GUARD_INSNS;
            g_dirty_interp_chain_target = L;
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > DIRTY_PUMP_GAP) {
                const int saved_site = g_cosim_dirty_pump_site;
                g_cosim_dirty_pump_site = 4;
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                const uint32_t saved = g_dirty_safe_resume_pc;
                g_dirty_safe_resume_pc = L;
                psx_check_interrupts(cpu);
                g_dirty_safe_resume_pc = saved;
                g_cosim_dirty_pump_site = saved_site;
                if (cpu->pc == 0u) {
                    ++g_async_rfe_fire_count;
                    cpu->pc = L;
                }
            }
            interp_commit_pending(cpu);
            return 1;
        }
    }
    end_block(r, i);
    return 1;
}

/* ---- The dispatcher ------------------------------------------------------------------------- */
static int dispatch_uncompiled(DispatchRun* rp, uint32_t stop_addr);

/* The recursion guard, out of line: the depth passed the limit known so far (0 until the limit is
 * read), so read it, and trip once when the depth is beyond it. */
static __attribute__((noinline)) void rec_guard_check(void) {
    if (s_rec_guard) return;
    /* Replaces the initial 0 with the real limit, so later dispatches settle the test inline. With
       the default of 256, depth 1 comes here once to read the limit and depth 257 trips. */
    s_rec_trip_depth = rec_limit();
    if (g_psx_dispatch_depth > s_rec_trip_depth) {
        s_rec_guard = 1;
        /* Set before the halt, so that the inline test stays false if execution ever continues. */
        s_rec_trip_depth = INT_MAX;
        psx_fatal_halt(
            "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
            "dirty_block cycle for the recursing PC)");
    }
}

static int dispatch_slow(CPUState* cpu, uint32_t addr, uint32_t stop_addr, int saved_active,
                         int saved_phase);

int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t stop_addr) {
    if (g_psx_dispatch_depth > s_rec_trip_depth) rec_guard_check();
    if (!g_fntrace_game_started) fntrace_maybe_mark_game_started(cpu, addr);
    interp_diag_note_dispatch(addr);

    const int saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    /* The sentinel is not guest code, so it must not be looked up as a compiled entry;
       dispatch_slow deals with it. */
    if (addr != INTERP_SENTINEL_PC) {
        const void* compiled = psx_valid_entry_cached(addr);
        if (compiled) {
            /* Compiled code this entry runs chains its transfers, but never to this call's stop. */
            const uint32_t saved_stop = g_psx_chain_stop;
            g_psx_chain_stop = stop_addr;
            const int ran = interp_enter_compiled_entry(cpu, addr, compiled);
            g_psx_chain_stop = saved_stop;
            if (ran) return finish_run(cpu, addr, saved_active, saved_phase);
        }
    }
    return dispatch_slow(cpu, addr, stop_addr, saved_active, saved_phase);
}

/* The sentinel and every dispatch that compiled game code did not serve, out of line so that the
 * way into compiled code keeps a small frame. */
static __attribute__((noinline)) int dispatch_slow(CPUState* cpu, uint32_t addr, uint32_t stop_addr,
                                                   int saved_active, int saved_phase) {
    /* fp_before is left unset: it is filled before it is read. */
    DispatchRun run;
    run.cpu = cpu;
    run.addr = addr;
    run.entry = NULL;
    run.saved_active = saved_active;
    run.saved_phase = saved_phase;
    run.fp_pending = 0;

    if (addr == INTERP_SENTINEL_PC) {
        ++g_sentinel_reach_dirty;
        const int in_exc = psx_get_in_exception();
        if (!in_exc) ++g_sentinel_reach_traps;
        cpu->pc = 0;
        if (in_exc) {
            /* psx_exception_longjmp leaves without passing through finish, so the saved state has
               to be put back by hand first. */
            g_dirty_interp_active = run.saved_active;
            g_exec_phase = run.saved_phase;
            psx_exception_longjmp();
        }
        return finish(&run);
    }
    return dispatch_uncompiled(&run, stop_addr);
}

/* The rest of a dispatch that compiled game code did not serve. */
static int dispatch_uncompiled(DispatchRun* rp, uint32_t stop_addr) {
    CPUState* cpu = rp->cpu;
    const uint32_t addr = rp->addr;
    const uint32_t P = interp_phys(addr), M = interp_ram_fold(P);
    int in_text = 0;
    if (psx_game_address_in_text(addr)) {
        in_text = 1;
        psx_segment_miss_note(addr, psx_game_is_function_entry, cpu->gpr[INTERP_REG_RA],
                              cpu->gpr[INTERP_REG_SP], (uint32_t)s_frame_count);
    }
    /* A call served by an overlay ends here and so does not appear in the PC table or the dispatch
       bitmaps. */
    if (try_overlay_entry(rp, P)) return finish(rp);

    const int dirty = dirty_ram_is_dirty(P);
    if (!dirty && !in_text) {
        /* Clean RAM outside the game text is interpreted only if it plausibly holds code: above
           the overlay floor or between the first 64 KB and the game text, with a decodable word.
           Beyond the end of RAM nothing is fetched, and the 0xFFFFFFFF put in its place is
           rejected. */
        const uint32_t w = M < g_psx_ram_size ? interp_fetch(M) : 0xFFFFFFFFu;
        if (M < g_psx_ram_size &&
            (M >= g_overlay_region_floor || (M > 0xFFFFu && M < g_text_image_lo)) &&
            w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && interp_looks_decodable(w)) {
            dirty_ram_mark_executable_range(M, 4);
        } else {
            return leave_unhandled(rp);
        }
    }

    if (P < INTERP_KERNEL_AREA_END || P >= g_overlay_region_floor || dirty)
        ++g_dirty_window_dispatches;
    g_unsupported_seen = 0;
    /* Tested on the folded address, so mirrors of the first 64 KB count as kernel entries too. */
    const int kernel_entry = M <= 0xFFFFu;
    if (g_psx_mod_function_entry_hooks && psx_core_mod_function_entry(cpu, addr)) return finish(rp);

    DirtyRamPcEntry* e = pc_table_slot(P, 1);
    note_dispatch_bitmaps(addr, P);
    if (e) {
        ++e->dispatches;
        /* A block that ends at B followed by a dispatch to B raises dispatches but not entries.
           The CRC and the caller's ra are therefore those of the last arrival from elsewhere. */
        if (addr != g_dirty_interp_chain_target) {
            ++e->entries;
            uint32_t crc = 0;
            e->crc_valid = (uint8_t)(psx_overlay_resident_crc_at(P, &crc) != 0);
            e->crc = crc;
            e->last_ra = cpu->gpr[INTERP_REG_RA];
        }
    }
    rp->entry = e;
    g_dirty_interp_chain_target = 0;

    if (entry_poll_enabled()) {
        const uint32_t sr = cpu->cop0[PSX_COP0_SR];
        /* Polls at once when an unmasked interrupt is waiting and SR lets it through (bit 0
           enable, bit 10 hardware line). Otherwise each 64th dispatch that gets this far polls
           anyway. */
        int poll = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 1u) && (sr & 0x400u);
        if (!poll) poll = ((++s_interp_entry_poll) & 63u) == 0u;
        if (poll) {
            cpu->pc = addr;
            s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
            psx_check_interrupts_at(cpu, addr);
            if (cpu->pc == 0u) cpu->pc = addr;
            /* The check may have sent the guest elsewhere. Then nothing is interpreted at addr,
               and the new pc is returned as the result of a handled dispatch. Comparing physical
               addresses lets another segment's view of the same place carry on. */
            if (interp_phys(cpu->pc) != P) {
                ++g_dirty_ram_blocks_run;
                g_dirty_interp_chain_target = cpu->pc;
                interp_commit_pending(cpu);
                return finish(rp);
            }
        }
    }

    const int res = interpret(rp, stop_addr, in_text, kernel_entry);
    if (res < 0) return leave_unhandled(rp);
    return finish(rp);
}
