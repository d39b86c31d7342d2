/* What a render pass may write while it runs: the routing of guest stores (into the machine's
 * own buffers, to the allowed GPU, interrupt and DMA ports, or dropped by class) and the policy
 * and journal for VRAM writes outside the pass rectangle. Pure functions; no machine state. */
#ifndef PSX_RENDER_PASS_GUARD_H
#define PSX_RENDER_PASS_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Store classes of a dropped store. */
enum {
    RENDER_PASS_DROP_SPU = 0,
    RENDER_PASS_DROP_CD = 1,
    RENDER_PASS_DROP_TIMER = 2,
    RENDER_PASS_DROP_DMA = 3,
    RENDER_PASS_DROP_GPU = 4,
    RENDER_PASS_DROP_OTHER = 5,
    RENDER_PASS_DROP_USED = 6
};

/* What a render pass needs to carry out a guest store into its own buffers. */
typedef struct RenderPassStoreTarget {
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint8_t* ram;
    uint32_t ram_size;
    int cache_isolated;
    void (*mmio_write)(uint32_t address, uint32_t value, int size);
} RenderPassStoreTarget;

/* -1 when the store was performed (or swallowed while the cache is isolated); else its class. */
int render_pass_store_to(RenderPassStoreTarget* target, uint32_t address, uint32_t value, int size);
/* Class of an I/O store as render_pass_store_to gives it (-1 allowed). */
int render_pass_mmio_class(uint32_t address, uint32_t value, int size);

#define RENDER_PASS_JOURNAL_SLOTS 16

/* Saved VRAM rectangles, restored last first. */
typedef struct RenderPassJournal {
    uint32_t count;
    uint32_t x[RENDER_PASS_JOURNAL_SLOTS], y[RENDER_PASS_JOURNAL_SLOTS];
    uint32_t w[RENDER_PASS_JOURNAL_SLOTS], h[RENDER_PASS_JOURNAL_SLOTS];
    uint16_t* pixels[RENDER_PASS_JOURNAL_SLOTS];
    uint64_t capacity[RENDER_PASS_JOURNAL_SLOTS];
} RenderPassJournal;

enum { RENDER_PASS_VRAM_OK = 0, RENDER_PASS_VRAM_JOURNAL = 1, RENDER_PASS_VRAM_REFUSE = 2 };

/* Clips the write rectangle (*x, *y, *w, *h) to the VRAM and decides: nothing to journal, journal
 * it, or refuse it. */
int render_pass_vram_policy(const RenderPassJournal* journal, int px, int py, int pw, int ph,
                            int vram_w, int vram_h, int journaling, int* x, int* y, int* w, int* h);
/* Saves the w x h pixels at (x, y): the slot used, or -1. */
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x,
                            int y, int w, int h);
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

#ifdef __cplusplus
}
#endif

#endif
