/* The shadow diff: in diff mode a candidate's guest function runs in the interpreter for real,
 * then the shard's native version is replayed on a scratch copy of the CPU state (device accesses,
 * cycles, instruction cache and GTE side effects replayed from what the interpreter recorded) and
 * the two end states are compared. A candidate that diverges is interpreted from then on; one that
 * passes 32 comparisons runs natively. Also the escape clean-ups the exception paths call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "gte_hooks.h"
#include "interp_api.h"
#include "interrupts.h"
#include "json_writer.h"
#include "overlay_internal.h"
#include "psx_clock.h"
#include "psx_icache.h"
#include "psx_env.h"

/* Runs one guest function twice and compares the results. ovl_diff_selected decides whether a
   candidate is due; ovl_shadow_compare then interprets the function on the real CPU state with the
   recorders on, replays the native code on a copy, and lets first_difference judge the two. enter
   and leave bracket this and share s_saved, s_in_shadow and s_shadow_cand. If control jumps out
   midway, the escape fix-ups do the restoring that the normal end would have done. After a
   completed comparison the guest goes on from the interpreter's result, whatever the verdict. */
static int s_diff_mode;
static uint32_t s_diff_addr;
static int s_in_shadow;
/* Holds the candidate's index during the native replay and -1 otherwise. s_in_shadow is also set
   during the interpreter pass, so the two together tell which half is running. */
static int s_shadow_cand = -1;
static uint64_t s_epoch;
static int s_sched_bail;
static uint64_t s_calls, s_divergences, s_device_skips;
static uint32_t s_escapes, s_native_escapes;
static int s_detail_captured;
static uint32_t s_detail_addr;
/* Both register sets of the first divergence: general registers 0 to 31, hi, lo. */
static uint32_t s_detail_native[34], s_detail_interp[34];

/* There is a single slot of saved globals, so a comparison must not begin inside another: enter
   would overwrite the values that the outer one has to put back. */
typedef struct ShadowSaved {
    int suppress;
    int native_exec;
    int32_t mmio_watch;
    int exec_phase;
    int call_bail;
    uint32_t current_func;
    OvlIrqState irq;
} ShadowSaved;
static ShadowSaved s_saved;

/* The initializer in ovl_shadow_compare lists its values by position, so the field order here and
   there must change together. */
typedef struct Divergence {
    uint64_t seq;
    uint32_t addr;
    int32_t kind;
    int32_t index;
    uint64_t cycle_native, cycle_interp;
    uint32_t reg_native, reg_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
} Divergence;
static Divergence s_div[512];
static int s_div_n;

void overlay_loader_set_diff_mode(int on) { s_diff_mode = on ? 1 : 0; }

void ovl_shadow_read_switches(void) {
    const char* v = psx_env("PSX_OVERLAY_DIFF");
    /* Just the first character is looked at, so a value starting with 0 leaves the mode as it was;
       this switch cannot turn it off. */
    if (v && *v && *v != '0') {
        s_diff_mode = 1;
        ovl_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    const char* a = psx_env("PSX_OVERLAY_DIFF_ADDR");
    if (a && *a) {
        /* Base 0 takes the number's form from its prefix, so hexadecimal needs 0x. Text without a
           number gives 0, which means no restriction. */
        s_diff_addr = (uint32_t)strtoul(a, NULL, 0);
        ovl_msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_diff_addr);
    }
}

/* Call this outside a comparison: it clears s_in_shadow without the restoring that leave does.
   s_epoch and s_sched_bail are left alone because enter sets both afresh. */
void ovl_shadow_reset(void) {
    s_diff_mode = 0;
    s_diff_addr = 0;
    s_in_shadow = 0;
    s_shadow_cand = -1;
    s_calls = s_divergences = s_device_skips = 0;
    s_escapes = s_native_escapes = 0;
    s_detail_captured = 0;
    s_detail_addr = 0;
    memset(s_detail_native, 0, sizeof s_detail_native);
    memset(s_detail_interp, 0, sizeof s_detail_interp);
    s_div_n = 0;
}

int32_t psx_overlay_shadow_diff_active(void) { return s_in_shadow; }
int ovl_shadow_in_run(void) { return s_in_shadow; }
int ovl_shadow_candidate(void) { return s_shadow_cand; }

static int overlaps(const PsxOverlayCandidate* a, const PsxOverlayCandidate* b) {
    for (int i = 0; i < a->nranges; ++i)
        for (int j = 0; j < b->nranges; ++j)
            if (a->lo[i] < b->lo[j] + b->len[j] && b->lo[j] < a->lo[i] + a->len[i]) return 1;
    return 0;
}

/* Whether a candidate is compared: diff mode on, and the diff address (when set) names it. */
int ovl_diff_selected(int ci) {
    if (!s_diff_mode) return 0;
    const PsxOverlayCandidate* c = &g_ovl_cand[ci];
    /* Without a diff address a candidate is due until it has 32 passes, and a divergence sets that
       count back to 0. With an address set the count is not consulted, so the candidate stays
       under comparison. */
    if (!s_diff_addr) return c->diff_passes < 32;
    const uint32_t A = s_diff_addr & 0x1FFFFFFFu;
    if (A == c->entry) return 1;
    for (int r = 0; r < c->nranges; ++r)
        if (A >= c->lo[r] && A < c->lo[r] + c->len[r]) return 1;
    /* The address may also be the entry of another candidate whose ranges overlap this one's; then
       this one is compared too. */
    for (int other = ovl_entry_chain(A); other >= 0; other = g_ovl_cand[other].next)
        if (overlaps(&g_ovl_cand[other], c)) return 1;
    return 0;
}

static void enter(CPUState* cpu) {
    s_in_shadow = 1;
    s_epoch = psx_exception_setjmp_epoch();
    s_sched_bail = 0;
    s_saved.native_exec = overlay_loader_get_native_exec();
    s_saved.mmio_watch = g_shadow_mmio_watch;
    s_saved.exec_phase = g_exec_phase;
    s_saved.call_bail = g_psx_call_bail;
    s_saved.current_func = g_debug_current_func_addr;
    /* Saving has to come before suppressing, or leave would restore the suppressed state. */
    ovl_irq_state_save(&s_saved.irq);
    ovl_irq_suppress_set(1);
    overlay_loader_set_native_exec(0);
    (void)cpu;
}

/* Puts back just native execution and the interrupt state. The call bail flag and the current
   function are restored by ovl_shadow_compare after the replay, and by escape_cleanup after a
   jump. */
static void leave(void) {
    s_in_shadow = 0;
    s_shadow_cand = -1;
    overlay_loader_set_native_exec(s_saved.native_exec);
    ovl_irq_state_restore(&s_saved.irq);
}

/* The first difference between the replayed and the interpreted state (0 none), with its index
 * and the two values. */
static int first_difference(const CPUState* n, const CPUState* i, uint64_t cyc_native,
                            uint64_t cyc_interp, int* index, uint32_t* vn, uint32_t* vi) {
    *index = -1;
    /* Each return uses the comma operator: the values are stored first and the last operand, the
       kind, is returned. Testing stops at the first mismatch, so a wrong register hides a wrong
       cycle count, which is tested last. */
    if (n->pc != i->pc) return *vn = n->pc, *vi = i->pc, 1;
    for (int r = 0; r < 32; ++r)
        if (n->gpr[r] != i->gpr[r]) return *index = r, *vn = n->gpr[r], *vi = i->gpr[r], 2;
    if (n->hi != i->hi) return *vn = n->hi, *vi = i->hi, 3;
    if (n->lo != i->lo) return *vn = n->lo, *vi = i->lo, 4;
    for (int r = 0; r < 32; ++r)
        if (n->cop0[r] != i->cop0[r]) return *index = r, *vn = n->cop0[r], *vi = i->cop0[r], 5;
    for (int r = 0; r < 32; ++r)
        if (n->gte_data[r] != i->gte_data[r])
            return *index = r, *vn = n->gte_data[r], *vi = i->gte_data[r], 6;
    for (int r = 0; r < 32; ++r)
        if (n->gte_ctrl[r] != i->gte_ctrl[r])
            return *index = r, *vn = n->gte_ctrl[r], *vi = i->gte_ctrl[r], 7;
    if (n->muldiv_ready_cycle != i->muldiv_ready_cycle)
        return *vn = (uint32_t)n->muldiv_ready_cycle, *vi = (uint32_t)i->muldiv_ready_cycle, 8;
    if (n->gte_ready_cycle != i->gte_ready_cycle)
        return *vn = (uint32_t)n->gte_ready_cycle, *vi = (uint32_t)i->gte_ready_cycle, 9;
    for (int r = 0; r < 32; ++r) /* element 32 is a sink, never read */
        if (n->ld_delay[r] != i->ld_delay[r])
            return *index = r, *vn = n->ld_delay[r], *vi = i->ld_delay[r], 10;
    if (n->ld_cur != i->ld_cur) return *vn = n->ld_cur, *vi = i->ld_cur, 11;
    if (n->ld_which_prev != i->ld_which_prev)
        return *vn = n->ld_which_prev, *vi = i->ld_which_prev, 12;
    if (n->ld_which_t != i->ld_which_t) return *vn = n->ld_which_t, *vi = i->ld_which_t, 13;
    if (n->ld_which_t != PSX_LD_NONE && n->ld_absorb != i->ld_absorb) /* read only then */
        return *vn = n->ld_absorb, *vi = i->ld_absorb, 14;
    if (cyc_native != cyc_interp) return *vn = (uint32_t)cyc_native, *vi = (uint32_t)cyc_interp, 15;
    return 0;
}

void ovl_shadow_compare(CPUState* cpu, int ci, uint32_t address) {
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    /* The return address is read now because the function may overwrite register 31 before it
       ends. */
    const uint32_t stop = cpu->gpr[31];
    enter(cpu);
    CPUState* saved = (CPUState*)malloc(2 * sizeof *saved);
    if (!saved) {
        /* Without memory the function is still interpreted, since the guest needs its effects;
           just the comparison is given up. The same holds below when a recorder does not start. */
        ++s_device_skips;
        dirty_ram_dispatch(cpu, address, stop);
        leave();
        return;
    }
    CPUState* interp = saved + 1;
    *saved = *cpu;
    const uint64_t start = psx_get_cycle_count();

    const int icache = psx_icache_shadow_record_begin();
    const int ls = icache && ls_shadow_record_begin();
    if (!ls) {
        dirty_ram_dispatch(cpu, address, stop);
        ++s_calls;
        ++s_device_skips;
        psx_icache_shadow_abort();
        free(saved);
        leave();
        return;
    }
    dirty_ram_dispatch(cpu, address, stop);
    int ops = 0, touched = 0;
    const int recorded = ls_shadow_record_end(&ops, &touched);
    ++s_calls;
    *interp = *cpu;
    const uint64_t end_interp = psx_get_cycle_count();
    /* Nothing is compared when the recording failed or touched was set. cpu already holds the
       interpreter's result, so the guest can go on, and the candidate's pass count stays as it
       was. */
    if (!recorded || touched) {
        ++s_device_skips;
        psx_icache_shadow_abort();
        free(saved);
        leave();
        return;
    }

    CPUState scratch = *saved;
    int replayed = 0, replay_ok = 0;
    uint64_t end_native = 0;
    /* Each replay starts only if the one before it did. The flags then let the code below end just
       those that started, in reverse order. */
    const int r_ls = ls_shadow_replay_begin();
    const int r_ic = r_ls && psx_icache_shadow_replay_begin();
    const int r_cy = r_ic && psx_cycle_replay_begin(start);
    const int r_gte = r_cy && gte_replay_side_effects_begin();
    if (r_gte) {
        s_shadow_cand = ci;
        void (*outer)(void) = g_overlay_flush_pending_cycles;
        const int phase = g_exec_phase;
        /* The outer hook is called before it is replaced, so what it has pending is not left to
           the candidate's own hook. It is put back after the native call. */
        if (outer) outer();
        psx_exec_set_overlay_flush(
            (c->dll >= 0 && c->dll < OVL_MAX_LOADED) ? g_ovl_dll_flush[c->dll] : NULL);
        g_exec_phase = 2;
        c->fn(&scratch);
        /* The candidate's pending cycles must be flushed before psx_cycle_replay_end takes the
           final count, or the native side would come out short. */
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        psx_exec_set_overlay_flush(outer);
        g_exec_phase = phase;
        /* Native code can return with pc naming a further target, which is dispatched here until
           pc is 0 or the return address, or a bail is raised. Clearing pc before each dispatch
           makes a nonzero value afterwards a new target. The limit of 8192 rounds ends a chain
           that never gets back. */
        for (int n = 0; n < 8192 && scratch.pc != 0 && !g_psx_call_bail && scratch.pc != stop;
             ++n) {
            const uint32_t pc = scratch.pc;
            scratch.pc = 0;
            g_exec_phase = 3;
            psx_dispatch_call(&scratch, pc, stop);
        }
        g_exec_phase = phase;
        s_shadow_cand = -1;
        replayed = 1;
    }
    if (r_gte) gte_replay_side_effects_end();
    if (r_cy) end_native = psx_cycle_replay_end();
    if (r_ic) psx_icache_shadow_replay_end();
    int replay_used = 0, trace_kind = 0;
    uint32_t trace_pc = 0, trace_addr = 0, trace_expected = 0, trace_actual = 0;
    if (r_ls)
        replay_ok = ls_shadow_replay_end(&replay_used, &trace_kind, &trace_pc, &trace_addr,
                                         &trace_expected, &trace_actual);
    psx_icache_shadow_abort();
    g_debug_current_func_addr = s_saved.current_func;
    /* The replay may have raised this flag through
       overlay_loader_shadow_native_thread_switch_bail; left set, it would reach the code that runs
       after the comparison. */
    g_psx_call_bail = s_saved.call_bail;

    int index = -1;
    uint32_t vn = 0, vi = 0;
    /* Kind 16 stands when the replay did not start or reported failure; the states are then not
       compared. Cycles are passed as time elapsed since start: with start at 1000 and ends at 1040
       and 1042, 40 is set against 42, which gives kind 15 if all else agrees. */
    int kind = 16;
    if (replayed && replay_ok)
        kind = first_difference(&scratch, interp, end_native - start, end_interp - start, &index,
                                &vn, &vi);
    /* A replay cut short by a thread switch does not count as a pass, even when the end states
       agree. A difference found earlier keeps its own kind. */
    if (kind == 0 && s_sched_bail) kind = 18;
    if (kind == 0) {
        if (c->diff_passes < 32) ++c->diff_passes;
    } else {
        ++s_divergences;
        c->diff_passes = 0;
        c->device_touch = 1;
        /* This applies whatever the kind, as long as a bail was raised. The valid count drops only
           when the state was 0, so a candidate already taken out of it is not subtracted again. */
        if (s_sched_bail && c->state != 2) {
            if (c->state == 0 && g_ovl_valid_count > 0) --g_ovl_valid_count;
            c->state = 2;
            ovl_msg("blacklist shadow scheduler divergence 0x%08X", c->entry);
        }
        /* Only the first divergence since the reset is kept in detail; later ones add to the
           counter and, while there is room, to the records. */
        if (!s_detail_captured) {
            s_detail_captured = 1;
            s_detail_addr = c->entry;
            for (int r = 0; r < 32; ++r) {
                s_detail_native[r] = scratch.gpr[r];
                s_detail_interp[r] = interp->gpr[r];
            }
            s_detail_native[32] = scratch.hi;
            s_detail_interp[32] = interp->hi;
            s_detail_native[33] = scratch.lo;
            s_detail_interp[33] = interp->lo;
        }
        int same_entry = 0;
        /* One entry gets at most 16 of the 512 records, so a function that keeps diverging cannot
           fill the table: that takes at least 32 different entries. */
        for (int i = 0; i < s_div_n; ++i) same_entry += s_div[i].addr == c->entry;
        if (s_div_n < 512 && same_entry < 16)
            s_div[s_div_n++] = (Divergence){s_calls,
                                            c->entry,
                                            kind,
                                            index,
                                            end_native - start,
                                            end_interp - start,
                                            vn,
                                            vi,
                                            (uint32_t)ops,
                                            (uint32_t)replay_used,
                                            trace_kind,
                                            trace_pc,
                                            trace_addr,
                                            trace_expected,
                                            trace_actual};
    }
    free(saved);
    leave();
}

/* ---- Escapes ---- */

static void escape_cleanup(void) {
    /* An escape during the native replay costs the candidate its passes; one during the
       interpreter pass does not. leave has to stay last, because it resets s_shadow_cand, which is
       tested twice before that. */
    if (s_shadow_cand >= 0) {
        g_ovl_cand[s_shadow_cand].diff_passes = 0;
        g_ovl_cand[s_shadow_cand].device_touch = 1;
    }
    gte_replay_side_effects_end();
    if (psx_cycle_replay_active()) psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_escapes;
    if (s_shadow_cand >= 0) {
        ++s_native_escapes;
        gte_precision_speculative_end();
    }
    g_shadow_mmio_watch = s_saved.mmio_watch;
    g_exec_phase = s_saved.exec_phase;
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.current_func;
    leave();
}

/* The hook is cleared before it is called, so no pointer to it stays behind once the native code
   is left. Both fix-ups call this first, while a cycle replay that was running is still active. */
static void flush_pending(void) {
    void (*flush)(void) = g_overlay_flush_pending_cycles;
    psx_exec_set_overlay_flush(NULL);
    if (flush) flush();
}

/* Ends the comparison only if it began at the given epoch or later. With s_epoch 5, an epoch of 5
   or 4 cleans up, while 6 leaves the comparison running. */
void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    flush_pending();
    if (s_in_shadow && s_epoch >= epoch) escape_cleanup();
}

/* Unlike the fix-up above, this one makes no epoch test: a comparison in progress is always ended. */
void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_pending();
    if (s_in_shadow) escape_cleanup();
}

/* Returns 0 outside the native replay, the interpreter pass included, and changes nothing. During
   the replay it raises the bail flag, which stops the dispatch loop in ovl_shadow_compare, and
   marks the run so that it cannot pass. */
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_in_shadow || s_shadow_cand < 0) return 0;
    s_sched_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* first_address) {
    if (calls) *calls = s_calls;
    if (divergences) *divergences = s_divergences;
    /* An address of 0 means that no divergence has been captured since the reset. */
    if (first_address) *first_address = s_detail_captured ? s_detail_addr : 0;
}

int overlay_loader_shadow_divergence(int i, uint32_t* addr, int* kind, int* index) {
    if (i < 0 || i >= s_div_n) return 0;
    if (addr) *addr = s_div[i].addr;
    if (kind) *kind = s_div[i].kind;
    if (index) *index = s_div[i].index;
    return 1;
}

int overlay_loader_dump_shadow(char* buf, size_t size) {
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(
        &o,
        "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
        "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_"
        "native\":%u,"
        "\"records\":[",
        s_diff_mode, (unsigned long long)s_calls, (unsigned long long)s_divergences,
        (unsigned long long)s_device_skips, (unsigned long long)overlay_loader_diff_gated(),
        s_in_shadow, overlay_loader_get_native_exec(), s_escapes, s_native_escapes);
    for (int i = 0; i < s_div_n && jw_room(&o) >= 200; ++i) {
        const Divergence* d = &s_div[i];
        /* reg repeats index only for kind 2, a general register, and is -1 otherwise. The RAM
           fields are constants, as first_difference does not look at RAM. */
        jw_printf(
            &o,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_"
            "native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%"
            "08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%"
            "u,"
            "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
            "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)d->seq, d->addr, d->kind, d->index,
            d->kind == 2 ? d->index : -1, d->reg_native, d->reg_interp, d->kind == 3, d->kind == 4,
            -1ll, 0u, 0u, (unsigned long long)d->cycle_native, (unsigned long long)d->cycle_interp,
            d->trace_ops, d->replay_ops, d->trace_kind, d->trace_pc, d->trace_addr,
            d->trace_expected, d->trace_actual);
    }
    jw_printf(&o, "]}");
    return jw_finish(&o);
}

int overlay_loader_dump_shadow_detail(char* buf, size_t size) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                          "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                          "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                          "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(&o, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured,
              s_detail_addr);
    int first = 1;
    for (int r = 0; r < 32; ++r) {
        /* Equal registers are left out, so the comma depends on first and not on r. Before a
           capture both sets are zero and the list is empty, while hi and lo are always written. */
        if (s_detail_native[r] == s_detail_interp[r]) continue;
        jw_printf(&o, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                  first ? "" : ",", r, names[r], s_detail_native[r], s_detail_interp[r]);
        first = 0;
    }
    jw_printf(&o,
              "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%"
              "08X\",\"interp\":\"0x%08X\"}}",
              s_detail_native[32], s_detail_interp[32], s_detail_native[33], s_detail_interp[33]);
    return jw_finish(&o);
}
