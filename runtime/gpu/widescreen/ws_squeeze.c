/* HUD squeeze transforms of projection mode: a HUD rectangle, sprite or axis-aligned quad found
 * by the auto-UI prepass or tagged by the game is narrowed by the squeeze factor around its
 * anchor (left edge, centre or right edge of the screen, or the tag's value), so that it keeps
 * its shape once the picture is stretched to the wide aspect. */
#include "ws_internal.h"

static int32_t squeeze_about(int32_t x, int32_t a) {
    return a + (int32_t)ws_round_div((int64_t)(x - a) * ws_xnum, ws_xden);
}

int ws_tagged_anchor(int32_t* anchor) {
    if (!ws_squeeze_active() || gpu_ws_present_native_43()) return 0;
    return ws_sprite_tag_lookup(anchor);
}

/* Whole-picture boxes and big panels stay as drawn; otherwise the prepass anchor. */
static int box_anchor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* a) {
    const int32_t base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
    const int32_t H = ws_display_height();
    if (x <= base && x + w >= base + W && y <= 0 && y + h >= H) return 0;
    if (W / 2 < w && H / 4 < h) return 0;
    return ws_auto_ui_anchor(a);
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (*w <= 0) return 0;
    if (ws_mode != 0 && ws_sprite_tag_lookup(NULL)) return 0;
    int32_t a;
    if (!box_anchor(*x, y, *w, h, &a)) return 0;
    *x = squeeze_about(*x, a);
    if (ws_shared_ui_copy >= 0) {
        const int32_t W = ws_disp_w();
        *x += (ws_shared_ui_copy == 1 ? W * 3 / 4 : W / 4) - W / 2;
    }
    int32_t nw = (int32_t)ws_round_div((int64_t)ws_xnum * *w, ws_xden);
    *w = nw < 1 ? 1 : nw;
    ++ws_auto_ui_transform_count;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]) {
    if (ws_mode != 0 && ws_sprite_tag_lookup(NULL)) return;
    if (!ws_axis_aligned_quad(x, y)) return;
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    int32_t a;
    if (!box_anchor(minx, miny, maxx - minx, maxy - miny, &a)) return;
    int32_t move = 0;
    if (ws_shared_ui_copy >= 0) {
        int32_t half = 0;
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        int32_t Wp = info.width ? info.width : 320;
        if (gpu_ws_netplay_local_viewport_width() &&
            ws_local_viewport_layout(NULL, &half, NULL, NULL))
            Wp = half;
        move = (ws_shared_ui_copy == 1 ? Wp * 3 / 4 : Wp / 4) - Wp / 2;
    }
    for (int i = 0; i < 4; ++i) x[i] = squeeze_about(x[i], a) + move;
    ++ws_auto_ui_transform_count;
}

int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size) {
    if (!ws_squeeze_active() || gpu_ws_present_native_43()) return 0;
    int32_t a;
    if (!ws_tagged_anchor(&a)) {
        int32_t rx = *x, rw = size;
        if (ws_auto_ui_transform_rect(&rx, y, &rw, size)) {
            *x = rx;
            return rw;
        }
        if (!ws_hud_sprt) return 0;
        const int32_t base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
        const int64_t f = 6 * (int64_t)(*x - base) + 3 * (int64_t)size;
        a = f < 2 * (int64_t)W ? base : f > 4 * (int64_t)W ? base + W : base + W / 2;
    }
    *x = squeeze_about(*x, a);
    const int32_t nw = (int32_t)ws_round_div((int64_t)size * ws_xnum, ws_xden);
    return nw < 1 ? 1 : nw;
}
