/* The guest positions the core's paths stamp as they run (cpu_state.h): the function being run
 * and the PC of the last store through the bus; and the debug server's marks the bus reads
 * (psx_trace_marks.h). They live here because the layers above write or read them. */
#include "cpu_state.h"
#include "psx_trace_marks.h"

uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
struct CPUState* debug_cpu_ptr;
int g_ram_read_watch_active;
int g_ram_write_trace_active;
DirtyRamBlockLogEntry g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
