/* The guest positions the core's paths stamp as they run (cpu_state.h): the function being run
 * and the PC of the last store. The devices, the interpreter and the debug server's recorders
 * read them; they live here because every layer above writes or reads them. */
#include "cpu_state.h"

uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
