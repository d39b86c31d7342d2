/* The machine core's scheduler event ring (dumped to a file in debug_out/ or inline, and cleared)
 * and the event-stepping granularity of compiled code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "event_ring.h"

/* Written whole through the output folder's writer (a temporary name, then rename), so a file that
 * cannot be written is an error, never a partial file listed as written. */
void h_event_ring_dump(int id, const char* req) {
    char name[256] = "event_ring.json";
    if (!dbg_out_take_name(id, req, name, sizeof name)) return;
    const uint64_t total = event_ring_total();
    const int entries = (int)(total < EVENT_RING_SIZE ? total : EVENT_RING_SIZE);
    const size_t cap = ((size_t)entries + 2) * 512;
    char* text = malloc(cap);
    if (!text) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const int n = event_ring_dump_json(text, (int)cap, entries > 0 ? entries : 1);
    const char* err = n <= 0 || (size_t)n >= cap ? "event ring does not fit its buffer"
                                                 : dbg_out_write(name, text, (size_t)n);
    free(text);
    dbg_out_reply_file(id, err, name, entries);
}

void h_event_ring_tail(int id, const char* req) {
    int n = json_get_int(req, "n", 64);
    if (n < 1) n = 1;
    if (n > 4000) n = 4000;
    const size_t cap = (size_t)(n + 2) * 256;
    char* buf = malloc(cap);
    if (!buf) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    int len = snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    const int room = (int)cap - len - 2;
    const int wrote = event_ring_dump_json(buf + len, room, n);
    if (wrote <= 0 || wrote >= room) {
        free(buf);
        dbg_refuse(id, "event ring does not fit its reply");
        return;
    }
    len += wrote;
    snprintf(buf + len, cap - (size_t)len, "}");
    debug_server_send_line(buf);
    free(buf);
}

void h_event_ring_clear(int id, const char* req) {
    (void)req;
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

void h_overlay_native_event_granularity(int id, const char* req) {
    char mode[32];
    if (!json_get_str(req, "mode", mode, sizeof mode)) {
        dbg_refuse(id, "missing mode");
        return;
    }
    g_event_step_conservative = strcmp(mode, "conservative") == 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}
