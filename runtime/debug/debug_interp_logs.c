/* The interpreter's call/return watch and its single-record control-transfer and instruction
 * logs: arming the watch, listing its ring, and reading or writing the logs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "interp_api.h"

void h_callret_watch(int id, const char* req) {
    uint32_t lo = 0, hi = 0;
    const int have_lo = dbg_get_hex(req, "lo", &lo), have_hi = dbg_get_hex(req, "hi", &hi);
    if (json_get_int(req, "disarm", 0)) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}",
            id);
        return;
    }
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
    for (uint64_t s = total - n; s < total && b.len + 600 < b.cap; ++s) {
        const CallRetEntry* e = &g_callret_ring[s % CALLRET_CAP];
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

static const DirtyRamFlowLogEntry* flow_record(void) {
    return g_dirty_ram_flow_log_seq > 0 && g_dirty_ram_flow_log.seq == g_dirty_ram_flow_log_seq
               ? &g_dirty_ram_flow_log
               : NULL;
}

static const DirtyRamInsnLogEntry* insn_record(void) {
    return g_dirty_ram_insn_log_seq > 0 && g_dirty_ram_insn_log.seq == g_dirty_ram_insn_log_seq
               ? &g_dirty_ram_insn_log
               : NULL;
}

void h_dirty_flow_log(int id, const char* req) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    dbg_get_hex(req, "target_lo", &lo);
    dbg_get_hex(req, "target_hi", &hi);
    const DirtyRamFlowLogEntry* e = flow_record();
    char text[1024];
    int n = snprintf(
        text, sizeof text,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"entries\":[",
        id, (unsigned long long)g_dirty_ram_flow_log_seq, e ? 1ull : 0ull, lo, hi);
    const int emitted = e && e->target >= lo && e->target < hi;
    if (emitted)
        n += snprintf(
            text + n, sizeof text - (size_t)n,
            "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%"
            "08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
            (unsigned long long)e->seq, e->pc, e->target, e->ra, e->a0, e->a1, e->a2, e->a3, e->sp,
            e->frame);
    snprintf(text + n, sizeof text - (size_t)n, "],\"emitted\":%d}", emitted);
    debug_server_send_line(text);
}

void h_dirty_insn_log(int id, const char* req) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    dbg_get_hex(req, "pc_lo", &lo);
    dbg_get_hex(req, "pc_hi", &hi);
    const int changed_only = json_get_int(req, "changed_only", 0) != 0;
    const DirtyRamInsnLogEntry* e = insn_record();
    char text[2048];
    int n = snprintf(
        text, sizeof text,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\","
        "\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[",
        id, (unsigned long long)g_dirty_ram_insn_log_seq, e ? 1ull : 0ull, lo, hi, changed_only);
    const int emitted =
        e && e->pc >= lo && e->pc < hi && (!changed_only || e->before_s0 != e->after_s0);
    if (emitted)
        n += snprintf(text + n, sizeof text - (size_t)n,
                      "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\","
                      "\"target\":\"0x%08X\","
                      "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":"
                      "\"0x%08X\",\"v0\":\"0x%08X\","
                      "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                      "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                      "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"at\":\"0x%08X\",\"k0\":\"0x%08X\","
                      "\"k1\":\"0x%08X\","
                      "\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                      "\"task_submode\":\"0x%08X\","
                      "\"frame\":%u,\"transferred\":%u}",
                      (unsigned long long)e->seq, e->pc, e->insn, e->next_pc, e->target,
                      e->before_s0, e->after_s0, e->sp, e->ra, e->v0, e->v1, e->a0, e->a1, e->a2,
                      e->a3, e->t0, e->t1, e->t2, e->at, e->k0, e->k1, e->current_tcb, e->task_ptr,
                      e->task_mode, e->task_submode, e->frame, (unsigned)e->transferred);
    snprintf(text + n, sizeof text - (size_t)n, "],\"emitted\":%d}", emitted);
    debug_server_send_line(text);
}

/* Written whole into debug_out/ through its atomic writer; a file not written is an error. */
void h_dirty_insn_dump_file(int id, const char* req) {
    char name[512] = "dirty_insn_log.json";
    if (!dbg_out_take_name(id, req, name, sizeof name)) return;
    const DirtyRamInsnLogEntry* e = insn_record();
    char text[1024];
    const int n =
        e ? snprintf(text, sizeof text,
                     "[{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\","
                     "\"target\":\"0x%08X\","
                     "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":"
                     "\"0x%08X\",\"v0\":\"0x%08X\","
                     "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\","
                     "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,"
                     "\"transferred\":%u}]\n",
                     (unsigned long long)e->seq, e->pc, e->insn, e->next_pc, e->target,
                     e->before_s0, e->after_s0, e->sp, e->ra, e->v0, e->v1, e->a0, e->a1, e->a2,
                     e->a3, e->t0, e->t1, e->t2, e->frame, (unsigned)e->transferred)
          : snprintf(text, sizeof text, "[]\n");
    dbg_out_reply_file(id, dbg_out_write(name, text, (size_t)n), name, e ? 1 : 0);
}
