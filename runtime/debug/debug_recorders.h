/* The debug server's recorders that the machine core feeds while the guest runs (thread and
 * restore events, unknown dispatches, BIOS calls, RAM read and write traces, the dirty-RAM block
 * log) and the rings the crash and run reports read back. Each records nothing while unarmed. */
#ifndef PSX_DEBUG_RECORDERS_H
#define PSX_DEBUG_RECORDERS_H

#include <stdint.h>

#include "psx_report_sources.h"
#include "psx_trace_marks.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Thread switches and exception restores, for the thread and restore traces. */
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value);
void debug_server_log_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t c);
/* A dispatch to an address no code covers. */
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
/* Every target the BIOS dispatchers are asked for, for the debug server's BIOS-call ring and PC
 * probes; nothing is kept while the server does not run. */
void debug_server_note_bios_dispatch(struct CPUState* cpu, uint32_t target);

/* The dispatch and unknown-dispatch rings, read by the crash and run reports (through the
 * core's report sources, psx_report_sources.h, which owns the record). */
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
uint64_t crash_trace_unknown_seq_get(void);
void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index);

void debug_server_trace_ram_write(uint32_t phys, uint32_t old, uint32_t value, int size);

#ifdef __cplusplus
}
#endif

#endif
