/* Temporal frame blending for displays faster than the guest: the VRAM presenter hands each
 * guest frame's display area here; the last two are kept as textures, and in-between presents at
 * the host refresh mix them (linear, change-adaptive, or the current frame held). No motion
 * vectors. While it runs the presenter paces the emulation thread to the guest period. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL_timer.h>

#include "frame_interpolation_schedule.h"
#include "gl_internal.h"
#include "psx_latency_rings.h"
#include "psx_env.h"

/* State shared by the settings calls, the capture step and the present loop. A capture fills the
   textures and the phase range, and run_phase then reads both, so the capture for a VBlank has to
   come first. */
typedef struct GlInterp {
    int enabled, suspended;
    double host_hz, target_hz, source_hz;
    int blend_mode, hold, source;
    GLuint tex[3], fbo;
    /* cur and prev index tex. valid counts the usable images: 0 means none, 1 means cur alone, 2
       means prev and cur both hold frames. */
    int cur, prev, valid;
    /* w and h are the texture size. src_w and src_h are the scaled source size before the window
       box limits it, so the two pairs can differ. */
    int w, h, src_w, src_h, path, force43, linear;
    /* Display origin seen at the previous VBlank, used to detect a flip; -1 means none seen yet. */
    int origin_x, origin_y;
    /* Part of the prev-to-cur blend that the current VBlank covers. It is the whole range 0 to 1
       unless the flip tracker narrows it. */
    double phase_lo, phase_hi;
    FrameInterpolationSchedule schedule;
    FrameFlipTracker flip;
    /* Running totals that gl_interp_reset leaves alone, so readers work out rates from
       differences. */
    uint64_t captures, duplicates, swaps;
    int diag;
    uint64_t diag_t0, diag_captures, diag_swaps;
} GlInterp;

/* A path of -1 matches neither source kind (0 or 1), so the first capture counts as a change of
   layout. */
static GlInterp s_in = {.path = -1, .origin_x = -1, .origin_y = -1, .phase_hi = 1.0};

/* Drops the frame history but keeps the GL objects. Zeroing the sizes makes the next capture see a
   mismatch and reallocate the textures, so an image from before the reset can't be mixed with a
   later one. */
void gl_interp_reset(void) {
    s_in.valid = 0;
    s_in.w = s_in.h = s_in.src_w = s_in.src_h = 0;
    s_in.path = -1;
    frame_interpolation_schedule_reset(&s_in.schedule);
    frame_flip_tracker_reset(&s_in.flip);
    s_in.origin_x = s_in.origin_y = -1;
    s_in.phase_lo = 0.0;
    s_in.phase_hi = 1.0;
    gl_pass_invalidate();
}

/* With a context the objects are deleted; without one the names are just dropped. Clearing them
   matters either way, because reallocate deletes any nonzero name and the framebuffer is generated
   only when its name is 0. */
void gl_interp_forget_objects(void) {
    if (gl_rs.ctx) {
        glDeleteTextures(3, s_in.tex);
        if (s_in.fbo) glDeleteFramebuffers(1, &s_in.fbo);
    }
    memset(s_in.tex, 0, sizeof s_in.tex);
    s_in.fbo = 0;
    gl_pass_forget_objects();
    gl_interp_reset();
}

int gl_interp_active(void) { return s_in.enabled && !s_in.suspended; }

int gl_renderer_interpolation_owns_cadence(void) { return gl_rs.ctx && gl_interp_active(); }

/* Validates the rates and stores them. A target of 0 or less means the host rate: host 144, target
   0 and guest 60 give 144 presents per second. */
void gl_renderer_set_interpolation(int enable, int blend, double host_hz, double target_hz,
                                   double guest_hz) {
    double target = target_hz > 0.0 ? target_hz : host_hz;
    /* The target can't be below the guest rate: target 50 with guest 60 becomes 60, which leaves
       room for one present per guest frame. */
    if (guest_hz > target) target = guest_hz;
    const int ok =
        enable && guest_hz >= 1.0 && guest_hz <= 1000.0 && guest_hz <= target && target <= 1000.0;
    const char* diag = psx_env("PSX_GL_INTERP_DIAG");
    s_in.diag = diag && strcmp(diag, "0") != 0;
    /* Rejected or disabled settings are stored as zeros, so repeated disabling calls compare equal
       below and don't reset again, whatever rates they pass. */
    const double stored_target = ok ? target : 0.0, stored_guest = ok ? guest_hz : 0.0;
    if (ok != s_in.enabled || stored_guest != s_in.source_hz || stored_target != s_in.target_hz)
        gl_interp_reset();
    s_in.enabled = ok;
    s_in.host_hz = host_hz;
    s_in.target_hz = stored_target;
    s_in.source_hz = stored_guest;
    /* Has to run before the message below, which reads hold and blend_mode. */
    gl_renderer_set_interpolation_blend(blend);
    if (ok)
        printf(
            "zandrel: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s "
            "on the render thread (%s; no motion vectors)\n",
            target, guest_hz,
            s_in.hold         ? "hold, in-between frames from render passes"
            : s_in.blend_mode ? "change-adaptive blend"
                              : "linear blend");
    else
        printf("zandrel: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

/* 1 selects the change-adaptive blend, 2 selects hold, and other values give the linear blend. The
   captured frames don't depend on the mode, so the history is kept and the next present uses the
   new one. */
void gl_renderer_set_interpolation_blend(int blend) {
    s_in.blend_mode = blend == 1;
    s_in.hold = blend == 2;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    /* Reduced to 0 or 1 so that the comparison sees a real change; repeating the same state keeps
       the history. */
    suspended = suspended != 0;
    if (suspended != s_in.suspended) gl_interp_reset();
    s_in.suspended = suspended;
}

/* 1 selects the flip-aware source and anything else takes a frame at each VBlank. Switching
   resets, because the flip tracker's state and phase range belong to the old mode. */
void gl_renderer_set_interpolation_source(int source) {
    source = source == 1;
    if (source != s_in.source) gl_interp_reset();
    s_in.source = source;
    if (s_in.enabled && source)
        printf("zandrel: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

/* Any output pointer may be null and is then skipped. */
void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, uint32_t* valid,
                                    double* host_hz, double* target_hz, uint64_t* swaps) {
    if (enabled) *enabled = (uint32_t)s_in.enabled;
    if (suspended) *suspended = (uint32_t)s_in.suspended;
    if (valid) *valid = (uint32_t)s_in.valid;
    if (host_hz) *host_hz = s_in.host_hz;
    if (target_hz) *target_hz = s_in.target_hz;
    if (swaps) *swaps = s_in.swaps;
}

void gl_renderer_interpolation_source_diag(uint32_t* source, uint32_t* period, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (source) *source = (uint32_t)s_in.source;
    if (period) *period = s_in.flip.period;
    if (captures) *captures = s_in.captures;
    if (duplicates) *duplicates = s_in.duplicates;
}

/* ---- captures ---- */

static void reallocate(int w, int h, int src_w, int src_h) {
    s_in.w = w;
    s_in.h = h;
    s_in.src_w = src_w;
    s_in.src_h = src_h;
    s_in.valid = 0;
    s_in.cur = s_in.prev = 0;
    if (!s_in.fbo) glGenFramebuffers(1, &s_in.fbo);
    for (int i = 0; i < 3; ++i) {
        if (s_in.tex[i]) glDeleteTextures(1, &s_in.tex[i]);
        s_in.tex[i] = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    }
}

/* Copies the display area (wrapped at the VRAM edges) of the scaled surface (or of the
 * high-resolution tile that covers it) into texture tex of dw x dh pixels, scaled with the given
 * filter when that is not the area's own size. */
static void copy_area(GLuint tex, int x, int y, int w, int h, int dw, int dh, GLenum filter) {
    GLuint src;
    int sx0, s;
    gl_hiw_display_source(x, w, &src, &sx0, &s);
    int parts[4][4];
    /* An area crossing a VRAM edge comes back as several rectangles, each blitted separately to
       its place in the texture. */
    const int n = gl_wrapped_parts(x, y, w, h, parts);
    const int x0 = x & (GL_VRAM_W - 1), y0 = y & (GL_VRAM_H - 1);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_in.fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    for (int k = 0; k < n; ++k) {
        const int px = parts[k][0], py = parts[k][1], pw = parts[k][2], ph = parts[k][3];
        /* Offset of the part from the area's origin, taken modulo the VRAM size. With a VRAM width
           of 1024, an area at x 960 and 128 wide has a part starting at column 0, which lands at
           (0 - 960 + 1024) & 1023 = 64. */
        const int dx = (px - x0 + GL_VRAM_W) & (GL_VRAM_W - 1),
                  dy = (py - y0 + GL_VRAM_H) & (GL_VRAM_H - 1);
        /* Both edges are scaled from the area's origin instead of scaling a width, so neighbouring
           parts round their shared edge alike. With w 128 and dw 301, the edge at 64 becomes 150
           for both parts, leaving no gap or overlap. */
        const int64_t ox0 = (int64_t)dx * dw / w, ox1 = (int64_t)(dx + pw) * dw / w;
        const int64_t oy0 = (int64_t)dy * dh / h, oy1 = (int64_t)(dy + ph) * dh / h;
        /* Source columns count from sx0, the left edge of the surface that was picked, while rows
           count from the top of VRAM. A blit at the area's own size uses nearest, so pixels are
           copied exactly. */
        glBlitFramebuffer((px - sx0) * s, py * s, (px - sx0 + pw) * s, (py + ph) * s, (GLint)ox0,
                          (GLint)oy0, (GLint)ox1, (GLint)oy1, GL_COLOR_BUFFER_BIT,
                          dw == w * s && dh == h * s ? GL_NEAREST : filter);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* Copies rows y..y+h of the whole native-wide surface in slot (w columns) into texture tex of
 * dw x dh pixels, scaled with the given filter when that is not the rows' own size. */
static void copy_wide_rows(GLuint tex, int slot, int y, int w, int h, int dw, int dh,
                           GLenum filter) {
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_in.fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_wide_framebuffer(slot));
    glBlitFramebuffer(0, y * s, w * s, (y + h) * s, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT,
                      dw == w * s && dh == h * s ? GL_NEAREST : filter);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* Copies at the source's full scale, without the window limit that capture applies. tex must
   already have storage, since it is attached as the draw target. slot matters for path 1 only, and
   x for the other path only. */
void gl_interp_copy_into(GLuint tex, int path, int slot, int x, int y, int w, int h) {
    /* This can run before the first capture has created the framebuffer. */
    if (!s_in.fbo) glGenFramebuffers(1, &s_in.fbo);
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    if (path == 1) {
        copy_wide_rows(tex, slot, y, w, h, w * s, h * s, GL_NEAREST);
    } else {
        GLuint src;
        int sx0, ss;
        gl_hiw_display_source(x, w, &src, &sx0, &ss);
        copy_area(tex, x, y, w, h, w * ss, h * ss, GL_NEAREST);
    }
}

/* In high-resolution window mode a capture is no larger than the window's letterboxed box: the
 * captures then hold what the window shows, instead of the whole tile-scale display twice over. */
static void hiw_capture_size(int force43, int* cw, int* ch) {
    int ww = 0, wh = 0;
    if (!gl_hiw_on() || !gl_rs.win) return;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    /* A window with no pixel area gives no usable box, so the requested size stands. */
    if (ww <= 0 || wh <= 0) return;
    int bx, by, bw, bh;
    gl_present_letterbox(ww, wh, force43, &bx, &by, &bw, &bh);
    /* The limit can only shrink, and works per axis: a 2560x1920 capture for a 1440x1080 box
       becomes 1440x1080, while a 640x480 one stays as it is. */
    if (bw < *cw) *cw = bw;
    if (bh < *ch) *ch = bh;
}

/* schedule points at the live state, not a copy, so its contents change with later phases and
   resets. */
void gl_interp_info(GlInterpInfo* out) {
    out->enabled = s_in.enabled;
    out->suspended = s_in.suspended;
    out->flip_aware = s_in.source;
    out->valid = s_in.valid;
    out->w = s_in.w;
    out->h = s_in.h;
    out->path = s_in.path;
    out->source_hz = s_in.source_hz;
    out->schedule = &s_in.schedule;
}

/* One capture source: the VRAM display area (path 0, slot unused) or rows of a native-wide
 * surface (path 1; x is its base, w its width). */
typedef struct CaptureSource {
    int path, slot, x, y, w, h, scale;
} CaptureSource;

/* Takes the source as the next guest frame; when flip-aware, a VBlank without a new frame only
 * advances the flip tracker. */
static void capture(const CaptureSource* src, int linear, int force43, int changed) {
    const int sw = src->w * src->scale, sh = src->h * src->scale;
    int cw = sw, ch = sh;
    hiw_capture_size(force43, &cw, &ch);
    /* The source size is compared as well as the capture size. When the window box limits both,
       two display modes can give equal textures, yet their frames must not be mixed. */
    const int same = cw == s_in.w && ch == s_in.h && sw == s_in.src_w && sh == s_in.src_h &&
                     s_in.path == src->path && force43 == s_in.force43;
    if (!s_in.source) {
        s_in.phase_lo = 0.0;
        s_in.phase_hi = 1.0;
        if (!same) reallocate(cw, ch, sw, sh);
    } else {
        const int fresh = frame_flip_is_new_frame(!same, s_in.valid == 0, changed, src->x, src->y,
                                                  s_in.origin_x, s_in.origin_y);
        /* Updated on duplicates too, before the early return, so the next VBlank is compared with
           this one. */
        s_in.origin_x = src->x;
        s_in.origin_y = src->y;
        /* Runs for new and repeated frames alike, because it also sets the phase range. On a
           duplicate the textures stay as they are and run_phase goes on with the same pair over
           that range. */
        frame_flip_tracker_vblank(&s_in.flip, fresh, &s_in.phase_lo, &s_in.phase_hi);
        if (!fresh) {
            ++s_in.duplicates;
            return;
        }
        gl_pass_note_new_frame(src->x, src->y, src->path, cw, ch);
        if (!same) reallocate(cw, ch, sw, sh);
    }
    /* The first frame goes to 0, the second to the other of 0 and 1, and later ones overwrite the
       older image. For example, with cur 1 and prev 0 the new frame goes into 0, after which prev
       is 1 and cur is 0. */
    const int into = s_in.valid == 0 ? 0 : s_in.valid == 1 ? 1 - s_in.cur : s_in.prev;
    const GLenum filter = linear ? GL_LINEAR : GL_NEAREST;
    if (src->path == 1)
        copy_wide_rows(s_in.tex[into], src->slot, src->y, src->w, src->h, cw, ch, filter);
    else
        copy_area(s_in.tex[into], src->x, src->y, src->w, src->h, cw, ch, filter);
    if (s_in.valid == 0) {
        s_in.valid = 1;
    } else {
        s_in.prev = s_in.cur;
        s_in.valid = 2;
    }
    s_in.cur = into;
    ++s_in.captures;
    /* Remembered for the comparison at the next capture; reallocate has already stored the sizes. */
    s_in.force43 = force43;
    s_in.linear = linear;
    s_in.path = src->path;
}

/* ---- in-between presents ---- */

static void wait_until(uint64_t tick) {
    const uint64_t freq = SDL_GetPerformanceFrequency(), start = SDL_GetPerformanceCounter();
    for (;;) {
        const uint64_t now = SDL_GetPerformanceCounter();
        if (now >= tick) {
            if (now > start) gl_pass_note_idle(now - start);
            return;
        }
        const uint64_t ms = (tick - now) * 1000u / (freq ? freq : 1);
        if (ms >= 2) SDL_Delay((Uint32)(ms - 1));
    }
}

/* Draws the mix of two textures to the window inside the viewport v (x, y, width, height). The
   caller begins and finishes the frame around it. */
static void present_pair(GLuint prev, GLuint cur, float alpha, int mode, const int v[4]) {
    const GLuint prog = gl_rs.interp.id;
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "u_prev"), 0);
    glUniform1i(glGetUniformLocation(prog, "u_curr"), 1);
    glUniform1f(glGetUniformLocation(prog, "u_alpha"), alpha);
    glUniform1i(glGetUniformLocation(prog, "u_blend_mode"), mode);
    glUniform1f(glGetUniformLocation(prog, "u_gamma"), gl_renderer_get_post_gamma());
    glUniform4f(glGetUniformLocation(prog, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
    GlScanlineParams sl;
    /* Scanlines follow the scaled source height, not the texture height, which the window box may
       have reduced. */
    gl_present_scanline_params(s_in.src_h, s_in.src_h, v[3], &sl);
    glUniform1i(glGetUniformLocation(prog, "u_scanline"), sl.on);
    glUniform1f(glGetUniformLocation(prog, "u_scanline_strength"), sl.strength);
    glUniform1f(glGetUniformLocation(prog, "u_scanline_lines"), sl.lines);
    glUniform1f(glGetUniformLocation(prog, "u_scanline_scale"), sl.scale);
    const GLint filter = s_in.linear ? GL_LINEAR : GL_NEAREST;
    const GLuint tex[2] = {prev, cur};
    for (int u = 1; u >= 0; --u) {
        glActiveTexture(GL_TEXTURE0 + (GLenum)u);
        glBindTexture(GL_TEXTURE_2D, tex[u]);
        /* Set at each draw because the textures are created with nearest filtering and the linear
           setting can change between captures without reallocating them. */
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glViewport(v[0], v[1], v[2], v[3]);
    /* Core GL needs a vertex array bound for a draw, even when no attributes are read. */
    glBindVertexArray(gl_rs.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

/* Mixes textures supplied by the caller with plain linear weights, whatever blend mode or hold is
   set. The reported size and the scanline height still come from the last capture. */
void gl_interp_present_images(GLuint prev, GLuint cur, float alpha, const int v[4]) {
    gl_present_begin_frame(v);
    present_pair(prev, cur, alpha, 0, v);
    gl_present_interpolated_done(s_in.w, s_in.h, v);
}

/* PSX_GL_INTERP_DIAG: captures and presents per second, at most every five seconds. */
static void report_cadence(void) {
    const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    /* The first call only records a baseline, so the first report covers a full interval. */
    if (!s_in.diag_t0) {
        s_in.diag_t0 = now;
        s_in.diag_captures = s_in.captures;
        s_in.diag_swaps = s_in.swaps;
        return;
    }
    const double secs = freq ? (double)(now - s_in.diag_t0) / (double)freq : 0.0;
    if (secs < 5.0) return;
    printf(
        "zandrel: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
        (double)(s_in.captures - s_in.diag_captures) / secs,
        (double)(s_in.swaps - s_in.diag_swaps) / secs);
    s_in.diag_t0 = now;
    s_in.diag_captures = s_in.captures;
    s_in.diag_swaps = s_in.swaps;
}

/* The in-between presents of this VBlank, paced to the guest period. */
static int run_phase(const int v[4]) {
    if (s_in.valid == 0) return 0;
    const double freq = (double)SDL_GetPerformanceFrequency();
    if (!frame_interpolation_schedule_begin_phase(
            &s_in.schedule, (double)SDL_GetPerformanceCounter(), freq, s_in.source_hz,
            s_in.target_hz, s_in.phase_lo, s_in.phase_hi))
        return 0;
    gl_pass_phase_begun(v);
    uint64_t t = 0;
    float b = 0.0f;
    int shown = 0;
    for (;;) {
        /* A host that fell behind the phase gets no in-between present; the new frame is still
         * shown once, as it stands at the phase end, rather than not at all. */
        if (!frame_interpolation_schedule_next(&s_in.schedule, (double)SDL_GetPerformanceCounter(),
                                               &t, &b)) {
            /* Ends the loop once something was shown. If nothing was, the current time makes the
               wait below return at once, and the final blend value is presented. */
            if (shown) break;
            t = SDL_GetPerformanceCounter();
            b = (float)s_in.schedule.blend_end;
        }
        wait_until(t);
        latency_ring_mark(2);
        /* The render-pass path gets the first chance at this time; the texture mix is drawn only
           when it returns 0. */
        if (!gl_pass_present_at((double)t, v)) {
            const uint64_t t0 = SDL_GetPerformanceCounter();
            gl_present_begin_frame(v);
            /* With a single capture both inputs are cur, so the mix has nothing older to show.
               Hold uses a weight of 1, which selects the current frame. */
            present_pair(s_in.tex[s_in.valid == 2 ? s_in.prev : s_in.cur], s_in.tex[s_in.cur],
                         s_in.hold ? 1.0f : b, s_in.blend_mode, v);
            gl_present_interpolated_done(s_in.w, s_in.h, v);
            /* Measured after the wait, so the cost covers the drawing and presenting but not the
               idle time. */
            gl_pass_note_present_cost(SDL_GetPerformanceCounter() - t0);
        }
        ++s_in.swaps;
        ++shown;
        latency_ring_mark(3);
    }
    /* The last present can come before the phase ends; waiting out the rest is what holds the
       calling thread to the guest period. */
    wait_until(frame_interpolation_schedule_end(&s_in.schedule));
    if (s_in.diag) report_cadence();
    return 1;
}

/* Takes the VRAM display area as this VBlank's frame, then runs its presents. A missing shader
   program or an empty area returns 0 before the capture, leaving the history untouched. */
int gl_interp_present(int x, int y, int w, int h, int linear, int force43, int changed,
                      const int v[4]) {
    if (!gl_rs.interp.id || w <= 0 || h <= 0) return 0;
    GLuint fbo;
    int sx0, scale;
    gl_hiw_display_source(x, w, &fbo, &sx0, &scale);
    /* The slot is -1 because path 0 reads no wide surface. */
    const CaptureSource src = {0, -1, x, y, w, h, scale};
    capture(&src, linear, force43, changed);
    return run_phase(v);
}

/* Same sequence as gl_interp_present, for a native-wide surface. The width comes from the surface
   itself, and base serves for flip detection, not for the copy, which starts at column 0. */
int gl_interp_present_wide(int slot, int base, int y, int h, int linear, int changed,
                           const int v[4]) {
    const int w = gl_wide_width();
    if (!gl_rs.interp.id || w <= 0 || h <= 0 || !gl_wide_framebuffer(slot)) return 0;
    if (y < 0) y = 0;
    /* Rows past the bottom are cut off, not wrapped as in copy_area. With a VRAM height of 512, y
       400 and h 240 leave 112 rows; a start at or below the bottom leaves none and returns 0. */
    if (y + h > GL_VRAM_H) h = GL_VRAM_H - y;
    if (h <= 0) return 0;
    const CaptureSource src = {1, slot, base, y, w, h, gl_rs.out_scale > 0 ? gl_rs.out_scale : 1};
    capture(&src, linear, 0, changed);
    return run_phase(v);
}
