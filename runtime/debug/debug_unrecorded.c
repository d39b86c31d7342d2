/* Readers of the traces that no part of this program records: the saved-register trace, the
 * memory-card byte and card-manager traces, the serial chain and PC traces. Their recorders are
 * fixed only by these readers, so each ring's count stays 0, no storage is made, and every reader
 * answers its header with an empty list; the clear commands reset the counts. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"

#define SREG_CAP 262144u
#define CARD_MGR_CAP 65536u

static uint64_t s_sreg_trace_seq, s_card_mgr_trace_seq;

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static uint64_t available(uint64_t total, uint64_t cap) { return total < cap ? total : cap; }

/* The saved-register trace. */
void h_sreg_trace_dump(int id, const char* req) {
    (void)req;
    const uint64_t total = s_sreg_trace_seq, avail = available(total, SREG_CAP);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":"
        "[",
        id, (unsigned long long)total, (unsigned long long)avail,
        (unsigned long long)(total - avail));
    debug_server_send_line("],\"emitted\":0}");
}

void h_sreg_trace_find(int id, const char* req) {
    (void)req;
    /* With no record there is nothing to match: the empty-ring answer. */
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":%llu,\"entries\":[]}",
                          id, (unsigned long long)s_sreg_trace_seq);
}

void h_sreg_trace_stats(int id, const char* req) {
    (void)req;
    const uint64_t total = s_sreg_trace_seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
        (unsigned long long)total, (unsigned long long)available(total, SREG_CAP), SREG_CAP);
}

void h_sreg_trace_clear(int id, const char* req) {
    (void)req;
    s_sreg_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* The memory-card byte trace: the request's address filter only sets "filtered". */
void h_card_trace_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 200), 0, 65536);
    char tmp[32];
    const int filtered = json_get_str(req, "addr_lo", tmp, sizeof tmp) ||
                         json_get_str(req, "addr_hi", tmp, sizeof tmp);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[", id,
        0ull, count, filtered);
    debug_server_send_line("]}");
}

/* The card-manager trace. */
void h_card_mgr_trace(int id, const char* req) {
    (void)req;
    const uint64_t total = s_card_mgr_trace_seq;
    const uint64_t oldest = total >= CARD_MGR_CAP ? total - CARD_MGR_CAP : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                          (unsigned long long)total, (unsigned long long)oldest);
    debug_server_send_line("]}");
}

void h_card_mgr_clear(int id, const char* req) {
    (void)req;
    s_card_mgr_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* The serial chain trace and the serial PC trace with its window. */
void h_chain_trace(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}",
                          id, 0ull, 0);
}

void h_sio_pc_trace(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[",
                          id, 0ull, 0);
    debug_server_send_line("]}");
}

void h_sio_pc_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        dbg_refuse(id, "missing byte_seq");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
        id, 0ull, 0ull, byte_seq);
    debug_server_send_line("],\"emitted\":0}");
}

/* The freeze report's serial PC trace: the same empty list. */
void debug_server_freeze_dump_sio_pc_json(FILE* f, int n) {
    (void)n;
    if (f) fputs("[]", f);
}
