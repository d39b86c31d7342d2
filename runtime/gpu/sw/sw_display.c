/* Software display output: converts a VRAM rectangle (or its high-resolution shadow) into
 * 0xAARRGGBB pixels for presentation, widening each 5-bit channel with its top bits. */
#include "sw_internal.h"

/* Both functions read 15-bit pixels row by row through sw_argb and return the number of pixels
   written, or 0 when nothing could be drawn. Source coordinates wrap round the edges of the
   buffer, while pitch steps the output in bytes. */
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (!out || !sw_rs.g_vram || w <= 0 || h <= 0) return 0;
    for (int r = 0; r < h; ++r) {
        const uint16_t* src = sw_rs.g_vram + (size_t)((y + r) & (SW_VRAM_H - 1)) * SW_VRAM_W;
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        for (int c = 0; c < w; ++c) dst[c] = sw_argb(src[(x + c) & (SW_VRAM_W - 1)]);
    }
    return w * h;
}

/* Without a shadow this falls back to w by h pixels; otherwise out must hold s * w by s * h, so
   the return value tells the two apart. */
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    const int s = sw_rs.g_scale;
    if (!sw_rs.g_hr || s <= 1) return sw_render_display(out, pitch, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    const int64_t ow = (int64_t)s * w, oh = (int64_t)s * h;
    const int64_t x0 = (int64_t)s * x, y0 = (int64_t)s * y;
    for (int64_t r = 0; r < oh; ++r) {
        int64_t sy = (y0 + r) % sw_rs.g_hr_h;
        /* The remainder of a negative number is negative in C: row -2 of 1024 becomes 1022. */
        if (sy < 0) sy += sw_rs.g_hr_h;
        const uint16_t* src = sw_rs.g_hr + (size_t)sy * sw_rs.g_hr_w;
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        for (int64_t c = 0; c < ow; ++c) {
            int64_t sx = (x0 + c) % sw_rs.g_hr_w;
            if (sx < 0) sx += sw_rs.g_hr_w;
            dst[c] = sw_argb(src[sx]);
        }
    }
    return (int)(ow * oh);
}
