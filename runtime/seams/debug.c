/* Stand-in for the debug server (subsystem 17) until it is built: never listening, every hook
 * empty, every ring empty. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "json_writer.h"

struct CPUState;

struct CPUState* debug_cpu_ptr;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;
int g_ram_read_watch_active;

void debug_server_poll(void) {}
void debug_server_get_status(int* listening, int* port, int* last_error) {
    if (listening) *listening = 0;
    if (port) *port = 0;
    if (last_error) *last_error = 0;
}
void debug_server_set_cpu(struct CPUState* cpu) { debug_cpu_ptr = cpu; }
/* Nothing runs, so stopping only forgets the CPU record. */
void debug_server_shutdown(void) { debug_cpu_ptr = NULL; }
uint64_t debug_server_get_tcp_stall_ms(void) { return 0; }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width) {
    (void)address; (void)value; (void)width;
}
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, int width) {
    (void)address; (void)value; (void)width;
}
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value) {
    (void)kind; (void)pc; (void)value;
}
void debug_server_log_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t c) {
    (void)event; (void)cpu; (void)a; (void)b; (void)c;
}
void debug_server_log_probe(uint32_t pc, struct CPUState* cpu) { (void)pc; (void)cpu; }
void debug_server_trace_dispatch(uint32_t address) { (void)address; }
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value, ...) {
    (void)address; (void)value;
}

typedef struct CrashTraceUnknownRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} CrashTraceUnknownRecord;
void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1) {
    (void)address; (void)physical; (void)ra; (void)a0; (void)a1;
}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t index) { (void)index; return 0; }
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index) {
    (void)index;
    if (out) memset(out, 0, sizeof *out);
}

typedef struct DirtyRamBlockLogEntry {
    uint64_t seq;
    uint32_t target, ra, a0, a1;
    uint32_t frame;
} DirtyRamBlockLogEntry;
uint64_t g_dirty_ram_block_log_seq;
DirtyRamBlockLogEntry g_dirty_ram_block_log;

int ce_profile_json(char* buf, size_t size) {
    JsonWriter w;
    jw_init(&w, buf, size);
    jw_printf(&w, "{\"cur_frame\":-1,\"frames\":[]}");
    return jw_finish(&w);
}

/* Freeze-dump ring writers: every ring is empty. */
#define PSX_SEAM_EMPTY_RING_WRITER(name) \
    void name(FILE* f, int n) { (void)n; if (f) fputs("[]", f); }
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_wtrace_all_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_wtrace_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_frame_history_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_sio_pc_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_thread_trace_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_restore_trace_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_fn_entry_json)
PSX_SEAM_EMPTY_RING_WRITER(debug_server_freeze_dump_dirty_block_json)

void debug_server_log_sio_write(uint32_t address, uint32_t value) { (void)address; (void)value; }

/* Called at the head of every generated function: the last entered function is all the run
 * report needs until the server exists. */
extern uint32_t g_psx_last_fn_entry;
void debug_server_log_call_entry(uint32_t func_addr) { g_psx_last_fn_entry = func_addr; }
void debug_server_cyc_observe(uint32_t block_leader_phys) { (void)block_leader_phys; }
