/* Stand-in for what the CD-ROM controller does not keep yet: the interrupt-overwrite counters
 * (how often a new interrupt code replaced one the guest had not acknowledged, with the first and
 * last case). cd_overwrite refuses until the controller keeps them. */
#include "../debug/debug_internal.h"

void h_cd_overwrite(int id, const char* req) {
    (void)req;
    dbg_refuse(id, "command not available in this build yet");
}
