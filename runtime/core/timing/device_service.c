/* The device service: there is no event queue. Each device reports the cycles to its next event,
 * and the catch-up advances all of them to the guest clock in steps that never jump over the
 * nearest event, then sets the horizon up to which generated code may charge without calling
 * back. Also the I/O-access sync, boot reset, post-restore resync and idle-loop skipping. */
#include <stdlib.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_exec_hooks.h"
#include "interrupts.h"
#include "psx_device_hooks.h"
#include "psx_device_service.h"
#include "psx_latency.h"
#include "psx_latency_rings.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "psx_core_hooks.h"
#include "psx_env.h"

static uint64_t s_devices_synced_cycle;
static uint64_t s_next_watchdog;
static uint64_t s_next_pc_sample;

int g_plp_cycle_diag;
uint64_t g_plp_svc_calls;
uint64_t g_idle_skip_cycles;
uint64_t g_idle_skip_count;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
int g_idle_note_suppress;

/* Idle-loop detector: one candidate resume PC with a register snapshot and the loop pattern
 * (quantum of cycles per iteration, progress register or -1 for none, -2 for no pattern). */
static uint32_t s_idle_pc;
static int s_idle_have_snap;
static uint32_t s_idle_streak;
static uint32_t s_idle_quantum;
static int s_idle_progress_reg = -2;
static int s_idle_progress_delta;
static uint64_t s_idle_last_cycle;
static uint64_t s_idle_last_stores;
static uint64_t s_idle_last_mmio;
static uint32_t s_idle_gpr[31];
static uint32_t s_idle_hi;
static uint32_t s_idle_lo;

#define IDLE_STREAK_MIN 4u
#define IDLE_STREAK_CAP 1000000u
#define IDLE_QUANTUM_MAX 32768u
#define IDLE_SKIP_MAX 1200000u

static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* Deferred service. A catch-up records the cycle of the devices' next event. Until then, and as
 * long as every device moves linearly (one long step ends where several shorter ones would, and
 * no device state a guest can see outside an I/O access changes between events) and nothing but
 * the clock moved them, a service point has no effect the guest could see: it is only noted, and
 * the next real catch-up walks the whole stretch from the sync point in event-bounded steps as
 * always. An access that may change device state clears s_defer_ok; readers of device state
 * outside the service call psx_devices_settle first. */
static uint64_t s_next_event_cycle;
static uint64_t s_last_service_cycle;
static int s_defer_ok;
static int s_defer_switch = -1; /* PSX_DEFER_DEVICE_SERVICE=0 turns deferral off */
uint64_t g_devices_deferred_services;

/* Counts every change of device state other than the clock alone reaching a deferred service
 * point: a catch-up or settle that moved devices, an access that may have touched them, a resync.
 * While it stands still, every read that deferred saw the same device state. */
static uint64_t s_device_epoch;

static int defer_switch_on(void) {
    if (s_defer_switch < 0) {
        const char* v = psx_env("PSX_DEFER_DEVICE_SERVICE");
        s_defer_switch = (v != NULL && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch;
}

/* Every device moves linearly: no counting-down serial interrupt (a paced exchange is linear up
 * to its next event), no DMA in flight, and a CD-ROM whose reads count plain cycles. Traced runs
 * never defer, so the CD-ROM trace records the state of the moment. */
static int devices_linear(void) { return psx_device_advance_is_linear(); }

/* Linearity is judged when the catch-up ends: only an I/O access (which then clears s_defer_ok),
 * a device event (which ends the deferral) or a host-side change (which settles and clears it)
 * can change what it depends on. */
static int can_defer(void) {
    return s_defer_ok && psx_cycle_count < s_next_event_cycle &&
           psx_cycle_count >= s_last_service_cycle && !psx_in_device_service &&
           !g_psx_render_pass_active && !g_event_step_conservative && !g_ls_replay_active;
}

/* The horizon and hooks a catch-up to now would leave: with no event before
 * s_next_event_cycle, the next event is that far away. */
static void note_deferred_service(void) {
    uint64_t left = s_next_event_cycle - psx_cycle_count;
    uint64_t target = psx_cycle_count;
    ++g_devices_deferred_services;
    s_last_service_cycle = target;
    psx_next_service_cycle =
        target + (left > PSX_SERVICE_HORIZON_CAP ? PSX_SERVICE_HORIZON_CAP : left);
    psx_irq_quiet_forget();
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + PSX_WATCHDOG_INTERVAL;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + PSX_PC_SAMPLE_INTERVAL;
        starvation_ring_pc_sample();
    }
}

/* Records the next event after the devices were brought to the clock. */
static void record_next_event(uint32_t ev) {
    if (s_devices_synced_cycle != psx_cycle_count) {
        s_defer_ok = 0;
        return;
    }
    s_next_event_cycle = ev == 0xFFFFFFFFu ? UINT64_MAX : psx_cycle_count + ev;
    s_last_service_cycle = psx_cycle_count;
    s_defer_ok = defer_switch_on() && devices_linear();
}

/* The distance to the nearest event of any device, every line counted. */
static uint32_t next_device_event(void) {
    uint32_t ev = interrupts_cycles_to_vblank();
    ev = min_u32(ev, timers_cycles_to_irq(0xFFFFFFFFu));
    ev = min_u32(ev, psx_device_cycles_to_event());
    ev = min_u32(ev, psx_spu_sample_event_cycles_to_next());
    return ev;
}

static void set_horizon(void) {
    uint32_t ev = next_device_event();
    record_next_event(ev);
    if (ev == 0u) ev = 1u;
    if (ev > PSX_SERVICE_HORIZON_CAP) ev = PSX_SERVICE_HORIZON_CAP;
    psx_next_service_cycle = psx_cycle_count + ev;
    psx_irq_quiet_forget();
}

void psx_devices_step(uint32_t n) {
    psx_device_advance(n);
    timers_advance(n);
    interrupts_advance_cycles(n);
    psx_spu_sample_event_service();
}

static void step_by(uint32_t n) {
    psx_clock_add(n);
    psx_devices_step(n);
}

void psx_devices_catch_up(void) {
    uint64_t target;
    uint32_t ev;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    target = psx_cycle_count;
    psx_in_device_service = 1;
    psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
    if (s_devices_synced_cycle < target) {
        ++s_device_epoch;
        psx_clock_set(s_devices_synced_cycle);
        interrupts_service_scheduled_events();
        while (psx_cycle_count < target) {
            uint32_t rem = (uint32_t)(target - psx_cycle_count);
            ev = next_device_event();
            if (ev == 0u) ev = 1u;
            if (rem == 0u) rem = 1u;
            if (rem < ev) {
                step_by(rem);
            } else if (ev >= 2u) {
                /* The cycle on which the event falls is always a step of its own. */
                step_by(ev - 1u);
                step_by(1u);
            } else {
                step_by(1u);
            }
            interrupts_service_scheduled_events();
        }
        s_devices_synced_cycle = target;
    }
    ev = next_device_event();
    record_next_event(ev);
    psx_in_device_service = 0;
    if (ev == 0u) ev = 1u;
    if (ev > PSX_SERVICE_HORIZON_CAP) ev = PSX_SERVICE_HORIZON_CAP;
    psx_next_service_cycle = psx_cycle_count + ev;
    psx_irq_quiet_forget();
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + PSX_WATCHDOG_INTERVAL;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + PSX_PC_SAMPLE_INTERVAL;
        starvation_ring_pc_sample();
    }
}

void psx_devices_service_to_now(void) {
    if (g_psx_render_pass_active) {
        psx_cycle_freeze_on_horizon();
        return;
    }
    if (psx_in_device_service) return;
    if (can_defer()) {
        note_deferred_service();
        return;
    }
    psx_devices_catch_up();
}

int psx_devices_mmio_defer(void) {
    psx_cyc_batch_flush();
    if (!can_defer()) return 0;
    note_deferred_service();
    return 1;
}

void psx_devices_note_touched(void) {
    s_defer_ok = 0;
    ++s_device_epoch;
}

uint64_t psx_devices_epoch(void) { return s_device_epoch; }

uint64_t psx_devices_quiet_until(void) {
    psx_cyc_batch_flush();
    return can_defer() ? s_next_event_cycle : 0u;
}

/* Brings the devices to the last service point, where the guest last saw them: the stretch holds
 * no event, so one linear step covers it. The clock and the horizon stay. */
void psx_devices_settle(void) {
    uint64_t now;
    if (psx_in_device_service || s_devices_synced_cycle >= s_last_service_cycle) return;
    now = psx_cycle_count;
    ++s_device_epoch;
    psx_in_device_service = 1;
    psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
    psx_clock_set(s_devices_synced_cycle);
    interrupts_service_scheduled_events();
    step_by((uint32_t)(s_last_service_cycle - s_devices_synced_cycle));
    interrupts_service_scheduled_events();
    s_devices_synced_cycle = s_last_service_cycle;
    psx_in_device_service = 0;
    psx_clock_set(now);
}

void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    if (g_psx_render_pass_active) {
        psx_cycle_freeze_on_horizon();
        return;
    }
    if (s_devices_synced_cycle != psx_cycle_count) {
        if (!psx_in_device_service) psx_devices_catch_up();
        return;
    }
    set_horizon();
}

uint64_t psx_devices_synced_cycle(void) { return s_devices_synced_cycle; }
void psx_devices_set_synced_cycle(uint64_t cycle) {
    ++s_device_epoch;
    s_devices_synced_cycle = cycle;
    s_last_service_cycle = cycle;
    s_defer_ok = 0;
}

/* ---- Boot and restore ------------------------------------------------------------------------ */

static void detach_local_acc(void) {
    if (g_psx_cyc_local_acc != NULL) *g_psx_cyc_local_acc = 0u;
    psx_cyc_set_local_acc(NULL);
}

void psx_cycles_reset_for_boot(void) {
    detach_local_acc();
    psx_cyc_batch_clear();
    psx_cyc_set_bb_defer(0);
    psx_clock_set(0u);
    ++s_device_epoch;
    s_devices_synced_cycle = 0u;
    s_last_service_cycle = 0u;
    s_defer_ok = 0;
    psx_next_service_cycle = 0u;
    psx_irq_quiet_forget();
    psx_in_device_service = 0;
    s_next_watchdog = 0u;
    s_next_pc_sample = 0u;
}

static void idle_forget(void) {
    s_idle_pc = 0u;
    s_idle_streak = 0u;
    s_idle_have_snap = 0;
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    detach_local_acc();
    psx_cyc_batch_clear();
    psx_cyc_set_bb_defer(0);
    psx_next_service_cycle = 0u; /* the next charge services devices */
    psx_irq_quiet_forget();
    psx_in_device_service = 0;
    idle_forget();
    s_idle_progress_reg = -2;
    ++s_device_epoch;
    s_devices_synced_cycle = psx_cycle_count;
    s_last_service_cycle = psx_cycle_count;
    s_defer_ok = 0;
    s_idle_last_cycle = psx_cycle_count;
    if (cpu != NULL) {
        memset(cpu->ld_delay, 0, sizeof cpu->ld_delay);
        cpu->ld_cur = 0u;
        cpu->ld_live = 0u;
        cpu->ld_which_prev = (uint8_t)PSX_LD_NONE;
        cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
        cpu->ld_absorb = 0u;
        cpu->muldiv_ready_cycle = psx_cycle_count;
        cpu->gte_ready_cycle = psx_cycle_count;
    }
    psx_exec_interp_ld_delay_discard();
    psx_exec_interp_irq_resync_after_restore();
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

/* ---- Idle-loop skip ------------------------------------------------------------------------------ */

int psx_idle_skip_is_enabled(void) {
    if (psx_core_selfcheck_enabled()) return 0;
    if (g_idle_skip_enabled < 0) {
        const char* v = psx_env("PSX_IDLE_SKIP");
        g_idle_skip_enabled = (v != NULL && v[0] == '1') ? 1 : 0;
        psx_irq_quiet_forget();
    }
    return g_idle_skip_enabled;
}

/* The distance to the nearest event the guest could observe under the current I_MASK. */
uint32_t psx_idle_cycles_to_next_observable_event(void) {
    uint32_t ev;
    psx_devices_settle();
    ev = interrupts_cycles_to_vblank();
    ev = min_u32(ev, timers_cycles_to_irq(i_mask));
    ev = min_u32(ev, psx_device_cycles_to_deliverable_irq(i_mask));
    if (i_mask & 0x200u) ev = min_u32(ev, psx_spu_sample_event_cycles_to_next());
    return ev == 0u ? 1u : ev;
}

static void idle_snapshot(const CPUState* cpu, uint64_t now) {
    memcpy(s_idle_gpr, &cpu->gpr[1], sizeof s_idle_gpr);
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_have_snap = 1;
    s_idle_last_cycle = now;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

static void idle_reset_pattern(void) {
    s_idle_streak = 0u;
    s_idle_quantum = 0u;
    s_idle_progress_reg = -2;
    s_idle_progress_delta = 0;
}

static void idle_new_candidate(uint32_t pc, uint64_t now) {
    s_idle_pc = pc;
    idle_reset_pattern();
    s_idle_have_snap = 0;
    s_idle_last_cycle = now;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

/* Whether this visit repeats a loop iteration: HI/LO unchanged, a plausible quantum, and no
 * register changed or exactly one counted down by 1. */
static int idle_visit_matches(const CPUState* cpu, uint32_t q, int* reg, int* delta) {
    int r, changed = 0, which = -1;
    if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo) return 0;
    if (q < 1u || q > IDLE_QUANTUM_MAX) return 0;
    for (r = 1; r < 32 && changed < 2; ++r) {
        if (cpu->gpr[r] != s_idle_gpr[r - 1]) {
            ++changed;
            which = r;
        }
    }
    if (changed == 0) {
        *reg = -1;
        *delta = 0;
        return 1;
    }
    if (changed == 1 && cpu->gpr[which] == s_idle_gpr[which - 1] - 1u) {
        *reg = which;
        *delta = -1;
        return 1;
    }
    return 0;
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    uint64_t now, skip;
    uint32_t q, ev, k;
    int reg = -2, delta = 0;
    if (g_ls_replay_active || psx_core_selfcheck_enabled() || !psx_idle_skip_is_enabled() ||
        g_idle_note_suppress)
        return;
    if (cpu == NULL || pc == 0u || psx_get_in_exception() || g_psx_call_bail || g_precise_mode ||
        g_ls_mode) {
        idle_forget();
        return;
    }
    now = psx_cycle_count;
    if (pc != s_idle_pc) {
        idle_new_candidate(pc, now);
        return;
    }
    if (g_guest_store_count != s_idle_last_stores || g_mmio_access_count != s_idle_last_mmio) {
        idle_new_candidate(pc, now);
        return;
    }
    if (!s_idle_have_snap) {
        idle_reset_pattern();
        idle_snapshot(cpu, now);
        return;
    }
    q = (uint32_t)(now - s_idle_last_cycle);
    if (idle_visit_matches(cpu, q, &reg, &delta)) {
        if (q == s_idle_quantum && reg == s_idle_progress_reg && delta == s_idle_progress_delta) {
            if (s_idle_streak < IDLE_STREAK_CAP) ++s_idle_streak;
        } else {
            s_idle_quantum = q;
            s_idle_progress_reg = reg;
            s_idle_progress_delta = delta;
            s_idle_streak = 1u;
        }
    } else {
        idle_reset_pattern();
    }
    idle_snapshot(cpu, now);
    if (s_idle_streak < IDLE_STREAK_MIN) return;

    ev = psx_idle_cycles_to_next_observable_event();
    if (q >= ev) return; /* not even one whole iteration fits before the event */
    k = ev / q + (ev % q != 0u);
    if (s_idle_progress_reg < 0) {
        skip = (uint64_t)q * k;
        if (skip > IDLE_SKIP_MAX) return;
    } else {
        /* The counting register never reaches 0 through a skip. */
        uint32_t v = cpu->gpr[s_idle_progress_reg];
        uint32_t m;
        if (v <= 1u) return;
        m = min_u32(v - 1u, k);
        skip = (uint64_t)q * m;
        if (skip > IDLE_SKIP_MAX) return;
        cpu->gpr[s_idle_progress_reg] = v - m;
    }
    g_idle_skip_cycles += skip;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = q;
    ++g_idle_skip_count;
    psx_advance_cycles((uint32_t)skip);
    s_idle_streak = 0u;
    idle_snapshot(cpu, psx_cycle_count);
}
