/* Primitives to spans: the software rasteriser's walk of triangles (exact 32.32 edges, top-left
 * rule, bottom row and right edge out, edge attributes in single precision), rectangles, sprites
 * and Bresenham lines, clipped to the drawing area: at native resolution, or (triangles and flat
 * rectangles, their coordinates scaled) into the scaled target. The raster program does
 * the per-pixel rest with the same arithmetic, so both draw the same pixels. */
#include <string.h>

#include "vk_internal.h"

typedef struct Edge {
    __int128 x0, step;
    int64_t y0;
} Edge;

static void edge_init(Edge* e, const VkrVertex* a, const VkrVertex* b) {
    int64_t dx = b->x - a->x, dy = b->y - a->y;
    e->y0 = a->y;
    e->x0 = (__int128)a->x * ((__int128)1 << 32) + ((__int128)1 << 32) - 2048;
    e->step = 0;
    if (dy > 0) {
        __int128 bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
        e->step = ((__int128)dx * ((__int128)1 << 32) + bias) / dy;
    }
}

static inline int64_t edge_x(const Edge* e, int64_t y) {
    return (int64_t)((e->x0 + e->step * (y - e->y0)) >> 32);
}

static inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

/* The eight attributes of one edge at one row, laid out as the raster program reads them:
 * Gouraud r g b (truncated, as floats); textured u v q uq vq fr fg fb. */
static void edge_attr(float* out, int kind, int perspective, const VkrVertex* a, const VkrVertex* b,
                      float t) {
    if (kind == VKR_GOURAUD) {
        out[0] = (float)(a->r + (int)((float)(b->r - a->r) * t));
        out[1] = (float)(a->g + (int)((float)(b->g - a->g) * t));
        out[2] = (float)(a->b + (int)((float)(b->b - a->b) * t));
        return;
    }
    out[0] = lerpf(a->u, b->u, t);
    out[1] = lerpf(a->v, b->v, t);
    if (perspective) {
        out[2] = lerpf(a->q, b->q, t);
        out[3] = lerpf(a->u * a->q, b->u * b->q, t);
        out[4] = lerpf(a->v * a->q, b->v * b->q, t);
    }
    out[5] = lerpf((float)a->r, (float)b->r, t);
    out[6] = lerpf((float)a->g, (float)b->g, t);
    out[7] = lerpf((float)a->b, (float)b->b, t);
}

/* The target's bounds: the drawing area in VRAM; on a wide surface the area's rows and the
 * surface's columns inside the view padding. */
static void clip_bounds(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    const VkrDrawState* st = &vkr.st;
    if (vkr.tgt_scale > 1) {
        /* The scaled target: the drawing area's pixels as S x S blocks. */
        const int32_t s = vkr.tgt_scale;
        *x1 = st->clip_x1 * s;
        *y1 = st->clip_y1 * s;
        *x2 = st->clip_x2 * s + s - 1;
        *y2 = st->clip_y2 * s + s - 1;
        return;
    }
    *x1 = vkr.tgt_row0 ? vkr.tgt_x1 : st->clip_x1 < 0 ? 0 : st->clip_x1;
    *y1 = st->clip_y1 < 0 ? 0 : st->clip_y1;
    *x2 = vkr.tgt_row0 ? vkr.tgt_x2 : st->clip_x2 >= VKR_VRAM_W ? VKR_VRAM_W - 1 : st->clip_x2;
    *y2 = st->clip_y2 >= VKR_VRAM_H ? VKR_VRAM_H - 1 : st->clip_y2;
}

/* A span of target row y. */
static VkrSpan* span_at(int64_t y, int64_t x0, int64_t x1, int kind) {
    VkrSpan* s = vkr_span_add(vkr.tgt_row0 + (int32_t)y, (int32_t)x0, (int32_t)x1, kind);
    s->scale = vkr.tgt_scale;
    return s;
}

void vkr_triangle(int kind, const VkrVertex* in, int perspective) {
    const VkrVertex* v[3] = {&in[0], &in[1], &in[2]};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && v[j]->y < v[j - 1]->y; --j) {
            const VkrVertex* tmp = v[j];
            v[j] = v[j - 1];
            v[j - 1] = tmp;
        }
    const VkrVertex *top = v[0], *mid = v[1], *bot = v[2];
    if (top->y == bot->y) return;
    Edge e_long, e_upper, e_lower;
    edge_init(&e_long, top, bot);
    edge_init(&e_upper, top, mid);
    edge_init(&e_lower, mid, bot);
    int32_t bx1, by1, bx2, by2;
    clip_bounds(&bx1, &by1, &bx2, &by2);
    int64_t y_begin = top->y > by1 ? top->y : by1;
    int64_t y_end = bot->y - 1 < by2 ? bot->y - 1 : by2;
    const float long_h = (float)(bot->y - top->y);
    for (int64_t y = y_begin; y <= y_end; ++y) {
        int64_t x_long = edge_x(&e_long, y);
        int upper = y < mid->y;
        int64_t x_short = upper ? edge_x(&e_upper, y) : edge_x(&e_lower, y);
        int long_is_left = x_long <= x_short;
        int64_t left = long_is_left ? x_long : x_short;
        int64_t right = long_is_left ? x_short : x_long;
        int64_t x0 = left > bx1 ? left : bx1;
        int64_t x1 = right < (int64_t)bx2 + 1 ? right : (int64_t)bx2 + 1;
        if (x0 >= x1) continue;
        VkrSpan* s = span_at(y, x0, x1, kind);
        if (kind == VKR_FLAT) continue;
        /* left and right lie within a few VRAM widths of the row: they fit 32 bits. */
        s->left = (int32_t)left;
        s->right = (int32_t)right;
        float a_long[8] = {0}, a_short[8] = {0};
        float tl = (float)(y - top->y) / long_h;
        edge_attr(a_long, kind, perspective, top, bot, tl);
        if (upper) {
            float ts = (float)(y - top->y) / (float)(mid->y - top->y);
            edge_attr(a_short, kind, perspective, top, mid, ts);
        } else {
            float ts = (float)(y - mid->y) / (float)(bot->y - mid->y);
            edge_attr(a_short, kind, perspective, mid, bot, ts);
        }
        const float* al = long_is_left ? a_long : a_short;
        const float* ar = long_is_left ? a_short : a_long;
        if (kind == VKR_GOURAUD) {
            memcpy(&s->a[0], al, 3 * sizeof(float));
            memcpy(&s->a[3], ar, 3 * sizeof(float));
        } else {
            memcpy(&s->a[0], al, 8 * sizeof(float));
            memcpy(&s->a[8], ar, 8 * sizeof(float));
        }
    }
}

void vkr_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t bx1, by1, bx2, by2;
    clip_bounds(&bx1, &by1, &bx2, &by2);
    int64_t r0 = y > by1 ? y : by1, r1 = (int64_t)y + h - 1 < by2 ? (int64_t)y + h - 1 : by2;
    int64_t c0 = x > bx1 ? x : bx1, c1 = (int64_t)x + w - 1 < bx2 ? (int64_t)x + w - 1 : bx2;
    if (c0 > c1) return;
    for (int64_t row = r0; row <= r1; ++row) span_at(row, c0, c1 + 1, VKR_FLAT);
}

void vkr_sprite(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v) {
    int32_t bx1, by1, bx2, by2;
    clip_bounds(&bx1, &by1, &bx2, &by2);
    int64_t i0 = (int64_t)by1 - y > 0 ? (int64_t)by1 - y : 0;
    int64_t i1 = (int64_t)by2 - y < (int64_t)h - 1 ? (int64_t)by2 - y : (int64_t)h - 1;
    int64_t k0 = (int64_t)bx1 - x > 0 ? (int64_t)bx1 - x : 0;
    int64_t k1 = (int64_t)bx2 - x < (int64_t)w - 1 ? (int64_t)bx2 - x : (int64_t)w - 1;
    if (k0 > k1) return;
    for (int64_t i = i0; i <= i1; ++i) {
        VkrSpan* s = span_at(y + i, x + k0, x + k1 + 1, VKR_SPRITE);
        s->left = x;
        s->a[0] = (float)u;
        s->a[1] = (float)((v + i) & 255);
        s->a[2] = (float)i / 1.0f + (float)v + VKR_FILTER_OFFSET; /* the filter's row coordinate */
    }
}

void vkr_sprite_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0, int u1, int v1) {
    if (w <= 0 || h <= 0) return;
    int32_t bx1, by1, bx2, by2;
    clip_bounds(&bx1, &by1, &bx2, &by2);
    int64_t i0 = (int64_t)by1 - y > 0 ? (int64_t)by1 - y : 0;
    int64_t i1 = (int64_t)by2 - y < (int64_t)h - 1 ? (int64_t)by2 - y : (int64_t)h - 1;
    int64_t j0 = (int64_t)bx1 - x > 0 ? (int64_t)bx1 - x : 0;
    int64_t j1 = (int64_t)bx2 - x < (int64_t)w - 1 ? (int64_t)bx2 - x : (int64_t)w - 1;
    if (j0 > j1) return;
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
    for (int64_t i = i0; i <= i1; ++i) {
        VkrSpan* s = span_at(y + i, x + j0, x + j1 + 1, VKR_SCALED);
        s->left = x;
        /* Small integers, exact as floats. */
        s->a[0] = (float)u0;
        s->a[1] = (float)du;
        s->a[2] = (float)w;
        s->a[3] = (float)((v0 + dv * i / h) & 255);
        s->a[4] = (float)(dv * i) / (float)h + (float)v0 + VKR_FILTER_OFFSET;
    }
}

/* One line point: a one-pixel flat span with its own colour, inside the drawing area. */
static void line_point(int64_t x, int64_t y, uint16_t c, uint32_t base_flags) {
    int32_t bx1, by1, bx2, by2;
    clip_bounds(&bx1, &by1, &bx2, &by2);
    if (x < bx1 || x > bx2 || y < by1 || y > by2) return;
    VkrPrim* p = vkr_prim_new(base_flags);
    if (!p) return;
    p->color = c;
    span_at(y, x, x + 1, VKR_FLAT);
}

void vkr_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c0, uint16_t c1,
              int shaded) {
    int64_t dx = x1 > x0 ? (int64_t)x1 - x0 : (int64_t)x0 - x1,
            dy = y1 > y0 ? (int64_t)y1 - y0 : (int64_t)y0 - y1;
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    int64_t n = dx > dy ? dx : dy;
    if (n == 0) n = 1;
    int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    int64_t x = x0, y = y0;
    if (!shaded) {
        /* One record for the whole line. */
        VkrPrim* p = vkr_prim_new(0);
        if (!p) return;
        p->color = c0;
    }
    for (int64_t k = 0;; ++k) {
        if (shaded) {
            uint16_t c =
                (uint16_t)((r0 + k * dr / n) | (g0 + k * dg / n) << 5 | (b0 + k * db / n) << 10);
            line_point(x, y, c, 0);
        } else {
            int32_t bx1, by1, bx2, by2;
            clip_bounds(&bx1, &by1, &bx2, &by2);
            if (x >= bx1 && x <= bx2 && y >= by1 && y <= by2) span_at(y, x, x + 1, VKR_FLAT);
        }
        if (x == x1 && y == y1) break;
        int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}
