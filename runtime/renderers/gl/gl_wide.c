/* OpenGL native-wide surfaces: up to four targets wider than the 4:3 picture (one per
 * framebuffer base), the back-end slots that size, select, clear and read them, how a batch is
 * drawn a second time into the current target (x offset, view padding, backdrop stretch), and
 * the fast mode that copies the 4:3 centre from the internal-resolution surface. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "gpu_widescreen.h"

/* The initialiser of s_w lists a -1 base for each slot, so raising this count needs more entries
   there; the added ones would start at 0. */
#define GL_WIDE_SLOTS 4

typedef struct GlWide {
    /* Unscaled pixels: w is the full target width (0 while native-wide is off) and off the margin
       on each side of the 4:3 window. With w 424 and off 52 the window is 424 - 104 = 320 wide. */
    int w, off;
    int cur, cur_base; /* current slot (-1 none) and its base x */
    /* The shift and pads are held at 0 while the view is disabled, so drawing code can use them
       without testing view_enabled. */
    int view_enabled, view_shift, pad_left, pad_right;
    /* A non-zero fbo is what marks a slot as taken; the three names of a slot are created and
       freed together. */
    GLuint fbo[GL_WIDE_SLOTS], tex[GL_WIDE_SLOTS], rb[GL_WIDE_SLOTS];
    int base[GL_WIDE_SLOTS];
    /* Non-zero between gl_wide_full_width_begin and gl_wide_full_width_end; gl_wide_wants then
       turns flat batches away from the target. */
    int suppress;
    int limit_logged;
    /* Stretched draws and gated primitives counted since the last present snapshot, which zeroes
       both. */
    int32_t bdg_applied, bdg_prims;
} GlWide;

static GlWide s_w = {.cur = -1, .base = {-1, -1, -1, -1}};
GlWideCounters gl_wide_counters;

static double now_ms(void) {
    return (double)SDL_GetPerformanceCounter() * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

/* Falls back to 1, so sizes multiplied by it never collapse to zero and the half-pixel shifts can
   divide by it. */
static int scale(void) { return gl_rs.out_scale > 0 ? gl_rs.out_scale : 1; }
/* Zero or negative when the margins use up the whole width, which is why the stretch, copy and
   full-width code tests the result first. */
static int window_w(void) { return s_w.w - 2 * s_w.off; }

int gl_wide_width(void) { return s_w.w; }
int gl_wide_has_target(void) { return s_w.cur >= 0; }

static void free_slot(int i) {
    /* Without a context no GL call is made, but the names are still dropped below, so the slot
       becomes free either way. */
    if (gl_rs.ctx) {
        if (s_w.fbo[i]) glDeleteFramebuffers(1, &s_w.fbo[i]);
        if (s_w.tex[i]) glDeleteTextures(1, &s_w.tex[i]);
        if (s_w.rb[i]) glDeleteRenderbuffers(1, &s_w.rb[i]);
    }
    s_w.fbo[i] = s_w.tex[i] = s_w.rb[i] = 0;
    s_w.base[i] = -1;
}

static void free_all(void) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i) free_slot(i);
    /* The current index would otherwise point at a slot that has no framebuffer. */
    s_w.cur = -1;
}

void gl_wide_forget_objects(void) {
    free_all();
    s_w.w = s_w.off = 0;
    s_w.view_enabled = s_w.view_shift = s_w.pad_left = s_w.pad_right = 0;
    s_w.limit_logged = 0;
}

int gl_wide_find(int base) {
    /* No width means no targets, whatever the base. */
    if (s_w.w <= 0) return -1;
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (s_w.fbo[i] && s_w.base[i] == base) return i;
    return -1;
}

/* Passes sizes in real pixels, already multiplied by the output scale, and skips free slots. */
void gl_wide_each_target(void (*fn)(GLuint fbo, int w, int h)) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (s_w.fbo[i]) fn(s_w.fbo[i], s_w.w * scale(), GL_VRAM_H * scale());
}

GLuint gl_wide_texture(int slot) { return slot >= 0 && slot < GL_WIDE_SLOTS ? s_w.tex[slot] : 0; }

GLuint gl_wide_framebuffer(int slot) {
    return slot >= 0 && slot < GL_WIDE_SLOTS ? s_w.fbo[slot] : 0;
}

/* The slot holding base, created black in the first free slot when missing; -1 when it cannot
 * exist (the GPU limit, four other bases, an incomplete framebuffer). */
static int slot_for(int base) {
    if (s_w.w <= 0) return -1;
    const int found = gl_wide_find(base);
    if (found >= 0) return found;
    const int s = scale(), pw = s_w.w * s, ph = GL_VRAM_H * s;
    /* A gl_max_dim of 0 or less skips the test. Both sides are checked after scaling: a width of
       424 at 8x needs 3392 pixels. */
    if (gl_rs.gl_max_dim > 0 && (gl_rs.gl_max_dim < pw || gl_rs.gl_max_dim < ph)) {
        /* Logged once per configured width, since this path can be reached on each clear or target
           change; a new width rearms the message. */
        if (!s_w.limit_logged)
            printf(
                "zandrel: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; "
                "presenting 4:3\n",
                pw, ph, s, gl_rs.gl_max_dim);
        s_w.limit_logged = 1;
        return -1;
    }
    int i = 0;
    while (i < GL_WIDE_SLOTS && s_w.fbo[i]) ++i;
    /* No slot is evicted for a new base. Slots come free again when the width changes, the mode is
       turned off or the objects are forgotten. */
    if (i == GL_WIDE_SLOTS) return -1;
    glGenTextures(1, &s_w.tex[i]);
    glBindTexture(GL_TEXTURE_2D, s_w.tex[i]);
    /* Only allocates storage: the contents are undefined until the clear at the end of this
       function. */
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &s_w.rb[i]);
    glBindRenderbuffer(GL_RENDERBUFFER, s_w.rb[i]);
    /* The stencil carries the mask bit of each pixel, in step with alpha, as clear_rows writes it. */
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, pw, ph);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &s_w.fbo[i]);
    glBindFramebuffer(GL_FRAMEBUFFER, s_w.fbo[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_w.tex[i], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              s_w.rb[i]);
    /* On failure the framebuffer is unbound first, then free_slot releases all three objects so
       the slot can be tried again. */
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        free_slot(i);
        return -1;
    }
    /* glClear obeys the scissor box and the stencil write mask, so both are opened up; otherwise
       part of the new surface could keep undefined contents. */
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, pw, ph);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glStencilMask(255);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    /* The base is recorded only once the framebuffer is complete, so gl_wide_find cannot return a
       half-built slot. */
    s_w.base[i] = base;
    ++gl_wide_counters.fbo_creates;
    return i;
}

/* ---- slots 32-39 ---- */

void glb_wide_configure(int width, int offset) {
    if (!gl_rs.raster_ok) return;
    const double t0 = now_ms();
    ++gl_wide_counters.cfgs;
    if (gl_rs.fb_mode != GL_TRIANGLES) gl_flush_flat_batch();
    /* Queued textured primitives go out while the old width, offset and targets still apply. */
    gl_flush_tex_batch();
    /* A width below 1 turns native-wide off and frees the targets. */
    if (width < 1) {
        free_all();
        s_w.w = s_w.off = 0;
    } else {
        /* The same width keeps the targets, their contents and the current selection, and only the
           offset changes. A new width frees them all and leaves no current target until
           glb_wide_set_target runs again. */
        if (width != s_w.w) {
            free_all();
            s_w.limit_logged = 0;
        }
        s_w.w = width;
        s_w.off = offset;
    }
    gl_wide_counters.ms += now_ms() - t0;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    /* Arguments are zeroed when disabled, so repeated disabling calls with different values
       compare equal below and cost no flush. */
    const int e = enabled != 0, sh = e ? shift : 0, pl = e ? pad_left : 0, pr = e ? pad_right : 0;
    if (e == s_w.view_enabled && sh == s_w.view_shift && pl == s_w.pad_left && pr == s_w.pad_right)
        return;
    /* The view is read when a batch is drawn, not when it is queued, so pending batches must go
       out before it changes. */
    gl_flush_batches();
    s_w.view_enabled = e;
    s_w.view_shift = sh;
    s_w.pad_left = pl;
    s_w.pad_right = pr;
}

void glb_wide_set_target(int base) {
    if (!gl_rs.raster_ok) {
        s_w.cur = -1;
        return;
    }
    const double t0 = now_ms();
    ++gl_wide_counters.sets;
    /* Pending batches belong to the previous target and must be drawn before the selection moves. */
    gl_flush_batches();
    /* This may create the target. On failure it is -1, and gl_wide_wants then refuses every batch
       although cur_base is still updated. */
    s_w.cur = slot_for(base);
    s_w.cur_base = base;
    gl_wide_counters.ms += now_ms() - t0;
}

void glb_wide_disable_target(void) {
    gl_flush_batches();
    s_w.cur = -1;
}

/* Clears rows [y, y + h) of a target, columns [c0, c1) in target pixels. */
static void clear_rows(int slot, int y, int h, int c0, int c1, uint16_t colour) {
    const int s = scale();
    /* Rows are scaled, then clipped to the surface: y -8 and h 16 at 2x give -16 to 16, clipped to
       0 to 16. Nothing is cleared when no row or column remains. */
    int r0 = y * s, r1 = (y + h) * s;
    if (r0 < 0) r0 = 0;
    if (r1 > GL_VRAM_H * s) r1 = GL_VRAM_H * s;
    if (r1 <= r0 || c1 <= c0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, s_w.fbo[slot]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, r0, c1 - c0, r1 - r0);
    /* Colour is 15-bit with red in the low five bits, each channel divided by 31; bit 15 becomes
       alpha. 0x7C1F gives red 1, green 0, blue 1, alpha 0. */
    glClearColor((float)(colour & 31) / 31.0f, (float)((colour >> 5) & 31) / 31.0f,
                 (float)((colour >> 10) & 31) / 31.0f, (colour & 0x8000) ? 1.0f : 0.0f);
    /* The stencil must repeat bit 15, because later draws test the mask through the stencil and
       not through alpha. */
    glClearStencil((colour & 0x8000) ? 1 : 0);
    glStencilMask(255);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    /* Leaves the scissor off and framebuffer 0 bound, so the caller cannot count on its earlier
       binding. */
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    /* Ablation mode 1 switches off these clears as well as drawing into the target. */
    if (!gl_rs.raster_ok || gl_renderer_get_ws_ablate() == 1) return;
    const double t0 = now_ms();
    ++gl_wide_counters.clears;
    gl_flush_tex_batch();
    /* A clear creates a missing target, without making it the current one. */
    const int slot = slot_for(base);
    if (slot >= 0) clear_rows(slot, y, h, 0, s_w.w * scale(), colour);
    gl_wide_counters.ms += now_ms() - t0;
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    if (!gl_rs.raster_ok || gl_renderer_get_ws_ablate() == 1 || s_w.off <= 0) return;
    const double t0 = now_ms();
    ++gl_wide_counters.clears;
    gl_flush_batches();
    const int slot = slot_for(base);
    const int width = s_w.w * scale(), margin = s_w.off * scale();
    /* The margins must leave a window between them. With w 424 and off 52 at 2x, width is 848 and
       margin 104, so the strips are 0 to 104 and 744 to 848. */
    if (slot >= 0 && 2 * margin < width) {
        /* Bit 0 of flags selects the left margin and bit 1 the right; both may be set. */
        if (flags & 1) clear_rows(slot, y, h, 0, margin, colour);
        if (flags & 2) clear_rows(slot, y, h, width - margin, width, colour);
    }
    gl_wide_counters.ms += now_ms() - t0;
}

/* Fast mode: VRAM columns [base, base + c) of the internal-resolution surface into the
 * target's 4:3 window, all rows. */
void gl_wide_blit_center(int slot) {
    const int c = window_w();
    /* Outside fast mode, or with a view enabled, the centre is left as the batches drew it. */
    if (slot < 0 || !gl_renderer_get_wide_fast() || s_w.view_enabled || s_w.w < 1 || c <= 0) return;
    const int s = scale();
    const int base = s_w.base[slot];
    /* Columns past the right edge of VRAM are not copied (the window lies inside VRAM). */
    const int x0 = base < 0 ? 0 : base, x1 = base + c > GL_VRAM_W ? GL_VRAM_W : base + c;
    GLuint src = gl_rs.hr_fbo;
    int sx0 = 0, hs = gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1;
    /* The call may replace the source framebuffer, its first column and its scale, so the source
       coordinates below are taken relative to sx0 and multiplied by hs. */
    if (x1 > x0) gl_hiw_display_source(x0, x1 - x0, &src, &sx0, &hs);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_w.fbo[slot]);
    /* An enabled scissor would clip the blit. */
    glDisable(GL_SCISSOR_TEST);
    if (x1 > x0) {
        /* A clipped left edge moves the destination by the same amount. With off 52 at 2x, base
           320 starts at 104, while base -10 gives x0 0 and starts at (52 + 10) * 2 = 124. */
        const int d0 = (s_w.off + x0 - base) * s;
        /* Source and target scales may differ, in which case the blit also resizes; nearest
           filtering keeps hard pixel edges. */
        glBlitFramebuffer((x0 - sx0) * hs, 0, (x1 - sx0) * hs, GL_VRAM_H * hs, d0, 0,
                          d0 + (x1 - x0) * s, GL_VRAM_H * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* Target pixels as 0xAARRGGBB, alpha forced to 0xFF; rows from r0, count n. */
static void read_rows(int slot, int r0, int n, uint32_t* out, int pitch) {
    const int width = s_w.w * scale();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_w.fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int r = 0; r < n; ++r) {
        /* Read one row at a time because pitch is in bytes and may be larger than the row. */
        uint32_t* row = (uint32_t*)((uint8_t*)out + (size_t)r * (size_t)pitch);
        glReadPixels(0, r0 + r, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, row);
        /* Alpha in the target holds the mask bit, not opacity, so it is overwritten for display. */
        for (int c = 0; c < width; ++c) row[c] |= 0xFF000000u;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int glb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!out || !gl_rs.raster_ok || !gl_rs.ctx || s_w.w <= 0) return 0;
    /* Looks up only: reading a base that has no target returns 0 and creates nothing. */
    const int slot = gl_wide_find(base);
    if (slot < 0) return 0;
    gl_renderer_flush_cpu_uploads();
    /* In fast mode batches inside the window were never drawn here, so the centre has to be copied
       in before the read. */
    gl_wide_blit_center(slot);
    glFinish();
    const int s = scale();
    int r0 = y * s;
    if (r0 < 0) r0 = 0;
    int n = h * s;
    if (n > GL_VRAM_H * s - r0) n = GL_VRAM_H * s - r0;
    if (n <= 0) return 0;
    read_rows(slot, r0, n, out, pitch);
    /* Returns the number of pixels written, with 0 for nothing to show. */
    return n * s_w.w * s;
}

int glb_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base) {
    if (!out || !gl_rs.raster_ok || !gl_rs.ctx || s_w.w <= 0) return 0;
    const int slot = gl_wide_find(base);
    if (slot < 0) return 0;
    gl_flush_tex_batch();
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    gl_wide_blit_center(slot);
    glFinish();
    const int w = s_w.w * scale();
    int h = GL_VRAM_H * scale();
    /* Capacity counts pixels, and 0 or less means no limit. Only whole rows are kept: 100000
       pixels at width 848 give 117 rows. The 64-bit product avoids overflow in the comparison. */
    if (capacity > 0 && (int64_t)capacity < (int64_t)w * h) h = capacity / w;
    if (h <= 0) return 0;
    read_rows(slot, 0, h, out, w * 4);
    if (width) *width = w;
    if (height) *height = h;
    return w * h;
}

/* ---- drawing into the current target ---- */

/* Backdrop gate of a textured primitive (0 none, 1 stretch, 2 textured edge). */
int gl_wide_prim_gate(const float* xs, int n) {
    if (s_w.w <= 0 || !g_ws_bd_stretch_on) return 0;
    /* In phase mode the GPU side decides and the coordinates are ignored; the position test below
       yields only 0 or 1. */
    if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
    const int c = window_w();
    if (c <= 0 || psx_ws_prim_is_tagged()) return 0;
    /* Every vertex must lie in the window widened by the threshold. With base 320, window 320 and
       threshold 16 that is 304 to 656, and one vertex outside rejects the primitive. */
    const float lo = (float)(s_w.cur_base - g_ws_bd_phase_thresh);
    const float hi = (float)(s_w.cur_base + c + g_ws_bd_phase_thresh);
    for (int i = 0; i < n; ++i)
        if (xs[i] < lo || xs[i] > hi) return 0;
    return 1;
}

int gl_wide_line_gate(void) {
    return s_w.w > 0 && g_ws_bd_stretch_on && gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
}

/* Backdrop stretch of a gate: scale (negative selects the edge stretch) and centre. */
void gl_wide_bd_scale(int gate, float* k, float* centre) {
    *k = 1.0f;
    *centre = 0.0f;
    const int c = window_w();
    if (gate == 0 || !g_ws_bd_stretch_on || s_w.w <= 0 || c <= 0) return;
    /* A percentage below 1 means filling the target: 424 / 320 = 1.325. Otherwise 120 gives 1.2. */
    const float f =
        g_ws_bd_stretch_pct < 1 ? (float)s_w.w / (float)c : (float)g_ws_bd_stretch_pct / 100.0f;
    if (gate == 2) {
        /* The sign is only a selector, the magnitude is the scale: an edge percentage of 110 gives
           -1.1, and one below 1 falls back to the backdrop scale. */
        const int32_t edge_pct = gpu_ws_nw_textured_edge_percentage();
        *k = -(edge_pct >= 1 ? (float)edge_pct / 100.0f : f);
    } else {
        *k = f;
    }
    *centre = (float)s_w.cur_base + (float)c / 2.0f;
}

/* Whether a batch spanning VRAM x [xmin, xmax] also goes into the current target. flat: the
 * flat batch (its own suppression, and the fast shortcut only while stretching is off). */
int gl_wide_wants(float xmin, float xmax, int gate, int flat) {
    if (s_w.cur < 0 || gl_renderer_get_ws_ablate() == 1) return 0;
    if (flat && s_w.suppress) return 0;
    /* A stretched batch can leave the window even if its VRAM span lies inside it, so the shortcut
       is limited to unstretched ones. */
    const int shortcut_ok = flat ? !g_ws_bd_stretch_on : gate == 0;
    if (shortcut_ok && gl_renderer_get_wide_fast() && s_w.view_shift == 0) {
        const float lo = (float)s_w.cur_base, hi = (float)(s_w.cur_base + window_w());
        /* Skipped because gl_wide_blit_center supplies these pixels. Rounding outward keeps
           batches that touch a margin: with a window of 320 to 640, an xmin of 319.5 floors to 319
           and is drawn. */
        if (floorf(xmin) >= lo && ceilf(xmax) <= hi) return 0;
    }
    return 1;
}

/* Binds the current target for program p's draw of the bound batch; 0 when the draw is to be
 * skipped (ablation mode 2). */
int gl_wide_target_begin(const GlProgram* p, int gate) {
    const unsigned ablate = gl_renderer_get_ws_ablate();
    const int s = scale();
    /* Ablation mode 3 leaves the bound framebuffer alone, so the second pass runs without
       switching to the target. */
    if (ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, s_w.fbo[s_w.cur]);
    glViewport(0, 0, s_w.w * s, GL_VRAM_H * s);
    glEnable(GL_SCISSOR_TEST);
    const int y1 = gl_rs.area_y1 < 0 ? 0 : gl_rs.area_y1;
    const int y2 = gl_rs.area_y2 > GL_VRAM_H - 1 ? GL_VRAM_H - 1 : gl_rs.area_y2;
    const int cols = s_w.w - s_w.pad_right - s_w.pad_left;
    /* Negative sizes are a GL error, so crossed pads or an inverted drawing area become an empty
       box. A width of 424 with pads 20 and 30 leaves 374 columns. */
    glScissor(s_w.pad_left * s, y1 * s, (cols > 0 ? cols : 0) * s,
              (y2 >= y1 ? y2 - y1 + 1 : 0) * s);
    gl_pass_clip_scissor(s, 1);
    /* Maps VRAM x to target x: with base 320, off 52 and no shift it is -268, so x 320 lands on
       column 52, the window's left edge. */
    const int xoff = s_w.view_shift + s_w.off - s_w.cur_base;
    /* Above a 1x surface (high-resolution window mode) the target takes its own sub-pixel shift. */
    if (s != gl_rs.hr_scale) glUniform2f(p->u_shift, 0.5f / (float)s, 0.5f / (float)s);
    glUniform1f(p->u_xoff, (float)xoff);
    glUniform1f(p->u_xhalf, (float)s_w.w / 2.0f);
    if (p->u_fragx >= 0) glUniform1i(p->u_fragx, xoff);
    float k, centre;
    gl_wide_bd_scale(gate, &k, &centre);
    /* Counts draws, not primitives; gl_wide_count_gated_prim counts those. */
    if (k != 1.0f) ++s_w.bdg_applied;
    glUniform1f(p->u_xscale, k);
    glUniform1f(p->u_xcenter, centre);
    /* In mode 2 the state has already been changed, so gl_wide_target_end is still needed to put
       it back. */
    return ablate != 2;
}

/* Uniforms stay with their program, so p must be the same program as in begin and still in use.
   Viewport and scissor keep the target's values. */
void gl_wide_target_end(const GlProgram* p) {
    glUniform2f(p->u_shift, gl_rs.shift_x, gl_rs.shift_y);
    glUniform1f(p->u_xoff, 0.0f);
    glUniform1f(p->u_xhalf, (float)GL_VRAM_W / 2.0f);
    glUniform1f(p->u_xscale, 1.0f);
    glUniform1f(p->u_xcenter, 0.0f);
    if (p->u_fragx >= 0) glUniform1i(p->u_fragx, 0);
    if (gl_renderer_get_ws_ablate() != 3) glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.hr_fbo);
}

void gl_wide_count_gated_prim(void) { ++s_w.bdg_prims; }

/* A flat rectangle spanning the target's whole 4:3 window (a background clear) is drawn across
 * the whole target; its own triangles skip the target. begin/end bracket adding them. */
int gl_wide_full_width_begin(int x, int w) {
    const int c = window_w();
    /* The rectangle must reach both window edges: with base 320 and window 320, x 320 and w 320
       passes, while x 330 fails however wide it is. */
    if (s_w.cur < 0 || c < 1 || x > s_w.cur_base || x + w - s_w.cur_base < c) return 0;
    /* Earlier primitives keep their own native-wide pass. */
    gl_flush_flat_batch();
    /* Returning 1 obliges the caller to call gl_wide_full_width_end, or flat batches stay shut out
       of the target. */
    s_w.suppress = 1;
    return 1;
}

void gl_wide_full_width_end(int y, int h, uint16_t colour, int semi) {
    /* Reset before the early return, so a skipped rectangle does not leave suppression on. */
    s_w.suppress = 0;
    if (gl_renderer_get_ws_ablate() == 1 || s_w.cur < 0) return;
    const int s = scale();
    GlFlatVertex v[6];
    /* Two triangles given directly in target columns 0 to w, which is why u_xoff is 0 for this
       draw. */
    const float xs[6] = {0, (float)s_w.w, 0, (float)s_w.w, 0, (float)s_w.w};
    const float ys[6] = {(float)y, (float)y,       (float)(y + h),
                         (float)y, (float)(y + h), (float)(y + h)};
    for (int i = 0; i < 6; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].r = gl_chan(colour);
        v[i].g = gl_chan(colour >> 5);
        v[i].b = gl_chan(colour >> 10);
        /* Alpha takes the current mask-set state; bit 15 of colour is not used. */
        v[i].a = gl_rs.mask_set ? 1.0f : 0.0f;
        v[i].tri[0] = v[i].tri[1] = v[i].tri[2] = v[i].tri[3] = v[i].tri2 = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s_w.fbo[s_w.cur]);
    glViewport(0, 0, s_w.w * s, GL_VRAM_H * s);
    /* The rectangle covers margins and padding too, so no scissor applies. */
    glDisable(GL_SCISSOR_TEST);
    /* A negative semi means opaque; other values select the blend mode. */
    if (semi < 0)
        glDisable(GL_BLEND);
    else
        gl_apply_psx_blend(semi);
    gl_stencil_for_draw(gl_rs.mask_check, gl_rs.mask_set);
    glUseProgram(gl_rs.geo.id);
    glUniform1i(gl_rs.geo.u_semimode, semi < 0 ? 0 : semi);
    glUniform1f(gl_rs.geo.u_xoff, 0.0f);
    glUniform1f(gl_rs.geo.u_xhalf, (float)s_w.w / 2.0f);
    if (s != gl_rs.hr_scale) glUniform2f(gl_rs.geo.u_shift, 0.5f / (float)s, 0.5f / (float)s);
    glBindVertexArray(gl_rs.flat_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.flat_vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    /* The geometry program is shared with draws into the internal-resolution surface, which need
       the VRAM mapping back. */
    glUniform1f(gl_rs.geo.u_xoff, 0.0f);
    glUniform1f(gl_rs.geo.u_xhalf, (float)GL_VRAM_W / 2.0f);
    glUniform2f(gl_rs.geo.u_shift, gl_rs.shift_x, gl_rs.shift_y);
    gl_restore_state();
}

/* Each present hands the gate's counters to the GPU, which the debug server asks. */
void gl_wide_present_snapshot(void) {
    const GpuWsBackdropGate gate = {
        .applied = s_w.bdg_applied,
        .prims = s_w.bdg_prims,
        .clearx = -999999,
        .cur = s_w.cur >= 0 ? (int32_t)s_w.fbo[s_w.cur] : 0,
        .base = s_w.cur_base,
        .w = s_w.w,
        .off = s_w.off,
    };
    gpu_ws_note_backdrop_gate(&gate);
    /* Zeroed after the hand-over, so each snapshot covers one present interval. */
    s_w.bdg_applied = s_w.bdg_prims = 0;
}
