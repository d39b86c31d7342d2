/* Write watches and write traces: the commands that arm, list, dump, count and empty the stores of
 * debug_wtrace.h. Emulation thread only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_wtrace.h"

/* Answers the debug server's commands on the write watches and trace stores, working directly on
   g_wt. Each handler takes the request id and text, and sends either a refusal or one JSON reply.
   Watch and range commands change what the recorder will match from the next store on; stats
   commands report counters, and clear commands free a store together with its counters. Dump
   commands build a bounded reply by walking a store in sequence order, oldest or newest first, and
   filtering as they go. The boot summary folds the boot log into one row per address. */
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Tests the parse result rather than trusting v, so a missing or unreadable field gives exactly
   def. */
static uint32_t hex_or(const char* req, const char* key, uint32_t def) {
    uint32_t v = def;
    return dbg_get_hex(req, key, &v) ? v : def;
}

/* A text field read as a prefixed integer (a bare decimal number arrives rewritten as 0x..). */
static int prefixed_field(const char* req, const char* key, unsigned long long* out) {
    /* out is written only on success, so callers can preset a default and ignore the result, as
       h_call_focus_dump does for its frame bounds. */
    char buf[32];
    if (!json_get_str(req, key, buf, sizeof buf) || !buf[0]) return 0;
    *out = (unsigned long long)dbg_parse_prefixed(buf);
    return 1;
}

static void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

/* ---- Watches ---- */

void h_watch(int id, const char* req) {
    /* Takes the first free slot. Watching one address twice uses two slots, and each of them then
       needs its own unwatch. */
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    for (int i = 0; i < WATCH_SLOTS; ++i) {
        WatchSlot* w = &g_wt.watch[i];
        if (w->active) continue;
        /* The current byte is read first and becomes the slot's reference value, so the first hit
           is a real change from now on. If the read fails, the slot has not been touched and stays
           free. */
        uint8_t b = 0;
        if (!dbg_peek_bytes(addr, &b, 1)) {
            dbg_refuse(id, DBG_IO_REFUSAL);
            return;
        }
        /* Kept as the client gave it; the recorder masks it to a physical address when it
           compares. */
        w->addr = addr;
        w->last = b;
        w->active = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i,
                              addr);
        return;
    }
    dbg_refuse(id, "all watchpoint slots full (max 8)");
}

void h_unwatch(int id, const char* req) {
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    /* Matches the address exactly as it was given to h_watch: a watch set on 0x80001000 is not
       found under 0x1000. Only the first matching slot is freed. */
    for (int i = 0; i < WATCH_SLOTS; ++i)
        if (g_wt.watch[i].active && g_wt.watch[i].addr == addr) {
            g_wt.watch[i].active = 0;
            send_ok(id);
            return;
        }
    dbg_refuse(id, "watchpoint not found");
}

/* ---- Range table ---- */

void h_wtrace_add(int id, const char* req) {
    /* Checked before the fields are parsed; the slot is taken only after both bounds were read, so
       a refused request leaves the table unchanged. */
    if (g_wt.range_count >= WTRACE_MAX_RANGES) {
        dbg_refuse(id, "max ranges reached");
        return;
    }
    uint32_t lo, hi;
    if (!dbg_get_hex(req, "lo", &lo)) {
        dbg_refuse(id, "missing lo");
        return;
    }
    if (!dbg_get_hex(req, "hi", &hi)) {
        dbg_refuse(id, "missing hi");
        return;
    }
    const int slot = g_wt.range_count++;
    /* Masked because the recorder compares against physical addresses: 0x80007514 is stored, and
       reported back, as 0x7514. */
    g_wt.ranges[slot].lo = lo & 0x1FFFFFFFu;
    g_wt.ranges[slot].hi = hi & 0x1FFFFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, g_wt.ranges[slot].lo, g_wt.ranges[slot].hi);
}

void h_wtrace_del(int id, const char* req) {
    /* A missing slot field becomes -1 and is refused like any other number out of range. */
    const int slot = json_get_int(req, "slot", -1);
    if (slot < 0 || slot >= g_wt.range_count) {
        dbg_refuse(id, "invalid slot");
        return;
    }
    /* Closes the gap, so every later range moves down one slot. After deleting slot 3, the former
       slot 4 is slot 3, and a client that deletes several should go from the highest down or list
       the ranges again. */
    memmove(&g_wt.ranges[slot], &g_wt.ranges[slot + 1],
            (size_t)(g_wt.range_count - slot - 1) * sizeof g_wt.ranges[0]);
    --g_wt.range_count;
    send_ok(id);
}

void h_wtrace_disarm_all(int id, const char* req) {
    (void)req;
    /* Empties only the range table. Active watches still put stores into the ring, and the boot
       and transition ranges are separate. */
    g_wt.range_count = 0;
    send_ok(id);
}

/* Replaces the whole table, built-in ranges included, with a single range in slot 0. */
void h_wtrace_range(int id, const char* req) {
    uint32_t lo, hi;
    if (!dbg_get_hex(req, "lo", &lo)) {
        dbg_refuse(id, "missing lo");
        return;
    }
    if (!dbg_get_hex(req, "hi", &hi)) {
        dbg_refuse(id, "missing hi");
        return;
    }
    lo &= 0x1FFFFFFFu;
    hi &= 0x1FFFFFFFu;
    g_wt.ranges[0].lo = lo;
    g_wt.ranges[0].hi = hi;
    /* Equal bounds describe an empty range and therefore leave the table empty. The test uses the
       masked values, so 0x80001000 and 0x1000 count as equal. */
    g_wt.range_count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo,
                          hi);
}

void h_wtrace_ranges(int id, const char* req) {
    (void)req;
    /* One range takes at most 48 characters with its comma, so 64 bytes for each of the 64 slots,
       plus 128 for the frame, hold a full table. */
    char buf[WTRACE_MAX_RANGES * 64 + 128];
    int n = snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id,
                     g_wt.range_count);
    for (int i = 0; i < g_wt.range_count; ++i)
        n += snprintf(buf + n, sizeof buf - (size_t)n,
                      "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                      g_wt.ranges[i].lo, g_wt.ranges[i].hi);
    snprintf(buf + n, sizeof buf - (size_t)n, "]}");
    debug_server_send_line(buf);
}

/* ---- Stats and resets ---- */

static void stats_numbers(uint64_t total, uint64_t cap, unsigned long long* oldest,
                          unsigned long long* newest) {
    *oldest = total < cap ? 0 : total - cap;
    *newest = total ? total - 1 : 0;
}

void h_wtrace_stats(int id, const char* req) {
    (void)req;
    /* The oldest number is total minus capacity once the ring has wrapped: a total of 262150 gives
       6 to 262149. An empty ring gives 0 and 0, the same as a ring with one record, so total is
       needed to tell them apart. */
    unsigned long long o, n;
    stats_numbers(g_wt.seq, WTRACE_CAP, &o, &n);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%"
        "llu,"
        "\"ranges\":%d}",
        id, (unsigned long long)g_wt.seq, (int)WTRACE_CAP, o, n, g_wt.range_count);
}

/* The message can quote nothing that breaks the reply, because it is escaped before it goes
   between JSON quotes; it is empty when the environment value was accepted or absent. */
static void env_text(char* out, size_t size) { json_escape_string(out, size, g_wt.env_error); }

void h_wtrace_boot_stats(int id, const char* req) {
    (void)req;
    char err[200];
    env_text(err, sizeof err);
    /* total counts matching stores and stored the records kept. When total is larger, newest_seq
       names a store that is not in the log, because the log keeps the earliest records. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, (unsigned long long)g_wt.boot_total, g_wt.boot_count, (int)WTRACE_BOOT_CAP,
        (unsigned long long)(g_wt.boot_total ? g_wt.boot_total - 1 : 0), g_wt.boot_range_count,
        g_wt.boot_count >= WTRACE_BOOT_CAP ? "true" : "false", (int)g_wt.env_ranges, err);
}

void h_wtrace_all_stats(int id, const char* req) {
    (void)req;
    unsigned long long o, n;
    stats_numbers(g_wt.all_seq, WTRACE_ALL_CAP, &o, &n);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%"
        "llu}",
        id, (unsigned long long)g_wt.all_seq, (int)WTRACE_ALL_CAP, o, n);
}

void h_wtrace_trans_stats(int id, const char* req) {
    (void)req;
    unsigned long long o, n;
    stats_numbers(g_wt.trans_seq, WTRACE_TRANS_CAP, &o, &n);
    /* The environment fields are the same as in the boot stats, since both stores use the same
       ranges. */
    char err[200];
    env_text(err, sizeof err);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%"
        "llu,"
        "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, (unsigned long long)g_wt.trans_seq, (int)WTRACE_TRANS_CAP, o, n, g_wt.trans_range_count,
        (int)g_wt.env_ranges, err);
}

void h_call_focus_stats(int id, const char* req) {
    (void)req;
    unsigned long long o, n;
    /* The focus ring is numbered like the write rings, so the same arithmetic gives its oldest and
       newest record. */
    stats_numbers(g_wt.focus_seq, CALL_FOCUS_CAP, &o, &n);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%"
        "llu}",
        id, (unsigned long long)g_wt.focus_seq, (int)CALL_FOCUS_CAP, o, n);
}

/* A cleared store is given back whole and made again, zeroed, at its next record: clearing never
 * touches (and so never makes resident) the pages of a store that was never filled. */
static void drop_store(void** store) {
    /* free accepts NULL, so clearing a store that was never filled is harmless. The pointer must
       become NULL, because both the recorder's allocation and the dumps test it. */
    free(*store);
    *store = NULL;
}

void h_wtrace_clear(int id, const char* req) {
    (void)req;
    /* The counters go back to 0 with the store. If head and seq were reset separately, the dumps,
       which look for record seq at seq modulo capacity, would read the wrong slots. */
    drop_store((void**)&g_wt.ring);
    g_wt.seq = 0;
    g_wt.head = 0;
    send_ok(id);
}

void h_wtrace_boot_clear(int id, const char* req) {
    (void)req;
    drop_store((void**)&g_wt.boot);
    /* Resetting the count also reopens a full log, so recording starts again with the next store
       in the boot ranges. */
    g_wt.boot_count = 0;
    g_wt.boot_total = 0;
    send_ok(id);
}

void h_wtrace_all_reset(int id, const char* req) {
    (void)req;
    drop_store((void**)&g_wt.all);
    g_wt.all_seq = 0;
    g_wt.all_head = 0;
    send_ok(id);
}

void h_wtrace_trans_reset(int id, const char* req) {
    (void)req;
    drop_store((void**)&g_wt.trans);
    /* This ring has no separate head; its write slot is derived from trans_seq, so one counter is
       enough. */
    g_wt.trans_seq = 0;
    send_ok(id);
}

void h_call_focus_reset(int id, const char* req) {
    (void)req;
    drop_store((void**)&g_wt.focus);
    g_wt.focus_seq = 0;
    send_ok(id);
}

/* ---- Dumps ---- */

/* A ring walk: record i of `avail` (oldest first, or newest first) maps to a sequence number. */
typedef struct Walk {
    /* first_seq is the oldest number of the walk and avail its length, so the numbers run from
       first_seq to first_seq + avail - 1. */
    uint64_t first_seq, avail;
    int newest;
} Walk;

/* With first_seq 6 and avail 262144, record 0 is number 6 going forward and number 262149 going
   newest first. i must stay below avail. The result is a sequence number, which the caller still
   has to reduce to a slot. */
static uint64_t walk_seq(const Walk* w, uint64_t i) {
    return w->newest ? w->first_seq + w->avail - 1 - i : w->first_seq + i;
}

/* Dumps before the recorder has stored anything answer with an empty list: the stores are
 * allocated on their first record. */
void h_wtrace_dump(int id, const char* req) {
    /* The bounds are half-open and compared, unmasked, with the start address of each recorded
       store. A client therefore passes physical addresses, and a store that begins below addr_lo
       is left out even if it reaches into the range. */
    const uint32_t lo = hex_or(req, "addr_lo", 0), hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    /* -1 stands for no bound. Unlike the address bounds, both frame bounds are inclusive, so equal
       values select a single frame. */
    const int frame_lo = json_get_int(req, "frame_lo", -1),
              frame_hi = json_get_int(req, "frame_hi", -1);
    const int count = clampi(json_get_int(req, "count", 256), 1, 2048);
    if (!g_wt.started) {
        dbg_refuse(id, "trace not initialized");
        return;
    }
    DbgBuf b;
    /* Sized from the clamped count before anything is written: the default of 256 entries asks for
       131328 bytes, and the upper limit of 2048 keeps the request near 1 MiB. */
    if (!dbg_buf_init(&b, (size_t)count * 512 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint64_t avail = g_wt.ring ? (g_wt.seq < WTRACE_CAP ? g_wt.seq : WTRACE_CAP) : 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)g_wt.seq, (unsigned)avail);
    /* Once the ring has wrapped, seq - avail is the oldest number still present; before that it is
       0. */
    Walk w = {g_wt.seq - avail, avail, json_get_int(req, "newest", 0) != 0};
    unsigned emitted = 0;
    char text[1024];
    /* count limits the records that pass the filters, not those examined, so a narrow filter may
       walk the whole ring. */
    for (uint64_t i = 0; i < avail && emitted < (unsigned)count; ++i) {
        const WtraceEntry* e = &g_wt.ring[walk_seq(&w, i) % WTRACE_CAP];
        if (e->addr < lo || e->addr >= hi) continue;
        if (frame_lo >= 0 && e->frame < (uint32_t)frame_lo) continue;
        if (frame_hi >= 0 && e->frame > (uint32_t)frame_hi) continue;
        dbg_wtrace_entry_text(text, sizeof text, e, 1);
        /* A record that the buffer does not take ends the walk before it is counted. */
        if (!dbg_buf_add(&b, 64, "%s%s", emitted ? "," : "", text)) break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_wtrace_boot_dump(int id, const char* req) {
    const uint32_t lo = hex_or(req, "addr_lo", 0), hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    const int count = clampi(json_get_int(req, "count", 256), 1, 1024);
    if (!g_wt.started) {
        dbg_refuse(id, "boot trace not initialized");
        return;
    }
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 512 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    /* After a clear, or before the first matching store, there is no array and the loop below does
       not run. */
    const uint32_t stored = g_wt.boot ? g_wt.boot_count : 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
                (unsigned long long)g_wt.boot_total, stored);
    const int newest = json_get_int(req, "newest", 0) != 0;
    unsigned emitted = 0;
    char text[1024];
    for (uint32_t i = 0; i < stored && emitted < (unsigned)count; ++i) {
        /* The boot log never wraps, so the position in the array is used directly, with no modulo.
           Newest here means the last record kept, not the last store counted. */
        const WtraceEntry* e = &g_wt.boot[newest ? stored - 1 - i : i];
        if (e->addr < lo || e->addr >= hi) continue;
        dbg_wtrace_entry_text(text, sizeof text, e, 0);
        if (!dbg_buf_add(&b, 64, "%s%s", emitted ? "," : "", text)) break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_wtrace_all_dump(int id, const char* req) {
    /* Same address rules as in h_wtrace_dump; this command has no frame filter. */
    const uint32_t lo = hex_or(req, "addr_lo", 0), hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    const int count = clampi(json_get_int(req, "count", 256), 1, 2048);
    if (!g_wt.started) {
        dbg_refuse(id, "wtrace_all not initialized");
        return;
    }
    DbgBuf b;
    /* These records carry far fewer fields than a watched-write entry, so 200 bytes each are
       reserved instead of 512. */
    if (!dbg_buf_init(&b, (size_t)count * 200 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint64_t avail =
        g_wt.all ? (g_wt.all_seq < WTRACE_ALL_CAP ? g_wt.all_seq : WTRACE_ALL_CAP) : 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)g_wt.all_seq, (unsigned)avail);
    Walk w = {g_wt.all_seq - avail, avail, json_get_int(req, "newest", 0) != 0};
    unsigned emitted = 0;
    char text[256];
    for (uint64_t i = 0; i < avail && emitted < (unsigned)count; ++i) {
        /* Walk numbers are reduced by this ring's own capacity; using another store's constant
           would pick unrelated records. */
        const WtraceAllEntry* e = &g_wt.all[walk_seq(&w, i) % WTRACE_ALL_CAP];
        if (e->addr < lo || e->addr >= hi) continue;
        dbg_wtrace_all_text(text, sizeof text, e);
        if (!dbg_buf_add(&b, 32, "%s%s", emitted ? "," : "", text)) break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_wtrace_trans_dump(int id, const char* req) {
    const uint32_t lo = hex_or(req, "addr_lo", 0), hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    const int count = clampi(json_get_int(req, "count", 256), 1, 2048);
    if (!g_wt.started) {
        dbg_refuse(id, "wtrace_trans not initialized");
        return;
    }
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 448 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    /* Taken as 0 when the store does not exist, so that no sequence number leads to a NULL array. */
    const uint64_t total = g_wt.trans ? g_wt.trans_seq : 0;
    const uint64_t avail = total < WTRACE_TRANS_CAP ? total : WTRACE_TRANS_CAP;
    const uint64_t oldest = total - avail;
    uint64_t first = oldest;
    unsigned long long seq_lo;
    /* Clamped to what the ring still holds. With a total of 1048580 the oldest number is 4: a
       seq_lo of 0 starts at 4, and one of 2000000 becomes the total and gives an empty list. A
       client can thus continue from its last number plus one. */
    if (prefixed_field(req, "seq_lo", &seq_lo))
        first = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    const int newest = json_get_int(req, "newest", 0) != 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                (unsigned long long)g_wt.trans_seq, (unsigned long long)avail);
    /* seq_lo shapes only the forward walk; newest first covers everything that is still available. */
    Walk w = newest ? (Walk){oldest, avail, 1} : (Walk){first, total - first, 0};
    int emitted = 0;
    for (uint64_t i = 0; i < w.avail && emitted < count; ++i) {
        const WtraceTransEntry* e = &g_wt.trans[walk_seq(&w, i) % WTRACE_TRANS_CAP];
        if (e->addr < lo || e->addr >= hi) continue;
        if (!dbg_buf_add(&b, 64,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%"
                         "08X\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%"
                         "08X\",\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%"
                         "08X\",\"frame\":%u,"
                         "\"w\":%u}",
                         emitted ? "," : "", (unsigned long long)e->seq, e->addr, e->old,
                         e->new_value, e->pc, e->func, e->ra, e->sp, e->s0, e->s1, e->s2, e->s3,
                         e->stk20, e->stk40, e->frame, e->w))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* The order is that of CallFocusEntry.v, and the dump pairs key k with v[k]. A key moved here must
   move in the record too, and the indexes in focus_decimal and the filters on v[0] and v[3] depend
   on it as well. */
static const char* const k_focus_keys[50] = {
    "func",  "ra",    "pc",    "frame", "sp",    "v0",    "v1",    "a0",      "a1",      "a2",
    "a3",    "t0",    "t1",    "s0",    "s1",    "s2",    "s3",    "stk10",   "stk14",   "stk18",
    "stk20", "stk40", "obj",   "obj10", "obj14", "obj18", "obj30", "obj30_0", "obj30_1", "obj34",
    "obj35", "obj36", "obj37", "obj38", "obj3c", "obj40", "obj44", "obj45",   "obj46",   "obj49",
    "obj4a", "obj50", "obje0", "obje3", "obje4", "obje5", "obje6", "obje8",   "obje9",   "objea"};

/* Keys shown as decimal numbers; the rest as 0x%08X. */
static int focus_decimal(int k) { return k == 3 || (k >= 27 && k <= 33) || k >= 36; }

void h_call_focus_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 128), 1, 512);
    if (!g_wt.started) {
        dbg_refuse(id, "call_focus not initialized");
        return;
    }
    const uint64_t total = g_wt.focus ? g_wt.focus_seq : 0;
    /* Subtracting the smaller of total and capacity gives 0 until the ring wraps, and total -
       capacity after that. */
    const uint64_t oldest = total - (total < CALL_FOCUS_CAP ? total : CALL_FOCUS_CAP);
    unsigned long long v;
    uint64_t seq_lo = oldest, seq_hi = total;
    /* Both limits are forced into oldest..total, and seq_hi is exclusive. If seq_lo ends up at or
       above seq_hi, the loop below does not run and the list is empty. */
    if (prefixed_field(req, "seq_lo", &v)) seq_lo = v < oldest ? oldest : v > total ? total : v;
    if (prefixed_field(req, "seq_hi", &v)) seq_hi = v < oldest ? oldest : v > total ? total : v;
    uint32_t func_lo = hex_or(req, "func_lo", 0), func_hi = hex_or(req, "func_hi", 0xFFFFFFFFu), f;
    /* An exact func takes precedence over func_lo and func_hi and becomes the one-value range f to
       f + 1. */
    if (dbg_get_hex(req, "func", &f)) {
        func_lo = f;
        func_hi = f + 1;
    }
    /* These presets stay in force when a field is absent. frame_hi is exclusive here, whereas
       h_wtrace_dump includes it. */
    unsigned long long fl = 0, fh = 0xFFFFFFFFu;
    prefixed_field(req, "frame_lo", &fl);
    prefixed_field(req, "frame_hi", &fh);
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 1280 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_"
                "lo\":%llu,\"seq_hi\":%llu,"
                "\"entries\":[",
                id, (unsigned long long)g_wt.focus_seq, (unsigned long long)(total - oldest),
                (unsigned long long)oldest, (unsigned long long)seq_lo, (unsigned long long)seq_hi);
    const int newest = json_get_int(req, "newest", 0) != 0;
    int emitted = 0;
    for (uint64_t i = 0; seq_lo + i < seq_hi && emitted < count; ++i) {
        const uint64_t seq = newest ? seq_hi - 1 - i : seq_lo + i;
        const CallFocusEntry* e = &g_wt.focus[seq % CALL_FOCUS_CAP];
        /* A slot is used only if it carries the number being looked for, so a slot holding some
           other record is skipped instead of being shown under the wrong number. */
        if (e->seq != seq) continue;
        if (e->v[0] < func_lo || e->v[0] >= func_hi || e->v[3] < fl || e->v[3] >= fh) continue;
        char text[1280];
        /* The separating comma is part of the record's text and depends on emitted, not on i, so
           skipped records leave no stray commas. */
        int n = snprintf(text, sizeof text, "%s{\"seq\":%llu", emitted ? "," : "",
                         (unsigned long long)seq);
        for (int k = 0; k < 50; ++k)
            n += snprintf(text + n, sizeof text - (size_t)n,
                          focus_decimal(k) ? ",\"%s\":%u" : ",\"%s\":\"0x%08X\"", k_focus_keys[k],
                          e->v[k]);
        snprintf(text + n, sizeof text - (size_t)n, "}");
        if (!dbg_buf_add(&b, 64, "%s", text)) break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* ---- Boot summary ---- */

typedef struct SummaryRow {
    /* One address's history over the boot log. The first_ fields are set once and the last_ fields
       by every write; addr is the key, and the width is not part of it, so byte and word stores to
       one address share a row. */
    uint32_t addr;
    uint64_t writes, first_seq, last_seq, first_nz_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func,
        first_frame, last_frame, nonzero, min_new, max_new, or_new, first_nz_new, first_nz_pc,
        first_nz_frame, transition_count;
    uint8_t first_w, last_w, has_ff, has_ffff;
    /* The first eight values of the run of changes; transition_count goes on counting beyond them. */
    uint32_t transitions[8];
} SummaryRow;

void h_wtrace_boot_summary(int id, const char* req) {
    const uint32_t lo = hex_or(req, "addr_lo", 0), hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    /* Limits the rows, and with them the linear search made for each log entry below. */
    const int max_addrs = clampi(json_get_int(req, "max_addrs", 256), 1, 1024);
    if (!g_wt.started) {
        dbg_refuse(id, "boot trace not initialized");
        return;
    }
    /* Zeroed memory matters: nonzero, has_ff, has_ffff and the first_nz fields are never
       initialised when a row is opened. */
    SummaryRow* rows = calloc((size_t)max_addrs, sizeof *rows);
    if (!rows) {
        dbg_refuse(id, "oom");
        return;
    }
    int distinct = 0, overflow = 0;
    const uint32_t stored = g_wt.boot ? g_wt.boot_count : 0;
    for (uint32_t i = 0; i < stored; ++i) {
        const WtraceEntry* e = &g_wt.boot[i];
        if (e->addr < lo || e->addr >= hi) continue;
        SummaryRow* r = NULL;
        /* The search ends as soon as r is set, and since each address gets one row, the first
           match is the only one. */
        for (int k = 0; k < distinct && !r; ++k)
            if (rows[k].addr == e->addr) r = &rows[k];
        if (!r) {
            if (distinct == max_addrs) {
                /* The scan goes on after the table is full, because later entries may still belong
                   to addresses that have a row; only new addresses are dropped. */
                overflow = 1;
                continue;
            }
            r = &rows[distinct++];
            r->addr = e->addr;
            r->writes = 1;
            r->first_seq = r->last_seq = e->seq;
            r->first_new = r->last_new = e->new_value;
            r->first_pc = r->last_pc = e->pc;
            r->first_ra = r->last_ra = e->ra;
            r->first_func = r->last_func = e->func;
            r->first_frame = r->last_frame = e->frame;
            r->first_w = r->last_w = e->w;
            r->min_new = r->max_new = r->or_new = e->new_value;
            /* The first value counts as a transition, so the writes 0, 0, 5, 5, 0 give the list 0,
               5, 0 and a count of 3. */
            r->transitions[0] = e->new_value;
            r->transition_count = 1;
        } else {
            /* Compared before last_new is overwritten further down; the other order would never
               see a change. */
            if (e->new_value != r->last_new) {
                if (r->transition_count < 8) r->transitions[r->transition_count] = e->new_value;
                ++r->transition_count;
            }
            ++r->writes;
            r->last_seq = e->seq;
            r->last_new = e->new_value;
            r->last_pc = e->pc;
            r->last_ra = e->ra;
            r->last_func = e->func;
            r->last_frame = e->frame;
            r->last_w = e->w;
            if (e->new_value < r->min_new) r->min_new = e->new_value;
            if (e->new_value > r->max_new) r->max_new = e->new_value;
            r->or_new |= e->new_value;
        }
        /* Compares the whole stored value: a store of 0xFFFF sets has_ffff but not has_ff. */
        if (e->new_value == 0xFFu) r->has_ff = 1;
        if (e->new_value == 0xFFFFu) r->has_ffff = 1;
        /* The && keeps zero values from raising the counter, and the post-increment is 0 only for
           the first nonzero write, whose details are kept. */
        if (e->new_value != 0 && r->nonzero++ == 0) {
            r->first_nz_seq = e->seq;
            r->first_nz_new = e->new_value;
            r->first_nz_pc = e->pc;
            r->first_nz_frame = e->frame;
        }
    }
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)distinct * 768 + 512 + 1024)) {
        free(rows);
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%"
                "s,\"entries\":[",
                id, (unsigned long long)g_wt.boot_total, stored, distinct,
                overflow ? "true" : "false");
    for (int k = 0; k < distinct; ++k) {
        const SummaryRow* r = &rows[k];
        char text[1024];
        int n = snprintf(
            text, sizeof text,
            "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_"
            "new\":\"0x%08X\","
            "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":"
            "\"0x%08X\","
            "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_"
            "frame\":%u,"
            "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%"
            "08X\","
            "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
            k ? "," : "", r->addr, (unsigned long long)r->writes, (unsigned long long)r->first_seq,
            (unsigned long long)r->last_seq, r->first_new, r->last_new, r->first_pc, r->last_pc,
            r->first_ra, r->last_ra, r->first_func, r->last_func, r->first_frame, r->last_frame,
            r->first_w, r->last_w, r->nonzero, r->min_new, r->max_new, r->or_new,
            r->has_ff ? "true" : "false", r->has_ffff ? "true" : "false");
        /* Left out for addresses that only ever received zero, where the first_nz fields hold no
           record. */
        if (r->nonzero)
            n += snprintf(text + n, sizeof text - (size_t)n,
                          ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_"
                          "nonzero_pc\":\"0x%08X\","
                          "\"first_nonzero_frame\":%u",
                          (unsigned long long)r->first_nz_seq, r->first_nz_new, r->first_nz_pc,
                          r->first_nz_frame);
        n += snprintf(text + n, sizeof text - (size_t)n, ",\"transitions\":[");
        /* transition_count may exceed the array, so the loop is limited to the eight stored values
           while the full count is still reported. */
        const uint32_t shown = r->transition_count < 8 ? r->transition_count : 8;
        for (uint32_t t = 0; t < shown; ++t)
            n += snprintf(text + n, sizeof text - (size_t)n, "%s\"0x%08X\"", t ? "," : "",
                          r->transitions[t]);
        snprintf(text + n, sizeof text - (size_t)n, "],\"transition_count\":%u}",
                 r->transition_count);
        /* Stops adding rows once the text reaches 768 bytes per row, which leaves the extra space
           for the closing brackets. distinct in the header counts the rows collected, so it can
           exceed the number listed. */
        if (b.len >= (size_t)distinct * 768 || !dbg_buf_add(&b, 16, "%s", text)) break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(rows);
}
