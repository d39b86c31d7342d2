/* Guest RAM store effects and store filters: the low-RAM and event-block guards that drop a few
 * 32-bit stores, the watched word's ring, and the code-validity bookkeeping of every RAM store. */
#ifndef PSX_RAM_STORE_H
#define PSX_RAM_STORE_H

#include <stdint.h>

#include "psx_dirty_ram.h"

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

/* Store-side diagnostics that want to see RAM stores, one bit each, kept by their modules: the
 * parity trace's write watch (armed and not frozen) and the memory-card data-write check (armed).
 * Set through psx_store_diag_set, which keeps the free lines below in step. */
#define PSX_STORE_DIAG_PARITY 1
#define PSX_STORE_DIAG_CARD 2
extern int g_psx_store_diag_armed;
void psx_store_diag_set(int bit, int armed);

/* Runs the filters and effects of a RAM store at phys (mirror mask applied); returns non-zero
 * when the store lands (the caller then writes the bytes). */
int psx_ram_store_effects(uint32_t phys, uint32_t value, int size);
/* Reads PSX_GRUX_CARD_EVCB_PROTECT again, now (tests; the program reads it at the first guarded
 * store). */
void psx_ram_store_reset_switches(void);

/* Plain pages: non-zero for a 4 KiB RAM page where no store has any effect besides its bytes
 * outside the page's busy lines (not one of the low 64 KiB, not the watched word's page, no
 * overlay watch, not executed by the interpreter). Registered text not yet known modified and
 * compiled code proved valid only mark the 64-byte lines they cover as busy, so the data that
 * shares a page with code keeps the short path. Zero-initialised, so every page takes the full
 * path until the first rebuild. Whoever changes the text reference, the text-modified or the
 * overlay-watch bitmap rebuilds it; the interpreter clears a page's entry when it marks the page
 * executed, and a proof of valid code marks the lines of its words busy. A page or a line may be
 * marked not plain without cause, never plain with one. The pages past the active RAM size are
 * its mirrors, never plain: a store there goes the full way, which folds it onto the RAM it
 * names, so the short path may take a store's page and line from its address as it stands. */
extern uint8_t g_psx_ram_store_plain[PSX_DIRTY_PAGES];
#define PSX_RAM_STORE_LINE_SHIFT 6u /* 64 lines of 64 bytes per page */
/* The 64-byte lines of each page that are free (not busy) in a plain page, none in any other page,
 * are kept with the plain pages (ram_store_effects.c), a byte each, so that a store's test reads
 * one byte its address names. Marks lines of page busy. */
#define PSX_RAM_STORE_LINES (PSX_DIRTY_PAGES << (PSX_DIRTY_PAGE_SHIFT - PSX_RAM_STORE_LINE_SHIFT))
void psx_ram_store_take_lines(uint32_t page, uint64_t lines);
void psx_ram_store_plain_rebuild(void);
/* The free lines a store's test reads: those lines, or a table of none while
 * something holds every store to the full path, so that the test reads one byte for all of them:
 * an overlay's cycle flush is pending, which the full path runs first (PSX_RAM_STORE_HOLD_FLUSH),
 * a store hook is on (lock-step, data-shard recording, a render pass: PSX_RAM_STORE_HOLD_HOOKS,
 * which whoever turns one of those switches on or off renews through
 * psx_ram_store_hooks_changed), or a store-side diagnostic is armed or the event-block guard is
 * on or not yet known (PSX_RAM_STORE_HOLD_FILTERS). */
#define PSX_RAM_STORE_HOLD_FLUSH 1
#define PSX_RAM_STORE_HOLD_HOOKS 2
#define PSX_RAM_STORE_HOLD_FILTERS 4
extern const uint8_t* g_psx_ram_store_lines;
void psx_ram_store_hold_full_path(int reason, int hold);
void psx_ram_store_hooks_changed(void);
/* The co-simulation build's check that a store hook on holds the stores to the full path, as
 * every switch of one renews it: reports and aborts otherwise. */
void psx_ram_store_check_hold(void);

/* Whether a store of size bytes at phys may skip psx_ram_store_effects (it would only return 1):
 * a free line, which also says that no store-side diagnostic or guard wants it and no overlay's
 * cycle flush is pending. An aligned store never spans two lines. Generated code asks it at every
 * store, so optimised builds inline it whatever the size of the caller. */
#if (defined(__GNUC__) || defined(__clang__)) && defined(__OPTIMIZE__)
__attribute__((always_inline))
#endif
static inline int
psx_ram_store_is_plain(uint32_t phys, int size) { /* phys: bits 0-22 name the place */
    (void)size;
    return g_psx_ram_store_lines[(phys >> PSX_RAM_STORE_LINE_SHIFT) & (PSX_RAM_STORE_LINES - 1u)];
}

#ifdef __cplusplus
}
#endif

#endif
