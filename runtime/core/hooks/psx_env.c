/* The runtime's one source of outside switches (see psx_env.h). */
#include "psx_env.h"

#include <stdlib.h>

static PsxEnvSource s_source;
static void* s_user;

const char* psx_env(const char* name) {
    if (!name) return NULL;
    return s_source ? s_source(name, s_user) : getenv(name);
}

void psx_env_set_source(PsxEnvSource source, void* user) {
    s_source = source;
    s_user = source ? user : NULL;
}
