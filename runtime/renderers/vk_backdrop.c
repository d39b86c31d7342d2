/* The backdrop stretch of the Vulkan renderer's mirrored draws, by the same gate and phase
 * settings as the OpenGL renderer: which primitives a native-wide surface stretches, by what
 * factor about which centre, and where a guest column then lands. */
#include <math.h>

#include "gpu_widescreen.h"
#include "vk_internal.h"

static int32_t window_w(void) { return vkr.wide.w - 2 * vkr.wide.off; }

int vkr_bd_gate(int kind, const int32_t* xs, int n) {
    if (vkr.wide.w <= 0 || !g_ws_bd_stretch_on) return 0;
    int gate = 0;
    if (kind == VKR_BD_LINE) {
        gate = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    } else if (kind == VKR_BD_TEXTURED) {
        if (g_ws_bd_phase_mode) {
            gate = psx_ws_prim_in_backdrop();
        } else if (window_w() > 0 && !psx_ws_prim_is_tagged()) {
            /* Threshold mode: an untagged primitive lying over the 4:3 window, give or take the
             * threshold, is a backdrop. */
            const int64_t lo = (int64_t)vkr.wide.cur_base - g_ws_bd_phase_thresh;
            const int64_t hi = (int64_t)vkr.wide.cur_base + window_w() + g_ws_bd_phase_thresh;
            gate = 1;
            for (int i = 0; i < n; ++i)
                if (xs[i] < lo || xs[i] > hi) gate = 0;
        }
    }
    if (gate) ++vkr.wide.bd_prims;
    return gate;
}

VkrStretch vkr_bd_stretch(int gate) {
    VkrStretch s = {.k = 1.0f, .centre = 0.0f, .half = (float)vkr.wide.w * 0.5f};
    const int32_t c = window_w();
    if (gate == 0 || !g_ws_bd_stretch_on || vkr.wide.w <= 0 || c <= 0) return s;
    const float f = g_ws_bd_stretch_pct < 1 ? (float)vkr.wide.w / (float)c
                                            : (float)g_ws_bd_stretch_pct / 100.0f;
    if (gate == 2)
        s.k = -(g_ws_tex_edge_pct >= 1 ? (float)g_ws_tex_edge_pct / 100.0f : f);
    else
        s.k = f;
    s.centre = (float)vkr.wide.cur_base + (float)c * 0.5f;
    if (s.k != 1.0f) ++vkr.wide.bd_applied;
    return s;
}

float vkr_bd_place(float x, const VkrStretch* s) {
    if (s->k >= 0.0f) return (x - s->centre) * s->k + s->centre;
    /* Margins only: the middle of the surface's width over the factor keeps its columns, what
     * lies beyond it moves outward by the factor. */
    const float f = -s->k, h = s->half / f, l = s->centre - h, r = s->centre + h;
    if (x < l) return l + (x - l) * f;
    if (x > r) return r + (x - r) * f;
    return x;
}

int32_t vkr_bd_column(int32_t x, const VkrStretch* s) {
    return (int32_t)roundf(vkr_bd_place((float)x, s));
}
