/* The Vulkan draw side's pure rules, kept apart from the recording so they test without a GPU:
 * the line walk, the Gouraud walk, the sampling bounds and flip offsets of textured primitives, the
 * texpage decode and the test whether a texture reads pixels drawing has changed. Included by
 * vk_geo.c, vk_tex.c and their tests only. */
#ifndef VK_DRAW_RULES_H
#define VK_DRAW_RULES_H

#include <stdint.h>

#include "vk_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(hidden)

/* A line as the software rasteriser walks it: point() gets every pixel from (x0, y0) to
 * (x1, y1), both included, with its colour (15-bit, stepped from c0 to c1); returns the count.
 * Ends that coincide give their one pixel. */
int64_t vk_line_walk(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                     void (*point)(void* ctx, int32_t x, int32_t y, uint16_t c), void* ctx);

/* Sampling bounds of one texture axis and whether its coordinates move up by one. */
typedef struct VkAxisBounds {
    int32_t lo, hi; /* 0..255 */
    int32_t shift;  /* 1: every coordinate of the axis increases by 1 (the flip offset) */
} VkAxisBounds;
/* A triangle's axis from its three positions and its three coordinates on the axis. */
VkAxisBounds vk_tri_axis_bounds(const int32_t x[3], const int32_t y[3], const int32_t c[3]);
/* A rectangle's axis from its two texture corners (c0 at the rectangle's start). */
VkAxisBounds vk_rect_axis_bounds(int32_t c0, int32_t c1);

/* Texpage decode: page base in VRAM pixels and depth 0 4-bit, 1 8-bit, 2 15-bit (3 is 15-bit). */
typedef struct VkTexPage {
    int32_t x, y, depth;
} VkTexPage;
VkTexPage vk_texpage_decode(uint16_t page);

/* 1 when a texture of this page (and, for 4- and 8-bit, this CLUT) reads a pixel inside the
 * rectangle; footprints wrap at the VRAM edges as the sampler's coordinates do. */
int vk_tex_reads_rect(const VkDirtyRect* r, uint16_t page, int32_t clut_x, int32_t clut_y);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* VK_DRAW_RULES_H */
