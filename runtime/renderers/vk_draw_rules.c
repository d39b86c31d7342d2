/* The Vulkan draw side's pure rules: the line walk, sampling bounds with flip offsets, texpage
 * decode and the texture read footprint against a dirty rectangle (see vk_draw_rules.h). */
#include "vk_draw_rules.h"

#include "gpu_line_walk.h"

/* The software rasteriser's walk (gpu_line_walk.h), every point shaded as the Vulkan draws are. */
typedef struct VkLinePoint {
    void (*point)(void* ctx, int32_t x, int32_t y, uint16_t c);
    void* ctx;
} VkLinePoint;

static void vk_line_point(void* ctx, int64_t x, int64_t y, uint16_t c) {
    const VkLinePoint* p = (const VkLinePoint*)ctx;
    p->point(p->ctx, (int32_t)x, (int32_t)y, c);
}

int64_t vk_line_walk(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                     void (*point)(void* ctx, int32_t x, int32_t y, uint16_t c), void* ctx) {
    VkLinePoint p = {point, ctx};
    return gpu_line_walk(x0, y0, c0, x1, y1, c1, 1, vk_line_point, &p);
}

/* ---- Gouraud triangles as the software rasteriser's walker colours them ---- */

typedef struct GVert {
    int64_t x, y;
    int r, g, b;
} GVert;

/* An edge in 32.32 fixed point, x exact at every row (the walker's own form). */
typedef struct GEdge {
    __int128 x0, step;
    int64_t y0;
} GEdge;

static void gedge_init(GEdge* e, const GVert* a, const GVert* b) {
    const int64_t dx = b->x - a->x, dy = b->y - a->y;
    e->y0 = a->y;
    e->x0 = (__int128)a->x * ((__int128)1 << 32) + ((__int128)1 << 32) - 2048;
    e->step = 0;
    if (dy > 0) {
        const __int128 bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
        e->step = ((__int128)dx * ((__int128)1 << 32) + bias) / dy;
    }
}

static int64_t gedge_x(const GEdge* e, int64_t y) {
    return (int64_t)((e->x0 + e->step * (y - e->y0)) >> 32);
}

/* Edge colours are truncated along the edge, then again along the span. */
static void gedge_rgb(int out[3], const GVert* a, const GVert* b, float t) {
    out[0] = a->r + (int)((float)(b->r - a->r) * t);
    out[1] = a->g + (int)((float)(b->g - a->g) * t);
    out[2] = a->b + (int)((float)(b->b - a->b) * t);
}

static int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

void vk_gouraud_runs(const int32_t x[3], const int32_t y[3], const uint16_t c[3], int32_t bx1,
                     int32_t by1, int32_t bx2, int32_t by2,
                     void (*run)(void* ctx, int32_t x0, int32_t x1, int32_t y, uint16_t c),
                     void* ctx) {
    GVert in[3];
    for (int i = 0; i < 3; ++i) {
        in[i].x = x[i];
        in[i].y = y[i];
        in[i].r = c[i] & 31;
        in[i].g = (c[i] >> 5) & 31;
        in[i].b = (c[i] >> 10) & 31;
    }
    /* Sorted by row, keeping the given order among equal rows. */
    const GVert* v[3] = {&in[0], &in[1], &in[2]};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && v[j]->y < v[j - 1]->y; --j) {
            const GVert* t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
    const GVert *top = v[0], *mid = v[1], *bot = v[2];
    if (top->y == bot->y) return;
    GEdge e_long, e_upper, e_lower;
    gedge_init(&e_long, top, bot);
    gedge_init(&e_upper, top, mid);
    gedge_init(&e_lower, mid, bot);
    const int64_t y_begin = top->y > by1 ? top->y : by1;
    const int64_t y_end = bot->y - 1 < by2 ? bot->y - 1 : by2; /* the bottom row is never drawn */
    const float long_h = (float)(bot->y - top->y);
    for (int64_t yy = y_begin; yy <= y_end; ++yy) {
        const int64_t x_long = gedge_x(&e_long, yy);
        const int upper = yy < mid->y;
        const int64_t x_short = upper ? gedge_x(&e_upper, yy) : gedge_x(&e_lower, yy);
        const int long_is_left = x_long <= x_short;
        const int64_t left = long_is_left ? x_long : x_short;
        const int64_t right = long_is_left ? x_short : x_long;
        const int64_t x0 = left > bx1 ? left : bx1;
        const int64_t x1 = right < (int64_t)bx2 + 1 ? right : (int64_t)bx2 + 1;
        if (x0 >= x1) continue;
        int a_long[3], a_short[3];
        gedge_rgb(a_long, top, bot, (float)(yy - top->y) / long_h);
        if (upper)
            gedge_rgb(a_short, top, mid, (float)(yy - top->y) / (float)(mid->y - top->y));
        else
            gedge_rgb(a_short, mid, bot, (float)(yy - mid->y) / (float)(bot->y - mid->y));
        const int* l = long_is_left ? a_long : a_short;
        const int* r = long_is_left ? a_short : a_long;
        const float w = (float)(right - left);
        const float dr = (float)(r[0] - l[0]), dg = (float)(r[1] - l[1]), db = (float)(r[2] - l[2]);
        int64_t start = x0;
        uint16_t cur = 0;
        for (int64_t xx = x0; xx < x1; ++xx) {
            const float sp = (float)(xx - left) / w;
            const uint16_t px =
                (uint16_t)(clamp31(l[0] + (int)(dr * sp)) | clamp31(l[1] + (int)(dg * sp)) << 5 |
                           clamp31(l[2] + (int)(db * sp)) << 10);
            if (xx > x0 && px != cur) {
                run(ctx, (int32_t)start, (int32_t)xx, (int32_t)yy, cur);
                start = xx;
            }
            cur = px;
        }
        run(ctx, (int32_t)start, (int32_t)x1, (int32_t)yy, cur);
    }
}

/* Steps 4 and 5 of the bounds rule: the far texel along a positive gradient (the near one along
 * a negative gradient) is not the primitive's own; a range across two 256-texel blocks is open. */
static VkAxisBounds axis_bounds(int32_t cmin, int32_t cmax, int64_t g) {
    if (g > 0 && cmin < cmax) {
        --cmax;
    } else if (g < 0 && cmin < cmax) {
        ++cmin;
    }
    VkAxisBounds b;
    if ((cmin >> 8) == (cmax >> 8)) {
        b.lo = cmin & 255;
        b.hi = cmax & 255;
    } else {
        b.lo = 0;
        b.hi = 255;
    }
    b.shift = g < 0;
    return b;
}

VkAxisBounds vk_tri_axis_bounds(const int32_t x[3], const int32_t y[3], const int32_t c[3]) {
    int32_t cmin = c[0], cmax = c[0];
    for (int i = 1; i < 3; ++i) {
        if (c[i] < cmin) cmin = c[i];
        if (c[i] > cmax) cmax = c[i];
    }
    const int64_t x0 = x[0], x1 = x[1], x2 = x[2], y0 = y[0], y1 = y[1], y2 = y[2];
    const int64_t d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (d == 0) return axis_bounds(cmin, cmax, 0);
    const int64_t gx = c[0] * (y1 - y2) + c[1] * (y2 - y0) + c[2] * (y0 - y1);
    const int64_t gy = c[0] * (x2 - x1) + c[1] * (x0 - x2) + c[2] * (x1 - x0);
    /* Only a coordinate that changes along one screen axis alone has a direction. */
    int64_t g = gx == 0 ? gy : gy == 0 ? gx : 0;
    if (d < 0) g = -g;
    return axis_bounds(cmin, cmax, g);
}

VkAxisBounds vk_rect_axis_bounds(int32_t c0, int32_t c1) {
    const int32_t cmin = c0 < c1 ? c0 : c1, cmax = c0 < c1 ? c1 : c0;
    return axis_bounds(cmin, cmax, (int64_t)c1 - c0);
}

VkTexPage vk_texpage_decode(uint16_t page) {
    VkTexPage t;
    t.x = (page & 15) * 64;
    t.y = ((page >> 4) & 1) * 256;
    t.depth = (page >> 7) & 3;
    if (t.depth == 3) t.depth = 2;
    return t;
}

/* Whether columns a..b (b may pass 1023 and then wraps to 0) and rows c..d meet the rectangle. */
static int span_meets(const VkDirtyRect* r, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (d < r->y1 || c > r->y2) return 0;
    if (b >= r->x1 && a <= r->x2) return 1;
    /* The wrapped part: columns 0 .. b - 1024. */
    return b >= VK_VRAM_W && r->x1 <= b - VK_VRAM_W && r->x2 >= 0;
}

int vk_tex_reads_rect(const VkDirtyRect* r, uint16_t page, int32_t clut_x, int32_t clut_y) {
    if (!r->valid) return 0;
    const VkTexPage t = vk_texpage_decode(page);
    const int32_t w = t.depth == 0 ? 64 : t.depth == 1 ? 128 : 256;
    if (span_meets(r, t.x, t.x + w - 1, t.y, t.y + 255)) return 1;
    if (t.depth == 2) return 0;
    const int32_t cx = clut_x & (VK_VRAM_W - 1), cy = clut_y & (VK_VRAM_H - 1);
    return span_meets(r, cx, cx + (t.depth == 0 ? 15 : 255), cy, cy);
}
