/* Which compiler builds overlay shards: the configuration's wish, PSX_OVERLAY_BACKEND over it, and
 * whether a gcc toolchain is present, resolved to gcc (1) or tcc (3). */
#include <stdlib.h>
#include <string.h>

#include "psx_overlay.h"
#include "psx_env.h"

enum { BACKEND_GCC = 1, BACKEND_TCC = 3, BACKEND_AUTO_NO_GCC = 4 };

static int s_active;

/* 1 gcc, 3 tcc, 4 auto-no-gcc, 0 auto, -1 none of the four names. */
static int kind_of(const char* name) {
    if (!name || !*name || strcmp(name, "auto") == 0) return 0;
    if (strcmp(name, "gcc") == 0) return BACKEND_GCC;
    if (strcmp(name, "tcc") == 0) return BACKEND_TCC;
    if (strcmp(name, "auto-no-gcc") == 0) return BACKEND_AUTO_NO_GCC;
    return -1;
}

int overlay_backend_resolve(const char* wanted, int gcc_available) {
    const char* env = psx_env("PSX_OVERLAY_BACKEND");
    int kind = (env && *env) ? kind_of(env) : -1;
    if (kind < 0) kind = kind_of(wanted);
    if (kind == BACKEND_GCC)
        s_active = BACKEND_GCC;
    else if (kind == BACKEND_TCC || kind == BACKEND_AUTO_NO_GCC)
        s_active = BACKEND_TCC;
    else
        s_active = gcc_available ? BACKEND_GCC : BACKEND_TCC;
    return s_active;
}

const char* overlay_backend_name(int kind) {
    switch (kind) {
    case BACKEND_GCC: return "gcc";
    case BACKEND_TCC: return "tcc";
    case BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_active; }
