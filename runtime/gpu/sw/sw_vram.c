/* Software VRAM memory operations: fill, VRAM-to-VRAM copy, single-pixel access and block
 * transfers in and out. They ignore the drawing area, wrap at the VRAM edges and keep the
 * high-resolution shadow in step with VRAM; only the copy honours the mask bits. */
#include <stdlib.h>
#include <string.h>

#include "sw_internal.h"

/* Works on the native VRAM array and, when sw_rs.g_hr is allocated, on a copy enlarged by g_scale
   in both directions, where native pixel (x, y) owns the s x s block starting at (s * x, s * y).
   The writers wrap coordinates with a bit mask, store into g_vram, bring the matching shadow
   blocks up to date and report the touched rows as dirty. A copy carries the source's shadow
   detail along, while fills and uploads replicate the native value. The masks require SW_VRAM_W
   and SW_VRAM_H to be powers of two. */
static void mark_row(int32_t row) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}

/* Fills the s x s shadow block of VRAM pixel (x, y) (already wrapped). */
static void shadow_block(int32_t x, int32_t y, uint16_t value) {
    /* With s = 2, pixel (3, 5) covers shadow columns 6 and 7 of rows 10 and 11. */
    const int32_t s = sw_rs.g_scale;
    for (int32_t r = 0; r < s; ++r) {
        uint16_t* row = sw_rs.g_hr + (size_t)((s * y + r) % sw_rs.g_hr_h) * sw_rs.g_hr_w;
        for (int32_t c = 0; c < s; ++c) row[(s * x + c) % sw_rs.g_hr_w] = value;
    }
}

void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value) {
    if (!sw_rs.g_vram || w <= 0 || h <= 0) return;
    /* The mask also maps negative starts into range: x = -1 becomes SW_VRAM_W - 1. The shadow loop
       below relies on this, since % would leave a negative start negative. */
    x &= SW_VRAM_W - 1;
    y &= SW_VRAM_H - 1;
    /* Anything wider or taller wraps onto pixels already filled with the same value. */
    if (w > SW_VRAM_W) w = SW_VRAM_W;
    if (h > SW_VRAM_H) h = SW_VRAM_H;
    for (int32_t r = 0; r < h; ++r) {
        uint16_t* row = sw_rs.g_vram + (size_t)((y + r) & (SW_VRAM_H - 1)) * SW_VRAM_W;
        /* A span that ends inside the row can be indexed directly; one that crosses the right edge
           has to wrap each column back to the start of the same row. */
        if (x + w <= SW_VRAM_W) {
            for (int32_t c = 0; c < w; ++c) row[x + c] = value;
        } else {
            for (int32_t c = 0; c < w; ++c) row[(x + c) & (SW_VRAM_W - 1)] = value;
        }
    }
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (!sw_rs.g_hr) return;
    const int64_t s = sw_rs.g_scale;
    const int64_t hx = s * x, hy = s * y, hw = s * w, hh = s * h;
    for (int64_t r = 0; r < hh; ++r) {
        uint16_t* row = sw_rs.g_hr + (size_t)((hy + r) % sw_rs.g_hr_h) * sw_rs.g_hr_w;
        for (int64_t c = 0; c < hw; ++c) row[(hx + c) % sw_rs.g_hr_w] = value;
    }
}

void sw_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w,
                  int32_t h) {
    if (!sw_rs.g_vram || w <= 0 || h <= 0) return;
    /* Wider or taller copies would only wrap onto themselves; the GPU never asks for them. */
    if (w > SW_VRAM_W) w = SW_VRAM_W;
    if (h > SW_VRAM_H) h = SW_VRAM_H;
    const int32_t s = sw_rs.g_scale;
    uint16_t* hr_rows = NULL; /* s rows of s * w shadow pixels of the current source row */
    if (sw_rs.g_hr) hr_rows = (uint16_t*)malloc((size_t)s * s * w * sizeof(uint16_t));
    uint16_t src[SW_VRAM_W];
    const uint16_t set = sw_rs.g_mask_set_bit ? 0x8000 : 0;
    for (int32_t r = 0; r < h; ++r) {
        int32_t sy = (src_y + r) & (SW_VRAM_H - 1), dy = (dst_y + r) & (SW_VRAM_H - 1);
        const uint16_t* srow = sw_rs.g_vram + (size_t)sy * SW_VRAM_W;
        uint16_t* drow = sw_rs.g_vram + (size_t)dy * SW_VRAM_W;
        /* The whole source row is buffered before the first pixel is stored, so source and
           destination may overlap horizontally. Rows run from top to bottom, so a later source row
           is read after earlier destination rows have been written. */
        for (int32_t i = 0; i < w; ++i) src[i] = srow[(src_x + i) & (SW_VRAM_W - 1)];
        if (hr_rows) {
            for (int32_t br = 0; br < s; ++br) {
                const uint16_t* hrow =
                    sw_rs.g_hr + (size_t)((s * sy + br) % sw_rs.g_hr_h) * sw_rs.g_hr_w;
                for (int32_t i = 0; i < w; ++i) {
                    int32_t sx = (src_x + i) & (SW_VRAM_W - 1);
                    /* The buffer is laid out as s rows of s * w pixels. With s = 2 and w = 16, br
                       = 1, i = 3, bc = 1 gives (16 + 3) * 2 + 1 = 39, which is column 7 of the
                       second row. */
                    for (int32_t bc = 0; bc < s; ++bc)
                        hr_rows[((size_t)br * w + i) * s + bc] = hrow[(s * sx + bc) % sw_rs.g_hr_w];
                }
            }
        }
        for (int32_t i = 0; i < w; ++i) {
            int32_t dx = (dst_x + i) & (SW_VRAM_W - 1);
            /* Bit 15 of the native destination pixel decides for its whole shadow block, so both
               are kept or both are replaced. */
            if (sw_rs.g_mask_check_bit && (drow[dx] & 0x8000)) continue;
            drow[dx] = (uint16_t)(src[i] | set);
            if (!hr_rows) continue;
            /* The block is taken from the source's shadow, not from src[i], so detail finer than a
               native pixel survives the copy. */
            for (int32_t br = 0; br < s; ++br) {
                uint16_t* hrow = sw_rs.g_hr + (size_t)((s * dy + br) % sw_rs.g_hr_h) * sw_rs.g_hr_w;
                for (int32_t bc = 0; bc < s; ++bc)
                    hrow[(s * dx + bc) % sw_rs.g_hr_w] =
                        (uint16_t)(hr_rows[((size_t)br * w + i) * s + bc] | set);
            }
        }
        mark_row(dy);
    }
    free(hr_rows);
}

void sw_vram_write(int32_t x, int32_t y, uint16_t value) {
    if (!sw_rs.g_vram) return;
    x &= SW_VRAM_W - 1;
    y &= SW_VRAM_H - 1;
    sw_rs.g_vram[(size_t)y * SW_VRAM_W + x] = value;
    mark_row(y);
    if (sw_rs.g_hr) shadow_block(x, y, value);
}

uint16_t sw_vram_read(int32_t x, int32_t y) {
    if (!sw_rs.g_vram) return 0;
    return sw_rs.g_vram[(size_t)(y & (SW_VRAM_H - 1)) * SW_VRAM_W + (x & (SW_VRAM_W - 1))];
}

/* Rebuilds the whole shadow from VRAM, each pixel an s x s block. */
static void shadow_rebuild(void) {
    const int32_t s = sw_rs.g_scale;
    /* Room for four columns per native pixel, so g_scale must not exceed 4. The memcpy below takes
       g_hr_w pixels from here, all of which are filled when g_hr_w equals s * SW_VRAM_W. */
    uint16_t expanded[SW_VRAM_W * 4];
    for (int32_t y = 0; y < SW_VRAM_H; ++y) {
        const uint16_t* src = sw_rs.g_vram + (size_t)y * SW_VRAM_W;
        for (int32_t x = 0; x < SW_VRAM_W; ++x)
            for (int32_t c = 0; c < s; ++c) expanded[x * s + c] = src[x];
        for (int32_t r = 0; r < s; ++r)
            memcpy(sw_rs.g_hr + (size_t)(s * y + r) * sw_rs.g_hr_w, expanded,
                   (size_t)sw_rs.g_hr_w * sizeof(uint16_t));
    }
}

/* Expects src to hold w * h pixels, row after row without padding. A full-VRAM upload, an upload
   that neither wraps nor needs the shadow, and the general case take separate paths. */
void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    if (!src || !sw_rs.g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == SW_VRAM_W && h == SW_VRAM_H) {
        memcpy(sw_rs.g_vram, src, (size_t)SW_VRAM_W * SW_VRAM_H * sizeof(uint16_t));
        gpu_vram_dirty_mark_all();
        if (sw_rs.g_hr) shadow_rebuild();
        return;
    }
    int32_t wx = x & (SW_VRAM_W - 1), wy = y & (SW_VRAM_H - 1);
    /* Whole rows can be copied only if nothing wraps and no shadow has to follow. The sums are
       64-bit so that a huge w or h cannot overflow and pass the test. */
    if (!sw_rs.g_hr && (int64_t)wx + w <= SW_VRAM_W && (int64_t)wy + h <= SW_VRAM_H) {
        for (int32_t r = 0; r < h; ++r)
            memcpy(sw_rs.g_vram + (size_t)(wy + r) * SW_VRAM_W + wx, src + (size_t)r * w,
                   (size_t)w * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(wx, wy, w, h);
        return;
    }
    /* If w or h exceeds the VRAM size, later source pixels land on earlier ones and the last one
       written stays. */
    for (int32_t r = 0; r < h; ++r) {
        int32_t dy = (y + r) & (SW_VRAM_H - 1);
        uint16_t* drow = sw_rs.g_vram + (size_t)dy * SW_VRAM_W;
        for (int32_t c = 0; c < w; ++c) {
            int32_t dx = (x + c) & (SW_VRAM_W - 1);
            uint16_t value = src[(size_t)r * w + c];
            drow[dx] = value;
            if (sw_rs.g_hr) shadow_block(dx, dy, value);
        }
        mark_row(dy);
    }
}

/* Reads native VRAM only, so the shadow plays no part in choosing the path. dst must have room for
   w * h pixels and is filled without row padding. */
void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
    if (!dst || !sw_rs.g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == SW_VRAM_W && h == SW_VRAM_H) {
        memcpy(dst, sw_rs.g_vram, (size_t)SW_VRAM_W * SW_VRAM_H * sizeof(uint16_t));
        return;
    }
    int32_t wx = x & (SW_VRAM_W - 1), wy = y & (SW_VRAM_H - 1);
    if ((int64_t)wx + w <= SW_VRAM_W && (int64_t)wy + h <= SW_VRAM_H) {
        for (int32_t r = 0; r < h; ++r)
            memcpy(dst + (size_t)r * w, sw_rs.g_vram + (size_t)(wy + r) * SW_VRAM_W + wx,
                   (size_t)w * sizeof(uint16_t));
        return;
    }
    for (int32_t r = 0; r < h; ++r) {
        const uint16_t* srow = sw_rs.g_vram + (size_t)((y + r) & (SW_VRAM_H - 1)) * SW_VRAM_W;
        for (int32_t c = 0; c < w; ++c) dst[(size_t)r * w + c] = srow[(x + c) & (SW_VRAM_W - 1)];
    }
}
