/* High-resolution windows of the OpenGL back end: when the full-VRAM surface cannot be had at the
 * requested scale it stays at 1x and only the displayed VRAM columns are drawn again at the full
 * scale, in up to four tiles. Owns the sizing decision, the tiles, the deferred draw queue that
 * replays batches into them, and the fills, uploads, copies and stencil rebuilds that keep them in
 * step with the 1x surface. Emulation thread only, with the context current. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl_internal.h"

enum { HIW_MAX_TILES = 4, HQ_FIRST_ENTRIES = 256, HQ_FIRST_FLOATS = 65536 };
enum { HQ_TEXTURED = 1, HQ_FLAT = 2 };

/* One batch waiting for the tiles: its vertices lie in the vertex store from float `first`. */
typedef struct GlQueuedDraw {
    uint8_t kind, mask_set, mask_check, filter;
    int8_t semi;
    GLuint tex, palette;
    int32_t ax1, ay1, ax2, ay2;
    uint64_t first;
    int32_t count;
} GlQueuedDraw;

static int s_hiw, s_scale = 1;
static GlHiresTile s_t[HIW_MAX_TILES];
static int s_n;
static uint64_t s_grows;
static int s_refused_logged, s_alloc_logged;
static int s_last_x0, s_last_x1;
static GlQueuedDraw* s_hq;
static size_t s_hq_n, s_hq_cap;
static float* s_hq_v;
static size_t s_hq_vn, s_hq_vcap;
static uint64_t s_hq_cmds, s_hq_flushes;
static GLuint s_scratch_tex, s_scratch_fbo;
static int s_scratch_w, s_scratch_h;
static GLuint s_blit_prog;
static GLint s_blit_xoff, s_blit_xhalf, s_blit_stp, s_blit_maskset, s_blit_div, s_blit_off;

/* ---- sizing ---- */

int gl_hiw_option(const char* v, int* forced) {
    *forced = v && v[0] == '1';
    return !(v && v[0] == '0');
}

int gl_hiw_window_scale(int p, int n, uint64_t b) {
    for (int q = p; q >= 2; --q) {
        const int fits_gpu = n <= 0 || (512 * q <= n && 320 * q <= n);
        const int fits_budget = b == 0 || b >= (uint64_t)q * (uint64_t)q * 1310720ull;
        if (fits_gpu && fits_budget) return q;
    }
    return 0;
}

void gl_hiw_size(int req, int n, uint64_t b, const char* option, GlHiwSizing* out) {
    memset(out, 0, sizeof *out);
    out->full = gl_full_vram_scale(req, n, b, &out->reason);
    out->out = out->hr = out->full;
    const int p = req < 1 ? 1 : req > 32 ? 32 : req;
    int forced = 0;
    const int allowed = gl_hiw_option(option, &forced);
    const int q = p != 1 ? gl_hiw_window_scale(p, n, b) : 0;
    if (q && ((allowed && out->full < q) || forced)) {
        out->window = 1;
        out->window_scale = q;
        out->out = q;
        out->hr = 1;
        out->reason = q < req ? 1 : 0;
    }
}

int gl_hiw_on(void) { return s_hiw; }
int gl_hiw_tile_count(void) { return s_n; }
uint64_t gl_hiw_grows(void) { return s_grows; }
uint64_t gl_hiw_queued(void) { return s_hq_cmds; }
uint64_t gl_hiw_queue_flushes(void) { return s_hq_flushes; }

/* ---- choosing a tile ---- */

int gl_hiw_tile_fits(int width, int s, int n, uint64_t b, int kept, uint64_t kept_cost) {
    const uint64_t cost = (uint64_t)width * (uint64_t)s * (uint64_t)s * 4096ull;
    if (kept > HIW_MAX_TILES - 1) return 0;
    if (n > 0 && (n < width * s || n < 512 * s)) return 0;
    return !(b > 0 && b < cost + kept_cost);
}

int gl_hiw_choose(const int (*spans)[2], int n, int x0, int x1, GlHiwTryAlloc try_alloc,
                  void* ctx) {
    const int a = x0 & ~63, b = (x1 + 63) & ~63;
    if (n == 0) return try_alloc(ctx, a, b, 0);
    for (int i = 0; i < n; ++i)
        if (spans[i][0] <= x0 && x1 <= spans[i][1]) return i;
    int ua = a, ub = b;
    unsigned overlap = 0;
    for (int i = 0; i < n; ++i) {
        ua = spans[i][0] < ua ? spans[i][0] : ua;
        ub = spans[i][1] > ub ? spans[i][1] : ub;
        if (spans[i][0] < b && a < spans[i][1]) overlap |= 1u << i;
    }
    const unsigned all = (1u << n) - 1u;
    int r = try_alloc(ctx, ua, ub, all);
    if (r >= 0) return r;
    if (overlap && overlap != all) {
        int oa = a, ob = b;
        for (int i = 0; i < n; ++i)
            if (overlap & (1u << i)) {
                oa = spans[i][0] < oa ? spans[i][0] : oa;
                ob = spans[i][1] > ob ? spans[i][1] : ob;
            }
        r = try_alloc(ctx, oa, ob, overlap);
        if (r >= 0) return r;
    }
    return try_alloc(ctx, a, b, 0);
}

/* ---- objects ---- */

static void delete_tile(GlHiresTile* t) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    if (t->rb) glDeleteRenderbuffers(1, &t->rb);
    t->fbo = t->tex = t->rb = 0;
}

static const char* const k_tile_blit_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_xoff, u_xhalf;\n"
    "void main() {\n"
    "    gl_Position = vec4((a_pos.x + u_xoff) / u_xhalf - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

static int build_tile_blit(void) {
    s_blit_prog = gl_build_program_ex(k_tile_blit_vs, gl_blit_fs_text(), 0);
    if (!s_blit_prog) return 0;
    s_blit_xoff = glGetUniformLocation(s_blit_prog, "u_xoff");
    s_blit_xhalf = glGetUniformLocation(s_blit_prog, "u_xhalf");
    s_blit_stp = glGetUniformLocation(s_blit_prog, "u_stp_pass");
    s_blit_maskset = glGetUniformLocation(s_blit_prog, "u_maskset");
    s_blit_div = glGetUniformLocation(s_blit_prog, "u_src_div");
    s_blit_off = glGetUniformLocation(s_blit_prog, "u_src_off");
    glUseProgram(s_blit_prog);
    glUniform1i(glGetUniformLocation(s_blit_prog, "u_src"), 0);
    glUseProgram(0);
    return 1;
}

/* The high-resolution copy scratch at least w x h; 0 when it cannot be had. */
static int scratch_grow(int w, int h) {
    if (!s_scratch_fbo) return 0;
    if (w <= s_scratch_w && h <= s_scratch_h) return 1;
    const int nw = w > s_scratch_w ? w : s_scratch_w, nh = h > s_scratch_h ? h : s_scratch_h;
    if (gl_rs.gl_max_dim > 0 && (nw > gl_rs.gl_max_dim || nh > gl_rs.gl_max_dim)) return 0;
    while (glGetError() != GL_NO_ERROR) {}
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        /* The old storage is gone with the failed call: start again from nothing. */
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
        glBindTexture(GL_TEXTURE_2D, 0);
        s_scratch_w = s_scratch_h = 64;
        return 0;
    }
    s_scratch_w = nw;
    s_scratch_h = nh;
    return 1;
}

/* The tile-blit program goes with the context, as the other programs do. */
void gl_hiw_forget_objects(void) {
    if (gl_rs.ctx) {
        for (int i = 0; i < s_n; ++i) delete_tile(&s_t[i]);
        if (s_scratch_fbo) glDeleteFramebuffers(1, &s_scratch_fbo);
        if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
    }
    memset(s_t, 0, sizeof s_t);
    s_n = 0;
    s_scratch_fbo = s_scratch_tex = s_blit_prog = 0;
    s_scratch_w = s_scratch_h = 0;
    s_hq_n = s_hq_vn = 0;
    s_hiw = 0;
    s_scale = 1;
    s_refused_logged = s_alloc_logged = 0;
    s_last_x0 = s_last_x1 = 0;
}

int gl_hiw_setup(int on, int scale) {
    gl_hiw_forget_objects();
    s_grows = s_hq_cmds = s_hq_flushes = 0;
    if (!on) return 1;
    if (!build_tile_blit()) return 0;
    s_hiw = 1;
    s_scale = scale;
    glGenTextures(1, &s_scratch_tex);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &s_scratch_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_scratch_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scratch_tex, 0);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        /* Copies into tiles then take their pixels from the 1x surface only. */
        glDeleteFramebuffers(1, &s_scratch_fbo);
        glDeleteTextures(1, &s_scratch_tex);
        s_scratch_fbo = s_scratch_tex = 0;
        s_scratch_w = s_scratch_h = 0;
    } else {
        s_scratch_w = s_scratch_h = 64;
    }
    return 1;
}

/* ---- tiles ---- */

static uint64_t tile_cost(int x0, int x1) {
    return (uint64_t)(x1 - x0) * (uint64_t)s_scale * (uint64_t)s_scale * 4096ull;
}

static int try_alloc_tile(void* ctx, int x0, int x1, unsigned replace) {
    (void)ctx;
    const int s = s_scale, w = (x1 - x0) * s, h = GL_VRAM_H * s;
    int kept = 0;
    uint64_t kept_cost = 0;
    for (int i = 0; i < s_n; ++i)
        if (!(replace & (1u << i))) {
            ++kept;
            kept_cost += tile_cost(s_t[i].x0, s_t[i].x1);
        }
    if (!gl_hiw_tile_fits(x1 - x0, s, gl_rs.gl_max_dim, gl_rs.vram_budget, kept, kept_cost))
        return -1;
    while (glGetError() != GL_NO_ERROR) {}
    GlHiresTile t = {x0, x1, 0, 0, 0};
    t.tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glGenRenderbuffers(1, &t.rb);
    glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.rb);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || st != GL_FRAMEBUFFER_COMPLETE) {
        delete_tile(&t);
        if (!s_alloc_logged)
            printf(
                "zandrel: GL high-resolution window %dx%d failed to allocate; that display "
                "presents at 1x\n",
                w, h);
        s_alloc_logged = s_refused_logged = 1;
        return -1;
    }
    /* The 1x columns stretched over the tile, then what existing tiles hold at full scale. */
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    const int hs = gl_rs.hr_scale;
    glBlitFramebuffer(x0 * hs, 0, x1 * hs, GL_VRAM_H * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    for (int i = 0; i < s_n; ++i) {
        const int a = s_t[i].x0 > x0 ? s_t[i].x0 : x0, b = s_t[i].x1 < x1 ? s_t[i].x1 : x1;
        if (a >= b) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_t[i].fbo);
        glBlitFramebuffer((a - s_t[i].x0) * s, 0, (b - s_t[i].x0) * s, h, (a - x0) * s, 0,
                          (b - x0) * s, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int keep = 0;
    for (int i = 0; i < s_n; ++i) {
        if (replace & (1u << i))
            delete_tile(&s_t[i]);
        else
            s_t[keep++] = s_t[i];
    }
    s_t[keep] = t;
    s_n = keep + 1;
    ++s_grows;
    gl_rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
    printf("zandrel: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0,
           x1, s, w, h, (unsigned long long)(tile_cost(x0, x1) >> 20), s_n, s_n == 1 ? "" : "s");
    return s_n - 1;
}

static void drop_or_flush_queue(void) {
    if (s_hq_n == 0) return;
    if (s_n > 0)
        gl_hiw_flush_queue();
    else
        s_hq_n = s_hq_vn = 0;
}

const GlHiresTile* gl_hiw_ensure(int x0, int x1) {
    if (!s_hiw || !gl_rs.raster_ok) return NULL;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > GL_VRAM_W ? GL_VRAM_W : x1;
    if (x0 >= x1) return NULL;
    drop_or_flush_queue();
    s_last_x0 = x0;
    s_last_x1 = x1;
    int spans[HIW_MAX_TILES][2];
    for (int i = 0; i < s_n; ++i) {
        spans[i][0] = s_t[i].x0;
        spans[i][1] = s_t[i].x1;
    }
    const int r = gl_hiw_choose((const int(*)[2])spans, s_n, x0, x1, try_alloc_tile, NULL);
    if (r >= 0) return &s_t[r];
    if (!s_refused_logged)
        printf(
            "zandrel: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s "
            "(GPU limit %d, %llu MiB budget); that display presents at 1x\n",
            x0 & ~63, (x1 + 63) & ~63, s_scale, s_n, s_n == 1 ? "" : "s", gl_rs.gl_max_dim,
            (unsigned long long)(gl_rs.vram_budget >> 20));
    s_refused_logged = 1;
    return NULL;
}

/* A tile holding columns [x, x + w) (made when needed), or NULL; spans past the right VRAM edge
 * are shown from the 1x surface, which wraps. */
static const GlHiresTile* covering_tile(int x, int w) {
    if (!s_hiw || w <= 0 || x < 0 || x + w > GL_VRAM_W) return NULL;
    const GlHiresTile* t = gl_hiw_ensure(x, x + w);
    return t && t->x0 <= x && x + w <= t->x1 ? t : NULL;
}

void gl_hiw_display_source(int x, int w, GLuint* fbo, int* x0, int* scale) {
    const GlHiresTile* t = covering_tile(x & (GL_VRAM_W - 1), w);
    *fbo = t ? t->fbo : gl_rs.hr_fbo;
    *x0 = t ? t->x0 : 0;
    *scale = t ? s_scale : gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1;
}

void gl_hiw_present_source(GlQuad* q) {
    const GlHiresTile* t = covering_tile(q->sx, q->sw);
    if (!t) return;
    q->tex = t->tex;
    q->tw = t->x1 - t->x0;
    q->k = s_scale;
    q->sx -= t->x0;
}

/* ---- the deferred queue ---- */

static int meets_tile(int ax1, int ax2) {
    for (int i = 0; i < s_n; ++i)
        if (ax1 < s_t[i].x1 && ax2 + 1 > s_t[i].x0) return 1;
    return 0;
}

/* Room for one more entry of nf floats; 0 when the store cannot grow. */
static int queue_room(size_t nf) {
    if (s_hq_n == s_hq_cap) {
        const size_t cap = s_hq_cap ? s_hq_cap * 2 : HQ_FIRST_ENTRIES;
        GlQueuedDraw* p = (GlQueuedDraw*)realloc(s_hq, cap * sizeof *p);
        if (!p) return 0;
        s_hq = p;
        s_hq_cap = cap;
    }
    if (s_hq_vn + nf > s_hq_vcap) {
        size_t cap = s_hq_vcap ? s_hq_vcap * 2 : HQ_FIRST_FLOATS;
        while (cap < s_hq_vn + nf) cap *= 2;
        float* v = (float*)realloc(s_hq_v, cap * sizeof *v);
        if (!v) return 0;
        s_hq_v = v;
        s_hq_vcap = cap;
    }
    return 1;
}

static GlQueuedDraw* enqueue(int kind, const void* verts, int count, size_t vert_size) {
    if (!s_hiw || s_n == 0 || count <= 0) return NULL;
    if (gl_rs.area_x2 < gl_rs.area_x1 || gl_rs.area_y2 < gl_rs.area_y1) return NULL;
    if (!meets_tile(gl_rs.area_x1, gl_rs.area_x2)) return NULL;
    const size_t nf = (size_t)count * vert_size / sizeof(float);
    if (!queue_room(nf)) {
        /* The tiles miss this batch until the region is drawn again; the 1x surface has it. */
        drop_or_flush_queue();
        return NULL;
    }
    GlQueuedDraw* e = &s_hq[s_hq_n++];
    memset(e, 0, sizeof *e);
    e->kind = (uint8_t)kind;
    e->mask_check = (uint8_t)gl_rs.mask_check;
    e->ax1 = gl_rs.area_x1;
    e->ay1 = gl_rs.area_y1;
    e->ax2 = gl_rs.area_x2;
    e->ay2 = gl_rs.area_y2;
    e->first = s_hq_vn;
    e->count = count;
    memcpy(s_hq_v + s_hq_vn, verts, (size_t)count * vert_size);
    s_hq_vn += nf;
    ++s_hq_cmds;
    return e;
}

void gl_hiw_enqueue_flat(const GlFlatVertex* v, int count, int semi, int mask_set) {
    GlQueuedDraw* e = enqueue(HQ_FLAT, v, count, sizeof(GlFlatVertex));
    if (!e) return;
    e->semi = (int8_t)semi;
    e->mask_set = (uint8_t)mask_set;
    /* The software rasteriser's exact Gouraud colours hold only at 1x: tiles interpolate. */
    GlFlatVertex* q = (GlFlatVertex*)(s_hq_v + e->first);
    for (int i = 0; i < count; ++i) q[i].tri2 = 0;
}

void gl_hiw_enqueue_tex(const GlTexVertex* v, int count, int semi, int mask_set, int filter,
                        GLuint tex, GLuint palette) {
    GlQueuedDraw* e = enqueue(HQ_TEXTURED, v, count, sizeof(GlTexVertex));
    if (!e) return;
    e->semi = (int8_t)semi;
    e->mask_set = (uint8_t)mask_set;
    e->filter = (uint8_t)filter;
    e->tex = tex;
    e->palette = palette;
}

/* VRAM columns the tile's viewport spans: a power of two at least its width, so that positions
 * reach the rasteriser exactly as on a full-VRAM surface (whose half width, 512, is one too) and
 * edges through pixel centres fall the same way; the width itself where that would pass the GPU
 * limit. Pixels past the tile's own width are outside its framebuffer and never written. */
static int view_cols(const GlHiresTile* t) {
    const int w = t->x1 - t->x0;
    int p = 64;
    while (p < w) p *= 2;
    return gl_rs.gl_max_dim > 0 && p * s_scale > gl_rs.gl_max_dim ? w : p;
}

static void set_tile_uniforms(const GlProgram* p, const GlHiresTile* t) {
    glUseProgram(p->id);
    glUniform2f(p->u_shift, 0.5f / (float)s_scale, 0.5f / (float)s_scale);
    glUniform1f(p->u_xoff, (float)-t->x0);
    glUniform1f(p->u_xhalf, (float)view_cols(t) / 2.0f);
    glUniform1i(p->u_vram, 0);
}

static void bind_tile(const GlHiresTile* t) {
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glViewport(0, 0, view_cols(t) * s_scale, GL_VRAM_H * s_scale);
    glEnable(GL_SCISSOR_TEST);
}

static void replay(const GlQueuedDraw* e) {
    const float* verts = s_hq_v + e->first;
    if (e->kind == HQ_TEXTURED) {
        glUseProgram(gl_rs.tex.id);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, e->palette);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, e->tex);
        glUniform1i(gl_rs.tex.u_maskset, e->mask_set);
        glUniform1i(gl_rs.tex.u_filter, e->filter);
        glBindVertexArray(gl_rs.tex_vao);
        glBindBuffer(GL_ARRAY_BUFFER, gl_rs.tex_vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)e->count * (GLsizeiptr)sizeof(GlTexVertex), verts,
                     GL_STREAM_DRAW);
        gl_tex_draw_passes(&gl_rs.tex, e->count, e->semi, e->mask_set, e->mask_check, 0);
        return;
    }
    glUseProgram(gl_rs.geo.id);
    if (e->semi < 0)
        glDisable(GL_BLEND);
    else
        gl_apply_psx_blend(e->semi);
    gl_stencil_for_draw(e->mask_check, e->mask_set);
    glUniform1i(gl_rs.geo.u_semimode, e->semi < 0 ? 0 : e->semi);
    glBindVertexArray(gl_rs.flat_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.flat_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)e->count * (GLsizeiptr)sizeof(GlFlatVertex), verts,
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, e->count);
}

void gl_hiw_flush_queue(void) {
    if (s_hq_n == 0) return;
    ++s_hq_flushes;
    const int s = s_scale;
    for (int i = 0; i < s_n; ++i) {
        const GlHiresTile* t = &s_t[i];
        int bound = 0;
        for (size_t k = 0; k < s_hq_n; ++k) {
            const GlQueuedDraw* e = &s_hq[k];
            const int c0 = e->ax1 > t->x0 ? e->ax1 : t->x0;
            const int c1 = e->ax2 + 1 < t->x1 ? e->ax2 + 1 : t->x1;
            const int r0 = e->ay1 > 0 ? e->ay1 : 0;
            const int r1 = (e->ay2 < GL_VRAM_H - 1 ? e->ay2 : GL_VRAM_H - 1) + 1;
            if (c0 >= c1 || r0 >= r1) continue;
            if (!bound) {
                bind_tile(t);
                set_tile_uniforms(&gl_rs.geo, t);
                set_tile_uniforms(&gl_rs.tex, t);
                bound = 1;
            }
            glScissor((c0 - t->x0) * s, r0 * s, (c1 - c0) * s, (r1 - r0) * s);
            replay(e);
        }
    }
    gl_set_canonical_uniforms();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
    s_hq_n = s_hq_vn = 0;
}

/* ---- fills, uploads, copies, stencil ---- */

void gl_hiw_clear_rect(int x, int y, int w, int h, uint16_t color) {
    if (!s_hiw || s_n == 0 || w <= 0 || h <= 0) return;
    gl_hiw_flush_queue();
    const int s = s_scale;
    for (int i = 0; i < s_n; ++i) {
        const GlHiresTile* t = &s_t[i];
        const int c0 = x > t->x0 ? x : t->x0, c1 = x + w < t->x1 ? x + w : t->x1;
        if (c0 >= c1) continue;
        bind_tile(t);
        glScissor((c0 - t->x0) * s, y * s, (c1 - c0) * s, h * s);
        glClearColor(gl_chan(color), gl_chan(color >> 5), gl_chan(color >> 10), 0.0f);
        glClearStencil(0);
        glStencilMask(255);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    gl_restore_state();
}

static void blit_begin(const GlHiresTile* t, GLuint src, int div, int off_x, int off_y,
                       int mask_set) {
    bind_tile(t);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    glUniform1i(s_blit_maskset, mask_set);
    glUniform1i(s_blit_div, div);
    glUniform2i(s_blit_off, off_x, off_y);
    glUniform1f(s_blit_xoff, (float)-t->x0);
    glUniform1f(s_blit_xhalf, (float)view_cols(t) / 2.0f);
    glBindVertexArray(gl_rs.blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.blit_vbo);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
}

/* Columns [c0, c1) and rows [r0, r1) of the bound tile, in the two STP passes; copy_rule 0 is an
 * upload (stencil := bit 15), 1 a copy under the latched mask bits. */
static void blit_run(const GlHiresTile* t, int c0, int c1, int r0, int r1, int copy_rule) {
    const int s = s_scale;
    glScissor((c0 - t->x0) * s, r0 * s, (c1 - c0) * s, (r1 - r0) * s);
    const float q[12] = {(float)c0, (float)r0, (float)c1, (float)r0, (float)c0, (float)r1,
                         (float)c1, (float)r0, (float)c0, (float)r1, (float)c1, (float)r1};
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    for (int pass = 1; pass <= 2; ++pass) {
        glUniform1i(s_blit_stp, pass);
        if (!copy_rule) {
            glStencilFunc(GL_ALWAYS, pass - 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            const int bit = pass == 2 ? 1 : gl_rs.mask_set;
            if (gl_rs.mask_check) {
                glStencilFunc(GL_EQUAL, 0, 1);
                glStencilOp(GL_KEEP, GL_KEEP, bit ? GL_INVERT : GL_KEEP);
            } else {
                glStencilFunc(GL_ALWAYS, bit, 1);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            }
        }
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

void gl_hiw_upload(const GlDirtyRect* rects, int n) {
    if (!s_hiw || s_n == 0 || n <= 0) return;
    gl_hiw_flush_queue();
    for (int i = 0; i < s_n; ++i) {
        const GlHiresTile* t = &s_t[i];
        int begun = 0;
        for (int k = 0; k < n; ++k) {
            const int c0 = rects[k].x0 > t->x0 ? rects[k].x0 : t->x0;
            const int c1 = rects[k].x1 + 1 < t->x1 ? rects[k].x1 + 1 : t->x1;
            if (c0 >= c1) continue;
            if (!begun) blit_begin(t, gl_rs.up_tex, s_scale, t->x0, 0, 0);
            begun = 1;
            blit_run(t, c0, c1, rects[k].y0, rects[k].y1 + 1, 0);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

/* Which tile holds source column c at full scale (the first in order), or -1. */
static int source_tile(int c) {
    for (int i = 0; i < s_n; ++i)
        if (s_t[i].x0 <= c && c < s_t[i].x1) return i;
    return -1;
}

/* Source columns of destination columns [d0, d1) of piece p that tiles hold, from those tiles into
 * the high-resolution scratch: destination column d0 lands at scratch x sx0, row p->dy at sy0. */
static void capture_columns(const GlCopyPiece* p, int d0, int d1, int sx0, int sy0) {
    const int s = s_scale, shift = p->sx - p->dx;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    for (int c = d0; c < d1;) {
        const int ti = source_tile(c + shift);
        int e = c + 1;
        while (e < d1 && source_tile(e + shift) == ti) ++e;
        if (ti >= 0) {
            const GlHiresTile* t = &s_t[ti];
            const int x = sx0 + (c - d0) * s;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
            glBlitFramebuffer((c + shift - t->x0) * s, p->sy * s, (e + shift - t->x0) * s,
                              (p->sy + p->h) * s, x, sy0, x + (e - c) * s, sy0 + p->h * s,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        c = e;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* Destination columns [d0, d1) of piece p into tile t: the runs whose source a tile holds (hi 1,
 * from the high-resolution scratch placed as in capture_columns) or the others (hi 0, from the 1x
 * copy scratch). *begun: the tile blit is set up for this source. */
static void draw_columns(const GlHiresTile* t, const GlCopyPiece* p, int d0, int d1, int hi,
                         int have_hi, int sx0, int sy0, int* begun) {
    const int s = s_scale, shift = p->sx - p->dx, origin = d0;
    d0 = d0 > t->x0 ? d0 : t->x0;
    d1 = d1 < t->x1 ? d1 : t->x1;
    for (int c = d0; c < d1;) {
        const int from_hi = have_hi && source_tile(c + shift) >= 0;
        int e = c + 1;
        while (e < d1 && (have_hi && source_tile(e + shift) >= 0) == from_hi) ++e;
        if (from_hi == hi) {
            if (!*begun)
                blit_begin(t, hi ? s_scratch_tex : gl_rs.scratch_tex, hi ? 1 : s, 0, 0,
                           gl_rs.mask_set);
            *begun = 1;
            if (hi)
                glUniform2i(s_blit_off, (t->x0 - origin) * s + sx0, sy0 - p->dy * s);
            else
                glUniform2i(s_blit_off, t->x0 - p->dx + p->ox, p->oy - p->dy);
            blit_run(t, c, e, p->dy, p->dy + p->h, 1);
        }
        c = e;
    }
}

void gl_hiw_copy_band(const GlCopyPiece* pieces, int np) {
    if (!s_hiw || s_n == 0 || np <= 0) return;
    gl_hiw_flush_queue();
    const int s = s_scale;
    /* The band's source pieces at full scale, laid out as in the 1x copy scratch, all read before
     * any is written. */
    int bw = 0, bh = 0;
    for (int i = 0; i < np; ++i) {
        bw = pieces[i].ox + pieces[i].w > bw ? pieces[i].ox + pieces[i].w : bw;
        bh = pieces[i].oy + pieces[i].h > bh ? pieces[i].oy + pieces[i].h : bh;
    }
    if (scratch_grow(bw * s, bh * s)) {
        for (int i = 0; i < np; ++i)
            capture_columns(&pieces[i], pieces[i].dx, pieces[i].dx + pieces[i].w, pieces[i].ox * s,
                            pieces[i].oy * s);
        for (int i = 0; i < s_n; ++i)
            for (int hi = 0; hi <= 1; ++hi) {
                int begun = 0;
                for (int k = 0; k < np; ++k)
                    draw_columns(&s_t[i], &pieces[k], pieces[k].dx, pieces[k].dx + pieces[k].w, hi,
                                 1, pieces[k].ox * s, pieces[k].oy * s, &begun);
            }
    } else {
        /* Too wide for one scratch: each piece in chunks of columns that fit, moving against the
         * copy's direction so that no chunk reads what an earlier one wrote. A chunk whose scratch
         * cannot be had takes its pixels from the 1x source. */
        const int n = gl_rs.gl_max_dim;
        const int cw = n > 0 ? (n / s > 1 ? n / s : 1) : GL_VRAM_W;
        for (int k = 0; k < np; ++k) {
            const GlCopyPiece* p = &pieces[k];
            const int chunks = (p->w + cw - 1) / cw, backwards = p->sx < p->dx;
            for (int j = 0; j < chunks; ++j) {
                const int q = backwards ? chunks - 1 - j : j;
                const int d0 = p->dx + q * cw, d1 = d0 + cw < p->dx + p->w ? d0 + cw : p->dx + p->w;
                const int have_hi = scratch_grow((d1 - d0) * s, p->h * s);
                if (have_hi) capture_columns(p, d0, d1, 0, 0);
                for (int i = 0; i < s_n; ++i)
                    for (int hi = 0; hi <= have_hi; ++hi) {
                        int begun = 0;
                        draw_columns(&s_t[i], p, d0, d1, hi, have_hi, 0, 0, &begun);
                    }
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

void gl_hiw_rebuild_stencil(const GlDirtyRect* stale) {
    if (!s_hiw || s_n == 0 || !stale->valid) return;
    gl_hiw_flush_queue();
    const int s = s_scale;
    for (int i = 0; i < s_n; ++i) {
        const GlHiresTile* t = &s_t[i];
        const int c0 = stale->x0 > t->x0 ? stale->x0 : t->x0;
        const int c1 = stale->x1 + 1 < t->x1 ? stale->x1 + 1 : t->x1;
        if (c0 >= c1) continue;
        gl_rebuild_target_stencil_tiled(t->fbo, (t->x1 - t->x0) * s, GL_VRAM_H * s,
                                        (c0 - t->x0) * s, stale->y0 * s, (c1 - c0) * s,
                                        (stale->y1 - stale->y0 + 1) * s);
    }
}

/* Pixels (x, y, w, h) of VRAM at full scale from the tile whose span holds them (none is made);
 * 0 when no tile does. */
int gl_hiw_read(int x, int y, int w, int h, uint32_t* out) {
    if (!s_hiw) return 0;
    drop_or_flush_queue();
    const GlHiresTile* t = NULL;
    for (int i = 0; i < s_n && !t; ++i)
        if (s_t[i].x0 <= x && x + w <= s_t[i].x1) t = &s_t[i];
    if (!t) return 0;
    const int s = s_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels((x - t->x0) * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

/* The tile covering the span the presenter last asked for, else the first; NULL without tiles. */
const GlHiresTile* gl_hiw_report_tile(uint64_t* mib) {
    uint64_t sum = 0;
    for (int i = 0; i < s_n; ++i) sum += tile_cost(s_t[i].x0, s_t[i].x1);
    *mib = sum >> 20;
    for (int i = 0; i < s_n; ++i)
        if (s_t[i].x0 <= s_last_x0 && s_last_x1 <= s_t[i].x1) return &s_t[i];
    return s_n ? &s_t[0] : NULL;
}
