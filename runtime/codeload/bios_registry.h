/* BIOS backend registry: up to eight backends (the ones compiled into the program, then BIOS
 * modules loaded at run time), the active one with a copy of its image facts and its kernel
 * tables, and the one entry into guest code, psx_dispatch / psx_dispatch_call. Plain C. */
#ifndef PSX_BIOS_REGISTRY_H
#define PSX_BIOS_REGISTRY_H

#include <stdint.h>

#include "psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_REGISTRY_CAPACITY 8u

/* The backends compiled into the program, in build order (OpenBIOS, then SCPH-1001); an entry
 * may be null. Defined by the build's backend library, which seeds the registry with them at
 * start-up; a program without it starts with an empty registry. */
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
/* Puts the non-null entries of table in the first slots, in table order, ahead of any backend
 * registered before. */
void psx_bios_registry_seed_builtins(const PsxBiosBackend* const* table, uint32_t count);

extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAPACITY];
extern uint32_t psx_bios_registry_count;

/* The active backend (null before the first activation), a copy of its image facts and its
 * kernel tables, read by the kernel-bless check and the memory write paths. */
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImageInfo psx_bios_image;
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;
/* The active image's CRC-32 (0 before the first activation). */
uint32_t psx_bios_active_image_crc32(void);

/* 1 registered or already present, 0 refused (null record, null image, registry full). */
int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
/* The first registered backend whose image id equals image_id, or null. */
const PsxBiosBackend* psx_bios_find(const char* image_id);
/* The first registered backend whose image ships with the program, or null. */
const PsxBiosBackend* psx_bios_bundled(void);
/* 1 when a registered backend serves a user-supplied dump. */
int psx_bios_has_selectable(void);
/* 1 activated; 0 for a null record or null image, leaving the previous backend active. */
int psx_bios_activate(const PsxBiosBackend* backend);

void psx_dispatch(struct CPUState* cpu, uint32_t addr);
void psx_dispatch_call(struct CPUState* cpu, uint32_t addr, uint32_t return_addr);

/* Test entries: run guest code through a plain dispatcher pair (hand-written guest code, test
 * harnesses) by activating a backend that holds them; null leaves that entry empty. */
typedef void (*PsxSeamDispatchFn)(struct CPUState* cpu, uint32_t address);
typedef void (*PsxSeamDispatchCallFn)(struct CPUState* cpu, uint32_t address, uint32_t ret);
void psx_seam_set_dispatch(PsxSeamDispatchFn fn);
void psx_seam_set_dispatch_call(PsxSeamDispatchCallFn fn);

#ifdef __cplusplus
}
#endif

#endif
