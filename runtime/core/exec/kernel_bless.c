/* Kernel bless: whether compiled code of the RAM-resident BIOS kernel may run, judged once per
 * body by comparing its RAM bytes with the ROM bytes they were copied from (patch ranges left
 * out), and forgotten whenever RAM in the kernel window changes. */
#include "psx_kernel_bless.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "psx_fatal.h"
#include "psx_memory.h"
#include "psx_env.h"

/* Decides, for a dispatch address, whether the compiled kernel body may run in place of the code
   in RAM. The first query reads the environment and the active image into cached window and patch
   settings, which then stay fixed until the boot reset. Later queries look the address up in the
   key table and use its cached verdict, or compare the body once and store the result. Write
   notifications put verdicts back to unknown, so the next query compares again; without them a
   stale verdict would stand. */
#define KB_PHYS(a) ((a)&0x1FFFFFFFu)

/* -1 means not configured yet, 0 off, 1 on. The write notifications do nothing unless it is 1,
   since no verdict exists before configuration. */
int32_t kbless_enabled = -1;
static uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
static const PsxKernelPatchRange* s_kb_pr;
static uint32_t s_kb_pr_n;
/* One verdict per table row, under the same index as psx_bios_kernel_bodies. */
static uint8_t kbless_state[PSX_KBLESS_MAX_BODIES];

static uint64_t kbless_native_hits, kbless_verifies, kbless_mismatches, kbless_invalidations,
    kbless_patch_skips;

/* KB_UNKNOWN must stay 0: static initialisation and the memset calls below rely on it. */
enum { KB_UNKNOWN = 0, KB_CLEAN = 1, KB_MISMATCH = 2 };

/* An unset variable gives 0, and only the first character counts, so "0" and "01" both switch a
   feature off. */
static int env_begins_with_zero(const char* name) {
    const char* v = psx_env(name);
    return v != NULL && v[0] == '0';
}

static uint32_t body_count(void) {
    return psx_bios_kernel_bodies != NULL ? psx_bios_kernel_body_count : 0u;
}

static void kbless_configure(void) {
    static char reason[160];
    uint32_t lo = KB_PHYS(psx_bios_image.kbless_ram_lo), hi = KB_PHYS(psx_bios_image.kbless_ram_hi);
    kbless_enabled = env_begins_with_zero("PSX_KERNEL_BLESS") ? 0 : 1;
    /* A longer table would index past kbless_state, so the whole feature goes off. */
    if (body_count() > PSX_KBLESS_MAX_BODIES) kbless_enabled = 0;
    s_kb_lo = lo;
    s_kb_span = hi > lo ? hi - lo : 0u;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    s_kb_pr = psx_bios_kernel_patch_ranges;
    s_kb_pr_n = s_kb_pr != NULL ? psx_bios_kernel_patch_range_count : 0u;
    /* With no ranges left, words the guest has patched are compared too and make their body a
       mismatch. */
    if (env_begins_with_zero("PSX_KERNEL_PATCH_RANGES")) s_kb_pr_n = 0;
    if (s_kb_span == 0u) {
        kbless_enabled = 0;
        return;
    }
    /* The window must lie inside the ROM and inside the RAM array, or the comparison would read
     * past either. */
    if ((uint64_t)s_kb_rom_off + s_kb_span > PSX_BIOS_ROM_BYTES ||
        (uint64_t)s_kb_lo + s_kb_span > PSX_RAM_ARRAY_BYTES) {
        snprintf(reason, sizeof reason,
                 "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM",
                 s_kb_rom_off, s_kb_span, (unsigned)PSX_BIOS_ROM_BYTES);
        fprintf(stderr, "%s\n", reason);
        fflush(stderr);
        psx_fatal_halt(reason);
    }
}

/* Maps a RAM offset to its ROM source: with window_lo 0x500 and rom_off 0x10000, RAM 0x520 is
   compared with ROM 0x10020. */
static int ranges_differ(const uint8_t* ram, const uint8_t* rom, uint32_t window_lo,
                         uint32_t rom_off, uint32_t lo, uint32_t hi) {
    return memcmp(ram + lo, rom + rom_off + (lo - window_lo), hi - lo) != 0;
}

/* Compares only the gaps between patch ranges. For body [0x100, 0x140) and patch [0x110, 0x118) it
   checks [0x100, 0x110), moves pos to 0x118, then checks [0x118, 0x140). Ranges must ascend,
   because the loop stops at the first one starting at or beyond hi. Returns 1 on a difference, 0
   when equal or empty. */
int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t lo,
                         uint32_t hi, uint64_t* skips) {
    uint32_t pos = lo, i;
    if (lo >= hi) return 0;
    for (i = 0; ranges != NULL && i < count && pos < hi; ++i) {
        uint32_t p_lo = ranges[i].lo, p_hi = ranges[i].hi;
        if (p_hi <= pos) continue;
        if (p_lo >= hi) break;
        if (pos < p_lo && ranges_differ(ram, rom, window_lo, rom_off, pos, p_lo)) return 1;
        if (skips != NULL) ++*skips;
        /* Clamped to hi, so a patch running past the body leaves no tail to compare. */
        pos = p_hi < hi ? p_hi : hi;
    }
    if (pos < hi && ranges_differ(ram, rom, window_lo, rom_off, pos, hi)) return 1;
    return 0;
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t address) {
    uint32_t i;
    for (i = 0; ranges != NULL && i < count; ++i)
        if (ranges[i].hi == address) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, address);
}

/* Binary search for an exact key, which needs rows ascending by key; an address inside a body that
   is not a key gives -1. */
static int find_body(uint32_t address) {
    const PsxKernelBody* rows = psx_bios_kernel_bodies;
    uint32_t lo = 0, hi = body_count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2u;
        if (rows[mid].key == address) return (int)mid;
        if (rows[mid].key < address)
            lo = mid + 1u;
        else
            hi = mid;
    }
    return -1;
}

/* A body range that leaves the window cannot be compared with the ROM copy: it never passes. */
static int body_differs(const PsxKernelBody* b) {
    uint32_t lo = KB_PHYS(b->lo), hi = KB_PHYS(b->hi);
    if (lo >= hi) return 0;
    if (lo < s_kb_lo || hi - s_kb_lo > s_kb_span) return 1;
    return psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_rom_ptr(),
                                s_kb_lo, s_kb_rom_off, lo, hi, &kbless_patch_skips);
}

int psx_kernel_bless_dispatchable(uint32_t address) {
    int idx;
    if (kbless_enabled < 0) kbless_configure();
    /* Unsigned subtraction tests both ends at once: an address below s_kb_lo wraps to a huge value
       and fails. */
    if (kbless_enabled == 0 || address - s_kb_lo >= s_kb_span) return 0;
    idx = find_body(address);
    if (idx < 0) return 0;
    switch (kbless_state[idx]) {
    case KB_CLEAN: ++kbless_native_hits; return 1;
    case KB_MISMATCH: return 0;
    default: break;
    }
    ++kbless_verifies;
    if (body_differs(&psx_bios_kernel_bodies[idx])) {
        kbless_state[idx] = KB_MISMATCH;
        ++kbless_mismatches;
        return 0;
    }
    kbless_state[idx] = KB_CLEAN;
    ++kbless_native_hits;
    return 1;
}

void kbless_note_write(uint32_t physical) {
    uint32_t n = body_count(), i;
    if (kbless_enabled != 1 || physical - s_kb_lo >= s_kb_span || n == 0u ||
        n > PSX_KBLESS_MAX_BODIES)
        return;
    /* Rows are sorted by key, not by range, and several keys can share one body, so the scan
       covers the whole table. */
    for (i = 0; i < n; ++i) {
        const PsxKernelBody* b = &psx_bios_kernel_bodies[i];
        if (KB_PHYS(b->lo) <= physical && physical < KB_PHYS(b->hi) && kbless_state[i] != 0u) {
            kbless_state[i] = KB_UNKNOWN;
            ++kbless_invalidations;
        }
    }
}

static void forget_all_counted(void) {
    uint32_t i;
    for (i = 0; i < PSX_KBLESS_MAX_BODIES; ++i)
        if (kbless_state[i] != 0u) {
            kbless_state[i] = KB_UNKNOWN;
            ++kbless_invalidations;
        }
}

void kbless_forget_overlapping(uint32_t address, uint32_t length) {
    /* 64-bit ends keep address + length from wrapping near the top of the address space. */
    uint64_t lo = address, hi = (uint64_t)address + length;
    if (kbless_enabled != 1 || length == 0u) return;
    if (lo < (uint64_t)s_kb_lo + s_kb_span && hi > s_kb_lo) forget_all_counted();
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    kbless_forget_overlapping(address, length);
}

/* Drops the verdicts but keeps the configuration, and does not count them as invalidations. */
void psx_kernel_bless_resync_after_restore(void) { memset(kbless_state, 0, sizeof kbless_state); }

void psx_kernel_bless_reset_for_boot(void) {
    /* Makes the next dispatch query configure again, which picks up a newly activated image; the
       counters carry on. */
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = NULL;
    s_kb_pr_n = 0;
    memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    uint32_t n = body_count(), i;
    if (out == NULL) return;
    memset(out, 0, sizeof *out);
    if (n > PSX_KBLESS_MAX_BODIES) n = PSX_KBLESS_MAX_BODIES;
    out->entries = body_count();
    for (i = 0; i < n; ++i) {
        if (kbless_state[i] == KB_CLEAN) ++out->clean;
        if (kbless_state[i] == KB_MISMATCH) ++out->mismatch;
    }
    out->native_hits = kbless_native_hits;
    out->verifies = kbless_verifies;
    out->invalidations = kbless_invalidations;
    out->patch_ranges = s_kb_pr_n;
    out->patch_skips = kbless_patch_skips;
}
