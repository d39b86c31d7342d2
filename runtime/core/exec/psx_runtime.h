/* The runtime header of generated game code: the CPU record and core interface of cpu_state.h,
 * the segment-miss ledger, and the hooks of other subsystems that the emitted game text calls.
 * Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_RUNTIME_H
#define PSX_RUNTIME_H

#include "cpu_state.h"
#include "interrupts.h"
#include "psx_segment_miss.h"
#include "psx_store_short.h"
#ifndef PSX_OVERLAY_SHARD
#include "psx_chain.h" /* direct chaining of transfers between entries */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Block edges, inline while nothing needs the out-of-line paths -------------------------
 * Every block edge of game code folds the open cycle batch and asks for interrupts. Usually the
 * batch was just folded and nothing is pending: then the fold is a test and the check only counts
 * itself, with no call. Anything else (a pending or software interrupt, an exception frame, a
 * deferred thread switch, idle skipping, a render pass, or the periodic polls every 16384 quiet
 * checks) takes the full check. The interrupt headers are included above, so the macros below
 * cannot rename a later declaration of the functions. */
PSX_CYC_HOT void psx_cyc_bb_defer_flush__quiet(void) {
    if (g_psx_cyc_batch != 0u || (g_psx_cyc_local_acc != NULL && *g_psx_cyc_local_acc != 0u))
        psx_cyc_batch_flush();
}
#define psx_cyc_bb_defer_flush() psx_cyc_bb_defer_flush__quiet()

PSX_CYC_HOT void psx_check_interrupts_at__quiet(CPUState* cpu, uint32_t resume_pc) {
    if (PSX_SW_EDGE_MAY_BE_QUIET() && PSX_IRQ_POLL_NOT_DUE()) {
        psx_cyc_bb_defer_flush();
        if (((i_stat & i_mask & 0x7FFu) |
             (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u)) == 0u) {
            PSX_IRQ_COUNT_QUIET();
            return;
        }
    }
    (psx_check_interrupts_at)(cpu, resume_pc);
}
#define psx_check_interrupts_at(cpu, resume_pc) psx_check_interrupts_at__quiet((cpu), (resume_pc))

/* One block edge: psx_cyc_bb_defer_flush() then psx_check_interrupts_at(). Inside a generated
 * function (deferral on, the state plain) a charge only grows the batch and nothing reads the
 * batch's limit, so where the batch is held does not matter as long as the devices are serviced
 * on the same edge: every reader of the clock takes the batch in (psx_get_cycle_count) or folds it
 * first (the I/O ports, the muldiv unit, timed byte loads, the full interrupt check). A quiet
 * edge whose fold would reach no device event therefore leaves the batch open, notes it as
 * carried (g_psx_cyc_batch_kept: an escape that drops the batch still counts that part) and
 * counts itself. Everything else (a state that is not plain, deferral off, a fold that reaches
 * the next device event, a check that is not quiet) goes out of line, which folds and checks
 * exactly as the two calls do. */
#ifndef PSX_OVERLAY_SHARD
#define PSX_NOTE_EDGE_CLOCK(clock) (g_psx_quiet_edge_clock = (clock))
#else
#define PSX_NOTE_EDGE_CLOCK(clock) ((void)0) /* shards make no chained transfer */
#endif
/* The note of an edge that took its quiet path inline, which notes no clock itself, for the
 * transfer after it: nothing has run since, so the clock now is the edge's. */
#define PSX_NOTE_QUIET_EDGE_NOW() PSX_NOTE_EDGE_CLOCK(psx_cycle_count + g_psx_cyc_batch)
PSX_CYC_COLD void psx_block_edge__full(CPUState* cpu, uint32_t resume_pc) {
    PSX_NOTE_EDGE_CLOCK(UINT64_MAX);
    psx_cyc_batch_flush();
    (psx_check_interrupts_at)(cpu, resume_pc);
}

/* An edge that did not find the quiet clock limit (g_psx_irq_quiet_until) above it: quiet all the
 * same when no interrupt is pending and no device event due, which sets the limit again for the
 * edges after it when no software interrupt is requested either (CAUSE bits 8-9 clear, whatever
 * SR masks); otherwise the full fold and check. note: as for psx_block_edge__quiet. */
PSX_CYC_COLD void psx_block_edge__slow(CPUState* cpu, uint32_t resume_pc, int note) {
    if (PSX_CYC_BATCH_ONLY() && PSX_SW_EDGE_MAY_BE_QUIET()) {
        const uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch_kept = b; /* the full path's fold clears it again */
        const uint64_t now = psx_cycle_count + b;
        if (PSX_IRQ_POLL_NOT_DUE() &&
            ((i_stat & i_mask & 0x7FFu) |
             (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u)) == 0u &&
            now < psx_next_service_cycle) {
            /* Armed only with every switch clear (cpu_state.h), so the inline path tests none,
             * and with the load delay on; no further than the batch's bound from the clock, so a
             * quiet edge finds the batch below it (a warm head relies on both). */
            if ((cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0u && PSX_SW_HEAD_PLAIN() &&
                psx_cyc__load_delay_on()) {
                const uint64_t bound = psx_cycle_count + PSX_CYC_BATCH_BOUND;
                psx_irq_quiet_arm(psx_next_service_cycle < bound ? psx_next_service_cycle : bound);
            }
            PSX_IRQ_COUNT_QUIET();
            if (note) PSX_NOTE_EDGE_CLOCK(now);
            return;
        }
    }
    psx_block_edge__full(cpu, resume_pc);
}

/* note: whether a quiet edge records its clock for the chained transfer after it (psx_chain.h);
 * edges before a goto inside the function (psx_block_edge_local) have no transfer to tell. */
/* The quiet path, once the edge's switches allow it: 1 when the clock is short of the quiet
 * limit (the batch below the limit's distance from the folded clock) and no periodic poll is due
 * (the check counted, and its clock noted when note). */
PSX_CYC_HOT int psx_block_edge__below_limit(int note) {
    const uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch_kept = b; /* the full path's fold clears it again */
    if (b < g_psx_irq_quiet.below && psx_irq_count_quiet_unless_due()) {
        if (note) PSX_NOTE_EDGE_CLOCK(psx_cycle_count + b);
        return 1;
    }
    return 0;
}

/* 1 when the edge took its quiet path inline (clock below the quiet limit, no poll due; counted,
 * its clock noted when note). The limit is armed only while every switch is clear and forgotten
 * by whatever sets one, so every switch is clear then and no local accumulator armed. 0 leaves
 * the edge to psx_block_edge__slow, which is quiet in the same cases with only the batch's
 * switches clear. The co-simulation build checks the switches all the same. */
PSX_CYC_HOT int psx_block_edge__inline_quiet(int note) {
    if (!psx_block_edge__below_limit(note)) return 0;
#ifdef PSX_COSIM
    if (!PSX_SW_HEAD_PLAIN() || !PSX_SW_EDGE_MAY_BE_QUIET() || g_psx_load_delay <= 0 ||
        g_psx_cyc_batch >= PSX_CYC_BATCH_BOUND ||
        psx_cycle_count + g_psx_cyc_batch >= g_psx_irq_quiet_until)
        psx_sw_quiet_limit_broken();
#endif
    return 1;
}

PSX_CYC_HOT void psx_block_edge__quiet(CPUState* cpu, uint32_t resume_pc, int note) {
    if (psx_block_edge__inline_quiet(note)) return;
    psx_block_edge__slow(cpu, resume_pc, note);
}

/* The edge before a goto inside the function from a block that ends in the usual state (usual:
 * the block's head found no load pending and the cache not isolated, and nothing in the block can
 * change either): the same check as psx_block_edge_local, which returns usual when it was quiet
 * with every switch a block head tests clear, and 0 otherwise. The head after it is then entered
 * warm: it tests only what the block before may have changed (cpu_state.h). The wider switch
 * test only sends more edges to the slow path, which is quiet in the same cases. */
#ifdef PSX_ENABLE_BLOCK_CYCLES
PSX_CYC_HOT int psx_block_edge_warm(CPUState* cpu, uint32_t resume_pc, int usual) {
    if (psx_block_edge__inline_quiet(0)) return usual;
    psx_block_edge__slow(cpu, resume_pc, 0);
    return 0;
}
#endif

/* The block edge of a jr $ra and the offer of its return to a waiting caller's frame in one
 * (psx_block_edge, then psx_ret_take): 1 when the return was handed back. An edge that takes the
 * quiet path inline was quiet at this clock with no local accumulator armed, which are
 * psx_ret_take's first two tests. Only the transfer right after an edge reads the note of its
 * clock, so a return handed back needs none; one that is not notes it for the indirect transfer
 * that follows. */
#ifndef PSX_OVERLAY_SHARD
PSX_CYC_HOT int psx_block_edge_ret(CPUState* cpu, uint32_t target) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (psx_block_edge__inline_quiet(0)) {
        if (psx_ret_take__after_quiet(cpu, target)) return 1;
        PSX_NOTE_QUIET_EDGE_NOW();
        return 0;
    }
    psx_block_edge__slow(cpu, target, 1);
#else
    psx_check_interrupts_at(cpu, target);
#endif
    return psx_ret_take(cpu, target);
}

/* The block edge of an indirect transfer and its chain test in one (psx_block_edge, then
 * psx_chain_may_indirect): the entry to run (psx_chain_run_indirect_after), or 0. *quiet becomes
 * whether the edge was quiet at this clock, which the entry's check would find again; an edge
 * that takes the quiet path inline needs no note of its clock for that. */
PSX_CYC_HOT const void* psx_block_edge_indirect(CPUState* cpu, uint32_t target, int* quiet) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (psx_block_edge__inline_quiet(0)) {
        *quiet = 1;
        return psx_chain_may_indirect(cpu, target);
    }
    psx_block_edge__slow(cpu, target, 1);
    *quiet = g_psx_quiet_edge_clock != UINT64_MAX;
#else
    psx_check_interrupts_at(cpu, target);
    *quiet = 0;
#endif
    return psx_chain_may_indirect(cpu, target);
}

/* The same at the jr $ra of a leaf's body copied into its caller's frame, ret the continuation
 * the caller goes on at: 1 when the return goes there as psx_block_edge_ret would have handed it
 * back (cpu->pc then target; the caller tests the rest of the way, psx_ret_resume_at). */
PSX_CYC_HOT int psx_block_edge_leaf_ret(CPUState* cpu, uint32_t target, uint32_t ret) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (psx_block_edge__inline_quiet(0)) {
        if (psx_ret_take_leaf__after_quiet(cpu, target, ret)) return 1;
        PSX_NOTE_QUIET_EDGE_NOW();
        return 0;
    }
    psx_block_edge__slow(cpu, target, 1);
#else
    psx_check_interrupts_at(cpu, target);
#endif
    return psx_ret_take_leaf(cpu, target, ret);
}

/* The block edge of a call to a known entry, its chain test and the entry's steps in one
 * (psx_block_edge, psx_chain_may_at, psx_chain_enter): 1 when the call is to be chained. After an
 * edge that takes the quiet path inline, a chain test that needs no call (a budget left, the proof
 * at the site standing, the dispatch tail not recording) finds nothing run since the edge: the
 * entry leaves out its interrupt check, which would find what the edge found. Such an edge notes
 * no clock, since only the steps out of line read it: they note the edge's clock first (nothing
 * has run since it). Every other case takes the remaining steps out of line. */
PSX_CYC_COLD int psx_block_edge_chain__enter(CPUState* cpu, uint64_t* site, uint32_t target) {
    if (!psx_chain_may_site(site, target)) return 0;
    psx_chain_enter(cpu, target);
    return 1;
}
PSX_CYC_COLD int psx_block_edge_chain__enter_after_quiet(CPUState* cpu, uint64_t* site,
                                                         uint32_t target) {
    PSX_NOTE_QUIET_EDGE_NOW();
    return psx_block_edge_chain__enter(cpu, site, target);
}
PSX_CYC_COLD int psx_block_edge_chain__slow(CPUState* cpu, uint64_t* site, uint32_t target) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    psx_block_edge__slow(cpu, target, 1);
#else
    psx_check_interrupts_at(cpu, target);
#endif
    return psx_block_edge_chain__enter(cpu, site, target);
}
#ifdef PSX_ENABLE_BLOCK_CYCLES
PSX_CYC_HOT int psx_block_edge_chain__quiet(CPUState* cpu, uint64_t* site, uint32_t target) {
    if (PSX_CYC_LIKELY(psx_chain_may_site_settled(site, target))) {
        cpu->pc = 0;
        return 1;
    }
    return psx_block_edge_chain__enter_after_quiet(cpu, site, target);
}
#endif
PSX_CYC_HOT int psx_block_edge_chain_site(CPUState* cpu, uint64_t* site, uint32_t target) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (psx_block_edge__inline_quiet(0)) return psx_block_edge_chain__quiet(cpu, site, target);
#endif
    return psx_block_edge_chain__slow(cpu, site, target);
}
#define psx_block_edge_chain_at(cpu, target)                         \
    __extension__({                                                  \
        static uint64_t _psx_code_site = UINT64_MAX;                 \
        psx_block_edge_chain_site((cpu), &_psx_code_site, (target)); \
    })

/* The same for a call to a leaf whose body is copied into the caller's frame, which adds no host
 * frame: a share the out-of-line steps take goes back at once. *warm becomes whether the leaf's
 * head is entered warm: when the edge took the quiet path inline and the calling block ends in
 * the usual state (usual), as for a warm edge inside a function; nothing runs in between. */
PSX_CYC_COLD int psx_block_edge_chain_leaf__steps(CPUState* cpu, uint64_t* site, uint32_t target,
                                                  int quiet) {
    const int chained = quiet ? psx_block_edge_chain__enter_after_quiet(cpu, site, target)
                              : psx_block_edge_chain__slow(cpu, site, target);
    if (chained) psx_chain_back();
    return chained;
}
PSX_CYC_HOT int psx_block_edge_chain_leaf_site(CPUState* cpu, uint64_t* site, uint32_t target,
                                               int usual, int* warm) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (psx_block_edge__inline_quiet(0)) {
        if (PSX_CYC_LIKELY(psx_chain_may_site_settled_here(site, target))) {
            cpu->pc = 0;
            *warm = usual;
            return 1;
        }
        return psx_block_edge_chain_leaf__steps(cpu, site, target, 1);
    }
#else
    (void)usual;
    (void)warm;
#endif
    return psx_block_edge_chain_leaf__steps(cpu, site, target, 0);
}
#define psx_block_edge_chain_leaf_at(cpu, target, usual, warm)                             \
    __extension__({                                                                        \
        static uint64_t _psx_code_site = UINT64_MAX;                                       \
        psx_block_edge_chain_leaf_site((cpu), &_psx_code_site, (target), (usual), (warm)); \
    })
#endif

/* Built without the cycle model, an edge is the interrupt check alone. */
#ifdef PSX_ENABLE_BLOCK_CYCLES
#define psx_block_edge(cpu, resume_pc) psx_block_edge__quiet((cpu), (resume_pc), 1)
#define psx_block_edge_local(cpu, resume_pc) psx_block_edge__quiet((cpu), (resume_pc), 0)
#else
#define psx_block_edge(cpu, resume_pc) psx_check_interrupts_at((cpu), (resume_pc))
#define psx_block_edge_local(cpu, resume_pc) psx_check_interrupts_at((cpu), (resume_pc))
#endif

/* The multiply/divide unit's busy time (muldiv_latency.c). Both calls fold the batch first; while
 * charges only grow the batch and the clock with it is short of the next device event that fold
 * would service nothing, so the inline forms leave the batch open (marked carried, so that an
 * escape counts it as it would the folded clock) and work on the clock as read: the ready cycle,
 * the test at a read of HI/LO, and a stall's cycles, which go to the batch while they reach no
 * device event. Anything else takes the calls. */
PSX_CYC_HOT void psx_muldiv_set__inline(CPUState* cpu, uint32_t latency) {
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b;
    if (PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY() && now < psx_next_service_cycle)) {
        g_psx_cyc_batch_kept = b;
        cpu->muldiv_ready_cycle = now + latency;
    } else {
        (psx_muldiv_set)(cpu, latency);
    }
}
#define psx_muldiv_set(cpu, latency) psx_muldiv_set__inline((cpu), (latency))

PSX_CYC_HOT void psx_muldiv_stall__inline(CPUState* cpu) {
    const uint32_t b = g_psx_cyc_batch;
    const uint64_t now = psx_cycle_count + b, ready = cpu->muldiv_ready_cycle;
    if (PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY() && now < psx_next_service_cycle)) {
        if (PSX_CYC_LIKELY(now >= ready)) {
            g_psx_cyc_batch_kept = b;
            return;
        }
        if (ready == now + 1u) {
            g_psx_cyc_batch_kept = b;
            cpu->muldiv_ready_cycle = now; /* a single outstanding cycle is absorbed */
            return;
        }
        /* ready - now is at most the unit's longest latency */
        if (ready < psx_next_service_cycle && (uint32_t)(b + (uint32_t)(ready - now)) > b) {
            const uint32_t n = (uint32_t)(ready - now);
            psx_cyc__absorb_stall(cpu, n);
            g_psx_cyc_batch = b + n;
            g_psx_cyc_batch_kept = b + n;
            return;
        }
    }
    (psx_muldiv_stall)(cpu);
}
#define psx_muldiv_stall(cpu) psx_muldiv_stall__inline((cpu))

/* ---- Debug hooks at function and block heads ------------------------------------------------
 * In the game program the function-entry hook only records the entered function and the block
 * observation hook does nothing, so both are inline here (also for builds with
 * PSX_NO_DEBUG_TOOLS, whose generated code still names the entry hook). Object-like macros, so
 * the extern declarations that generated files repeat after this header redeclare the inline
 * functions (internal linkage carries over) instead of naming the out-of-line ones. */
static inline void psx_debug__log_call_entry(uint32_t func_addr) {
    g_psx_last_fn_entry = func_addr;
}
static inline void psx_debug__cyc_observe(uint32_t block_leader_phys) { (void)block_leader_phys; }
#define debug_server_log_call_entry psx_debug__log_call_entry
#define debug_server_cyc_observe psx_debug__cyc_observe

/* Defined by the generated game dispatch file. */
int psx_game_text_native_ok(uint32_t address);
int psx_game_address_in_text(uint32_t address);

/* Mod function-entry hooks and persisted game options. */
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
int psx_game_option_store(uint32_t address, int value);

#ifdef __cplusplus
}
#endif

#endif
