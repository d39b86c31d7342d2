/* The batch: primitive records and spans in host-visible buffers, the hazard tiles that end a
 * batch where a texture read would race the batch's own writes, and the flush that bins the spans
 * by row stretch and runs the raster program over them. */
#include <string.h>

#include "vk_internal.h"

#define TILE 16

void vkr_batch_reset(void) {
    vkr.nspans = vkr.nprims = vkr.ndata = 0;
    memset(vkr.written, 0, sizeof vkr.written);
    if (vkr.batch_reads) memset(vkr.read, 0, sizeof vkr.read);
    vkr.batch_reads = 0;
    vkr.batch_wide = 0;
    vkr.batch_scaled = 0;
    vkr.nindex = 0;
}

/* The bin of 64-pixel stretch c of span row y: VRAM rows have 16 stretches, surface rows 32 and
 * scaled-target rows 16 S (the raster program decodes it the same way). */
static uint32_t bin_of(int32_t y, int32_t c) {
    if (y < VKR_VRAM_H) return (uint32_t)(y * VKR_BINS_PER_ROW + c);
    if (y < VKR_SCALED_ROW0)
        return (uint32_t)(VKR_VRAM_BINS + (y - VKR_VRAM_H) * VKR_WIDE_BINS_PER_ROW + c);
    return (uint32_t)(VKR_BINS + (y - VKR_SCALED_ROW0) * VKR_BINS_PER_ROW * vkr_scale() + c);
}

int vkr_record_batch(void) {
    if (!vkr.ctx_ok || vkr.nspans == 0) return 0;
    static uint32_t count[VKR_ALL_BINS], start[VKR_ALL_BINS];
    /* The surfaces' and the scaled target's bins only when the batch reaches them. */
    const int s = vkr_scale();
    const uint32_t nbins = vkr.batch_scaled ? (uint32_t)(VKR_BINS + VKR_VRAM_BINS * s * s)
                           : vkr.batch_wide ? VKR_BINS
                                            : VKR_VRAM_BINS;
    memset(count, 0, nbins * sizeof count[0]);
    const VkrSpan* spans = (const VkrSpan*)vkr.spans.map;
    for (uint32_t i = 0; i < vkr.nspans; ++i) {
        const VkrSpan* s = &spans[i];
        for (int c = s->x0 >> VKR_BIN_SHIFT; c <= (s->x1 - 1) >> VKR_BIN_SHIFT; ++c)
            ++count[bin_of(s->y, c)];
    }
    VkrBin* bins = (VkrBin*)vkr.bins.map;
    uint32_t nb = 0, at = 0;
    for (uint32_t b = 0; b < nbins; ++b) {
        start[b] = at;
        if (count[b] == 0) continue;
        bins[nb++] = (VkrBin){b, at, count[b], 0};
        at += count[b];
    }
    uint32_t* index = (uint32_t*)vkr.index.map;
    for (uint32_t i = 0; i < vkr.nspans; ++i) {
        const VkrSpan* s = &spans[i];
        for (int c = s->x0 >> VKR_BIN_SHIFT; c <= (s->x1 - 1) >> VKR_BIN_SHIFT; ++c)
            index[start[bin_of(s->y, c)]++] = i;
    }
    /* More bins than one dispatch row holds: whole rows, the last one's tail empty. */
    uint32_t gx = nb, gy = 1;
    if (nb > VKR_GROUPS_PER_ROW) {
        gx = VKR_GROUPS_PER_ROW;
        gy = (nb + VKR_GROUPS_PER_ROW - 1) / VKR_GROUPS_PER_ROW;
        for (uint32_t b = nb; b < gx * gy; ++b) bins[b] = (VkrBin){0, 0, 0, 0};
    }
    vkCmdBindPipeline(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.pipe_raster);
    vkCmdBindDescriptorSets(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.layout, 0, 1, &vkr.set, 0,
                            NULL);
    const int32_t scale = s;
    vkCmdPushConstants(vkr.cmd, vkr.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof scale, &scale);
    vkCmdDispatch(vkr.cmd, gx, gy, 1);
    vkr_barrier(vkr.cmd);
    ++vkr.batches;
    ++vkr.perf_cur.geo;
    if (vkr.batch_wide) ++vkr.perf_cur.wide;
    vkr.gpu_ahead = 1;
    return 1;
}

void vkr_flush(void) {
    if (!vkr.ctx_ok) return;
    if (vkr.nspans != 0 && vkr_begin()) {
        vkr_record_batch();
        vkr_submit_wait();
    }
    vkr_batch_reset();
}

VkrPrim* vkr_prim_new(uint32_t extra_flags) {
    if (!vkr.ctx_ok) return NULL;
    if (vkr.nprims >= VKR_MAX_PRIMS) vkr_flush();
    const VkrDrawState* st = &vkr.st;
    VkrPrim* p = &((VkrPrim*)vkr.prims.map)[vkr.nprims];
    memset(p, 0, sizeof *p);
    p->flags = extra_flags | (st->semi_on ? VKR_F_SEMI : 0u) | ((uint32_t)st->semi_mode & 3u) << 1 |
               (st->mask_set ? VKR_F_MASK_SET : 0u) | (st->mask_check ? VKR_F_MASK_CHECK : 0u);
    p->window = (uint32_t)st->tw_mask_x | (uint32_t)st->tw_mask_y << 8 |
                (uint32_t)st->tw_off_x << 16 | (uint32_t)st->tw_off_y << 24;
    p->modc = (uint32_t)st->mod_r | (uint32_t)st->mod_g << 8 | (uint32_t)st->mod_b << 16;
    vkr.cur_prim = vkr.nprims++;
    return p;
}

static int tiles_hit(uint8_t (*set)[VKR_VRAM_W / TILE], int32_t y, int32_t x0, int32_t x1) {
    for (int32_t c = x0 / TILE; c <= (x1 - 1) / TILE; ++c)
        if (set[y / TILE][c]) return 1;
    return 0;
}

static void mark_reads(uint32_t page, uint32_t clut_x, uint32_t clut_y, int test_only, int* hazard);

/* Ends the batch in the middle of the current primitive: its record becomes the first of the next
 * batch, with its texture reads marked again. */
static void carry_over(void) {
    VkrPrim keep = ((VkrPrim*)vkr.prims.map)[vkr.cur_prim];
    vkr_flush();
    ((VkrPrim*)vkr.prims.map)[0] = keep;
    vkr.nprims = 1;
    vkr.cur_prim = 0;
    if (keep.flags & VKR_F_TEXTURED)
        mark_reads(keep.page, keep.clut & 0xFFFFu, keep.clut >> 16, 0, NULL);
}

VkrSpan* vkr_span_add(int32_t y, int32_t x0, int32_t x1, int kind) {
    /* Scaled-target spans reach up to 64 bins: the bin index can fill before the spans do. */
    const uint32_t nbins = (uint32_t)(((x1 - 1) >> VKR_BIN_SHIFT) - (x0 >> VKR_BIN_SHIFT) + 1);
    if (vkr.nspans >= VKR_MAX_SPANS || vkr.nindex + nbins > VKR_MAX_INDEX) carry_over();
    vkr.nindex += nbins;
    /* An earlier primitive of this batch (or this one, on an earlier row) reads texels here: the
     * reads go first. Texels come from VRAM only, so a wide surface's rows never wait. */
    const int in_vram = y < VKR_VRAM_H;
    if (in_vram && vkr.batch_reads && tiles_hit(vkr.read, y, x0, x1)) carry_over();
    if (y >= VKR_SCALED_ROW0)
        vkr.batch_scaled = 1;
    else if (!in_vram)
        vkr.batch_wide = 1;
    VkrSpan* s = &((VkrSpan*)vkr.spans.map)[vkr.nspans++];
    memset(s, 0, sizeof *s);
    s->y = y;
    s->x0 = x0;
    s->x1 = x1;
    s->prim = (int32_t)vkr.cur_prim;
    s->kind = kind;
    if (in_vram)
        for (int32_t c = x0 / TILE; c <= (x1 - 1) / TILE; ++c) vkr.written[y / TILE][c] = 1;
    return s;
}

/* Marks (or, with test_only, tests against the written tiles) VRAM words [x, x + w) of rows
 * [y, y + h), wrapping at the edges. Returns 1 when a tested tile was written. */
static int mark_region(int32_t x, int32_t y, int32_t w, int32_t h, int test_only) {
    int32_t last_ty = -1;
    for (int32_t r = 0; r < h; ++r) {
        const int32_t ty = ((y + r) & (VKR_VRAM_H - 1)) / TILE;
        if (ty == last_ty) continue;
        last_ty = ty;
        for (int32_t c = 0;; c += TILE) {
            const int32_t cc = c < w ? c : w - 1;
            const int32_t tx = ((x + cc) & (VKR_VRAM_W - 1)) / TILE;
            if (test_only) {
                if (vkr.written[ty][tx]) return 1;
            } else {
                vkr.read[ty][tx] = 1;
            }
            if (cc == w - 1) break;
        }
    }
    return 0;
}

static void mark_reads(uint32_t page, uint32_t clut_x, uint32_t clut_y, int test_only,
                       int* hazard) {
    const uint32_t depth = (page >> 7) & 3u;
    const int32_t words = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    const int32_t px = (int32_t)(page & 15u) * 64, py = (int32_t)((page >> 4) & 1u) * 256;
    const int32_t entries = depth == 0 ? 16 : depth == 1 ? 256 : 0;
    int hit = mark_region(px, py, words, 256, test_only);
    if (entries)
        hit = mark_region((int32_t)clut_x, (int32_t)(clut_y & 511u), entries, 1, test_only) || hit;
    if (!test_only) vkr.batch_reads = 1;
    if (hazard) *hazard = hit;
}

void vkr_mark_texture_reads(void) {
    VkrPrim* p = &((VkrPrim*)vkr.prims.map)[vkr.cur_prim];
    p->flags |= VKR_F_TEXTURED;
    ++vkr.perf_cur.tex;
    int hazard = 0;
    mark_reads(p->page, p->clut & 0xFFFFu, p->clut >> 16, 1, &hazard);
    if (hazard)
        carry_over(); /* marks the reads in the new batch */
    else
        mark_reads(p->page, p->clut & 0xFFFFu, p->clut >> 16, 0, NULL);
}

uint32_t vkr_data_reserve(uint32_t n) {
    if (vkr.ndata + n > VKR_MAX_DATA) carry_over();
    const uint32_t at = vkr.ndata;
    vkr.ndata += n;
    return at;
}

VkrPrim* vkr_cur_prim(void) { return &((VkrPrim*)vkr.prims.map)[vkr.cur_prim]; }
