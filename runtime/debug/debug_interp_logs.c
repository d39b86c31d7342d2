/* The interpreter's call/return watch and its control-transfer and instruction logs: arming
 * the watch, listing its ring, and answering the logs, which nothing records in this build. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "interp_api.h"

/* One command arms, disarms or lists the call/return watch, depending on which fields are present.
   The window and the sequence counter are globals shared with the interpreter. "disarm" is looked
   at first, then both bounds together, then "lo" alone, and whatever remains is a listing. The log
   commands further down read their filters, print a message once and answer with an empty list. */
void h_callret_watch(int id, const char* req) {
    uint32_t lo = 0, hi = 0;
    /* Presence is recorded apart from the value, because an absent "lo" and a "lo" of 0 lead to
       different branches. */
    const int have_lo = dbg_get_hex(req, "lo", &lo), have_hi = dbg_get_hex(req, "hi", &hi);
    if (json_get_int(req, "disarm", 0)) {
        g_callret_lo = g_callret_hi = 0;
        /* Setting the counter to zero is enough to empty the listing, which derives its range from
           it. The ring itself is not cleared. */
        g_callret_seq = 0;
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}",
            id);
        return;
    }
    /* The window is stored even when it is empty. With lo and hi both 0x1000 the reply is still
       ok, but carries "armed":false and the note. */
    if (have_lo && have_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        const int armed = callret_armed();
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo,
            hi, armed ? "true" : "false",
            armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    if (have_lo) {
        /* A lone non-zero "lo" is refused before anything is stored, and the reply shows the
           window still in force. */
        if (lo != 0) {
            debug_server_send_fmt(
                "{\"id\":%d,\"ok\":false,\"error\":\"lo without "
                "hi\",\"armed\":%s,\"lo\":\"0x%08X\","
                "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true "
                "to "
                "stop; window left unchanged\"}",
                id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
            return;
        }
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}",
            id);
        return;
    }
    /* Reached with no bound, or with "hi" alone, which is ignored. */
    const uint64_t total = g_callret_seq;
    const uint64_t n = total < CALLRET_CAP ? total : CALLRET_CAP;
    DbgBuf b;
    if (!dbg_buf_init(&b, 512u * (size_t)n + 512u)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":"
                "%llu,\"entries\":[",
                id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi,
                (unsigned long long)total);
    /* Lists from the oldest entry still in the ring. With a total of CALLRET_CAP + 5 it starts at
       sequence 5, since 0 to 4 have been overwritten. The 600-byte margin stops the loop while
       there is room for a whole entry and the closing brackets. */
    for (uint64_t s = total - n; s < total && b.len + 600 < b.cap; ++s) {
        /* Relies on the writer putting sequence s into slot s % CALLRET_CAP. */
        const CallRetEntry* e = &g_callret_ring[s % CALLRET_CAP];
        /* Keys ending in "_b" hold the registers before the call, and those ending in "_a" come
           from the fields named *_after. */
        dbg_buf_add(&b, 16,
                    "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,"
                    "\"sp_b\":\"0x%08X\","
                    "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%"
                    "08X\",\"ra_a\":\"0x%08X\","
                    "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%"
                    "08X\",\"bail\":%u,\"rfe\":%u,"
                    "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_"
                    "func\":\"0x%08X\"}",
                    s == total - n ? "" : ",", (unsigned long long)e->cycle, e->frame, e->call_pc,
                    e->target, e->path, e->sp, e->ra, e->s0, e->s3, e->pc_after, e->ra_after,
                    e->sp_after, e->s0_after, e->s3_after, e->v0_after, e->call_bail,
                    e->rfe_pending, e->escape_reason, e->in_exception, e->d_static_hits,
                    e->d_blocks, e->d_exceptions, e->func_addr);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* Nothing in this build records a control transfer or an instruction: each log answers with its
 * filters and no record, and says so once on stderr. */
static void say_unrecorded_once(int* said, const char* what) {
    if (*said) return;
    *said = 1;
    fprintf(stderr, "zandrel: debug server: nothing records %s in this build\n", what);
}

void h_dirty_flow_log(int id, const char* req) {
    static int said;
    /* The defaults span the whole 32-bit range, so an omitted bound filters nothing. The return
       values below are ignored because the default then stands. */
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    dbg_get_hex(req, "target_lo", &lo);
    dbg_get_hex(req, "target_hi", &hi);
    say_unrecorded_once(&said, "the control-transfer log");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}",
        id, lo, hi);
}

void h_dirty_insn_log(int id, const char* req) {
    static int said;
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    dbg_get_hex(req, "pc_lo", &lo);
    dbg_get_hex(req, "pc_hi", &hi);
    /* Reduces any non-zero value to 1, so the reply shows a plain flag. */
    const int changed_only = json_get_int(req, "changed_only", 0) != 0;
    say_unrecorded_once(&said, "the instruction log");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\","
        "\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[],\"emitted\":0}",
        id, lo, hi, changed_only);
}

/* Written whole into debug_out/ through its atomic writer; a file not written is an error. */
void h_dirty_insn_dump_file(int id, const char* req) {
    static int said;
    /* Holds the default name on entry to dbg_out_take_name, which puts the request's "path" over
       it. On failure that function has already sent the refusal, so the handler must return
       without a second reply. */
    char name[512] = "dirty_insn_log.json";
    if (!dbg_out_take_name(id, req, name, sizeof name)) return;
    say_unrecorded_once(&said, "the instruction log");
    static const char k_empty[] = "[]\n";
    /* The size leaves out the terminating NUL, so the file is exactly three bytes. The write runs
       first as an argument, and its error text, or NULL, decides which reply is sent. */
    dbg_out_reply_file(id, dbg_out_write(name, k_empty, sizeof k_empty - 1), name, 0);
}
