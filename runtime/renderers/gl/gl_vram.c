/* VRAM coherence of the OpenGL back end: which copy of VRAM is current (the CPU VRAM, the
 * internal-resolution surface with its stencil mirror of bit 15, the raw 16-bit image), the
 * upload queue, packs and read-backs, and the VRAM slots that move pixels: fill, copy, single
 * pixels, transfers and display conversion. Rectangles are inclusive VRAM pixels. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "psx_netplay.h"
#include "sw_rasteriser.h"
#include "psx_env.h"

/* ---- rectangles and the event ring ---- */

static GlCoherenceEvent s_coh_ring[65536];

void gl_rect_union(GlDirtyRect* r, int x0, int y0, int x1, int y1) {
    if (!r->valid) {
        r->x0 = x0;
        r->y0 = y0;
        r->x1 = x1;
        r->y1 = y1;
        r->valid = 1;
        return;
    }
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

int gl_rect_overlaps(const GlDirtyRect* r, int x0, int y0, int x1, int y1) {
    return r->valid && x0 <= r->x1 && x1 >= r->x0 && y0 <= r->y1 && y1 >= r->y0;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Marks the 16 x 16 present tiles of a rectangle, clamped to VRAM (nothing when empty). */
static void mark_present_tiles(int x0, int y0, int x1, int y1) {
    if (x1 < 0 || y1 < 0 || x0 > GL_VRAM_W - 1 || y0 > GL_VRAM_H - 1) return;
    x0 = clampi(x0, 0, GL_VRAM_W - 1);
    x1 = clampi(x1, 0, GL_VRAM_W - 1);
    y0 = clampi(y0, 0, GL_VRAM_H - 1);
    y1 = clampi(y1, 0, GL_VRAM_H - 1);
    if (x0 > x1 || y0 > y1) return;
    ++gl_rs.probe_dirty_marks;
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int band = y0 >> 4; band <= y1 >> 4; ++band) gl_rs.present_dirty[band] |= bits;
}

void gl_present_dirty_all(void) {
    for (int i = 0; i < GL_VRAM_H / 16; ++i) gl_rs.present_dirty[i] = ~0ull;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!gl_rs.raster_ok || w <= 0 || h <= 0) return 0;
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > GL_VRAM_W - 1 ? GL_VRAM_W - 1 : x + w - 1;
    const int y1 = y + h - 1 > GL_VRAM_H - 1 ? GL_VRAM_H - 1 : y + h - 1;
    if (x0 > x1 || y0 > y1) return 0;
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int band = y0 >> 4; band <= y1 >> 4; ++band)
        if (gl_rs.present_dirty[band] & bits) return 1;
    return 0;
}

/* Clears the tiles wholly inside a presented rectangle's tile span. */
void gl_present_dirty_clear(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const int x0 = clampi(x, 0, GL_VRAM_W - 1), x1 = clampi(x + w - 1, 0, GL_VRAM_W - 1);
    const int y0 = clampi(y, 0, GL_VRAM_H - 1), y1 = clampi(y + h - 1, 0, GL_VRAM_H - 1);
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    const uint64_t bits = (b1 - b0 == 63 ? ~0ull : ((1ull << (b1 - b0 + 1)) - 1)) << b0;
    for (int band = y0 >> 4; band <= y1 >> 4; ++band) gl_rs.present_dirty[band] &= ~bits;
}

void gl_coh_record(int kind, int x0, int y0, int x1, int y1) {
    GlCoherenceEvent* e = &s_coh_ring[gl_rs.coh_seq & 65535u];
    e->frame = (uint32_t)s_frame_count;
    e->kind = (uint8_t)kind;
    e->x0 = (uint16_t)x0;
    e->y0 = (uint16_t)y0;
    e->x1 = (uint16_t)x1;
    e->y1 = (uint16_t)y1;
    ++gl_rs.coh_seq;
    if (kind == GL_COH_FLUSH || kind == GL_COH_FILL || kind == GL_COH_COPY || kind == GL_COH_DRAW)
        mark_present_tiles(x0, y0, x1, y1);
}

uint64_t gl_renderer_coh_total(void) { return gl_rs.coh_seq; }

int gl_renderer_coh_get(uint64_t seq, GlCoherenceEvent* out) {
    if (!out || seq >= gl_rs.coh_seq || gl_rs.coh_seq - seq > 65536u) return 0;
    *out = s_coh_ring[seq & 65535u];
    return 1;
}

/* The skipped 24-bit band is newest in CPU VRAM and stale on the GPU. Before the GPU draws
 * into it, copies or samples from it, or is read back over it, the band goes up (queued here;
 * the callers flush the queue). Returns 1 when it was queued. */
int gl_d24_band_restage_over(int x0, int y0, int x1, int y1) {
    if (!gl_rect_overlaps(&gl_rs.d24_skip_fb, x0, y0, x1, y1)) return 0;
    const GlDirtyRect b = gl_rs.d24_skip_fb;
    gl_rs.d24_skip_fb.valid = 0;
    gl_up_add(b.x0, b.y0, b.x1, b.y1);
    return 1;
}

/* The same for a rectangle that may wrap around the VRAM edges. */
int gl_d24_band_restage_wrapped(int x, int y, int w, int h) {
    if (!gl_rs.d24_skip_fb.valid || w <= 0 || h <= 0) return 0;
    const int x0 = x & (GL_VRAM_W - 1), y0 = y & (GL_VRAM_H - 1);
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    const int xe = x0 + w - 1, ye = y0 + h - 1;
    int hit = gl_d24_band_restage_over(x0, y0, xe, ye);
    if (xe >= GL_VRAM_W) hit |= gl_d24_band_restage_over(0, y0, xe - GL_VRAM_W, ye);
    if (ye >= GL_VRAM_H) hit |= gl_d24_band_restage_over(x0, 0, xe, ye - GL_VRAM_H);
    if (xe >= GL_VRAM_W && ye >= GL_VRAM_H)
        hit |= gl_d24_band_restage_over(0, 0, xe - GL_VRAM_W, ye - GL_VRAM_H);
    return hit;
}

/* A rectangle drawn on the GPU: to be packed, and stale in CPU VRAM unless in dual-raster. */
static void mark_gpu_rect(int x0, int y0, int x1, int y1) {
    gl_rect_union(&gl_rs.pack_dirty, x0, y0, x1, y1);
    if (gl_rs.out_scale > 1) gl_rect_union(&gl_rs.stencil_stale, x0, y0, x1, y1);
    if (!gl_rs.cpu_auth_dual) {
        gl_rect_union(&gl_rs.cpu_dirty, x0, y0, x1, y1);
        gl_rs.gpu_dirty = 1;
    }
}

void gl_mark_prim_dirty(const float* xs, const float* ys, int n, int precise) {
    float minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < n; ++i) {
        minx = xs[i] < minx ? xs[i] : minx;
        maxx = xs[i] > maxx ? xs[i] : maxx;
        miny = ys[i] < miny ? ys[i] : miny;
        maxy = ys[i] > maxy ? ys[i] : maxy;
    }
    if (precise) {
        maxx += 1.0f;
        maxy += 1.0f;
    }
    int x0 = (int)minx > gl_rs.area_x1 ? (int)minx : gl_rs.area_x1;
    int x1 = (int)maxx < gl_rs.area_x2 ? (int)maxx : gl_rs.area_x2;
    int y0 = (int)miny > gl_rs.area_y1 ? (int)miny : gl_rs.area_y1;
    int y1 = (int)maxy < gl_rs.area_y2 ? (int)maxy : gl_rs.area_y2;
    gl_coh_record(GL_COH_DRAW, x0, y0, x1, y1);
    x0 = clampi(x0, 0, GL_VRAM_W - 1);
    x1 = clampi(x1, 0, GL_VRAM_W - 1);
    y0 = clampi(y0, 0, GL_VRAM_H - 1);
    y1 = clampi(y1, 0, GL_VRAM_H - 1);
    if (x0 <= x1 && y0 <= y1 && gl_d24_band_restage_over(x0, y0, x1, y1) && gl_rs.raster_ok)
        gl_flush_cpu_upload();
    if (x0 <= x1 && y0 <= y1)
        mark_gpu_rect(x0, y0, x1, y1);
    else if (!gl_rs.cpu_auth_dual)
        gl_rs.gpu_dirty = 1;
}

/* ---- upload queue ---- */

void gl_up_add(int x0, int y0, int x1, int y1) {
    x0 = clampi(x0, 0, GL_VRAM_W - 1);
    x1 = clampi(x1, 0, GL_VRAM_W - 1);
    y0 = clampi(y0, 0, GL_VRAM_H - 1);
    y1 = clampi(y1, 0, GL_VRAM_H - 1);
    if (x0 > x1 || y0 > y1) return;
    for (int i = 0; i < gl_rs.up_nrects; ++i) {
        GlDirtyRect* e = &gl_rs.up_rects[i];
        if (x0 >= e->x0 && x1 <= e->x1 && y0 >= e->y0 && y1 <= e->y1) return;
        if (x0 <= e->x0 && x1 >= e->x1 && y0 <= e->y0 && y1 >= e->y1) {
            e->x0 = x0;
            e->y0 = y0;
            e->x1 = x1;
            e->y1 = y1;
            return;
        }
        /* Only exact unions: a merged rectangle must not take in stale CPU pixels. */
        if (y0 == e->y0 && y1 == e->y1 && x0 <= e->x1 + 1 && x1 >= e->x0 - 1) {
            e->x0 = x0 < e->x0 ? x0 : e->x0;
            e->x1 = x1 > e->x1 ? x1 : e->x1;
            return;
        }
        if (x0 == e->x0 && x1 == e->x1 && y0 <= e->y1 + 1 && y1 >= e->y0 - 1) {
            e->y0 = y0 < e->y0 ? y0 : e->y0;
            e->y1 = y1 > e->y1 ? y1 : e->y1;
            return;
        }
    }
    if (gl_rs.up_nrects == GL_UP_RECTS) {
        if (!gl_rs.raster_ok) {
            /* CPU VRAM is the only copy: one bounding rectangle is exact enough. */
            GlDirtyRect all = {x0, y0, x1, y1, 1};
            for (int i = 0; i < gl_rs.up_nrects; ++i) {
                const GlDirtyRect* e = &gl_rs.up_rects[i];
                gl_rect_union(&all, e->x0, e->y0, e->x1, e->y1);
            }
            gl_rs.up_rects[0] = all;
            gl_rs.up_nrects = 1;
            return;
        }
        gl_flush_cpu_upload();
    }
    GlDirtyRect r = {x0, y0, x1, y1, 1};
    gl_rs.up_rects[gl_rs.up_nrects++] = r;
}

void gl_up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const int x0 = x & (GL_VRAM_W - 1), y0 = y & (GL_VRAM_H - 1);
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    int cols[2][2] = {{x0, (x0 + w < GL_VRAM_W ? x0 + w : GL_VRAM_W) - 1}, {0, x0 + w - 1025}};
    int rows[2][2] = {{y0, (y0 + h < GL_VRAM_H ? y0 + h : GL_VRAM_H) - 1}, {0, y0 + h - 513}};
    const int nc = x0 + w > GL_VRAM_W ? 2 : 1, nr = y0 + h > GL_VRAM_H ? 2 : 1;
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) gl_up_add(cols[c][0], rows[r][0], cols[c][1], rows[r][1]);
}

/* Draws VRAM rectangle r of a texture into the internal-resolution surface with the blit
 * program: STP-0 texels with stencil bit 0, then STP-1 texels with stencil bit 1. */
static void blit_quad(int x0, int y0, int x1, int y1) {
    const float q[12] = {(float)x0, (float)y0,       (float)(x1 + 1), (float)y0,
                         (float)x0, (float)(y1 + 1), (float)(x1 + 1), (float)y0,
                         (float)x0, (float)(y1 + 1), (float)(x1 + 1), (float)(y1 + 1)};
    glBindVertexArray(gl_rs.blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

/* Upload statistics, kept only when PSX_RUNTIME_PERF_DIAG is set and does not start with "0". */
static GlUploadDiag s_rt_up_diag;

static int upload_stats_on(void) {
    static int s_on = -1;
    if (s_on < 0) {
        const char* v = psx_env("PSX_RUNTIME_PERF_DIAG");
        s_on = v && v[0] && v[0] != '0';
    }
    return s_on;
}

void gl_renderer_runtime_diag(GlUploadDiag* out) {
    if (out) *out = s_rt_up_diag;
}

void gl_flush_cpu_upload(void) {
    gl_flush_flat_batch();
    gl_flush_tex_batch();
    const int n = gl_rs.up_nrects;
    gl_rs.up_nrects = 0;
    if (n == 0 || !gl_rs.raster_ok) return;
    /* Queued textured draws sample the raw image, which the upload is about to change. */
    gl_hiw_flush_queue();
    const int stats = upload_stats_on();
    uint64_t t_conv = 0, t_tex = 0, t_mark = stats ? SDL_GetPerformanceCounter() : 0;
    if (stats) {
        ++s_rt_up_diag.flushes;
        s_rt_up_diag.rects += (uint64_t)n;
    }
    GlDirtyRect rects[GL_UP_RECTS];
    memcpy(rects, gl_rs.up_rects, sizeof(GlDirtyRect) * (size_t)n);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    for (int i = 0; i < n; ++i) {
        const GlDirtyRect* r = &rects[i];
        const int w = r->x1 - r->x0 + 1, h = r->y1 - r->y0 + 1;
        gl_coh_record(GL_COH_FLUSH, r->x0, r->y0, r->x1, r->y1);
        for (int row = 0; row < h; ++row) {
            const uint16_t* src = gl_rs.vram + (size_t)(r->y0 + row) * GL_VRAM_W + r->x0;
            uint32_t* dst = gl_rs.conv + (size_t)row * w;
            for (int c = 0; c < w; ++c) {
                uint32_t p = src[c];
                dst[c] = (p & 31u) << 3 | ((p >> 5) & 31u) << 11 | ((p >> 10) & 31u) << 19 |
                         (p & 0x8000u ? 0xFF000000u : 0u);
            }
        }
        if (stats) {
            const uint64_t t = SDL_GetPerformanceCounter();
            t_conv += t - t_mark;
            t_mark = t;
            s_rt_up_diag.pixels += (uint64_t)w * (uint64_t)h;
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, gl_rs.up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r->x0, r->y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                        gl_rs.conv);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GL_VRAM_W);
        glBindTexture(GL_TEXTURE_2D, gl_rs.raw_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r->x0, r->y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        gl_rs.vram + (size_t)r->y0 * GL_VRAM_W + r->x0);
        if (stats) {
            const uint64_t t = SDL_GetPerformanceCounter();
            t_tex += t - t_mark;
            t_mark = t;
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);

    const int s = gl_rs.hr_scale;
    gl_hr_begin(0);
    glDisable(GL_BLEND);
    glUseProgram(gl_rs.blit.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_rs.up_tex);
    glUniform1i(gl_rs.blit.u_maskset, 0);
    glUniform1i(gl_rs.blit.u_src_div, s);
    glUniform2i(gl_rs.blit.u_src_off, 0, 0);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; ++i) {
        const GlDirtyRect* r = &rects[i];
        glScissor(r->x0 * s, r->y0 * s, (r->x1 - r->x0 + 1) * s, (r->y1 - r->y0 + 1) * s);
        for (int pass = 1; pass <= 2; ++pass) {
            glUniform1i(gl_rs.blit.u_stp_pass, pass);
            glStencilFunc(GL_ALWAYS, pass - 1, 1);
            blit_quad(r->x0, r->y0, r->x1, r->y1);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
    gl_hiw_upload(rects, n);
    if (stats) {
        s_rt_up_diag.conv_ticks += t_conv;
        s_rt_up_diag.tex_ticks += t_tex;
        s_rt_up_diag.draw_ticks += SDL_GetPerformanceCounter() - t_mark;
    }
}

/* ---- packs and read-backs ---- */

void gl_pack_flush(void) {
    if (!gl_rs.pack_dirty.valid) return;
    /* Queued textured draws sample the raw image as it is now: they go first. */
    gl_hiw_flush_queue();
    const GlDirtyRect r = gl_rs.pack_dirty;
    gl_rs.pack_dirty.valid = 0;
    gl_coh_record(GL_COH_PACK, r.x0, r.y0, r.x1, r.y1);
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.raw_fbo);
    glViewport(0, 0, GL_VRAM_W, GL_VRAM_H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(gl_rs.pack.id);
    glUniform1i(gl_rs.pack.u_scale, gl_rs.hr_scale);
    gl_draw_fullscreen_from(gl_rs.hr_tex);
}

void gl_ensure_cpu(void) {
    gl_flush_flat_batch();
    gl_flush_tex_batch();
    GlDirtyRect r = gl_rs.cpu_dirty;
    if (!r.valid) {
        r.x0 = r.y0 = 0;
        r.x1 = GL_VRAM_W - 1;
        r.y1 = GL_VRAM_H - 1;
    }
    if (gl_rs.raster_ok) {
        /* The skipped band lives only in CPU VRAM: reading the GPU copy back over it would
         * lose it, so it goes up first. */
        gl_d24_band_restage_over(r.x0, r.y0, r.x1, r.y1);
        if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
        gl_pack_flush();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.raw_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glPixelStorei(GL_PACK_ROW_LENGTH, GL_VRAM_W);
        glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER,
                     GL_UNSIGNED_SHORT, gl_rs.vram + (size_t)r.y0 * GL_VRAM_W + r.x0);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    gl_rs.gpu_dirty = 0;
    gl_rs.cpu_dirty.valid = 0;
    gl_coh_record(GL_COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
}

void gl_make_cpu_current(void) {
    if (!gl_rs.raster_ok || !gl_rs.gpu_dirty) return;
    if (gl_rs.cpu_auth_dual || psx_netplay_active()) {
        gl_rs.gpu_dirty = 0;
        gl_rs.cpu_dirty.valid = 0;
        return;
    }
    gl_ensure_cpu();
}

void gl_coherence_reset(void) {
    gl_rs.pack_dirty.valid = 0;
    gl_rs.cpu_dirty.valid = 0;
    gl_rs.stencil_stale.valid = 0;
    gl_rs.gpu_dirty = 0;
    gl_rs.stencil_valid = 1;
    gl_rs.up_nrects = 0;
    gl_up_add(0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
}

/* ---- work texture and stencil rebuild ---- */

int gl_stage_tex_grow(int need_w, int need_h, const char* label) {
    if (need_w <= gl_rs.scratch_w && need_h <= gl_rs.scratch_h) return 1;
    int w = need_w > gl_rs.scratch_w ? need_w : gl_rs.scratch_w;
    int h = need_h > gl_rs.scratch_h ? need_h : gl_rs.scratch_h;
    int biggest = w > h ? w : h;
    int ok = !(gl_rs.gl_max_dim > 0 && biggest > gl_rs.gl_max_dim);
    if (ok) {
        while (glGetError() != GL_NO_ERROR) {}
        glBindTexture(GL_TEXTURE_2D, gl_rs.scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
        if (glGetError() != GL_NO_ERROR) {
            ok = 0;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gl_rs.scratch_w, gl_rs.scratch_h, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, NULL);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (ok) {
        gl_rs.scratch_w = w;
        gl_rs.scratch_h = h;
        return 1;
    }
    if (!gl_rs.scratch_logged) {
        gl_rs.scratch_logged = 1;
        printf("zandrel: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, need_w,
               need_h, gl_rs.gl_max_dim, gl_rs.scratch_w, gl_rs.scratch_h);
    }
    return 0;
}

/* Stencil bit 0 := 1 where the target's alpha (bit 15) is set, over target pixels
 * (x, y, w, h), which the scratch texture (already large enough) holds a copy of. */
static void stencil_from_alpha(GLuint fbo, int tw_all, int th_all, int x, int y, int w, int h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_rs.scratch_fbo);
    glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, tw_all, th_all);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glUseProgram(gl_rs.stencil.id);
    glUniform2i(gl_rs.stencil.u_off, x, y);
    gl_draw_fullscreen_from(gl_rs.scratch_tex);
}

/* The whole target at once; the scratch texture grows to its size whatever the GPU limit. */
static void rebuild_target_stencil(GLuint fbo, int w, int h) {
    if (w > gl_rs.scratch_w || h > gl_rs.scratch_h) {
        const int nw = w > gl_rs.scratch_w ? w : gl_rs.scratch_w;
        const int nh = h > gl_rs.scratch_h ? h : gl_rs.scratch_h;
        glBindTexture(GL_TEXTURE_2D, gl_rs.scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_rs.scratch_w = nw;
        gl_rs.scratch_h = nh;
    }
    stencil_from_alpha(fbo, w, h, 0, 0, w, h);
}

/* Target pixels (x, y, w, h) in tiles of at most 2048 x 2048; gives up when the scratch texture
 * cannot grow to a tile. */
void gl_rebuild_target_stencil_tiled(GLuint fbo, int tw_all, int th_all, int x, int y, int w,
                                     int h) {
    for (int ty = y; ty < y + h; ty += 2048) {
        for (int tx = x; tx < x + w; tx += 2048) {
            const int tw = x + w - tx < 2048 ? x + w - tx : 2048;
            const int th = y + h - ty < 2048 ? y + h - ty : 2048;
            if (!gl_stage_tex_grow(tw, th, "copy/stencil scratch")) return;
            stencil_from_alpha(fbo, tw_all, th_all, tx, ty, tw, th);
        }
    }
}

static void rebuild_wide_stencil(GLuint fbo, int w, int h) {
    gl_rebuild_target_stencil_tiled(fbo, w, h, 0, 0, w, h);
}

void gl_rebuild_stencil(void) {
    const int s = gl_rs.hr_scale;
    gl_flush_batches();
    if (gl_rs.out_scale < 2) {
        rebuild_target_stencil(gl_rs.hr_fbo, GL_VRAM_W * s, GL_VRAM_H * s);
    } else if (gl_rs.stencil_stale.valid) {
        /* Only pixels drawn since the last rebuild can be out of step. */
        const GlDirtyRect r = gl_rs.stencil_stale;
        gl_rebuild_target_stencil_tiled(gl_rs.hr_fbo, GL_VRAM_W * s, GL_VRAM_H * s, r.x0 * s,
                                        r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
    }
    gl_hiw_rebuild_stencil(&gl_rs.stencil_stale);
    /* Native-wide targets are rebuilt whole: their stale parts are not tracked. */
    gl_wide_each_target(rebuild_wide_stencil);
    gl_rs.stencil_stale.valid = 0;
    gl_rs.stencil_valid = 1;
}

/* ---- fill ---- */

static void fill_segment(int x, int y, int w, int h, uint16_t color) {
    const int s = gl_rs.hr_scale;
    gl_hr_begin(0);
    glScissor(x * s, y * s, w * s, h * s);
    glClearColor(gl_chan(color), gl_chan(color >> 5), gl_chan(color >> 10), 0.0f);
    glClearStencil(0);
    glStencilMask(255);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_restore_state();
    gl_hiw_clear_rect(x, y, w, h, color);
    gl_rect_union(&gl_rs.pack_dirty, x, y, x + w - 1, y + h - 1);
    if (!gl_rs.cpu_auth_dual) gl_rect_union(&gl_rs.cpu_dirty, x, y, x + w - 1, y + h - 1);
}

/* Fills ignore the drawing area and the mask bits and leave bit 15 clear; they wrap at the
 * VRAM edges. The clear colour is the surface's own channel form, so later blending over a
 * filled pixel computes what the PS1 does. */
void glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    if (!gl_pass_guard_write(x, y, w, h)) return;
    if (gl_rs.cpu_auth_dual || !gl_rs.raster_ok) {
        sw_fill_rect(x, y, w, h, color);
        if (!gl_rs.raster_ok) return;
    }
    if (w < 1 || h < 1) return;
    gl_flush_batches();
    gl_d24_band_restage_wrapped(x, y, w, h);
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    const int x0 = x & (GL_VRAM_W - 1), y0 = y & (GL_VRAM_H - 1);
    const int width = w < GL_VRAM_W ? w : GL_VRAM_W, height = h < GL_VRAM_H ? h : GL_VRAM_H;
    const int w0 = x0 + width > GL_VRAM_W ? GL_VRAM_W - x0 : width;
    const int h0 = y0 + height > GL_VRAM_H ? GL_VRAM_H - y0 : height;
    fill_segment(x0, y0, w0, h0, color);
    if (w0 < width) fill_segment(0, y0, width - w0, h0, color);
    if (h0 < height) fill_segment(x0, 0, w0, height - h0, color);
    if (w0 < width && h0 < height) fill_segment(0, 0, width - w0, height - h0, color);
    if (!gl_rs.cpu_auth_dual) gl_rs.gpu_dirty = 1;
    gl_coh_record(GL_COH_FILL, x0, y0, x0 + width - 1, y0 + height - 1);
}

/* ---- copy ---- */

typedef GlCopyPiece CopyPiece;

/* Cuts [0, n) where either start + i crosses the VRAM edge of size m. */
static int split_axis(int a, int b, int n, int m, int* cuts) {
    int k = 0;
    cuts[k++] = 0;
    int ca = m - a, cb = m - b;
    if (ca > 0 && ca < n) cuts[k++] = ca;
    if (cb > 0 && cb < n && cb != ca) cuts[k++] = cb;
    if (k == 3 && cuts[1] > cuts[2]) {
        int t = cuts[1];
        cuts[1] = cuts[2];
        cuts[2] = t;
    }
    cuts[k] = n;
    return k;
}

/* Copies one band of rows whose sources no earlier row of the band writes: every source piece
 * goes to the scratch image first, then every piece is drawn at its destination, which is what
 * the software rasteriser's row-by-row copy gives for such a band. */
static void copy_band(int sx, int sy, int dx, int dy, int w, int h) {
    const int s = gl_rs.hr_scale;
    if (!gl_stage_tex_grow(w * s, h * s, "copy/stencil scratch")) return;
    int xc[4], yc[4];
    const int nx = split_axis(sx, dx, w, GL_VRAM_W, xc);
    const int ny = split_axis(sy, dy, h, GL_VRAM_H, yc);
    CopyPiece pieces[9];
    int np = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            CopyPiece* p = &pieces[np++];
            p->ox = xc[i];
            p->oy = yc[j];
            p->w = xc[i + 1] - xc[i];
            p->h = yc[j + 1] - yc[j];
            p->sx = (sx + xc[i]) & (GL_VRAM_W - 1);
            p->sy = (sy + yc[j]) & (GL_VRAM_H - 1);
            p->dx = (dx + xc[i]) & (GL_VRAM_W - 1);
            p->dy = (dy + yc[j]) & (GL_VRAM_H - 1);
        }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_rs.scratch_fbo);
    for (int i = 0; i < np; ++i) {
        const CopyPiece* p = &pieces[i];
        glBlitFramebuffer(p->sx * s, p->sy * s, (p->sx + p->w) * s, (p->sy + p->h) * s, p->ox * s,
                          p->oy * s, (p->ox + p->w) * s, (p->oy + p->h) * s, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    gl_hr_begin(0);
    glDisable(GL_BLEND);
    glUseProgram(gl_rs.blit.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_rs.scratch_tex);
    glUniform1i(gl_rs.blit.u_maskset, gl_rs.mask_set);
    glUniform1i(gl_rs.blit.u_src_div, 1);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    for (int i = 0; i < np; ++i) {
        const CopyPiece* p = &pieces[i];
        glScissor(p->dx * s, p->dy * s, p->w * s, p->h * s);
        glUniform2i(gl_rs.blit.u_src_off, (p->ox - p->dx) * s, (p->oy - p->dy) * s);
        for (int pass = 1; pass <= 2; ++pass) {
            const int bit = pass == 2 ? 1 : gl_rs.mask_set;
            glUniform1i(gl_rs.blit.u_stp_pass, pass);
            if (gl_rs.mask_check) {
                glStencilFunc(GL_EQUAL, 0, 1);
                glStencilOp(GL_KEEP, GL_KEEP, bit ? GL_INVERT : GL_KEEP);
            } else {
                glStencilFunc(GL_ALWAYS, bit, 1);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            }
            blit_quad(p->dx, p->dy, p->dx + p->w - 1, p->dy + p->h - 1);
        }
        gl_rect_union(&gl_rs.pack_dirty, p->dx, p->dy, p->dx + p->w - 1, p->dy + p->h - 1);
        if (!gl_rs.cpu_auth_dual)
            gl_rect_union(&gl_rs.cpu_dirty, p->dx, p->dy, p->dx + p->w - 1, p->dy + p->h - 1);
        if (s > 1)
            gl_rect_union(&gl_rs.stencil_stale, p->dx, p->dy, p->dx + p->w - 1, p->dy + p->h - 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
    gl_hiw_copy_band(pieces, np);
}

/* A VRAM-to-VRAM copy wraps at the VRAM edges exactly as the software rasteriser's does: rows
 * in order, each row read whole before it is written. Where a later row reads what an earlier
 * row of the same copy wrote (destination below an overlapping source), the copy goes in bands
 * of that row distance. */
void glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (!gl_pass_guard_write(dx, dy, w, h)) return;
    if (gl_rs.cpu_auth_dual || !gl_rs.raster_ok) {
        sw_copy_rect(sx, sy, dx, dy, w, h);
        if (!gl_rs.raster_ok) return;
    }
    if (w < 1 || h < 1) return;
    gl_flush_batches();
    gl_d24_band_restage_wrapped(sx, sy, w, h);
    gl_d24_band_restage_wrapped(dx, dy, w, h);
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    sx &= GL_VRAM_W - 1;
    dx &= GL_VRAM_W - 1;
    sy &= GL_VRAM_H - 1;
    dy &= GL_VRAM_H - 1;
    const int col_dist = (dx - sx) & (GL_VRAM_W - 1), col_back = (sx - dx) & (GL_VRAM_W - 1);
    const int cols_meet = col_dist < w || col_back < w;
    const int row_dist = (dy - sy) & (GL_VRAM_H - 1);
    int band = h;
    if (cols_meet && row_dist > 0 && row_dist < h) band = row_dist;
    for (int r = 0; r < h; r += band) {
        const int bh = h - r < band ? h - r : band;
        copy_band(sx, (sy + r) & (GL_VRAM_H - 1), dx, (dy + r) & (GL_VRAM_H - 1), w, bh);
    }
    if (!gl_rs.cpu_auth_dual) gl_rs.gpu_dirty = 1;
    gl_coh_record(GL_COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    gl_coh_record(GL_COH_COPY, dx, dy, dx + w - 1, dy + h - 1);
}

/* ---- CPU reads and writes ---- */

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    gl_make_cpu_current();
    return sw_render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    gl_make_cpu_current();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

void glb_vram_write(int32_t x, int32_t y, uint16_t value) {
    if (!gl_pass_guard_write(x, y, 1, 1)) return;
    gl_depth24_upload_policy();
    sw_vram_write(x, y, value);
    gl_up_add(x & (GL_VRAM_W - 1), y & (GL_VRAM_H - 1), x & (GL_VRAM_W - 1), y & (GL_VRAM_H - 1));
}

uint16_t glb_vram_read(int32_t x, int32_t y) {
    gl_make_cpu_current();
    return sw_vram_read(x, y);
}

/* A large transfer into the displayed band of a 24-bit picture that looks like one of its
 * frames (a movie frame): shown from CPU VRAM, so it need not go up to the GPU. */
static int depth24_frame_transfer(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!gl_rs.depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0) return 0;
    if (w <= 256 && h <= 256) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int dx = info.display_x & (GL_VRAM_W - 1), dy = info.display_y & (GL_VRAM_H - 1);
    const int bw = (info.width * 3 + 1) / 2 > 8 ? (info.width * 3 + 1) / 2 : 8;
    const int bh = info.height > 1 ? info.height : 1;
    const int tx = x & (GL_VRAM_W - 1), ty = y & (GL_VRAM_H - 1);
    const int meets = tx < dx + bw && tx + w > dx && ty < dy + bh && ty + h > dy;
    const int framelike =
        (h >= bh - 8 && h <= bh + 16 && w >= bw * 3 / 4) || (int64_t)w * h >= (int64_t)bw * bh / 2;
    return meets && framelike;
}

/* The 24-bit policy runs before the CPU write: entering 24-bit mode reads the GPU copy back,
 * which must not land on the pixels this transfer writes. */
void glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    if (!gl_pass_guard_write(x, y, w, h)) return;
    gl_depth24_upload_policy();
    if (depth24_frame_transfer(x, y, w, h)) {
        /* The band must hold no pixel that only the GPU has before it is skipped. */
        gl_make_cpu_current();
        sw_vram_transfer_in(x, y, w, h, src);
        if (w > GL_VRAM_W - 1 && h > GL_VRAM_H - 1) {
            gl_rs.d24_skip_fb.valid = 0;
            gl_up_add_transfer(x, y, w, h);
        }
        gl_depth24_mark_scanout_band();
        gl_coh_record(GL_COH_UPLOAD, x, y, x + w - 1, y + h - 1);
        return;
    }
    sw_vram_transfer_in(x, y, w, h, src);
    gl_up_add_transfer(x, y, w, h);
    if (w > 0 && h > 0) gl_coh_record(GL_COH_UPLOAD, x, y, x + w - 1, y + h - 1);
}

/* ---- 24-bit scan-out band ---- */

void gl_depth24_mark_scanout_band(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int x0 = info.display_x & (GL_VRAM_W - 1), y0 = info.display_y & (GL_VRAM_H - 1);
    const int bw = (info.width * 3 + 1) / 2 > 8 ? (info.width * 3 + 1) / 2 : 8;
    const int bh = info.height > 1 ? info.height : 1;
    const int x1 = x0 + bw - 1 < GL_VRAM_W - 1 ? x0 + bw - 1 : GL_VRAM_W - 1;
    const int y1 = y0 + bh - 1 < GL_VRAM_H - 1 ? y0 + bh - 1 : GL_VRAM_H - 1;
    gl_rect_union(&gl_rs.d24_skip_fb, x0, y0, x1, y1);
}

/* Entering 24-bit mode makes CPU VRAM current (movie frames are then shown from it and their
 * uploads skipped); leaving it brings the skipped band up from CPU VRAM, which holds the last
 * frames written there, and has the whole picture presented afresh. */
void gl_depth24_upload_policy(void) {
    const int d24 = gpu_display_is_depth24() != 0;
    if (d24 && !gl_rs.depth24_skip_up) {
        /* Earlier CPU writes still go up: dropping them would leave the GPU copy stale there. */
        gl_make_cpu_current();
        if (gl_rs.raster_ok && gl_rs.up_nrects > 0) gl_flush_cpu_upload();
        gl_rs.d24_skip_fb.valid = 0;
    } else if (!d24 && gl_rs.depth24_skip_up) {
        if (gl_rs.raster_ok) {
            if (gl_rs.d24_skip_fb.valid) {
                const GlDirtyRect b = gl_rs.d24_skip_fb;
                gl_rs.d24_skip_fb.valid = 0;
                gl_up_add(b.x0, b.y0, b.x1, b.y1);
                mark_present_tiles(b.x0, b.y0, b.x1, b.y1);
            }
            if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
        }
        gpu_depth24_upload_span_reset();
        gl_renderer_invalidate_present();
    }
    gl_rs.depth24_skip_up = d24;
}

void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
    gl_make_cpu_current();
    sw_vram_transfer_out(x, y, w, h, dst);
}
