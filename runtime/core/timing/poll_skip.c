/* Polling-loop skip. The BIOS translator marks small loops that only load, compute and branch
 * (no store, call, coprocessor or trapping instruction, every load from a base register the loop
 * does not write, and at most one counting register that the loop only steps by 1 and tests
 * against zero) and calls psx_poll_loop_visit on each taken back edge. When two visits show that
 * a whole iteration changed nothing but the clock and the counting register, and no device state
 * changed and no interrupt could be taken meanwhile, every further iteration before the devices'
 * next event repeats that one exactly: its loads see the same memory and device registers, its
 * branches go the same way and it is charged the same cycles. Those iterations are then skipped
 * as a whole: the clock moves on by their cycles and the counting register by their steps, and
 * the loop goes on at the last cycle before the event, where the guest would have been anyway. */
#include "psx_poll_skip.h"

#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "psx_core_hooks.h"
#include "mips_insn.h"
#include "psx_env.h"

int g_poll_skip_enabled = -1;
uint64_t g_poll_skip_count;
uint64_t g_poll_skip_cycles;
static uint64_t g_poll_skip_iterations; /* loop iterations the skips stood for */

/* A skip never charges more than this at once; the loop simply goes on and skips again. */
#define POLL_SKIP_MAX_CYCLES 0x40000000u
/* No iteration of a marked loop (at most 32 words) takes this long; two visits further apart
 * did not enclose one iteration. */
#define POLL_ITERATION_MAX_CYCLES 0x10000u

/* The state a loop iteration starts from, taken at a visit. */
typedef struct PollSnap {
    uint32_t head, end;
    uint64_t cycle, epoch, stores;
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause;
    uint8_t ld_delay[33];
    uint8_t ld_cur, ld_which_prev, ld_which_t;
    uint32_t ld_absorb;
    uint32_t tags[PSX_POLL_LOOP_MAX_WORDS + 8u];
    uint32_t ntags;
} PollSnap;

static PollSnap s_snap;

int psx_poll_skip_is_enabled(void) {
    if (g_poll_skip_enabled < 0) {
        const char* v = psx_env("PSX_POLL_SKIP");
        g_poll_skip_enabled = (v != NULL && v[0] == '0') ? 0 : 1;
    }
    return g_poll_skip_enabled && !psx_core_selfcheck_enabled();
}

void psx_poll_loop_leave(void) { s_snap.head = 0u; }

/* Whether an interrupt check takes its quiet path and stays on it until an interrupt line or
 * the status register changes: nothing deliverable is pending (or delivery is off in SR). Inside
 * an exception handler a check does nothing while SR keeps interrupts disabled. */
static int interrupts_quiet(const CPUState* cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t pending = i_stat & i_mask & 0x7FFu;
    uint32_t sw = cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u;
    if (g_psx_irq_defer_switch_pending) return 0;
    if (psx_get_in_exception()) return !(sr & 1u);
    if (pending) return !(sr & 1u) || !(sr & 0x400u);
    return sw == 0u;
}

/* The I-cache tags of every line the loop's words fall in: the only tags its fetches can set. */
static uint32_t loop_tags(uint32_t head, uint32_t end, uint32_t* out) {
    uint32_t a, n = 0u;
    for (a = head & ~0xFu; a <= (end | 0xFu) && n < PSX_POLL_LOOP_MAX_WORDS + 8u; a += 4u)
        out[n++] = g_psx_icache_tv[(a >> 2) & 0x3FFu];
    return n;
}

static void take_snapshot(const CPUState* cpu, uint32_t head, uint32_t end, uint64_t now) {
    s_snap.head = head;
    s_snap.end = end;
    s_snap.cycle = now;
    s_snap.epoch = psx_devices_epoch();
    s_snap.stores = g_guest_store_count;
    memcpy(s_snap.gpr, cpu->gpr, sizeof s_snap.gpr);
    s_snap.hi = cpu->hi;
    s_snap.lo = cpu->lo;
    s_snap.sr = cpu->cop0[PSX_COP0_SR];
    s_snap.cause = cpu->cop0[PSX_COP0_CAUSE];
    memcpy(s_snap.ld_delay, cpu->ld_delay, sizeof s_snap.ld_delay);
    s_snap.ld_cur = cpu->ld_cur;
    s_snap.ld_which_prev = cpu->ld_which_prev;
    s_snap.ld_which_t = cpu->ld_which_t;
    s_snap.ld_absorb = cpu->ld_absorb;
    s_snap.ntags = loop_tags(head, end, s_snap.tags);
}

/* Whether the CPU is where the snapshot left it, but for at most one register that moved by +1
 * or -1 (*reg = 0 when none moved); the caller bounds the steps of one outside counter_mask. */
static int same_iteration_state(const CPUState* cpu, int* reg, int32_t* step) {
    uint32_t tags[PSX_POLL_LOOP_MAX_WORDS + 8u];
    int r;
    *reg = 0;
    *step = 0;
    if (cpu->hi != s_snap.hi || cpu->lo != s_snap.lo || cpu->cop0[PSX_COP0_SR] != s_snap.sr ||
        cpu->cop0[PSX_COP0_CAUSE] != s_snap.cause)
        return 0;
    /* Element 32 of the countdowns is a sink and ld_absorb is read only while a load is pending:
     * neither is part of the state an iteration leaves. */
    if (memcmp(cpu->ld_delay, s_snap.ld_delay, 32) != 0 || cpu->ld_cur != s_snap.ld_cur ||
        cpu->ld_which_prev != s_snap.ld_which_prev || cpu->ld_which_t != s_snap.ld_which_t ||
        (cpu->ld_which_t != PSX_LD_NONE && cpu->ld_absorb != s_snap.ld_absorb))
        return 0;
    for (r = 1; r < 32; ++r) {
        uint32_t d = cpu->gpr[r] - s_snap.gpr[r];
        if (d == 0u) continue;
        if (*reg != 0 || (d != 1u && d != 0xFFFFFFFFu)) return 0;
        *reg = r;
        *step = d == 1u ? 1 : -1;
    }
    if (loop_tags(s_snap.head, s_snap.end, tags) != s_snap.ntags) return 0;
    return memcmp(tags, s_snap.tags, s_snap.ntags * sizeof tags[0]) == 0;
}

/* How a zero test sees a value: zero, negative or positive. */
static int zero_class(uint32_t v) { return v == 0u ? 0 : ((int32_t)v < 0 ? 1 : 2); }

/* The most further iterations that keep every value the counting register takes (from the one
 * before the last step on) in the class it has now, so that each zero test goes as it went. */
uint32_t psx_poll_counter_room(uint32_t value, int32_t step) {
    uint32_t room;
    int c = zero_class(value);
    if (c == 0 || zero_class(value - (uint32_t)step) != c) return 0u;
    if (step < 0)
        room = c == 2 ? value - 1u : value - 0x80000000u;
    else
        room = c == 2 ? 0x7FFFFFFFu - value : 0xFFFFFFFFu - value;
    return room;
}

/* Which words may write a register: rt of every instruction but a branch, jump or store, rd of
 * the register-format ones. A false "yes" only forgoes a skip. */
static int may_write(uint32_t w, uint32_t r) {
    uint32_t op = mips_op(w), rt = mips_rt(w), rd = mips_rd(w);
    if (op == 0u) return rd == r;
    if (op == 1u || (op >= 4u && op <= 7u) || (op >= 0x28u && op <= 0x2Eu)) return 0;
    return rt == r;
}

/* Jumps, calls and branches that link write registers the fields do not name. */
static int transfers_or_links(uint32_t w) {
    uint32_t op = mips_op(w), rt = mips_rt(w), funct = mips_funct(w);
    return op == 2u || op == 3u || (op == 0u && (funct == 8u || funct == 9u)) ||
           (op == 1u && rt >= 16u);
}

uint32_t psx_poll_compare_room(const uint32_t* words, uint32_t n, const uint32_t* gpr, int reg,
                               int32_t step) {
    uint32_t i, j, room = 0xFFFFFFFFu, steps = 0u, compares = 0u;
    const uint32_t r = (uint32_t)reg;
    if (reg <= 0 || reg >= 32 || (step != 1 && step != -1)) return 0u;
    for (i = 0; i < n; ++i) {
        const uint32_t w = words[i], op = mips_op(w);
        const uint32_t rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
        if (transfers_or_links(w)) return 0u;
        if (op == 9u && rs == r && rt == r) {
            if (mips_simm(w) != step) return 0u;
            ++steps;
            continue;
        }
        if ((op == 4u || op == 5u) && (rs == r) != (rt == r)) {
            const uint32_t other = rs == r ? rt : rs;
            uint32_t distance;
            for (j = 0; j < n && other != 0u; ++j)
                if (may_write(words[j], other)) return 0u;
            /* Steps until the register reaches the other's value; this visit's value must not
             * be it, nor any value of the skipped iterations. */
            distance = (gpr[other] - gpr[r]) * (uint32_t)step;
            if (distance == 0u) return 0u;
            if (distance - 1u < room) room = distance - 1u;
            ++compares;
            continue;
        }
        if (rs == r || rt == r || rd == r) return 0u;
    }
    return steps == 1u && compares != 0u ? room : 0u;
}

/* The room of a counting register the translator did not mark, from the loop's words. */
static uint32_t unmarked_counter_room(const CPUState* cpu, uint32_t head, uint32_t end, int reg,
                                      int32_t step) {
    uint32_t words[PSX_POLL_LOOP_MAX_WORDS];
    uint32_t n, i;
    if (end < head || (end - head) / 4u >= PSX_POLL_LOOP_MAX_WORDS) return 0u;
    n = (end - head) / 4u + 1u;
    for (i = 0; i < n; ++i)
        if (!psx_bus_peek(head + 4u * i, 4, &words[i])) return 0u;
    return psx_poll_compare_room(words, n, cpu->gpr, reg, step);
}

uint32_t psx_poll_whole_iterations(uint64_t now, uint64_t event_cycle, uint32_t q) {
    uint64_t room, k;
    if (q == 0u || event_cycle <= now + 1u) return 0u;
    /* Every cycle an iteration observes lies at or before its end: all must come before the event. */
    room = event_cycle - 1u - now;
    if (room > POLL_SKIP_MAX_CYCLES) room = POLL_SKIP_MAX_CYCLES;
    k = room / q;
    return (uint32_t)k;
}

static int visit_allowed(void) {
    if (!psx_poll_skip_is_enabled()) return 0;
    return !(g_ls_mode | g_ls_replay_active | g_ds_recording | g_precise_mode | g_psx_call_bail |
             g_event_step_conservative | g_psx_render_pass_active | psx_in_device_service);
}

void psx_poll_loop_visit(CPUState* cpu, uint32_t head, uint32_t end, uint32_t counter_mask) {
    uint64_t now, until;
    uint32_t q, k;
    int reg;
    int32_t step;
    if (!visit_allowed() || !interrupts_quiet(cpu)) {
        s_snap.head = 0u;
        return;
    }
    /* While the devices cannot defer, the next read or service point moves them, so a snapshot
     * taken now could not match at the next visit. */
    until = psx_devices_quiet_until();
    if (until == 0u || (g_psx_cyc_local_acc != NULL && *g_psx_cyc_local_acc != 0u)) {
        s_snap.head = 0u;
        return;
    }
    now = psx_cycle_count;
    if (head != s_snap.head || end != s_snap.end || now <= s_snap.cycle ||
        now - s_snap.cycle > POLL_ITERATION_MAX_CYCLES || psx_devices_epoch() != s_snap.epoch ||
        g_guest_store_count != s_snap.stores || !same_iteration_state(cpu, &reg, &step)) {
        take_snapshot(cpu, head, end, now);
        return;
    }
    q = (uint32_t)(now - s_snap.cycle);
    k = psx_poll_whole_iterations(now, until, q);
    if (reg != 0) {
        uint32_t room = ((counter_mask >> reg) & 1u)
                            ? psx_poll_counter_room(cpu->gpr[reg], step)
                            : unmarked_counter_room(cpu, head, end, reg, step);
        if (k > room) k = room;
    }
    if (k != 0u) {
        uint64_t skip = (uint64_t)q * k;
        if (reg != 0) cpu->gpr[reg] += (uint32_t)step * k;
        ++g_poll_skip_count;
        g_poll_skip_cycles += skip;
        g_poll_skip_iterations += k;
        psx_advance_cycles((uint32_t)skip);
    }
    take_snapshot(cpu, head, end, psx_cycle_count);
}
