/* Polygon and line commands (GP0 0x20-0x57): decode, size limits, widescreen vertex transforms,
 * drawing offset, reject window, then per-triangle precise/perspective setup and the back-end
 * draw. Quads are drawn as the triangles (v0, v1, v2) and (v2, v1, v3). */
#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "gpu_upcalls.h"
#include "pgxp_precise.h"

/* Word positions of one polygon kind inside gp0_cmd_buf. */
typedef struct PolyLayout {
    int vertices; /* 3 or 4 */
    /* A triangle's unused fourth entry is 0, which names the command word, so loops must stop at
       vertices. */
    int vpos[4];  /* vertex words */
    int cpos[4];  /* colour words (shaded kinds; -1 otherwise) */
    int tpos[4];  /* texture words (textured kinds; -1 otherwise) */
    /* The window differs from kind to kind, so it is kept with the layout and handed to
       rejected(). */
    GpuWindowKind window;
} PolyLayout;

/* Decoded polygon: vertices after transforms and offset, texture coordinates, colours. */
typedef struct Poly {
    /* Changed in place as a handler runs: packet coordinates first, then widescreen-transformed,
       then with the drawing offset added. Check which stage a helper expects before calling it. */
    int32_t x[4], y[4];
    uint8_t u[4], v[4];
    uint32_t c[4];
    int skip[2]; /* triangle failed its size limit */
    /* page keeps 9 bits: page x in bits 0-3, page y in bit 4, blend mode in bits 5-6 and colour
       mode in bits 7-8. */
    uint16_t clut_x, clut_y, page;
} Poly;

static const PolyLayout kFlatTri = {
    3, {1, 2, 3, 0}, {0, -1, -1, -1}, {-1, -1, -1, -1}, GPU_WIN_CONFIGURED_LAYOUT};
/* Vertex and texture words alternate after the command word: 1 vertex, 2 texture, 3 vertex, 4
   texture, 5 vertex, 6 texture. */
static const PolyLayout kTexTri = {
    3, {1, 3, 5, 0}, {0, -1, -1, -1}, {2, 4, 6, -1}, GPU_WIN_CONFIGURED_LAYOUT};
static const PolyLayout kShadedTri = {
    3, {1, 3, 5, 0}, {0, 2, 4, -1}, {-1, -1, -1, -1}, GPU_WIN_CONFIGURED_LAYOUT};
/* Three words per vertex (colour, position, texture), where the command word doubles as the first
   colour. That makes 9 words, the count the handler passes to the texture-bank lookup. */
static const PolyLayout kShadedTexTri = {
    3, {1, 4, 7, 0}, {0, 3, 6, -1}, {2, 5, 8, -1}, GPU_WIN_CURRENT_DISPLAY};
static const PolyLayout kFlatQuad = {
    4, {1, 2, 3, 4}, {0, -1, -1, -1}, {-1, -1, -1, -1}, GPU_WIN_CURRENT_DISPLAY};
static const PolyLayout kTexQuad = {
    4, {1, 3, 5, 7}, {0, -1, -1, -1}, {2, 4, 6, 8}, GPU_WIN_CURRENT_DISPLAY};
static const PolyLayout kShadedQuad = {
    4, {1, 3, 5, 7}, {0, 2, 4, 6}, {-1, -1, -1, -1}, GPU_WIN_CONFIGURED_LAYOUT};
/* Word 11 is the highest position in these tables, within the 16 entries cmd() can reach. */
static const PolyLayout kShadedTexQuad = {
    4, {1, 4, 7, 10}, {0, 3, 6, 9}, {2, 5, 8, 11}, GPU_WIN_CONFIGURED_DISPLAY};

/* The mask keeps the index within 0-15; a position above 15 would wrap to an earlier word. */
static uint32_t cmd(int i) { return g_gpu.gp0_cmd_buf[i & 15]; }
/* Bit 25 of the command word is bit 1 of the opcode: 0x2A blends, 0x28 does not. */
static int semi_bit(void) { return (int)((cmd(0) >> 25) & 1u); }
static int raw_bit(void) { return (int)((cmd(0) >> 24) & 1u); }

/* Decodes the vertices and, for textured kinds, latches the page attribute into the drawing
 * environment at once: the hardware does so even for a primitive it then rejects. Returns 0 when
 * every triangle fails the size limit. */
static int decode(const PolyLayout* L, Poly* p) {
    GpuState* g = &g_gpu;
    for (int k = 0; k < L->vertices; ++k) {
        parse_vertex(cmd(L->vpos[k]), &p->x[k], &p->y[k]);
        /* Flat kinds have -1 after the first colour, so the command word's colour is copied to the
           remaining vertices. The mask drops the opcode byte from the command word. */
        p->c[k] = L->cpos[k] >= 0 ? cmd(L->cpos[k]) & 0xFFFFFFu : cmd(0) & 0xFFFFFFu;
        if (L->tpos[k] >= 0) {
            p->u[k] = (uint8_t)cmd(L->tpos[k]);
            p->v[k] = (uint8_t)(cmd(L->tpos[k]) >> 8);
        } else {
            p->u[k] = p->v[k] = 0;
        }
    }
    /* The upper half of the first texture word holds the palette position and that of the second
       holds the page. A palette half of 0x7801 gives clut_x 1 * 16 = 16 and clut_y 0x7801 >> 6 =
       480. A page of 0x0A5 gives page x 5, page y 0, blend mode 1 and colour mode 1. */
    if (L->tpos[0] >= 0) {
        uint32_t t0 = cmd(L->tpos[0]), t1 = cmd(L->tpos[1]);
        p->clut_x = (uint16_t)(((t0 >> 16) & 0x3Fu) << 4);
        p->clut_y = (uint16_t)((t0 >> 22) & 0x1FFu);
        p->page = (uint16_t)((t1 >> 16) & 0x1FFu);
        /* Rectangle commands carry no page of their own and rebuild it from these four fields, so
           a missed latch would make later sprites sample the previous page. */
        g->texpage_x = p->page & 15;
        g->texpage_y = (p->page >> 4) & 1;
        g->semi_transparency = (p->page >> 5) & 3;
        g->texpage_colors = (p->page >> 7) & 3;
    } else {
        p->clut_x = p->clut_y = p->page = 0;
    }
    /* The size limit is tested on the packet's own coordinates, before any widescreen change or
       offset, so widening a primitive cannot make it fail. */
    int32_t tx[3] = {p->x[0], p->x[1], p->x[2]}, ty[3] = {p->y[0], p->y[1], p->y[2]};
    p->skip[0] = gpu_triangle_too_big(tx, ty);
    /* A triangle has no second half; marking it as failed lets the return test below serve
       triangles and quads alike. */
    p->skip[1] = 1;
    if (L->vertices == 4) {
        int32_t qx[3] = {p->x[2], p->x[1], p->x[3]}, qy[3] = {p->y[2], p->y[1], p->y[3]};
        p->skip[1] = gpu_triangle_too_big(qx, qy);
    }
    /* A quad with one oversized half goes on, and draw_triangles() leaves out just that half. */
    return !(p->skip[0] && p->skip[1]);
}

/* Must come after the widescreen transforms and the full-screen tests, which work on coordinates
   relative to the picture; the reject test and the draw calls need the offset included. */
static void apply_offset(Poly* p, int n) {
    for (int k = 0; k < n; ++k) {
        p->x[k] += g_gpu.draw_offset_x;
        p->y[k] += g_gpu.draw_offset_y;
    }
}

/* Needs n of at least 1, since the first element seeds both results. */
static void bounds(const int32_t* v, int n, int32_t* lo, int32_t* hi) {
    *lo = *hi = v[0];
    for (int k = 1; k < n; ++k) {
        if (v[k] < *lo) *lo = v[k];
        if (v[k] > *hi) *hi = v[k];
    }
}

/* Tests one box around the whole primitive, including a half that failed its size limit. Call it
   after apply_offset(), because the box is compared with the drawing area. */
static int rejected(const PolyLayout* L, const Poly* p) {
    int32_t minx, maxx, miny, maxy;
    bounds(p->x, L->vertices, &minx, &maxx);
    bounds(p->y, L->vertices, &miny, &maxy);
    return gpu_box_rejected(L->window, minx, maxx, miny, maxy);
}

/* Passes the command word's colour at full 8 bits per channel, with the raw-texture bit. Only the
   kinds with a single colour use it; shaded textured kinds hand their colours and that bit to the
   draw call. */
static void set_modulation(void) {
    uint32_t c0 = cmd(0);
    gr_set_color_modulation((int)(c0 & 0xFFu), (int)((c0 >> 8) & 0xFFu), (int)((c0 >> 16) & 0xFFu),
                            raw_bit());
}

/* Triangle t of the primitive: 0 is (v0, v1, v2), 1 is (v2, v1, v3). */
static const int kTriVerts[2][3] = {{0, 1, 2}, {2, 1, 3}};

/* Gives the helpers the packet word positions along with the final coordinates, in the vertex
   order of the draw call that follows. For the second half of a textured quad the positions are 5,
   3 and 7. Run it right before that triangle's draw, since the two halves of a quad need different
   data. */
static void setup_triangle(const PolyLayout* L, const Poly* p, int t, int textured) {
    const int* tv = kTriVerts[t];
    int32_t xs[3] = {p->x[tv[0]], p->x[tv[1]], p->x[tv[2]]};
    int32_t ys[3] = {p->y[tv[0]], p->y[tv[1]], p->y[tv[2]]};
    prepare_precise_triangle(L->vpos[tv[0]], L->vpos[tv[1]], L->vpos[tv[2]], xs, ys);
    if (textured) prepare_texture_triangle(L->vpos[tv[0]], L->vpos[tv[1]], L->vpos[tv[2]]);
}

static void draw_flat(const PolyLayout* L, const Poly* p, int t) {
    const int* v = kTriVerts[t];
    setup_triangle(L, p, t, 0);
    gr_draw_flat_triangle(p->x[v[0]], p->y[v[0]], p->x[v[1]], p->y[v[1]], p->x[v[2]], p->y[v[2]],
                          gpu_color15(cmd(0)));
}

static void draw_textured(const PolyLayout* L, const Poly* p, int t) {
    const int* v = kTriVerts[t];
    setup_triangle(L, p, t, 1);
    gr_draw_textured_triangle(p->x[v[0]], p->y[v[0]], p->u[v[0]], p->v[v[0]], p->x[v[1]],
                              p->y[v[1]], p->u[v[1]], p->v[v[1]], p->x[v[2]], p->y[v[2]],
                              p->u[v[2]], p->v[v[2]], p->clut_x, p->clut_y, p->page);
}

/* Vertex colours are cut to 15 bits here, whereas draw_shaded_textured() passes the 24-bit values
   on. */
static void draw_gouraud(const PolyLayout* L, const Poly* p, int t) {
    const int* v = kTriVerts[t];
    setup_triangle(L, p, t, 0);
    gr_draw_gouraud_triangle(p->x[v[0]], p->y[v[0]], gpu_color15(p->c[v[0]]), p->x[v[1]],
                             p->y[v[1]], gpu_color15(p->c[v[1]]), p->x[v[2]], p->y[v[2]],
                             gpu_color15(p->c[v[2]]));
}

/* Does no setup of its own, so the caller must run setup_triangle() first. This lets the shaded
   textured triangle handler replace the precise data between setup and draw. */
static void draw_shaded_textured(const Poly* p, int t) {
    const int* v = kTriVerts[t];
    gr_draw_shaded_textured_triangle(p->x[v[0]], p->y[v[0]], p->u[v[0]], p->v[v[0]], p->c[v[0]],
                                     p->x[v[1]], p->y[v[1]], p->u[v[1]], p->v[v[1]], p->c[v[1]],
                                     p->x[v[2]], p->y[v[2]], p->u[v[2]], p->v[v[2]], p->c[v[2]],
                                     p->clut_x, p->clut_y, p->page, raw_bit());
}

typedef void (*TriDraw)(const PolyLayout* L, const Poly* p, int t);

/* The draw function does its own per-triangle setup, so a skipped half sets up nothing either. */
static void draw_triangles(const PolyLayout* L, const Poly* p, TriDraw draw) {
    for (int t = 0; t < (L->vertices == 4 ? 2 : 1); ++t)
        if (!p->skip[t]) draw(L, p, t);
}

/* Flat, textured and Gouraud triangles: one transform, the common pipeline. */
static void exec_triangle(const PolyLayout* L, TriDraw draw, int textured) {
    Poly p;
    if (!decode(L, &p)) return;
    ws_nw_hud_shift_vertices(p.x, 3);
    apply_offset(&p, 3);
    if (rejected(L, &p)) return;
    if (textured) set_modulation();
    /* Has to follow decode(): a textured primitive blends with the mode from its own page, an
       untextured one with the mode already in g_gpu. */
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    draw_triangles(L, &p, draw);
}

void gp0_exec_shaded_textured_tri(void) {
    const PolyLayout* L = &kShadedTexTri;
    Poly p;
    if (!decode(L, &p)) return;
    ws_nw_hud_shift_vertices(p.x, 3);
    apply_offset(&p, 3);
    if (rejected(L, &p)) return;

    uint32_t source = g_gpu.gp0_cmd_source_addr;
    /* Looks the packet up by its source address and its 9 words. Only the low 16 bits count as the
       bank, and 0 selects the ordinary path. */
    uint32_t bank = gpu_upcall_texture_packet_bank(source, g_gpu.gp0_cmd_buf, 9) & 0xFFFFu;
    /* Replacement texture banks exist only in the OpenGL renderer; elsewhere the packet's bank
     * texels are meaningless, so the triangle is not drawn. */
    if (bank && !gr_select_texture_bank((int)bank)) return;
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    /* The ordinary setup runs first; a banked packet with its own precision data then overrides it
       below. */
    setup_triangle(L, &p, 0, 1);
    if (bank) {
        float scales[3], coords[6];
        if (gpu_upcall_texture_packet_precision(source, scales, coords)) {
            int32_t q[6];
            for (int k = 0; k < 3; ++k) {
                /* The packet's x, y pairs lack the drawing offset, so it is added before the
                   conversion to 16.16 fixed point. A coordinate of 10.5 with an offset of 160
                   becomes 170.5 * 65536 = 11173888. */
                q[2 * k] = (int32_t)((coords[2 * k] + (float)g_gpu.draw_offset_x) * 65536.0f);
                q[2 * k + 1] =
                    (int32_t)((coords[2 * k + 1] + (float)g_gpu.draw_offset_y) * 65536.0f);
            }
            gr_set_precise_triangle(1, q[0], q[1], q[2], q[3], q[4], q[5]);
            gr_set_perspective_triangle(1, scales[0], scales[1], scales[2]);
        }
    }
    draw_shaded_textured(&p, 0);
    /* Clears the selection so that the next primitive does not draw from this bank. No return lies
       between a successful selection and this line. */
    if (bank) gr_select_texture_bank(0);
}

/* Each step works on the result of the one before, in coordinates without the drawing offset.
   Shaded textured quads pass stretch as 0 and so skip the backdrop step. */
static void quad_transforms(Poly* p, int stretch) {
    ws_auto_ui_transform_quad(p->x, p->y);
    if (stretch) ws_nw_backdrop_stretch_quad(p->x, p->y);
    ws_nw_hud_shift_vertices(p->x, 4);
}

static int32_t display_height_or_240(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    /* A display height of 0 would make any height comparison meaningless, so 240 lines are
       assumed. */
    return info.height ? info.height : 240;
}

/* Native-wide margin fill: a full-height mask quad on a screen edge also covers the side margin. */
static void flat_quad_margin_fill(const Poly* p) {
    if (!ws_native_wide_active() || g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu ||
        !ws_screen_mask_tag_current())
        return;
    int32_t h = display_height_or_240();
    /* Vertices 0 and 1 must lie exactly on the top row and 2 and 3 on the bottom edge; a mask of
       partial height adds no margin. */
    if (!(p->y[0] == 0 && p->y[1] == 0 && p->y[2] == h && p->y[3] == h)) return;
    int32_t target = 0;
    int32_t o = (ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(NULL) ||
                 gpu_is_recorded_fb_base((uint32_t)g_gpu.draw_area_left))
                    ? ws_nw_configured_offset()
                    : 0;
    /* The offset is the margin's width. It stays 0 when the drawing area matches no known picture,
       so off-screen drawing gets no fill. */
    if (o <= 0) return;
    uint16_t color = gpu_color15(cmd(0));
    const int32_t* x = p->x;
    /* Left edge: fills from the outer end of the margin up to the quad. With a margin of 53 and
       x[0] = -10 the rectangle starts at -53 and is 43 wide, ending where the quad begins. A quad
       that already reaches -53 needs no fill. */
    if (x[0] == x[2] && x[0] <= 0 && x[0] < x[1] && x[0] < x[3] && x[0] > -o) {
        gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
        gr_draw_flat_rect(-o + g_gpu.draw_offset_x, g_gpu.draw_offset_y, o + x[0], h, color);
    } else if (x[0] < x[1] && x[1] == x[3] && x[2] < x[1] && ws_disp_w() <= x[1] &&
               x[1] < ws_disp_w() + o) {
        /* Right edge, the mirror case: with a picture 320 wide, a margin of 53 and x[1] = 330, the
           fill starts at 330 and is 53 + 320 - 330 = 43 wide, ending at 373. */
        gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
        gr_draw_flat_rect(x[1] + g_gpu.draw_offset_x, g_gpu.draw_offset_y, o + ws_disp_w() - x[1],
                          h, color);
    }
}

/* A quad covering the whole picture becomes one (possibly widened) rectangle. */
static int flat_quad_fullscreen(const Poly* p) {
    const int32_t *x = p->x, *y = p->y;
    int32_t h = display_height_or_240();
    /* Accepts only an upright rectangle with vertex 0 at top left that covers the picture from 0
       to at least its width and height. Coordinates must still be without the drawing offset. */
    if (!(x[0] == x[2] && x[0] <= 0 && x[1] == x[3] && x[1] >= ws_disp_w() && y[0] == y[1] &&
          y[0] <= 0 && y[2] == y[3] && y[2] >= h))
        return 0;
    int32_t rx = x[0], rw = x[1] - x[0];
    /* Only x and width are passed by address, so the widening is horizontal and the rows stay as
       sent. */
    ws_expand_fullscreen_rect(&rx, y[0], &rw, y[2] - y[0]);
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    gr_draw_flat_rect(rx + g_gpu.draw_offset_x, y[0] + g_gpu.draw_offset_y, rw, y[2] - y[0],
                      gpu_color15(cmd(0)));
    return 1;
}

/* The steps of quad_transforms() are spread out here because the margin fill and the full-screen
   test must see the quad after the UI transform but before the backdrop stretch and HUD shift. The
   margin fill adds to the quad and does not replace it; the full-screen rectangle does. */
void gp0_exec_mono_quad(void) {
    const PolyLayout* L = &kFlatQuad;
    Poly p;
    if (!decode(L, &p)) return;
    ws_auto_ui_transform_quad(p.x, p.y);
    flat_quad_margin_fill(&p);
    if (flat_quad_fullscreen(&p)) return;
    ws_nw_backdrop_stretch_quad(p.x, p.y);
    ws_nw_hud_shift_vertices(p.x, 4);
    apply_offset(&p, 4);
    if (rejected(L, &p)) return;
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    /* Blending the shared diagonal twice would show a seam; a rectangle covers it once. */
    if (semi_bit() && ws_axis_aligned_quad(p.x, p.y)) {
        int32_t minx, maxx, miny, maxy;
        bounds(p.x, 4, &minx, &maxx);
        bounds(p.y, 4, &miny, &maxy);
        /* A quad without area in one direction falls through to the triangle path. */
        if (maxx - minx > 0 && maxy - miny > 0) {
            gr_draw_flat_rect(minx, miny, maxx - minx, maxy - miny, gpu_color15(cmd(0)));
            return;
        }
    }
    draw_triangles(L, &p, draw_flat);
}

/* A textured quad laid out as a sprite is drawn as one rectangle; returns 1 when it was. */
static int textured_quad_as_rect(const PolyLayout* L, const Poly* p) {
    const int32_t *x = p->x, *y = p->y;
    const uint8_t *u = p->u, *v = p->v;
    /* The texture must follow the edges too: u may change only along x and v only along y.
       Mirrored sprites still pass, since no direction is required. */
    if (!(y[1] == y[0] && y[3] == y[2] && x[2] == x[0] && x[3] == x[1] && u[2] == u[0] &&
          u[3] == u[1] && v[1] == v[0] && v[3] == v[2]))
        return 0;
    if ((gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) &&
        g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu) {
        int exact = 0;
        for (int k = 0; k < 4; ++k) {
            /* The probe needs the vertex as the packet holds it, so the word is parsed again; p->x
               and p->y have been transformed and offset by now. Vertex 2 is word 5, which puts it
               20 bytes after the source address. */
            uint32_t word = cmd(L->vpos[k]);
            int32_t px, py;
            parse_vertex(word, &px, &py);
            exact += pgxp_probe_precise_vertex(
                         g_gpu.gp0_cmd_source_addr + 4u * (uint32_t)L->vpos[k], word, px, py) == 2;
        }
        /* Precise vertices keep their sub-pixel placement only as triangles. */
        if (exact == 4) {
            pgxp_note_rect_bypass(1);
            return 0;
        }
        /* With only some exact vertices the quad is still drawn as a rectangle, and the case is
           just noted. */
        if (exact > 0) pgxp_note_rect_bypass(0);
    }
    int32_t w = gpu_abs32(x[1] - x[0]), h = gpu_abs32(y[2] - y[0]);
    if (w <= 0 || h <= 0) return 0;
    /* Picks the texture coordinates that belong to the left and top edges, whichever vertex comes
       first. With x 100 to 84 and u 0 to 16, the left edge is 84 with u 16 and the right has u 0;
       the span of -16 differs from the width of 16, so the scaled call draws it mirrored. */
    int32_t lu = x[0] < x[1] ? u[0] : u[1], ru = x[0] < x[1] ? u[1] : u[0];
    int32_t tv = y[0] < y[2] ? v[0] : v[2], bv = y[0] < y[2] ? v[2] : v[0];
    int32_t rx = x[0] < x[1] ? x[0] : x[1], ry = y[0] < y[2] ? y[0] : y[2];
    /* The plain call is used only for one texel per pixel. A quad 256 wide with u from 0 to 255
       spans 255 texels and is therefore scaled. */
    if (ru - lu == w && bv - tv == h)
        gr_draw_textured_rect(rx, ry, w, h, (uint8_t)lu, (uint8_t)tv, p->clut_x, p->clut_y,
                              p->page);
    else
        gr_draw_textured_rect_scaled(rx, ry, w, h, lu, tv, ru, bv, p->clut_x, p->clut_y, p->page);
    return 1;
}

void gp0_exec_textured_quad(void) {
    const PolyLayout* L = &kTexQuad;
    Poly p;
    if (!decode(L, &p)) return;
    int32_t anchor = 0;
    /* A tagged quad is squeezed about its anchor before the general transforms, which then see the
       squeezed positions. */
    if (ws_tagged_anchor(&anchor))
        for (int k = 0; k < 4; ++k) p.x[k] = gpu_anchor_squeeze(p.x[k], anchor);
    quad_transforms(&p, 1);
    apply_offset(&p, 4);
    if (rejected(L, &p)) return;
    set_modulation();
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    if (textured_quad_as_rect(L, &p)) return;
    draw_triangles(L, &p, draw_textured);
}

static void exec_shaded_quad(void) {
    const PolyLayout* L = &kShadedQuad;
    Poly p;
    if (!decode(L, &p)) return;
    quad_transforms(&p, 1);
    apply_offset(&p, 4);
    if (rejected(L, &p)) return;
    /* The capture sees final coordinates, and only quads that passed the size and reject tests. */
    if (sq_cap_armed) gpu_shaded_quad_capture(p.x, p.y, p.c);
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    draw_triangles(L, &p, draw_gouraud);
}

/* Joins setup and draw in the shape draw_triangles() expects. */
static void draw_shaded_textured_tri(const PolyLayout* L, const Poly* p, int t) {
    setup_triangle(L, p, t, 1);
    draw_shaded_textured(p, t);
}

void gp0_exec_shaded_textured_quad(void) {
    const PolyLayout* L = &kShadedTexQuad;
    Poly p;
    if (!decode(L, &p)) return;
    quad_transforms(&p, 0);
    apply_offset(&p, 4);
    if (rejected(L, &p)) return;
    gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency);
    draw_triangles(L, &p, draw_shaded_textured_tri);
}

void gp0_exec_polygon(uint32_t opcode) {
    /* Opcode bit 2 means textured, bit 3 a quad and bit 4 shaded: 0x2C gives 3, a textured quad,
       and 0x34 gives 5, a shaded textured triangle. The two lowest bits are read later from the
       command word. */
    switch ((opcode >> 2) & 7u) {
    case 0: exec_triangle(&kFlatTri, draw_flat, 0); break;
    case 1: exec_triangle(&kTexTri, draw_textured, 1); break;
    case 2: gp0_exec_mono_quad(); break;
    case 3: gp0_exec_textured_quad(); break;
    case 4: exec_triangle(&kShadedTri, draw_gouraud, 0); break;
    case 5: gp0_exec_shaded_textured_tri(); break;
    case 6: exec_shaded_quad(); break;
    default: gp0_exec_shaded_textured_quad(); break;
    }
}

void gp0_exec_line(uint32_t opcode) {
    int shaded = opcode >= 0x50;
    /* A flat line is command, vertex, vertex; a shaded one has the second colour in word 2, which
       moves the second vertex to word 3. */
    uint32_t c0 = cmd(0), c1 = shaded ? cmd(2) : c0;
    int32_t x[2], y[2];
    parse_vertex(cmd(1), &x[0], &y[0]);
    parse_vertex(cmd(shaded ? 3 : 2), &x[1], &y[1]);
    /* Measured before the HUD shift and offset. A horizontal difference of 1023 is still drawn,
       while 1024 drops the whole line. */
    if (gpu_abs32(x[1] - x[0]) > 1023 || gpu_abs32(y[1] - y[0]) > 511) return;
    ws_nw_hud_shift_vertices(x, 2);
    for (int k = 0; k < 2; ++k) {
        x[k] += g_gpu.draw_offset_x;
        y[k] += g_gpu.draw_offset_y;
    }
    int32_t minx = x[0] < x[1] ? x[0] : x[1], maxx = x[0] < x[1] ? x[1] : x[0];
    int32_t miny = y[0] < y[1] ? y[0] : y[1], maxy = y[0] < y[1] ? y[1] : y[0];
    if (gpu_box_rejected(GPU_WIN_HOST_BOUNDS, minx, maxx, miny, maxy)) return;
    gr_set_semi_transparency((int)((c0 >> 25) & 1u), g_gpu.semi_transparency);
    if (shaded)
        gr_draw_shaded_line(x[0], y[0], gpu_color15(c0), x[1], y[1], gpu_color15(c1));
    else
        gr_draw_line(x[0], y[0], x[1], y[1], gpu_color15(c0));
}
