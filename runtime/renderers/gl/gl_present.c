/* OpenGL presentation: one presenter per host frame puts the picture into the window (the VRAM
 * display area from the scaled surface, a CPU-made frame, black, or the held last picture)
 * through the present program (filtering, scanlines, post gamma), with the bezel behind a
 * letterboxed VRAM picture. A VRAM present whose 16 x 16 tiles did not change since the last
 * identical present is skipped (no draw, no swap). Each present is recorded in the present ring
 * and copied for hold-last; the host's overlays and screenshot go on last, then the swap. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL_timer.h>

#include "cpu_state.h"
#include "gl_internal.h"
#include "gpu_widescreen.h"
#include "psx_latency_rings.h"
#include "psx_env.h"

/* Each presenter takes the window size in pixels, works out a target rectangle with OpenGL's
   bottom-left origin, and clears the window before drawing through one shared quad routine. It
   then records the event while the back buffer still holds the bare picture, copies that buffer
   for later holding, and lets the host draw on top before the swap. The VRAM and wide presenters
   compare their arguments with the stored last present and consult the dirty tiles, so both must
   be updated after every picture they show. A countdown of forced presents overrides that skip
   after an invalidation. */
enum { PATH_NONE = -1, PATH_VRAM = 0, PATH_WIDE = 1, PATH_CPU = 2, PATH_BLANK = 3 };
/* Number of presents after an invalidation that may not be skipped; presented counts them down one
   by one. */
enum { FORCE_AFTER_INVALIDATE = 8 };

/* Uniform locations of the program named by prog, with prog 0 meaning that none are held. A
   uniform absent from a program gets location -1, which glUniform calls ignore, so program
   variants may leave uniforms out. */
typedef struct PresentLocs {
    GLuint prog;
    GLint uv_rect, tex_size, sharp_scale, sharp, gamma, scanline, strength, lines, scale;
} PresentLocs;

/* What the last present that swapped showed: path, source rectangle, target and filtering. */
typedef struct LastPresent {
    int path;
    int x, y, w, h;
    /* The target tx, ty, tw, th is in window pixels from the bottom left. The window size is kept
       too, so a resize alone defeats the skip. */
    int tx, ty, tw, th, ww, wh;
    int linear, force43;
} LastPresent;

static PresentLocs s_loc;
static GlPresentHooks s_hooks;
/* PATH_NONE matches no presenter, so the first present is always drawn. */
static LastPresent s_last = {PATH_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static int s_force_present_remaining = FORCE_AFTER_INVALIDATE;
static GLuint s_hold_tex, s_hold_fbo;
/* s_hold_kind is 0 while there is nothing to show again and 1 once the texture holds a window copy
   of s_hold_tw x s_hold_th pixels. */
static int s_hold_tw, s_hold_th, s_hold_kind;
static uint64_t s_probe_skip, s_probe_swap;
/* The slot is the sequence number's low 12 bits, so the length must stay 4096 to agree with the
   4095 masks. */
static GlPresentEvent s_pres_ring[4096];
static uint64_t s_pres_seq;
/* -1 until the environment has been read, then 0 or 1 for the rest of the run. */
static int s_probe_cfg = -1;

/* The table is copied, so the caller's struct need not outlive the call. A null pointer removes
   every hook, and each use tests its hook first. */
void gl_renderer_set_present_hooks(const GlPresentHooks* hooks) {
    if (hooks)
        s_hooks = *hooks;
    else
        memset(&s_hooks, 0, sizeof s_hooks);
}

/* Raises the countdown but never lowers it: with 8 left, a request for 3 changes nothing and a
   request for 12 sets 12. */
void gl_present_force(int n) {
    if (n > s_force_present_remaining) s_force_present_remaining = n;
}

static int probe_on(void) {
    if (s_probe_cfg < 0) {
        const char* v = psx_env("PSX_GL_PRESENT_PROBE");
        s_probe_cfg = v && strcmp(v, "1") == 0;
    }
    return s_probe_cfg;
}

/* The uniforms of present program p, looked up once per program. */
static void locate_uniforms(GLuint p) {
    /* Only the latest program's locations are kept, so going from one variant to another and back
       looks them up again. Program names can recur in a new context, which is why
       gl_present_forget_objects zeroes prog. */
    if (s_loc.prog == p) return;
    s_loc.prog = p;
    s_loc.uv_rect = glGetUniformLocation(p, "u_uv_rect");
    s_loc.tex_size = glGetUniformLocation(p, "u_tex_size");
    s_loc.sharp_scale = glGetUniformLocation(p, "u_sharp_scale");
    s_loc.sharp = glGetUniformLocation(p, "u_sharp");
    s_loc.gamma = glGetUniformLocation(p, "u_gamma");
    s_loc.scanline = glGetUniformLocation(p, "u_scanline");
    s_loc.strength = glGetUniformLocation(p, "u_scanline_strength");
    s_loc.lines = glGetUniformLocation(p, "u_scanline_lines");
    s_loc.scale = glGetUniformLocation(p, "u_scanline_scale");
}

/* Reports 0 x 0 without a window; the callers that need an area test for that themselves. */
static void window_size(int* ww, int* wh) {
    *ww = *wh = 0;
    /* Pixels rather than window units, because the two differ on high-density displays and
       glViewport counts pixels. */
    if (gl_rs.win) SDL_GetWindowSizeInPixels(gl_rs.win, ww, wh);
}

/* ---- geometry ---- */

void gl_present_letterbox(int ww, int wh, int force43, int* x, int* y, int* w, int* h) {
    /* Fits the largest num:den rectangle into the window and centres it. A 1920 x 1080 window at
       4:3 would need 1440 rows for its full width, so the height decides: 1440 x 1080 at x 240. A
       1000 x 1000 window gives 1000 x 750 at y 125. */
    int num = 4, den = 3;
    if (!force43) gl_display_aspect(&num, &den);
    /* The product is taken in 64 bits so that a large window times the aspect term cannot
       overflow; num must not be zero. */
    const int hh = (int)((int64_t)ww * den / num);
    if (wh < hh) {
        *h = wh;
        *w = (int)((int64_t)wh * num / den);
        *x = (ww - *w) / 2;
        *y = 0;
    } else {
        *w = ww;
        *h = hh;
        *x = 0;
        *y = (wh - hh) / 2;
    }
    /* Rounding down can give 0 in a tiny window (width 1 at 4:3 gives height 0), and later code
       divides by these sizes. */
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
}

/* Scanline uniforms for texture height L lines, R source rows shown over D window rows. */
void gl_present_scanline_params(int lines, int rows, int height, GlScanlineParams* out) {
    float strength = 0.0f;
    const int on = gl_renderer_get_scanlines(&strength);
    /* Zeroing first means that a switched-off or empty case returns on = 0 and a scale of 0
       instead of stale values. */
    memset(out, 0, sizeof *out);
    if (!on || lines <= 0 || rows <= 0 || height <= 0) return;
    out->on = 1;
    out->strength = strength;
    out->lines = (float)lines;
    /* Window rows per source row: 240 rows shown over 960 give 4. */
    out->scale = (float)height / (float)rows;
}

/* ---- the textured quad ---- */

/* Draws the quad's source rectangle into its window rectangle. Nearest sampling maps the
 * rectangle's edges onto the target's edges so that whole-number magnifications repeat every
 * texel equally, as the software road does; linear sampling keeps half a texel inside so that
 * no neighbour bleeds in. A wrapping texture (a VRAM surface) shows the pixels past its right or
 * bottom edge from its other side. */
void gl_present_quad(const GlQuad* q) {
    /* k is the number of texels per source unit along each axis. The rectangle and texture size in
       the quad are in source units, so k enters only where texels count. */
    const int k = q->k < 1 ? 1 : q->k;
    int sharp = 0;
    GLint filter = q->linear ? GL_LINEAR : GL_NEAREST;
    /* True when the scaled surface is reduced by more than a quarter on either axis. A 320-wide
       source at k 4 has 1280 texels; over 960 pixels that is 1.33 and resolves, over 1280 pixels
       it is 1.0 and does not. The size tests come first to protect the divisions. */
    const int resolve = k >= 2 && q->sw > 0 && q->sh > 0 && q->vw > 0 && q->vh > 0 &&
                        ((double)q->sw * k / q->vw > 1.25 || (double)q->sh * k / q->vh > 1.25);
    /* The reducing mode wins over both the requested filter and the quad's own sharp mode. */
    if (resolve) {
        sharp = 3;
        filter = GL_LINEAR;
    } else if (q->sharp == 1 || q->sharp == 2) {
        sharp = q->sharp;
        filter = GL_LINEAR;
    }
    const float gamma = q->gamma ? gl_renderer_get_post_gamma() : 1.0f;
    GlScanlineParams sl;
    gl_present_scanline_params(q->scan_lines, q->sh, q->vh, &sl);
    /* Sharpness, scanlines and gamma together choose the program. A gamma of 1 changes nothing and
       one not above 0 is unusable, so both take the variant without gamma. */
    const GLuint prog = gl_present_program(sharp, sl.on, gamma > 0.0f && gamma != 1.0f);
    locate_uniforms(prog);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    /* State left by VRAM drawing would mix the picture with the back buffer or cut it off. */
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glViewport(q->vx, q->vy, q->vw, q->vh);
    /* glUniform calls write to the program in use, so this has to precede all of them. */
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q->tex);
    if (resolve) {
        /* Here the texture size is in real texels and the scale is window pixels per texel, for
           example 960 / (320 * 4) = 0.75. */
        glUniform2f(s_loc.tex_size, (float)(q->tw * k), (float)(q->th * k));
        glUniform2f(s_loc.sharp_scale, (float)q->vw / (float)(q->sw * k),
                    (float)q->vh / (float)(q->sh * k));
    } else if (sharp != 0) {
        glUniform2f(s_loc.tex_size, (float)q->tw, (float)q->th);
        glUniform2f(s_loc.sharp_scale, (float)q->vw / (float)q->tw, (float)q->vh / (float)q->th);
    }
    glUniform1i(s_loc.sharp, sharp);
    /* Filter and wrap belong to the texture object, not to this draw. They are put back to nearest
       and clamped below, so that other users of the same surface do not inherit them. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = q->wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    /* These are written even when a feature is off, because a program keeps its uniform values
       from the previous quad. */
    glUniform1f(s_loc.gamma, gamma);
    glUniform1i(s_loc.scanline, sl.on);
    glUniform1f(s_loc.strength, sl.strength);
    glUniform1f(s_loc.lines, sl.lines);
    glUniform1f(s_loc.scale, sl.scale);
    /* The inset is half a texel expressed in source units: 0.5 at k 1, and 0.125 at k 4. A linear
       read of columns 0 to 320 at k 4 thus runs from 0.125 to 319.875. */
    const float j = filter == GL_NEAREST ? 0.0f : (k >= 2 ? 0.5f / (float)k : 0.5f);
    const float u0 = ((float)q->sx + j) / (float)q->tw,
                u1 = ((float)(q->sx + q->sw) - j) / (float)q->tw;
    const float v0 = ((float)q->sy + j) / (float)q->th,
                v1 = ((float)(q->sy + q->sh) - j) / (float)q->th;
    /* The vertical ends are exchanged for textures whose first row is the bottom one, such as the
       held window copy. */
    if (q->top_down)
        glUniform4f(s_loc.uv_rect, u0, v0, u1, v1);
    else
        glUniform4f(s_loc.uv_rect, u0, v1, u1, v0);
    /* A core-profile context refuses to draw without a bound vertex array, even when no attribute
       is read from it. */
    glBindVertexArray(gl_rs.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    /* Program, viewport, blending, scissor and stencil were all changed above, so each quad ends
       by restoring the renderer's state. */
    gl_restore_state();
}

/* Source (x, y, w, h) of the scaled VRAM surface into window rectangle v (GL origin). */
void gl_present_vram_quad(int x, int y, int w, int h, const int v[4], int linear) {
    /* Masking brings the origin into VRAM, also for negative values, and relies on both VRAM sizes
       being powers of two. The width and height are not cut at the edge, since the repeat wrap
       supplies the rest. */
    GlQuad q = {gl_rs.hr_tex,
                GL_VRAM_W,
                GL_VRAM_H,
                gl_rs.hr_scale,
                x & (GL_VRAM_W - 1),
                y & (GL_VRAM_H - 1),
                w,
                h,
                v[0],
                v[1],
                v[2],
                v[3],
                linear,
                0,
                1,
                1,
                1,
                GL_VRAM_H};
    /* In high-resolution window mode the displayed columns come from their tile. */
    gl_hiw_present_source(&q);
    gl_present_quad(&q);
}

/* Blackens the whole window. The scissor must be off because glClear obeys it, whereas the
   viewport does not limit a clear. */
static void clear_window(int ww, int wh) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, ww, wh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

/* The bezel fills the window behind a picture that leaves part of it free. */
static void draw_bezel(int ww, int wh, int vx, int vy, int vw, int vh) {
    int bw = 0, bh = 0;
    const GLuint bezel = gl_bezel_texture(&bw, &bh);
    /* Nothing is drawn without a bezel texture or when the picture covers the window on all sides.
       The bezel fills the entire window, so it has to be drawn before the picture. */
    if (!bezel || (vx <= 0 && vy <= 0 && vw >= ww && vh >= wh)) return;
    const GlQuad q = {bezel, bw, bh, 1, 0, 0, bw, bh, 0, 0, ww, wh, 1, 0, 1, 0, 0, 0};
    gl_present_quad(&q);
}

/* ---- bookkeeping ---- */

static void record_event(int kind, int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th) {
    /* Event 4096 lands in slot 0 again, and clearing the slot removes the probe fields of the
       event it replaces. */
    GlPresentEvent* e = &s_pres_ring[s_pres_seq & 4095u];
    memset(e, 0, sizeof *e);
    e->frame = (uint32_t)s_frame_count;
    e->time_ms = (uint32_t)SDL_GetTicks();
    e->kind = (uint8_t)kind;
    /* Rectangles are stored in 16 bits, which holds coordinates up to 32767. */
    e->src_x = (int16_t)sx;
    e->src_y = (int16_t)sy;
    e->src_w = (int16_t)sw;
    e->src_h = (int16_t)sh;
    e->dst_x = (int16_t)tx;
    e->dst_y = (int16_t)ty;
    e->dst_w = (int16_t)tw;
    e->dst_h = (int16_t)th;
    /* Reading pixels back makes the CPU wait for the GPU, so it happens only with the probe
       switched on. */
    if (probe_on()) {
        e->gl_error = (int16_t)glGetError();
        uint8_t px[4] = {0, 0, 0, 0};
        if (tw > 0 && th > 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            /* The middle pixel of the target: a 1440 x 1080 picture at 240, 0 is sampled at 960,
               540. This must happen before the swap, after which the back buffer's contents are
               undefined. */
            glReadPixels(tx + tw / 2, ty + th / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            memcpy(e->win_rgb, px, 3);
        }
        if (kind == PATH_VRAM && sw > 0 && sh > 0) {
            const int s = gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1;
            glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.hr_fbo);
            /* The middle of the source, wrapped at the VRAM edges and then scaled: 320 x 240 at
               the origin with scale 4 reads texel 640, 480. Comparing it with the window sample
               shows whether the surface or the present went wrong. */
            glReadPixels(((sx + sw / 2) & (GL_VRAM_W - 1)) * s,
                         ((sy + sh / 2) & (GL_VRAM_H - 1)) * s, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         px);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            memcpy(e->surf_rgb, px, 3);
            /* Tells a black sample apart from no sample at all. */
            e->surf_sampled = 1;
        }
    }
    ++s_pres_seq;
}

/* The total is also the number the next event will get, so the newest event is total - 1. */
uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t seq, GlPresentEvent* out) {
    /* Accepts only events still in the ring. With 5000 recorded, 904 to 4999 can be read and 903
       has been overwritten. The second test runs first, which keeps the unsigned subtraction from
       wrapping. */
    if (!out || seq >= s_pres_seq || s_pres_seq - seq > 4096u) return 0;
    *out = s_pres_ring[seq & 4095u];
    return 1;
}

/* Kind 1: the whole back buffer, for hold-last. */
static void hold_window_copy(int ww, int wh) {
    if (ww <= 0 || wh <= 0) return;
    /* The texture is remade only when the window size changes; otherwise a present costs just one
       copy. */
    if (!s_hold_tex || s_hold_tw != ww || s_hold_th != wh) {
        if (!s_hold_tex) glGenTextures(1, &s_hold_tex);
        glBindTexture(GL_TEXTURE_2D, s_hold_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ww, wh, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!s_hold_fbo) glGenFramebuffers(1, &s_hold_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
        const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        /* With the sizes back at 0 the next present tries the setup again, and with kind 0
           gl_renderer_present_hold_last refuses in the meantime. */
        if (st != GL_FRAMEBUFFER_COMPLETE) {
            s_hold_kind = 0;
            s_hold_tw = s_hold_th = 0;
            return;
        }
        s_hold_tw = ww;
        s_hold_th = wh;
    }
    /* Callers do this before the host's overlays are drawn, so the copy is free of them and a held
       present can draw fresh ones. */
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
}

/* The host's overlays and screenshot over the finished picture, then the swap. */
static void swap_with_overlays(int ww, int wh, int vx, int vy, int vw, int vh) {
    /* The overlay hook receives the picture's top edge counted from the top of the window: height
       1080 with vy 100 and vh 800 gives 180. */
    if (s_hooks.overlays && ww > 0 && wh > 0) s_hooks.overlays(ww, wh, vx, wh - (vy + vh), vw, vh);
    /* Marks 2 and 3 bracket the swap, so any wait inside it is measured between them. */
    latency_ring_mark(2);
    SDL_GL_SwapWindow(gl_rs.win);
    latency_ring_mark(3);
    ++s_probe_swap;
}

/* Closes a present's accounts: the textured share of the primitives since the previous present
   (100 plain and 300 textured give 0.75), then the path and the forced countdown. Storing a CPU or
   blank path is enough to stop the next VRAM present from counting as a repeat. */
static void presented(int path) {
    const uint64_t all = gl_rs.scene_prims + gl_rs.scene_prims_tex;
    gl_rs.prim_split = all ? (double)gl_rs.scene_prims_tex / (double)all : 0.0;
    gl_rs.scene_prims = gl_rs.scene_prims_tex = 0;
    s_last.path = path;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

/* The display rectangle, wrapped at the VRAM edges, as up to four rectangles inside VRAM. */
int gl_wrapped_parts(int x, int y, int w, int h, int parts[4][4]) {
    if (w <= 0 || h <= 0) return 0;
    x &= GL_VRAM_W - 1;
    y &= GL_VRAM_H - 1;
    /* Anything larger than VRAM would cover the same pixels twice. */
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    /* First part up to the edge, remainder from 0. A 320-wide area starting 64 columns before the
       right edge becomes 64 columns there and 256 at column 0. Without a wrap the second part is
       empty and is dropped by the loop. */
    const int w0 = x + w > GL_VRAM_W ? GL_VRAM_W - x : w,
              h0 = y + h > GL_VRAM_H ? GL_VRAM_H - y : h;
    const int xs[2][2] = {{x, w0}, {0, w - w0}}, ys[2][2] = {{y, h0}, {0, h - h0}};
    int n = 0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            if (xs[b][1] > 0 && ys[a][1] > 0) {
                parts[n][0] = xs[b][0];
                parts[n][1] = ys[a][0];
                parts[n][2] = xs[b][1];
                parts[n][3] = ys[a][1];
                ++n;
            }
    return n;
}

/* An empty area has no parts and therefore counts as unchanged. */
static int area_dirty(int x, int y, int w, int h) {
    int parts[4][4];
    const int n = gl_wrapped_parts(x, y, w, h, parts);
    for (int i = 0; i < n; ++i)
        if (gl_renderer_present_rect_dirty(parts[i][0], parts[i][1], parts[i][2], parts[i][3]))
            return 1;
    return 0;
}

/* Clears marks only for what was shown; changes elsewhere in VRAM stay marked for the present that
   will show them. */
static void area_clear(int x, int y, int w, int h) {
    int parts[4][4];
    const int n = gl_wrapped_parts(x, y, w, h, parts);
    for (int i = 0; i < n; ++i)
        gl_present_dirty_clear(parts[i][0], parts[i][1], parts[i][2], parts[i][3]);
}

/* Stores every value that the skip test in gl_renderer_present_vram_to compares. A new input to
   the picture must be added to both. */
static void remember_vram(int x, int y, int w, int h, int vx, int vy, int vw, int vh, int ww,
                          int wh, int linear, int force43) {
    const LastPresent l = {PATH_VRAM, x, y, w, h, vx, vy, vw, vh, ww, wh, linear, force43};
    s_last = l;
}

/* The window cleared, with the bezel when the picture leaves room (an interpolated present). */
void gl_present_begin_frame(const int v[4]) {
    int ww, wh;
    window_size(&ww, &wh);
    /* The buffer's contents after a swap are undefined, so the clear is needed for each in-between
       picture too. */
    clear_window(ww, wh);
    draw_bezel(ww, wh, v[0], v[1], v[2], v[3]);
}

/* After an in-between picture was drawn: its event, the held copy, overlays and the swap. */
void gl_present_interpolated_done(int w, int h, const int v[4]) {
    int ww, wh;
    window_size(&ww, &wh);
    /* Kind 4 lies outside the PATH values and marks in-between pictures in the ring; they have no
       VRAM source position. */
    record_event(4, 0, 0, w, h, v[0], v[1], v[2], v[3]);
    hold_window_copy(ww, wh);
    if (s_hooks.overlays && ww > 0 && wh > 0)
        s_hooks.overlays(ww, wh, v[0], wh - (v[1] + v[3]), v[2], v[3]);
    /* Unlike swap_with_overlays this sets no latency marks, and it leaves the forced countdown and
       the last present alone. */
    SDL_GL_SwapWindow(gl_rs.win);
    ++s_probe_swap;
}

/* The widescreen debug gate's and the backdrop gate's per-frame counters. */
static void gate_snapshots(void) {
    /* Taken once per host frame, on skipped presents as well, so that skipping does not merge two
       frames' counts. */
    psx_ws_dbg_gate_frame_snapshot();
    gl_wide_present_snapshot();
}

static int must_present(void) { return s_hooks.must_present && s_hooks.must_present(); }

/* ---- presenters ---- */

int gl_renderer_present_vram_to(int x, int y, int w, int h, int linear, int force43, int tx, int ty,
                                int tw, int th) {
    if (!gl_rs.ctx || !gl_rs.raster_ok) return 0;
    /* Pending CPU writes go first, so that both the dirty test and the picture take them into
       account. */
    gl_renderer_flush_cpu_uploads();
    int ww, wh;
    window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    int vx, vy, vw, vh;
    /* An explicit target counts ty from the top of the window and is converted to the bottom-left
       origin. Without one the picture is letterboxed. */
    if (tw > 0 && th > 0) {
        vx = tx;
        vy = wh - (ty + th);
        vw = tw;
        vh = th;
    } else {
        gl_present_letterbox(ww, wh, force43, &vx, &vy, &vw, &vh);
    }
    const int same = s_last.path == PATH_VRAM && s_last.x == x && s_last.y == y && s_last.w == w &&
                     s_last.h == h && s_last.tx == vx && s_last.ty == vy && s_last.tw == vw &&
                     s_last.th == vh && s_last.ww == ww && s_last.wh == wh &&
                     s_last.linear == linear && s_last.force43 == force43;
    /* A skip needs all of these: no forced presents left, identical arguments and window, clean
       tiles, no demand from the host and no interpolation. It returns 0, the same as a refusal,
       whereas the wide presenter returns 1 for a skip. */
    if (s_force_present_remaining == 0 && same && !area_dirty(x, y, w, h) && !must_present() &&
        !gl_interp_active()) {
        ++s_probe_skip;
        gate_snapshots();
        return 0;
    }
    gate_snapshots();
    const int v[4] = {vx, vy, vw, vh};
    /* A nonzero result means that interpolation has taken over this frame. The plain draw is
       passed by, but the dirty marks and the last present are updated just as after a normal one. */
    if (gl_interp_active() &&
        gl_interp_present(x, y, w, h, linear, force43, area_dirty(x, y, w, h), v)) {
        area_clear(x, y, w, h);
        presented(PATH_VRAM);
        remember_vram(x, y, w, h, vx, vy, vw, vh, ww, wh, linear, force43);
        return 1;
    }
    clear_window(ww, wh);
    /* An empty display area still makes a present: the window goes black, without a bezel. */
    if (w > 0 && h > 0) {
        draw_bezel(ww, wh, vx, vy, vw, vh);
        gl_present_vram_quad(x, y, w, h, v, linear);
    }
    /* The order matters: the event and the held copy need the finished picture without overlays,
       and both need the back buffer before the swap. */
    record_event(PATH_VRAM, x, y, w, h, vx, vy, vw, vh);
    hold_window_copy(ww, wh);
    swap_with_overlays(ww, wh, vx, vy, vw, vh);
    area_clear(x, y, w, h);
    presented(PATH_VRAM);
    remember_vram(x, y, w, h, vx, vy, vw, vh, ww, wh, linear, force43);
    /* The coherence record takes inclusive corners, hence the - 1 and the test for an empty area. */
    if (w > 0 && h > 0) gl_coh_record(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
    return 1;
}

int gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force43) {
    return gl_renderer_present_vram_to(x, y, w, h, linear, force43, 0, 0, 0, 0);
}

int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear) {
    if (!gl_rs.ctx || !gl_rs.raster_ok || gl_wide_width() <= 0) return 0;
    const int slot = gl_wide_find(base_x);
    /* Returning 0 before anything is drawn leaves the window untouched when no wide surface
       belongs to base_x. */
    if (slot < 0) return 0;
    gl_renderer_flush_cpu_uploads();
    int ww, wh;
    window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    const int wide_w = gl_wide_width();
    int vx, vy, vw, vh;
    gl_present_letterbox(ww, wh, 0, &vx, &vy, &vw, &vh);
    /* Whole tile rows: draws beside the 4:3 window mark the rows they touch. */
    const int same = s_last.path == PATH_WIDE && s_last.x == base_x && s_last.y == y &&
                     s_last.w == wide_w && s_last.h == h && s_last.tx == vx && s_last.ty == vy &&
                     s_last.tw == vw && s_last.th == vh && s_last.ww == ww && s_last.wh == wh &&
                     s_last.linear == linear;
    if (s_force_present_remaining == 0 && same && !area_dirty(0, y, GL_VRAM_W, h) &&
        !must_present() && !gl_interp_active()) {
        ++s_probe_skip;
        gate_snapshots();
        return 1;
    }
    gate_snapshots();
    /* Done after the skip test, to spare the copy, and before either way of showing the surface,
       since both read it. */
    gl_wide_blit_center(slot);
    const int v[4] = {vx, vy, vw, vh};
    if (gl_interp_active() &&
        gl_interp_present_wide(slot, base_x, y, h, linear, area_dirty(0, y, GL_VRAM_W, h), v)) {
        area_clear(0, y, GL_VRAM_W, h);
        presented(PATH_WIDE);
        const LastPresent l = {PATH_WIDE, base_x, y, wide_w, h, vx, vy, vw, vh, ww, wh, linear, 0};
        s_last = l;
        return 1;
    }
    clear_window(ww, wh);
    /* Wide surfaces are scaled by out_scale, not by the hr_scale of the VRAM surface. */
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    /* The wide surface has columns of its own, so the source starts at 0 whatever base_x is; its
       rows are VRAM rows. */
    const GlQuad q = {gl_wide_texture(slot),
                      wide_w,
                      GL_VRAM_H,
                      s,
                      0,
                      y,
                      wide_w,
                      h,
                      vx,
                      vy,
                      vw,
                      vh,
                      linear,
                      0,
                      1,
                      0,
                      1,
                      GL_VRAM_H};
    if (h > 0) gl_present_quad(&q);
    record_event(PATH_WIDE, base_x, y, wide_w, h, vx, vy, vw, vh);
    hold_window_copy(ww, wh);
    swap_with_overlays(ww, wh, vx, vy, vw, vh);
    /* Covers the same whole rows as the dirty test. Clearing less would leave marks that make
       every later present draw again. */
    area_clear(0, y, GL_VRAM_W, h);
    presented(PATH_WIDE);
    const LastPresent l = {PATH_WIDE, base_x, y, wide_w, h, vx, vy, vw, vh, ww, wh, linear, 0};
    s_last = l;
    if (h > 0) gl_coh_record(GL_COH_PRESENT, 0, y, wide_w - 1, y + h - 1);
    return 1;
}

/* Uploads a CPU picture (0xAARRGGBB, top row first) into the present texture. */
static void upload_picture(const uint32_t* argb, int w, int h) {
    glBindTexture(GL_TEXTURE_2D, gl_rs.present_tex);
    if (w != gl_rs.present_w || h != gl_rs.present_h) {
        /* In memory a little-endian 0xAARRGGBB word is blue, green, red, alpha, which is what
           GL_BGRA with bytes describes. */
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb);
        gl_rs.present_w = w;
        gl_rs.present_h = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, argb);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

int gl_renderer_present_to(const uint32_t* argb, int w, int h, int linear, int force43,
                           int visible_w, int tx, int ty, int tw, int th) {
    if (!gl_rs.ctx || !argb || w <= 0 || h <= 0) return 0;
    gl_interp_reset(); /* CPU frames are never interpolated */
    int ww, wh;
    window_size(&ww, &wh);
    if (ww <= 0 || wh <= 0) return 0;
    clear_window(ww, wh);
    int vx, vy, vw, vh;
    if (tw > 0 && th > 0) {
        vx = tx;
        vy = wh - (ty + th);
        vw = tw;
        vh = th;
    } else {
        gl_present_letterbox(ww, wh, force43, &vx, &vy, &vw, &vh);
        /* Pictures of under 192 rows keep the row height of a 240-row screen and are centred. In a
           box 1080 high, 160 rows take 720 and start 180 further up from its bottom edge. */
        if (h >= 1 && h <= 191) {
            const int nh = h * vh / 240 > 1 ? h * vh / 240 : 1;
            vy += (vh - nh) / 2;
            vh = nh;
        }
    }
    int sw = w;
    /* Only the left visible_w columns are shown and the target narrows with them, so pixels keep
       their width: 256 of 320 columns in a 1440-wide target take 1152. The left edge stays where
       it was. */
    if (visible_w >= 1 && visible_w < w) {
        sw = visible_w;
        vw = visible_w * vw / w > 1 ? visible_w * vw / w : 1;
    }
    upload_picture(argb, w, h);
    /* With linear filtering the movie filter chooses: nearest, linear, sharp bilinear, bicubic. */
    const unsigned filter = linear ? gl_fmv_filter() : 0;
    /* The filter number is split in two: 0 is nearest, 1 is linear, and 2 and 3 become sharp modes
       1 and 2. With k at 1 the reducing mode never applies here. */
    const GlQuad q = {gl_rs.present_tex,
                      w,
                      h,
                      1,
                      0,
                      0,
                      sw,
                      h,
                      vx,
                      vy,
                      vw,
                      vh,
                      filter != 0,
                      (int)(filter >= 2 ? filter - 1 : 0),
                      1,
                      0,
                      1,
                      h};
    gl_present_quad(&q);
    record_event(PATH_CPU, 0, 0, w, h, vx, vy, vw, vh);
    hold_window_copy(ww, wh);
    swap_with_overlays(ww, wh, vx, vy, vw, vh);
    presented(PATH_CPU);
    return 1;
}

int gl_renderer_present(const uint32_t* argb, int w, int h, int linear, int force43,
                        int visible_w) {
    return gl_renderer_present_to(argb, w, h, linear, force43, visible_w, 0, 0, 0, 0);
}

void gl_renderer_present_blank(void) {
    if (!gl_rs.ctx) return;
    gl_interp_reset();
    int ww, wh;
    window_size(&ww, &wh);
    clear_window(ww, wh);
    record_event(PATH_BLANK, 0, 0, 0, 0, 0, 0, ww, wh);
    /* Black becomes the held picture, so holding after a blank does not bring back an older image. */
    hold_window_copy(ww, wh);
    swap_with_overlays(ww, wh, 0, 0, ww, wh);
    presented(PATH_BLANK);
}

int gl_renderer_present_hold_last(void) {
    int ww, wh;
    window_size(&ww, &wh);
    if (!gl_rs.ctx || !gl_rs.win || s_hold_kind == 0 || ww <= 0 || wh <= 0) return 0;
    clear_window(ww, wh);
    /* The held window copy keeps its proportions in a window that changed size. */
    int vw = ww, vh = wh;
    /* Compares the two aspect ratios by cross-multiplying, without rounding. A 1440 x 1080 copy in
       a 1920 x 1080 window is the narrower one, so its width becomes 1440 and it is centred at x
       240. */
    if ((int64_t)s_hold_tw * wh > (int64_t)ww * s_hold_th)
        vh = (int)((int64_t)ww * s_hold_th / s_hold_tw);
    else if ((int64_t)s_hold_tw * wh < (int64_t)ww * s_hold_th)
        vw = (int)((int64_t)wh * s_hold_tw / s_hold_th);
    if (vw < 1) vw = 1;
    if (vh < 1) vh = 1;
    const int vx = (ww - vw) / 2, vy = (wh - vh) / 2;
    /* Gamma and scanlines are already part of the copied pixels, so they stay off here; a second
       pass would apply them twice. */
    const GlQuad q = {s_hold_tex, s_hold_tw, s_hold_th, 1, 0, 0, s_hold_tw, s_hold_th, vx,
                      vy,         vw,        vh,        0, 0, 0, 0,         0,         0};
    gl_present_quad(&q);
    /* No event is recorded and the last present is kept, since the picture shown is still that
       one. */
    swap_with_overlays(ww, wh, vx, vy, vw, vh);
    return 1;
}

/* ---- invalidation and the probe ---- */

void gl_renderer_invalidate_present(void) {
    s_last.path = PATH_NONE;
    gl_present_dirty_all();
    s_force_present_remaining = FORCE_AFTER_INVALIDATE;
    /* The texture stays allocated; only its content is declared unusable until the next present
       copies a new one. */
    s_hold_kind = 0;
    gl_interp_reset();
}

void gl_present_forget_objects(void) {
    /* Deleting needs a live context. Without one the names are simply dropped, because they mean
       nothing in the next context. */
    if (gl_rs.ctx) {
        if (s_hold_fbo) glDeleteFramebuffers(1, &s_hold_fbo);
        if (s_hold_tex) glDeleteTextures(1, &s_hold_tex);
    }
    s_hold_fbo = s_hold_tex = 0;
    s_hold_tw = s_hold_th = s_hold_kind = 0;
    s_loc.prog = 0;
    gl_interp_forget_objects();
    s_last.path = PATH_NONE;
    s_force_present_remaining = FORCE_AFTER_INVALIDATE;
}

void gl_renderer_present_probe_reset(void) {
    s_probe_skip = s_probe_swap = 0;
    gl_rs.probe_dirty_marks = 0;
}

/* Reads and resets the counters in one step, so each call covers the time since the previous one.
   Any pointer may be null, and the forced countdown is reported but not reset. */
void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swaps, uint64_t* dirty_marks,
                                    uint32_t* forced_left) {
    if (skipped) *skipped = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (dirty_marks) *dirty_marks = gl_rs.probe_dirty_marks;
    if (forced_left) *forced_left = (uint32_t)s_force_present_remaining;
    gl_renderer_present_probe_reset();
}
