/* Which kind of code the machine runs right now, for the profiler and the diagnostics: 0 none
 * marked, 1 the RAM interpreter, 2 a loaded overlay's native code, 3 compiled code entered from
 * a dispatcher, an interrupt or an HLE call, 4 a GPU command. Each runner saves the value, sets
 * its own and restores it. Owned by the core so every layer above may set it. Plain C. */
#ifndef PSX_EXEC_PHASE_H
#define PSX_EXEC_PHASE_H

#ifdef __cplusplus
extern "C" {
#endif

extern int g_exec_phase;

#ifdef __cplusplus
}
#endif

#endif
