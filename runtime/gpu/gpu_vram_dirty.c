/* VRAM dirty rows: a 512-bit record of the rows changed since the machine-state writer last
 * cleared it, so snapshots refresh their VRAM mirror row by row. Tracking starts off; while it is
 * off every reader sees all rows as dirty. */
#include <stdlib.h>
#include <string.h>

#include "gpu_state.h"
#include "psx_env.h"

/* Keeps one bit per VRAM row, set by the mark functions and read through the any, count and mask
   queries until gpu_vram_dirty_clear starts a new interval. s_all short-circuits the queries when
   every row counts as changed. Marks made while tracking is off are dropped. */
int g_psx_vram_dirty_tracking;
static uint64_t s_mask[8];
static int s_all = 1;
static int s_verify = -1;

static void set_all(void) {
    s_all = 1;
    memset(s_mask, 0xFF, sizeof s_mask);
}

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        /* Nothing was recorded while tracking was off, so every row has to count as changed at
           first. */
        set_all();
    } else {
        g_psx_vram_dirty_tracking = 0;
        s_all = 0;
        memset(s_mask, 0, sizeof s_mask);
    }
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

/* Rows wrap at 512, so 513 marks row 1; row 130 is bit 2 of word 2. Tracking is not tested here
   but in the range functions. */
void gpu_vram_dirty_mark_row_impl(int row) {
    unsigned r = (unsigned)row & 511u;
    s_mask[r >> 6] |= (uint64_t)1 << (r & 63u);
}

void gpu_vram_dirty_mark_rows(int first, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= 512) {
        set_all();
        return;
    }
    for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

/* x plays no part because whole rows are recorded. */
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= 512) {
        set_all();
        return;
    }
    for (int i = 0; i < h; ++i) gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    memset(s_mask, 0, sizeof s_mask);
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (int i = 0; i < 8; ++i)
        if (s_mask[i]) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int n = 0;
    for (int i = 0; i < 8; ++i) n += __builtin_popcountll(s_mask[i]);
    return n;
}

/* Points at the live words, so later marks and clears show through it. */
const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    /* The environment is read once; unset, empty or a leading 0 means off. */
    if (s_verify < 0) {
        const char* v = psx_env("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}
