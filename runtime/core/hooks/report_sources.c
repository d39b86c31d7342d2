/* The registered table of psx_report_sources.h and its forwarders; each forwarder carries the
 * behaviour the table documents for a program without a debug server. */
#include "psx_report_sources.h"

#include <string.h>

/* Holds one pointer to a table the caller owns and routes the report queries through it. The
   pointer is read afresh on each call, so registering another table, or NULL, takes effect at the
   next call. */
static const PsxReportSources* s_sources;

void psx_core_register_report_sources(const PsxReportSources* sources) { s_sources = sources; }

#define HAS(entry) (s_sources && s_sources->entry)

uint64_t psx_report_dispatch_ring_seq(void) {
    return HAS(dispatch_ring_seq) ? s_sources->dispatch_ring_seq() : 0;
}

uint32_t psx_report_dispatch_ring_get(uint64_t index) {
    return HAS(dispatch_ring_get) ? s_sources->dispatch_ring_get(index) : 0;
}

uint64_t psx_report_unknown_ring_seq(void) {
    return HAS(unknown_ring_seq) ? s_sources->unknown_ring_seq() : 0;
}

void psx_report_unknown_ring_get(CrashTraceUnknownRecord* out, uint64_t index) {
    if (HAS(unknown_ring_get))
        s_sources->unknown_ring_get(out, index);
    else
        memset(out, 0, sizeof *out);
}

void psx_report_ring_json(enum PsxReportRing ring, FILE* f, int n) {
    /* The range test must come before HAS, which indexes the array with ring.
       PSX_REPORT_RING_COUNT itself is out of range and yields the empty array. */
    if (ring < PSX_REPORT_RING_COUNT && HAS(ring_json[ring]))
        s_sources->ring_json[ring](f, n);
    else if (f)
        fputs("[]", f);
}

uint64_t psx_report_tcp_stall_ms(void) { return HAS(tcp_stall_ms) ? s_sources->tcp_stall_ms() : 0; }

uint64_t psx_report_tcp_drops(void) { return HAS(tcp_drops) ? s_sources->tcp_drops() : 0; }

int psx_report_ce_profile_json(char* buf, size_t size) {
    if (HAS(ce_profile_json)) return s_sources->ce_profile_json(buf, size);
    if (buf && size) buf[0] = '\0';
    return 0;
}

void psx_report_server_status(int* listening, int* port) {
    *listening = 0;
    *port = 0;
    /* The zeros stored above stand when the entry is unset. The entry receives NULL for
       last_error, so an implementation has to accept that. */
    if (HAS(server_status)) s_sources->server_status(listening, port, NULL);
}

int psx_report_quit_requested(void) {
    return HAS(quit_requested) ? s_sources->quit_requested() : 0;
}

void psx_report_shutdown(void) {
    if (HAS(shutdown)) s_sources->shutdown();
}
