/* OpenGL context and renderer lifecycle: binds a 3.3 core context to the game window, resolves
 * the entry points, builds the programs, sizes and creates the VRAM surfaces, and tears it all
 * down again; also the renderer settings the host and mods set, and the outside coherence calls.
 * Main thread only: the one context is current on it from creation to destruction. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl_internal.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "psx_netplay.h"
#include "psx_env.h"

/* Host settings live in file statics and in gl_rs, so most can be set before a context exists and
   survive its re-creation; the bezel is the exception, being a GL texture that dies with the
   context. Creation runs in a fixed order: context, entry points, limits and scale, programs,
   textures, surfaces, cleared state. raster_ok goes up last and is the gate that drawing and
   read-back calls test. A failure on the way destroys the context and returns 0, leaving the
   caller free to draw in software. Shutdown settles what the CPU copy of VRAM holds before the
   context goes. */
static int s_aspect_num = 4, s_aspect_den = 3;
static int s_scanline_on;
static float s_scanline_strength = 0.5f;
static int s_wide_fast = 1;
static float s_present_gamma = 1.0f;
static unsigned s_fmv_filter_cfg;
static unsigned s_ws_ablate;
static GLuint s_bezel_tex;
static int s_bezel_w, s_bezel_h;

/* ---- settings ---- */

void gl_renderer_set_display_aspect(int num, int den) {
    /* A zero or negative term replaces the whole ratio with 4:3, so code that divides by the
       stored denominator never meets zero. */
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

void gl_renderer_set_scanlines(int on, float strength) {
    s_scanline_on = on != 0;
    /* The negated test also catches NaN, which fails every comparison: NaN and negatives become 0,
       1.7 becomes 1, and 0.3 is kept. */
    s_scanline_strength = !(strength > 0.0f) ? 0.0f : strength > 1.0f ? 1.0f : strength;
    gl_present_force(1);
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    /* NaN is the only value not equal to itself. It and absurdly large magnitudes mean no
       correction here, whereas an ordinary out-of-range value is clamped below: 5 becomes 3 and
       0.1 becomes 0.5. */
    if (!(gamma == gamma) || gamma > 1e30f || gamma < -1e30f) gamma = 1.0f;
    if (gamma < 0.5f) gamma = 0.5f;
    if (gamma > 3.0f) gamma = 3.0f;
    /* Values close to 1 snap to exactly 1, so 1.003 counts as neutral and, if the gamma was
       already 1, does not force a new present. */
    if (gamma > 0.995f && gamma < 1.005f) gamma = 1.0f;
    if (gamma != s_present_gamma) gl_present_force(2);
    s_present_gamma = gamma;
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

void gl_display_aspect(int* num, int* den) {
    *num = s_aspect_num;
    *den = s_aspect_den;
}

unsigned gl_fmv_filter(void) { return s_fmv_filter_cfg; }

/* The size is written even when there is no bezel, and removing one leaves the old size in place.
   Callers must test the returned texture for 0 before using w and h. */
GLuint gl_bezel_texture(int* w, int* h) {
    *w = s_bezel_w;
    *h = s_bezel_h;
    return s_bezel_tex;
}

/* An unknown filter leaves the current one in force, unlike gl_renderer_set_ws_ablate, where an
   unknown mode selects 0. */
void gl_renderer_set_fmv_filter(unsigned filter) {
    if (filter <= 3) s_fmv_filter_cfg = filter;
}

void gl_renderer_set_ws_ablate(unsigned mode) { s_ws_ablate = mode <= 3 ? mode : 0; }
unsigned gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

/* The old bezel is dropped first, so a failed replacement leaves none. A null image or an empty
   size is the way to remove it and counts as success, even without a context; a real image needs
   the finished pipeline and returns 0 before that. */
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    if (s_bezel_tex && gl_rs.ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!gl_rs.ctx || !gl_rs.raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_bezel_w = width;
    s_bezel_h = height;
    gl_present_force(1);
    return 1;
}

/* Euclid's algorithm; fit_wide_aspect uses it to keep the lowered ratio in small terms, for
   example 1632:960 has the divisor 96 and becomes 17:10. */
static int gcd_int(int a, int b) {
    while (b) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* Lowers num:den when the picture widened to it would not fit the GPU's dimension limit. */
int gl_renderer_fit_wide_aspect(int w, int* num, int* den) {
    if (!gl_rs.raster_ok || gl_rs.gl_max_dim <= 0 || w <= 0 || !num || !den) return 0;
    const int scale = gl_rs.out_scale > 1 ? gl_rs.out_scale : 1;
    /* The GPU limit is divided by the output scale to give the widest picture in VRAM pixels: 8192
       at scale 20 leaves 409. The floor of 1 keeps the cap positive. */
    const int cap = gl_rs.gl_max_dim / scale > 1 ? gl_rs.gl_max_dim / scale : 1;
    /* e is the width of the widened picture. Only ratios wider than 4:3 add columns, in equal
       numbers on both sides with rounding: w = 320 at 16:9 adds 2 * ((36 + 320 * 12) / 72) = 106,
       giving 426. The products are taken in 64 bits because the ratio comes from outside. */
    long long e = w;
    if (*num > 0 && *den > 0 && (long long)*num * 3 > (long long)*den * 4)
        e = w + 2 * ((4LL * *den + (long long)w * (3LL * *num - 4LL * *den)) / (8LL * *den));
    if (cap >= e) return 0;
    /* The new ratio aims one column below the cap. With w = 320 and cap = 409 it is 4 * 408 : 960,
       or 17:10, which widens 320 to 408. When the unwidened picture already reaches cap - 1 there
       is no room to widen, and 4:3 is the answer. */
    if (w < cap - 1) {
        int n = 4 * (cap - 1), d = 3 * w, g = gcd_int(n, d);
        *num = n / g;
        *den = d / g;
    } else {
        *num = 4;
        *den = 3;
    }
    /* The result 1 tells the caller that num and den were rewritten; 0 means they are untouched,
       whether because the ratio fits or because the limit is not known yet. */
    return 1;
}

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }
void gl_renderer_set_texture_window_batching(int on) { gl_rs.twin_batching = on != 0; }
int gl_renderer_get_texture_window_batching(void) { return gl_rs.twin_batching; }

void gl_renderer_set_cpu_auth_dual(int on) {
    gl_rs.cpu_auth_dual = on != 0;
    /* In this mode the CPU's VRAM is the authority, so pending differences are forgotten rather
       than read back. Anything only the GPU had drawn before the switch does not reach the CPU
       copy, and switching the mode off again does not restore the marks. */
    if (gl_rs.cpu_auth_dual) {
        gl_rs.gpu_dirty = 0;
        gl_rs.cpu_dirty.valid = 0;
    }
}

int gl_renderer_cpu_auth_dual(void) { return gl_rs.cpu_auth_dual; }

int gl_renderer_ready(void) { return gl_rs.raster_ok; }

void gl_renderer_batch_diag(GlBatchDiag* out) {
    if (!out) return;
    out->total = gl_rs.batch_total;
    for (int i = 0; i < GL_FLUSH_REASONS; ++i) out->reason[i] = gl_rs.batch_reason[i];
}

void gl_renderer_set_swap_interval(int interval) {
    gl_rs.swap_interval = interval;
    /* Without a context the value is just stored; gl_renderer_init_context applies it later. */
    if (!gl_rs.ctx) return;
    /* Negative intervals ask for adaptive sync, which a driver may refuse. Plain sync is then used
       and stored, so a later context starts from the value that worked. */
    if (!SDL_GL_SetSwapInterval(interval) && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        gl_rs.swap_interval = 1;
    }
}

/* ---- outside coherence calls ---- */

void gl_renderer_flush_cpu_uploads(void) {
    /* Queued triangles go out before the queued uploads. In the other order, a triangle issued
       earlier could cover texels the CPU wrote after it. */
    gl_flush_batches();
    if (gl_rs.raster_ok && gl_rs.up_nrects > 0) gl_flush_cpu_upload();
}

void gl_renderer_sync_cpu(void) { gl_make_cpu_current(); }

void gl_renderer_restage_vram_after_savestate(void) {
    /* Triangles queued before the state was loaded are drawn first, so that the full upload below
       overwrites them instead of being overdrawn by them. */
    gl_flush_batches();
    /* The single full-VRAM rectangle replaces the queued ones. The 24-bit skip marks are cleared
       before the upload, so none left from the old state applies to it. */
    gl_rs.up_nrects = 0;
    gl_rs.d24_skip_fb.valid = 0;
    gl_rs.depth24_skip_up = 0;
    /* Rectangle corners are inclusive, hence the - 1 on both far edges. */
    gl_up_add(0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    if (gl_rs.raster_ok) gl_flush_cpu_upload();
    /* These marks are reset after the upload, not before, so that any the flush itself sets are
       cleared too. From here both copies of VRAM count as equal and the stencil as matching them. */
    gl_rs.pack_dirty.valid = 0;
    gl_rs.gpu_dirty = 0;
    gl_rs.cpu_dirty.valid = 0;
    gl_rs.stencil_valid = 1;
    gl_rs.stencil_stale.valid = 0;
    /* The loaded state may be showing a 24-bit picture, so the skip marks cleared above are set up
       again from the display mode now in force. */
    if (gpu_display_is_depth24()) {
        gl_rs.depth24_skip_up = 1;
        gl_depth24_mark_scanout_band();
    }
}

/* ---- creation ---- */

GLuint gl_make_texture(GLenum internal, int w, int h, GLenum format, GLenum type, GLint filter) {
    /* Allocates storage with undefined contents and leaves no 2D texture bound, so callers must
       bind the result again before filling it. Failure is not reported here: a name comes back
       even if the storage could not be had, and alloc_surfaces finds out through glGetError. */
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, w, h, 0, format, type, NULL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

/* Creates a framebuffer on the texture (and the depth-stencil renderbuffer when given). */
static int make_fbo(GLuint* fbo, GLuint tex, GLuint rb) {
    /* The name is stored before the completeness check, so after a failure the caller still holds
       it and can delete it, as alloc_surfaces does through delete_surfaces. */
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rb)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        printf("zandrel: GL FBO incomplete (0x%X)\n", (unsigned)st);
        return 0;
    }
    return 1;
}

/* Works on a half-built set, because GL ignores the name 0 in delete calls. Zeroing the names
   afterwards makes a second call harmless. */
static void delete_surfaces(void) {
    glDeleteFramebuffers(1, &gl_rs.hr_fbo);
    glDeleteFramebuffers(1, &gl_rs.scratch_fbo);
    glDeleteTextures(1, &gl_rs.hr_tex);
    glDeleteTextures(1, &gl_rs.scratch_tex);
    glDeleteRenderbuffers(1, &gl_rs.hr_rb);
    gl_rs.hr_fbo = gl_rs.scratch_fbo = gl_rs.hr_tex = gl_rs.scratch_tex = gl_rs.hr_rb = 0;
}

/* The scaled surface, its depth-stencil and the scratch texture at scale s. */
static int alloc_surfaces(int s) {
    /* Old errors are drained first; otherwise an unrelated one would be taken for a failed
       allocation and cost a scale step. */
    while (glGetError() != GL_NO_ERROR) {}
    const int w = GL_VRAM_W * s, h = GL_VRAM_H * s;
    gl_rs.hr_tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    /* Up to scale 2 the scratch texture matches the surface; beyond that it stops at 2048 each
       way. Scale 3 has a 3072x1536 surface with a 2048x1536 scratch, and scale 8 a 2048x2048 one. */
    gl_rs.scratch_w = s < 3 ? w : 2048;
    gl_rs.scratch_h = s < 3 ? h : (h == 1536 ? 1536 : h < 2048 ? h : 2048);
    gl_rs.scratch_tex = gl_make_texture(GL_RGBA8, gl_rs.scratch_w, gl_rs.scratch_h, GL_RGBA,
                                        GL_UNSIGNED_BYTE, GL_NEAREST);
    glGenRenderbuffers(1, &gl_rs.hr_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl_rs.hr_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    /* Out-of-memory shows up only as a GL error, so it is read before the framebuffers are built
       and once more after them. */
    int ok = glGetError() == GL_NO_ERROR;
    ok = ok && make_fbo(&gl_rs.hr_fbo, gl_rs.hr_tex, gl_rs.hr_rb);
    ok = ok && make_fbo(&gl_rs.scratch_fbo, gl_rs.scratch_tex, 0);
    ok = ok && glGetError() == GL_NO_ERROR;
    /* Everything is released on failure, so the retry at the next lower scale does not compete for
       memory with the remains of this one. */
    if (!ok) delete_surfaces();
    return ok;
}

static void make_vertex_arrays(void) {
    glGenVertexArrays(1, &gl_rs.flat_vao);
    glGenBuffers(1, &gl_rs.flat_vbo);
    glBindVertexArray(gl_rs.flat_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.flat_vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GlFlatVertex), (void*)0);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(GlFlatVertex), (void*)8);
    glVertexAttribIPointer(2, 4, GL_INT, sizeof(GlFlatVertex), (void*)24);
    glVertexAttribIPointer(3, 1, GL_INT, sizeof(GlFlatVertex), (void*)40);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);

    /* Component count and byte offset of each float attribute in GlTexVertex. The entries are
       packed: each offset is the one before plus four bytes per component, so {4, 56} is followed
       by offset 72, and the last ends at 84. */
    static const struct {
        int size, offset;
    } tex_attrs[11] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {2, 40}, {1, 48},
                       {1, 52}, {4, 56}, {1, 72}, {1, 76}, {1, 80}};
    glGenVertexArrays(1, &gl_rs.tex_vao);
    glGenBuffers(1, &gl_rs.tex_vbo);
    glBindVertexArray(gl_rs.tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.tex_vbo);
    for (GLuint i = 0; i < 11; ++i) {
        glVertexAttribPointer(i, tex_attrs[i].size, GL_FLOAT, GL_FALSE, sizeof(GlTexVertex),
                              (void*)(uintptr_t)tex_attrs[i].offset);
        glEnableVertexAttribArray(i);
    }

    glGenVertexArrays(1, &gl_rs.blit_vao);
    glGenBuffers(1, &gl_rs.blit_vbo);
    glBindVertexArray(gl_rs.blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rs.blit_vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, (void*)0);
    glEnableVertexAttribArray(0);

    /* A core context refuses to draw with no vertex array bound, so draws that need no attributes
       have this one. */
    glGenVertexArrays(1, &gl_rs.empty_vao);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

/* Can be called at any stage of creation, since a null context is skipped and free accepts null.
   Destroying the context also frees its GL objects, so their names are not deleted one by one. */
static void destroy_context(void) {
    if (gl_rs.ctx) SDL_GL_DestroyContext(gl_rs.ctx);
    gl_rs.ctx = NULL;
    gl_rs.raster_ok = 0;
    free(gl_rs.conv);
    gl_rs.conv = NULL;
}

/* Returns 0 so that each failing step of gl_renderer_init_context can report, clean up and leave
   in one statement. */
static int pipeline_failed(void) {
    printf("zandrel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    destroy_context();
    return 0;
}

/* The smallest positive limit among texture, renderbuffer and viewport sizes, because a surface
   has to satisfy them all; 0 if none is known. The environment can only lower it: with a limit of
   16384, a setting of 8192 wins and 32768 changes nothing. */
static int max_dimension(void) {
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    int n = 0;
    const int lims[4] = {tex, rb, vp[0], vp[1]};
    for (int i = 0; i < 4; ++i)
        if (lims[i] > 0 && (n == 0 || lims[i] < n)) n = lims[i];
    const char* env = psx_env("PSX_GL_MAX_DIM");
    if (env && *env) {
        int v = atoi(env);
        if (v > 0 && (n == 0 || v < n)) n = v;
    }
    return n;
}

/* PSX_GL_VRAM_BUDGET_MB: unset or empty 2 GiB; a decimal count of MiB (0 = no budget); anything
 * else, or a number too large to be one, 2 GiB. */
uint64_t gl_vram_budget_from(const char* env) {
    const uint64_t dflt = 2147483648ull;
    if (!env || !*env) return dflt;
    uint64_t v = 0;
    const char* p = env;
    while (*p >= '0' && *p <= '9' && v <= 16777216ull) v = v * 10 + (uint64_t)(*p++ - '0');
    /* The guard in the loop stops long numbers before they can overflow. Whatever is left unread,
       a letter or a further digit, selects the default; "512" is read to its end and gives
       536870912 bytes. */
    return *p ? dflt : v * 1048576ull;
}

static uint64_t vram_budget(void) { return gl_vram_budget_from(psx_env("PSX_GL_VRAM_BUDGET_MB")); }

/* The scale of the full-VRAM surface for request r under GPU limit n (0 unknown) and budget b
 * (0 none): the largest of min(r, 32) .. 2 whose 1024s-wide surface fits the limit and whose
 * 4 MiB x s^2 (colour plus depth-stencil) fits the budget, else 1. Reason bits: 1 texture
 * limit, 2 memory budget, 4 ceiling. */
int gl_full_vram_scale(int r, int n, uint64_t b, int* reason) {
    /* For r = 32, n = 16384 and b = 2 GiB, scale 32 fails on both width (32768) and memory (4
       GiB). The search goes down to 16, which is 16384 wide and takes 1 GiB, and returns it with
       reason 3. */
    int p = r < 1 ? 1 : r;
    *reason = 0;
    if (p > 32) {
        p = 32;
        *reason |= 4;
    }
    for (int k = p; k >= 2; --k) {
        const int budget_ok = b == 0 || b >= (uint64_t)k * (uint64_t)k * 4194304ull;
        const int width_ok = n <= 0 || GL_VRAM_W * k <= n;
        /* Reasons add up over all the rejected scales, so they say what stood in the way of the
           request, not just of the last scale tried. */
        if (!width_ok) *reason |= 1;
        if (!budget_ok) *reason |= 2;
        if (width_ok && budget_ok) return k;
    }
    return 1;
}

int gl_renderer_init_context(SDL_Window* window) {
    /* A second call rebuilds from scratch; shutting down first lets the old context hand its VRAM
       contents back where that is allowed. */
    if (gl_rs.ctx) gl_renderer_shutdown();
    gl_rs.win = window;
    gl_rs.present_w = gl_rs.present_h = 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    gl_rs.ctx = window ? SDL_GL_CreateContext(window) : NULL;
    if (!gl_rs.ctx) {
        printf("zandrel: GL context creation failed (%s)\n", window ? SDL_GetError() : "no window");
        return 0;
    }
    if (!SDL_GL_MakeCurrent(window, gl_rs.ctx)) {
        printf("zandrel: MakeCurrent failed (%s)\n", SDL_GetError());
        destroy_context();
        return 0;
    }
    if (!SDL_GL_SetSwapInterval(gl_rs.swap_interval) && gl_rs.swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        gl_rs.swap_interval = 1;
    }
    /* GL functions can be called only after this has resolved them, so it comes before the first
       state call. */
    if (!gl_api_load()) return pipeline_failed();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const GLubyte* version = glGetString(GL_VERSION);
    printf("zandrel: OpenGL context created (%s)\n", version ? (const char*)version : "?");

    gl_rs.present_tex = gl_make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl_rs.gl_max_dim = max_dimension();
    gl_rs.vram_budget = vram_budget();
    const int s_req = gl_rs.req_scale > 0 ? gl_rs.req_scale : 1;
    GlHiwSizing z;
    gl_hiw_size(s_req, gl_rs.gl_max_dim, gl_rs.vram_budget, psx_env("PSX_GL_HIRES_WINDOW"), &z);
    gl_rs.scale_clamp_reason = z.reason;
    if (z.window)
        printf(
            "zandrel: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max "
            "texture %d, budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx "
            "(high-resolution window)\n",
            s_req, z.full, gl_rs.gl_max_dim, (unsigned long long)(gl_rs.vram_budget >> 20),
            z.window_scale);
    else if (z.full != s_req)
        printf(
            "zandrel: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget "
            "%llu MiB)\n",
            s_req, z.full, z.reason & 1 ? "texture limit " : "",
            z.reason & 2 ? "memory budget " : "", z.reason & 4 ? "ceiling " : "", gl_rs.gl_max_dim,
            (unsigned long long)(gl_rs.vram_budget >> 20));
    /* The scale to try first for the full-VRAM surface. It can differ from the scale of the
       displayed picture when a high-resolution window is used. */
    int s = z.hr;

    if (!gl_build_draw_programs()) return pipeline_failed();
    gl_rs.conv = (uint32_t*)malloc((size_t)GL_VRAM_W * GL_VRAM_H * sizeof(uint32_t));
    if (!gl_rs.conv) return pipeline_failed();

    static const uint8_t zero[4] = {0, 0, 0, 0};
    gl_rs.up_tex =
        gl_make_texture(GL_RGBA8, GL_VRAM_W, GL_VRAM_H, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    gl_rs.raw_tex = gl_make_texture(GL_R16UI, GL_VRAM_W, GL_VRAM_H, GL_RED_INTEGER,
                                    GL_UNSIGNED_SHORT, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, gl_rs.up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    glBindTexture(GL_TEXTURE_2D, gl_rs.raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, zero);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();

    gl_rs.scale_alloc_retries = 0;
    /* Limits do not promise that memory is available, so each failure steps down by one until
       scale 1 fails too. If 8 and 7 fail and 6 works, the retry count is 2. */
    while (!alloc_surfaces(s)) {
        if (s < 2) return pipeline_failed();
        printf("zandrel: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n",
               GL_VRAM_W * s, GL_VRAM_H * s, s, s - 1);
        ++gl_rs.scale_alloc_retries;
        --s;
    }
    /* hr_scale is what the full-VRAM surface really got, after any retries, and out_scale is the
       scale of the picture. They part only when a high-resolution window is in use, so code that
       sizes things must pick the right one. */
    gl_rs.hr_scale = gl_rs.out_scale = s;
    if (z.window) gl_rs.out_scale = z.window_scale;
    if (!make_fbo(&gl_rs.raw_fbo, gl_rs.raw_tex, 0)) return pipeline_failed();
    if (!gl_hiw_setup(z.window, z.window_scale)) return pipeline_failed();

    /* Sub-pixel shift of half a VRAM pixel: the centre of each block's first surface pixel then
     * lies exactly on the VRAM pixel's corner, where the PS1 (and the software edge walker)
     * samples edges and texture coordinates, and the rasteriser's tie rule on left and top
     * edges matches the walker's. No inward nudge: a sample 1/64 inside the pixel would put the
     * pixels on shallow edges on the other side of the walker's tie rule. */
    gl_rs.shift_x = 0.5f / (float)s;
    gl_rs.shift_y = 0.5f / (float)s;
    gl_set_canonical_uniforms();
    make_vertex_arrays();
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.hr_fbo);
    glViewport(0, 0, GL_VRAM_W * s, GL_VRAM_H * s);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    /* glClear obeys the stencil mask, so all eight bits are opened first; a narrower mask would
       leave the others undefined. */
    glStencilMask(255);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    gl_flush_batches();
    /* Vertices, dirty marks and object names left by an earlier context mean nothing in this one,
       so all are dropped before raster_ok lets other calls in. */
    gl_rs.fb_n = gl_rs.tb_n = gl_rs.fbl_n = gl_rs.fbl_vn = 0;
    gl_coherence_reset();
    gl_rs.d24_skip_fb.valid = 0;
    gl_rs.depth24_skip_up = 0;
    gl_present_forget_objects();
    gl_present_dirty_all();
    gl_wide_forget_objects();
    gl_rs.raster_ok = 1;
    if (gl_rs.cpu_auth_dual)
        printf(
            "zandrel: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x "
            "authority, no FBO readback)\n",
            gl_rs.out_scale, gl_hiw_on() ? ", high-resolution window" : "");
    else
        printf(
            "zandrel: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture "
            "window, GPU copy/upload)\n",
            gl_rs.out_scale, gl_hiw_on() ? ", high-resolution window" : "");
    return 1;
}

void gl_renderer_shutdown(void) {
    /* If the GPU holds newer pixels, they are copied back while the context still exists. In dual
       raster and netplay the CPU copy is kept as it is, and the marks are just cleared. */
    if (gl_rs.raster_ok && gl_rs.gpu_dirty) {
        if (gl_rs.cpu_auth_dual || psx_netplay_active()) {
            gl_rs.gpu_dirty = 0;
            gl_rs.cpu_dirty.valid = 0;
        } else {
            gl_ensure_cpu();
        }
    }
    gl_rs.fb_n = gl_rs.tb_n = gl_rs.fbl_n = gl_rs.fbl_vn = 0;
    gl_rs.up_nrects = 0;
    gl_rs.d24_skip_fb.valid = 0;
    gl_rs.depth24_skip_up = 0;
    /* Textures are deleted while the context is alive, so this must stay ahead of destroy_context.
       The host has to supply the bezel again after the next creation. */
    gl_banks_delete();
    gl_present_forget_objects();
    gl_wide_forget_objects();
    gl_hiw_forget_objects();
    if (s_bezel_tex && gl_rs.ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    destroy_context();
    gl_rs.present_w = gl_rs.present_h = 0;
}

/* ---- presentation ---- */

int gl_renderer_draw_display(int x, int y, int w, int h, int tx, int ty, int tw, int th) {
    if (!gl_rs.raster_ok || w <= 0 || h <= 0) return 0;
    /* Queued triangles and uploads must be in VRAM before it is shown, or the picture would lack
       the latest drawing. */
    gl_renderer_flush_cpu_uploads();
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    int v[4];
    if (tw <= 0 || th <= 0) {
        gl_present_letterbox(ww, wh, 0, &v[0], &v[1], &v[2], &v[3]);
    } else {
        v[0] = tx;
        /* The target rectangle counts rows from the top of the window and GL from the bottom: with
           wh = 720, ty = 20 and th = 480, the lower edge is at 220. */
        v[1] = wh - (ty + th);
        v[2] = tw;
        v[3] = th;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, ww, wh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    /* The whole window is cleared, so the area outside the picture is black and not left over from
       an earlier frame. */
    glClear(GL_COLOR_BUFFER_BIT);
    gl_present_vram_quad(x, y, w, h, v, 0);
    gl_coh_record(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
    return 1;
}
