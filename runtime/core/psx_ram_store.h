/* Guest RAM store effects and store filters: the low-RAM and event-block guards that drop a few
 * 32-bit stores, the watched word's ring, and the code-validity bookkeeping of every RAM store. */
#ifndef PSX_RAM_STORE_H
#define PSX_RAM_STORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_D44_RING_SIZE 32u
#define PSX_D44_WATCH_PHYS 0x00079D44u

typedef struct D44RingEntry {
    uint64_t seq;
    uint32_t new_word;
    uint32_t old_word;
    uint32_t store_pc;
    int32_t dma_depth;
    int32_t dma_ch;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} D44RingEntry;

extern D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
extern uint64_t g_d44_seq;

/* Store-side diagnostics that want to see RAM stores, one bit each, kept by their modules so
 * that every RAM store tests a single word: the parity trace's write watch (armed and not
 * frozen) and the memory-card data-write check (armed). */
#define PSX_STORE_DIAG_PARITY 1
#define PSX_STORE_DIAG_CARD 2
extern int g_psx_store_diag_armed;

/* Runs the filters and effects of a RAM store at phys (mirror mask applied); returns non-zero
 * when the store lands (the caller then writes the bytes). */
int psx_ram_store_effects(uint32_t phys, uint32_t value, int size);
/* Re-reads PSX_GRUX_CARD_EVCB_PROTECT at the next guarded store (tests). */
void psx_ram_store_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
