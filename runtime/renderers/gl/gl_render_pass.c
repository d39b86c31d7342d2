/* OpenGL render-pass support: the refusal test and planner, the backup and journals that put the
 * GPU's and the CPU's VRAM back after a pass, the two image generations (one rendered during a
 * guest frame, the other shown between it and the next), their presents and PNG dumps. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <SDL3/SDL_timer.h>

#include "debug_png.h"
#include "frame_interpolation_schedule.h"
#include "gl_internal.h"
#include "gl_render_pass.h"
#include "psx_latency_rings.h"
#include "render_pass_guard.h"
#include "render_pass_plan.h"
#include "psx_env.h"

/* A pass runs between a begin and an end: the begin saves a VRAM rectangle, the drawing in between
   changes it, and the end captures the resulting picture and puts GPU pixels, CPU pixels and
   coherence marks back. Captured pictures gather, ordered by phase, in the generation that is not
   on show. When the next guest frame matches that generation, the start of its phase swaps the
   two, and later presents blend the two images around the current time. Measured pass, present and
   idle times feed the planner that picks the phases. All of it lives in one static struct, and
   only one pass can be active. */
#define PGEN_IMAGES 17
#define IMAGE_BUDGET_BYTES 268435456.0 /* two generations within 256 MiB */

/* A set of pictures of one display area. x to h are in VRAM pixels, while cw and ch are the size
   of the captured textures. */
typedef struct PassGen {
    /* valid is set once image 0 exists. promoted is set when the generation goes on show, after
       which no image may be added. */
    int valid, promoted;
    int x, y, w, h, cw, ch, path;
    uint32_t n;
    /* Ascending, with phases[0] always 0 for the guest frame's own picture. */
    uint32_t phases[PGEN_IMAGES];
    GLuint order[PGEN_IMAGES]; /* texture of each image, in phase order */
    uint32_t frames;
    /* Start and length in performance-counter ticks, known only from promotion on. */
    double base, span;
} PassGen;

/* A saved VRAM rectangle of the GPU side: scaled colour with depth-stencil, and the raw 16-bit
 * copy at 1x. */
typedef struct RectSave {
    GLuint fbo, tex, rb, raw_fbo, raw_tex;
    int sw, sh, w, h;
} RectSave;

/* The marks that say which copy of VRAM is current and which tiles need presenting. Restored
   pixels with the pass's marks would cause wrong uploads or needless presents, so both go back
   together. */
typedef struct CoherenceSave {
    GlDirtyRect pack_dirty, cpu_dirty, stencil_stale;
    int gpu_dirty, stencil_valid;
    uint64_t present_dirty[GL_VRAM_H / 16];
} CoherenceSave;

static struct {
    PassGen gen[2];
    int cur; /* the generation being shown */
    /* Owns the textures; PassGen.order only refers to them, in an order that changes as images are
       inserted. */
    GLuint tex[2][PGEN_IMAGES];
    int alloc_w[2], alloc_h[2];
    /* Set when a new guest frame matches the finished generation, used up when its phase begins. */
    int promote;
    uint64_t promotions, presents, blends, expired, unmatched, early, late, rewarms;
    /* Backup of the pass rectangle. */
    RectSave backup;
    GLuint wide_fbo, wide_tex, wide_rb;
    int wide_w, wide_h, wide_slot, wide_y, wide_rows;
    uint16_t* cpu;
    /* Counted in pixels, not bytes. */
    size_t cpu_cap;
    CoherenceSave coh;
    /* What the backup was taken of; a later pass may reuse it only if all six values still match. */
    int bx, by, bw, bh, bscale, bwide;
    int valid, reused;
    uint64_t reused_count;
    /* The pass. */
    int active, x, y, w, h;
    /* allocs counts created GPU objects, and comparing it with its value at the start of a pass
       shows whether that pass paid for allocations. leaks counts writes that could not be undone
       and were refused. */
    uint64_t allocs, allocs_at_begin, leaks;
    /* Slot i belongs to entry i of cpu_journal, which holds the position for both. */
    RectSave journal[RENDER_PASS_JOURNAL_SLOTS];
    int journal_n;
    uint64_t journal_total;
    RenderPassJournal cpu_journal;
    uint8_t *verify_before, *verify_after;
    size_t verify_cap;
    int verify_ok;
    /* Planner accounts, in ticks. */
    double idle, pass, present, last_idle, last_pass, last_present, present_cost;
    uint32_t intervals;
    RenderPassCostModel cost;
    /* Capture size for which the cost model was learned. */
    int cost_w, cost_h;
    int budget_pct;
    int refuse; /* -1 until read */
    int verify; /* -1 until read */
    /* Dumps. */
    char dump_dir[400];
    int dump_left;
    uint64_t dump_no;
    int v[4]; /* window rectangle of the last phase */
} s_p = {.wide_slot = -1, .verify_ok = 1, .budget_pct = -1, .refuse = -1, .verify = -1};

/* Read once and kept, so the message appears at most once. */
static int refused_by_switch(void) {
    if (s_p.refuse < 0) {
        const char* e = psx_env("PSX_RENDER_PASS_REFUSE");
        s_p.refuse = e && *e && strcmp(e, "0") != 0;
        if (s_p.refuse)
            fprintf(
                stderr,
                "zandrel: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_p.refuse;
}

static int verify_on(void) {
    if (s_p.verify < 0) {
        const char* e = psx_env("PSX_RENDER_PASS_VERIFY");
        s_p.verify = e && strcmp(e, "0") != 0;
    }
    return s_p.verify;
}

void gl_renderer_pass_force_refuse(int on) {
    (void)refused_by_switch(); /* the environment is read once, before the switch is set */
    /* Replaces what the environment said, in both directions. */
    s_p.refuse = on != 0;
}

/* Returns 0 when a pass may run, otherwise a reason: 1 without a usable renderer or interpolation,
   2 when a mode or the switch forbids passes, 6 when interpolation has no valid image yet. */
int gl_renderer_pass_unavailable(void) {
    GlInterpInfo in;
    gl_interp_info(&in);
    /* Written as a negated comparison so that a NaN rate is refused too; the planner divides by
       it. */
    if (!gl_rs.ctx || !gl_rs.raster_ok || !in.enabled || in.suspended || !in.flip_aware ||
        !(in.source_hz > 0.0))
        return 1;
    if (gl_rs.cpu_auth_dual || refused_by_switch() || gl_hiw_on()) return 2;
    if (in.valid == 0) return 6;
    return 0;
}

int gl_renderer_pass_ready(void) { return gl_renderer_pass_unavailable() == 0; }

/* ---- images ---- */

static int scale(void) { return gl_rs.hr_scale > 0 ? gl_rs.hr_scale : 1; }

static uint32_t image_limit(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    /* Images per generation at 4 bytes a pixel, with both generations counted. At 1280 x 960 the
       budget allows 27, cut to 17; at 2560 x 1920 it allows 6. Doubles keep the product from
       overflowing. */
    const double n = floor(IMAGE_BUDGET_BYTES / (2.0 * (double)w * (double)h * 4.0));
    return n > PGEN_IMAGES ? PGEN_IMAGES : (uint32_t)n;
}

static GLuint new_texture(GLenum internal, int w, int h, GLenum format, GLenum type) {
    ++s_p.allocs;
    return gl_make_texture(internal, w, h, format, type, GL_NEAREST);
}

/* Any order list that still names these textures becomes stale, so the generation must be emptied
   or invalidated along with this. */
static void free_generation_textures(int g) {
    for (int i = 0; i < PGEN_IMAGES; ++i)
        if (s_p.tex[g][i]) glDeleteTextures(1, &s_p.tex[g][i]);
    memset(s_p.tex[g], 0, sizeof s_p.tex[g]);
    s_p.alloc_w[g] = s_p.alloc_h[g] = 0;
}

/* Texture i of generation g at the capture size (created on first use); 0 when it cannot be. */
static GLuint reserve_image(int g, uint32_t i, int w, int h) {
    if (i >= image_limit(w, h)) return 0;
    /* All images of a generation share one size, so a new size discards the whole set. */
    if (s_p.alloc_w[g] != w || s_p.alloc_h[g] != h) {
        free_generation_textures(g);
        s_p.alloc_w[g] = w;
        s_p.alloc_h[g] = h;
    }
    if (!s_p.tex[g][i]) s_p.tex[g][i] = new_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    return s_p.tex[g][i];
}

/* The texture of generation g not yet used by any of its images. */
static GLuint spare_image(int g) {
    PassGen* pg = &s_p.gen[g];
    /* Insertion moves textures about in the phase order, so an index says nothing about use and
       every image has to be checked. Textures before the first free one exist already; at most one
       is created here. */
    for (uint32_t i = 0; i < PGEN_IMAGES; ++i) {
        GLuint t = reserve_image(g, i, pg->cw, pg->ch);
        if (!t) return 0;
        int used = 0;
        for (uint32_t k = 0; k < pg->n; ++k) used |= pg->order[k] == t;
        if (!used) return t;
    }
    return 0;
}

static void capture_into(const PassGen* pg, GLuint tex) {
    int slot = -1;
    if (pg->path == 1) {
        /* The slot is looked up at each capture, because the surface belonging to this base may
           have changed. The centre is copied in before the capture so that the wide image is
           complete. */
        slot = gl_wide_find(pg->x);
        if (slot >= 0) gl_wide_blit_center(slot);
    }
    gl_interp_copy_into(tex, pg->path, slot, pg->x, pg->y, pg->path == 1 ? gl_wide_width() : pg->w,
                        pg->h);
}

/* Drops both generations but keeps their textures for the next ones. */
void gl_pass_invalidate(void) {
    s_p.gen[0].valid = s_p.gen[1].valid = 0;
    s_p.gen[0].promoted = s_p.gen[1].promoted = 0;
    s_p.promote = 0;
}

/* ---- GPU rectangle saves ---- */

static void rect_save_delete(RectSave* r) {
    if (r->fbo) glDeleteFramebuffers(1, &r->fbo);
    if (r->raw_fbo) glDeleteFramebuffers(1, &r->raw_fbo);
    if (r->tex) glDeleteTextures(1, &r->tex);
    if (r->raw_tex) glDeleteTextures(1, &r->raw_tex);
    if (r->rb) glDeleteRenderbuffers(1, &r->rb);
    /* A zeroed save has no framebuffer, which makes rect_save_make build it anew. */
    memset(r, 0, sizeof *r);
}

/* (Re)creates the save objects for w x h VRAM pixels at the current scale; 0 on failure. */
static int rect_save_make(RectSave* r, int w, int h) {
    const int s = scale();
    /* The scaled size is compared as well, so a change of scale rebuilds a save of the same VRAM
       size. */
    if (r->fbo && r->w == w && r->h == h && r->sw == w * s && r->sh == h * s) return 1;
    rect_save_delete(r);
    r->w = w;
    r->h = h;
    r->sw = w * s;
    r->sh = h * s;
    r->tex = new_texture(GL_RGBA8, r->sw, r->sh, GL_RGBA, GL_UNSIGNED_BYTE);
    /* An integer format keeps all 16 bits exactly, without conversion to colour. */
    r->raw_tex = new_texture(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    glGenRenderbuffers(1, &r->rb);
    glBindRenderbuffer(GL_RENDERBUFFER, r->rb);
    /* OpenGL copies stencil between framebuffers only if their depth-stencil formats are equal. */
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, r->sw, r->sh);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    ++s_p.allocs;
    glGenFramebuffers(1, &r->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, r->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, r->rb);
    int ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenFramebuffers(1, &r->raw_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, r->raw_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->raw_tex, 0);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    /* On failure nothing half-made stays behind, and the next call starts afresh. */
    if (!ok) rect_save_delete(r);
    return ok;
}

static void blit(GLuint from, GLuint to, int sx, int sy, int dx, int dy, int w, int h,
                 GLbitfield what) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    /* Source and destination have the same size, so the copy is exact. Copies that include stencil
       are allowed with GL_NEAREST only. */
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, what, GL_NEAREST);
}

static void rect_save_from(const RectSave* r, int x, int y) {
    const int s = scale();
    /* A scissor box would clip the copy and leave part of the save with old content. */
    glDisable(GL_SCISSOR_TEST);
    blit(gl_rs.hr_fbo, r->fbo, x * s, y * s, 0, 0, r->sw, r->sh,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(gl_rs.raw_fbo, r->raw_fbo, x, y, 0, 0, r->w, r->h, GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* The exact reverse of rect_save_from: colour and stencil at scale, raw pixels at 1x. It assumes
   that the scale has not changed since the save. */
static void rect_save_to(const RectSave* r, int x, int y) {
    const int s = scale();
    glDisable(GL_SCISSOR_TEST);
    blit(r->fbo, gl_rs.hr_fbo, 0, 0, x * s, y * s, r->sw, r->sh,
         GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(r->raw_fbo, gl_rs.raw_fbo, 0, 0, x, y, r->w, r->h, GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

static void save_coherence(CoherenceSave* c) {
    c->pack_dirty = gl_rs.pack_dirty;
    c->cpu_dirty = gl_rs.cpu_dirty;
    c->stencil_stale = gl_rs.stencil_stale;
    c->gpu_dirty = gl_rs.gpu_dirty;
    c->stencil_valid = gl_rs.stencil_valid;
    memcpy(c->present_dirty, gl_rs.present_dirty, sizeof c->present_dirty);
}

static void restore_coherence(const CoherenceSave* c) {
    gl_rs.pack_dirty = c->pack_dirty;
    gl_rs.cpu_dirty = c->cpu_dirty;
    gl_rs.stencil_stale = c->stencil_stale;
    gl_rs.gpu_dirty = c->gpu_dirty;
    gl_rs.stencil_valid = c->stencil_valid;
    /* Uploads still queued belong to the pass. The queue was flushed before the backup, so empty
       is its state at that moment. */
    gl_rs.up_nrects = 0;
    memcpy(gl_rs.present_dirty, c->present_dirty, sizeof c->present_dirty);
}

/* The native-wide rows y..y+h of slot (whole width) into the backup; 0 on failure. */
static int backup_wide_rows(int slot, int y, int h) {
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    const int pw = gl_wide_width() * s, ph = h * s;
    /* Wide surfaces are scaled by out_scale, so the pixel size is compared rather than the row
       count. */
    if (!s_p.wide_fbo || s_p.wide_w != pw || s_p.wide_h != ph) {
        if (s_p.wide_fbo) glDeleteFramebuffers(1, &s_p.wide_fbo);
        if (s_p.wide_tex) glDeleteTextures(1, &s_p.wide_tex);
        if (s_p.wide_rb) glDeleteRenderbuffers(1, &s_p.wide_rb);
        s_p.wide_tex = new_texture(GL_RGBA8, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE);
        glGenRenderbuffers(1, &s_p.wide_rb);
        glBindRenderbuffer(GL_RENDERBUFFER, s_p.wide_rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, pw, ph);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &s_p.wide_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s_p.wide_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_p.wide_tex,
                               0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  s_p.wide_rb);
        const int ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) return 0;
        s_p.wide_w = pw;
        s_p.wide_h = ph;
    }
    glDisable(GL_SCISSOR_TEST);
    blit(gl_wide_framebuffer(slot), s_p.wide_fbo, 0, y * s, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    /* Noted only after the copy is made; a negative slot means that there are no wide rows to
       restore. */
    s_p.wide_slot = slot;
    s_p.wide_y = y;
    s_p.wide_rows = h;
    return 1;
}

static void restore_wide_rows(void) {
    /* The surface may have gone since the backup, in which case there is nothing to write to. */
    if (s_p.wide_slot < 0 || !gl_wide_framebuffer(s_p.wide_slot)) return;
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    if (gl_wide_width() * s != s_p.wide_w) return; /* the surface was remade */
    glDisable(GL_SCISSOR_TEST);
    blit(s_p.wide_fbo, gl_wide_framebuffer(s_p.wide_slot), 0, 0, 0, s_p.wide_y * s, s_p.wide_w,
         s_p.wide_h, GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* ---- draw-side guards ---- */

void gl_pass_clip_scissor(int s, int rows_only) {
    /* Narrows the scissor box already set to the pass rectangle, so it has to follow the caller's
       own glScissor. With s 2 and a rectangle of columns 0 to 320, a box from 600 to 700 becomes
       600 to 640. */
    if (!s_p.active) return;
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    int x0 = box[0], y0 = box[1], x1 = box[0] + box[2], y1 = box[1] + box[3];
    /* Wide surfaces are clipped by rows only, since their backup covers the full width of the
       rows. */
    if (!rows_only) {
        if (x0 < s_p.x * s) x0 = s_p.x * s;
        if (x1 > (s_p.x + s_p.w) * s) x1 = (s_p.x + s_p.w) * s;
    }
    if (y0 < s_p.y * s) y0 = s_p.y * s;
    if (y1 > (s_p.y + s_p.h) * s) y1 = (s_p.y + s_p.h) * s;
    /* Boxes that do not meet give size 0, which draws nothing; a negative size would be a GL error
       that leaves the old box in force. */
    glScissor(x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
}

static int journal_gpu(int x, int y, int w, int h) {
    if (s_p.journal_n >= RENDER_PASS_JOURNAL_SLOTS) return 0;
    RectSave* r = &s_p.journal[s_p.journal_n];
    /* Slots keep their objects between passes, so a later write of the same size at the same place
       in the sequence allocates nothing. */
    if (!rect_save_make(r, w, h)) return 0;
    rect_save_from(r, x, y);
    ++s_p.journal_n;
    ++s_p.journal_total;
    return 1;
}

/* Asked before a VRAM write: 1 lets it go ahead, 0 refuses it. Outside a pass everything is
   allowed. During one, a write beyond the rectangle must first be journaled so that the end of the
   pass can undo it. */
int gl_pass_guard_write(int x, int y, int w, int h) {
    if (!s_p.active) return 1;
    int parts[4][4];
    const int n =
        gl_wrapped_parts(x, y, w > GL_VRAM_W ? GL_VRAM_W : w, h > GL_VRAM_H ? GL_VRAM_H : h, parts);
    int action[4];
    /* All parts are judged before any is saved, so a refused write leaves no entries behind from
       its other parts. The policy gets each rectangle by address, and the journal uses it as it
       stands afterwards. */
    for (int i = 0; i < n; ++i) {
        action[i] = render_pass_vram_policy(&s_p.cpu_journal, s_p.x, s_p.y, s_p.w, s_p.h, GL_VRAM_W,
                                            GL_VRAM_H, 1, &parts[i][0], &parts[i][1], &parts[i][2],
                                            &parts[i][3]);
        if (action[i] == RENDER_PASS_VRAM_REFUSE) {
            ++s_p.leaks;
            return 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (action[i] != RENDER_PASS_VRAM_JOURNAL) continue;
        /* Drawing and uploads still waiting must reach the surface first, or the saved pixels
           would lack them. */
        gl_flush_batches();
        if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
        /* The CPU side is added before the GPU side, which keeps entry i and slot i describing the
           same rectangle. */
        if (render_pass_journal_add(&s_p.cpu_journal, gl_rs.vram, GL_VRAM_W, parts[i][0],
                                    parts[i][1], parts[i][2], parts[i][3]) < 0 ||
            !journal_gpu(parts[i][0], parts[i][1], parts[i][2], parts[i][3])) {
            ++s_p.leaks;
            return 0;
        }
    }
    return 1;
}

/* ---- planner ---- */

void gl_pass_note_idle(uint64_t ticks) { s_p.idle += (double)ticks; }

void gl_pass_note_present_cost(uint64_t ticks) {
    s_p.present += (double)ticks;
    /* The running average prices future presents; the sum above is what this planning interval
       really spent. */
    s_p.present_cost = render_pass_ema(s_p.present_cost, (double)ticks);
}

static int budget_percent(void) {
    if (s_p.budget_pct < 0) {
        const char* e = psx_env("PSX_RENDER_PASS_BUDGET");
        const long v = e ? strtol(e, NULL, 10) : 0;
        /* Accepts 5 to 100 percent; anything else, including text that is not a number, gives 80. */
        s_p.budget_pct = v >= 5 && v <= 100 ? (int)v : 80;
    }
    return s_p.budget_pct;
}

/* Fills phases with the moments worth rendering within the coming frames and returns their number,
   0 meaning no passes. raw receives the count found by the first planning run. */
uint32_t gl_renderer_pass_plan(int frames, int offset, uint32_t* phases, uint32_t capacity,
                               uint32_t* raw) {
    if (raw) *raw = 0;
    /* The accounts are taken and reset before any early return, so each plan judges only the time
       since the previous call. */
    s_p.last_idle = s_p.idle;
    s_p.last_pass = s_p.pass;
    s_p.last_present = s_p.present;
    s_p.idle = s_p.pass = s_p.present = 0.0;
    const uint32_t intervals = s_p.intervals;
    s_p.intervals = 0;
    GlInterpInfo in;
    gl_interp_info(&in);
    const FrameInterpolationSchedule* sc = in.schedule;
    /* With no phase begun since the last plan, the idle and present times cover no real interval
       and are not used. */
    if (gl_renderer_pass_unavailable() != 0 || intervals == 0 || phases == NULL || capacity == 0 ||
        !(sc->host_period > 0.0))
        return 0;
    const uint32_t images = image_limit(in.w, in.h);
    /* Image 0 and at least one more are needed to have anything to blend. */
    if (images < 2) return 0;
    /* Image 0 takes one place, so the 17 images of a generation leave 16 for passes. */
    uint32_t limit = images - 1 < 16 ? images - 1 : 16;
    const double freq = (double)SDL_GetPerformanceFrequency();
    /* Ticks per guest frame: a counter of 1,000,000,000 per second at 50 Hz gives 20,000,000. */
    const double g = freq / in.source_hz;
    const int own_cost = s_p.cost_w == in.w && s_p.cost_h == in.h;
    RenderPassPlanInput pi;
    pi.present_start = sc->due;
    pi.present_period = sc->host_period;
    pi.frame_start = sc->next_phase_start + (double)offset * g;
    pi.frame_span = (double)frames * g;
    /* Costs learned at another image size say nothing about this one, so the plan then starts from
       0. */
    pi.pass_cost = own_cost ? render_pass_cost_estimate(&s_p.cost) : 0.0;
    /* Free time with the cost of two average presents held back. With idle 5, presents 4 and an
       average of 2, the result is 5; a negative result is cut to 0 below. */
    double idle = s_p.last_idle + s_p.last_present - 2.0 * s_p.present_cost;
    pi.budget = render_pass_budget(idle > 0.0 ? idle : 0.0, s_p.last_pass, pi.frame_span,
                                   budget_percent() / 100.0);
    pi.max_phases = limit < capacity ? limit : capacity;
    uint32_t found = 0;
    uint32_t n = render_pass_plan_phases(&pi, phases, &found);
    if (raw) *raw = found;
    /* When the cost model asks for it, the plan is repeated as if passes were free, so that one
       can run and be measured again. Only the phases and n change; raw keeps the first count. */
    if (found > 0 && own_cost && render_pass_cost_note_plan(&s_p.cost)) {
        ++s_p.rewarms;
        pi.pass_cost = 0.0;
        n = render_pass_plan_phases(&pi, phases, NULL);
    }
    return n;
}

void gl_renderer_pass_note_cost(double ticks) {
    GlInterpInfo in;
    gl_interp_info(&in);
    /* A new image size starts the cost model from nothing instead of averaging two unlike sizes. */
    if (s_p.cost_w != in.w || s_p.cost_h != in.h) {
        memset(&s_p.cost, 0, sizeof s_p.cost);
        s_p.cost_w = in.w;
        s_p.cost_h = in.h;
    }
    /* Passes that created GPU objects are flagged, because that expense does not recur in the
       passes after them. */
    render_pass_cost_add(&s_p.cost, s_p.allocs != s_p.allocs_at_begin, ticks);
    s_p.pass += ticks;
}

/* ---- a pass ---- */

static int grow_verify(size_t bytes) {
    if (s_p.verify_cap >= bytes) return 1;
    uint8_t* a = (uint8_t*)realloc(s_p.verify_before, bytes);
    if (!a) return 0;
    s_p.verify_before = a;
    uint8_t* b = (uint8_t*)realloc(s_p.verify_after, bytes);
    if (!b) return 0;
    s_p.verify_after = b;
    /* Raised only when both buffers have grown, so the capacity never promises more than the
       smaller one holds. */
    s_p.verify_cap = bytes;
    return 1;
}

/* The rectangle's scaled RGBA and raw 16-bit contents, one after the other. */
static size_t read_rect(uint8_t* out) {
    const int s = scale();
    const size_t scaled = (size_t)s_p.w * s * (size_t)s_p.h * s * 4;
    /* By default rows are padded to 4 bytes: three 16-bit pixels would take 8 bytes instead of 6
       and overrun the computed size. */
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.hr_fbo);
    glReadPixels(s_p.x * s, s_p.y * s, s_p.w * s, s_p.h * s, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.raw_fbo);
    glReadPixels(s_p.x, s_p.y, s_p.w, s_p.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out + scaled);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    /* For 320 x 240 at scale 2 this is 1,228,800 bytes of colour plus 153,600 raw. */
    return scaled + (size_t)s_p.w * s_p.h * 2;
}

/* Starts a pass over a rectangle and returns 1, or returns 0 without making it active.
   new_generation starts a fresh image set with the current picture as image 0. reuse is the
   caller's word that the rectangle has not changed since the last backup; this is not checked
   here. */
int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int frames, int reuse) {
    /* Passes do not nest, and the rectangle may not wrap, because the backup copies it with plain
       coordinates. */
    if (gl_renderer_pass_unavailable() != 0 || s_p.active || x < 0 || y < 0 || w <= 0 || h <= 0 ||
        x + w > GL_VRAM_W || y + h > GL_VRAM_H)
        return 0;
    s_p.allocs_at_begin = s_p.allocs;
    /* Work still queued belongs to the guest frame. It has to be in the picture before image 0 and
       the backup are taken. */
    gl_flush_batches();
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    GlInterpInfo in;
    gl_interp_info(&in);
    const int slot = in.path == 1 ? gl_wide_find(x) : -1;
    const int path = slot >= 0 ? 1 : 0;
    const int src_w = path == 1 ? gl_wide_width() : w;
    const int s = path == 1 ? (gl_rs.out_scale > 0 ? gl_rs.out_scale : 1) : scale();
    /* Always builds the generation that is not on show, so presents can go on during the passes. */
    const int other = 1 - s_p.cur;
    PassGen* pg = &s_p.gen[other];
    if (new_generation) {
        const int cw = src_w * s, ch = h * s;
        /* Images of another size than interpolation's could never be shown, as gl_pass_present_at
           compares the two. */
        if (cw != in.w || ch != in.h) return 0;
        memset(pg, 0, sizeof *pg);
        pg->x = x;
        pg->y = y;
        pg->w = w;
        pg->h = h;
        pg->cw = cw;
        pg->ch = ch;
        pg->path = path;
        pg->frames = frames > 0 ? (uint32_t)frames : 1u;
        const GLuint t0 = reserve_image(other, 0, cw, ch);
        if (!t0) return 0;
        capture_into(pg, t0);
        pg->order[0] = t0;
        pg->phases[0] = 0;
        pg->n = 1;
        pg->valid = 1;
    } else if (!pg->valid || pg->promoted || pg->x != x || pg->y != y || pg->w != w || pg->h != h) {
        /* A further pass must fit the generation it adds to: same rectangle, and not yet on show. */
        return 0;
    }
    const int sc = scale();
    if (reuse && s_p.valid && s_p.bx == x && s_p.by == y && s_p.bw == w && s_p.bh == h &&
        s_p.bscale == sc && s_p.bwide == slot) {
        ++s_p.reused_count;
    } else {
        /* Stays 0 until the pass has ended, so a backup that fails halfway is never reused. */
        s_p.valid = 0;
        const size_t need = (size_t)w * (size_t)h;
        if (s_p.cpu_cap < need) {
            uint16_t* grown = (uint16_t*)realloc(s_p.cpu, need * sizeof(uint16_t));
            if (!grown) return 0;
            s_p.cpu = grown;
            s_p.cpu_cap = need;
        }
        if (!rect_save_make(&s_p.backup, w, h)) return 0;
        rect_save_from(&s_p.backup, x, y);
        /* Forgets the wide rows of an earlier backup, which would otherwise be restored with this
           one. */
        s_p.wide_slot = -1;
        if (slot >= 0 && !backup_wide_rows(slot, y, h)) return 0;
        for (int r = 0; r < h; ++r)
            memcpy(s_p.cpu + (size_t)r * w, gl_rs.vram + (size_t)(y + r) * GL_VRAM_W + x,
                   (size_t)w * sizeof(uint16_t));
        /* Saved after the flushes above, so the marks describe the same state as the saved pixels. */
        save_coherence(&s_p.coh);
        s_p.bx = x;
        s_p.by = y;
        s_p.bw = w;
        s_p.bh = h;
        s_p.bscale = sc;
        s_p.bwide = slot;
    }
    s_p.x = x;
    s_p.y = y;
    s_p.w = w;
    s_p.h = h;
    if (verify_on()) {
        const size_t bytes = (size_t)w * sc * (size_t)h * sc * 4 + (size_t)w * h * 2;
        if (grow_verify(bytes)) read_rect(s_p.verify_before);
    }
    /* Set last, so that the guards do not act on the captures and copies made while preparing. */
    s_p.active = 1;
    s_p.journal_n = 0;
    s_p.cpu_journal.count = 0;
    return 1;
}

/* Inserts the pass picture with its phase after every phase not greater (never before image 0). */
static void keep_image(PassGen* pg, int g, uint32_t phase) {
    /* A full or already shown generation keeps its images as they are; the pass is still undone as
       usual. */
    if (!pg->valid || pg->promoted || pg->n >= PGEN_IMAGES || pg->n >= image_limit(pg->cw, pg->ch))
        return;
    const GLuint t = spare_image(g);
    if (!t) return;
    capture_into(pg, t);
    /* Finds the place from the end. With phases 0, 100 and 300, a new 200 moves down to index 2
       and gives 0, 100, 200, 300. An equal phase goes after the existing one. */
    uint32_t at = pg->n;
    while (at > 1 && pg->phases[at - 1] > phase) --at;
    /* Moves entries from the last downwards so that none is overwritten before it has been copied. */
    for (uint32_t k = pg->n; k > at; --k) {
        pg->phases[k] = pg->phases[k - 1];
        pg->order[k] = pg->order[k - 1];
    }
    pg->phases[at] = phase;
    pg->order[at] = t;
    ++pg->n;
}

void gl_renderer_pass_end(uint32_t phase, int keep) {
    if (!s_p.active) return;
    /* The pass's last draws must be in the surface before it is captured, and must not run after
       the restore. */
    gl_flush_batches();
    if (gl_rs.up_nrects > 0) gl_flush_cpu_upload();
    const int other = 1 - s_p.cur;
    /* Captured before anything is put back. Phase 0 belongs to image 0 and is not kept twice. */
    if (keep && phase != 0) keep_image(&s_p.gen[other], other, phase);
    /* Newest first: where two saves overlap, the older one holds the pixels from before the pass
       and must be written last. */
    for (int i = s_p.journal_n; i-- > 0;) {
        const RenderPassJournal* j = &s_p.cpu_journal;
        rect_save_to(&s_p.journal[i], (int)j->x[i], (int)j->y[i]);
    }
    s_p.journal_n = 0;
    render_pass_journal_rollback(&s_p.cpu_journal, gl_rs.vram, GL_VRAM_W);
    rect_save_to(&s_p.backup, s_p.x, s_p.y);
    /* Wide rows go back only if the slot still serves the same base; otherwise they would
       overwrite another picture. */
    if (s_p.bwide >= 0 && gl_wide_find(s_p.bx) == s_p.bwide) restore_wide_rows();
    for (int r = 0; r < s_p.h; ++r)
        memcpy(gl_rs.vram + (size_t)(s_p.y + r) * GL_VRAM_W + s_p.x, s_p.cpu + (size_t)r * s_p.w,
               (size_t)s_p.w * sizeof(uint16_t));
    /* Follows all the pixel copies, so that the marks match the restored contents. */
    restore_coherence(&s_p.coh);
    s_p.active = 0;
    /* VRAM now equals the backup, so the next pass over the same rectangle may reuse it. */
    s_p.valid = 1;
    if (verify_on() && s_p.verify_cap) {
        const size_t bytes = read_rect(s_p.verify_after);
        /* Holds the result of the latest verified pass only; a later match hides an earlier
           difference. */
        s_p.verify_ok = memcmp(s_p.verify_before, s_p.verify_after, bytes) == 0;
    }
}

/* ---- promotion and presents ---- */

void gl_pass_note_new_frame(int x, int y, int path, int cw, int ch) {
    const PassGen* pg = &s_p.gen[1 - s_p.cur];
    if (pg->valid && !pg->promoted && pg->x == x && pg->y == y && pg->path == path &&
        pg->cw == cw && pg->ch == ch) {
        /* The swap itself waits for gl_pass_phase_begun, where the schedule's phase times are
           those of the new frame. */
        s_p.promote = 1;
        return;
    }
    s_p.promote = 0;
    /* The new frame does not continue the prepared images, so the ones on show end here as well. */
    if (s_p.gen[s_p.cur].valid) {
        ++s_p.unmatched;
        s_p.gen[s_p.cur].valid = 0;
    }
}

static void dump_generation(const PassGen* pg) {
    const size_t n = (size_t)pg->cw * (size_t)pg->ch;
    uint8_t* rgb = (uint8_t*)malloc(n * 3);
    if (!rgb) {
        fprintf(stderr, "zandrel: render pass dump skipped (out of memory)\n");
        return;
    }
    if (mkdir(s_p.dump_dir, 0755) != 0 && errno != EEXIST)
        fprintf(stderr, "zandrel: render pass dump folder %s cannot be made: %s\n", s_p.dump_dir,
                strerror(errno));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    /* Textures are read through a temporary framebuffer, with each image attached in turn. */
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < pg->n; ++i) {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               pg->order[i], 0);
        glReadPixels(0, 0, pg->cw, pg->ch, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        uint8_t* png = NULL;
        const size_t len = png_encode_rgb(rgb, (uint32_t)pg->cw, (uint32_t)pg->ch, &png);
        char path[480];
        /* The name carries dump number, image index and phase: the second image of the first dump
           at phase 64 is g000_01_a00064.png. */
        snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", s_p.dump_dir,
                 (unsigned long long)s_p.dump_no, i, pg->phases[i]);
        FILE* f = len ? fopen(path, "wb") : NULL;
        const int ok = f && fwrite(png, 1, len, f) == len;
        /* Buffered data may fail to reach the disk only at the close, so its result counts too.
           Either failure prints one message, and the other images are still tried. */
        if (f && fclose(f) != 0)
            fprintf(stderr, "zandrel: render pass dump %s not written\n", path);
        else if (!ok)
            fprintf(stderr, "zandrel: render pass dump %s not written\n", path);
        free(png);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    free(rgb);
    ++s_p.dump_no;
    --s_p.dump_left;
}

void gl_pass_phase_begun(const int v[4]) {
    /* Kept for gl_renderer_pass_service_presents, which is not given a window rectangle. */
    memcpy(s_p.v, v, sizeof s_p.v);
    ++s_p.intervals;
    if (!s_p.promote) return;
    s_p.promote = 0;
    GlInterpInfo in;
    gl_interp_info(&in);
    const FrameInterpolationSchedule* sc = in.schedule;
    /* The old generation is retired before the exchange and becomes the one that the next passes
       fill. */
    s_p.gen[s_p.cur].valid = 0;
    s_p.gen[s_p.cur].promoted = 0;
    s_p.cur = 1 - s_p.cur;
    PassGen* pg = &s_p.gen[s_p.cur];
    pg->promoted = 1;
    pg->base = sc->phase_start;
    /* A generation covering 2 guest frames with phases of 16 ms lasts 32 ms from the phase start. */
    pg->span = (double)pg->frames * (sc->phase_end - sc->phase_start);
    ++s_p.promotions;
    if (s_p.dump_left > 0 && s_p.dump_dir[0]) dump_generation(pg);
}

/* Shows the promoted generation's picture for time t and returns 1. It returns 0 without
   presenting when there is none, when the path or size no longer matches, or when t is outside
   what the images cover. */
int gl_pass_present_at(double t, const int v[4]) {
    PassGen* pg = &s_p.gen[s_p.cur];
    GlInterpInfo in;
    gl_interp_info(&in);
    if (!pg->valid || !pg->promoted || !(pg->span > 0.0) || pg->path != in.path || pg->cw != in.w ||
        pg->ch != in.h)
        return 0;
    /* Position within the span: base 100, span 200 and t 150 give 0.25. */
    const double x = (t - pg->base) / pg->span;
    uint32_t lo = 0, hi = 0;
    float f = 0.0f;
    if (!render_pass_gen_select(pg->phases, pg->n, &lo, &hi, &f, x)) {
        ++s_p.expired;
        /* Once past its images the generation is finished, so later presents do not try it again. */
        pg->valid = 0;
        return 0;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    gl_interp_present_images(pg->order[lo], pg->order[hi], f, v);
    gl_pass_note_present_cost(SDL_GetPerformanceCounter() - t0);
    ++s_p.presents;
    if (lo != hi) ++s_p.blends;
    /* Counts presents made more than 1/64 of the span after its end. */
    if (x > 65.0 / 64.0) ++s_p.late;
    return 1;
}

/* Makes the presents that fall due while the guest's next frame is still being worked on. It does
   nothing during a pass. */
void gl_renderer_pass_service_presents(void) {
    if (gl_renderer_pass_unavailable() != 0 || s_p.active) return;
    GlInterpInfo in;
    gl_interp_info(&in);
    FrameInterpolationSchedule* sc = in.schedule;
    /* Ticks are served up to one guest frame beyond the end of the current phase. */
    const double limit = sc->phase_end + (double)SDL_GetPerformanceFrequency() / in.source_hz;
    uint64_t tick = 0;
    while (
        frame_interpolation_schedule_due(sc, (double)SDL_GetPerformanceCounter(), &tick, limit)) {
        latency_ring_mark(2);
        const int shown = gl_pass_present_at((double)tick, s_p.v);
        latency_ring_mark(3);
        /* A tick that could not be shown is not consumed, so it stays due for the ordinary
           present. */
        if (!shown) break;
        frame_interpolation_schedule_consume(sc);
        ++s_p.early;
    }
}

/* ---- diagnostics ---- */

uint64_t gl_renderer_pass_leaks(void) { return s_p.leaks; }
/* Reads 1 as long as no check has been made. */
int gl_renderer_pass_verify_vram(void) { return s_p.verify_ok; }
uint64_t gl_renderer_pass_journaled(void) { return s_p.journal_total; }
uint64_t gl_renderer_pass_backups_reused(void) { return s_p.reused_count; }

void gl_renderer_pass_diag(GlPassDiag* d) {
    if (!d) return;
    const double freq = (double)SDL_GetPerformanceFrequency();
    const double est = render_pass_cost_estimate(&s_p.cost);
    d->promotions = s_p.promotions;
    d->presents = s_p.presents;
    d->blends = s_p.blends;
    d->expired = s_p.expired;
    d->unmatched = s_p.unmatched;
    d->early = s_p.early;
    /* Converts ticks to microseconds: 2,000,000 ticks at 1,000,000,000 per second are 2000. */
    d->cost_us = freq > 0.0 ? (uint64_t)(est * 1e6 / freq) : 0u;
    d->frame_images = s_p.gen[s_p.cur].valid ? s_p.gen[s_p.cur].n : 0u;
    d->late = s_p.late;
    d->cost_rewarms = s_p.rewarms;
}

/* Counts allocated textures, including those that no current image uses, at 4 bytes a pixel. */
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    uint32_t n = 0;
    uint64_t total = 0;
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < PGEN_IMAGES; ++i)
            if (s_p.tex[g][i]) {
                ++n;
                total += (uint64_t)s_p.alloc_w[g] * (uint64_t)s_p.alloc_h[g] * 4u;
            }
    if (bytes) *bytes = total;
    return n;
}

/* Arms a dump of the next count promoted generations. A missing folder or a count below 1 disarms
   it. */
void gl_renderer_pass_dump_arm(const char* folder, int count) {
    if (!folder || !*folder || count <= 0) {
        s_p.dump_dir[0] = '\0';
        s_p.dump_left = 0;
        return;
    }
    /* A folder name longer than the buffer is cut off, not refused. */
    snprintf(s_p.dump_dir, sizeof s_p.dump_dir, "%s", folder);
    s_p.dump_left = count;
}

void gl_pass_forget_objects(void) {
    /* Objects are deleted only while their context lives. The names are cleared below in either
       case, since a new context could hand out the same numbers. */
    if (gl_rs.ctx) {
        for (int g = 0; g < 2; ++g) free_generation_textures(g);
        rect_save_delete(&s_p.backup);
        for (int i = 0; i < RENDER_PASS_JOURNAL_SLOTS; ++i) rect_save_delete(&s_p.journal[i]);
        if (s_p.wide_fbo) glDeleteFramebuffers(1, &s_p.wide_fbo);
        if (s_p.wide_tex) glDeleteTextures(1, &s_p.wide_tex);
        if (s_p.wide_rb) glDeleteRenderbuffers(1, &s_p.wide_rb);
    }
    memset(s_p.tex, 0, sizeof s_p.tex);
    s_p.alloc_w[0] = s_p.alloc_w[1] = s_p.alloc_h[0] = s_p.alloc_h[1] = 0;
    memset(&s_p.backup, 0, sizeof s_p.backup);
    memset(s_p.journal, 0, sizeof s_p.journal);
    s_p.wide_fbo = s_p.wide_tex = s_p.wide_rb = 0;
    s_p.wide_w = s_p.wide_h = 0;
    s_p.wide_slot = -1;
    s_p.valid = 0;
    s_p.active = 0;
    s_p.journal_n = 0;
    render_pass_journal_free(&s_p.cpu_journal);
    /* The generations still list textures that are gone, so neither may be shown or extended. */
    gl_pass_invalidate();
}
