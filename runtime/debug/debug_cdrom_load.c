/* CD-ROM loading controls: sector timing statistics and records, read bursts and the instant-speed
 * budget, the CD-ROM DMA read log and disc changes, from the CD-ROM and DMA models. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdrom.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "dma_controller.h"

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void h_cdrom_timing(int id, const char* req) {
    if (json_get_int(req, "reset", 0) == 1) cdrom_timing_reset();
    char members[2048];
    members[0] = '\0';
    const int n = cdrom_timing_stats_json(members, sizeof members);
    if (n <= 0 || n >= (int)sizeof members) members[0] = '\0';
    size_t len = strlen(members);
    while (len && members[len - 1] == ',') members[--len] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, len ? "," : "", members);
}

void h_cdrom_timing_dump(int id, const char* req) {
    const int tail = clampi(json_get_int(req, "tail", 1024), 1, 4096);
    const int lba_lo = json_get_int(req, "lba_lo", -1), lba_hi = json_get_int(req, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)tail * 320 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                (unsigned long long)total);
    int emitted = 0;
    for (uint64_t s = total > (uint64_t)tail ? total - (uint64_t)tail : 0; s < total; ++s) {
        CdromTimingRecord r;
        if (!cdrom_timing_record((int64_t)s, &r)) continue;
        if (lba_lo >= 0 && r.lba < lba_lo) continue;
        if (lba_hi >= 0 && r.lba > lba_hi) continue;
        if (!dbg_buf_add(&b, 8,
                         "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,"
                         "\"irq_arm\":%llu,\"intc\":%llu,"
                         "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_"
                         "seen\":%u}",
                         emitted ? "," : "", (unsigned long long)r.seq, r.lba, r.frame,
                         (unsigned long long)r.scheduled, (unsigned long long)r.delivered,
                         (unsigned long long)r.irq_armed, (unsigned long long)r.intc_exposed,
                         r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                         (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_cdrom_bursts(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 32), 1, 128);
    CdromBurst bursts[128];
    uint32_t total = 0, cap = 0;
    int n = cdrom_get_bursts(bursts, count, &total, &cap);
    if (n < 0) n = 0;
    if (n > count) n = count;
    char buf[128 * 200 + 256];
    int len =
        snprintf(buf, sizeof buf,
                 "{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[",
                 id, cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromBurst* x = &bursts[i];
        len += snprintf(
            buf + len, sizeof buf - (size_t)len,
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
            "\"rate\":%u,"
            "\"divisor\":%u}",
            i ? "," : "", x->start_frame, x->end_frame, x->end_frame - x->start_frame + 1u,
            (unsigned long long)(x->end_ms - x->start_ms), x->sectors, x->rate, x->divisor);
    }
    snprintf(buf + len, sizeof buf - (size_t)len, "]}");
    debug_server_send_line(buf);
}

void h_cdrom_instant_rate(int id, const char* req) {
    const int n = json_get_int(req, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id,
                          cdrom_get_instant_rate());
}

void h_cd_read_log(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 256), lba_lo = json_get_int(req, "lba_lo", -1);
    const int lba_hi = json_get_int(req, "lba_hi", -1),
              max_entries = json_get_int(req, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    const uint32_t avail = total < 65536u ? total : 65536u;
    const uint32_t k = tail < 0 || (uint32_t)tail > avail ? avail : (uint32_t)tail;
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)k * 64 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                (int)k);
    int emitted = 0;
    for (uint32_t pos = total - k; pos < total && emitted < max_entries; ++pos) {
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(pos, &lba, &dest, &size);
        if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
        if (!dbg_buf_add(&b, 8, "%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}",
                         emitted ? "," : "", lba, dest, size))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_cd_reinsert(int id, const char* req) {
    (void)req;
    debug_force_cd_reinsert();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"has_disc\":%s}", id,
                          cdrom_has_disc() ? "true" : "false");
}

void h_disc_select(int id, const char* req) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) {
        dbg_refuse(id, "no multi-disc roster registered");
        return;
    }
    const int n = json_get_int(req, "n", 0);
    const int ok = n == 0 || cdrom_disc_select(n);
    DbgBuf b;
    if (!dbg_buf_init(&b, 32768)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id,
                ok ? "true" : "false", count, cdrom_disc_selected());
    char esc[2048];
    for (int i = 1; i <= count; ++i) {
        const char* path = cdrom_disc_roster_path(i);
        json_escape_string(esc, sizeof esc, path ? path : "");
        if (!dbg_buf_add(&b, 128, "%s\"%s\"", i > 1 ? "," : "", esc)) break;
    }
    dbg_buf_add(&b, 0, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}",
                cdrom_has_disc() ? "true" : "false", (unsigned)cdrom_mounted_sector_count(),
                cdrom_mounted_track_count());
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_cd_overwrite(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,"
        "\"frame\":%u},"
        "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}",
        id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
        g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
        g_cd_overwrite_last_frame);
}
