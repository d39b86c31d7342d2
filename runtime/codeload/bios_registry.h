/* BIOS backend registry: up to eight backends (the ones compiled into the program, then BIOS
 * modules loaded at run time) and the active one, whose image facts, kernel tables and
 * dispatchers activation publishes to the core (psx_active_bios.h). Plain C. */
#ifndef PSX_BIOS_REGISTRY_H
#define PSX_BIOS_REGISTRY_H

#include <stdint.h>

#include "psx_active_bios.h"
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

/* The active backend (null before the first activation). */
extern const PsxBiosBackend* psx_bios_active;

/* 1 registered or already present, 0 refused (null record, null image, registry full). */
int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
/* The first registered backend whose image id equals image_id, or null. */
const PsxBiosBackend* psx_bios_find(const char* image_id);
/* The first registered backend whose image ships with the program, or null. */
const PsxBiosBackend* psx_bios_bundled(void);
/* 1 when a registered backend serves a user-supplied dump. */
int psx_bios_has_selectable(void);
/* 1 activated; 0 for a null record or null image, leaving the previous backend active. An
 * activation publishes the backend to the core and registers code loading's core tables. */
int psx_bios_activate(const PsxBiosBackend* backend);
/* Registers with the core the execution hooks and report sources of code loading (again is
 * harmless). */
void psx_codeload_register_core_tables(void);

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
