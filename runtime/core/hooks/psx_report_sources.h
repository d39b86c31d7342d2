/* What the crash, freeze and run reports read from the debug server: its dispatch rings, its
 * trace rings as JSON, its connection figures and, for the fatal hold, its status. A const table
 * that start-up registers once; unset tables and entries have the behaviour written beside each
 * entry (the program has no debug server). */
#ifndef PSX_REPORT_SOURCES_H
#define PSX_REPORT_SOURCES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One dispatch to an address no code covers, as the unknown-dispatch ring keeps it. */
typedef struct CrashTraceUnknownRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} CrashTraceUnknownRecord;

/* The trace rings a freeze dump writes, in the dump's order. */
enum PsxReportRing {
    PSX_REPORT_RING_WTRACE_ALL,
    PSX_REPORT_RING_WTRACE,
    PSX_REPORT_RING_FRAME_HISTORY,
    PSX_REPORT_RING_SIO_PC,
    PSX_REPORT_RING_THREAD_TRACE,
    PSX_REPORT_RING_RESTORE_TRACE,
    PSX_REPORT_RING_FN_ENTRY,
    PSX_REPORT_RING_DIRTY_BLOCK,
    PSX_REPORT_RING_COUNT
};

typedef struct PsxReportSources {
    /* The dispatch ring: entries recorded and one by sequence index. Unset: 0 and 0. */
    uint64_t (*dispatch_ring_seq)(void);
    uint32_t (*dispatch_ring_get)(uint64_t index);
    /* The unknown-dispatch ring. Unset: 0, and a zeroed record. */
    uint64_t (*unknown_ring_seq)(void);
    void (*unknown_ring_get)(CrashTraceUnknownRecord* out, uint64_t index);
    /* Writes a ring's last n entries into f as a JSON array. Unset: "[]". */
    void (*ring_json[PSX_REPORT_RING_COUNT])(FILE* f, int n);
    /* Milliseconds sends stalled and clients dropped. Unset: 0. */
    uint64_t (*tcp_stall_ms)(void);
    uint64_t (*tcp_drops)(void);
    /* The call-stack profile as a JSON document; its length. Unset: "" and 0 (not reported). */
    int (*ce_profile_json)(char* buf, size_t size);
    /* Whether the server listens and on which port. Unset: not listening. */
    void (*server_status)(int* listening, int* port, int* last_error);
    /* A client asked the halted program to end. Unset: 0. */
    int (*quit_requested)(void);
    /* Closes the server after the last reply. Unset: nothing to close. */
    void (*shutdown)(void);
} PsxReportSources;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_report_sources(const PsxReportSources* sources);

/* Forwarders with the unset behaviour above. */
uint64_t psx_report_dispatch_ring_seq(void);
uint32_t psx_report_dispatch_ring_get(uint64_t index);
uint64_t psx_report_unknown_ring_seq(void);
void psx_report_unknown_ring_get(CrashTraceUnknownRecord* out, uint64_t index);
void psx_report_ring_json(enum PsxReportRing ring, FILE* f, int n);
uint64_t psx_report_tcp_stall_ms(void);
uint64_t psx_report_tcp_drops(void);
int psx_report_ce_profile_json(char* buf, size_t size);
void psx_report_server_status(int* listening, int* port);
int psx_report_quit_requested(void);
void psx_report_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
