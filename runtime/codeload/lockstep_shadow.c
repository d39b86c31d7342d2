/* Lockstep shadow: records the guest memory accesses of a stretch of compiled code, replays the
 * stretch in the interpreter from a register snapshot against the recorded reads, compares its
 * writes and registers, and reports the first divergence (block level, function level, and the
 * record/replay pair the overlay shadow diff wraps around a native call). */
#include <stdio.h>
#include <string.h>

#include "interp_internal.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_ram_store.h"

/* The block check, the function check and the shadow pair share one trace buffer, one replay
   cursor and one set of mismatch fields, so their recordings must not overlap. In mode 1 the hooks
   append accesses; in mode 2 they feed recorded reads back and compare writes. The block check
   closes one recording and opens the next at leaders inside its window. The function check records
   from the first leader after ls_func_enter until ls_func_exit. The shadow pair is driven by its
   caller in the order record begin, record end, replay begin, replay end. */
static int g_ls_dirty_observe;

/* Lock-step's store hook: the stores' short path is held closed while a mode is on. */
static void set_mode(int mode) {
    /* Mode 0 passes accesses through, 1 records them and 2 replays them. Mode changes go through
       this function so that the store path is told about each one. */
    g_ls_mode = mode;
    psx_ram_store_hooks_changed();
}

/* One access in program order. A replay must repeat kind, size and address exactly; value is what
   a replayed read receives, or what a replayed write has to equal. */
typedef struct LsTraceEntry {
    uint8_t kind; /* 0 read, 1 write */
    uint8_t size;
    uint32_t addr;
    uint32_t value;
} LsTraceEntry;

/* A longer stretch sets s_ls_overflow instead of wrapping, because a replay needs the trace from
   its very first access. */
#define LS_TRACE_CAP 65536u
#define LS_DIV_TRACE 48u
static LsTraceEntry s_ls_trace[LS_TRACE_CAP];
/* The first is the number of recorded entries, the second the replay cursor. The cursor never
   passes the count, and equality means that the whole trace was consumed. */
static uint32_t s_ls_trace_n, s_ls_trace_idx;
/* Overflow and unreplayable disqualify a recording. s_ls_replay_done means the replay asked for an
   access after the last recorded one. */
static int s_ls_overflow, s_ls_unreplayable, s_ls_replay_done;
/* s_ls_m_kind is 1 for a read that does not match the trace, 2 for such a write, and 3 for a
   matching write with a different value. The report kinds use other numbers. */
static int s_ls_mismatch, s_ls_m_kind;
static uint32_t s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
static uint32_t s_ls_cur_pc; /* the replay position's guest pc, set by the replays */
/* The owner is 0 for nobody, 1 while the shadow pair records and 2 while it replays. */
static int s_ls_shadow_owner, s_ls_shadow_saw_exception;

/* Block level. */
static uint32_t s_ls_frame_lo, s_ls_frame_hi;
/* s_ls_prev_valid means a block recording is open, with its starting registers in s_ls_R0 and its
   address in s_ls_block. */
static int s_ls_record_only, s_ls_prev_valid;
static uint32_t s_ls_block;
static CPUState s_ls_R0;
/* Holds the first block divergence; once found is set, ls_at_leader starts no further checks. */
static struct {
    int found, kind;
    uint32_t frame, block, pc, addr, interp_expected, compiled_actual;
    int reg;
    uint64_t blocks_checked;
} s_ls_div;
static LsTraceEntry s_ls_div_trace[LS_DIV_TRACE];
static uint32_t s_ls_div_trace_n;
/* Cursor position in the full trace, so it can exceed the 48 entries copied for the report. */
static int s_ls_div_idx;

/* Function level. */
static uint32_t s_lsf_frame_lo, s_lsf_frame_hi;
/* Active spans from ls_func_enter to the next ls_func_exit; recording starts later, at the first
   leader in between. */
static int s_lsf_record_only, s_lsf_active, s_lsf_recording, s_lsf_saw_irq;
/* Nonzero while the function-level check has a frame window or a check running: with it clear
 * the way into compiled code skips both function hooks. */
int g_ls_func_watch;
/* An active check keeps the watch on even if the window is cleared meanwhile, so that the exit
   hook still runs and closes it. */
static void lsf_watch_sync(void) { g_ls_func_watch = s_lsf_frame_hi != 0u || s_lsf_active; }
static uint32_t s_lsf_entry, s_lsf_frame;
static CPUState s_lsf_R0;
/* Apart from the first divergence, this counts checked segments and the reasons others were
   skipped, so a result without a divergence can be weighed by how much was compared. */
static struct {
    int found, kind;
    uint32_t frame, entry, pc, addr, interp_expected, compiled_actual;
    int reg;
    uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict,
        skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
} s_lsf_div;
static LsTraceEntry s_lsf_div_trace[LS_DIV_TRACE];
static uint32_t s_lsf_div_trace_n;
static int s_lsf_div_idx;

/* Indexed by s_ls_div.kind, so the order must agree with the numbers block_replay stores: 4
   write-val, 5 read-addr, 6 write-addr, 7 trace-exhausted. */
static const char* const k_block_kinds[] = {"none",
                                            "reg",
                                            "hi",
                                            "lo",
                                            "write-val",
                                            "read-addr",
                                            "write-addr",
                                            "trace-exhausted",
                                            "compiled-extra-ops",
                                            "path-cap"};
static const char* const k_func_kinds[] = {"none",
                                           "gpr",
                                           "hi",
                                           "lo",
                                           "pc",
                                           "write-val",
                                           "read-addr",
                                           "write-addr",
                                           "trace-exhausted",
                                           "trace-leftover",
                                           "path-cap",
                                           "unsupported"};
/* The values are indexes into k_func_kinds; for example 8 selects "trace-exhausted". A new kind
   needs a name at the same index and a higher bound in ls_get_func_json. */
enum {
    LSF_GPR = 1,
    LSF_HI = 2,
    LSF_LO = 3,
    LSF_WRITE_VAL = 5,
    LSF_READ_ADDR = 6,
    LSF_WRITE_ADDR = 7,
    LSF_EXHAUSTED = 8,
    LSF_PATH_CAP = 10,
    LSF_UNSUPPORTED = 11
};

/* ---- Hooks ---------------------------------------------------------------------------------- */
static void note_mismatch(int kind, uint32_t addr, uint32_t expected, uint32_t actual) {
    /* Only the first mismatch is kept, since later ones may merely follow from it. */
    if (s_ls_mismatch) return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = addr;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

static void record(uint8_t kind, int size, uint32_t addr, uint32_t value) {
    if (s_ls_trace_n >= LS_TRACE_CAP) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = (LsTraceEntry){kind, (uint8_t)size, addr, value};
}

uint32_t ls_read_hook(uint32_t addr, int size, uint32_t value) {
    if (g_ls_mode == 2) {
        /* The trace has run out, so there is no real value to give. The 0 only lets the current
           instruction finish; the replay loops test s_ls_replay_done after the step and stop. */
        if (s_ls_trace_idx >= s_ls_trace_n) {
            s_ls_replay_done = 1;
            return 0;
        }
        const LsTraceEntry* e = &s_ls_trace[s_ls_trace_idx];
        if (e->kind == 0 && e->size == size && e->addr == addr) {
            ++s_ls_trace_idx;
            return e->value;
        }
        /* Expected is the interpreter's address and actual the recorded one. They can be equal
           when only the size or the kind differs. The cursor stays on the offending entry, so the
           report's index points at it. */
        note_mismatch(1, addr, addr, e->addr);
        return 0;
    }
    if (g_ls_mode == 1) record(0, size, addr, value);
    return value;
}

void ls_write_hook(uint32_t addr, int size, uint32_t value) {
    if (g_ls_mode == 2) {
        if (s_ls_trace_idx >= s_ls_trace_n) {
            s_ls_replay_done = 1;
            return;
        }
        const LsTraceEntry* e = &s_ls_trace[s_ls_trace_idx];
        if (e->kind == 1 && e->size == size && e->addr == addr) {
            ++s_ls_trace_idx;
            /* The cursor has already moved here, so after a value mismatch the index is one past
               the write concerned. */
            if (e->value != value) note_mismatch(3, addr, value, e->value);
            return;
        }
        note_mismatch(2, addr, addr, e->addr);
        return;
    }
    if (g_ls_mode == 1) record(1, size, addr, value);
}

/* An exception during a recording mixes the handler's accesses into the trace. The function check
   then skips its replay, while the shadow pair hands the flag to its caller. */
void ls_note_exception_entry(void) {
    if (s_lsf_active) s_lsf_saw_irq = 1;
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
}

static void trace_reset(void) {
    s_ls_trace_n = s_ls_trace_idx = 0;
    s_ls_overflow = s_ls_unreplayable = s_ls_replay_done = 0;
    s_ls_mismatch = 0;
}

/* ---- Shadow record/replay pair -------------------------------------------------------------- */
int ls_shadow_record_begin(void) {
    /* An open block recording also blocks the start, because trace_reset would wipe the entries it
       has gathered. */
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_lsf_active || s_ls_prev_valid)
        return 0;
    trace_reset();
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    set_mode(1);
    psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
    return 1;
}

/* Ends the recording but keeps the trace for the replay. The outputs are filled in even when the
   result is 0 because the trace overflowed or was marked unreplayable. */
int ls_shadow_record_end(int* count, int* saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    set_mode(0);
    s_ls_shadow_owner = 0;
    if (count) *count = (int)s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
    return !s_ls_overflow && !s_ls_unreplayable;
}

void ls_shadow_record_unreplayable(void) {
    if (s_ls_shadow_owner == 1) s_ls_unreplayable = 1;
}

int ls_shadow_replay_begin(void) {
    /* Replays whatever the last recording left, so nothing else may record in between. The trace
       length is kept and only the cursor and the verdict flags are reset. */
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable)
        return 0;
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    set_mode(2);
    psx_irq_quiet_forget();
    return 1;
}

int ls_shadow_replay_end(int* used, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual) {
    if (s_ls_shadow_owner != 2) return 0;
    /* Success needs the exact trace: no mismatch, no access beyond the end and no recorded access
       left over. */
    const int ok = !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
    set_mode(0);
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    if (used) *used = (int)s_ls_trace_idx;
    /* A failed replay with kind 0 consumed too few or too many accesses. The remaining outputs
       describe a mismatch only when kind is nonzero, as they are not cleared between replays. */
    if (kind) *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc) *pc = s_ls_m_pc;
    if (addr) *addr = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    return ok;
}

/* Leaves either half of the pair without a verdict. The trace itself stays until the next
   recording resets it. */
void ls_shadow_abort(void) {
    set_mode(0);
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

/* Begin and end nest by counting; a surplus end leaves the counter at zero. */
void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

/* Both bounds are inclusive frame numbers, and hi 0 turns the block check off. */
void ls_set_window(uint32_t lo, uint32_t hi) { s_ls_frame_lo = lo, s_ls_frame_hi = hi; }
void ls_set_record_only(int flag) { s_ls_record_only = flag; }
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo, s_lsf_frame_hi = hi;
    lsf_watch_sync();
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag; }

/* ---- Replay machinery ----------------------------------------------------------------------- */
typedef struct LsSaved {
    int seen;
    uint32_t upc, uinsn;
    const char* reason;
    uint32_t store_pc, func_addr;
    DirtyRamLdDelayRecord ld;
} LsSaved;

/* The replay runs the ordinary interpreter, which writes these globals, so they are set aside
   first. The pending load-delay record must be saved before it is discarded, or replay_leave could
   not put it back. */
static void replay_enter(LsSaved* s) {
    s->seen = g_unsupported_seen;
    s->upc = g_unsupported_pc;
    s->uinsn = g_unsupported_insn;
    s->reason = g_unsupported_reason;
    s->store_pc = g_debug_last_store_pc;
    s->func_addr = g_debug_current_func_addr;
    dirty_ram_ld_delay_save(&s->ld);
    dirty_ram_ld_delay_discard();
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_replay_done = 0;
    g_ls_replay_active = 1;
    set_mode(2);
    psx_irq_quiet_forget();
}

static void replay_leave(const LsSaved* s) {
    /* The trace cursor and mismatch fields are deliberately not restored, because the callers read
       them after leaving. */
    set_mode(0);
    g_ls_replay_active = 0;
    g_unsupported_seen = s->seen;
    g_unsupported_pc = s->upc;
    g_unsupported_insn = s->uinsn;
    g_unsupported_reason = s->reason;
    g_debug_last_store_pc = s->store_pc;
    g_debug_current_func_addr = s->func_addr;
    dirty_ram_ld_delay_restore(&s->ld);
}

/* One replayed step on cpu; returns 1 on a control transfer, -1 on a stop report. */
static int replay_step(CPUState* cpu) {
    uint32_t next = 0, word = 0;
    /* Set before execution so that a mismatch raised by a hook names the instruction that caused
       it. */
    s_ls_cur_pc = cpu->pc;
    /* Cleared for each step, so a nonzero value afterwards comes from this instruction. */
    g_unsupported_seen = 0;
    const uint32_t pc = cpu->pc;
    const int r = exec_one_cached(cpu, pc, &word, &next);
    if (g_unsupported_seen) return -1;
    /* Without a transfer the step's next address is taken over; after one, cpu->pc is left as the
       execution set it. */
    if (!r) cpu->pc = next;
    return r ? 1 : 0;
}

static void block_replay(uint32_t next_leader) {
    /* Works on a copy of the snapshot, so the live registers stay untouched by the replay. */
    CPUState c = s_ls_R0;
    LsSaved saved;
    c.pc = s_ls_block | 0x80000000u;
    replay_enter(&saved);
    /* The replay ends at a control transfer, a stop report, a mismatch, the end of the trace or
       the next leader. Using up all 512 steps or meeting a stop report is not in itself a
       divergence. */
    for (int n = 0; n < 512; ++n) {
        const int r = replay_step(&c);
        if (r != 0 || s_ls_mismatch || s_ls_replay_done) break;
        if (interp_phys(c.pc) == interp_phys(next_leader)) break;
    }
    const int mismatch = s_ls_mismatch, exhausted = s_ls_replay_done;
    replay_leave(&saved);
    ++s_ls_div.blocks_checked;
    if ((mismatch || exhausted) && !s_ls_div.found) {
        s_ls_div.found = 1;
        /* Translates the hook's kind into the report's: 1 becomes 5, 2 becomes 6, 3 becomes 4, and
           an exhausted trace is 7. A mismatch takes precedence over exhaustion. */
        s_ls_div.kind = mismatch ? (s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : 4) : 7;
        s_ls_div.frame = (uint32_t)s_frame_count;
        s_ls_div.block = s_ls_block;
        s_ls_div.pc = mismatch ? s_ls_m_pc : c.pc;
        s_ls_div.addr = s_ls_m_addr;
        s_ls_div.interp_expected = s_ls_m_exp;
        s_ls_div.compiled_actual = s_ls_m_act;
        s_ls_div.reg = 0;
        s_ls_div_trace_n = s_ls_trace_n < LS_DIV_TRACE ? s_ls_trace_n : LS_DIV_TRACE;
        memcpy(s_ls_div_trace, s_ls_trace, s_ls_div_trace_n * sizeof s_ls_trace[0]);
        s_ls_div_idx = (int)s_ls_trace_idx;
    }
}

/* Called at the start of a compiled block with its registers. While a function check is active the
   block check does nothing, and the call serves only to start the function's recording. */
void ls_at_leader(uint32_t block_pc, const CPUState* regs) {
    if (!s_lsf_active) {
        const uint32_t frame = (uint32_t)s_frame_count;
        const int in_window =
            s_ls_frame_hi != 0u && frame >= s_ls_frame_lo && frame <= s_ls_frame_hi;
        if (in_window && !s_ls_div.found && regs && !g_ls_replay_active) {
            if (s_ls_prev_valid) {
                /* Recording must stop before block_replay, whose own accesses would otherwise be
                   appended to the trace. */
                set_mode(0);
                s_ls_prev_valid = 0;
                if (s_ls_record_only)
                    ++s_ls_div.blocks_checked;
                else
                    block_replay(block_pc);
                if (s_ls_div.found) return;
            }
            const uint32_t p = interp_phys(block_pc);
            /* Only blocks in RAM above the first 64 KB are recorded. */
            if (!g_ls_dirty_observe && p > 0xFFFFu && p < g_psx_ram_size) {
                s_ls_R0 = *regs;
                s_ls_block = block_pc;
                trace_reset();
                s_ls_prev_valid = 1;
                set_mode(1);
                psx_irq_quiet_forget();
            }
        } else if (!in_window && s_ls_prev_valid) {
            /* Outside the window the open recording is dropped without a replay. */
            s_ls_prev_valid = 0;
            set_mode(0);
        }
        return;
    }
    if (!s_lsf_recording && regs && !s_lsf_div.found && g_ls_mode == 0) {
        s_lsf_R0 = *regs;
        trace_reset();
        /* The check is re-anchored from the function's address to this leader, which matches the
           register snapshot. ls_func_exit compares its address with this value. */
        s_lsf_entry = block_pc | 0x80000000u;
        s_lsf_recording = 1;
        set_mode(1);
        psx_irq_quiet_forget();
    }
}

/* ---- Function level ------------------------------------------------------------------------- */
static void lsf_record_div(int kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual,
                           int reg, uint32_t steps) {
    if (s_lsf_div.found) return;
    s_lsf_div.found = 1;
    s_lsf_div.kind = kind;
    s_lsf_div.frame = s_lsf_frame;
    s_lsf_div.entry = s_lsf_entry;
    s_lsf_div.pc = pc;
    s_lsf_div.addr = addr;
    s_lsf_div.interp_expected = expected;
    s_lsf_div.compiled_actual = actual;
    s_lsf_div.reg = reg;
    s_lsf_div.steps = steps;
    s_lsf_div.trace_ops = s_ls_trace_n;
    s_lsf_div.replay_ops = s_ls_trace_idx;
    s_lsf_div_trace_n = s_ls_trace_n < LS_DIV_TRACE ? s_ls_trace_n : LS_DIV_TRACE;
    memcpy(s_lsf_div_trace, s_ls_trace, s_lsf_div_trace_n * sizeof s_ls_trace[0]);
    s_lsf_div_idx = (int)s_ls_trace_idx;
}

void ls_func_enter(uint32_t addr, const CPUState* cpu) {
    if (s_lsf_frame_hi == 0u || s_lsf_div.found || !cpu) return;
    /* The trace has room for one recording, so a function entered during another check is counted
       as a conflict and not checked itself. */
    if (g_ls_replay_active || g_ls_mode || s_lsf_active) {
        ++s_lsf_div.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_div.skipped_irq;
        return;
    }
    /* The frame is tested after the conflict and exception tests, so entries outside the window
       can be counted under those reasons too. */
    const uint32_t frame = (uint32_t)s_frame_count;
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        ++s_lsf_div.skipped_disabled;
        return;
    }
    const uint32_t p = interp_phys(addr);
    if (p < 0x10000u || p >= g_psx_ram_size) return;
    s_lsf_active = 1;
    lsf_watch_sync();
    s_lsf_recording = 0;
    s_lsf_saw_irq = 0;
    s_lsf_entry = addr;
    s_lsf_frame = frame;
}

static void lsf_replay(const CPUState* compiled) {
    CPUState c = s_lsf_R0;
    LsSaved saved;
    c.pc = s_lsf_entry;
    /* The compiled code's final pc serves as the replay's finish line. If it is 0 the replay
       cannot succeed and ends through one of the other outcomes. */
    const uint32_t exit_pc = compiled->pc;
    replay_enter(&saved);
    uint32_t steps = 0;
    int outcome = 0; /* 1 success */
    for (;;) {
        if (steps >= 250000u) {
            outcome = LSF_PATH_CAP;
            break;
        }
        /* Fetched before the step so that a stop report can show the instruction word that caused
           it. */
        const uint32_t insn = interp_fetch(c.pc);
        const int r = replay_step(&c);
        ++steps;
        if (r < 0) {
            outcome = LSF_UNSUPPORTED;
            /* Recorded inside the loop, which is why the outcome chain below has no branch for it. */
            lsf_record_div(LSF_UNSUPPORTED, c.pc, 0, 0, insn, 0, steps);
            break;
        }
        if (s_ls_mismatch) {
            outcome = s_ls_m_kind == 1   ? LSF_READ_ADDR
                      : s_ls_m_kind == 2 ? LSF_WRITE_ADDR
                                         : LSF_WRITE_VAL;
            break;
        }
        if (s_ls_replay_done) {
            outcome = LSF_EXHAUSTED;
            break;
        }
        /* Reaching the exit address is not enough: a loop may pass through it early, so the trace
           must be used up as well. Physical addresses are compared so that different mirrors of
           the same location match. */
        if (exit_pc != 0u && interp_phys(c.pc) == interp_phys(exit_pc) &&
            s_ls_trace_idx == s_ls_trace_n) {
            outcome = 1;
            break;
        }
    }
    const uint32_t used = s_ls_trace_idx;
    replay_leave(&saved);
    ++s_lsf_div.segments_checked;
    if (outcome == LSF_PATH_CAP) {
        lsf_record_div(LSF_PATH_CAP, c.pc, 0, exit_pc, c.pc, 0, 250000u);
    } else if (outcome == LSF_EXHAUSTED) {
        lsf_record_div(LSF_EXHAUSTED, c.pc, 0, s_ls_trace_n, used, 0, steps);
    } else if (outcome == LSF_READ_ADDR || outcome == LSF_WRITE_ADDR || outcome == LSF_WRITE_VAL) {
        lsf_record_div(outcome, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act, 0, steps);
    } else if (outcome == 1) {
        /* Final registers are compared only after a full replay. The lowest differing register is
           reported alone, then hi, then lo. */
        for (int r = 0; r < 32; ++r)
            if (c.gpr[r] != compiled->gpr[r]) {
                lsf_record_div(LSF_GPR, c.pc, 0, c.gpr[r], compiled->gpr[r], r, steps);
                return;
            }
        if (c.hi != compiled->hi)
            lsf_record_div(LSF_HI, c.pc, 0, c.hi, compiled->hi, 0, steps);
        else if (c.lo != compiled->lo)
            lsf_record_div(LSF_LO, c.pc, 0, c.lo, compiled->lo, 0, steps);
    }
}

void ls_func_exit(uint32_t addr, CPUState* cpu, int handled) {
    if (!s_lsf_active) return;
    /* The first exit closes the check whatever its address. One that does not belong to the entry
       is counted as a conflict and nothing is replayed. */
    s_lsf_active = 0;
    lsf_watch_sync();
    set_mode(0);
    const int recording = s_lsf_recording;
    s_lsf_recording = 0;
    /* The caller may pass the address without its top bit: 0x00012340 matches an entry of
       0x80012340. */
    if (addr != s_lsf_entry && (addr | 0x80000000u) != s_lsf_entry) {
        ++s_lsf_div.skipped_conflict;
        return;
    }
    /* The tests are ordered so that an exit adds to just one counter. In record-only mode a usable
       recording counts as checked without a replay, which leaves out the interpreter's cost. */
    if (!recording || !handled || !cpu)
        ++s_lsf_div.skipped_unhandled;
    else if (s_lsf_saw_irq)
        ++s_lsf_div.skipped_irq;
    else if (s_ls_overflow)
        ++s_lsf_div.skipped_overflow;
    else if (s_lsf_record_only)
        ++s_lsf_div.segments_checked;
    else
        lsf_replay(cpu);
}

/* ---- JSON ----------------------------------------------------------------------------------- */
static int json_trace(JsonWriter* w, const LsTraceEntry* t, uint32_t n) {
    /* An item such as "W4:80012340=00000001" with its comma stays well under 48 bytes. Stopping
       early drops the last items but leaves room to close the array and object. */
    for (uint32_t i = 0; i < n && jw_room(w) >= 48; ++i)
        jw_printf(w, "%s\"%c%u:%08X=%08X\"", i ? "," : "", t[i].kind ? 'W' : 'R', t[i].size,
                  t[i].addr, t[i].value);
    jw_printf(w, "]}");
    return jw_finish(w);
}

int ls_get_diverge_json(char* buf, int size) {
    JsonWriter w;
    jw_init(&w, buf, size > 0 ? (size_t)size : 0);
    const char* kind =
        (s_ls_div.kind >= 0 && s_ls_div.kind < 10) ? k_block_kinds[s_ls_div.kind] : "none";
    jw_printf(&w,
              "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
              "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
              "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
              s_ls_div.found, kind, s_ls_div.frame, s_ls_div.block, s_ls_div.pc, s_ls_div.addr,
              s_ls_div.interp_expected, s_ls_div.compiled_actual, s_ls_div.reg,
              (unsigned long long)s_ls_div.blocks_checked, s_ls_frame_lo, s_ls_frame_hi,
              s_ls_div_idx);
    return json_trace(&w, s_ls_div_trace, s_ls_div_trace_n);
}

int ls_get_func_json(char* buf, int size) {
    JsonWriter w;
    jw_init(&w, buf, size > 0 ? (size_t)size : 0);
    const char* kind =
        (s_lsf_div.kind >= 0 && s_lsf_div.kind < 12) ? k_func_kinds[s_lsf_div.kind] : "none";
    jw_printf(&w,
              "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
              "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
              "\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
              "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
              "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,"
              "\"trace\":[",
              s_lsf_div.found, kind, s_lsf_div.frame, s_lsf_div.entry, s_lsf_div.pc, s_lsf_div.addr,
              s_lsf_div.interp_expected, s_lsf_div.compiled_actual, s_lsf_div.reg,
              (unsigned long long)s_lsf_div.segments_checked,
              (unsigned long long)s_lsf_div.skipped_irq,
              (unsigned long long)s_lsf_div.skipped_overflow,
              (unsigned long long)s_lsf_div.skipped_unhandled,
              (unsigned long long)s_lsf_div.skipped_conflict,
              (unsigned long long)s_lsf_div.skipped_disabled, s_lsf_frame_lo, s_lsf_frame_hi,
              s_lsf_div.trace_ops, s_lsf_div.replay_ops, s_lsf_div.steps, s_lsf_div_idx);
    return json_trace(&w, s_lsf_div_trace, s_lsf_div_trace_n);
}
