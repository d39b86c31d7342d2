/* Rectangle and sprite commands (GP0 0x60-0x7F): variable-size flat and textured rectangles,
 * dots and the fixed 8 x 8 and 16 x 16 sprites. Rectangles use the current texture page; HUD
 * squeeze and shifts apply before the drawing offset; the 16 x 16 textured sprite also carries
 * the 2D-background streamer's tiles. */
#include "cpu_state.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "pgxp_precise.h"
#include "ws_internal.h"

static uint32_t cmd(int i) { return g_gpu.gp0_cmd_buf[i & 15]; }
static int semi_bit(void) { return (int)((cmd(0) >> 25) & 1u); }

/* Packs the current page fields into the layout decode() in the polygon handlers takes apart. Page
   x 5, page y 1, blend mode 2 and colour mode 1 give 5 + 16 + 64 + 128 = 0xD5. */
static uint16_t rect_page(void) {
    const GpuState* g = &g_gpu;
    return (uint16_t)((g->texpage_x & 15) | (g->texpage_y & 1) << 4 |
                      (g->semi_transparency & 3) << 5 | (g->texpage_colors & 3) << 7);
}

typedef struct RectTex {
    uint8_t u, v;
    uint16_t clut_x, clut_y, page;
} RectTex;

/* Splits the texture word into u, v and palette position. The upper half is always the palette
   here, so the page comes from the state in force when the command runs. */
static RectTex rect_tex(uint32_t t0) {
    RectTex t;
    t.u = (uint8_t)t0;
    t.v = (uint8_t)(t0 >> 8);
    t.clut_x = (uint16_t)(((t0 >> 16) & 0x3Fu) << 4);
    t.clut_y = (uint16_t)((t0 >> 22) & 0x1FFu);
    t.page = rect_page();
    return t;
}

static void set_modulation(void) {
    uint32_t c0 = cmd(0);
    gr_set_color_modulation((int)(c0 & 0xFFu), (int)((c0 >> 8) & 0xFFu), (int)((c0 >> 16) & 0xFFu),
                            (int)((c0 >> 24) & 1u));
}

static void set_semi(void) { gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency); }

/* A squeeze applies only when the ratio is not 1:1 and the picture is not being presented in
   native 4:3. */
static int squeeze_active(void) { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

/* Takes a size and turns it into the inclusive box the test expects: x 0 with width 16 covers 0 to
   15. Pass coordinates with the drawing offset added. */
static int rect_rejected(GpuWindowKind kind, int32_t x, int32_t y, int32_t w, int32_t h) {
    return gpu_box_rejected(kind, x, x + w - 1, y, y + h - 1);
}

static void exec_flat_rect(void) {
    uint32_t s = cmd(2);
    int32_t x, y;
    parse_vertex(cmd(1), &x, &y);
    /* A width with any of bits 10-15 set becomes 1023 instead of wrapping: 0x0400 gives 1023,
       0x0140 gives 320. */
    int32_t w = (s & 0xFC00u) ? 1023 : (int32_t)(s & 0x3FFu);
    int32_t h = (int32_t)(s >> 16);
    if (h > 511) h = 511;
    /* Must see the rectangle as sent; after the squeeze or the offset a full-screen one would no
       longer be recognised by its position and size. */
    ws_expand_fullscreen_rect(&x, y, &w, h);
    if (squeeze_active()) {
        if (w < 1) return;
        ws_auto_ui_transform_rect(&x, y, &w, h);
    }
    /* The shift is worked out from x without the drawing offset, which is why the offset is added
       only afterwards. */
    int32_t shift = ws_nw_hud_shift(x, w);
    y += g_gpu.draw_offset_y;
    /* Catches empty rectangles on the path without a squeeze, and widths the transform reduced
       below 1. */
    if (w < 1 || h == 0) return;
    x += shift + g_gpu.draw_offset_x;
    if (rect_rejected(GPU_WIN_CONFIGURED_DISPLAY, x, y, w, h)) return;
    set_semi();
    gr_draw_flat_rect(x, y, w, h, gpu_color15(cmd(0)));
}

/* Native-wide reveal clear: a tagged full-width rectangle also clears the side margins of its
 * rows. */
static void textured_rect_reveal_clear(int32_t y, int32_t h) {
    uint32_t src = g_gpu.gp0_cmd_source_addr;
    /* The source address must be word-aligned and, once masked to 29 bits, lie inside RAM before
       the tag test is made. */
    if (!ws_native_wide_active() || h == 0 || src == 0xFFFFFFFFu || (src & 3u) ||
        (src & 0x1FFFFFFFu) >= g_psx_ram_size || !ws_reveal_clear_tag_current())
        return;
    int32_t base = 0;
    /* Finds the picture's base in order: local viewport, display viewport, recorded framebuffer.
       If a local viewport layout exists but is not the draw target, nothing is cleared. */
    if (!ws_local_viewport_draw_target(&base)) {
        if (ws_local_viewport_layout(NULL, NULL, NULL, NULL)) return;
        if (!ws_display_viewport_draw_target(&base)) {
            if (!gpu_is_recorded_fb_base((uint32_t)g_gpu.draw_area_left)) return;
            base = g_gpu.draw_area_left;
        }
    }
    int32_t first = y + g_gpu.draw_offset_y;
    /* Clips the rows to the drawing area, whose bottom row is inclusive, hence the + 1 below. For
       y = -8, height 240, no offset and an area of 0 to 239, rows 0 to 231 are cleared. */
    if (first < g_gpu.draw_area_top) first = g_gpu.draw_area_top;
    int32_t end = y + g_gpu.draw_offset_y + h;
    if (end > g_gpu.draw_area_bottom + 1) end = g_gpu.draw_area_bottom + 1;
    if (end > first) gr_wide_clear_margins(base, first, end - first, 0, 3);
}

/* Anchor of a HUD sprite by where its centre sits across the picture: left, centre or right. */
static int hud_sprite_anchor(int32_t x, int32_t w, int32_t* anchor) {
    if (!ws_hud_sprt) return 0;
    int32_t b0 = 0, local_w = 0;
    int32_t pic;
    if (ws_local_viewport_layout(&b0, NULL, &local_w, NULL)) {
        pic = local_w;
    } else {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        b0 = 0;
        pic = info.width ? info.width : 320;
    }
    /* Compares six times the centre with thirds of the picture, which avoids fractions. With a
       picture 320 wide, x 100 and w 16 give 648; that is not below 640 but within 1280, so the
       anchor is the middle, 160. */
    int32_t p = 6 * (x - b0) + 3 * w;
    *anchor = p < 2 * pic ? b0 : p <= 4 * pic ? b0 + pic / 2 : b0 + pic;
    return 1;
}

void gp0_exec_textured_rect(void) {
    uint32_t s = cmd(3);
    int32_t x, y;
    parse_vertex(cmd(1), &x, &y);
    RectTex t = rect_tex(cmd(2));
    /* Unlike the flat rectangle, the size is simply masked: a width of 0x400 becomes 0 and nothing
       is drawn. */
    int32_t w = (int32_t)(s & 0x3FFu), h = (int32_t)((s >> 16) & 0x1FFu);
    /* Runs before the squeeze and the reject test, so the margins are cleared even if the
       rectangle itself is then dropped. */
    textured_rect_reveal_clear(y, h);

    int32_t draw_w = w;
    int stretched = 0;
    /* A width of 0 must stay on this path, because the squeeze below raises widths to at least 1
       and would make an empty sprite visible. */
    if (ws_xnum == ws_xden || gpu_ws_present_native_43() || w == 0) {
        x = x + ws_nw_hud_shift(x, w) + g_gpu.draw_offset_x;
    } else {
        int32_t anchor = 0, sx = x, sw = w;
        /* 1 means only the position was squeezed and the width follows below, 2 that the transform
           set both, 0 that no rule applied. The first matching rule wins, so a tagged anchor beats
           the automatic ones. */
        int squeezed = 1;
        if (ws_tagged_anchor(&anchor)) {
            sx = gpu_anchor_squeeze(x, anchor);
        } else if (ws_auto_ui_transform_rect(&sx, y, &sw, h)) {
            squeezed = 2;
        } else if (hud_sprite_anchor(x, w, &anchor)) {
            sx = gpu_anchor_squeeze(x, anchor);
        } else {
            squeezed = 0;
        }
        if (squeezed == 1) {
            /* Scales with rounding to the nearest pixel: a width of 15 at 3/4 gives (2 + 45) / 4 =
               11. */
            sw = (ws_xden / 2 + w * ws_xnum) / ws_xden;
            if (sw < 1) sw = 1;
        }
        if (squeezed) {
            draw_w = sw;
            stretched = sw != w && sw != 0;
            x = sx + ws_nw_hud_shift(sx, w) + g_gpu.draw_offset_x;
        } else {
            x = x + ws_nw_hud_shift(x, w) + g_gpu.draw_offset_x;
        }
    }
    y += g_gpu.draw_offset_y;
    if (draw_w <= 0 || h <= 0) return;
    if (rect_rejected(GPU_WIN_CURRENT_DISPLAY, x, y, draw_w, h)) return;
    set_modulation();
    set_semi();
    /* The texture range keeps the original w texels while the drawn width changes, so the sprite
       is compressed and not cropped. */
    if (stretched)
        gr_draw_textured_rect_scaled(x, y, draw_w, h, t.u, t.v, t.u + w, t.v + h, t.clut_x,
                                     t.clut_y, t.page);
    else
        gr_draw_textured_rect(x, y, w, h, t.u, t.v, t.clut_x, t.clut_y, t.page);
    /* Receives the final position but the unsqueezed width. */
    ws_repeat_textured_rect_reveal(x, y, w, h, t.u, t.v, t.clut_x, t.clut_y);
}

/* Sprite transform and HUD shift, then the drawing offset. Returns the width to draw: the
 * nominal size, a replacement width (drawn stretched), or a negative value (drop). */
static int32_t place_sprite(int32_t* x, int32_t* y, int32_t n) {
    /* The transform may move x, so the HUD shift must be computed after it, and both before the
       offset. */
    int32_t r = ws_sprt_fixed_transform(x, *y, n);
    int32_t shift = ws_nw_hud_shift(*x, n);
    *x += shift + g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
    return (r == 0 || r == n) ? n : r;
}

static void exec_textured_sprite16(void) {
    int32_t x, y;
    parse_vertex(cmd(1), &x, &y);
    RectTex t = rect_tex(cmd(2));
    uint32_t tag = 0;
    /* The packet test fills in the tag, so tag stays 0 for ordinary sprites. */
    int bg = g_bg2d_host_size && gpu_bg2d_packet(&tag);
    int32_t w = 16;
    /* Background tiles take only the drawing offset; a squeeze or HUD shift would move them out of
       their grid. */
    if (bg) {
        x += g_gpu.draw_offset_x;
        y += g_gpu.draw_offset_y;
    } else {
        w = place_sprite(&x, &y, 16);
        if (w < 0) return;
    }
    if (rect_rejected(GPU_WIN_CONFIGURED_LAYOUT, x, y, w, 16)) return;
    int bank = 0;
    /* For this tag, ignoring its top bit, the upper half of the word 16 bytes past the packet's
       source address names a texture bank. 0 means none, and a bank the renderer cannot select
       drops the tile. */
    if (bg && (tag & 0x7FFFFFFFu) == 0x56344248u) {
        bank = (int)(psx_read_word((g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu) + 16u) >> 16);
        if (bank && !gr_select_texture_bank_live_clut(bank)) return;
    }
    set_modulation();
    set_semi();
    /* The tag's top bit mirrors the tile: u runs backwards from u + 15 to u - 1, for example 47
       down to 31 for u = 32, which still spans 16 texels. */
    if (bg && (tag & 0x80000000u))
        gr_draw_textured_rect_scaled(x, y, 16, 16, t.u + 15, t.v, t.u - 1, t.v + 16, t.clut_x,
                                     t.clut_y, t.page);
    else if (w != 16)
        gr_draw_textured_rect_scaled(x, y, w, 16, t.u, t.v, t.u + 16, t.v + 16, t.clut_x, t.clut_y,
                                     t.page);
    else
        gr_draw_textured_rect(x, y, 16, 16, t.u, t.v, t.clut_x, t.clut_y, t.page);
    /* Undoes the selection so that later primitives do not use this tile's bank. */
    if (bank) gr_select_texture_bank(0);
}

void gp0_exec_rectangle(uint32_t opcode) {
    int32_t x, y, w;
    if (opcode <= 0x63) {
        exec_flat_rect();
        return;
    }
    if (opcode <= 0x67) {
        gp0_exec_textured_rect();
        return;
    }
    if (opcode >= 0x7C) {
        exec_textured_sprite16();
        return;
    }
    parse_vertex(cmd(1), &x, &y);
    uint16_t color = gpu_color15(cmd(0));
    const GpuState* g = &g_gpu;
    /* The low two opcode bits are blend and raw flags, so 0x6A is handled as 0x68. */
    switch (opcode & 0xFCu) {
    case 0x68: { /* flat dot: inclusive tests */
        /* Only the new position matters here; the returned width is not used and the dot stays one
           pixel. */
        place_sprite(&x, &y, 1);
        int32_t left, right;
        gpu_reject_window(GPU_WIN_CONFIGURED_LAYOUT, &left, &right);
        if (x < left || x > right || y < g->draw_area_top || y > g->draw_area_bottom) return;
        set_semi();
        gr_draw_flat_rect(x, y, 1, 1, color);
        break;
    }
    case 0x6C: { /* textured dot: the back end clips */
        RectTex t = rect_tex(cmd(2));
        place_sprite(&x, &y, 1);
        set_modulation();
        set_semi();
        gr_draw_textured_rect(x, y, 1, 1, t.u, t.v, t.clut_x, t.clut_y, t.page);
        break;
    }
    case 0x70:
        w = place_sprite(&x, &y, 8);
        /* A negative width means drop and must be tested first, since the reject box is built from
           the width. */
        if (w < 0 || rect_rejected(GPU_WIN_CURRENT_DISPLAY, x, y, w, 8)) return;
        set_semi();
        gr_draw_flat_rect(x, y, w, 8, color);
        break;
    case 0x74: {
        RectTex t = rect_tex(cmd(2));
        w = place_sprite(&x, &y, 8);
        if (w < 0 || rect_rejected(GPU_WIN_HOST_BOUNDS, x, y, w, 8)) return;
        set_modulation();
        set_semi();
        /* A replaced width still shows the full 8 x 8 texels, stretched to fit. */
        if (w != 8)
            gr_draw_textured_rect_scaled(x, y, w, 8, t.u, t.v, t.u + 8, t.v + 8, t.clut_x, t.clut_y,
                                         t.page);
        else
            gr_draw_textured_rect(x, y, 8, 8, t.u, t.v, t.clut_x, t.clut_y, t.page);
        break;
    }
    default: /* 0x78: flat 16 x 16, no reject and no drop */
        w = place_sprite(&x, &y, 16);
        set_semi();
        gr_draw_flat_rect(x, y, w, 16, color);
        break;
    }
}
