/* The software rasteriser's line walk, shared by every renderer that must draw its pixels:
 * Bresenham from (x0, y0) to (x1, y1) with both ends drawn (ends that coincide give one pixel),
 * the k-th point's colour stepped from c0 to c1 with every channel truncated, or c0 as it is
 * for a flat line. Inline, so that each caller's point() is inlined into its walk. */
#ifndef GPU_LINE_WALK_H
#define GPU_LINE_WALK_H

#include <stdint.h>

typedef void (*GpuLinePoint)(void* ctx, int64_t x, int64_t y, uint16_t c);

/* Calls point() for every pixel in order; returns their count. */
static inline int64_t gpu_line_walk(int64_t x0, int64_t y0, uint16_t c0, int64_t x1, int64_t y1,
                                    uint16_t c1, int shaded, GpuLinePoint point, void* ctx) {
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy, n = dx > dy ? dx : dy;
    if (n == 0) n = 1;
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    int64_t x = x0, y = y0, k = 0;
    for (;; ++k) {
        const uint16_t c =
            shaded
                ? (uint16_t)((r0 + k * dr / n) | (g0 + k * dg / n) << 5 | (b0 + k * db / n) << 10)
                : c0;
        point(ctx, x, y, c);
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return k + 1;
}

#endif
