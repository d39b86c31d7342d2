/* Native-wide surfaces of the software back end: up to four surfaces wider than the 4:3 picture,
 * one per framebuffer base, with the view (shift and padding), target selection, clears,
 * presentation, a full dump and the 16 x 16 background tile. */
#include <stdlib.h>

#include "sw_internal.h"

/* Keeps a small table of surfaces, each tied to the framebuffer base it was created for, and
   offers them for drawing, clearing and display. sw_wide_configure sets the width that every size
   and row stride is computed from, so it comes first; while the width is 0 no surface is found or
   created. Selecting a target or clearing creates a missing surface, whereas display and dump only
   look one up. Freeing the surfaces also drops g_wide_cur, which points into the same table and
   would otherwise dangle. */
void sw_wide_free_all(void) {
    for (int i = 0; i < SW_WIDE_SLOTS; ++i) {
        free(sw_rs.g_wide_surf[i]);
        sw_rs.g_wide_surf[i] = NULL;
        sw_rs.g_wide_base[i] = -1;
    }
    sw_rs.g_wide_cur = NULL;
}

/* Scale applies to both directions: scale 2 and width 400 give 800 columns by 2 * SW_VRAM_H rows.
   The scale is read afresh at each use, so a surface fits only the scale it was allocated with. */
static size_t surface_pixels(void) {
    size_t s = (size_t)sw_rs.g_scale;
    return s * (size_t)sw_rs.g_wide_w * s * SW_VRAM_H;
}

/* The surface bound to base, or none; never allocates. */
static uint16_t* wide_surf_find(int base_x) {
    if (sw_rs.g_wide_w <= 0) return NULL;
    for (int i = 0; i < SW_WIDE_SLOTS; ++i)
        if (sw_rs.g_wide_surf[i] && sw_rs.g_wide_base[i] == base_x) return sw_rs.g_wide_surf[i];
    return NULL;
}

/* The surface bound to base, allocated black in the first free slot when missing; none when
 * all four slots hold other bases (nothing is evicted) or memory runs out. */
static uint16_t* wide_surf_for(int base_x) {
    if (sw_rs.g_wide_w <= 0) return NULL;
    uint16_t* found = wide_surf_find(base_x);
    if (found) return found;
    for (int i = 0; i < SW_WIDE_SLOTS; ++i) {
        /* The surface pointer, not the stored base, tells whether a slot is free. */
        if (sw_rs.g_wide_surf[i]) continue;
        uint16_t* surf = (uint16_t*)calloc(surface_pixels(), sizeof(uint16_t));
        if (!surf) return NULL;
        sw_rs.g_wide_surf[i] = surf;
        sw_rs.g_wide_base[i] = base_x;
        return surf;
    }
    return NULL;
}

void sw_wide_configure(int width, int offset) {
    if (width <= 0) {
        sw_wide_free_all();
        sw_rs.g_wide_w = 0;
        sw_rs.g_wide_off = 0;
        return;
    }
    /* Surfaces of another width have the wrong row stride and are dropped. A new offset alone
       keeps them and their contents. */
    if (width != sw_rs.g_wide_w) sw_wide_free_all();
    sw_rs.g_wide_w = width;
    sw_rs.g_wide_off = offset;
}

/* A disabled view stores zeros, so sw_wide_emit_tile can add view_shift without testing
   view_enabled. */
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    sw_rs.view_enabled = enabled;
    sw_rs.view_shift = enabled ? shift : 0;
    sw_rs.view_pad_left = enabled ? pad_left : 0;
    sw_rs.view_pad_right = enabled ? pad_right : 0;
}

/* g_wide_cur becomes NULL when wide output is off or no surface can be had, and sw_wide_emit_tile
   then draws nothing. The base is recorded either way. */
void sw_wide_set_target(int base_x) {
    sw_rs.g_wide_cur = sw_rs.g_wide_w > 0 ? wide_surf_for(base_x) : NULL;
    sw_rs.g_wide_cur_base = base_x;
}

void sw_wide_disable_target(void) { sw_rs.g_wide_cur = NULL; }

int sw_wide_width(void) { return sw_rs.g_wide_w; }

/* Fills columns [c0, c1) of the rows s*y .. s*(y+h)-1 that lie on the surface. */
static void clear_rows(uint16_t* surf, int y, int h, int64_t c0, int64_t c1, uint16_t value) {
    const int64_t s = sw_rs.g_scale, width = s * sw_rs.g_wide_w;
    int64_t r0 = s * y, r1 = s * ((int64_t)y + h);
    /* Rows off the surface are cut, not wrapped: with s = 2, y = -2 and h = 10 the range -4..15
       becomes 0..15. Columns are not clipped, so callers pass c0 and c1 within the row. */
    if (r0 < 0) r0 = 0;
    if (r1 > s * SW_VRAM_H) r1 = s * SW_VRAM_H;
    for (int64_t r = r0; r < r1; ++r) {
        uint16_t* row = surf + r * width;
        for (int64_t c = c0; c < c1; ++c) row[c] = value;
    }
}

void sw_wide_clear(int base_x, int y, int h, uint16_t value) {
    uint16_t* surf = wide_surf_for(base_x);
    if (!surf) return;
    clear_rows(surf, y, h, 0, (int64_t)sw_rs.g_scale * sw_rs.g_wide_w, value);
}

void sw_wide_clear_margins(int base_x, int y, int h, uint16_t value, int sides) {
    uint16_t* surf = wide_surf_for(base_x);
    if (!surf) return;
    const int64_t s = sw_rs.g_scale, width = s * sw_rs.g_wide_w, m = s * sw_rs.g_wide_off;
    /* The two margins must leave a middle part. With scale 2, width 400 and offset 40, m is 80 and
       the margins are columns 0..79 and 720..799. */
    if (m <= 0 || 2 * m >= width) return;
    if (sides & 1) clear_rows(surf, y, h, 0, m, value);
    if (sides & 2) clear_rows(surf, y, h, width - m, width, value);
}

int sw_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    const uint16_t* surf = wide_surf_find(base_x);
    const int64_t s = sw_rs.g_scale, width = s * sw_rs.g_wide_w, rows = s * h;
    if (!out || !surf || sw_rs.g_wide_w <= 0 || rows <= 0) return 0;
    const int64_t last = s * SW_VRAM_H - 1;
    for (int64_t r = 0; r < rows; ++r) {
        int64_t sr = s * y + r;
        /* Rows above or below the surface repeat its first or last row, so all requested output
           rows are written. */
        sr = sr < 0 ? 0 : sr > last ? last : sr;
        const uint16_t* src = surf + sr * width;
        /* pitch counts bytes, not pixels, hence the step through a byte pointer. */
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        for (int64_t c = 0; c < width; ++c) dst[c] = sw_argb(src[c]);
    }
    return (int)(rows * width);
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base_x) {
    const uint16_t* surf = wide_surf_find(base_x);
    if (!out || !surf || sw_rs.g_wide_w <= 0) return 0;
    const int64_t s = sw_rs.g_scale, w = s * sw_rs.g_wide_w, h = s * SW_VRAM_H;
    /* capacity counts pixels. When it is too small nothing is written, and width and height stay
       untouched. */
    if ((int64_t)capacity < w * h) return 0;
    for (int64_t i = 0; i < w * h; ++i) out[i] = sw_argb(surf[i]);
    if (width) *width = (int)w;
    if (height) *height = (int)h;
    return (int)(w * h);
}

void sw_wide_emit_tile(int fb_top, int x, int y, uint8_t u, uint8_t v, uint16_t clut_x,
                       uint16_t clut_y, uint16_t page, uint32_t color, int semi_trans,
                       int semi_mode, int raw_texture) {
    if (!sw_rs.g_wide_cur || sw_rs.g_wide_w <= 0 || !sw_rs.g_vram) return;
    /* Keeps the top five bits of each 8-bit colour channel, so 0x808080 gives 16 for all three.
       These values stay in the shared state after the call. */
    sw_rs.g_mod_r = (uint8_t)((color >> 3) & 31);
    sw_rs.g_mod_g = (uint8_t)((color >> 11) & 31);
    sw_rs.g_mod_b = (uint8_t)((color >> 19) & 31);
    sw_rs.g_raw_texture = raw_texture;
    sw_rs.g_semi_trans_enabled = semi_trans;
    sw_rs.g_semi_trans_mode = semi_mode & 3;
    const int32_t s = sw_rs.g_scale;
    /* The whole surface, no view padding; the rows of the framebuffer the tile belongs to. */
    RasterTarget t = {.pixels = sw_rs.g_wide_cur,
                      .width = s * sw_rs.g_wide_w,
                      .height = s * SW_VRAM_H,
                      .scale = s,
                      .clip_x1 = 0,
                      .clip_y1 = s * fb_top,
                      .clip_x2 = s * sw_rs.g_wide_w - 1,
                      .clip_y2 = s * (fb_top + 240) - 1};
    SwTexture tex = {.clut_x = clut_x, .clut_y = clut_y, .page = page, .raw = raw_texture};
    /* Turns a VRAM column into a surface column. With scale 2, shift 0, offset 40, x = 330 and
       base 320 the tile starts at 2 * 50 = 100. Rows need no such step, as the surface spans the
       full VRAM height. */
    int32_t col = s * (sw_rs.view_shift + sw_rs.g_wide_off + x - sw_rs.g_wide_cur_base);
    sw_raster_textured_rect(&t, col, s * y, 16 * s, 16 * s, u, v, &tex);
}
