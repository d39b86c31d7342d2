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
