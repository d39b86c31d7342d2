/* The built-in BIOS table: the backends this build compiled into the program, in the order the
 * registry is seeded with them at start-up (OpenBIOS slot 0, SCPH-1001 slot 1). An image the
 * build did not compile stays a null entry, which seeding skips. */
#include <stddef.h>

#include "bios_registry.h"

#ifdef PSX_BIOS_HAVE_OPENBIOS
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
#define PSX_BIOS_OPENBIOS_ENTRY (&OpenBIOS_psx_bios_backend)
#else
#define PSX_BIOS_OPENBIOS_ENTRY NULL
#endif

#ifdef PSX_BIOS_HAVE_SCPH1001
extern const PsxBiosBackend SCPH1001_psx_bios_backend;
#define PSX_BIOS_SCPH1001_ENTRY (&SCPH1001_psx_bios_backend)
#else
#define PSX_BIOS_SCPH1001_ENTRY NULL
#endif

const PsxBiosBackend* const psx_bios_builtin_registry[] = {
    PSX_BIOS_OPENBIOS_ENTRY,
    PSX_BIOS_SCPH1001_ENTRY,
};
const uint32_t psx_bios_builtin_registry_count =
    (uint32_t)(sizeof psx_bios_builtin_registry / sizeof psx_bios_builtin_registry[0]);

__attribute__((constructor)) static void psx_bios_builtin_registry_seed(void) {
    psx_bios_registry_seed_builtins(psx_bios_builtin_registry, psx_bios_builtin_registry_count);
}
