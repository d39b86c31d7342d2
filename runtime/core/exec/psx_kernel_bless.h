/* Kernel bless: per-body verdicts on whether the RAM copy of the BIOS kernel still matches the
 * ROM bytes it was compiled from, with the run-time patch ranges left out of the comparison.
 * It reads the active backend's image record and kernel tables (psx_active_bios.h). */
#ifndef PSX_KERNEL_BLESS_H
#define PSX_KERNEL_BLESS_H

#include <stdint.h>

#include "psx_active_bios.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KBLESS_MAX_BODIES 4096u

typedef struct PsxKernelBlessStats {
    uint64_t entries;
    uint64_t clean;
    uint64_t mismatch;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_ranges;
    uint64_t patch_skips;
} PsxKernelBlessStats;

extern int32_t kbless_enabled; /* -1 not configured yet, 0 off, 1 on */

int psx_kernel_bless_dispatchable(uint32_t address);
void kbless_note_write(uint32_t physical);
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_stats(PsxKernelBlessStats* out);
int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t lo,
                         uint32_t hi, uint64_t* skips);
int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t address);
int psx_kernel_patch_range_ends_at(uint32_t address);

/* Forgets every non-zero verdict (each counted) when [address, address + length) overlaps the
 * window; used by the marking of freshly written code. */
void kbless_forget_overlapping(uint32_t address, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
