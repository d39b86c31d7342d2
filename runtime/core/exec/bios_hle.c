/* BIOS high-level emulation: serves the kernel's B0 event calls directly on the event table in
 * guest RAM, skips the BIOS shell once so the disc boots at once, and records the A0/B0/C0 calls
 * the dispatchers see into a ring for the debug server. Everything else falls through to the
 * recompiled BIOS. */
#include "psx_bios_hle.h"

#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "fntrace.h"
#include "interrupts.h"
#include "psx_kernel_bless.h"

/* Installs a hook that ends a guest BIOS call with 1 when it was handled here, or 0 when the
   recompiled BIOS must run it. Configuring picks the features, rearms the one-time shell skip and
   leaves the ring as it was. A served B0 call edits the event table in place, puts its result in
   gpr[2], charges cycles and is then recorded. The checks that can decline a call come before any
   guest write, so a declined call reaches the BIOS with guest state unchanged. */
#define KSEG1(p) (0xA0000000u | (p))
#define HLE_PCB_PTR 0x108u
#define HLE_EVT_TABLE 0x120u
#define HLE_EVT_SIZE 0x124u
#define EVT_ENTRY_BYTES 28u
/* A size word that gives more entries than this makes serve_b0 decline the call instead of
   scanning that far through RAM. */
#define EVT_MAX_ENTRIES 4096u

enum { EV_FREE = 0, EV_DISABLED = 0x1000, EV_ENABLED = 0x2000, EV_DELIVERED = 0x4000 };
enum { EV_MODE_CALL = 0x1000, EV_MODE_MARK = 0x2000 };
enum { ROUTE_FELL_THROUGH = 0, ROUTE_SERVED = 1, ROUTE_BOOT_SKIP = 2 };
enum { EVF_CLASS = 0, EVF_STATUS = 4, EVF_SPEC = 8, EVF_MODE = 12, EVF_HANDLER = 16 };

int (*g_psx_bios_hle_hook)(struct CPUState* cpu, uint32_t physical);
static int s_call_hle_on, s_boot_skip_on, s_shell_skipped;
static PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE];
static uint64_t s_ring_seq;

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlanInput in) {
    PsxBiosHlePlan plan = {0, 0, 0, 0};
    /* keep_intro cancels only the boot skip that HLE brings with it. With hle_requested and
       keep_intro set the skip is off, but skip_requested turns it on again. */
    int wanted = (in.hle_requested && !in.keep_intro) || in.skip_requested;
    plan.hle_on = in.hle_requested && in.has_deliver_event_anchor;
    plan.hle_unavailable = in.hle_requested && !in.has_deliver_event_anchor;
    if (wanted && in.has_game_entry) {
        plan.boot_skip_on = in.has_shell_entry_anchor != 0u;
        plan.boot_skip_unavailable = in.has_shell_entry_anchor == 0u;
    }
    return plan;
}

PsxBiosHleHook psx_bios_hle_configure(int hle, int boot_skip) {
    /* Event calls need the return address inside the BIOS's own DeliverEvent, because run_handler
       gives it to each handler; without it the feature stays off. */
    s_call_hle_on = hle && psx_bios_image.deliver_event_ret != 0u;
    s_boot_skip_on = boot_skip && psx_bios_image.shell_entry_phys != 0u;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : NULL;
    return g_psx_bios_hle_hook;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }
const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    /* Only the last PSX_HLE_RING_SIZE numbers are still held. With a size of N and s_ring_seq at N
       + 5, entry 5 can be read and entry 4 has been overwritten. */
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return NULL;
    return &s_ring[seq & (PSX_HLE_RING_SIZE - 1u)];
}

static uint32_t rd(CPUState* cpu, uint32_t phys) { return cpu->read_word(KSEG1(phys)); }
static void wr(CPUState* cpu, uint32_t phys, uint32_t v) { cpu->write_word(KSEG1(phys), v); }

static void hle_record(CPUState* cpu, uint32_t vec, uint32_t fn, uint32_t v0, uint8_t route) {
    PsxHleRingEntry e;
    uint64_t now = psx_get_cycle_count(), back;
    uint32_t pcb = rd(cpu, HLE_PCB_PTR);
    memset(&e, 0, sizeof e);
    e.vec = vec;
    e.fn = fn;
    e.a0 = cpu->gpr[4];
    e.a1 = cpu->gpr[5];
    e.a2 = cpu->gpr[6];
    e.a3 = cpu->gpr[7];
    e.ra = cpu->gpr[31];
    e.v0 = v0;
    e.tcb = pcb != 0u && (pcb & 0x1FFFFFFFu) < g_psx_ram_size ? rd(cpu, pcb & 0x1FFFFFFFu) : 0u;
    e.route = route;
    e.exc = psx_get_in_exception() != 0;
    /* A call equal to one of the last eight entries in everything but time raises that entry's
       repeat count, so a polling loop does not flush the ring. Ten identical calls in a row take
       one entry with repeat 10, and the sequence number moves once. */
    for (back = 1; back <= 8u && back <= s_ring_seq; ++back) {
        PsxHleRingEntry* o = &s_ring[(s_ring_seq - back) & (PSX_HLE_RING_SIZE - 1u)];
        if (o->vec == e.vec && o->fn == e.fn && o->route == e.route && o->a0 == e.a0 &&
            o->a1 == e.a1 && o->a2 == e.a2 && o->a3 == e.a3 && o->ra == e.ra && o->v0 == e.v0 &&
            o->tcb == e.tcb && o->exc == e.exc) {
            ++o->repeat;
            o->cycle_last = now;
            return;
        }
    }
    e.seq = s_ring_seq;
    e.cycle = e.cycle_last = now;
    e.repeat = 1;
    s_ring[s_ring_seq & (PSX_HLE_RING_SIZE - 1u)] = e;
    ++s_ring_seq;
}

/* Runs a guest handler nested inside the served call. Only gpr[31] and g_exec_phase are put back;
   the handler's other register changes remain. */
static void run_handler(CPUState* cpu, uint32_t handler) {
    uint32_t saved_ra = cpu->gpr[31], ret = psx_bios_image.deliver_event_ret;
    int saved_phase = g_exec_phase;
    cpu->gpr[31] = ret;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, handler, ret);
    cpu->gpr[31] = saved_ra;
    g_exec_phase = saved_phase;
}

/* DeliverEvent: each waiting entry of the class and spec is marked delivered or has its handler
 * run; entries are re-read after every handler, which may rewrite the table. */
static uint32_t deliver_event(CPUState* cpu, uint32_t table, uint32_t count) {
    /* Class and spec are taken before the loop because a handler run from it may change gpr[4] and
       gpr[5]. */
    uint32_t cls = cpu->gpr[4], spec = cpu->gpr[5], i;
    for (i = 0; i < count; ++i) {
        uint32_t e = table + EVT_ENTRY_BYTES * i, mode, handler;
        if (rd(cpu, e + EVF_STATUS) != EV_ENABLED || rd(cpu, e + EVF_CLASS) != cls ||
            rd(cpu, e + EVF_SPEC) != spec)
            continue;
        mode = rd(cpu, e + EVF_MODE);
        if (mode == EV_MODE_MARK) {
            wr(cpu, e + EVF_STATUS, EV_DELIVERED);
        } else if (mode == EV_MODE_CALL) {
            handler = rd(cpu, e + EVF_HANDLER);
            if (handler != 0u) run_handler(cpu, handler);
        }
    }
    cpu->gpr[2] = 0;
    /* The cost follows the table size, not the number of matches: 16 entries cost 36 + 192 = 228
       cycles. */
    return 36u + 12u * count;
}

static uint32_t open_event(CPUState* cpu, uint32_t table, uint32_t count) {
    uint32_t i;
    for (i = 0; i < count; ++i) {
        uint32_t e = table + EVT_ENTRY_BYTES * i;
        if (rd(cpu, e + EVF_STATUS) != EV_FREE) continue;
        wr(cpu, e + EVF_CLASS, cpu->gpr[4]);
        wr(cpu, e + EVF_SPEC, cpu->gpr[5]);
        wr(cpu, e + EVF_MODE, cpu->gpr[6]);
        wr(cpu, e + EVF_HANDLER, cpu->gpr[7]);
        wr(cpu, e + EVF_STATUS, EV_DISABLED);
        /* The descriptor carries the slot in its low bits, which descriptor_call takes back out.
           Slot 3 gives 0xF1000003 and costs 46 + 18 = 64 cycles. EVT_MAX_ENTRIES keeps the index
           inside the 16 bits used there. */
        cpu->gpr[2] = 0xF1000000u | i;
        return 46u + 6u * i;
    }
    cpu->gpr[2] = 0xFFFFFFFFu;
    return 40u + 6u * count;
}

/* The descriptor calls index by the low 16 bits, unbounded by the table size, as the kernel
 * does. */
static uint32_t descriptor_call(CPUState* cpu, uint32_t fn, uint32_t table) {
    uint32_t st = table + EVT_ENTRY_BYTES * (cpu->gpr[4] & 0xFFFFu) + EVF_STATUS, status;
    switch (fn) {
    case 0x09:
        wr(cpu, st, EV_FREE);
        cpu->gpr[2] = 1;
        return 36;
    case 0x0B:
        status = rd(cpu, st);
        /* Testing consumes the delivery: the entry goes back to enabled, so a second test returns
           0 until the event is delivered again. */
        if (status == EV_DELIVERED) wr(cpu, st, EV_ENABLED);
        cpu->gpr[2] = status == EV_DELIVERED;
        return 40;
    default: /* 0x0C enable, 0x0D disable */
        /* A free entry stays free, as enabling it would bring a closed event back; the call still
           returns 1. */
        if (rd(cpu, st) != EV_FREE) wr(cpu, st, fn == 0x0C ? EV_ENABLED : EV_DISABLED);
        cpu->gpr[2] = 1;
        return 40;
    }
}

static int b0_served_here(uint32_t fn) {
    return fn == 0x07 || fn == 0x08 || fn == 0x09 || fn == 0x0B || fn == 0x0C || fn == 0x0D;
}

static int serve_b0(CPUState* cpu) {
    uint32_t fn = cpu->gpr[9], table, count, cycles;
    if (!s_call_hle_on || !b0_served_here(fn)) return 0;
    table = rd(cpu, HLE_EVT_TABLE) & 0x1FFFFFFFu;
    if (rd(cpu, HLE_EVT_TABLE) == 0u) return 0;
    /* The size word counts bytes: 0x1C0 is 448, which gives 16 entries. */
    count = rd(cpu, HLE_EVT_SIZE) / EVT_ENTRY_BYTES;
    if (count < 1u || count > EVT_MAX_ENTRIES) return 0;
    if (fn == 0x07)
        cycles = deliver_event(cpu, table, count);
    else if (fn == 0x08)
        cycles = open_event(cpu, table, count);
    else
        cycles = descriptor_call(cpu, fn, table);
    psx_advance_cycles(cycles);
    hle_record(cpu, 0xB0u, fn, cpu->gpr[2], ROUTE_SERVED);
    return 1;
}

int bios_hle_dispatch(CPUState* cpu, uint32_t physical) {
    uint32_t shell = psx_bios_image.shell_entry_phys;
    if (physical == 0xB0u) {
        if (serve_b0(cpu)) return 1;
        /* The call has not run yet, so its result is recorded as 0. */
        hle_record(cpu, 0xB0u, cpu->gpr[9], 0, ROUTE_FELL_THROUGH);
        return 0;
    }
    if (physical == 0xA0u || physical == 0xC0u) {
        hle_record(cpu, physical, cpu->gpr[9], 0, ROUTE_FELL_THROUGH);
        return 0;
    }
    /* The skip answers as if the shell had returned 0 at once. The flag makes this happen once per
       configuration, so a later entry at the same address runs the real shell. */
    if (shell != 0u && physical == shell && s_boot_skip_on && !s_shell_skipped &&
        !fntrace_is_game_started()) {
        cpu->gpr[2] = 0;
        s_shell_skipped = 1;
        hle_record(cpu, shell, 0, 0, ROUTE_BOOT_SKIP);
        return 1;
    }
    return 0;
}
