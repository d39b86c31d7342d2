/* The guest clock: the 64-bit cycle counter and its batch globals (charged inline by cpu_state.h),
 * the out-of-line slow path for replay, render-pass freezes and conservative event stepping, and
 * the cycle replay that lets the interpreter's shadow comparison run against a replayed clock. */
#include <stdio.h>
#include <stdlib.h>

#include "interrupts.h"
#include "psx_clock.h"
#include "psx_device_service.h"
#include "psx_latency.h"
#include "psx_env.h"

uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
PsxIrqQuiet g_psx_irq_quiet;
/* Every switch off, no deferral (the count starts at 0); the idle-skip switch not read yet. */
PsxSwitches g_psx_switches = {.f = {.defer_off = 1u, .idle_skip_enabled = -1}};
uint32_t* g_psx_local_acc;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t g_psx_cyc_batch_kept;
int g_psx_cyc_bb_defer;

void psx_sw_quiet_limit_broken(void) {
    fprintf(
        stderr,
        "zandrel: a block edge found the quiet limit armed with a switch on, the load delay off "
        "or the batch past its bound or the limit (%016llx %016llx, load delay %d, batch %u, "
        "clock %llu, limit %llu)\n",
        (unsigned long long)g_psx_switches.w[0], (unsigned long long)g_psx_switches.w[1],
        g_psx_load_delay, g_psx_cyc_batch, (unsigned long long)psx_cycle_count,
        (unsigned long long)g_psx_irq_quiet_until);
    abort();
}

void psx_cyc_warm_head_broken(void) {
    fprintf(stderr,
            "zandrel: a block head entered warm found the load delay %d, the batch %u or, at its "
            "idle entry, a countdown running or a load pending or retired\n",
            g_psx_load_delay, g_psx_cyc_batch);
    abort();
}

void psx_cyc_run_batch_broken(uint32_t n) {
    fprintf(stderr, "zandrel: a run's charge of %u found the batch %u past its bound\n", n,
            g_psx_cyc_batch);
    abort();
}

static int s_cycle_replay_active;
static uint64_t s_cycle_replay_live;

uint64_t psx_get_cycle_count(void) {
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc != NULL) now += *g_psx_cyc_local_acc;
    return now;
}

void psx_event_step_conservative_env_init(void) {
    const char* v = psx_env("PSX_EVENT_STEP_CONSERVATIVE");
    if (v != NULL && v[0] == '1') {
        g_event_step_conservative = 1;
        psx_irq_quiet_forget();
    }
}

/* Conservative stepping: while the mode stays on, every cycle is a device step of its own (a step
 * may switch it off; the rest then goes in VBlank-bounded steps). The horizon is left at 0 so the
 * next charge comes straight back here. */
static void step_conservatively(uint32_t n) {
    psx_devices_settle();
    for (;;) {
        uint32_t v;
        interrupts_service_scheduled_events();
        while (g_event_step_conservative && n != 1u) {
            psx_clock_add(1u);
            psx_devices_step(1u);
            interrupts_service_scheduled_events();
            --n;
        }
        v = interrupts_cycles_to_vblank();
        if (v != 0u && v < n) {
            psx_clock_add(v);
            psx_devices_step(v);
            n -= v;
            continue;
        }
        psx_clock_add(n);
        psx_devices_step(n);
        interrupts_service_scheduled_events();
        psx_next_service_cycle = 0u;
        psx_irq_quiet_forget();
        psx_devices_set_synced_cycle(psx_cycle_count);
        return;
    }
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        /* No device moves during a replay; only a cycle replay keeps its own clock. */
        if (s_cycle_replay_active) psx_clock_add(n);
        return;
    }
    if (n == 0u) return;
    if (g_psx_render_pass_active) {
        psx_clock_add(n);
        if (psx_cycle_count >= psx_next_service_cycle) psx_cycle_freeze_on_horizon();
        return;
    }
    if (!g_event_step_conservative) {
        psx_clock_add(n);
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
            psx_devices_catch_up();
        return;
    }
    step_conservatively(n);
}

int psx_cycle_replay_begin(uint64_t start) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_clock_set(start);
    psx_irq_quiet_forget();
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t replayed = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_clock_set(s_cycle_replay_live);
        psx_irq_quiet_forget();
        s_cycle_replay_active = 0;
    }
    return replayed;
}

int psx_cycle_replay_active(void) { return s_cycle_replay_active; }
