/* Dirty-RAM text tracking and the overlay watch: which RAM pages hold code written at run time,
 * which pages of the registered game text were rewritten or proved different from the reference
 * image, the validity answers the dispatchers ask, and the resync after a RAM restore. */
#include "psx_dirty_ram.h"

#include <stdlib.h>
#include <string.h>

#include "psx_exec_hooks.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "psx_ram_store.h"
#include "psx_validated_code.h"
#include "psx_env.h"

/* Decides whether compiled code may run at a guest address, from page bits backed by byte
   comparisons with a private copy of the game text. Dirty and modified bits only raise suspicion;
   a comparison settles it, either for a short stretch at one entry point or exactly for a set of
   ranges. Successful range proofs are remembered, so whatever replaces the reference or restores
   RAM must discard them. Changes to the text reference or the watched pages are followed by
   psx_ram_store_plain_rebuild. Pages in forced regions count as dirty whatever their bit says. */
#define SHELLWIN_LO 0x30000u
#define SHELLWIN_HI 0x5AFFFu /* inclusive */
#define TEXT_CMP_BYTES 256u

#if defined(__GNUC__) || defined(__clang__)
#define DIRTY_RAM_OUT_OF_LINE __attribute__((noinline))
#else
#define DIRTY_RAM_OUT_OF_LINE
#endif

uint32_t dirty_ram_bitmap[PSX_DIRTY_WORDS];
uint32_t text_modified_bitmap[PSX_DIRTY_WORDS];
/* Set when a comparison at an entry point fails. It then blocks that page for
   dirty_ram_text_native_ok without further comparison until a blessing, a new reference, a boot or
   a restore clears it. */
static uint32_t text_diverged_bitmap[PSX_DIRTY_WORDS];
uint32_t overlay_watch_bitmap[PSX_DIRTY_WORDS];
uint32_t overlay_page_gen[PSX_DIRTY_PAGES];
const uint8_t* text_ref_image;
uint32_t text_ref_lo, text_ref_hi;
static uint64_t g_text_native_blocked;
static uint32_t g_text_diverged_pages;
static uint64_t g_text_exact_mismatches;
uint32_t g_dirty_ram_code_gen = 1;
uint64_t g_psx_code_gens = 2u * PSX_CODE_GENS_ONE; /* both generations start at 1 */
uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
/* The interpreter's bitmaps: it sets them, the store paths here clear them. */
uint8_t g_dirty_ram_exec_page_bitmap[2048 / 8];
uint8_t g_dirty_ram_exec_pc_bitmap[2048][128];
uint8_t g_dirty_ram_dispatch_pc_bitmap[2048][128];
uint8_t g_dirty_ram_dispatch_seg_bitmap[3][2048][128];

/* The reference is kept as a private copy: blessing patched text rewrites it, and the caller's
 * image (often read-only) must not change under it. */
static uint8_t* s_ref_copy;
static DirtyRamTextMismatch s_last_mismatch;
/* -1 means the environment has not been read yet; the first question reads it and the answer is
   kept. */
static int s_force_interp = -1, s_shellwin_interp = -1;

static int env_switch(const char* name) {
    const char* v = psx_env(name);
    /* Unset, empty and anything beginning with 0 mean off, so "01" is off as well. */
    return v != NULL && v[0] != '\0' && v[0] != '0';
}
static int force_interp(void) {
    if (s_force_interp < 0) s_force_interp = env_switch("PSX_FORCE_INTERP");
    return s_force_interp;
}
static int shellwin_interp(void) {
    if (s_shellwin_interp < 0) s_shellwin_interp = env_switch("PSX_SHELLWIN_INTERP");
    return s_shellwin_interp;
}
/* The proofs were made with forced interpretation known off: re-reading the switch forgets them. */
void dirty_ram_reset_switches(void) {
    s_force_interp = s_shellwin_interp = -1;
    validated_code_forget_all();
}

/* Pages [*first, *last] of (address, length); 0 when the range is empty or outside RAM. */
static int page_range(uint32_t address, uint32_t length, uint32_t* first, uint32_t* last) {
    uint64_t end;
    if (length == 0u || address >= g_psx_ram_size) return 0;
    /* The sum is made in 64 bits so that a large length cannot wrap. In 2 MB of RAM, address
       0x1FF800 with length 0x1000 ends at 0x2007FF, is cut to 0x1FFFFF and covers page 511 alone. */
    end = (uint64_t)address + length - 1u;
    if (end >= g_psx_ram_size) end = g_psx_ram_size - 1u;
    *first = address >> PSX_DIRTY_PAGE_SHIFT;
    *last = (uint32_t)end >> PSX_DIRTY_PAGE_SHIFT;
    return 1;
}

/* Rounds up to whole words: 2 MB is 512 pages and so 16 words. */
static uint32_t covering_words(void) { return (g_psx_ram_size / 4096u + 31u) / 32u; }

/* Pages that never run compiled code whatever their dirty bit: forced interpretation, the shell
 * window, overlays and the gap below the game's text image. */
static int phys_forced_dirty(uint32_t phys) {
    /* The first 64 KB stay outside forced interpretation. */
    if (force_interp() && phys > 0xFFFFu) return 1;
    if (shellwin_interp() && phys >= SHELLWIN_LO && phys <= SHELLWIN_HI) return 1;
    if (phys >= g_overlay_region_floor) return 1;
    /* With the starting value of g_text_image_lo, 0x10000, this gap is empty. */
    return phys >= 0x10000u && phys < g_text_image_lo;
}

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    /* Folds RAM mirrors: with 2 MB, 0x80200010 becomes 0x10. Device, scratchpad and ROM addresses
       are not folded and fall out at the size check as not dirty. */
    if ((phys & 0x1F800000u) == 0u) phys &= g_psx_ram_mask;
    if (phys >= g_psx_ram_size) return 0;
    if (phys_forced_dirty(phys)) return 1;
    return dirty_bit_test(dirty_ram_bitmap, phys >> PSX_DIRTY_PAGE_SHIFT);
}

/* Answers for one entry point, given as a physical address. Inside the reference text a clean page
   passes at once and a suspect one is compared; elsewhere the dirty answer alone decides. */
int dirty_ram_text_native_ok(uint32_t physical) {
    if (force_interp() && physical > 0xFFFFu) return 0;
    if (text_ref_image != NULL && physical >= text_ref_lo && physical < text_ref_hi) {
        uint32_t page = physical >> PSX_DIRTY_PAGE_SHIFT, n = text_ref_hi - physical;
        if (dirty_bit_test(text_diverged_bitmap, page)) {
            ++g_text_native_blocked;
            return 0;
        }
        if (!dirty_bit_test(text_modified_bitmap, page) && !dirty_ram_is_dirty(physical)) return 1;
        /* Compares from the entry point onward, at most 256 bytes and never past the end of the
           text. An entry 0x40 bytes before text_ref_hi compares 64 bytes. */
        if (n > TEXT_CMP_BYTES) n = TEXT_CMP_BYTES;
        if (memcmp(memory_get_ram_ptr() + physical, text_ref_image + (physical - text_ref_lo), n) ==
            0)
            return 1;
        /* One failed comparison condemns the whole page, so other entries on it are refused too,
           even where their own bytes still match. */
        dirty_bit_set(text_diverged_bitmap, page);
        ++g_text_diverged_pages;
        ++g_text_native_blocked;
        return 0;
    }
    return !dirty_ram_is_dirty(physical);
}

/* Tells whether a range needs comparing at all. The diverged bits are not asked, because the exact
   comparison that follows gives a finer answer than they do. */
static int range_suspect(uint32_t lo, uint32_t len) {
    uint32_t first, last, p;
    if (!page_range(lo, len, &first, &last)) return 0;
    for (p = first; p <= last; ++p) {
        uint32_t base = p << PSX_DIRTY_PAGE_SHIFT;
        if (dirty_bit_test(text_modified_bitmap, p) || dirty_bit_test(dirty_ram_bitmap, p))
            return 1;
        /* The page overlaps a forced region when its first or last byte lies in one. */
        if (phys_forced_dirty(base) || phys_forced_dirty(base + 4095u)) return 1;
        if (shellwin_interp() && base <= SHELLWIN_HI && base + 4095u >= SHELLWIN_LO) return 1;
        if (base < g_text_image_lo && base + 4095u >= 0x10000u) return 1;
    }
    return 0;
}

/* The range must lie inside the reference, which ranges_prove checks first. */
static int range_matches(uint32_t lo, uint32_t len) {
    const uint8_t* live = memory_get_ram_ptr() + lo;
    const uint8_t* ref = text_ref_image + (lo - text_ref_lo);
    uint32_t i;
    if (memcmp(live, ref, len) == 0) return 1;
    /* The loop needs no bound: memcmp has just found a difference within the range. */
    for (i = 0; live[i] == ref[i]; ++i) {}
    ++g_text_exact_mismatches;
    s_last_mismatch.range_lo = lo;
    s_last_mismatch.range_len = len;
    s_last_mismatch.addr = lo + i;
    s_last_mismatch.live = live[i];
    s_last_mismatch.ref = ref[i];
    return 0;
}

/* The proof of a range set: each range inside the reference and, where its pages are suspect,
 * equal to it. Kept out of line so that the usual answer, a proof already made, costs one probe. */
static DIRTY_RAM_OUT_OF_LINE int ranges_prove(const uint32_t* lo_len_pairs, uint32_t count) {
    uint32_t i;
    if (text_ref_image == NULL || lo_len_pairs == NULL || count == 0u) return 0;
    if (force_interp()) return 0;
    for (i = 0; i < count; ++i) {
        uint32_t lo = lo_len_pairs[2u * i] & 0x1FFFFFFFu, len = lo_len_pairs[2u * i + 1u];
        /* Subtracting from text_ref_hi avoids the overflow that lo + len could have. With text
           from 0x10000 to 0x20000, a range at 0x1FFF0 of length 0x20 has only 0x10 bytes left and
           is refused. */
        if (len == 0u || lo < text_ref_lo || lo >= text_ref_hi || text_ref_hi - lo < len ||
            (range_suspect(lo, len) && !range_matches(lo, len))) {
            ++g_text_native_blocked;
            return 0;
        }
    }
    /* Reached only when every range has passed, so one bad range keeps the whole set from being
       remembered. */
    validated_code_remember(lo_len_pairs, count);
    return 1;
}

int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, uint32_t count,
                                         uint32_t exec_pc) {
    (void)exec_pc;
    /* Proofs are made only with forced interpretation known off, and a switch reset forgets them. */
    if (validated_code_known(lo_len_pairs, count)) return 1;
    return ranges_prove(lo_len_pairs, count);
}

int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(lo_len_pairs, count, 0u);
}

void dirty_ram_register_text_image(uint32_t lo, const uint8_t* image, uint32_t length) {
    uint32_t n;
    uint8_t* copy;
    if (image == NULL || length == 0u || lo >= g_psx_ram_size) return;
    /* Cut at the end of RAM, so that later comparisons with live memory stay inside it. */
    n = g_psx_ram_size - lo < length ? g_psx_ram_size - lo : length;
    copy = (uint8_t*)malloc(n);
    if (copy == NULL) return; /* no reference: every text answer falls back to the dirty bits */
    memcpy(copy, image, n);
    free(s_ref_copy);
    s_ref_copy = copy;
    text_ref_image = copy;
    text_ref_lo = lo;
    text_ref_hi = lo + n;
    /* These bits and counts describe the old image. The dirty bits stay, so pages already written
       are still compared against the new one. */
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    memset(&s_last_mismatch, 0, sizeof s_last_mismatch);
    validated_code_reset();
    psx_ram_store_plain_rebuild();
}

int dirty_ram_text_image_registered(void) { return text_ref_image != NULL; }

/* Removes the dirty bits between the start of the text image and the overlay floor, leaving the
   first 64 KB and the overlays alone. With the starting bounds and RAM reaching the floor, these
   are pages 16 to 151. */
void dirty_ram_clear_image_baseline(void) {
    uint32_t lo, hi, p;
    if (g_overlay_region_floor <= 0x10000u) return;
    lo = g_text_image_lo > 0x10000u ? g_text_image_lo : 0x10000u;
    hi = g_psx_ram_size < g_overlay_region_floor ? g_psx_ram_size : g_overlay_region_floor;
    if (hi <= lo) return;
    for (p = lo >> PSX_DIRTY_PAGE_SHIFT; p <= (hi - 1u) >> PSX_DIRTY_PAGE_SHIFT; ++p)
        dirty_bit_clear(dirty_ram_bitmap, p);
}

/* Accepts new bytes as the reference for the part of the range that lies in the text; live RAM is
   not written. */
void dirty_ram_text_bless(uint32_t address, const uint8_t* bytes, uint32_t length) {
    uint64_t lo, hi;
    uint32_t p;
    if (s_ref_copy == NULL || bytes == NULL || length == 0u) return;
    /* The source is shifted along with the clipped start. With text_ref_lo at 0x10000, address
       0xFFF0 and length 0x20, the first 16 bytes are passed over and the other 16 are used. */
    lo = address > text_ref_lo ? address : text_ref_lo;
    hi = (uint64_t)address + length;
    if (hi > text_ref_hi) hi = text_ref_hi;
    if (lo >= hi) return;
    /* When nothing differs, the remembered proofs stay valid and are kept. */
    if (memcmp(s_ref_copy + (lo - text_ref_lo), bytes + (lo - address), (size_t)(hi - lo)) == 0)
        return;
    memcpy(s_ref_copy + (lo - text_ref_lo), bytes + (lo - address), (size_t)(hi - lo));
    validated_code_forget_all();
    /* Lets these pages be compared again at the next entry. Their modified bits are left set, so
       the comparison does take place. */
    for (p = (uint32_t)lo >> PSX_DIRTY_PAGE_SHIFT; p <= (uint32_t)(hi - 1u) >> PSX_DIRTY_PAGE_SHIFT;
         ++p)
        dirty_bit_clear(text_diverged_bitmap, p);
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    uint32_t first, last, p;
    if (!page_range(address, length, &first, &last)) return;
    kbless_forget_overlapping(address, length);
    for (p = first; p <= last; ++p) dirty_bit_set(dirty_ram_bitmap, p);
    dirty_ram_code_gen_bump();
}

/* Word 0 alone, which covers the first 32 pages or 128 KB. */
uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) {
    return i < covering_words() ? dirty_ram_bitmap[i] : 0u;
}
uint32_t dirty_ram_get_bitmap_word_count(void) { return covering_words(); }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) {
    return i < PSX_DIRTY_WORDS ? text_modified_bitmap[i] : 0u;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) {
    return i < PSX_DIRTY_WORDS ? text_diverged_bitmap[i] : 0u;
}
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last) {
    if (count != NULL) *count = g_text_exact_mismatches;
    if (last != NULL) *last = s_last_mismatch;
}

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    uint32_t w = covering_words();
    memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    /* Words beyond the size of RAM are ignored and missing ones count as clean; a null pointer
       clears the whole map. */
    if (words != NULL) memcpy(dirty_ram_bitmap, words, (n < w ? n : w) * sizeof(uint32_t));
    dirty_ram_code_gen_bump();
}

/* The reference image survives a boot, while the marks made against it are dropped along with the
   interpreter's bitmaps. The code generation is bumped rather than set back to its first value, so
   that an answer held from before the boot does not look current. */
void dirty_ram_reset_for_boot(void) {
    memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    g_text_diverged_pages = 0;
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    dirty_ram_code_gen_bump();
    validated_code_reset();
    psx_ram_store_plain_rebuild();
}

void overlay_watch_set_range(uint32_t address, uint32_t length) {
    uint32_t first, last, p;
    if (!page_range(address, length, &first, &last)) return;
    for (p = first; p <= last; ++p) dirty_bit_set(overlay_watch_bitmap, p);
    psx_ram_store_plain_rebuild();
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
    uint32_t first, last, p;
    if (!page_range(address, length, &first, &last)) return;
    /* Watching has one bit per page and no count of ranges, so clearing a range also ends the
       watch of another range that shares a page with it. */
    for (p = first; p <= last; ++p) dirty_bit_clear(overlay_watch_bitmap, p);
    psx_ram_store_plain_rebuild();
}

/* A fingerprint to compare with an earlier sum for the same range: a page whose generation went up
   in between raises it. A boot zeroes the generations, so sums do not carry across one. */
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    uint32_t first, last, p, sum = 0;
    if (!page_range(address, length, &first, &last)) return 0;
    for (p = first; p <= last; ++p) sum += overlay_page_gen[p];
    return sum;
}

/* A restore leaves the marks describing the previous RAM contents, so the modified bits are worked
   out again from the bytes themselves. Diverged bits start clear and are set by later entry
   checks. */
void dirty_ram_text_guard_resync_after_restore(void) {
    uint32_t hi, p;
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    validated_code_forget_all();
    if (text_ref_image != NULL) {
        hi = text_ref_hi < g_psx_ram_size ? text_ref_hi : g_psx_ram_size;
        for (p = text_ref_lo >> PSX_DIRTY_PAGE_SHIFT;
             hi > text_ref_lo && p <= (hi - 1u) >> PSX_DIRTY_PAGE_SHIFT; ++p) {
            uint32_t lo = p << PSX_DIRTY_PAGE_SHIFT, end = lo + 4096u;
            /* The first and last pages may be only partly text, and only the part inside the
               reference is compared. */
            if (lo < text_ref_lo) lo = text_ref_lo;
            if (end > hi) end = hi;
            if (memcmp(memory_get_ram_ptr() + lo, text_ref_image + (lo - text_ref_lo), end - lo) !=
                0)
                dirty_bit_set(text_modified_bitmap, p);
        }
    }
    psx_ram_store_plain_rebuild();
}

void overlay_watch_invalidate_after_ram_restore(void) {
    uint32_t p;
    /* Every page counts as changed, watched or not, so sums taken before the restore no longer
       match. */
    for (p = 0; p < PSX_DIRTY_PAGES; ++p) ++overlay_page_gen[p];
    psx_exec_overlay_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    psx_exec_overlay_resync_after_restore();
}
