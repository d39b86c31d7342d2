/* VBlank tick and deferred present: once per guest frame the odd/even and interlace flags, the
 * drawing-offset and split-screen traces advance, the mods' VBlank hooks run, IRQ 0 is raised and
 * the host's present callback runs (deferred to a safe interrupt check during a netplay session). */
#include <string.h>

#include "cpu_state.h"
#include "event_ring.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_upcalls.h"
#include "interrupts.h"
#include "psx_core_hooks.h"

static void age_half(uint8_t* age, int seen) {
    if (seen)
        *age = 0;
    else if (*age < 255)
        ++*age;
}

static void advance_split_trace(GpuState* g) {
    const GpuSplitTrace* t = &g->split_trace_this;
    g->split_trace_last = *t;
    if (t->display_w != 0 &&
        (t->display_w != g->split_recent_display_w || t->display_h != g->split_recent_display_h)) {
        /* A new display size starts the ages over; only this frame's halves count. */
        g->split_recent_left_age = 255;
        g->split_recent_right_age = 255;
        g->split_recent_display_w = t->display_w;
        g->split_recent_display_h = t->display_h;
        if (t->left_seen) g->split_recent_left_age = 0;
    } else {
        age_half(&g->split_recent_left_age, t->left_seen);
    }
    age_half(&g->split_recent_right_age, t->right_seen);
    memset(&g->split_trace_this, 0, sizeof g->split_trace_this);
}

void gpu_vblank_tick(void) {
    GpuState* g = &g_gpu;
    uint32_t old_lcf = g->lcf & 1u;
    g->lcf = old_lcf ^ 1u;
    if (g->vertical_interlace) g->interlace_field = old_lcf;

    if (g->g_doff_cnt_this != 0) {
        g->g_doff_cnt_last = g->g_doff_cnt_this;
        g->g_doff_min_last = g->g_doff_min_this;
        g->g_doff_max_last = g->g_doff_max_this;
    }
    g->g_doff_min_this = 0x7FFFFFFF;
    g->g_doff_max_this = -0x7FFFFFFF;
    g->g_doff_cnt_this = 0;

    advance_split_trace(g);
    g->gpustat_poll_count = 0;

    gpu_upcall_vblank();
    psx_irq_raise(0, 0);

    if (!g->vblank_callback) return;
    if (!psx_core_netplay_active()) {
        g->vblank_callback();
        return;
    }
    if (g->s_present_pending <= 0) g->s_present_pending = 1;
}

void gpu_set_vblank_callback(void (*callback)(void)) { g_gpu.vblank_callback = callback; }

void gpu_vblank_flush_present(void) {
    GpuState* g = &g_gpu;
    int session = psx_core_netplay_active();
    if (g->s_flushing_present || g->s_present_pending <= 0 || psx_get_in_exception() ||
        (session && gpu_upcall_hold_present_for_card()))
        return;
    if (session) {
        /* The game's own frame-swap routines must not be interrupted by a present. */
        uint32_t pc = psx_compiled_irq_resume_pc();
        if (!pc) pc = psx_last_irq_check_pc();
        if (!pc) pc = psx_core_netplay_rb_sticky_bb_pc();
        if (pc == 0x8006CD54u || pc == 0x800768C8u) return;
    }
    g->s_flushing_present = 1;
    while (g->vblank_callback && g->s_present_pending > 0) {
        --g->s_present_pending;
        g->vblank_callback();
    }
    if (!g->vblank_callback && g->s_present_pending > 0) g->s_present_pending = 0;
    g->s_flushing_present = 0;
}

int gpu_vblank_arm_deferred_present(void) {
    int old = g_gpu.s_present_pending;
    if (old <= 0) g_gpu.s_present_pending = 1;
    return old;
}

int gpu_vblank_present_pending(void) { return g_gpu.s_present_pending > 0; }

void gpu_vblank_clear_deferred_present(void) {
    g_gpu.s_present_pending = 0;
    g_gpu.s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { g_gpu.s_flushing_present = 0; }
