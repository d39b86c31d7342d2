/* What the layers below the mod runtime ask of it: whether a mod's function-entry hook is running
 * (no save state or interrupt is taken inside one) and the per-VBlank hook. Plain C. */
#ifndef MOD_RUNTIME_CALLS_H
#define MOD_RUNTIME_CALLS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Hooks in the mods' function-entry table; 0: none (the dispatcher skips the look-up). */
extern int g_psx_mod_function_entry_hooks;
/* Non-zero while a mod's function-entry hook runs. */
int psx_mod_function_entry_active(void);
/* Runs the mods' VBlank hooks once per VBlank. */
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}
#endif

#endif
