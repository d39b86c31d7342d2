/* Parity and device traces: an opt-in ring that follows one guest thread through dispatches and
 * yields with a few watched guest words and their last writers, a ring of every interrupt
 * source as it is raised, and a parser of guest address range lists for debug tooling. */
#ifndef PSX_PARITY_TRACE_H
#define PSX_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PARITY_WATCH_MAX 6
#define PARITY_RING_SIZE 131072u
#define DEVICE_TRACE_RING_SIZE 1048576u

enum {
    PARITY_DISPATCH = 0,
    PARITY_CHANGETHREAD = 1,
    PARITY_RFE = 2,
    PARITY_YIELD = 3,
    PARITY_SAVE = 4,
    PARITY_RESTORE = 5,
    PARITY_TRIGGER = 6
};

typedef struct ParityTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t current_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
    uint32_t epc;
    uint32_t state;
    uint32_t value;
    uint32_t watch[PARITY_WATCH_MAX];
    uint32_t wpc[PARITY_WATCH_MAX];
    uint64_t wcycle[PARITY_WATCH_MAX];
    uint32_t wframe[PARITY_WATCH_MAX];
    uint32_t wtcb[PARITY_WATCH_MAX];
} ParityTraceEntry;

typedef struct DeviceTraceEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
} DeviceTraceEntry;

typedef struct PsxTraceRange {
    uint32_t lo;
    uint32_t hi;
} PsxTraceRange;

typedef uint32_t (*ParityReadWordFn)(struct CPUState* cpu, uint32_t address);

const char* parity_kind_str(int kind);
const char* device_source_str(int source);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(struct CPUState* cpu, uint32_t address);

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off,
                         const uint32_t* watch, int count);
void parity_trace_arm(int armed);
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                         ParityReadWordFn read, struct CPUState* arg);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc);
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);
uint32_t parity_trace_get(ParityTraceEntry* out, uint32_t n);
uint32_t parity_trace_reads_get(ParityTraceEntry* out, uint32_t n);
/* Start-up arming from PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER, PSX_PARITY_WATCH
 * and PSX_DEVTRACE. */
void parity_trace_arm_from_env(void);

void device_trace_arm(int armed);
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_note(int source, int detail);
uint32_t device_trace_get(DeviceTraceEntry* out, uint32_t n);

int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int capacity);

#ifdef __cplusplus
}
#endif

#endif
