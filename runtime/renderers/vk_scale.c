/* The internal scale of the Vulkan renderer: at S above 1 every draw, fill, upload and copy is
 * done a second time into a scaled colour target (1024 S x 512 S words after the native-wide
 * surfaces in the storage buffer) at S times the resolution, and the presenter shows that target.
 * The 1x VRAM stays authoritative: textures are sampled from it and read-backs copy from it. */
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"

_Static_assert(VKR_SCALED_BASE_WORD == 4718592,
               "the compute programs address the scaled target at this word");
_Static_assert(VKR_BINS == 73728,
               "the raster program decodes the scaled target's bins from this one");

int vkr_scale(void) { return vkr.scale > 1 ? vkr.scale : 1; }

size_t vkr_buffer_words(int scale) {
    return (size_t)VKR_BUFFER_WORDS +
           (scale > 1 ? (size_t)VKR_VRAM_W * VKR_VRAM_H * scale * scale : 0);
}

size_t vkr_out_words(int scale) {
    const size_t scaled = (size_t)VKR_VRAM_W * VKR_VRAM_H * (scale > 1 ? scale * scale : 1);
    return scaled > VKR_OUT_WORDS ? scaled : VKR_OUT_WORDS;
}

int vkr_target_scaled(void) {
    if (vkr_scale() < 2 || !vkr.ctx_ok) return 0;
    vkr.tgt_row0 = VKR_SCALED_ROW0;
    vkr.tgt_scale = vkr.scale;
    return 1;
}

static void leave(void) {
    vkr.tgt_scale = 0;
    vkr_target_vram();
}

/* The drawing area in scaled pixels, inclusive. */
static void scaled_clip(int64_t* x1, int64_t* y1, int64_t* x2, int64_t* y2) {
    const int64_t s = vkr.scale;
    *x1 = (int64_t)vkr.st.clip_x1 * s;
    *y1 = (int64_t)vkr.st.clip_y1 * s;
    *x2 = (int64_t)vkr.st.clip_x2 * s + s - 1;
    *y2 = (int64_t)vkr.st.clip_y2 * s + s - 1;
}

static VkrSpan* add(int64_t y, int64_t x0, int64_t x1, int kind) {
    VkrSpan* sp = vkr_span_add(VKR_SCALED_ROW0 + (int32_t)y, (int32_t)x0, (int32_t)x1, kind);
    sp->scale = vkr.scale;
    return sp;
}

/* Precise 16.16 column at scale s, halves rounded away from zero (as at 1x). */
static int64_t precise_column(int32_t p, int64_t s) {
    const int64_t v = (int64_t)p * s;
    return v >= 0 ? (v + 32768) >> 16 : -((32768 - v) >> 16);
}

void vkr_scaled_triangle(int kind, const VkrVertex* v, int perspective) {
    if (!vkr_target_scaled()) return;
    const int64_t s = vkr.scale;
    VkrVertex sv[3];
    for (int i = 0; i < 3; ++i) {
        sv[i] = v[i];
        /* Precise vertices place the columns between whole pixels, as the scale can show. */
        sv[i].x = vkr.st.precise_valid ? precise_column(vkr.st.precise_x16[i], s) : v[i].x * s;
        sv[i].y = v[i].y * s;
    }
    vkr_triangle(kind, sv, perspective);
    leave();
}

void vkr_scaled_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || !vkr_target_scaled()) return;
    int64_t bx1, by1, bx2, by2;
    scaled_clip(&bx1, &by1, &bx2, &by2);
    const int64_t s = vkr.scale;
    int64_t r0 = (int64_t)y * s, r1 = ((int64_t)y + h) * s - 1;
    int64_t c0 = (int64_t)x * s, c1 = ((int64_t)x + w) * s - 1;
    r0 = r0 > by1 ? r0 : by1, r1 = r1 < by2 ? r1 : by2;
    c0 = c0 > bx1 ? c0 : bx1, c1 = c1 < bx2 ? c1 : bx2;
    if (c0 <= c1)
        for (int64_t r = r0; r <= r1; ++r) add(r, c0, c1 + 1, VKR_FLAT);
    leave();
}

/* Rows and columns of a w x h rectangle at (x, y) inside the drawing area, in 1x pixels:
 * [i0, i1] x [k0, k1] from the rectangle's corner; 0 when nothing is inside. */
static int rect_inside(int32_t x, int32_t y, int32_t w, int32_t h, int64_t* i0, int64_t* i1,
                       int64_t* k0, int64_t* k1) {
    const VkrDrawState* st = &vkr.st;
    *i0 = (int64_t)st->clip_y1 - y > 0 ? (int64_t)st->clip_y1 - y : 0;
    *i1 = (int64_t)st->clip_y2 - y < (int64_t)h - 1 ? (int64_t)st->clip_y2 - y : (int64_t)h - 1;
    *k0 = (int64_t)st->clip_x1 - x > 0 ? (int64_t)st->clip_x1 - x : 0;
    *k1 = (int64_t)st->clip_x2 - x < (int64_t)w - 1 ? (int64_t)st->clip_x2 - x : (int64_t)w - 1;
    return *k0 <= *k1 && *i0 <= *i1;
}

/* The filter's sample offset at scale s: half a scaled pixel less 1/64 (0.484375 at 1x). */
static float filter_offset(int64_t s) { return 0.5f / (float)s - 0.015625f; }

void vkr_scaled_sprite(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v) {
    int64_t i0, i1, k0, k1;
    if (!rect_inside(x, y, w, h, &i0, &i1, &k0, &k1) || !vkr_target_scaled()) return;
    const int64_t s = vkr.scale;
    const float off = filter_offset(s);
    /* Each texel covers an S x S block: the raster program takes the column's texel as
     * (x - left) / S, the row's here. */
    for (int64_t is = i0 * s; is < (i1 + 1) * s; ++is) {
        VkrSpan* sp =
            add((int64_t)y * s + is, ((int64_t)x + k0) * s, ((int64_t)x + k1 + 1) * s, VKR_SPRITE);
        sp->left = x * (int32_t)s;
        sp->a[0] = (float)u;
        sp->a[1] = (float)((v + is / s) & 255);
        sp->a[2] = (float)is / (float)s + (float)v + off;
    }
    leave();
}

void vkr_scaled_sprite_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0, int u1,
                              int v1) {
    int64_t i0, i1, j0, j1;
    if (w <= 0 || h <= 0 || !rect_inside(x, y, w, h, &i0, &i1, &j0, &j1) || !vkr_target_scaled())
        return;
    const int64_t s = vkr.scale;
    const float off = filter_offset(s);
    const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0, hs = (int64_t)h * s;
    for (int64_t is = i0 * s; is < (i1 + 1) * s; ++is) {
        VkrSpan* sp =
            add((int64_t)y * s + is, ((int64_t)x + j0) * s, ((int64_t)x + j1 + 1) * s, VKR_SCALED);
        sp->left = x * (int32_t)s;
        sp->a[0] = (float)u0;
        sp->a[1] = (float)du;
        sp->a[2] = (float)(w * s);
        sp->a[3] = (float)((v0 + dv * is / hs) & 255);
        sp->a[4] = (float)(dv * is) / (float)hs + (float)v0 + off;
    }
    leave();
}

static int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

/* A line S pixels thick centred on the segment between the centres of its end pixels, its ends
 * squared off to cover the end pixels' blocks: a one-pixel line is one S x S block. A shaded
 * line's colour steps per 1x pixel of the major axis, as at 1x. */
void vkr_scaled_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c0, uint16_t c1,
                     int shaded) {
    if (!vkr_target_scaled()) return;
    const int64_t s = vkr.scale;
    int64_t bx1, by1, bx2, by2;
    scaled_clip(&bx1, &by1, &bx2, &by2);
    const int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int x_major = adx >= ady;
    const int64_t major = x_major ? adx : ady, minor_d = x_major ? dy : dx,
                  dir = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
    const int64_t n = major > 0 ? major : 1;
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    if (!shaded) {
        VkrPrim* p = vkr_prim_new(0);
        if (!p) {
            leave();
            return;
        }
        p->color = c0;
    }
    int64_t last_k = -1;
    for (int64_t d = 0; d < (major + 1) * s; ++d) {
        /* Twice the distance from the first end pixel's centre, held to the segment. */
        int64_t f = 2 * d + 1 - s;
        f = f < 0 ? 0 : f > 2 * s * major ? 2 * s * major : f;
        const int64_t lo = minor0 * s + (major > 0 ? floor_div(f * minor_d + major, 2 * major) : 0);
        const int64_t at = dir > 0 ? major0 * s + d : major0 * s + s - 1 - d;
        const int64_t k = d / s < n ? d / s : n;
        if (shaded && k != last_k) {
            VkrPrim* p = vkr_prim_new(0);
            if (!p) break;
            p->color =
                (uint16_t)((r0 + k * dr / n) | (g0 + k * dg / n) << 5 | (b0 + k * db / n) << 10);
            last_k = k;
        }
        if (x_major) {
            if (at < bx1 || at > bx2) continue;
            for (int64_t r = lo; r < lo + s; ++r)
                if (r >= by1 && r <= by2) add(r, at, at + 1, VKR_FLAT);
        } else {
            if (at < by1 || at > by2) continue;
            const int64_t a = lo > bx1 ? lo : bx1, b = lo + s - 1 < bx2 ? lo + s - 1 : bx2;
            if (a <= b) add(at, a, b + 1, VKR_FLAT);
        }
    }
    leave();
}

void vkr_scaled_piece(int32_t y, int32_t x0, int32_t x1, int32_t left, int kind) {
    if (vkr_scale() < 2 || !vkr.ctx_ok) return;
    const int64_t s = vkr.scale;
    for (int64_t j = 0; j < s; ++j) {
        VkrSpan* sp = add((int64_t)y * s + j, (int64_t)x0 * s, (int64_t)x1 * s, kind);
        sp->left = left;
    }
}

/* The copy program's push constants (its order). */
static void push_copy(const int32_t pc[10]) {
    vkCmdPushConstants(vkr.cmd, vkr.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 10 * sizeof(int32_t),
                       pc);
}

void vkr_scaled_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                     int overlaps) {
    if (vkr_scale() < 2) return;
    const int32_t s = vkr.scale;
    int32_t pc[10] = {(sx & (VKR_VRAM_W - 1)) * s,
                      (sy & (VKR_VRAM_H - 1)) * s,
                      (dx & (VKR_VRAM_W - 1)) * s,
                      (dy & (VKR_VRAM_H - 1)) * s,
                      w * s,
                      0,
                      vkr.st.mask_set ? 1 : 0,
                      vkr.st.mask_check ? 1 : 0,
                      s,
                      0};
    if (!overlaps) {
        push_copy(pc);
        vkCmdDispatch(vkr.cmd, (uint32_t)(h * s), 1, 1);
        return;
    }
    for (int32_t r = 0; r < h * s; ++r) {
        pc[5] = r;
        push_copy(pc);
        vkCmdDispatch(vkr.cmd, 1, 1, 1);
        vkr_barrier(vkr.cmd);
    }
}

void vkr_scaled_expand(void) {
    if (vkr_scale() < 2) return;
    vkCmdBindPipeline(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.pipe_copy);
    vkCmdBindDescriptorSets(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.layout, 0, 1, &vkr.set, 0,
                            NULL);
    const int32_t pc[10] = {0, 0, 0, 0, 0, 0, 0, 0, vkr.scale, 1};
    push_copy(pc);
    vkCmdDispatch(vkr.cmd, (uint32_t)(VKR_VRAM_H * vkr.scale), 1, 1);
    vkr_barrier(vkr.cmd);
}

static uint32_t argb(uint32_t p) {
    uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    r = r << 3 | r >> 2;
    g = g << 3 | g >> 2;
    b = b << 3 | b >> 2;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int vkr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (vkr_scale() < 2 || !vkr.ctx_ok) return vkr_render_display(out, pitch, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    vkr_flush();
    if (!vkr_begin()) return 0;
    const int64_t s = vkr.scale, sw = (int64_t)VKR_VRAM_W * s, sh = (int64_t)VKR_VRAM_H * s;
    VkBufferCopy region = {.srcOffset = (VkDeviceSize)VKR_SCALED_BASE_WORD * 4,
                           .size = (VkDeviceSize)(sw * sh * 4)};
    vkCmdCopyBuffer(vkr.cmd, vkr.vram.buf, vkr.out.buf, 1, &region);
    vkr_barrier(vkr.cmd);
    if (!vkr_submit_wait()) return 0;
    const uint32_t* px = (const uint32_t*)vkr.out.map;
    const int64_t x0 = (int64_t)(x & (VKR_VRAM_W - 1)) * s,
                  y0 = (int64_t)(y & (VKR_VRAM_H - 1)) * s;
    for (int64_t r = 0; r < (int64_t)h * s; ++r) {
        const uint32_t* src = px + ((y0 + r) % sh) * sw;
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * (size_t)pitch);
        for (int64_t c = 0; c < (int64_t)w * s; ++c) dst[c] = argb(src[(x0 + c) % sw]);
    }
    ++vkr.readbacks;
    return (int)((int64_t)w * s * h * s);
}
