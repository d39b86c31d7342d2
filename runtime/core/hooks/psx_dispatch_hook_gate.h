/* The gate in front of the per-dispatch hooks of psx_core_hooks.h: an owner with nothing to do on
 * a dispatch says so here, and the dispatch path then skips its hook with one test instead of a
 * call through the registered table. A clear bit means "may have work" (the default). */
#ifndef PSX_DISPATCH_HOOK_GATE_H
#define PSX_DISPATCH_HOOK_GATE_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The debug server's dispatch note starts idle: the server clears its bit when it starts. */
enum {
    PSX_DISPATCH_HOOK_MODS = 1u,
    PSX_DISPATCH_HOOK_TRANSLATION = 2u,
    PSX_DISPATCH_HOOK_DEBUG = 4u
};

/* Bits of the hooks whose owners are idle. */
extern uint32_t g_psx_dispatch_hooks_idle;

/* Chained transfers skip the dispatch path, so they are only made while every hook is idle: the
 * chain's switch (g_psx_chain_quiet, cpu_state.h) folds the gate in when it is sampled, and drops
 * at once when an owner gets work. */

/* The owner of hook (a PSX_DISPATCH_HOOK_ bit) tells whether it has work on a dispatch. */
static inline void psx_dispatch_hook_set_idle(uint32_t hook, int idle) {
    if (idle) {
        g_psx_dispatch_hooks_idle |= hook;
    } else {
        g_psx_dispatch_hooks_idle &= ~hook;
        g_psx_chain_quiet = 0;
    }
}

static inline int psx_dispatch_hook_wanted(uint32_t hook) {
    return !(g_psx_dispatch_hooks_idle & hook);
}

#ifdef __cplusplus
}
#endif

#endif
