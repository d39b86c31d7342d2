/* Native-wide geometry: the side offset added on each side of the 4:3 picture, the back end's wide
 * surface and the framebuffer it follows, the widened horizontal drawing bounds, the stretch of
 * full-screen backdrops and rectangles, and copies of repeated rectangles in the side margins. */
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "ws_internal.h"

/* Derives the widened picture from one number, the side offset, which sets the wide surface's
   size, the drawing bounds, the backdrop stretch and the reach of repeated copies. The configured
   offset ignores whether the frame is being shown 4:3, so its callers make that test themselves.
   ws_nw_sync_target passes the size and the target framebuffer to the back end, while the drawing
   helpers check the current drawing area again on each call. Coordinates stay in the guest's 4:3
   space, so the left margin can have negative x. */
int32_t ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !ws_aspect_wider()) return 0;
    int32_t side = 0;
    if (ws_local_viewport_layout(NULL, NULL, NULL, &side)) return side;
    const int64_t W = ws_disp_w(), num = ws_cfg_num, den = ws_cfg_den;
    /* Half of the extra width, W * (3 num / (4 den) - 1) / 2, rounded to nearest. At 16:9 and W =
       320 this is (12 * 320 + 36) / 72 = 53. */
    return (int32_t)(((3 * num - 4 * den) * W + 4 * den) / (8 * den));
}

int32_t ws_nw_offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }

int32_t ws_nw_extra(void) {
    return ws_mode == 2 && !gpu_ws_present_native_43() ? 2 * ws_nw_configured_offset() : 0;
}

int32_t ws_nw_present_width(void) {
    int32_t local_w = 0;
    /* The local width already includes both margins, so the extra is not added again. */
    if (ws_local_viewport_layout(NULL, NULL, &local_w, NULL)) return local_w;
    return ws_disp_w() + ws_nw_extra();
}

void ws_nw_sync_target(void) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int32_t offset = ws_nw_configured_offset();
    int32_t width = 0;
    if (!ws_local_viewport_layout(NULL, NULL, &width, NULL)) width = ws_disp_w() + 2 * offset;
    gr_wide_configure(width, offset);
    int32_t x = 0;
    int found = ws_local_viewport_draw_target(&x);
    /* With a local viewport configured there is no fallback: drawing outside the player's half
       gets no wide target. */
    if (!found && !ws_local_viewport_cfg) {
        found = ws_display_viewport_draw_target(&x);
        /* A drawing area that misses the picture on display still counts if its left edge is a
           recorded framebuffer base. */
        if (!found && gpu_is_recorded_fb_base((uint32_t)g_gpu.draw_area_left)) {
            x = g_gpu.draw_area_left;
            found = 1;
        }
    }
    if (found)
        gr_wide_set_target(x);
    else
        gr_wide_disable_target();
}

/* Drawing goes to a displayed framebuffer. */
static int wide_target(void) {
    return ws_local_viewport_draw_target(NULL) || ws_display_viewport_draw_target(NULL) ||
           gpu_is_recorded_fb_base((uint32_t)g_gpu.draw_area_left);
}

static int32_t half_or_display_width(void) {
    int32_t half = 0;
    if (ws_local_viewport_layout(NULL, &half, NULL, NULL) && gpu_ws_netplay_local_viewport_width())
        return half;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

/* Bounds are inclusive and only ever grow. With left 0, width 320 and offset 53 they become -53
   and 372; a view shift of 10 moves the left one on to -63, a shift of -10 the right one to 382. */
void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    if (!ws_native_wide_active() || !wide_target()) return;
    const int32_t n = ws_nw_configured_offset();
    if (n <= 0) return;
    int32_t shift = 0;
    ws_view_packet(&shift, NULL, NULL);
    const int32_t w = half_or_display_width(), l0 = *left;
    const int32_t l = l0 - n - (shift > 0 ? shift : 0);
    const int32_t r = l0 + w + n - (shift < 0 ? shift : 0) - 1;
    if (l < *left) *left = l;
    if (r > *right) *right = r;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return;
    const int32_t base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
    /* Only a rectangle covering the whole picture in both directions grows; at offset 53, x = 0
       and w = 320 become -53 and 426. A panel or a partial fade keeps its size. */
    if (*x <= base && *x + *w >= base + W && y <= 0 && y + h >= ws_display_height()) {
        const int32_t off = ws_nw_configured_offset();
        *x -= off;
        *w += 2 * off;
    }
}

void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]) {
    if (!ws_nw_backdrop || ws_mode != 2 || gpu_ws_present_native_43()) return;
    const int32_t off = ws_nw_configured_offset();
    if (off < 1) return;
    const int32_t base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    /* A backdrop may stop up to 24 pixels short of either side but must be at least 64 high, which
       keeps out thin full-width bars. */
    if (minx > base + 24 || maxx < base + W - 24 || maxy - miny < 64) return;
    /* Each vertex must lie near a corner of the bounding box, so tilted or strongly tapered quads
       are left alone. */
    for (int i = 0; i < 4; ++i) {
        const int near_x = x[i] - minx <= 24 || maxx - x[i] <= 24;
        const int near_y = y[i] - miny <= 24 || maxy - y[i] <= 24;
        if (!near_x || !near_y) return;
    }
    /* Scales about the picture's centre, so both sides grow alike: with W = 320 and offset 53, x =
       0 becomes 160 - 213 = -53 and x = 320 becomes 373. */
    const int32_t c = base + W / 2;
    for (int i = 0; i < 4; ++i)
        x[i] = c + (int32_t)ws_round_div((int64_t)(x[i] - c) * (W + 2 * off), W);
}

/* Limits both the copies and the pieces cut from them. Going over it returns before anything is
   drawn, so a margin is never partly filled. */
#define REVEAL_MAX 128

void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u,
                                    uint8_t v, uint16_t clut_x, uint16_t clut_y) {
    const GpuState* g = &g_gpu;
    if (!ws_native_wide_active() || !wide_target()) return;
    const int64_t n = ws_nw_configured_offset();
    const int64_t f = half_or_display_width(), L = g->draw_area_left;
    /* The drawing area must span exactly the picture's width; in a narrower window its edges are
       not the picture's edges. */
    uint32_t t = 0;
    if (n <= 0 || g->gp0_cmd_source_addr == 0xFFFFFFFFu || g->draw_area_right - L + 1 != f ||
        !ws_repeat_rect_tag_current(&t))
        return;
    /* u + w <= 256 keeps each piece's texture column within a byte, so the cast at the draw call
       loses nothing. */
    if (t < 1 || t > 4096 || w < 1 || w > 256 || x < -8192 || x > 8192 || (int32_t)u + w > 256 ||
        L >= 1024 || n > 2048 || f < 1 || f > 1024)
        return;
    /* Copies lie at g = x + k t; take those reaching into [L - n, L) or [L + f, L + f + n). */
    const int64_t lo = L - n, hi = L + f + n;
    /* Division truncates toward zero, so one more step is taken at each end and the loop drops
       what misses. With L = 0, f = 320, n = 53, x = 0 and w = t = 64, k runs from -2 to 6 and only
       -1 and 5 are kept. */
    int64_t k0 = (lo - w - x) / (int64_t)t - 1, k1 = (hi - x) / (int64_t)t + 1;
    int32_t ks[REVEAL_MAX + 1];
    int nk = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t gx = x + k * (int64_t)t;
        const int left = gx < L && gx + w > lo, right = gx < hi && gx + w > L + f;
        if (!left && !right) continue;
        if (nk == REVEAL_MAX) return;
        ks[nk++] = (int32_t)k;
    }
    if (nk == 0) return;
    int32_t px[2 * REVEAL_MAX], pw[2 * REVEAL_MAX], pu[2 * REVEAL_MAX];
    int np = 0;
    for (int i = 0; i < nk; ++i) {
        const int64_t gx = x + (int64_t)ks[i] * t;
        const int64_t spans[2][2] = {{lo, L}, {L + f, hi}};
        for (int s = 0; s < 2; ++s) {
            /* Cuts the copy to the margin and moves the texture column by the same amount. In that
               example copy -1 starts at -64, so its piece starts at -53, is 53 wide and reads from
               u + 11. */
            const int64_t a = gx > spans[s][0] ? gx : spans[s][0];
            const int64_t b = gx + w < spans[s][1] ? gx + w : spans[s][1];
            if (a >= b) continue;
            if (np == REVEAL_MAX) return;
            px[np] = (int32_t)a;
            pw[np] = (int32_t)(b - a);
            pu[np] = (int32_t)(u + (a - gx));
            ++np;
        }
    }
    int32_t bl = g->draw_area_left, br = g->draw_area_right;
    draw_area_host_x_bounds(&bl, &br);
    const uint16_t page = (uint16_t)(g->semi_transparency << 5 | g->texpage_y << 4 | g->texpage_x |
                                     g->texpage_colors << 7);
    for (int i = 0; i < np; ++i) {
        if (px[i] + pw[i] - 1 < bl || px[i] > br) continue;
        if (g->draw_area_top >= y + h || g->draw_area_bottom < y) continue;
        gr_draw_textured_rect(px[i], y, pw[i], h, (uint8_t)pu[i], v, clut_x, clut_y, page);
    }
}
