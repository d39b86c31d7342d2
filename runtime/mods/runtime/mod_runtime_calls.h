/* What the layers below the mod runtime ask of it: whether a mod's function-entry hook is running
 * (no save state or interrupt is taken inside one) and the per-VBlank hook. Plain C. */
#ifndef MOD_RUNTIME_CALLS_H
#define MOD_RUNTIME_CALLS_H

/* g_psx_mod_function_entry_hooks, the count of hooks in the mods' function-entry table, is the
 * core's (psx_core_hooks.h): the dispatchers below read it. */
#include "psx_core_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a mod's function-entry hook runs. */
int psx_mod_function_entry_active(void);
/* Runs the mods' VBlank hooks once per VBlank. */
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}
#endif

#endif
