/* The marks the debug server sets and the core's paths read: the CPU it reports on, the two
 * switches that make the bus report RAM reads and stores, and the dirty-RAM block log the run
 * report shows (trace_marks.c defines them). */
#ifndef PSX_TRACE_MARKS_H
#define PSX_TRACE_MARKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The CPU the server reports on (set once by debug_server_set_cpu); NULL before that. */
extern struct CPUState* debug_cpu_ptr;
/* Set while a RAM read watch is armed: the bus reports every watched word read. */
extern int g_ram_read_watch_active;
/* Set while the debug server's write traces record: every RAM store that lands is reported with
 * its physical address, the value before and the value stored. */
extern int g_ram_write_trace_active;

/* The last dirty-RAM block entered and the count of entries. */
typedef struct DirtyRamBlockLogEntry {
    uint64_t seq;
    uint32_t target, ra, a0, a1;
    uint32_t frame;
    uint32_t a2, a3, t0, t1, t2, sp;
} DirtyRamBlockLogEntry;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamBlockLogEntry g_dirty_ram_block_log;

#ifdef __cplusplus
}
#endif

#endif
