/* Diagnostics of the OpenGL renderer (see gl_diagnostics.h): the scale report, read-backs of the
 * GPU's VRAM at 1x and at the internal scale, the comparison with the CPU VRAM, and the coherence
 * and performance queries. The present ring's getters live with the presenter. */
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "gpu_state.h"

/* Reports how the renderer is scaled and lets tools read its VRAM or compare it with the CPU's
   copy. Read-backs first check that the pipeline is ready, and the rectangle too where one is
   given, then flush queued triangles and uploads so the pixels are current; they therefore disturb
   batching and make the CPU wait. Reads at 1x go through the packed 16-bit copy, and scaled ones
   through the colour surface or the high-resolution window. The other queries only copy out shared
   state and flush nothing. */
int gl_max_reachable_scale(int n, uint64_t b) {
    int fit = 1;
    for (int k = 32; k >= 1; --k) {
        const int budget_ok = b == 0 || (uint64_t)k * (uint64_t)k * 4194304ull <= b;
        const int dim_ok = n <= 0 || (GL_VRAM_W * k <= n && GL_VRAM_H * k <= n);
        if (budget_ok && dim_ok) {
            fit = k;
            break;
        }
    }
    /* With no known GPU limit there is no window size to work out, so the full-surface result
       stands. */
    if (n <= 0) return fit;
    /* High-resolution windows need only 512 rows per scale step. */
    const int windows = n / GL_VRAM_H < 32 ? n / GL_VRAM_H : 32;
    /* For n = 8192 and no budget, the full surface stops at 8 because of its width, but windows
       reach 8192 / 512 = 16, so 16 is returned. The budget does not limit the window figure. */
    return fit > windows ? fit : windows;
}

int gl_renderer_scale_info(GlScaleInfo* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    out->requested = gl_rs.req_scale > 0 ? gl_rs.req_scale : 1;
    out->max_reachable = gl_max_reachable_scale(gl_rs.gl_max_dim, gl_rs.vram_budget);
    out->gpu_limit = gl_rs.gl_max_dim;
    out->clamp_reason = gl_rs.scale_clamp_reason;
    out->alloc_retries = gl_rs.scale_alloc_retries;
    out->budget_mib = (int32_t)(gl_rs.vram_budget >> 20);
    if (gl_rs.ctx && gl_rs.win)
        SDL_GetWindowSizeInPixels(gl_rs.win, &out->window_w, &out->window_h);
    /* Without a pipeline the result is 0, yet the request, limits and budget above are already
       filled in; the remaining fields stay zero. */
    if (!gl_rs.raster_ok) return 0;
    out->effective = gl_rs.out_scale;
    out->surface_w = GL_VRAM_W * gl_rs.hr_scale;
    out->surface_h = GL_VRAM_H * gl_rs.hr_scale;
    out->surface_scale = gl_rs.hr_scale;
    out->hires_windows = gl_hiw_on();
    uint64_t mib = 0;
    const GlHiresTile* t = gl_hiw_report_tile(&mib);
    if (out->hires_windows && t) {
        /* The tile's x1 is exclusive, as x1 - x0 is its width, unlike the inclusive corners of the
           dirty rectangles. */
        out->tile_x0 = t->x0;
        out->tile_native_w = t->x1 - t->x0;
        out->tile_w = (t->x1 - t->x0) * gl_rs.out_scale;
        out->tile_h = GL_VRAM_H * gl_rs.out_scale;
    }
    out->tile_growths = (int32_t)gl_hiw_grows();
    out->tile_count = gl_hiw_tile_count();
    out->tile_mib = (int32_t)mib;
    return 1;
}

/* In 64 bits: the fields come from requests, and x + w of two ints can overflow. */
static int rect_inside_vram(int x, int y, int w, int h) {
    return w > 0 && h > 0 && x >= 0 && y >= 0 && (int64_t)x + w <= GL_VRAM_W &&
           (int64_t)y + h <= GL_VRAM_H;
}

/* Brings the 16-bit copy up to date over the rectangle and reads it (rows in VRAM order). */
static void read_raw(int x, int y, int w, int h, uint16_t* out) {
    gl_renderer_flush_cpu_uploads();
    /* The rectangle is marked by hand so that it is packed again even if nothing had flagged it as
       changed. */
    gl_rect_union(&gl_rs.pack_dirty, x, y, x + w - 1, y + h - 1);
    gl_pack_flush();
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.raw_fbo);
    /* Rows of 16-bit texels are tightly packed in the output. With the usual alignment of 4, a row
       3 wide would take 8 bytes instead of 6, and the read would run past the caller's buffer. */
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    if (!gl_rs.raster_ok || !gl_rs.ctx || !out || !rect_inside_vram(x, y, w, h)) return 0;
    read_raw(x, y, w, h, out);
    gl_coh_record(GL_COH_ENSURE, x, y, x + w - 1, y + h - 1);
    return 1;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* out, int capacity,
                                   int* out_w, int* out_h) {
    if (!gl_rs.raster_ok || !gl_rs.ctx || !out || !rect_inside_vram(x, y, w, h)) return 0;
    const int s = gl_rs.out_scale > 0 ? gl_rs.out_scale : 1;
    /* Capacity and result both count pixels, not bytes: 320x240 at scale 4 needs 1280 * 960 =
       1228800. A buffer too small gets nothing, not a partial picture. */
    const int64_t need = (int64_t)w * s * ((int64_t)h * s);
    if (need > capacity) return 0;
    gl_renderer_flush_cpu_uploads();
    if (gl_hiw_on()) {
        if (!gl_hiw_read(x, y, w, h, out)) return 0;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, out);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    /* Every pixel is made opaque, whatever alpha the surface holds. */
    for (int64_t i = 0; i < need; ++i) out[i] |= 0xFF000000u;
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return (int)need;
}

int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t sample_xy[16],
                          uint32_t sample_val[8]) {
    if (!gl_rs.raster_ok || !gl_rs.ctx) return 0;
    const uint16_t* cpu = gpu_get_vram();
    uint16_t* gpu = (uint16_t*)malloc((size_t)GL_VRAM_W * GL_VRAM_H * sizeof(uint16_t));
    /* Either one may be missing; free accepts null, so a single exit covers both cases. */
    if (!gpu || !cpu) {
        free(gpu);
        return 0;
    }
    read_raw(0, 0, GL_VRAM_W, GL_VRAM_H, gpu);
    gl_coh_record(GL_COH_ENSURE, 0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    uint32_t n = 0;
    int samples = 0;
    /* The box starts inside out, so the first difference sets all four edges. If the copies are
       equal it is returned as {1024, 512, -1, -1}. */
    int32_t b[4] = {GL_VRAM_W, GL_VRAM_H, -1, -1};
    for (int y = 0; y < GL_VRAM_H; ++y)
        for (int x = 0; x < GL_VRAM_W; ++x) {
            const uint16_t c = cpu[(size_t)y * GL_VRAM_W + x], g = gpu[(size_t)y * GL_VRAM_W + x];
            if (c == g) continue;
            if (x < b[0]) b[0] = x;
            if (y < b[1]) b[1] = y;
            if (x > b[2]) b[2] = x;
            if (y > b[3]) b[3] = y;
            /* Samples are spread out rather than taken from the first few pixels: differences 0,
               977, 1954 and so on up to 6839, in row order, at most eight. Each value holds the
               CPU texel in the high half and the GPU texel in the low half. */
            if (samples < 8 && n % 977 == 0) {
                if (sample_xy) {
                    sample_xy[2 * samples] = x;
                    sample_xy[2 * samples + 1] = y;
                }
                if (sample_val) sample_val[samples] = (uint32_t)c << 16 | g;
                ++samples;
            }
            ++n;
        }
    free(gpu);
    if (count) *count = n;
    if (box) memcpy(box, b, sizeof b);
    /* One more than the number of samples, so equal copies give 1 and 0 is left to mean that no
       comparison was made. */
    return samples + 1;
}

static void put_rect(uint32_t out[5], uint32_t flag, const GlDirtyRect* r) {
    out[0] = flag;
    out[1] = r && r->valid ? (uint32_t)r->x0 : 0;
    out[2] = r && r->valid ? (uint32_t)r->y0 : 0;
    out[3] = r && r->valid ? (uint32_t)r->x1 : 0;
    out[4] = r && r->valid ? (uint32_t)r->y1 : 0;
}

/* The first upload slot is the number of queued rectangles and the rest their common bounding box,
   which can cover texels that none of them touches. The first pack slot is just the valid mark. */
void gl_renderer_diag(uint32_t* gpu_dirty, uint32_t upload[5], uint32_t pack[5]) {
    if (gpu_dirty) *gpu_dirty = (uint32_t)gl_rs.gpu_dirty;
    if (upload) {
        GlDirtyRect box = {0, 0, 0, 0, 0};
        for (int i = 0; i < gl_rs.up_nrects; ++i)
            gl_rect_union(&box, gl_rs.up_rects[i].x0, gl_rs.up_rects[i].y0, gl_rs.up_rects[i].x1,
                          gl_rs.up_rects[i].y1);
        put_rect(upload, (uint32_t)gl_rs.up_nrects, &box);
    }
    if (pack) put_rect(pack, (uint32_t)gl_rs.pack_dirty.valid, &gl_rs.pack_dirty);
}

double gl_renderer_perf_prim_split(void) { return gl_rs.prim_split; }

int gl_renderer_perf_aggregate(int ignored, uint64_t out[18]) {
    (void)ignored;
    /* The slots are zeroed even though the result is 0, so a caller that ignores it does not read
       stale numbers. */
    if (out) memset(out, 0, 18 * sizeof out[0]);
    return 0;
}

/* Only differences are meaningful: divide them by gl_renderer_perf_frequency to get seconds. */
uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }
