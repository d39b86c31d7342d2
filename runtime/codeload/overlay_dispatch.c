/* Dispatch into shards: whether a loaded shard may run a guest address natively (segment, CRC
 * and page generations, continuation mode, switches), the miss cache, region loads on a miss,
 * the protocol of a native call, the interrupt-check callbacks of shard code and the store hook
 * that blacklists self-modifying shard code. Every doubt falls back to the interpreter. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "interp_api.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_dirty_ram.h"
#include "overlay_fp_log.h"
#include "overlay_internal.h"
#include "psx_env.h"

/* Decides for a guest address whether loaded native code runs it or the caller must interpret it,
   with 0 as the answer for interpret. Both entry points, overlay_loader_dispatch and
   overlay_loader_call_native, go through dispatch_seg, which tries an exact entry, then a range
   match in continuation mode, then one region load and a second search, and last records a miss. A
   candidate's state steers this: 0 may run, 1 is stale until its bytes hash correctly again, 2 is
   barred for good. native_call keeps a stack of running candidates, which the interrupt callbacks
   and the store hook read. ovl_dispatch_reset has to come before ovl_dispatch_read_switches,
   because it clears the block list and the switches. */
static uint32_t g_ovl_code_write_gen = 1;

#define MISS_SLOTS 16384
#define RANGE_SLOTS 16384
#define ACTIVE_MAX 64
#define BLOCK_MAX 64

/* An entry counts only while the address and all three generations agree, so moving one generation
   voids the whole table without touching it. A zeroed slot cannot match, since the write and
   loader generations are never left at 0. */
static struct { uint32_t addr, code_gen, write_gen, loader_gen; } s_miss[MISS_SLOTS];
/* Remembers which candidate last answered for a segment and address. A stored candidate of -1 is
   not taken as an answer: the search runs again. */
static struct {
    uint32_t key, gen;
    int32_t cand;
} s_range_cache[RANGE_SLOTS];
/* Indices into g_ovl_cand of the native calls now running, outermost first. */
static int s_active[ACTIVE_MAX];
static int s_active_depth;
/* Entry of the innermost running native call; native_call restores the outer value on return,
   which is 0 at top level. */
static uint32_t s_inprogress;
static uint32_t s_block[BLOCK_MAX];
static int s_block_n;
static uint64_t s_block_hits;
static int s_native_exec = 1;

static int s_irq_suppress, s_irq_cdrom_only, s_irq_defer_cdrom, s_irq_post_pump;
static uint32_t s_irq_ratelimit, s_irq_calls, s_irq_budget;
/* All ones means that no check has been made yet, so the first check under a cycle budget passes
   at once. */
static uint64_t s_irq_last_check = (uint64_t)-1;
static uint64_t s_ci_skip_unit, s_ci_skip_suppressed, s_ci_skip_nothing, s_ci_skip_sr,
    s_ci_skip_nodelivery, s_ci_entered, s_irq_suppressed_count;

static uint64_t s_diff_gated;
/* Below zero means the switch has not been read; the first hot_note after a reset reads it. */
static int s_hot_on;
static struct {
    uint32_t entry;
    uint64_t count;
} s_hot[256];
static uint64_t s_disp_native, s_disp_interp, s_would_run, s_stale_blocked, s_fastpath,
    s_seg_native, s_seg_alias_interp, s_native_calls;
static int s_rehash, s_rehash_miss, s_invalidations, s_revalidations, s_selfmod;
static uint32_t s_smc_pc, s_smc_addr, s_smc_size;

/* The dispatch probe: what the range path did with one armed PC. */
static struct {
    uint32_t pc;
    int armed;
    uint64_t count;
    uint32_t found;
    int cand, nranges, matched, outcome, in_range;
} s_probe;

void ovl_dispatch_reset(void) {
    memset(s_miss, 0, sizeof s_miss);
    memset(s_range_cache, 0, sizeof s_range_cache);
    s_active_depth = 0;
    s_inprogress = 0;
    s_block_n = 0;
    s_block_hits = 0;
    s_native_exec = 1;
    s_irq_suppress = s_irq_cdrom_only = s_irq_defer_cdrom = s_irq_post_pump = 0;
    s_irq_ratelimit = s_irq_calls = s_irq_budget = 0;
    s_irq_last_check = (uint64_t)-1;
    s_hot_on = -1;
    memset(s_hot, 0, sizeof s_hot);
    s_disp_native = s_disp_interp = s_would_run = s_stale_blocked = s_fastpath = 0;
    s_seg_native = s_seg_alias_interp = s_native_calls = 0;
    s_rehash = s_rehash_miss = s_invalidations = s_revalidations = s_selfmod = 0;
    g_ovl_code_write_gen = 1;
    g_ovl_loader_gen = 1;
    s_diff_gated = 0;
    memset(&s_probe, 0, sizeof s_probe);
    ovl_native_ring_clear();
    ovl_shadow_reset();
}

/* Only the first character counts: "0" and "0x1" both read as off, while "off" reads as on. */
static int env_on(const char* name) {
    const char* v = psx_env(name);
    return v && *v && *v != '0';
}

/* Returns the list length, which stays the same for a duplicate, or -1 when the list is full. The
   segment bits are dropped, so 0x80010000 and 0xA0010000 are one entry. */
int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_block_n; ++i)
        if (s_block[i] == p) return s_block_n;
    if (s_block_n >= BLOCK_MAX) return -1;
    s_block[s_block_n++] = p;
    return s_block_n;
}

void overlay_loader_native_block_clear(void) {
    s_block_n = 0;
    s_block_hits = 0;
}

/* Copies at most max entries but returns the full length, so a null buffer can be used to ask for
   the size first. */
int overlay_loader_native_block_list(uint32_t* out, int max) {
    for (int i = 0; out && i < s_block_n && i < max; ++i) out[i] = s_block[i];
    return s_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_block_hits; }

/* Expects an address without segment bits, the form in which the list holds them. A match also
   raises the hit counter, so asking is not free of side effects. */
static int blocked(uint32_t physical) {
    for (int i = 0; i < s_block_n; ++i)
        if (s_block[i] == physical) {
            ++s_block_hits;
            return 1;
        }
    return 0;
}

void ovl_dispatch_read_switches(void) {
    const char* list = psx_env("PSX_NATIVE_BLOCK");
    if (list && *list) {
        int added = 0;
        /* strtok writes into its input, and the original list is still needed for the message
           below, so a copy is split. */
        char* copy = strdup(list);
        for (char* tok = copy ? strtok(copy, ", \t") : NULL; tok; tok = strtok(NULL, ", \t")) {
            /* Base 0 accepts 0x-prefixed hex as well as decimal, and reads a leading 0 as octal.
               Text that is not a number gives 0 and is skipped. */
            const uint32_t v = (uint32_t)strtoul(tok, NULL, 0);
            const int before = s_block_n;
            /* The returned length exceeds the old one only for a new address, so duplicates and a
               full list are left out of the count. */
            if (v && overlay_loader_native_block_add(v) > before) ++added;
        }
        free(copy);
        ovl_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", added,
                added == 1 ? "y" : "ies", list);
    }
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        s_native_exec = 0;
        ovl_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    /* Full suppression wins over a rate limit: the limit is read only when this switch is off. */
    if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s_irq_suppress = 1;
        s_irq_ratelimit = 0;
        ovl_msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (psx_env("PSX_OVERLAY_IRQ_RATELIMIT") && *psx_env("PSX_OVERLAY_IRQ_RATELIMIT")) {
        uint32_t n = (uint32_t)strtoul(psx_env("PSX_OVERLAY_IRQ_RATELIMIT"), NULL, 0);
        s_irq_suppress = 1;
        /* A limit of 0 would mean that no check passes at all, so 0 is raised to 1, which lets
           each check through. */
        s_irq_ratelimit = n ? n : 1;
        ovl_msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
                s_irq_ratelimit);
    }
    if (psx_env("PSX_OVERLAY_IRQ_BUDGET") && *psx_env("PSX_OVERLAY_IRQ_BUDGET")) {
        s_irq_budget = (uint32_t)strtoul(psx_env("PSX_OVERLAY_IRQ_BUDGET"), NULL, 0);
        ovl_msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                s_irq_budget);
    }
    if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_cdrom_only = 1;
        ovl_msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        ovl_msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_pump = 1;
        ovl_msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    ovl_shadow_read_switches();
}

void overlay_loader_set_native_exec(int on) { s_native_exec = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }
uint32_t overlay_loader_get_inprogress(void) { return s_inprogress; }

void overlay_loader_native_nesting(int* depth, uint32_t* running_entry) {
    if (depth) *depth = s_active_depth;
    if (running_entry) *running_entry = s_inprogress;
}

/* An out-of-range depth is ignored, but the running entry is set regardless. The stack slots
   themselves are not rewritten, so the depth must be one read earlier through
   overlay_loader_native_nesting whose slots still hold the same calls. */
void overlay_loader_set_native_nesting(int depth, uint32_t running_entry) {
    if (depth >= 0 && depth <= ACTIVE_MAX) s_active_depth = depth;
    s_inprogress = running_entry;
}
uint32_t overlay_loader_native_inprogress(void) { return s_inprogress; }

/* Covers just the suppress flag and the two counts that move with it. The rate limit, the cycle
   budget and the CDROM switches are not part of the saved state. */
void ovl_irq_state_save(OvlIrqState* out) {
    out->suppress = s_irq_suppress;
    out->calls = s_irq_calls;
    out->suppressed = s_irq_suppressed_count;
}

void ovl_irq_state_restore(const OvlIrqState* in) {
    s_irq_suppress = in->suppress;
    s_irq_calls = in->calls;
    s_irq_suppressed_count = in->suppressed;
}

void ovl_irq_suppress_set(int on) { s_irq_suppress = on ? 1 : 0; }

/* A limit of zero or less is stored as 0, which together with suppress skips all gated checks. The
   call count restarts, so a limit of 4 next lets the fourth call through. */
void overlay_loader_set_irq_suppress(int suppress, int ratelimit) {
    s_irq_suppress = suppress ? 1 : 0;
    s_irq_ratelimit = ratelimit > 0 ? (uint32_t)ratelimit : 0u;
    s_irq_calls = 0;
    s_irq_suppressed_count = 0;
}

void overlay_loader_get_irq_suppress(int* suppress, int* ratelimit, uint64_t* suppressed) {
    if (suppress) *suppress = s_irq_suppress;
    if (ratelimit) *ratelimit = (int)s_irq_ratelimit;
    if (suppressed) *suppressed = s_irq_suppressed_count;
}

int psx_overlay_resident_crc_at(uint32_t physical, uint32_t* crc) {
    (void)physical;
    if (crc) *crc = 0;
    return (int)g_ovl_last_crc;
}

/* ---- Generations ---- */

static void bump(uint32_t* gen) {
    /* On wrap-around the old numbers come into use again and an ancient miss could match, so the
       table is cleared. The value 0 is skipped to keep zeroed slots from matching. */
    if (++*gen == 0) {
        memset(s_miss, 0, sizeof s_miss);
        *gen = 1;
    }
}

/* Voids all remembered misses in one step, because code written since may now match a candidate. */
void overlay_loader_note_code_write(void) { bump(&g_ovl_code_write_gen); }

/* Remembered misses end here too, so the next dispatch of such an address searches and may try a
   region load again. */
void overlay_loader_clear_lazy_miss(void) {
    bump(&g_ovl_loader_gen);
    ovl_checked_clear();
}

/* Moves the stored generation sums far from their old values, so the unchanged-sum shortcut fails
   and the next validation hashes the bytes. Otherwise a sum that happens to agree after a restore
   would vouch for different memory. Stale candidates get a new chance the same way. */
void overlay_loader_resync_validation_after_restore(void) {
    for (int i = 0; i < g_ovl_cand_n; ++i) g_ovl_cand[i].val_gen -= (int32_t)0x80000000u;
}

/* ---- Validation ---- */

static void mark_stale(PsxOverlayCandidate* c) {
    /* Only leaving state 0 lowers the valid count, so marking a stale candidate again does not
       count it twice. */
    if (c->state == 0) {
        ++s_invalidations;
        if (g_ovl_valid_count > 0) --g_ovl_valid_count;
    }
    c->state = 1;
}

/* Exact form: 1 when the candidate may run now. */
static int validate_exact(PsxOverlayCandidate* c, int count_revalidation) {
    /* State 2 is final: neither validation form brings such a candidate back. */
    if (c->state == 2) return 0;
    const int32_t sum = ovl_ranges_gen_sum(c->lo, c->len, c->nranges);
    /* An equal sum means that the pages under the ranges have not changed generation since the
       last hash, so the earlier verdict stands, whether valid or stale, and no bytes are read. */
    if (sum == c->val_gen) {
        if (c->state == 0) {
            ++s_fastpath;
            return 1;
        }
        return 0;
    }
    ++s_rehash;
    int ok = 0;
    const uint32_t crc = ovl_ranges_crc(c->lo, c->len, c->nranges, &ok);
    /* The sum is stored before the verdict is known. A candidate that fails is therefore not
       hashed again on each dispatch, only after its pages change once more. */
    c->val_gen = sum;
    /* A matching CRC is not enough by itself: the read of the ranges must have succeeded and
       ranges_delay_slots_hashed must accept them as well. */
    if (ok && crc == c->crc && ranges_delay_slots_hashed(c->lo, c->len, c->nranges)) {
        if (c->state != 0) {
            /* Exact lookup passes 1 and range matching passes 0, so the counter shows only
               revivals by exact dispatch. */
            if (count_revalidation) ++s_revalidations;
            ++g_ovl_valid_count;
            c->state = 0;
        }
        return 1;
    }
    ++s_rehash_miss;
    ++s_stale_blocked;
    /* Taking the candidate out of state 0 here is what lets the equal-sum branch above answer 0
       next time. */
    mark_stale(c);
    return 0;
}

/* Range form: a stale candidate is always recomputed; a failure leaves the state alone. */
static int validate_range(PsxOverlayCandidate* c) {
    if (c->state == 2) return 0;
    const int32_t sum = ovl_ranges_gen_sum(c->lo, c->len, c->nranges);
    if (c->state == 0 && sum == c->val_gen) {
        ++s_fastpath;
        return 1;
    }
    int ok = 0;
    const uint32_t crc = ovl_ranges_crc(c->lo, c->len, c->nranges, &ok);
    c->val_gen = sum;
    if (!ok || crc != c->crc || !ranges_delay_slots_hashed(c->lo, c->len, c->nranges)) return 0;
    if (c->state != 0) {
        ++g_ovl_valid_count;
        c->state = 0;
    }
    return 1;
}

/* Tells whether the entry is the lowest range start. With ranges at 0x10080 and 0x10200 and the
   entry at 0x10200 the answer is 0. Without ranges the minimum stays at all ones and matches no
   physical entry. */
static int lowest_start(const PsxOverlayCandidate* c) {
    uint32_t lo = 0xFFFFFFFFu;
    for (int r = 0; r < c->nranges; ++r)
        if (c->lo[r] < lo) lo = c->lo[r];
    return lo == c->entry;
}

/* The cheap tests come first because validate_exact may hash all ranges, and may also mark the
   candidate stale. Ranges are half open: with a start of 0x10000 and a length of 0x40, 0x1003C is
   inside and 0x10040 is not. */
static int range_match(int ci, uint32_t seg, uint32_t physical) {
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    if (c->state == 2 || c->seg != seg || !lowest_start(c)) return 0;
    int inside = 0;
    for (int r = 0; r < c->nranges && !inside; ++r)
        inside = physical >= c->lo[r] && physical < c->lo[r] + c->len[r];
    return inside && validate_exact(c, 0);
}

/* Finds the candidate whose ranges hold the address, for runs that start past a function's entry.
   The highest tier wins, and among equal tiers the highest index. */
static int find_by_range(uint32_t seg, uint32_t physical) {
    if (!g_ovl_active || physical >= 0x800000u) return -1;
    const uint32_t key = seg | physical;
    /* The slot depends only on the low 14 bits of the key, so 0x80010000 and 0xA0010000 share one
       slot; the stored key tells them apart. */
    const uint32_t slot = (key * 0x9E3779B1u) & (RANGE_SLOTS - 1);
    /* Even a cached answer goes through range_match again, since its code may have been
       overwritten since. If that fails, the full search below looks for another candidate. */
    if (s_range_cache[slot].gen == g_ovl_range_gen && s_range_cache[slot].cand >= 0 &&
        s_range_cache[slot].key == key && range_match(s_range_cache[slot].cand, seg, physical))
        return s_range_cache[slot].cand;
    int best = -1;
    /* Once the page index has overflowed it can no longer be relied on to list each candidate, so
       all of them are scanned. */
    if (ovl_page_index_overflowed()) {
        for (int ci = 0; ci < g_ovl_cand_n; ++ci)
            if (range_match(ci, seg, physical) &&
                (best < 0 || g_ovl_cand[ci].tier >= g_ovl_cand[best].tier))
                best = ci;
    } else {
        for (int l = ovl_page_candidates(physical >> 12, NULL); l >= 0;) {
            int ci;
            /* The link is advanced before the test, so the continue below moves on to the next
               candidate instead of repeating this one. */
            l = ovl_page_next_link(l, &ci);
            if (!range_match(ci, seg, physical)) continue;
            /* Chain order is not assumed, so ties compare the index outright. With tiers 1, 2 and
               2 at indices 3, 5 and 9, index 9 wins, as it does in the ascending scan above. */
            if (best < 0 || g_ovl_cand[ci].tier > g_ovl_cand[best].tier ||
                (g_ovl_cand[ci].tier == g_ovl_cand[best].tier && ci > best))
                best = ci;
        }
    }
    s_range_cache[slot].key = key;
    s_range_cache[slot].gen = g_ovl_range_gen;
    s_range_cache[slot].cand = best;
    return best;
}

/* ---- Hot-function table (PSX_RUNTIME_PERF_DIAG) ---- */

static void hot_note(uint32_t entry) {
    if (s_hot_on < 0) s_hot_on = env_on("PSX_RUNTIME_PERF_DIAG");
    if (!s_hot_on) return;
    /* A colliding entry takes over the slot and starts at 1, so the counts are estimates, not
       exact totals. */
    const uint32_t slot = ((entry / 4u) * 0x9E3779B1u) & 0xFFu;
    if (s_hot[slot].entry != entry) {
        s_hot[slot].entry = entry;
        s_hot[slot].count = 1;
    } else {
        ++s_hot[slot].count;
    }
}

/* Reports the largest count and then zeroes all of them, so each call covers the time since the
   previous one. Both outputs are 0 when nothing was counted. */
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    int best = -1;
    for (int i = 0; i < 256; ++i)
        if (s_hot[i].count && (best < 0 || s_hot[i].count > s_hot[best].count)) best = i;
    if (entry) *entry = best >= 0 ? s_hot[best].entry : 0;
    if (count) *count = best >= 0 ? s_hot[best].count : 0;
    for (int i = 0; i < 256; ++i) s_hot[i].count = 0;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    if (total_us) *total_us = 0;
    if (max_us) *max_us = 0;
    if (last_us) *last_us = 0;
}

/* ---- Native call ---- */

static void post_dispatch_pump(CPUState* cpu) {
    /* A shadow run must not take interrupts from here, so the pump is skipped while one is active. */
    if (!s_irq_post_pump || ovl_shadow_in_run()) return;
    if (s_irq_budget) {
        const uint64_t now = psx_get_cycle_count();
        /* The time of the last check is shared with ci_gate, so a check at either place delays the
           other. With a budget of 1000 and the last check at cycle 5000, cycle 5600 is skipped and
           cycle 6000 passes. */
        if (s_irq_last_check != (uint64_t)-1 && now - s_irq_last_check < s_irq_budget) {
            ++s_irq_suppressed_count;
            return;
        }
        s_irq_last_check = now;
    }
    /* A non-zero pc left by the call is handed on as the address at which to resume. */
    if (cpu->pc)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

/* ring_addr: the address the native-call ring records (the entry, or the dispatched address of a
 * range run). */
static int native_call(CPUState* cpu, int ci, uint32_t ring_addr) {
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    /* The slot is kept because the ring entry is completed only after the call has returned. */
    const int ring_slot = ovl_native_ring_begin(ring_addr, c->crc);
    ++s_native_calls;
    const uint32_t saved_inprogress = s_inprogress;
    s_inprogress = c->entry;
    hot_note(c->entry);
    /* A call nested deeper than ACTIVE_MAX still runs but gets no stack entry. The flag keeps the
       pop below from removing an outer call's entry. */
    const int pushed = s_active_depth < ACTIVE_MAX;
    if (pushed) s_active[s_active_depth++] = ci;
    void (*saved_flush)(void) = g_overlay_flush_pending_cycles;
    const int saved_phase = g_exec_phase;
    ++s_disp_native;
    /* The caller's pending cycles are settled through its own callback before that callback is
       replaced; the called code should start from an up-to-date cycle count. */
    if (saved_flush) saved_flush();
    /* A candidate without a valid library index gets no flush callback, so the caller's callback
       cannot be run for it by mistake. */
    psx_exec_set_overlay_flush((c->dll >= 0 && c->dll < OVL_MAX_LOADED) ? g_ovl_dll_flush[c->dll]
                                                                        : NULL);
    g_exec_phase = 2;
    c->fn(cpu);
    /* The called library's cycles must be settled while its callback is still installed, before
       the caller's is put back. */
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    psx_exec_set_overlay_flush(saved_flush);
    g_exec_phase = saved_phase;
    /* The pump runs before the pop, so the candidate still counts as active while an interrupt is
       being handled. */
    post_dispatch_pump(cpu);
    if (pushed && s_active_depth > 0) --s_active_depth;
    s_inprogress = saved_inprogress;
    ovl_native_ring_returned(ring_slot);
    /* The flag says that the native code did not accept the address. It is consumed here, the
       dispatch is moved from the native to the interpreted count, and 0 sends the caller to the
       interpreter. */
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --s_disp_native;
        ++s_disp_interp;
        return 0;
    }
    return 1;
}

/* Each refusal inside dispatch ends here, which keeps the interpreted count in step with the 0 the
   caller receives. */
static int interpret(void) {
    ++s_disp_interp;
    return 0;
}

/* Applies the remaining gates to a candidate that has already passed validation. The order
   matters: a device-touching candidate is never compared or run, and a selected one is compared
   even when native execution is off. */
static int exact_run(CPUState* cpu, int ci, uint32_t address) {
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    if (c->device_touch) return interpret();
    /* Inside a shadow run no second comparison is started; the candidate goes on to the ordinary
       gates below. */
    if (ovl_diff_selected(ci) && (address & 0x1FFFFFFFu) >= 0x10000u && !ovl_shadow_in_run()) {
        /* No comparison starts inside an exception; the address is interpreted and counted as
           gated. */
        if (psx_get_in_exception()) {
            ++s_diff_gated;
            return interpret();
        }
        ovl_shadow_compare(cpu, ci, address);
        /* The comparison has already carried out the call, so 1 keeps the caller from interpreting
           it a second time. */
        return 1;
    }
    /* With native execution off the block list is not consulted, so its hit counter stands still. */
    if (!s_native_exec || blocked(c->entry)) {
        ++s_would_run;
        return interpret();
    }
    return native_call(cpu, ci, c->entry);
}

void overlay_loader_cps_probe_set(uint32_t address) {
    s_probe.pc = address & 0x1FFFFFFFu;
    s_probe.armed = 1;
    s_probe.count = 0;
    s_probe.found = 0;
    /* -2 means that no dispatch of the armed PC has been seen, while -1 means that one was seen
       without finding a candidate. */
    s_probe.cand = -2;
    s_probe.nranges = -1;
    s_probe.matched = -1;
    s_probe.outcome = -1;
    s_probe.in_range = 0;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int* cand,
                                  int* nranges, int* matched, int* outcome, int* in_range) {
    if (pc) *pc = s_probe.pc;
    if (count) *count = s_probe.count;
    if (found) *found = s_probe.found;
    if (cand) *cand = s_probe.cand;
    if (nranges) *nranges = s_probe.nranges;
    if (matched) *matched = s_probe.matched;
    if (outcome) *outcome = s_probe.outcome;
    if (in_range) *in_range = s_probe.in_range;
}

/* Candidates whose ranges hold the physical address, whatever their state. */
static int candidates_in_range(uint32_t seg, uint32_t physical) {
    int n = 0;
    for (int ci = 0; ci < g_ovl_cand_n; ++ci) {
        const PsxOverlayCandidate* c = &g_ovl_cand[ci];
        if (c->seg != seg) continue;
        for (int r = 0; r < c->nranges; ++r)
            if (physical >= c->lo[r] && physical < c->lo[r] + c->len[r]) {
                ++n;
                /* Leaves the range loop after the first match, so a candidate with overlapping
                   ranges counts once. */
                break;
            }
    }
    return n;
}

/* Passes the result through and notes the reason for an armed PC: 0 no candidate, 1 failed
   validation, 2 native call made, 3 device access, 4 switched off or blocked, 5 held back for
   comparison. Outcome 2 does not promise a result of 1, since native_call can still return 0. */
static int probe_outcome(int probed, int outcome, int result) {
    if (probed) s_probe.outcome = outcome;
    return result;
}

/* -1: no range candidate; 0: interpret; 1: ran. */
static int range_path(CPUState* cpu, uint32_t seg, uint32_t physical, uint32_t address) {
    const int ci = find_by_range(seg, physical);
    const int probed = s_probe.armed && physical == s_probe.pc;
    if (probed) {
        ++s_probe.count;
        s_probe.cand = ci;
        s_probe.in_range = candidates_in_range(seg, physical);
        s_probe.found = ci >= 0 ? g_ovl_cand[ci].entry : 0;
        s_probe.nranges = ci >= 0 ? g_ovl_cand[ci].nranges : -1;
        s_probe.matched = -1;
    }
    /* -1 differs from 0: it lets dispatch_seg go on to a region load, while 0 ends the dispatch. */
    if (ci < 0) return probe_outcome(probed, 0, -1);
    /* The search has just validated this candidate, so the call normally takes the equal-sum
       shortcut and reads no bytes. */
    const int valid = validate_range(&g_ovl_cand[ci]);
    if (probed) s_probe.matched = valid ? 1 : 0;
    if (!valid) return probe_outcome(probed, 1, -1);
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    if (c->device_touch) return probe_outcome(probed, 3, interpret());
    /* The candidate being shadowed may continue into itself. This test must precede the comparison
       gate below, which would otherwise send it to the interpreter. */
    if (ovl_shadow_in_run() && ovl_shadow_candidate() == ci) {
        /* The native function receives only the CPU state, so pc has to carry the address at which
           this run starts. */
        cpu->pc = address;
        return probe_outcome(probed, 2, native_call(cpu, ci, address));
    }
    if (ovl_diff_selected(ci)) {
        ++s_diff_gated;
        return probe_outcome(probed, 5, interpret());
    }
    /* Both addresses are looked up: blocking the entry stops all runs of the function, blocking an
       inner address only those that start there. */
    if (!s_native_exec || blocked(c->entry) || blocked(physical)) {
        ++s_would_run;
        return probe_outcome(probed, 4, interpret());
    }
    cpu->pc = address;
    return probe_outcome(probed, 2, native_call(cpu, ci, address));
}

/* Several candidates can share an entry with different contents. The first one in the chain with
   the right segment and a valid hash is the one that fits what memory holds now. */
static int exact_lookup(uint32_t seg, uint32_t physical) {
    for (int ci = ovl_entry_chain(physical); ci >= 0; ci = g_ovl_cand[ci].next)
        if (g_ovl_cand[ci].seg == seg && validate_exact(&g_ovl_cand[ci], 1)) return ci;
    return -1;
}

static int dispatch_seg(CPUState* cpu, uint32_t address) {
    /* The top three bits select the segment: 0x801A2B40 splits into 0x80000000 and 0x001A2B40. */
    const uint32_t seg = address & 0xE0000000u, a = address & 0x1FFFFFFFu;
    if (seg != 0x00000000u && seg != 0x80000000u && seg != 0xA0000000u) return interpret();
    /* Only addresses in this area use the miss cache and can cause a region load. */
    const int overlay_area = a < 0x10000u || a >= g_overlay_region_floor || dirty_ram_is_dirty(a);
    /* Addresses 0x10000 bytes apart share a slot, so the full address, segment included, is
       compared. */
    const uint32_t slot = (a >> 2) & (MISS_SLOTS - 1);
    if (overlay_area && s_miss[slot].addr == address &&
        s_miss[slot].code_gen == g_dirty_ram_code_gen &&
        s_miss[slot].write_gen == g_ovl_code_write_gen &&
        s_miss[slot].loader_gen == g_ovl_loader_gen)
        return interpret();
    /* Allows one load per dispatch, so the loop makes at most two passes. */
    int loaded = 0;
    for (;;) {
        /* An exact entry is preferred over a range match, and is the only kind used outside
           continuation mode. */
        const int ci = exact_lookup(seg, a);
        if (ci >= 0) return exact_run(cpu, ci, address);
        if (!overlay_area) {
            if (g_psx_cps_mode) {
                const int r = range_path(cpu, seg, a, address);
                if (r >= 0) return r;
            }
            return interpret();
        }
        int range_found = 0;
        if (g_psx_cps_mode) {
            const int rc = find_by_range(seg, a);
            range_found = rc >= 0;
            /* A device-touching range match would only be interpreted. If an entry for this very
               address is listed but not yet loaded, loading comes first, as it may give a
               candidate that can run. */
            const int load_first =
                rc >= 0 && g_ovl_cand[rc].device_touch && !loaded && ovl_lazy_has_entry(seg, a);
            if (!load_first) {
                const int r = range_path(cpu, seg, a, address);
                if (r >= 0) return r;
            }
        }
        if (!loaded && ovl_region_load(seg, a)) {
            loaded = 1;
            /* Starts over so that the newly loaded candidates take part in both searches. */
            continue;
        }
        if (g_psx_cps_mode && !range_found) {
            const int r = range_path(cpu, seg, a, address);
            if (r >= 0) return r;
        }
        /* Only a search that found nothing to run is remembered. Refusals by a switch or the block
           list return earlier, so changing those takes effect on the next dispatch. */
        s_miss[slot].addr = address;
        s_miss[slot].code_gen = g_dirty_ram_code_gen;
        s_miss[slot].write_gen = g_ovl_code_write_gen;
        s_miss[slot].loader_gen = g_ovl_loader_gen;
        return interpret();
    }
}

/* Returns 1 when the address has been dealt with and 0 when the caller must interpret it. With the
   loader inactive nothing is counted. */
int overlay_loader_dispatch(CPUState* cpu, uint32_t address) {
    if (!g_ovl_active) return 0;
    const int ran = dispatch_seg(cpu, address);
    /* The segment counters cover only addresses outside 0x80000000, the segment that paths name by
       default. */
    if ((address & 0xE0000000u) != 0x80000000u) {
        if (ran)
            ++s_seg_native;
        else
            ++s_seg_alias_interp;
    }
    return ran;
}

int overlay_unit_defer_enabled(void);
/* On by default: only a value starting with 0, n or N turns it off. The answer is kept from the
   first call, so later changes to the environment have no effect. */
int overlay_unit_defer_enabled(void) {
    static int s_read = -1;
    if (s_read < 0) {
        const char* v = psx_env("PSX_OVERLAY_UNIT_DEFER");
        s_read = !(v && (*v == '0' || *v == 'n' || *v == 'N'));
    }
    return s_read;
}

/* Refuses early, without counting an interpreted dispatch, when no exact entry is known for the
   address. Otherwise it takes the same route as an ordinary dispatch. */
int overlay_loader_call_native(CPUState* cpu, uint32_t address) {
    if (!g_ovl_active || !s_native_exec) return 0;
    const uint32_t seg = address & 0xE0000000u, a = address & 0x1FFFFFFFu;
    if (seg != 0x00000000u && seg != 0x80000000u && seg != 0xA0000000u) return 0;
    /* Only the segment is compared here, since a stale candidate still shows that the address is
       an entry; dispatch_seg does the validation. */
    int known = 0;
    for (int ci = ovl_entry_chain(a); ci >= 0 && !known; ci = g_ovl_cand[ci].next)
        known = g_ovl_cand[ci].seg == seg;
    if (!known && !ovl_lazy_has_entry(seg, a)) return 0;
    /* With the fingerprint log on, a call the shard ran is logged with the registers before and
     * after it. */
    const int logged = overlay_fp_enabled();
    uint32_t before[OVERLAY_FP_REGS];
    if (logged) overlay_regs_snap(before, cpu);
    const int defer = overlay_unit_defer_enabled();
    /* While this depth is above zero, ci_gate turns down the interrupt checks it is asked about.
       The decrement below depends on the same local flag, which keeps the two balanced. */
    if (defer) ++g_call_unit_depth;
    const int ran = dispatch_seg(cpu, address);
    if (seg != 0x80000000u) {
        if (ran)
            ++s_seg_native;
        else
            ++s_seg_alias_interp;
    }
    if (defer) --g_call_unit_depth;
    if (ran && logged) overlay_fp_log(address, before, cpu, 1);
    return ran;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

/* ---- Interrupt checks of shard code (callback slots 1 and 2) ---- */

static int ci_gate(CPUState* cpu) {
    /* The tests run in a fixed order and each refusal raises its own counter, so the counters show
       the first reason that applied. */
    if (g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return 0;
    }
    /* With a rate limit of 4, calls 1 to 3 are skipped and call 4 passes. A shadow run ends the
       test first and does not advance the call count. The CDROM switch applies only when bit 2 is
       the sole pending line. */
    if (ovl_shadow_in_run() ||
        (s_irq_suppress && (s_irq_ratelimit == 0 || (++s_irq_calls % s_irq_ratelimit) != 0)) ||
        (s_irq_cdrom_only && (i_stat & i_mask) == 4u)) {
        ++s_ci_skip_suppressed;
        ++s_irq_suppressed_count;
        return 0;
    }
    if (s_irq_budget) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check != (uint64_t)-1 && now - s_irq_last_check < s_irq_budget) {
            ++s_ci_skip_suppressed;
            ++s_irq_suppressed_count;
            return 0;
        }
        /* The clock is moved before the tests below, so a check that finds nothing pending still
           uses up the budget interval. */
        s_irq_last_check = now;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_ci_skip_nothing;
        return 0;
    }
    /* Bit 0 is the current interrupt enable and bit 10 the mask bit of the hardware interrupt
       line; an interrupt can be taken only with both set. */
    if ((cpu->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        ++s_ci_skip_sr;
        return 0;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_ci_skip_nodelivery;
        return 0;
    }
    ++s_ci_entered;
    return 1;
}

void overlay_ci_wrapper(CPUState* cpu) {
    if (ci_gate(cpu)) psx_check_interrupts(cpu);
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume) {
    if (!ci_gate(cpu)) return;
    /* A resume at the return address or inside the innermost running candidate raises
       g_idle_note_suppress around the check. */
    int quiet = resume == cpu->gpr[31];
    if (!quiet && s_active_depth > 0) {
        const PsxOverlayCandidate* c = &g_ovl_cand[s_active[s_active_depth - 1]];
        const uint32_t p = resume & 0x1FFFFFFFu;
        /* The segment has to match too, so the same physical address seen through another segment
           does not count as inside. */
        for (int r = 0; r < c->nranges && !quiet; ++r)
            quiet = (resume & 0xE0000000u) == c->seg && p >= c->lo[r] && p < c->lo[r] + c->len[r];
    }
    const int defer = s_irq_defer_cdrom && (i_stat & 4u);
    /* The CDROM bit is hidden for the length of the check, so other pending lines can be delivered
       while this one waits. It is set again right after. */
    if (defer) i_stat &= ~4u;
    if (quiet) ++g_idle_note_suppress;
    psx_check_interrupts_at(cpu, resume);
    if (quiet) --g_idle_note_suppress;
    if (defer) {
        i_stat |= 4u;
        psx_irq_quiet_forget();
    }
}

/* The interrupt check of generated shard code (its slot past the first 49): the runtime's own
 * check, as compiled game code makes it. The gated check above skips every check inside a call
 * unit and whenever no hardware line is pending, which would also skip the periodic polls,
 * deferred thread switches and software interrupts that the runtime's check carries; so it serves
 * shard code only while a shadow replay runs or a switch asks for gated checks. */
void overlay_shard_check_interrupts_at(CPUState* cpu, uint32_t resume) {
    if (ovl_shadow_in_run() || s_irq_suppress || s_irq_cdrom_only || s_irq_budget ||
        s_irq_defer_cdrom)
        overlay_ci_at_wrapper(cpu, resume);
    else
        psx_check_interrupts_at(cpu, resume);
}

/* ---- Store hook ---- */

void overlay_loader_active_write_check(uint32_t address, int size) {
    /* Segment bits are dropped because the segments are views of the same memory, so a store
       through one changes code run through another. */
    const uint32_t p = address & 0x1FFFFFFFu;
    /* All running calls are examined, not just the innermost, because an outer one will go on with
       its own code once the inner one returns. */
    for (int d = 0; d < s_active_depth; ++d) {
        PsxOverlayCandidate* c = &g_ovl_cand[s_active[d]];
        if (c->state == 2) continue;
        for (int r = 0; r < c->nranges; ++r) {
            /* Tests half-open overlap: for a range at 0x10000 of length 0x100, a 4-byte store at
               0x100FC hits and one at 0x10100 does not. */
            if (!(p < c->lo[r] + c->len[r] && c->lo[r] < p + (uint32_t)size)) continue;
            /* A stale candidate has already left the valid count, so only state 0 lowers it. */
            if (c->state == 0 && g_ovl_valid_count > 0) --g_ovl_valid_count;
            /* Both validation forms refuse state 2, so later dispatches do not choose this
               candidate even if the original bytes come back. */
            c->state = 2;
            ++s_selfmod;
            s_smc_pc = g_debug_last_store_pc;
            s_smc_addr = address;
            s_smc_size = (uint32_t)size;
            ovl_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c->entry, address);
            break;
        }
    }
}

/* ---- Counters ---- */

void overlay_loader_get_counters(int* loads, int* invalidations, int* always_zero,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, int* last_smc_pc, int* last_smc_addr,
                                 int* last_smc_size, int* reloads, int* revalidations) {
    if (loads) *loads = g_ovl_ndlls;
    if (invalidations) *invalidations = s_invalidations;
    if (always_zero) *always_zero = 0;
    if (disp_native) *disp_native = s_disp_native;
    if (disp_interp) *disp_interp = s_disp_interp;
    if (stale_blocked) *stale_blocked = s_stale_blocked;
    /* Addresses are returned as int, so those with the top bit set come out negative; cast them
       back to uint32_t before printing. */
    if (last_smc_pc) *last_smc_pc = (int)s_smc_pc;
    if (last_smc_addr) *last_smc_addr = (int)s_smc_addr;
    if (last_smc_size) *last_smc_size = (int)s_smc_size;
    if (reloads) *reloads = g_ovl_ndlls;
    if (revalidations) *revalidations = s_revalidations;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing,
                                     uint64_t* sr, uint64_t* nodelivery, uint64_t* entered);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing,
                                     uint64_t* sr, uint64_t* nodelivery, uint64_t* entered) {
    if (unit) *unit = s_ci_skip_unit;
    if (suppressed) *suppressed = s_ci_skip_suppressed;
    if (nothing) *nothing = s_ci_skip_nothing;
    if (sr) *sr = s_ci_skip_sr;
    if (nodelivery) *nodelivery = s_ci_skip_nodelivery;
    if (entered) *entered = s_ci_entered;
}

void overlay_loader_get_status(uint32_t* active, int* valid_count, int* regions_checked,
                               char* cache_dir, size_t cache_dir_size, char* game_id,
                               size_t game_id_size, uint32_t* regions, int regions_cap,
                               int* regions_count, uint32_t* last_crc, uint32_t* last_file_found) {
    if (active) *active = (uint32_t)g_ovl_active;
    if (valid_count) *valid_count = g_ovl_valid_count;
    /* Asks for the count alone; the list is copied only when the caller gives both a buffer and a
       place for its length. */
    const int checked = ovl_checked_regions(NULL, 0);
    if (regions_checked) *regions_checked = checked;
    if (cache_dir && cache_dir_size) snprintf(cache_dir, cache_dir_size, "%s", g_ovl_cache_root);
    if (game_id && game_id_size) snprintf(game_id, game_id_size, "%s", g_ovl_game_id);
    if (regions && regions_count) {
        ovl_checked_regions(regions, regions_cap);
        *regions_count = checked < regions_cap ? checked : regions_cap;
    }
    if (last_crc) *last_crc = g_ovl_last_crc;
    if (last_file_found) *last_file_found = g_ovl_last_file_found;
}

/* The two rehash figures come from the exact validation form alone; hashes made by the range form
   are not in them. */
void overlay_loader_get_reload_debug(int* valid, int* selfmod, int* candidates, int* loaded,
                                     uint32_t* last_crc, int* rehash, int* rehash_miss,
                                     uint32_t* last_crc_again) {
    if (valid) *valid = g_ovl_valid_count;
    if (selfmod) *selfmod = s_selfmod;
    if (candidates) *candidates = g_ovl_cand_n;
    if (loaded) *loaded = g_ovl_ndlls;
    if (last_crc) *last_crc = g_ovl_last_crc;
    if (rehash) *rehash = s_rehash;
    if (rehash_miss) *rehash_miss = s_rehash_miss;
    if (last_crc_again) *last_crc_again = g_ovl_last_crc;
}

/* Includes calls that ended in a bad entry, which the native dispatch count takes back, so this
   total can be the larger one. */
uint64_t overlay_loader_native_calls_total(void) { return s_native_calls; }
/* Counts validated candidates that were held back only by the native switch or the block list. */
uint64_t overlay_loader_would_run(void) { return s_would_run; }
uint64_t overlay_loader_diff_gated(void) { return s_diff_gated; }
uint64_t overlay_loader_gen_fastpath(void) { return s_fastpath; }
uint64_t overlay_loader_segment_native(void) { return s_seg_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_seg_alias_interp; }
/* Non-zero means that range searches scan all candidates instead of those listed for one page. */
int overlay_loader_range_index_overflow(void) { return ovl_page_index_overflowed(); }
