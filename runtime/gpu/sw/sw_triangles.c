/* Software triangles: the four triangle operations (flat, Gouraud, textured, shaded textured),
 * each drawn into VRAM, the high-resolution shadow and the current wide surface, through one
 * exact fixed-point edge walker with the top-left fill convention (bottom row and right edge out). */
#include "sw_internal.h"

/* Turns each triangle into three vertices and a draw record, places the vertices on each target in
   turn, and fills the rows between a long edge and two short ones. Edge positions are exact
   integers, while colours and texture coordinates are interpolated in floating point along the
   edges and then across the span. The kind selects which attributes are carried and which span
   routine runs. Precise vertices and perspective weights are read from sw_rs, so they must be set
   before the call, and each entry point clears both when it ends. */
enum { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

/* Positions are in the pixels of the current target, so draw_triangle makes a rescaled copy for
   each surface. The other attributes do not depend on the scale and are copied as they are. */
typedef struct TriVertex {
    int64_t x, y;
    int r, g, b; /* 5-bit channels */
    float u, v;
    float q; /* perspective weight */
} TriVertex;

/* What stays constant over one triangle. perspective and filter are filled in by draw_textured and
   stay 0 for the untextured kinds. */
typedef struct TriDraw {
    int kind;
    uint16_t color; /* flat colour */
    SwTexture tex;
    int perspective; /* perspective weights valid for this triangle */
    int filter;
} TriDraw;

/* One edge in 32.32 fixed point: x at row y is exact, computed from the row index. */
typedef struct Edge {
    /* Adding almost one whole pixel makes the later shift round up to the next column. The 2048
       held back absorbs the error of under one unit per row in the rounded step, so an edge that
       lands exactly on a column stays there. */
    __int128 x0; /* x_start * 2^32 + 2^32 - 2048 */
    __int128 step;
    int64_t y0;
} Edge;

/* a must not lie below b. Multiplying by 2^32 is used in place of a left shift because coordinates
   can be negative. */
static void edge_init(Edge* e, const TriVertex* a, const TriVertex* b) {
    int64_t dx = b->x - a->x, dy = b->y - a->y;
    e->y0 = a->y;
    e->x0 = (__int128)a->x * ((__int128)1 << 32) + ((__int128)1 << 32) - 2048;
    /* A horizontal edge keeps step 0 and avoids the division. raster_triangle never samples such
       an edge. */
    e->step = 0;
    if (dy > 0) {
        /* Rounded away from zero. */
        __int128 bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
        /* For dx = 1 and dy = 3 the bias is 2, giving 4294967298 / 3 = 1431655766, just above the
           exact third. */
        e->step = ((__int128)dx * ((__int128)1 << 32) + bias) / dy;
    }
}

static inline int64_t edge_x(const Edge* e, int64_t y) {
    /* Gives the first column at or right of the edge. An edge from x = 0 to 10 over 4 rows is at
       2.5 on row 1 and yields 3. As a left edge that is the first pixel drawn; as a right edge it
       is the first one left out, so triangles sharing the edge neither overlap nor leave a gap. */
    return (int64_t)((e->x0 + e->step * (y - e->y0)) >> 32);
}

/* Attributes of one edge at one row. */
typedef struct EdgeAttr {
    int ir, ig, ib;        /* Gouraud: truncated 5-bit channels */
    float fr, fg, fb;      /* shaded textured: channels in floating point */
    float u, v, q, uq, vq; /* textured */
} EdgeAttr;

static inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

/* t runs from 0 at a to 1 at b. */
static void edge_attr(EdgeAttr* out, const TriDraw* d, const TriVertex* a, const TriVertex* b,
                      float t) {
    switch (d->kind) {
    case TRI_GOURAUD:
        /* The change is truncated toward zero before it is added: from 10 to 0 at t = 0.25 the
           step is -2.5, cut to -2, which gives 8. */
        out->ir = a->r + (int)((float)(b->r - a->r) * t);
        out->ig = a->g + (int)((float)(b->g - a->g) * t);
        out->ib = a->b + (int)((float)(b->b - a->b) * t);
        return;
    case TRI_SHADED_TEXTURED:
        out->fr = lerpf((float)a->r, (float)b->r, t);
        out->fg = lerpf((float)a->g, (float)b->g, t);
        out->fb = lerpf((float)a->b, (float)b->b, t);
        /* fall through */
    case TRI_TEXTURED:
        out->u = lerpf(a->u, b->u, t);
        out->v = lerpf(a->v, b->v, t);
        if (d->perspective) {
            out->q = lerpf(a->q, b->q, t);
            /* u * q changes linearly across the screen under perspective where u does not, so the
               products are interpolated here and divided by q for each pixel. */
            out->uq = lerpf(a->u * a->q, b->u * b->q, t);
            out->vq = lerpf(a->v * a->q, b->v * b->q, t);
        }
        return;
    default: return;
    }
}

static inline int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

/* Fills columns x0 up to but not including x1. The first branch skips reading the old pixels,
   which is valid only while neither the mask test nor blending is on. */
static void span_flat(uint16_t* row, int64_t x0, int64_t x1, uint16_t color) {
    if (!sw_rs.g_mask_check_bit && !sw_rs.g_semi_trans_enabled) {
        uint16_t c = (uint16_t)((color & 0x7FFF) | (sw_rs.g_mask_set_bit ? 0x8000 : 0));
        for (int64_t x = x0; x < x1; ++x) row[x] = c;
        return;
    }
    for (int64_t x = x0; x < x1; ++x) sw_put(&row[x], color, 1);
}

/* left and right are the unclipped ends and set the gradient; x0 and x1 are the clipped range to
   draw. With left = 0, right = 40 and a clip at 10, the first pixel uses s = 0.25, so clipping
   does not shift the colours. The caller skips empty spans, so w is not zero. */
static void span_gouraud(uint16_t* row, int64_t x0, int64_t x1, int64_t left, int64_t right,
                         const EdgeAttr* l, const EdgeAttr* r, const SwWriter* wr) {
    float w = (float)(right - left);
    float dr = (float)(r->ir - l->ir), dg = (float)(r->ig - l->ig), db = (float)(r->ib - l->ib);
    for (int64_t x = x0; x < x1; ++x) {
        float s = (float)(x - left) / w;
        int cr = clamp31(l->ir + (int)(dr * s));
        int cg = clamp31(l->ig + (int)(dg * s));
        int cb = clamp31(l->ib + (int)(db * s));
        sw_write(wr, &row[x], (uint16_t)(cr | cg << 5 | cb << 10), 1);
    }
}

/* One textured span; depth is a constant (-1: bilinear) so each variant is a tight loop. */
SW_FORCE_INLINE void span_textured_depth(uint16_t* row, int64_t x0, int64_t x1, int64_t left,
                                         int64_t right, const EdgeAttr* l, const EdgeAttr* r,
                                         const TriDraw* d, float off, const SwTexPrep* tp,
                                         const SwWriter* wr, int depth) {
    float w = left == right ? 1.0f : (float)(right - left);
    /* A raw texture ignores the vertex colours, so the shaded kind then takes the plain path. */
    const int shaded = d->kind == TRI_SHADED_TEXTURED && !d->tex.raw;
    const int mr = sw_rs.g_mod_r, mg = sw_rs.g_mod_g, mb = sw_rs.g_mod_b;
    /* Raw texels, or neutral modulation, leave the texel colour as it is. */
    const int plain = !shaded && (d->tex.raw || (mr == 16 && mg == 16 && mb == 16));
    const int perspective = d->perspective;
    for (int64_t x = x0; x < x1; ++x) {
        float s = (float)(x - left) / w;
        float u = l->u + (r->u - l->u) * s;
        float v = l->v + (r->v - l->v) * s;
        /* With u = 0, q = 1 on the left and u = 64, q = 0.5 on the right, the midpoint has uq = 16
           and q = 0.75, so u is about 21.3 where the linear value is 32. If q is almost zero the
           linear values are kept, which avoids dividing by it. */
        if (perspective) {
            float q = l->q + (r->q - l->q) * s;
            if (q > 1e-12f) {
                u = (l->uq + (r->uq - l->uq) * s) / q;
                v = (l->vq + (r->vq - l->vq) * s) / q;
            }
        }
        /* The filter offset applies to the bilinear fetch alone. The nearest fetch drops the
           fraction and wraps to the 256-texel page. */
        uint16_t texel =
            depth < 0 ? sw_texel_fetch_bilinear(u + off, v + off, &d->tex)
                      : sw_tex_fetch(tp, (unsigned)(int)u & 255u, (unsigned)(int)v & 255u, depth);
        if (texel == 0) continue;
        uint16_t c;
        if (plain) {
            c = texel & 0x7FFF;
        } else if (shaded) {
            /* Vertex colours replace the global modulation for the shaded kind. Clamping keeps a
               rounding overshoot inside the 5-bit range that sw_modulate is given here. */
            int cr = clamp31((int)(l->fr + (r->fr - l->fr) * s));
            int cg = clamp31((int)(l->fg + (r->fg - l->fg) * s));
            int cb = clamp31((int)(l->fb + (r->fb - l->fb) * s));
            c = sw_modulate(texel, cr, cg, cb);
        } else {
            c = sw_modulate(texel, mr, mg, mb);
        }
        sw_write_texel(wr, &row[x], c, (uint16_t)(texel & 0x8000));
    }
}

/* Chooses the depth once for each span, so the loop inside is built for a fixed depth. Filtering
   takes precedence over the texture's own depth. */
static void span_textured(uint16_t* row, int64_t x0, int64_t x1, int64_t left, int64_t right,
                          const EdgeAttr* l, const EdgeAttr* r, const TriDraw* d, float off,
                          const SwTexPrep* tp, const SwWriter* wr) {
    switch (d->filter ? -1 : tp->depth) {
    case 0: span_textured_depth(row, x0, x1, left, right, l, r, d, off, tp, wr, 0); break;
    case 1: span_textured_depth(row, x0, x1, left, right, l, r, d, off, tp, wr, 1); break;
    case 2: span_textured_depth(row, x0, x1, left, right, l, r, d, off, tp, wr, 2); break;
    default: span_textured_depth(row, x0, x1, left, right, l, r, d, off, tp, wr, -1); break;
    }
}

/* Fills one triangle on one target. Either winding works, because the left and right sides are
   picked row by row. */
static void raster_triangle(const RasterTarget* t, const TriVertex* in, const TriDraw* d) {
    /* Sort by y, keeping the given order among equal rows. */
    const TriVertex* v[3] = {&in[0], &in[1], &in[2]};
    /* The strict comparison keeps vertices on the same row in their given order. */
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && v[j]->y < v[j - 1]->y; --j) {
            const TriVertex* tmp = v[j];
            v[j] = v[j - 1];
            v[j - 1] = tmp;
        }
    const TriVertex *top = v[0], *mid = v[1], *bot = v[2];
    /* With all three vertices on one row there is nothing to fill, and long_h would be a zero
       divisor. */
    if (top->y == bot->y) return;

    Edge e_long, e_upper, e_lower;
    edge_init(&e_long, top, bot);
    edge_init(&e_upper, top, mid);
    edge_init(&e_lower, mid, bot);

    int32_t bx1, by1, bx2, by2;
    sw_target_bounds(t, &bx1, &by1, &bx2, &by2);
    int64_t y_begin = top->y > by1 ? top->y : by1;
    int64_t y_end = bot->y - 1 < by2 ? bot->y - 1 : by2; /* the bottom row is never drawn */
    const float off = sw_filter_offset(t->scale);
    const float long_h = (float)(bot->y - top->y);
    /* Zeroed because the untextured kinds skip sw_tex_prepare but still share this function. */
    SwTexPrep tp = {0};
    SwWriter wr;
    sw_writer_prepare(&wr);
    if (d->kind == TRI_TEXTURED || d->kind == TRI_SHADED_TEXTURED) sw_tex_prepare(&tp, &d->tex);

    for (int64_t y = y_begin; y <= y_end; ++y) {
        int64_t x_long = edge_x(&e_long, y);
        /* Row mid->y already belongs to the lower edge. With a flat top no row is upper, and with
           a flat bottom each row is, so the horizontal short edge is not used in either case. */
        int upper = y < mid->y;
        int64_t x_short = upper ? edge_x(&e_upper, y) : edge_x(&e_lower, y);
        int long_is_left = x_long <= x_short;
        int64_t left = long_is_left ? x_long : x_short;
        int64_t right = long_is_left ? x_short : x_long;
        int64_t x0 = left > bx1 ? left : bx1;
        /* right is exclusive and bx2 inclusive, hence the + 1. Spans left empty by clipping are
           skipped before the row is marked. */
        int64_t x1 = right < (int64_t)bx2 + 1 ? right : (int64_t)bx2 + 1;
        if (x0 >= x1) continue;
        uint16_t* row = t->pixels + y * t->width;
        sw_mark_row(t, (int32_t)y);
        if (d->kind == TRI_FLAT) {
            span_flat(row, x0, x1, d->color);
            continue;
        }
        EdgeAttr a_long, a_short;
        float tl = (float)(y - top->y) / long_h;
        edge_attr(&a_long, d, top, bot, tl);
        if (upper) {
            /* No zero test is needed: an upper row lies at or below top and above mid, so the two
               differ. In the other branch y is at least mid->y and above bot->y, so that height is
               positive too. */
            float ts = (float)(y - top->y) / (float)(mid->y - top->y);
            edge_attr(&a_short, d, top, mid, ts);
        } else {
            float ts = (float)(y - mid->y) / (float)(bot->y - mid->y);
            edge_attr(&a_short, d, mid, bot, ts);
        }
        /* Attributes must follow the edge that supplied each column, or colours and texture would
           run backwards on rows where the long edge is on the right. */
        const EdgeAttr* al = long_is_left ? &a_long : &a_short;
        const EdgeAttr* ar = long_is_left ? &a_short : &a_long;
        if (d->kind == TRI_GOURAUD)
            span_gouraud(row, x0, x1, left, right, al, ar, &wr);
        else
            span_textured(row, x0, x1, left, right, al, ar, d, off, &tp, &wr);
    }
}

/* Draws one triangle into VRAM, the shadow and the current wide surface. */
static void draw_triangle(TriVertex* v, const TriDraw* d) {
    TriVertex tv[3];
    RasterTarget t;
    int64_t g[3] = {v[0].x, v[1].x, v[2].x}, gy[3] = {v[0].y, v[1].y, v[2].y};
    if (!sw_rs.g_vram) return; /* not bound yet: no texels, no target */

    /* VRAM always gets the integer vertices, even when precise ones are set; those refine only the
       larger surfaces. */
    sw_target_vram(&t);
    raster_triangle(&t, v, d);
    if (sw_target_shadow(&t)) {
        int32_t s = t.scale;
        for (int i = 0; i < 3; ++i) {
            tv[i] = v[i];
            /* Precise positions replace both coordinates on the shadow. They are matched by index,
               so v must still be in the caller's order; raster_triangle sorts pointers and leaves
               the array as it is. */
            if (sw_rs.g_precise_valid) {
                tv[i].x = sw_precise_scaled(sw_rs.g_precise_x16[i], s);
                tv[i].y = sw_precise_scaled(sw_rs.g_precise_y16[i], s);
            } else {
                tv[i].x = s * g[i];
                tv[i].y = s * gy[i];
            }
        }
        raster_triangle(&t, tv, d);
    }
    if (sw_target_wide(&t)) {
        int32_t s = t.scale;
        /* The same offset that wide_col applies to rectangles, so triangles and sprites line up on
           the wide surface. */
        int64_t shift = (int64_t)sw_rs.view_shift + sw_rs.g_wide_off - sw_rs.g_wide_cur_base;
        float c = 0.0f, k = 1.0f;
        /* Precise vertices rule out the backdrop stretch, and sw_backdrop_active is then not
           called at all. When it returns 0 it leaves c and k alone, and stretch keeps them from
           being used. */
        int stretch = !sw_rs.g_precise_valid && sw_backdrop_active(&c, &k);
        for (int i = 0; i < 3; ++i) {
            tv[i] = v[i];
            /* Precise vertices refine the column only; rows follow the integer vertex. */
            if (sw_rs.g_precise_valid) {
                tv[i].x = sw_precise_scaled(sw_rs.g_precise_x16[i], s) + s * shift;
            } else {
                int64_t x = stretch ? sw_stretch_x((int32_t)g[i], c, k) : g[i];
                tv[i].x = s * (x + shift);
            }
            tv[i].y = s * gy[i];
        }
        raster_triangle(&t, tv, d);
    }
}

/* Both flags cover a single triangle. Without this, the next triangle would pick up the previous
   one's positions or weights. */
static void end_triangle(void) {
    sw_rs.g_precise_valid = 0;
    sw_rs.g_perspective_valid = 0;
}

/* Compares the two halves of the cross product, so collinear and coinciding vertices both count.
   For (0,0), (2,2), (4,4) both are 8. The 128-bit products cannot overflow. */
static int zero_area(const TriVertex* v) {
    __int128 a = (__int128)(v[1].x - v[0].x) * (v[2].y - v[0].y);
    __int128 b = (__int128)(v[1].y - v[0].y) * (v[2].x - v[0].x);
    return a == b;
}

/* Direction sign of a texture axis along the screen (for the bilinear clamp rectangle). */
static int64_t axis_sign(const TriVertex* v, const int c[3]) {
    /* a and b are the change of the coordinate along x and y, each times twice the signed area.
       Only when one is zero is the axis aligned with the screen and the sign usable; otherwise g
       is 0 and both limits are kept. */
    int64_t a = c[0] * (v[1].y - v[2].y) + c[1] * (v[2].y - v[0].y) + c[2] * (v[0].y - v[1].y);
    int64_t b = c[0] * (v[2].x - v[1].x) + c[1] * (v[0].x - v[2].x) + c[2] * (v[1].x - v[0].x);
    int64_t g = a == 0 ? b : b == 0 ? a : 0;
    __int128 p = (__int128)(v[1].x - v[0].x) * (v[2].y - v[0].y);
    __int128 q = (__int128)(v[1].y - v[0].y) * (v[2].x - v[0].x);
    /* Removes the effect of winding. For (0,0), (10,0), (0,10) with c = 0, 10, 0, g is 100; with
       the last two vertices swapped g is -100, but p < q turns it back to 100. */
    return p < q ? -g : g;
}

/* Finds the lowest and highest coordinate on each texture axis and hands them on with the axis
   direction. w holds the v coordinates. */
static void textured_limits(const TriVertex* v, const int u[3], const int w[3]) {
    const int* axes[2] = {u, w};
    for (int axis = 0; axis < 2; ++axis) {
        const int* c = axes[axis];
        int lo = c[0], hi = c[0];
        for (int i = 1; i < 3; ++i) {
            lo = c[i] < lo ? c[i] : lo;
            hi = c[i] > hi ? c[i] : hi;
        }
        sw_set_uv_limits(axis, lo, hi, axis_sign(v, c));
    }
}

static void set_xy(TriVertex* v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) {
    v[0].x = x0;
    v[0].y = y0;
    v[1].x = x1;
    v[1].y = y1;
    v[2].x = x2;
    v[2].y = y2;
}

static void set_rgb15(TriVertex* v, uint16_t c) {
    v->r = c & 31;
    v->g = (c >> 5) & 31;
    v->b = (c >> 10) & 31;
}

/* The vertex colours stay zero because the flat kind takes its colour from the draw record. */
void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint16_t color) {
    TriVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    TriDraw d = {.kind = TRI_FLAT, .color = color};
    draw_triangle(v, &d);
    end_triangle();
}

void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                              uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    TriVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    set_rgb15(&v[0], c0);
    set_rgb15(&v[1], c1);
    set_rgb15(&v[2], c2);
    TriDraw d = {.kind = TRI_GOURAUD};
    draw_triangle(v, &d);
    end_triangle();
}

/* Triangles without area stop before the UV limits are touched. The return skips only the drawing,
   as the callers still run end_triangle. */
static void draw_textured(TriVertex* v, const int u[3], const int w[3], TriDraw* d) {
    if (zero_area(v)) return;
    if (sw_rs.g_texture_filter) textured_limits(v, u, w);
    d->filter = sw_rs.g_texture_filter;
    /* q is copied below in any case but is read only when this flag is set. */
    d->perspective = sw_rs.g_perspective_valid;
    for (int i = 0; i < 3; ++i) {
        v[i].u = (float)u[i];
        v[i].v = (float)w[i];
        v[i].q = sw_rs.g_perspective_q[i];
    }
    draw_triangle(v, d);
}

void sw_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                               int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                               uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t page) {
    TriVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
    TriDraw d = {
        .kind = TRI_TEXTURED,
        .tex = {.clut_x = clut_x, .clut_y = clut_y, .page = page, .raw = sw_rs.g_raw_texture}};
    draw_textured(v, u, w, &d);
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, uint32_t c0,
                                      int32_t x1, int32_t y1, uint8_t u1, uint8_t v1, uint32_t c1,
                                      int32_t x2, int32_t y2, uint8_t u2, uint8_t v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t page,
                                      int raw_texture) {
    TriVertex v[3] = {{0}};
    set_xy(v, x0, y0, x1, y1, x2, y2);
    const uint32_t c[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        /* Keeps the top 5 bits of each byte, red in the lowest. 0x808080 gives 16 in each channel,
           the neutral modulation. */
        v[i].r = (int)((c[i] >> 3) & 31);
        v[i].g = (int)((c[i] >> 11) & 31);
        v[i].b = (int)((c[i] >> 19) & 31);
    }
    int u[3] = {u0, u1, u2}, w[3] = {v0, v1, v2};
    /* The raw flag comes from the argument here, not from g_raw_texture as in the unshaded
       version. */
    TriDraw d = {.kind = TRI_SHADED_TEXTURED,
                 .tex = {.clut_x = clut_x, .clut_y = clut_y, .page = page, .raw = raw_texture}};
    draw_textured(v, u, w, &d);
    end_triangle();
}
