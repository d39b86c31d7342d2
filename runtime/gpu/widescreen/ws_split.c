/* Split screen and the local viewport: notices vertical two-player splits from the drawing-area
 * commands, holds the netplay local-viewport configuration and its guest-state gate, and answers
 * the local viewport's geometry and the picture width every widescreen feature works with. */
#include "ws_internal.h"

/* Recognises a vertical split from drawing areas that cover one half of the display, and turns the
   local player's half into a viewport of its own. split_trace_note_draw_area only sets seen flags;
   the decision reads the ages kept in GpuState. local_geometry combines configuration, ages,
   guest-state gate and display registers, and the viewport queries recompute it on each call, so
   an answer can change as soon as one of these does. While the viewport is active, ws_disp_w
   reports half the display, and widescreen code built on it works on that half. */
static int32_t ws_local_viewport_slot;
static uint32_t s_lv_gate_addr;
static uint32_t s_lv_gate_values[16];
static int s_lv_gate_count;

/* Indexed by hres1: the width used when the horizontal range is empty, and below it the clock
   ticks per pixel. */
static const int32_t kNominalWidth[4] = {256, 320, 512, 640};
static const uint32_t kDotDivider[4] = {10, 8, 5, 4};

/* Display width before the 640 limit, as the display information computes it. */
static int32_t raw_display_width(const GpuState* g) {
    /* Adding 2 and clearing the low two bits rounds to the nearest multiple of 4: a range of 2560
       ticks at divider 8 gives 320. */
    uint32_t x1 = g->h_display_x1, x2 = g->h_display_x2;
    int32_t w;
    if (g->hres2 & 1u)
        w = x1 < x2 ? (int32_t)(((x2 - x1) / 7u + 2u) & ~3u) : 368;
    else
        w = x1 < x2 ? (int32_t)(((x2 - x1) / kDotDivider[g->hres1 & 3u] + 2u) & ~3u)
                    : kNominalWidth[g->hres1 & 3u];
    return w == 0 ? 4 : w;
}

/* Clamps the range to the video standard's visible lines before subtracting, so 0 to 256 in NTSC
   gives 240, not 256. An empty range also counts as 240, and the interlace bit doubles the result. */
static int32_t traced_height(const GpuState* g) {
    const int pal = (int)(g->video_mode & 1u);
    const int32_t lo = pal ? 20 : 16, hi = pal ? 308 : 256;
    int32_t a = (int32_t)g->v_display_y1, b = (int32_t)g->v_display_y2;
    a = a < lo ? lo : a > hi ? hi : a;
    b = b < lo ? lo : b > hi ? hi : b;
    int32_t h = a < b ? b - a : 240;
    if (g->vres & 1u) h *= 2;
    return h;
}

void split_trace_note_draw_area(void) {
    GpuState* g = &g_gpu;
    const int32_t r = raw_display_width(g), w = r > 640 ? 640 : r;
    const int32_t H = traced_height(g), h = H < 512 ? H : 512;
    const int32_t dx = (int32_t)g->display_area_x, dy = (int32_t)g->display_area_y;
    if ((g->display_depth & 1u) || r < 256 || H < 128 || g->display_disabled || (w & 1) ||
        dx + w > 1024 || dy + h > 512 || g->draw_area_left >= g->draw_area_right ||
        g->draw_area_top >= g->draw_area_bottom)
        return;
    GpuSplitTrace* t = &g->split_trace_this;
    /* A new display size clears both flags, so halves seen at different sizes cannot add up to a
       split. */
    if (t->display_w != (uint16_t)w || t->display_h != (uint16_t)h) {
        t->left_seen = t->right_seen = 0;
        t->display_w = (uint16_t)w;
        t->display_h = (uint16_t)h;
    }
    /* At width 320 the tolerance is 10 and the middle 160: a left half starts at or before 10 and
       ends in 149 to 169, a right half starts in 150 to 170 and ends at or after 309. A
       full-screen area from 0 to 319 matches neither. */
    const int32_t tol = r < 288 ? 8 : w / 32, m = dx + w / 2;
    const int32_t left = g->draw_area_left, right = g->draw_area_right;
    if (left <= dx + tol && right >= m - 1 - tol && right <= m - 1 + tol) t->left_seen = 1;
    if (left >= m - tol && left <= m + tol && right >= dx + w - 1 - tol) t->right_seen = 1;
}

int ws_split_recent(void) {
    return g_gpu.split_recent_left_age <= 8 && g_gpu.split_recent_right_age <= 8;
}

int ws_local_viewport_gate_passes(void) {
    /* Without a configured gate the test passes, so the split decision then rests on the ages
       alone. */
    if (s_lv_gate_addr == 0 || s_lv_gate_count <= 0) return 1;
    const uint32_t v = psx_read_word(s_lv_gate_addr);
    for (int i = 0; i < s_lv_gate_count; ++i)
        if (s_lv_gate_values[i] == v) return 1;
    return 0;
}

int gpu_last_frame_vertical_split_screen(void) {
    return ws_split_recent() && ws_local_viewport_gate_passes();
}

void gpu_vertical_split_debug(int* decision, int* left_age, int* right_age) {
    if (decision) *decision = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = g_gpu.split_recent_left_age;
    if (right_age) *right_age = g_gpu.split_recent_right_age;
}

/* The values are copied, so the caller's array need not outlive the call; those after the
   sixteenth are dropped. */
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
    if (!values || count <= 0) {
        s_lv_gate_addr = 0;
        s_lv_gate_count = 0;
        return;
    }
    s_lv_gate_addr = addr;
    s_lv_gate_count = count > 16 ? 16 : count;
    for (int i = 0; i < s_lv_gate_count; ++i) s_lv_gate_values[i] = values[i];
}

/* Slot 1 is the right half and other slots the left. The wide target is updated at once, as its
   size depends on this setting. */
void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    ws_local_viewport_cfg = on != 0;
    ws_local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

typedef struct LocalGeometry {
    int32_t h2, d, local_w, base_x;
} LocalGeometry;

/* Conditions 1 to 5 of the active local viewport; the geometry when they hold. */
static int local_geometry(LocalGeometry* out) {
    if (!ws_local_viewport_cfg || ws_mode != 2 || !ws_aspect_wider() || !ws_split_recent() ||
        !ws_local_viewport_gate_passes())
        return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t w = info.width;
    if (info.disabled || info.depth24 || (w & 1) || w < 2 || info.height == 0) return 0;
    const int32_t h2 = w / 2;
    /* The full display's width at the configured aspect, rounded to nearest: at 16:9 and w = 320
       it is 427. The half of 160 then grows by d = 267. */
    const int32_t wide =
        (int32_t)((3 * (int64_t)ws_cfg_num * w + 2 * ws_cfg_den) / (4 * ws_cfg_den));
    const int32_t d = (wide > h2 ? wide : h2) - h2;
    out->h2 = h2;
    out->d = d;
    /* Halving first keeps the margins equal and drops an odd pixel: 160 + 2 * 133 = 426. */
    out->local_w = h2 + 2 * (d / 2);
    out->base_x = info.display_x + (ws_local_viewport_slot ? h2 : 0);
    return 1;
}

/* A growth of 1 leaves no whole pixel for each side and counts as inactive. */
static int local_active(LocalGeometry* g) { return local_geometry(g) && g->d > 1; }

/* The outputs are written before the final test, so they can be filled even when the result is 0;
   use them only after a 1. */
int ws_local_viewport_layout(int32_t* base_x, int32_t* half_w, int32_t* local_w, int32_t* side) {
    LocalGeometry g;
    if (!local_geometry(&g)) return 0;
    if (base_x) *base_x = g.base_x;
    if (half_w) *half_w = g.h2;
    if (local_w) *local_w = g.local_w;
    if (side) *side = g.d / 2;
    return g.d > 1 && g.local_w > g.h2;
}

int32_t gpu_ws_netplay_local_viewport_width(void) {
    LocalGeometry g;
    return local_active(&g) ? g.local_w : 0;
}

/* Returns 0 when inactive, not the display's x. */
int32_t gpu_ws_netplay_local_viewport_base_x(void) {
    LocalGeometry g;
    return local_active(&g) ? g.base_x : 0;
}

int32_t ws_disp_w(void) {
    LocalGeometry g;
    if (local_active(&g)) return g.h2;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

int32_t gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_local_viewport_draw_target(int32_t* x) {
    LocalGeometry g;
    if (!local_active(&g)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const GpuState* s = &g_gpu;
    /* An overlap is enough. The drawing area's right and bottom are inclusive while the viewport's
       ends are exclusive, hence >= on one side and < on the other. */
    if (s->draw_area_right >= g.base_x && s->draw_area_left < g.base_x + g.h2 &&
        s->draw_area_bottom >= info.display_y && s->draw_area_top < info.display_y + info.height) {
        if (x) *x = g.base_x;
        return 1;
    }
    return 0;
}

/* The same overlap test against the whole display, without asking for a split or a wider aspect. */
int ws_display_viewport_draw_target(int32_t* x) {
    if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.width <= 0 || info.height <= 0) return 0;
    const GpuState* s = &g_gpu;
    if (s->draw_area_right >= info.display_x && s->draw_area_left < info.display_x + info.width &&
        s->draw_area_bottom >= info.display_y && s->draw_area_top < info.display_y + info.height) {
        if (x) *x = info.display_x;
        return 1;
    }
    return 0;
}
