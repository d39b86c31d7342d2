/* Validated code: a direct-mapped table of range sets proved equal to the reference image, each
 * stamped with the generation it was proved at, and a per-word bitmap of the code those proofs
 * cover. The generation moves when a store changes a covered word, when the reference changes,
 * and when RAM is rewritten outside the store path (the dirty-RAM code generation moves then
 * too, and it is part of the stamp). Only proofs are kept: a range set that failed is asked
 * again in full, so its counters and diagnostics stay as they were. */
#include "psx_validated_code.h"

#include <string.h>

#include "psx_memory.h"
#include "psx_ram_store.h"

#define RAM_WORDS (PSX_DIRTY_PAGES << (PSX_DIRTY_PAGE_SHIFT - 2u))

PsxValidatedSlot g_validated_slots[PSX_VALIDATED_SLOTS];
uint32_t g_validated_gen = 1;
uint32_t g_validated_code_pages[PSX_DIRTY_WORDS];
static uint32_t s_validated_words[RAM_WORDS / 32u];

static PsxValidatedSlot* slot_of(const uint32_t* key) {
    return &g_validated_slots[((uintptr_t)key >> 3) & (PSX_VALIDATED_SLOTS - 1u)];
}

/* Watches the words of [lo, lo + len): their pages and 64-byte lines lose the store short path. */
static void watch_range(uint32_t lo, uint32_t len) {
    uint32_t w, page;
    const uint32_t first = lo >> 2, last = (uint32_t)(((uint64_t)lo + len - 1u) >> 2);
    for (w = first; w <= last && w < RAM_WORDS; ++w) {
        s_validated_words[w >> 5] |= 1u << (w & 31u);
        page = w >> (PSX_DIRTY_PAGE_SHIFT - 2u);
        dirty_bit_set(g_validated_code_pages, page);
        psx_ram_store_take_lines(page, 1ull << ((w >> 4) & 63u));
    }
}

void validated_code_remember(const uint32_t* lo_len_pairs, uint32_t count) {
    PsxValidatedSlot* s = slot_of(lo_len_pairs);
    uint32_t i;
    if (!(s->key == lo_len_pairs && s->count == count)) {
        for (i = 0; i < count; ++i) {
            const uint32_t lo = lo_len_pairs[2u * i] & 0x1FFFFFFFu, len = lo_len_pairs[2u * i + 1u];
            if (len != 0u && lo < g_psx_ram_size) watch_range(lo, len);
        }
    }
    s->key = lo_len_pairs;
    s->count = count;
    s->gen = g_validated_gen;
    s->code_gen = g_dirty_ram_code_gen;
}

void validated_code_note_store(uint32_t phys, uint32_t value, int size) {
    const uint32_t w = phys >> 2;
    uint32_t i;
    if (w >= RAM_WORDS || !((s_validated_words[w >> 5] >> (w & 31u)) & 1u)) return;
    /* A store of the bytes already there changes no code. */
    for (i = 0; i < (uint32_t)size; ++i)
        if (memory_get_ram_ptr()[phys + i] != (uint8_t)(value >> (8u * i))) break;
    if (i < (uint32_t)size) validated_gen_bump();
}

uint64_t validated_code_page_lines(uint32_t page) {
    uint64_t lines = 0u;
    uint32_t j;
    for (j = 0; j < 32u && page * 32u + j < RAM_WORDS / 32u; ++j) {
        const uint32_t bits = s_validated_words[page * 32u + j];
        if (bits & 0xFFFFu) lines |= 1ull << (2u * j);
        if (bits >> 16) lines |= 1ull << (2u * j + 1u);
    }
    return lines;
}

void validated_code_forget_all(void) { validated_gen_bump(); }

void validated_code_reset(void) {
    validated_gen_bump();
    memset(g_validated_slots, 0, sizeof g_validated_slots);
    memset(s_validated_words, 0, sizeof s_validated_words);
    memset(g_validated_code_pages, 0, sizeof g_validated_code_pages);
}
