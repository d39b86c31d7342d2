/* The active BIOS backend as the core sees it: a copy of its image facts, its kernel tables and
 * the dispatcher pair every entry into guest code goes through. Run-time code loading publishes
 * them when it activates a backend; before that the tables are empty and a dispatch does nothing. */
#ifndef PSX_ACTIVE_BIOS_H
#define PSX_ACTIVE_BIOS_H

#include <stdint.h>

/* The record types: the types-only format header generated BIOS backends are written against. */
#include "psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The active image's facts and kernel tables (zero and null before the first activation). */
extern PsxBiosImageInfo psx_bios_image;
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;
/* The active image's CRC-32 (0 before the first activation). */
uint32_t psx_bios_active_image_crc32(void);

/* The active backend's dispatchers, which psx_dispatch / psx_dispatch_call (cpu_state.h) call.
 * An unset table or a null entry makes them return without running anything. Registration
 * copies the entries (NULL clears them), so the caller's table may be temporary. */
typedef struct PsxGuestEntry {
    void (*dispatch)(struct CPUState* cpu, uint32_t addr);
    void (*dispatch_call)(struct CPUState* cpu, uint32_t addr, uint32_t return_addr);
} PsxGuestEntry;
void psx_core_register_guest_entry(const PsxGuestEntry* entry);

#ifdef __cplusplus
}
#endif

#endif
