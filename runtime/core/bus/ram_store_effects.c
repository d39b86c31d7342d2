/* Guest RAM store effects: every store the bus routes into main RAM passes here before its bytes
 * land. A few 32-bit stores into the kernel's low words and one event block are dropped (game
 * and BIOS code known to clobber them), one word is watched, and the code-validity bookkeeping
 * (dirty pages, text modification, interpreter bitmaps, overlay generations) is kept current. */
#include "psx_ram_store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "psx_dma_context.h"
#include "fntrace.h"
#include "cpu_state.h"
#include "psx_exec_hooks.h"
#include "psx_dirty_ram.h"
#include "psx_kernel_bless.h"
#include "psx_memcard_diag.h"
#include "psx_memory.h"
#include "psx_parity_trace.h"
#include "psx_validated_code.h"
#include "psx_env.h"

#define SCPH1001_CRC32 0x37157331u

int g_psx_store_diag_armed;
D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
uint64_t g_d44_seq;
/* The event-block guard switch: -1 until PSX_GRUX_CARD_EVCB_PROTECT is read, then 0 or 1. */
static int32_t g_psx_ram_store_evcb_protect = -1;
uint8_t g_psx_ram_store_plain[PSX_DIRTY_PAGES];
/* The free lines of each page as the pages alone make them, one bit per line: the byte-wide view
 * below follows them. */
static uint64_t s_page_lines[PSX_DIRTY_PAGES];
/* The same lines a byte each (psx_ram_store.h); zero-initialised, so that every page takes the
 * full path until the first rebuild. While a store-side diagnostic or the guard wants the stores,
 * the view is held on the table of none instead, so arming or disarming one rewrites nothing. */
static uint8_t s_free_lines[PSX_RAM_STORE_LINES];
static const uint8_t s_no_free_lines[PSX_RAM_STORE_LINES];
const uint8_t* g_psx_ram_store_lines = s_free_lines;
static int s_full_path_holds;

static uint8_t* free_lines_of(uint32_t page) {
    return s_free_lines + (page << (PSX_DIRTY_PAGE_SHIFT - PSX_RAM_STORE_LINE_SHIFT));
}

/* The view of page's lines from its bits; a page all free or all busy in one fill. */
static void write_free_lines(uint32_t page) {
    const uint64_t lines = s_page_lines[page];
    uint8_t* line = free_lines_of(page);
    uint32_t i;
    if (lines == 0u || lines == ~0ull) {
        memset(line, lines != 0u, 64);
        return;
    }
    for (i = 0; i < 64u; ++i) line[i] = (uint8_t)((lines >> i) & 1u);
}

void psx_ram_store_hold_full_path(int reason, int hold) {
    if (hold)
        s_full_path_holds |= reason;
    else
        s_full_path_holds &= ~reason;
    g_psx_ram_store_lines = s_full_path_holds ? s_no_free_lines : s_free_lines;
}

void psx_ram_store_hooks_changed(void) {
    psx_ram_store_hold_full_path(PSX_RAM_STORE_HOLD_HOOKS, psx_sw_store_hooked());
}

void psx_ram_store_check_hold(void) {
    if (!psx_sw_store_hooked() || (s_full_path_holds & PSX_RAM_STORE_HOLD_HOOKS)) return;
    fprintf(stderr,
            "zandrel: a guest store found a store hook on (switches %016llx %016llx) with the "
            "short path open\n",
            (unsigned long long)g_psx_switches.w[0], (unsigned long long)g_psx_switches.w[1]);
    abort();
}

/* Proofs of valid code take a line or two at a time: only their bytes are written. */
void psx_ram_store_take_lines(uint32_t page, uint64_t lines) {
    uint8_t* line = free_lines_of(page);
    s_page_lines[page] &= ~lines;
    for (; lines != 0u; lines &= lines - 1u) line[__builtin_ctzll(lines)] = 0u;
}

/* PSX_GRUX_CARD_EVCB_PROTECT: the event-block guard is on when it begins with 1. */
static int32_t evcb_protect_switch(void) {
    const char* v = psx_env("PSX_GRUX_CARD_EVCB_PROTECT");
    return v != NULL && v[0] == '1';
}

void psx_ram_store_reset_switches(void) {
    g_psx_ram_store_evcb_protect = evcb_protect_switch();
    psx_ram_store_plain_rebuild();
}

/* No store-side diagnostic armed and the event-block guard known to be off: while either wants
 * to see stores, no line is free. */
static int store_filters_off(void) {
    return g_psx_store_diag_armed == 0 && g_psx_ram_store_evcb_protect == 0;
}

static void filters_hold_renew(void) {
    psx_ram_store_hold_full_path(PSX_RAM_STORE_HOLD_FILTERS, !store_filters_off());
}

/* The card check arms and disarms at every data byte of a card transfer, so a change of the
 * filters only moves the view. */
void psx_store_diag_set(int bit, int armed) {
    if (armed)
        g_psx_store_diag_armed |= bit;
    else
        g_psx_store_diag_armed &= ~bit;
    filters_hold_renew();
}

/* The 64-byte lines of page that overlap [lo, hi). */
static uint64_t lines_between(uint32_t page, uint32_t lo, uint32_t hi) {
    const uint32_t base = page << PSX_DIRTY_PAGE_SHIFT, end = base + (1u << PSX_DIRTY_PAGE_SHIFT);
    uint32_t first, last;
    if (hi <= base || lo >= end || lo >= hi) return 0u;
    first = (lo > base ? lo - base : 0u) >> PSX_RAM_STORE_LINE_SHIFT;
    last = ((hi < end ? hi : end) - base - 1u) >> PSX_RAM_STORE_LINE_SHIFT;
    return (last >= 63u ? ~0ull : (2ull << last) - 1u) & ~((1ull << first) - 1u);
}

/* Whether a store into page can have an effect that no global switch announces, and where: the
 * low 64 KiB (dirty pages, kernel bless, the word-0 filters), the watched word, an overlay watch
 * and code the interpreter ran (its rows are cleared) concern the whole page; registered text not
 * yet known modified (the compare that would mark it) and compiled code proved valid (a rewrite
 * forgets the proof) only the lines they cover, returned in *busy. */
static int page_plain(uint32_t page, uint64_t* busy) {
    const uint32_t lo = page << PSX_DIRTY_PAGE_SHIFT;
    *busy = 0u;
    if (lo >= g_psx_ram_size) return 0; /* a mirror: the full path folds the address */
    if (lo <= 0xFFFFu || page == (PSX_D44_WATCH_PHYS >> PSX_DIRTY_PAGE_SHIFT)) return 0;
    if ((g_dirty_ram_exec_page_bitmap[page >> 3] >> (page & 7u)) & 1u) return 0;
    if (dirty_bit_test(overlay_watch_bitmap, page)) return 0;
    if (dirty_bit_test(g_validated_code_pages, page)) *busy |= validated_code_page_lines(page);
    if (text_ref_image != NULL && !dirty_bit_test(text_modified_bitmap, page))
        *busy |= lines_between(page, text_ref_lo, text_ref_hi);
    return 1;
}

static void refresh_plain(uint32_t page) {
    uint64_t busy;
    const int plain = page_plain(page, &busy);
    s_page_lines[page] = plain ? ~busy : 0u;
    write_free_lines(page);
    g_psx_ram_store_plain[page] = (uint8_t)plain;
}

void psx_ram_store_plain_rebuild(void) {
    uint32_t page;
    for (page = 0; page < PSX_DIRTY_PAGES; ++page) refresh_plain(page);
    filters_hold_renew(); /* the guard's switch may be known now */
}

static uint32_t ram_word(uint32_t phys) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + (phys & 0x7FFFFCu), 4);
    return v;
}

/* The SCPH-1001 image is active and the kernel code at phys is still its ROM copy. */
static int scph1001_intact(uint32_t phys, uint32_t rom_off) {
    uint32_t rom;
    if (psx_bios_image.crc32 != SCPH1001_CRC32) return 0;
    memcpy(&rom, memory_get_bios_rom_ptr() + rom_off, 4);
    return ram_word(phys) == rom;
}

typedef struct PcRule {
    uint32_t pc;
    uint32_t rom_off; /* 0: dropped whatever the BIOS image */
} PcRule;

/* Stores into word 0 that the game's and the BIOS's own code make after the game phase began. */
static const PcRule k_phys0_rules[] = {
    {0x80012434u, 0},        {0x800125ACu, 0},        {0xBFC04E90u, 0},
    {0xBFC04EF0u, 0},        {0xBFC05164u, 0},        {0xBFC0D634u, 0},
    {0x80056EB4u, 0x3EEB4u}, {0x800585E4u, 0x405E4u}, {0x80058788u, 0x40788u},
    {0x80059C50u, 0x41C50u},
};

static int low_ram_guard_drops(uint32_t phys, uint32_t pc) {
    size_t i;
    if (pc == 0x00000F00u && scph1001_intact(0xF00u, 0x10A00u)) return 1;
    if (phys != 0u) return 0;
    for (i = 0; i < sizeof k_phys0_rules / sizeof k_phys0_rules[0]; ++i) {
        if (k_phys0_rules[i].pc != pc) continue;
        return k_phys0_rules[i].rom_off == 0u ||
               scph1001_intact(pc & 0x1FFFFFFFu, k_phys0_rules[i].rom_off);
    }
    return 0;
}

static int evcb_guard_drops(uint32_t phys, uint32_t value, uint32_t pc) {
    uint32_t w4;
    if (g_psx_ram_store_evcb_protect < 0) {
        g_psx_ram_store_evcb_protect = evcb_protect_switch();
        psx_ram_store_plain_rebuild(); /* known now: off frees the lines again */
    }
    if (g_psx_ram_store_evcb_protect != 1 || pc != 0x00001CE4u || value != 0x2000u || phys <= 3u ||
        phys + 8u > 0x7FFFFFu || !scph1001_intact(0x1CE4u, 0x117E4u))
        return 0;
    w4 = ram_word(phys + 4u);
    return ram_word(phys) == 0x4000u && ram_word(phys - 4u) == 0xF0000011u &&
           ram_word(phys + 8u) == 0x2000u &&
           (w4 == 4u || w4 == 0x8000u || w4 == 0x100u || w4 == 0x200u || w4 == 0x2000u);
}

static void d44_record(uint32_t phys, uint32_t value) {
    D44RingEntry* e = &g_d44_ring[g_d44_seq % PSX_D44_RING_SIZE];
    e->seq = g_d44_seq++;
    e->new_word = value;
    e->old_word = ram_word(phys);
    e->store_pc = g_debug_last_store_pc;
    e->dma_depth = g_dma_exec_depth;
    e->dma_ch = g_dma_cur_ch;
    e->dma_madr = g_dma_cur_madr;
    e->dma_bcr = g_dma_cur_bcr;
    e->frame = (uint32_t)s_frame_count;
}

static int text_store_differs(uint32_t phys, uint32_t value, int size) {
    const uint8_t* ref = text_ref_image + (phys - text_ref_lo);
    int i;
    for (i = 0; i < size; ++i)
        if (ref[i] != (uint8_t)(value >> (8 * i))) return 1;
    return 0;
}

static void clear_exec_page(uint32_t page) {
    memset(g_dirty_ram_exec_pc_bitmap[page], 0, 128);
    memset(g_dirty_ram_dispatch_pc_bitmap[page], 0, 128);
    memset(g_dirty_ram_dispatch_seg_bitmap[0][page], 0, 128);
    memset(g_dirty_ram_dispatch_seg_bitmap[1][page], 0, 128);
    memset(g_dirty_ram_dispatch_seg_bitmap[2][page], 0, 128);
    g_dirty_ram_exec_page_bitmap[page >> 3] &= (uint8_t) ~(1u << (page & 7u));
    refresh_plain(page);
}

int psx_ram_store_effects(uint32_t phys, uint32_t value, int size) {
    uint32_t page = phys >> PSX_DIRTY_PAGE_SHIFT;
    uint32_t pc = g_debug_last_store_pc;
    if (size == 4) {
        if (phys <= 0xFu && fntrace_is_game_started() && low_ram_guard_drops(phys, pc)) return 0;
        if (evcb_guard_drops(phys, value, pc) && fntrace_is_game_started()) return 0;
        if (phys == PSX_D44_WATCH_PHYS) d44_record(phys, value);
    }
    if (g_psx_store_diag_armed != 0) {
        parity_trace_note_write(
            phys, (uint32_t)size,
            g_dma_exec_depth > 0 && g_dma_initiator_pc != 0u ? g_dma_initiator_pc : pc);
        card_data_writes_check(phys, value, (uint32_t)size);
    }
    if (phys <= 0xFFFFu) {
        if (phys < g_psx_ram_size && !dirty_bit_test(dirty_ram_bitmap, page)) {
            dirty_bit_set(dirty_ram_bitmap, page);
            dirty_ram_code_gen_bump();
        }
        kbless_note_write(phys);
    }
    if (page < PSX_DIRTY_PAGES && dirty_bit_test(g_validated_code_pages, page))
        validated_code_note_store(phys, value, size);
    if (text_ref_image != NULL && text_ref_lo <= phys && phys + (uint32_t)size <= text_ref_hi &&
        text_store_differs(phys, value, size)) {
        dirty_bit_set(text_modified_bitmap, page);
        refresh_plain(page);
    }
    if (page < (g_psx_ram_size >> PSX_DIRTY_PAGE_SHIFT)) {
        if ((g_dirty_ram_exec_page_bitmap[page >> 3] >> (page & 7u)) & 1u) clear_exec_page(page);
        if (dirty_bit_test(overlay_watch_bitmap, page)) {
            ++overlay_page_gen[page];
            psx_exec_overlay_code_write();
            psx_exec_overlay_active_write_check(phys, size);
        }
    }
    return 1;
}
