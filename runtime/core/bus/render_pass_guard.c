/* Store routing and the VRAM journal of a render pass (render_pass_guard.h): a pass may change
 * RAM, the scratchpad and the GPU and its DMA; every other device store is dropped by class, and
 * VRAM outside the pass rectangle is saved before it is written so that it can be put back. */
#include "render_pass_guard.h"

#include <stdlib.h>
#include <string.h>

#define IO_FIRST 0x1F801000u
#define IO_LAST 0x1F803FFFu
#define SCRATCH_BASE 0x1F800000u

/* The order of the tests matters: the allowed ports lie inside wider dropped ranges and must be
   matched first. Moving the DMA range up, for instance, would drop the ports at 0x1F8010A0 and
   0x1F8010E0. */
int render_pass_mmio_class(uint32_t a, uint32_t v, int size) {
    if (a == 0x1F801810u && size == 4) return -1;
    /* The top byte of the word decides: 0x04000002 passes, 0x05000000 is dropped as a GPU store. */
    if (a == 0x1F801814u && size == 4 && ((v >> 24) == 0x04u || (v >> 24) == 0x10u)) return -1;
    if (a >= 0x1F801810u && a <= 0x1F801817u) return RENDER_PASS_DROP_GPU;
    if (a >= 0x1F801070u && a <= 0x1F801077u) return -1;
    if (a >= 0x1F8010A0u && a <= 0x1F8010AFu) return -1;
    if (a >= 0x1F8010E0u && a <= 0x1F8010F7u) return -1;
    if (a >= 0x1F801080u && a <= 0x1F8010FFu) return RENDER_PASS_DROP_DMA;
    if (a >= 0x1F801C00u && a <= 0x1F801FFFu) return RENDER_PASS_DROP_SPU;
    if (a >= 0x1F801800u && a <= 0x1F801803u) return RENDER_PASS_DROP_CD;
    if (a >= 0x1F801100u && a <= 0x1F80112Fu) return RENDER_PASS_DROP_TIMER;
    return RENDER_PASS_DROP_OTHER;
}

static void put_bytes(uint8_t* buffer, uint32_t offset, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) buffer[offset + (uint32_t)i] = (uint8_t)(value >> (8 * i));
}

int render_pass_store_to(RenderPassStoreTarget* t, uint32_t a, uint32_t v, int size) {
    /* Must precede the masking below, which would otherwise turn 0xC0000000 into RAM address 0. */
    if (a > 0xBFFFFFFFu) return RENDER_PASS_DROP_OTHER;
    if (t == NULL || (size != 1 && size != 2 && size != 4)) return RENDER_PASS_DROP_OTHER;
    if (t->cache_isolated) return -1;
    /* Addresses with bits 23 to 28 clear are folded into RAM, so ram_size must be a power of two:
       with 2 MiB, 0x80200010 becomes 0x10. Others keep their offset, so 0x80800010 ends up past
       RAM and is dropped. */
    uint32_t p = (a & 0x1F800000u) ? a : (t->ram_size ? a & (t->ram_size - 1u) : a);
    p &= 0x1FFFFFFFu;
    if (p < t->ram_size) {
        /* A store that would run over the end of RAM is dropped whole, not split or wrapped. */
        if (t->ram == NULL || p + (uint32_t)size > t->ram_size) return RENDER_PASS_DROP_OTHER;
        put_bytes(t->ram, p, v, size);
        return -1;
    }
    if (p <= 0x1F7FFFFFu) return RENDER_PASS_DROP_OTHER;
    if (p >= SCRATCH_BASE && p < SCRATCH_BASE + t->scratchpad_size) {
        if (t->scratchpad == NULL || p - SCRATCH_BASE + (uint32_t)size > t->scratchpad_size)
            return RENDER_PASS_DROP_OTHER;
        put_bytes(t->scratchpad, p - SCRATCH_BASE, v, size);
        return -1;
    }
    if (p < IO_FIRST || p > IO_LAST) return RENDER_PASS_DROP_OTHER;
    /* Takes the address without its segment bits, so 0x9F801810 and 0xBF801810 are classed alike. */
    const int cls = render_pass_mmio_class(p, v, size);
    if (cls >= 0) return cls;
    if (t->mmio_write == NULL) return RENDER_PASS_DROP_OTHER;
    t->mmio_write(p, v, size);
    return -1;
}

/* ---- VRAM journal ---- */

static int inside(int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
    return x >= rx && y >= ry && x + w <= rx + rw && y + h <= ry + rh;
}

int render_pass_vram_policy(const RenderPassJournal* j, int px, int py, int pw, int ph, int vram_w,
                            int vram_h, int journaling, int* x, int* y, int* w, int* h) {
    int cx = *x, cy = *y, cw = *w, ch = *h;
    if (cw <= 0 || ch <= 0) return RENDER_PASS_VRAM_OK;
    /* Moving the origin to 0 must also shrink the size: x = -4 with w = 10 becomes x = 0 with w =
       6. */
    if (cx < 0) {
        cw += cx;
        cx = 0;
    }
    if (cy < 0) {
        ch += cy;
        cy = 0;
    }
    if (cx + cw > vram_w) cw = vram_w - cx;
    if (cy + ch > vram_h) ch = vram_h - cy;
    *x = cx;
    *y = cy;
    *w = cw > 0 ? cw : 0;
    *h = ch > 0 ? ch : 0;
    /* A rectangle wholly outside the VRAM writes nothing and needs no slot; the caller gets a zero
       width or height. */
    if (cw <= 0 || ch <= 0) return RENDER_PASS_VRAM_OK;
    if (inside(cx, cy, cw, ch, px, py, pw, ph)) return RENDER_PASS_VRAM_OK;
    if (!journaling) return RENDER_PASS_VRAM_REFUSE;
    const uint32_t n = j ? j->count : 0u;
    /* A single saved rectangle must cover the whole write; two that cover it only together do not
       count. A covered area needs no second save, since its earlier pixels are already held. */
    for (uint32_t i = 0; i < n; ++i)
        if (inside(cx, cy, cw, ch, (int)j->x[i], (int)j->y[i], (int)j->w[i], (int)j->h[i]))
            return RENDER_PASS_VRAM_OK;
    return n >= RENDER_PASS_JOURNAL_SLOTS ? RENDER_PASS_VRAM_REFUSE : RENDER_PASS_VRAM_JOURNAL;
}

/* Call it before the VRAM is written, with a rectangle already clipped: only negative origins and
   empty sizes are refused here. The journal must start zeroed, because realloc and the capacity
   test read its fields. */
int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x, int y,
                            int w, int h) {
    if (j == NULL || vram == NULL || w <= 0 || h <= 0 || x < 0 || y < 0 ||
        j->count >= RENDER_PASS_JOURNAL_SLOTS)
        return -1;
    const uint32_t slot = j->count;
    const uint64_t need = (uint64_t)w * (uint64_t)h;
    if (j->capacity[slot] < need) {
        /* The result goes into a local first, so a failed realloc leaves the slot's old buffer and
           capacity valid. */
        uint16_t* grown = (uint16_t*)realloc(j->pixels[slot], (size_t)need * sizeof(uint16_t));
        if (grown == NULL) return -1;
        j->pixels[slot] = grown;
        j->capacity[slot] = need;
    }
    /* Rows are packed without the stride: row r starts at r * w in the slot. */
    for (int r = 0; r < h; ++r)
        memcpy(j->pixels[slot] + (size_t)r * (size_t)w,
               vram + (size_t)(y + r) * (size_t)stride + (size_t)x, (size_t)w * sizeof(uint16_t));
    j->x[slot] = (uint32_t)x;
    j->y[slot] = (uint32_t)y;
    j->w[slot] = (uint32_t)w;
    j->h[slot] = (uint32_t)h;
    j->count = slot + 1u;
    return (int)slot;
}

void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    if (j == NULL) return;
    /* Newest first: where rectangles overlap, the later one may hold pixels the pass had already
       changed, and the earlier one must be put back over it. */
    for (uint32_t i = j->count; i-- > 0;) {
        if (vram == NULL) break;
        for (uint32_t r = 0; r < j->h[i]; ++r)
            memcpy(vram + (size_t)(j->y[i] + r) * (size_t)stride + j->x[i],
                   j->pixels[i] + (size_t)r * j->w[i], (size_t)j->w[i] * sizeof(uint16_t));
    }
    /* Only the count is cleared; the pixel buffers stay allocated for later saves to reuse. */
    j->count = 0;
}

void render_pass_journal_free(RenderPassJournal* j) {
    if (j == NULL) return;
    /* Goes through all slots, not just up to count, because a rollback leaves buffers behind with
       count at 0. The journal itself is not freed and can be used again. */
    for (int i = 0; i < RENDER_PASS_JOURNAL_SLOTS; ++i) {
        free(j->pixels[i]);
        j->pixels[i] = NULL;
        j->capacity[i] = 0;
    }
    j->count = 0;
}
