/* Runtime entries that emitted game code names and this build of the machine core does not
 * provide yet. Weak, so the core's own definitions win as soon as they exist. */
#include "psx_runtime.h"

__attribute__((weak)) void debug_server_log_call_entry(uint32_t func_addr) { g_psx_last_fn_entry = func_addr; }
__attribute__((weak)) void debug_server_cyc_observe(uint32_t block_leader_phys) { (void)block_leader_phys; }
