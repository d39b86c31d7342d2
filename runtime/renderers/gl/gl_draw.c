/* The OpenGL back-end table GL_BACKEND: the setter slots that latch draw state, the flat batch
 * (flat and Gouraud triangles, rectangles, lines), PS1 blending and the mask bit through stencil
 * bit 0. Textured primitives are in gl_textured.c, VRAM moves and coherence in gl_vram.c. */
#include <string.h>

#include "gl_internal.h"
#include "gpu_backend.h"
#include "gouraud_carry.h"
#include "line_carry.h"
#include "gpu_line_walk.h"
#include "sw_rasteriser.h"

GlRenderer gl_rs;

/* Until the GPU pipeline is ready, and in dual-raster mode, the software rasteriser draws into
 * the CPU VRAM first; without the pipeline that is all. */
#define GL_DRAW_PROLOGUE(sw_call)                      \
    do {                                               \
        if (gl_rs.cpu_auth_dual || !gl_rs.raster_ok) { \
            sw_call;                                   \
            if (!gl_rs.raster_ok) return;              \
        }                                              \
    } while (0)

/* Triangles: the precise and perspective data belong to this one triangle, drawn or not. */
#define GL_TRIANGLE_PROLOGUE(sw_call)                  \
    do {                                               \
        if (gl_rs.cpu_auth_dual || !gl_rs.raster_ok) { \
            sw_call;                                   \
            if (!gl_rs.raster_ok) {                    \
                gl_rs.pc_valid = gl_rs.pq_valid = 0;   \
                return;                                \
            }                                          \
        }                                              \
    } while (0)

static int semi_arg(void) { return gl_rs.semi_en ? gl_rs.semi_mode : -1; }

void gl_draw_reset(void) {
    gl_rs.req_scale = gl_rs.req_scale ? gl_rs.req_scale : 1;
    gl_rs.tex_filter = 0;
    gl_rs.semi_en = gl_rs.semi_mode = 0;
    gl_rs.mask_set = gl_rs.mask_check = 0;
    gl_rs.tw_mask_x = gl_rs.tw_mask_y = gl_rs.tw_off_x = gl_rs.tw_off_y = 0;
    gl_rs.mod_r = gl_rs.mod_g = gl_rs.mod_b = 128;
    gl_rs.mod_raw = 0;
    gl_rs.area_x1 = gl_rs.area_y1 = 0;
    gl_rs.area_x2 = GL_VRAM_W - 1;
    gl_rs.area_y2 = GL_VRAM_H - 1;
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
    gl_rs.fb_n = gl_rs.fbl_n = gl_rs.fbl_vn = 0;
    gl_rs.fb_mode = GL_TRIANGLES;
    gl_rs.fb_semi = -2;
    gl_rs.fb_mask = 0;
    gl_rs.fb_gouraud = gl_rs.fb_lines = 0;
    gl_rs.fb_gate = gl_rs.prim_gate = 0;
    gl_tex_reset();
}

/* ---- OpenGL state helpers ---- */

void gl_hr_begin(int clip) {
    const int s = gl_rs.hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.hr_fbo);
    glViewport(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
    glEnable(GL_SCISSOR_TEST);
    if (clip) {
        int w = gl_rs.area_x2 - gl_rs.area_x1 + 1, h = gl_rs.area_y2 - gl_rs.area_y1 + 1;
        glScissor(gl_rs.area_x1 * s, gl_rs.area_y1 * s, (w > 0 ? w : 0) * s, (h > 0 ? h : 0) * s);
    } else {
        glScissor(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
    }
    gl_pass_clip_scissor(s, 0);
}

/* Alpha always takes the fragment's own value: it carries bit 15. */
void gl_apply_psx_blend(int mode) {
    glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        glBlendColor(0.0f, 0.0f, 0.0f, 0.5f);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        break;
    case 1:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        /* B + F/4: the programs quarter F in whole 5-bit steps, so that the sum floors as
         * the PS1's does instead of keeping F's lost low bits in the 8-bit surface. */
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

/* Stencil bit 0 mirrors bit 15: with checking only pixels whose bit is 0 pass (and a set mask
 * bit turns it to 1), without it every pixel passes and the bit becomes the mask-set flag. */
void gl_stencil_for_draw(int check, int set_bit) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set_bit ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, set_bit ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void gl_restore_state(void) {
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_draw_fullscreen_from(GLuint tex) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindVertexArray(gl_rs.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

/* ---- flat batch ---- */

/* The batch on a 1x surface beside high-resolution tiles: in order, runs of triangles up to the
 * next recorded line's quad, then the exact points of that line and of the lines whose quads
 * directly follow it, skipping their quads. The points lie behind the n batch vertices. */
static void draw_with_exact_lines(int n, int lines, int points) {
    int cur = 0;
    glPointSize(1.0f);
    for (int i = 0; i < lines;) {
        int j = i;
        while (j + 1 < lines && gl_rs.fbl_at[j + 1] == gl_rs.fbl_at[j] + 6) ++j;
        if (gl_rs.fbl_at[i] > cur) glDrawArrays(GL_TRIANGLES, cur, gl_rs.fbl_at[i] - cur);
        const int end = j + 1 < lines ? gl_rs.fbl_first[j + 1] : points;
        glDrawArrays(GL_POINTS, n + gl_rs.fbl_first[i], end - gl_rs.fbl_first[i]);
        cur = gl_rs.fbl_at[j] + 6;
        i = j + 1;
    }
    if (cur < n) glDrawArrays(GL_TRIANGLES, cur, n - cur);
}

void gl_flush_flat_batch(void) {
    if (gl_rs.fb_n == 0) return;
    const int n = gl_rs.fb_n, lines = gl_rs.fbl_n, points = gl_rs.fbl_vn;
    gl_rs.fb_n = gl_rs.fbl_n = gl_rs.fbl_vn = 0;
    const GlProgram* p = gl_flat_program_for(gl_rs.fb_gouraud, gl_rs.fb_lines);
    gl_rs.fb_gouraud = gl_rs.fb_lines = 0;
    gl_hr_begin(1);
    if (gl_rs.fb_semi < 0)
        glDisable(GL_BLEND);
    else
        gl_apply_psx_blend(gl_rs.fb_semi);
    gl_stencil_for_draw(gl_rs.mask_check, gl_rs.fb_mask);
    glUseProgram(p->id);
    glUniform1i(p->u_semimode, gl_rs.fb_semi < 0 ? 0 : gl_rs.fb_semi);
    glBindVertexArray(gl_rs.flat_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.flat_vbo);
    const GLsizeiptr vsz = (GLsizeiptr)sizeof(GlFlatVertex);
    if (lines > 0) {
        /* The lines' points are copied behind the batch's vertices and uploaded with them. */
        static GlFlatVertex upload[GL_FLAT_MAX + GL_FLAT_LINE_POINTS];
        memcpy(upload, gl_rs.fb, (size_t)n * sizeof(GlFlatVertex));
        memcpy(upload + n, gl_rs.fbl, (size_t)points * sizeof(GlFlatVertex));
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n + points) * vsz, upload, GL_STREAM_DRAW);
        draw_with_exact_lines(n, lines, points);
    } else {
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * vsz, gl_rs.fb, GL_STREAM_DRAW);
        if (gl_rs.fb_mode == GL_POINTS) glPointSize((float)gl_rs.hr_scale);
        glDrawArrays(gl_rs.fb_mode, 0, n);
    }
    gl_hiw_enqueue_flat(gl_rs.fb, n, gl_rs.fb_semi, gl_rs.fb_mask);
    /* The same vertices into the current native-wide target, unless they lie in its 4:3 window
     * that the fast mode copies from this surface. */
    float xmin = 0.0f, xmax = 0.0f;
    if (gl_wide_has_target()) xmin = xmax = gl_rs.fb[0].x;
    for (int i = 1; i < n && gl_wide_has_target(); ++i) {
        xmin = gl_rs.fb[i].x < xmin ? gl_rs.fb[i].x : xmin;
        xmax = gl_rs.fb[i].x > xmax ? gl_rs.fb[i].x : xmax;
    }
    if (gl_wide_wants(xmin, xmax, gl_rs.fb_gate, 1)) {
        if (gl_wide_target_begin(p, gl_rs.fb_gate)) glDrawArrays(gl_rs.fb_mode, 0, n);
        gl_wide_target_end(p);
    }
    gl_restore_state();
}

void gl_flush_batches(void) {
    gl_flush_flat_batch();
    gl_flush_tex_batch();
}

/* Readies the flat batch for count more vertices of the given kind. */
static void flat_make_room(GLenum mode, int semi, int count, int limit) {
    if (gl_rs.fb_n > 0 && (gl_rs.fb_mode != mode || gl_rs.fb_semi != semi ||
                           gl_rs.fb_mask != gl_rs.mask_set || gl_rs.fb_gate != gl_rs.prim_gate))
        gl_flush_flat_batch();
    if (gl_rs.fb_n + count > limit) gl_flush_flat_batch();
    gl_rs.fb_semi = semi;
    gl_rs.fb_mode = mode;
    gl_rs.fb_mask = gl_rs.mask_set;
    gl_rs.fb_gate = gl_rs.prim_gate;
}

static void set_flat(GlFlatVertex* v, float x, float y, uint16_t c) {
    v->x = x;
    v->y = y;
    v->r = gl_chan(c);
    v->g = gl_chan(c >> 5);
    v->b = gl_chan(c >> 10);
    v->a = gl_rs.mask_set ? 1.0f : 0.0f;
    v->tri[0] = v->tri[1] = v->tri[2] = v->tri[3] = v->tri2 = 0;
}

static void put_flat(float x, float y, uint16_t c) { set_flat(&gl_rs.fb[gl_rs.fb_n++], x, y, c); }

/* Hands the last three flat vertices the whole Gouraud triangle (gouraud_carry.h). */
static void carry_gouraud(const int32_t* x, const int32_t* y, const uint16_t* c) {
    int32_t tri[4], tri2;
    gouraud_carry_pack(x, y, c, tri, &tri2);
    for (int k = 1; k <= 3; ++k) {
        GlFlatVertex* v = &gl_rs.fb[gl_rs.fb_n - k];
        for (int i = 0; i < 4; ++i) v->tri[i] = tri[i];
        v->tri2 = tri2;
    }
    gl_rs.fb_gouraud = 1;
}

static void before_untextured(void) {
    gl_flush_tex_batch();
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
}

static void gpu_triangle(const int32_t* x, const int32_t* y, const uint16_t* c, int semi,
                         int gouraud) {
    before_untextured();
    float xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = gl_rs.pc_valid ? gl_rs.pc_x[i] : (float)x[i];
        ys[i] = gl_rs.pc_valid ? gl_rs.pc_y[i] : (float)y[i];
    }
    gl_mark_prim_dirty(xs, ys, 3, gl_rs.pc_valid);
    ++gl_rs.scene_prims;
    flat_make_room(GL_TRIANGLES, semi, 3, GL_FLAT_FLUSH_AT + 3);
    for (int i = 0; i < 3; ++i) put_flat(xs[i], ys[i], c[i]);
    /* At 1x shaded pixels are the software rasteriser's (its integer vertices); not when the
     * batch is drawn again at a higher scale (high-resolution tiles, native-wide targets). */
    if (gouraud && gl_rs.out_scale == 1 && !gl_rs.pc_valid) carry_gouraud(x, y, c);
}

static void glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, uint16_t color) {
    GL_TRIANGLE_PROLOGUE(sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, color));
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {color, color, color};
    gpu_triangle(x, y, c, semi_arg(), 0);
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
}

static void glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                      uint16_t c1, int32_t x2, int32_t y2, uint16_t c2) {
    GL_TRIANGLE_PROLOGUE(sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2));
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    gpu_triangle(x, y, c, semi_arg(), 1);
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
}

static void glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    GL_DRAW_PROLOGUE(sw_draw_flat_rect(x, y, w, h, color));
    if (w < 1 || h < 1) return;
    /* A rectangle never uses the precise vertices of a triangle. */
    const int saved = gl_rs.pc_valid;
    gl_rs.pc_valid = 0;
    const uint16_t c[3] = {color, color, color};
    const int32_t xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int32_t xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    /* A rectangle over the native-wide target's whole 4:3 window covers the whole target. */
    const int full_width = gl_wide_full_width_begin(x, w);
    gpu_triangle(xa, ya, c, semi_arg(), 0);
    gpu_triangle(xb, yb, c, semi_arg(), 0);
    if (full_width) {
        gl_flush_flat_batch();
        gl_wide_full_width_end(y, h, color, semi_arg());
    }
    gl_rs.pc_valid = saved;
}

/* ---- lines ---- */

/* On a 1x surface a line is the software rasteriser's Bresenham walk, both ends included: a band
 * around it whose fragments keep only the walk's pixels (the flat program's line walk), so every
 * pixel matches and a line whose ends are equal is one pixel. Beside high-resolution tiles the
 * 1x surface takes the walk's pixels as points. Above 1x a line is a one-pixel-thick quad,
 * extended half a pixel at both ends, so that it stays thin. */
static int64_t line_point_count(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t dx = x1 > x0 ? (int64_t)x1 - x0 : (int64_t)x0 - x1;
    int64_t dy = y1 > y0 ? (int64_t)y1 - y0 : (int64_t)y0 - y1;
    return (dx > dy ? dx : dy) + 1;
}

/* The walk's points behind the batch, for the 1x surface only (high-resolution window mode). */
static GlFlatVertex* point_for_surface(int semi) {
    static GlFlatVertex spill; /* never reached: the caller makes room for the whole walk */
    (void)semi;
    return gl_rs.fbl_vn < GL_FLAT_LINE_POINTS ? &gl_rs.fbl[gl_rs.fbl_vn++] : &spill;
}

typedef struct GlLinePoints {
    GlFlatVertex* (*next)(int);
    int semi;
    float cx, cy;
} GlLinePoints;

static void line_point(void* ctx, int64_t x, int64_t y, uint16_t c) {
    const GlLinePoints* p = (const GlLinePoints*)ctx;
    set_flat(p->next(p->semi), (float)x + p->cx, (float)y + p->cy, c);
}

static void line_points(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                        int semi, GlFlatVertex* (*next)(int)) {
    GlLinePoints p = {next, semi, 0.5f - gl_rs.shift_x, 0.5f - gl_rs.shift_y};
    (void)gpu_line_walk(x0, y0, c0, x1, y1, c1, 1, line_point, &p);
}

/* A line as its band (line_carry.h). */
static void line_carried(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                         int semi) {
    LineCarry band;
    line_carry_band(x0, y0, c0, x1, y1, c1, &band);
    flat_make_room(GL_TRIANGLES, semi, 6, GL_FLAT_MAX);
    for (int i = 0; i < 6; ++i) {
        GlFlatVertex* v = &gl_rs.fb[gl_rs.fb_n++];
        set_flat(v, band.xy[i][0], band.xy[i][1], c0);
        v->tri[0] = band.ends[0];
        v->tri[1] = band.ends[1];
        v->tri[3] = band.colours;
        v->tri2 = LINE_CARRY_FLAG;
    }
    gl_rs.fb_lines = 1;
}

static void line_quad(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                      int semi) {
    float sx = (float)x0 + 0.5f, sy = (float)y0 + 0.5f;
    float ex = (float)x1 + 0.5f, ey = (float)y1 + 0.5f;
    float dx = ex - sx, dy = ey - sy;
    float adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int xmajor = adx >= ady;
    float major = xmajor ? adx : ady;
    float ox, oy, nx, ny;
    if (major == 0.0f) {
        ox = 0.5f;
        oy = 0.0f;
    } else {
        ox = 0.5f * dx / major;
        oy = 0.5f * dy / major;
    }
    nx = xmajor ? 0.0f : 0.5f;
    ny = xmajor ? 0.5f : 0.0f;
    float p[4][2] = {{sx - ox - nx, sy - oy - ny},
                     {ex + ox - nx, ey + oy - ny},
                     {sx - ox + nx, sy - oy + ny},
                     {ex + ox + nx, ey + oy + ny}};
    const int order[6] = {0, 1, 2, 1, 2, 3};
    flat_make_room(GL_TRIANGLES, semi, 6, GL_FLAT_MAX);
    for (int i = 0; i < 6; ++i) {
        int k = order[i];
        put_flat(p[k][0], p[k][1], (k & 1) ? c1 : c0);
    }
}

static void gpu_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    before_untextured();
    ++gl_rs.scene_prims;
    const float xs[2] = {(float)x0, (float)x1}, ys[2] = {(float)y0, (float)y1};
    gl_mark_prim_dirty(xs, ys, 2, 0);
    /* A line of a flat backdrop is stretched with it in a native-wide target, as a quad (the
     * points of the exact walk would fall apart there). */
    gl_rs.prim_gate = gl_wide_line_gate();
    if (gl_rs.prim_gate) gl_wide_count_gated_prim();
    /* Points exist only where everything is drawn at 1x. Beside high-resolution tiles the batch
     * holds the quad for them and the line's points for the 1x surface, recorded behind it. */
    const int semi = semi_arg();
    if (gl_rs.out_scale == 1 && !gl_rs.prim_gate) {
        line_carried(x0, y0, c0, x1, y1, c1, semi);
    } else if (gl_rs.hr_scale == 1 && !gl_rs.prim_gate &&
               line_point_count(x0, y0, x1, y1) <= GL_FLAT_LINE_POINTS) {
        if (gl_rs.fbl_n == GL_FLAT_LINES ||
            gl_rs.fbl_vn + line_point_count(x0, y0, x1, y1) > GL_FLAT_LINE_POINTS)
            gl_flush_flat_batch();
        line_quad(x0, y0, c0, x1, y1, c1, semi);
        gl_rs.fbl_at[gl_rs.fbl_n] = gl_rs.fb_n - 6;
        gl_rs.fbl_first[gl_rs.fbl_n++] = gl_rs.fbl_vn;
        line_points(x0, y0, c0, x1, y1, c1, semi, point_for_surface);
    } else {
        line_quad(x0, y0, c0, x1, y1, c1, semi);
    }
    gl_rs.prim_gate = 0;
}

static void glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    GL_DRAW_PROLOGUE(sw_draw_line(x0, y0, x1, y1, color));
    gpu_line(x0, y0, color, x1, y1, color);
}

static void glb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                 uint16_t c1) {
    GL_DRAW_PROLOGUE(sw_draw_shaded_line(x0, y0, c0, x1, y1, c1));
    gpu_line(x0, y0, c0, x1, y1, c1);
}

/* ---- textured slots ---- */

static void rgb15_cols(float (*cols)[3], int r, int g, int b) {
    for (int i = 0; i < 3; ++i) {
        cols[i][0] = gl_chan(r >> 3);
        cols[i][1] = gl_chan(g >> 3);
        cols[i][2] = gl_chan(b >> 3);
    }
}

static void glb_draw_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0, int32_t x1,
                                       int32_t y1, uint8_t u1, uint8_t v1, int32_t x2, int32_t y2,
                                       uint8_t u2, uint8_t v2, uint16_t clut_x, uint16_t clut_y,
                                       uint16_t page) {
    GL_TRIANGLE_PROLOGUE(sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2,
                                                   clut_x, clut_y, page));
    float xs[3] = {(float)x0, (float)x1, (float)x2}, ys[3] = {(float)y0, (float)y1, (float)y2};
    const float us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float cols[3][3];
    rgb15_cols(cols, gl_rs.mod_r, gl_rs.mod_g, gl_rs.mod_b);
    gl_textured_triangle(xs, ys, us, vs, (const float(*)[3])cols, page, clut_x, clut_y,
                         gl_rs.mod_raw, semi_arg(), NULL);
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
}

static void glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, uint8_t u0, uint8_t v0,
                                              uint32_t c0, int32_t x1, int32_t y1, uint8_t u1,
                                              uint8_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                              uint8_t u2, uint8_t v2, uint32_t c2, uint16_t clut_x,
                                              uint16_t clut_y, uint16_t page, int raw) {
    GL_TRIANGLE_PROLOGUE(sw_draw_shaded_textured_triangle(
        x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y, page, raw));
    float xs[3] = {(float)x0, (float)x1, (float)x2}, ys[3] = {(float)y0, (float)y1, (float)y2};
    const float us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    float cols[3][3];
    for (int i = 0; i < 3; ++i) {
        cols[i][0] = gl_chan((int)(c[i] >> 3));
        cols[i][1] = gl_chan((int)(c[i] >> 11));
        cols[i][2] = gl_chan((int)(c[i] >> 19));
    }
    gl_textured_triangle(xs, ys, us, vs, (const float(*)[3])cols, page, clut_x, clut_y, raw,
                         semi_arg(), NULL);
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
}

static void glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t u, uint8_t v,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    GL_DRAW_PROLOGUE(sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page));
    if (w < 1 || h < 1) return;
    gl_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, semi_arg());
}

static void glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                          int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t page) {
    GL_DRAW_PROLOGUE(
        sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page));
    if (w < 1 || h < 1) return;
    gl_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, semi_arg());
}

/* ---- setters ---- */

/* A GPU reset: latched state back to its start values and nothing left in the batches. */
static void glb_init(uint16_t* vram) {
    gl_rs.vram = vram;
    gl_draw_reset();
    sw_renderer_init(vram);
}

static void glb_set_scale(int scale) {
    gl_rs.req_scale = scale <= 0 ? 1 : scale > 32 ? 32 : scale;
    sw_renderer_set_scale(1);
}

static int glb_scale(void) { return gl_rs.out_scale > 0 ? gl_rs.out_scale : 1; }

static void glb_set_texture_filter(int on) {
    gl_rs.tex_filter = on != 0;
    sw_set_texture_filter(on);
}

static int glb_texture_filter(void) { return gl_rs.tex_filter; }

static void glb_set_semi_transparency(int enabled, int mode) {
    gl_rs.semi_en = enabled != 0;
    gl_rs.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

static void glb_set_mask_bits(int set_bit, int check_bit) {
    const int check = check_bit != 0;
    if (check != gl_rs.mask_check) {
        gl_flush_batches();
        if (check && gl_rs.raster_ok) {
            if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
            if (!gl_rs.stencil_valid) gl_rebuild_stencil();
        }
    }
    gl_rs.mask_check = check;
    gl_rs.mask_set = set_bit != 0;
    sw_set_mask_bits(set_bit, check_bit);
}

static void glb_set_texture_window(uint32_t value) {
    gl_rs.tw_mask_x = (int)(value & 31);
    gl_rs.tw_mask_y = (int)((value >> 5) & 31);
    gl_rs.tw_off_x = (int)((value >> 10) & 31);
    gl_rs.tw_off_y = (int)((value >> 15) & 31);
    sw_set_texture_window(value);
}

static void glb_set_color_modulation(int r, int g, int b, int raw) {
    gl_rs.mod_r = r & 255;
    gl_rs.mod_g = g & 255;
    gl_rs.mod_b = b & 255;
    gl_rs.mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}

static void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2) {
    gl_rs.pc_valid = valid != 0;
    if (valid) {
        const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            gl_rs.pc_x[i] = (float)x[i] / 65536.0f;
            gl_rs.pc_y[i] = (float)y[i] / 65536.0f;
        }
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

static void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    gl_rs.pq_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    gl_rs.pq[0] = q0;
    gl_rs.pq[1] = q1;
    gl_rs.pq[2] = q2;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

static void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    gl_flush_batches();
    gl_rs.area_x1 = x1;
    gl_rs.area_y1 = y1;
    gl_rs.area_x2 = x2;
    gl_rs.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

static void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    sw_get_draw_area(x1, y1, x2, y2);
}

static void glb_set_draw_offset(int x, int y) {
    gl_flush_batches();
    sw_set_draw_offset(x, y);
}

static const GpuBackend GL_BACKEND = {
    .name = "opengl",
    .init = glb_init,
    .set_scale = glb_set_scale,
    .scale = glb_scale,
    .set_texture_filter = glb_set_texture_filter,
    .texture_filter = glb_texture_filter,
    .set_semi_transparency = glb_set_semi_transparency,
    .set_mask_bits = glb_set_mask_bits,
    .set_texture_window = glb_set_texture_window,
    .set_color_modulation = glb_set_color_modulation,
    .set_precise_triangle = glb_set_precise_triangle,
    .set_perspective_triangle = glb_set_perspective_triangle,
    .fill_rect = glb_fill_rect,
    .copy_rect = glb_copy_rect,
    .draw_flat_triangle = glb_draw_flat_triangle,
    .draw_gouraud_triangle = glb_draw_gouraud_triangle,
    .draw_textured_triangle = glb_draw_textured_triangle,
    .draw_shaded_textured_triangle = glb_draw_shaded_textured_triangle,
    .draw_flat_rect = glb_draw_flat_rect,
    .draw_textured_rect = glb_draw_textured_rect,
    .draw_textured_rect_scaled = glb_draw_textured_rect_scaled,
    .draw_line = glb_draw_line,
    .draw_shaded_line = glb_draw_shaded_line,
    .render_display = glb_render_display,
    .render_display_hires = glb_render_display_hires,
    .vram_write = glb_vram_write,
    .vram_read = glb_vram_read,
    .vram_transfer_in = glb_vram_transfer_in,
    .vram_transfer_out = glb_vram_transfer_out,
    .set_draw_area = glb_set_draw_area,
    .get_draw_area = glb_get_draw_area,
    .set_draw_offset = glb_set_draw_offset,
    .wide_configure = glb_wide_configure,
    .wide_set_view = glb_wide_set_view,
    .wide_set_target = glb_wide_set_target,
    .wide_disable_target = glb_wide_disable_target,
    .wide_clear = glb_wide_clear,
    .wide_clear_margins = glb_wide_clear_margins,
    .render_wide_display = glb_render_wide_display,
    .wide_dump_full = glb_wide_dump_full,
    .sync_cpu = gl_renderer_sync_cpu,
    .texture_banks_supported = gl_renderer_texture_banks_supported,
    .select_texture_bank = gl_renderer_select_texture_bank,
    .select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut,
};

const struct GpuBackend* gl_backend_get(void) { return &GL_BACKEND; }
