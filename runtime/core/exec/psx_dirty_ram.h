/* Dirty-RAM text tracking and the overlay watch: page bitmaps of RAM code written at run time,
 * of game-text pages written with other bytes or proved different, and of overlay pages whose
 * rewrites the overlay loader follows; plus the validity answers the dispatchers ask. */
#ifndef PSX_DIRTY_RAM_H
#define PSX_DIRTY_RAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DIRTY_PAGE_SHIFT 12u
#define PSX_DIRTY_PAGES 2048u
#define PSX_DIRTY_WORDS 64u

typedef struct DirtyRamTextMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t addr;
    uint32_t live;
    uint32_t ref;
} DirtyRamTextMismatch;

extern uint32_t dirty_ram_bitmap[PSX_DIRTY_WORDS];
extern uint32_t text_modified_bitmap[PSX_DIRTY_WORDS];
extern uint32_t overlay_watch_bitmap[PSX_DIRTY_WORDS];
extern uint32_t overlay_page_gen[PSX_DIRTY_PAGES];
extern const uint8_t* text_ref_image; /* the module's own copy, null = none */
extern uint32_t text_ref_lo, text_ref_hi;
extern uint32_t g_dirty_ram_code_gen;
/* The sum of g_dirty_ram_code_gen and g_validated_gen (psx_validated_code.h), kept by whoever moves
 * either, so that the checks of generated code read one word. It is kept in the high half of its
 * word (PSX_CODE_GENS_ONE a step), where a remembered entry's key holds it beside the address.
 * Move the generations only through dirty_ram_code_gen_bump and validated_gen_bump. */
#define PSX_CODE_GENS_ONE ((uint64_t)1 << 32)
extern uint64_t g_psx_code_gens;
static inline void dirty_ram_code_gen_bump(void) {
    ++g_dirty_ram_code_gen;
    g_psx_code_gens += PSX_CODE_GENS_ONE;
}
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

/* The interpreter's executed-page and per-word bitmaps: run-time code loading sets them, RAM
 * stores and restores clear them. */
extern uint8_t g_dirty_ram_exec_page_bitmap[2048 / 8];
extern uint8_t g_dirty_ram_exec_pc_bitmap[2048][128];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[2048][128];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[3][2048][128];

static inline int dirty_bit_test(const uint32_t* bm, uint32_t page) {
    return (int)((bm[page >> 5] >> (page & 31u)) & 1u);
}
static inline void dirty_bit_set(uint32_t* bm, uint32_t page) {
    bm[page >> 5] |= 1u << (page & 31u);
}
static inline void dirty_bit_clear(uint32_t* bm, uint32_t page) {
    bm[page >> 5] &= ~(1u << (page & 31u));
}

int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t physical);
int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, uint32_t count,
                                         uint32_t exec_pc);
int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t count);
void dirty_ram_register_text_image(uint32_t lo, const uint8_t* image, uint32_t length);
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_text_bless(uint32_t address, const uint8_t* bytes, uint32_t length);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
void dirty_ram_reset_for_boot(void);
void overlay_watch_set_range(uint32_t address, uint32_t length);
void overlay_watch_clear_range(uint32_t address, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
void overlay_watch_invalidate_after_ram_restore(void);
/* Re-reads PSX_FORCE_INTERP and PSX_SHELLWIN_INTERP at the next query (tests). */
void dirty_ram_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
