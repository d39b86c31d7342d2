/* Textured primitives of the OpenGL back end: textured and shaded textured triangles and
 * sprites, their texel limits, the check that keeps the sampled VRAM packed, the textured batch
 * with its key and flush reasons, and the draw passes that give PS1 semi-transparency (only on
 * texels with bit 15 set) and the mask bit with blending and the stencil. */
#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "mod_texture_banks.h"

void gl_tex_reset(void) {
    gl_rs.tb_n = 0;
    gl_rs.tb_semi = -2;
    gl_rs.tb_mask = 0;
    gl_rs.tb_filter = 0;
    gl_rs.tb_twin = 0;
    gl_rs.tb_depths = 0;
    gl_rs.tb_twin_any = 0;
    gl_rs.tb_gate = 0;
    gl_rs.tb_bank_tex = 0;
    gl_rs.tb_bank_live_clut = 0;
}

static int twin_bits(void) {
    return gl_rs.tw_mask_x | gl_rs.tw_mask_y << 5 | gl_rs.tw_off_x << 10 | gl_rs.tw_off_y << 15;
}

/* One pass: which texels (0 all, 1 STP 0, 2 STP 1), blending (-1 off, else the code) and the
 * stencil rule. */
static void tex_pass(const GlProgram* p, int count, int semipass, int blend, int stencil_test,
                     GLenum pass_op, int ref) {
    glUniform1i(p->u_semipass, semipass);
    if (blend < 0)
        glDisable(GL_BLEND);
    else
        gl_apply_psx_blend(blend);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(stencil_test ? GL_EQUAL : GL_ALWAYS, ref, 1);
    glStencilOp(GL_KEEP, GL_KEEP, pass_op);
    glDrawArrays(GL_TRIANGLES, 0, count);
}

void gl_tex_draw_passes(const GlProgram* p, int count, int semi, int mask_set, int mask_check,
                        int tracks_stencil) {
    glUniform1i(p->u_semimode, semi < 0 ? 0 : semi);
    if (semi == -1 && !mask_check) {
        /* STP texels write bit 15 = 1 while the stencil gets the mask-set flag. */
        tex_pass(p, count, 0, -1, 0, GL_REPLACE, mask_set);
        if (tracks_stencil && !mask_set) gl_rs.stencil_valid = 0;
    } else if (semi == -1) {
        tex_pass(p, count, 0, -1, 1, mask_set ? GL_INVERT : GL_KEEP, 0);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        tex_pass(p, count, 2, -1, 1, GL_INVERT, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (semi == 4) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        glUniform1i(p->u_semipass, 0);
        if (mask_set) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
            if (tracks_stencil) gl_rs.stencil_valid = 0;
        }
        glDrawArrays(GL_TRIANGLES, 0, count);
    } else if (!mask_check) {
        tex_pass(p, count, 1, -1, 0, GL_REPLACE, mask_set);
        tex_pass(p, count, 2, semi, 0, GL_REPLACE, 1);
    } else {
        tex_pass(p, count, 1, -1, 1, mask_set ? GL_INVERT : GL_KEEP, 0);
        tex_pass(p, count, 2, semi, 1, GL_INVERT, 0);
    }
}

void gl_flush_tex_batch(void) {
    if (gl_rs.tb_n == 0) return;
    const int n = gl_rs.tb_n;
    gl_rs.tb_n = 0;
    ++gl_rs.batch_total;
    ++gl_rs.cw_batches;
    const uint64_t t0 = gl_rs.cw_flush_depth++ == 0 ? SDL_GetPerformanceCounter() : 0;
    gl_hr_begin(1);
    const GlProgram* p = gl_tex_program_for(gl_rs.tb_depths, gl_rs.tb_filter, gl_rs.tb_twin_any);
    glUseProgram(p->id);
    /* A bank replaces the VRAM texels; its indices go through the live CLUT in VRAM or through
     * the bank itself. */
    const GLuint bank = gl_rs.tb_bank_tex;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, bank && !gl_rs.tb_bank_live_clut ? bank : gl_rs.raw_tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bank ? bank : gl_rs.raw_tex);
    glUniform1i(p->u_maskset, gl_rs.tb_mask);
    glUniform1i(p->u_filter, gl_rs.tb_filter);
    glBindVertexArray(gl_rs.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.tex_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * (GLsizeiptr)sizeof(GlTexVertex), gl_rs.tb,
                 GL_STREAM_DRAW);
    gl_tex_draw_passes(p, n, gl_rs.tb_semi, gl_rs.tb_mask, gl_rs.mask_check, 1);
    gl_hiw_enqueue_tex(gl_rs.tb, n, gl_rs.tb_semi, gl_rs.tb_mask, gl_rs.tb_filter,
                       bank ? bank : gl_rs.raw_tex,
                       bank && !gl_rs.tb_bank_live_clut ? bank : gl_rs.raw_tex);
    float xmin = 0.0f, xmax = 0.0f;
    if (gl_wide_has_target()) xmin = xmax = gl_rs.tb[0].x;
    for (int i = 1; i < n && gl_wide_has_target(); ++i) {
        xmin = gl_rs.tb[i].x < xmin ? gl_rs.tb[i].x : xmin;
        xmax = gl_rs.tb[i].x > xmax ? gl_rs.tb[i].x : xmax;
    }
    if (gl_wide_wants(xmin, xmax, gl_rs.tb_gate, 0)) {
        if (gl_wide_target_begin(p, gl_rs.tb_gate))
            gl_tex_draw_passes(p, n, gl_rs.tb_semi, gl_rs.tb_mask, gl_rs.mask_check, 0);
        gl_wide_target_end(p);
    }
    gl_restore_state();
    if (--gl_rs.cw_flush_depth == 0)
        gl_rs.cw_flush_ms += (double)(SDL_GetPerformanceCounter() - t0) * 1000.0 /
                             (double)SDL_GetPerformanceFrequency();
}

/* Packs GPU-drawn pixels that the primitive is about to sample (texture page or CLUT row). */
static void ensure_sampled_current(int tpage, int clut_x, int clut_y) {
    int depth = (tpage >> 7) & 3;
    if (depth == 3) depth = 2;
    const int px = (tpage & 15) * 64, py = ((tpage >> 4) & 1) * 256;
    const int pw = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    /* A bank's texels are not in VRAM; only a live CLUT is read from there. */
    const int bank = gl_rs.bank_tex != 0;
    const int clut = depth < 2 && (!bank || gl_rs.bank_live_clut);
    /* Texels in a skipped 24-bit band exist only in CPU VRAM. */
    int band = bank ? 0 : gl_d24_band_restage_wrapped(px, py, pw, 256);
    if (clut) band |= gl_d24_band_restage_wrapped(clut_x, clut_y, depth == 0 ? 16 : 256, 1);
    if (band && gl_rs.raster_ok) gl_flush_cpu_upload();
    if (!gl_rs.pack_dirty.valid) return;
    int hit = 0;
    if (!bank) {
        hit = gl_rect_overlaps(&gl_rs.pack_dirty, px, py, px + pw - 1, py + 255);
        /* A page may run past the right edge of VRAM: its texels wrap to column 0. */
        if (px + pw > GL_VRAM_W)
            hit = gl_rect_overlaps(&gl_rs.pack_dirty, 0, py, px + pw - 1 - GL_VRAM_W, py + 255) ||
                  hit;
    }
    if (clut) {
        int cw = depth == 0 ? 16 : 256, cx = clut_x & 1023, cy = clut_y & 511;
        hit = hit || gl_rect_overlaps(&gl_rs.pack_dirty, cx, cy, cx + cw - 1, cy);
        if (cx + cw > GL_VRAM_W)
            hit = hit || gl_rect_overlaps(&gl_rs.pack_dirty, 0, cy, cx + cw - 1 - GL_VRAM_W, cy);
    }
    if (hit) {
        gl_flush_flat_batch();
        gl_flush_tex_batch();
        gl_pack_flush();
    }
}

/* Limits of one texture axis: lowered at the far end in the direction the coordinate grows
 * (that texel is never reached), and the whole 0..255 when the range crosses a 256 block. */
static void axis_limits(int lo, int hi, long long sign, int* out_lo, int* out_hi) {
    if (sign > 0 && lo < hi)
        hi -= 1;
    else if (sign < 0 && lo < hi)
        lo += 1;
    if ((lo >> 8) != (hi >> 8)) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    }
}

static long long axis_gradient(const float* xs, const float* ys, const int* c, double area) {
    long long a = 0, b = 0;
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        a += (long long)c[i] * (long long)(ys[j] - ys[k]);
        b += (long long)c[i] * (long long)(xs[k] - xs[j]);
    }
    long long g = a == 0 ? b : b == 0 ? a : 0;
    return area < 0 ? -g : g;
}

void gl_textured_triangle(const float* xs, const float* ys, const float* us, const float* vs,
                          const float (*cols)[3], int tpage, int clut_x, int clut_y, int raw,
                          int semi, const int* limits) {
    int lim[4];
    if (limits) {
        for (int i = 0; i < 4; ++i) lim[i] = limits[i];
    } else {
        const int u[3] = {(int)us[0], (int)us[1], (int)us[2]};
        const int v[3] = {(int)vs[0], (int)vs[1], (int)vs[2]};
        double area = ((double)xs[1] - xs[0]) * ((double)ys[2] - ys[0]) -
                      ((double)xs[2] - xs[0]) * ((double)ys[1] - ys[0]);
        int ulo = u[0], uhi = u[0], vlo = v[0], vhi = v[0];
        for (int i = 1; i < 3; ++i) {
            ulo = u[i] < ulo ? u[i] : ulo;
            uhi = u[i] > uhi ? u[i] : uhi;
            vlo = v[i] < vlo ? v[i] : vlo;
            vhi = v[i] > vhi ? v[i] : vhi;
        }
        long long gu = area != 0 ? axis_gradient(xs, ys, u, area) : 0;
        long long gv = area != 0 ? axis_gradient(xs, ys, v, area) : 0;
        axis_limits(ulo, uhi, gu, &lim[0], &lim[2]);
        axis_limits(vlo, vhi, gv, &lim[1], &lim[3]);
    }
    ++gl_rs.scene_prims_tex;
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    ensure_sampled_current(tpage, clut_x, clut_y);
    gl_mark_prim_dirty(xs, ys, 3, gl_rs.pc_valid);
    gl_flush_flat_batch();

    /* Without mask checking, modes 0, 1 and 3 blend in one pass with per-pixel factors. */
    int code = semi < 0 ? -1 : (gl_rs.mask_check || semi == 2) ? semi : 4;
    const GLuint bank = gl_rs.bank_tex;
    const int live_clut = bank ? gl_rs.bank_live_clut : 0;
    /* One draw keeps its primitives' order, so semi-transparent primitives blended in the one
     * pass (code 4: no mask checking, not subtractive) batch like opaque ones; the two-pass forms
     * would draw every primitive's opaque texels before any blended one, so those primitives are
     * drawn one by one. A bank's triangles batch only when the mod lets them. */
    const int batchable =
        semi < 0 || (bank ? mod_texture_bank_batchable(1, gl_rs.mask_check, semi) : code == 4);
    const int twin = twin_bits();
    const int gate = gl_wide_prim_gate(xs, 3);
    if (gate) gl_wide_count_gated_prim();
    if (gl_rs.tb_n > 0) {
        int reason = -1;
        if (gl_rs.tb_bank_tex != bank || gl_rs.tb_bank_live_clut != live_clut || !batchable)
            reason = GL_FLUSH_TEXTURE_SOURCE;
        else if (gl_rs.tb_semi != code)
            reason = GL_FLUSH_SEMI;
        else if (gl_rs.tb_mask != gl_rs.mask_set)
            reason = GL_FLUSH_MASK_SET;
        else if (gl_rs.tb_filter != gl_rs.tex_filter)
            reason = GL_FLUSH_FILTER;
        else if (gl_rs.tb_twin != twin && (!gl_rs.twin_batching || gl_rs.mask_check))
            reason = GL_FLUSH_TEXTURE_WINDOW;
        else if (gl_rs.tb_gate != gate)
            reason = GL_FLUSH_GATE;
        if (reason >= 0) {
            ++gl_rs.batch_reason[reason];
            gl_flush_tex_batch();
        }
        if (gl_rs.tb_n > GL_TEX_MAX - 3) {
            ++gl_rs.batch_reason[GL_FLUSH_FULL];
            gl_flush_tex_batch();
        }
    }
    if (gl_rs.tb_n == 0) {
        gl_rs.tb_semi = code;
        gl_rs.tb_mask = gl_rs.mask_set;
        gl_rs.tb_filter = gl_rs.tex_filter;
        gl_rs.tb_twin = twin;
        gl_rs.tb_depths = 0;
        gl_rs.tb_twin_any = 0;
        gl_rs.tb_gate = gate;
        gl_rs.tb_bank_tex = bank;
        gl_rs.tb_bank_live_clut = live_clut;
    }
    int depth = (tpage >> 7) & 3;
    if (depth == 3) depth = 2;
    gl_rs.tb_depths |= 1u << depth;
    gl_rs.tb_twin_any |= (twin & 0x3FF) != 0;
    for (int i = 0; i < 3; ++i) {
        GlTexVertex* v = &gl_rs.tb[gl_rs.tb_n++];
        v->x = gl_rs.pc_valid ? gl_rs.pc_x[i] : xs[i];
        v->y = gl_rs.pc_valid ? gl_rs.pc_y[i] : ys[i];
        v->u = us[i];
        v->v = vs[i];
        v->r = cols[i][0];
        v->g = cols[i][1];
        v->b = cols[i][2];
        v->a = 1.0f;
        v->page_x = (float)((tpage & 15) * 64);
        v->page_y = (float)(((tpage >> 4) & 1) * 256);
        v->clut_x = (float)(clut_x & 1023);
        v->clut_y = (float)(clut_y & 511);
        v->depth = (float)depth;
        v->raw = raw ? 1.0f : 0.0f;
        v->umin = (float)lim[0];
        v->vmin = (float)lim[1];
        v->umax = (float)lim[2];
        v->vmax = (float)lim[3];
        v->semi = semi < 0 ? 0.0f : (float)(semi + 1);
        v->q = gl_rs.pq_valid ? gl_rs.pq[i] : 0.0f;
        v->twin = (float)twin;
    }
    if (!batchable) gl_flush_tex_batch();
}

void gl_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                      int clut_y, int tpage, int semi) {
    if (w < 1 || h < 1) return;
    int lim[4];
    axis_limits(u0 < u1 ? u0 : u1, u0 < u1 ? u1 : u0, (long long)u1 - u0, &lim[0], &lim[2]);
    axis_limits(v0 < v1 ? v0 : v1, v0 < v1 ? v1 : v0, (long long)v1 - v0, &lim[1], &lim[3]);
    float cols[3][3];
    for (int i = 0; i < 3; ++i) {
        cols[i][0] = gl_chan(gl_rs.mod_r >> 3);
        cols[i][1] = gl_chan(gl_rs.mod_g >> 3);
        cols[i][2] = gl_chan(gl_rs.mod_b >> 3);
    }
    /* Sprites never use a triangle's precise vertices or perspective weights. */
    const int pc = gl_rs.pc_valid, pq = gl_rs.pq_valid;
    gl_rs.pc_valid = gl_rs.pq_valid = 0;
    const float fx0 = (float)x, fx1 = (float)(x + w), fy0 = (float)y, fy1 = (float)(y + h);
    /* A mirrored axis steps its texels toward zero (start + (end - start) * k / w truncated), so
     * its coordinates are raised by just under one texel: whole values stay, the rest round up. */
    const float ru = u1 < u0 ? 1.0f - 1.0f / 256.0f : 0.0f,
                rv = v1 < v0 ? 1.0f - 1.0f / 256.0f : 0.0f;
    const float fu0 = (float)u0 + ru, fu1 = (float)u1 + ru, fv0 = (float)v0 + rv,
                fv1 = (float)v1 + rv;
    const float a_x[3] = {fx0, fx1, fx0}, a_y[3] = {fy0, fy0, fy1};
    const float a_u[3] = {fu0, fu1, fu0}, a_v[3] = {fv0, fv0, fv1};
    const float b_x[3] = {fx1, fx0, fx1}, b_y[3] = {fy0, fy1, fy1};
    const float b_u[3] = {fu1, fu0, fu1}, b_v[3] = {fv0, fv1, fv1};
    gl_textured_triangle(a_x, a_y, a_u, a_v, (const float(*)[3])cols, tpage, clut_x, clut_y,
                         gl_rs.mod_raw, semi, lim);
    gl_textured_triangle(b_x, b_y, b_u, b_v, (const float(*)[3])cols, tpage, clut_x, clut_y,
                         gl_rs.mod_raw, semi, lim);
    gl_rs.pc_valid = pc;
    gl_rs.pq_valid = pq;
}
