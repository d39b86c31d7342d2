/* Function and dispatch traces: the dispatched-address ring and table and the function-entry
 * trace, fed by the generated BIOS dispatchers (debug_server_trace_dispatch, once per dispatch with
 * the physical address), and the commands over them and over the machine core's function trace and
 * segment-miss ledger. Returns are not reported by compiled code, so the exit trace stays empty. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "fntrace.h"
#include "psx_segment_miss.h"
#include "psx_env.h"

/* Capacities of the address ring, the distinct-address table and the function-entry ring. The
   rings are indexed by a running sequence number modulo their size, so new records overwrite the
   oldest. */
#define DISPATCH_RING 65536u
#define DISPATCH_UNIQUE 4096u
#define FN_CAP 262144u

/* Register state at one dispatch, taken before the target runs. seq is stored in the record as
   well as implied by its slot, which lets readers detect a slot that does not hold the record they
   expect. exit_seq is written as 0. */
typedef struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
} FnEntryRecord;

typedef struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
} FnExitRecord;

static int s_dispatch_on; /* set once the server runs */
static uint32_t s_dispatch_ring[DISPATCH_RING];
/* Number of dispatches recorded so far. It gives the next ring slot and is also the total shown in
   replies; it never goes back when the ring wraps. */
static uint64_t s_dispatch_seq;
/* Open-addressed hash set in which 0 marks a free slot, so address 0 cannot be a member. Entries
   are never removed, which is what allows a probe to stop at the first free slot. */
static uint32_t s_dispatch_unique[DISPATCH_UNIQUE];
static int s_dispatch_unique_count;

static FnEntryRecord* s_fn_entry; /* allocated zeroed at the first record */
static FnExitRecord* s_fn_exit;   /* nothing records returns: never allocated */
/* Remembers a failed allocation so that it is not tried again, and its message not printed again,
   on every later dispatch. */
static int s_fn_entry_failed;
static uint64_t s_fn_entry_seq, s_fn_exit_seq;
static int32_t s_fn_stack_top;
/* The direct counters cover only dispatches made while the function trace is active. Those without
   a CPU or outside the window are counted in direct_seen too, so with a working buffer the records
   made are seen minus no_cpu minus filtered. */
static uint64_t s_fn_unmatched_returns, s_fn_stack_overflows, s_fn_tail_calls, s_fn_direct_seen,
    s_fn_direct_no_cpu, s_fn_direct_filtered;
/* Half-open window: an address is traced when it is at least lo and below hi. */
static uint32_t s_fn_filter_lo, s_fn_filter_hi = 0xFFFFFFFFu;
static int s_fn_active;

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

/* PSX_FN_FILTER=lo:hi (or ; , -): the window of traced function entries, switched on. */
static void fn_filter_from_env(void) {
    /* Both bounds are parsed and checked before any state changes, so malformed text leaves the
       default window and the trace switched off. */
    const char* v = psx_env("PSX_FN_FILTER");
    if (!v || !*v) return;
    char* end = NULL;
    /* Base 0 lets the prefix choose: 0x for hex, a leading 0 for octal, otherwise decimal. For
       example "0x10000:0x20000" traces 0x10000 up to 0x1FFFF. */
    const unsigned long long lo = strtoull(v, &end, 0);
    if (end == v) return;
    const char* p = skip_blanks(end);
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return;
    p = skip_blanks(p + 1);
    const unsigned long long hi = strtoull(p, &end, 0);
    /* Bounds are compared after being cut to 32 bits, as they will be stored. An empty or reversed
       window is ignored. */
    if (end == p || (uint32_t)lo >= (uint32_t)hi) return;
    s_fn_filter_lo = (uint32_t)lo;
    s_fn_filter_hi = (uint32_t)hi;
    s_fn_active = 1;
}

/* Resets the counters and the window, but leaves the address ring, the distinct-address table and
   an existing entry buffer as they are. */
void dbg_fntrace_init(void) {
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    s_fn_active = 0;
    s_fn_filter_lo = 0;
    s_fn_filter_hi = 0xFFFFFFFFu;
    /* Must come after the defaults above, which would otherwise overwrite the window and the
       active flag taken from the environment. */
    fn_filter_from_env();
    /* Set last: debug_server_trace_dispatch drops everything until then, and the entry and exit
       dump commands refuse to run. */
    s_dispatch_on = 1;
}

static void note_unique(uint32_t addr) {
    /* Stops at 4095 entries, leaving at least one slot at 0 so that a lookup for an absent address
       ends early. Addresses first seen after that are not added, though they still go into the
       ring. */
    if (addr == 0 || s_dispatch_unique_count >= (int)DISPATCH_UNIQUE - 1) return;
    /* The low two bits are dropped because MIPS code is word aligned and they would carry no
       information. 0x4 and 0x4004 both hash to slot 1 (0x4004 >> 2 = 4097, modulo 4096), so
       whichever comes second moves on to slot 2 if that is free. */
    uint32_t slot = (addr >> 2) % DISPATCH_UNIQUE;
    for (uint32_t n = 0; n < DISPATCH_UNIQUE; ++n, slot = (slot + 1) % DISPATCH_UNIQUE) {
        if (s_dispatch_unique[slot] == addr) return;
        if (s_dispatch_unique[slot] == 0) {
            s_dispatch_unique[slot] = addr;
            ++s_dispatch_unique_count;
            return;
        }
    }
}

void debug_server_trace_dispatch(uint32_t address) {
    if (!s_dispatch_on) return;
    /* The ring and the distinct-address table take every dispatch; the activity flag and the
       window below limit only the function-entry trace. */
    s_dispatch_ring[s_dispatch_seq++ % DISPATCH_RING] = address;
    note_unique(address);
    if (!s_fn_active) return;
    ++s_fn_direct_seen;
    const CPUState* c = s_cpu;
    if (!c) {
        ++s_fn_direct_no_cpu;
        return;
    }
    if (address < s_fn_filter_lo || address >= s_fn_filter_hi) {
        ++s_fn_direct_filtered;
        return;
    }
    /* Allocated only when an address first passes the filter, because 262144 records of 72 bytes
       come to 18 MiB. Zeroed memory means that a slot not yet written has func 0. */
    if (!s_fn_entry && !s_fn_entry_failed) {
        s_fn_entry = calloc(FN_CAP, sizeof *s_fn_entry);
        if (!s_fn_entry) {
            s_fn_entry_failed = 1;
            fprintf(
                stderr,
                "zandrel: debug server: no memory for the function-entry trace; it stays empty\n");
        }
    }
    if (!s_fn_entry) return;
    /* The slot is taken from the sequence number before it is incremented on the next line, so
       record 262144 reuses slot 0 and replaces record 0. */
    FnEntryRecord* r = &s_fn_entry[s_fn_entry_seq % FN_CAP];
    r->seq = s_fn_entry_seq++;
    r->exit_seq = 0;
    r->func = address;
    /* MIPS register numbers: 31 is the return address, 4 to 7 the arguments, 9 is t1 and 16 to 19
       are s0 to s3. ra is therefore the value the target would return to at the moment of the
       dispatch. */
    r->ra = c->gpr[31];
    r->a0 = c->gpr[4];
    r->a1 = c->gpr[5];
    r->a2 = c->gpr[6];
    r->a3 = c->gpr[7];
    r->t1 = c->gpr[9];
    r->s0 = c->gpr[16];
    r->s1 = c->gpr[17];
    r->s2 = c->gpr[18];
    r->s3 = c->gpr[19];
    /* Nothing in this code raises the stack top above 0, so depth is recorded as 0. */
    r->depth = (uint32_t)s_fn_stack_top;
    r->frame = (uint32_t)s_frame_count;
}

uint64_t crash_trace_dispatch_seq_get(void) { return s_dispatch_seq; }
/* The index is a dispatch sequence number, with total - 1 the newest. It is not checked: an index
   more than 65536 behind the total yields the newer address that took its slot. */
uint32_t crash_trace_dispatch_ring_get(uint64_t index) {
    return s_dispatch_ring[index % DISPATCH_RING];
}

/* Writes the newest n records, oldest first, as a bare JSON array straight to the file; n of 0 or
   less asks for all that are held. A null file is ignored, and without an entry buffer the result
   is an empty array. */
void debug_server_freeze_dump_fn_entry_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    /* With 300000 records made, the oldest still held is 300000 - 262144 = 37856; a request for
       100 starts at 299900. */
    const uint64_t total = s_fn_entry_seq, oldest = total > FN_CAP ? total - FN_CAP : 0;
    uint64_t from = n > 0 && total > (uint64_t)n ? total - (uint64_t)n : 0;
    if (from < oldest) from = oldest;
    int first = 1;
    for (uint64_t s = from; s_fn_entry && s < total; ++s) {
        const FnEntryRecord* r = &s_fn_entry[s % FN_CAP];
        /* Skips a slot whose stored number is not the one wanted, so a record from another lap is
           not printed under the wrong seq. */
        if (r->seq != s) continue;
        fprintf(f,
                "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
                "\"0x%08X\",\"a2\":\"0x%08X\","
                "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                first ? "" : ",", (unsigned long long)s, r->func, r->ra, r->a0, r->a1, r->a2, r->a3,
                r->t1, r->frame);
        /* Cleared only after a record is written. Testing the loop index instead would put a comma
           in front of the first record whenever earlier ones were skipped. */
        first = 0;
    }
    fputc(']', f);
}

/* ---- Commands ---- */

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Reads a number sent as a string field. It returns 0 and leaves *out untouched when the field is
   absent or empty, so callers can preset a default or test whether the field was given. */
static int prefixed_field(const char* req, const char* key, unsigned long long* out) {
    char buf[32];
    if (!json_get_str(req, key, buf, sizeof buf) || !buf[0]) return 0;
    *out = (unsigned long long)dbg_parse_prefixed(buf);
    return 1;
}

static uint32_t hex_or(const char* req, const char* key, uint32_t def) {
    uint32_t v = def;
    return dbg_get_hex(req, key, &v) ? v : def;
}

void h_fntrace_arm(int id, const char* req) {
    uint32_t target;
    if (!dbg_get_hex(req, "target", &target)) {
        dbg_refuse(id, "missing target");
        return;
    }
    /* Target 0 is a request to disarm everything and cannot itself be armed. The reply then
       carries neither target nor count. */
    if (target == 0) {
        fntrace_arm_clear();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        return;
    }
    fntrace_arm((int)target);
    /* The count is read after arming, so the reply shows the resulting state. */
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          (unsigned)fntrace_arm_count());
}

void h_fntrace_arm_clear(int id, const char* req) {
    (void)req;
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_fntrace_armed(int id, const char* req) {
    (void)req;
    /* Each target needs at most 13 characters with its comma and gets 16; the extra 96 hold the
       head and the closing brackets. The unchecked running length below relies on this and on the
       armed count staying within FNTRACE_MAX_ARMED. */
    char buf[FNTRACE_MAX_ARMED * 16 + 96];
    const int count = fntrace_arm_count();
    int n = snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id,
                     (unsigned)count);
    for (int i = 0; i < count; ++i)
        n += snprintf(buf + n, sizeof buf - (size_t)n, "%s\"0x%08X\"", i ? "," : "",
                      fntrace_arm_get(i));
    snprintf(buf + n, sizeof buf - (size_t)n, "]}");
    debug_server_send_line(buf);
}

void h_fntrace_clear(int id, const char* req) {
    (void)req;
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* Works in two modes. With seq_lo or seq_hi it walks that range from oldest to newest; without
   them it walks back from the newest record. Both apply the half-open target window and stop at
   count matches. */
void h_fntrace_dump(int id, const char* req) {
    const uint32_t tlo = hex_or(req, "target_lo", 0), thi = hex_or(req, "target_hi", 0xFFFFFFFFu);
    const int count = clampi(json_get_int(req, "count", 256), 1, 4194304);
    const uint64_t total = g_fntrace_seq,
                   avail = total < FNTRACE_RING_SIZE ? total : FNTRACE_RING_SIZE;
    unsigned long long slo = 0, shi = 0;
    const int has_lo = prefixed_field(req, "seq_lo", &slo),
              has_hi = prefixed_field(req, "seq_hi", &shi);
    DbgBuf b;
    /* The buffer has 4194304 bytes, the same figure as the largest count, so a big request is
       ended by the space and not by the count. emitted tells the client how many records it got. */
    const size_t cap = 4u * 1024u * 1024u;
    if (!dbg_buf_init(&b, cap)) {
        dbg_refuse(id, "oom");
        return;
    }
    uint64_t lo = 0, hi = 0;
    if (has_lo || has_hi) {
        /* A missing, zero or too large seq_hi becomes the total. With total 100 and only seq_lo 90
           given, the range is 90 up to 100 and yields records 90 to 99. */
        hi = shi >= 1 && shi <= total ? shi : total;
        lo = has_lo ? slo : 0;
        /* Moves the start up to the oldest record still in the ring. */
        if (lo < total - avail) lo = total - avail;
        /* Makes a reversed range empty. Without it the unsigned hi - lo below would wrap to a huge
           count. */
        if (lo > hi) lo = hi;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_"
                "hi\":%llu,\"target_lo\":\"0x%08X\","
                "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                id, (unsigned long long)total, (unsigned long long)avail, (unsigned long long)lo,
                (unsigned long long)hi, tlo, thi, (unsigned)fntrace_arm_count());
    int emitted = 0;
    const uint64_t n = has_lo || has_hi ? hi - lo : avail;
    for (uint64_t i = 0; i < n && emitted < count; ++i) {
        /* Without a range, i = 0 gives total - 1, the newest record. seq_lo and seq_hi are then
           reported as 0. */
        const uint64_t seq = has_lo || has_hi ? lo + i : total - 1 - i;
        /* Masking replaces the modulo and is right only while FNTRACE_RING_SIZE is a power of two. */
        const FntraceEntry* e = &g_fntrace_ring[seq & (FNTRACE_RING_SIZE - 1)];
        if (e->target < tlo || e->target >= thi) continue;
        if (!dbg_buf_add(&b, 256,
                         "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%"
                         "08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\","
                         "\"frame\":%u}",
                         emitted ? "," : "", (unsigned long long)seq, e->target, e->ra, e->a0,
                         e->a1, e->a2, e->a3, e->s3, e->sp, e->frame))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* Changes whichever bound is given, keeps the other, and always switches the trace on, so a
   request with no fields resumes it with the current window. A window with lo at or above hi is
   accepted and matches nothing. */
void h_fn_filter(int id, const char* req) {
    s_fn_filter_lo = hex_or(req, "lo", s_fn_filter_lo);
    s_fn_filter_hi = hex_or(req, "hi", s_fn_filter_hi);
    s_fn_active = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id,
        s_fn_filter_lo, s_fn_filter_hi, s_fn_active);
}

void h_fn_disable(int id, const char* req) {
    (void)req;
    /* Only recording stops. Records, counters and the window stay, so the dumps still work and
       h_fn_filter continues the same sequence. */
    s_fn_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

/* Restarts the sequence at 0 and drops the buffer in the same step, so no old record can be read
   under a new number. The window, the active flag and the dispatch ring are left alone. */
void h_fn_clear(int id, const char* req) {
    (void)req;
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    free(s_fn_entry); /* made again, zeroed, at the next record */
    s_fn_entry = NULL;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_fn_stats(int id, const char* req) {
    (void)req;
    /* entry_total counts every record made since the last reset, including overwritten ones, so it
       can exceed entry_capacity. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
        "\"unmatched_returns\":%llu,"
        "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%"
        "llu,"
        "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,"
        "\"direct_no_cpu\":%llu,"
        "\"direct_filtered\":%llu}",
        id, (unsigned long long)s_fn_entry_seq, (unsigned long long)s_fn_exit_seq, s_fn_stack_top,
        (unsigned long long)s_fn_unmatched_returns, (unsigned long long)s_fn_stack_overflows,
        (unsigned long long)s_fn_tail_calls, (unsigned long long)FN_CAP, (unsigned long long)FN_CAP,
        s_fn_filter_lo, s_fn_filter_hi, s_fn_active, (unsigned long long)s_fn_direct_seen,
        (unsigned long long)s_fn_direct_no_cpu, (unsigned long long)s_fn_direct_filtered);
}

/* Parsed limits shared by the entry and exit dumps. Both ranges are half-open; count limits the
   records returned, not the records examined. */
typedef struct FnDumpArgs {
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
} FnDumpArgs;

/* Fills in defaults, then clamps the sequence range to what the ring holds. With total 2000000 the
   default start of 951424 is raised to the oldest held record, 1737856. A start beyond the end is
   left so, and the caller's loop then does not run. */
static FnDumpArgs fn_dump_parse(const char* req, uint64_t total) {
    FnDumpArgs a = {total > 1048576u ? total - 1048576u : 0, total, 0, 0xFFFFFFFFu, 256};
    unsigned long long v;
    if (prefixed_field(req, "seq_lo", &v)) a.seq_lo = v;
    if (prefixed_field(req, "seq_hi", &v)) a.seq_hi = v;
    a.addr_lo = hex_or(req, "addr_lo", 0);
    a.addr_hi = hex_or(req, "addr_hi", 0xFFFFFFFFu);
    a.count = clampi(json_get_int(req, "count", 256), 1, 2048);
    const uint64_t oldest = total > FN_CAP ? total - FN_CAP : 0;
    if (a.seq_lo < oldest) a.seq_lo = oldest;
    if (a.seq_hi > total) a.seq_hi = total;
    return a;
}

void h_fn_entry_dump(int id, const char* req) {
    if (!s_dispatch_on) {
        dbg_refuse(id, "not initialized");
        return;
    }
    /* A missing buffer is treated as total 0. This clamps seq_hi to 0, so the loop below never
       touches the null pointer. */
    const uint64_t total = s_fn_entry ? s_fn_entry_seq : 0;
    const FnDumpArgs a = fn_dump_parse(req, total);
    DbgBuf b;
    /* Sized from the clamped count at 640 bytes a record, so the largest request takes 1310976
       bytes. */
    if (!dbg_buf_init(&b, (size_t)a.count * 640 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%"
                "llu,\"entries\":[",
                id, (unsigned long long)total,
                (unsigned long long)(total > FN_CAP ? total - FN_CAP : 0),
                (unsigned long long)a.seq_lo, (unsigned long long)a.seq_hi);
    int emitted = 0;
    /* Walks from oldest to newest and counts only address matches. When count ends the walk, the
       client continues with seq_lo set to the last returned seq plus 1. */
    for (uint64_t s = a.seq_lo; s < a.seq_hi && emitted < a.count; ++s) {
        const FnEntryRecord* r = &s_fn_entry[s % FN_CAP];
        if (r->func < a.addr_lo || r->func >= a.addr_hi) continue;
        if (!dbg_buf_add(
                &b, 64,
                "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
                "\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":"
                "\"0x%08X\","
                "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
                emitted ? "," : "", (unsigned long long)r->seq, r->func, r->ra, r->a0, r->a1, r->a2,
                r->a3, r->t1, r->s0, r->s1, r->s2, r->s3, r->depth, r->frame,
                (unsigned long long)r->exit_seq))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_fn_entry_tail(int id, const char* req) {
    if (!s_dispatch_on) {
        dbg_refuse(id, "not initialized");
        return;
    }
    const int count = clampi(json_get_int(req, "count", 64), 1, 256);
    /* As in the dump, a missing buffer gives total 0 and an empty list, with no read through the
       null pointer. */
    const uint64_t total = s_fn_entry ? s_fn_entry_seq : 0,
                   oldest = total > FN_CAP ? total - FN_CAP : 0;
    /* With 1000 records and a count of 64 the list runs from 936 to 999, oldest first. No address
       filter is applied here. */
    uint64_t start = total > (uint64_t)count ? total - (uint64_t)count : 0;
    if (start < oldest) start = oldest;
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 512 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                (unsigned long long)total);
    int emitted = 0;
    for (uint64_t s = start; s < total; ++s) {
        const FnEntryRecord* r = &s_fn_entry[s % FN_CAP];
        /* Leaves out a slot that does not hold the expected record; emitted can then be lower than
           count. */
        if (r->seq != s) continue;
        if (!dbg_buf_add(&b, 64,
                         "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\","
                         "\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"frame\":%u}",
                         emitted ? "," : "", (unsigned long long)s, r->func, r->ra, r->a0, r->a1,
                         r->a2, r->a3, r->t1, r->s0, r->s1, r->s2, r->s3, r->frame))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_fn_exit_dump(int id, const char* req) {
    if (!s_dispatch_on) {
        dbg_refuse(id, "not initialized");
        return;
    }
    /* With no exit buffer this is 0, which also brings seq_hi to 0. The request is still parsed
       like an entry dump, so clients get the same reply fields with an empty list. */
    const uint64_t total = s_fn_exit ? s_fn_exit_seq : 0;
    const FnDumpArgs a = fn_dump_parse(req, total);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[],\"emitted\":0}",
        id, (unsigned long long)total, 0ull, (unsigned long long)a.seq_lo,
        (unsigned long long)a.seq_hi);
}

void h_dispatch_stats(int id, const char* req) {
    (void)req;
    /* These totals come from the dispatch and segment-miss counters kept elsewhere; the ring and
       table of this trace are not included. h_dispatch_check reports the ring's own total. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
        id, (unsigned long long)g_dispatch_static_hits,
        (unsigned long long)crash_trace_unknown_seq_get(), dbg_unknown_dispatch_unique(),
        (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

/* Tells whether an address was ever noted in the distinct-address table. The address is looked up
   as given, so it must have the form that debug_server_trace_dispatch received. total is the count
   of all dispatches, not of hits on this address. */
void h_dispatch_check(int id, const char* req) {
    unsigned long long v = 0;
    prefixed_field(req, "addr", &v);
    const uint32_t addr = (uint32_t)v;
    /* The hash and the probe step must match note_unique exactly, or stored addresses would not be
       found. */
    uint32_t slot = (addr >> 2) % DISPATCH_UNIQUE, last = 0;
    for (uint32_t n = 0; n < DISPATCH_UNIQUE; ++n, slot = (slot + 1) % DISPATCH_UNIQUE) {
        last = s_dispatch_unique[slot];
        /* A free slot proves absence, since note_unique would have used it for this address. */
        if (last == addr || last == 0) break;
    }
    /* The test for 0 is needed because a missing addr field also gives 0, which would equal a free
       slot and look like a find. */
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}",
                          id, addr, addr != 0 && last == addr ? "true" : "false",
                          (unsigned long long)s_dispatch_seq);
}

/* The newest dispatched addresses, oldest first (count, default 64, at most 256). */
void h_dispatch_tail(int id, const char* req) {
    const int want = clampi(json_get_int(req, "count", 64), 1, 256);
    const uint64_t total = s_dispatch_seq;
    const uint64_t n = total < (uint64_t)want ? total : (uint64_t)want;
    /* An address takes at most 13 characters with its comma and has 14 reserved, so 256 of them
       plus the head and tail fit. */
    char buf[256 * 14 + 128];
    int len =
        snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[",
                 id, (unsigned long long)total, (int)n);
    /* Starts n before the total. With 70000 dispatches and n = 64 the first sequence number is
       69936, found in slot 4400. n never exceeds 256, so none of these slots has been overwritten. */
    for (uint64_t i = 0; i < n; ++i)
        len += snprintf(buf + len, sizeof buf - (size_t)len, "%s\"0x%08X\"", i ? "," : "",
                        s_dispatch_ring[(total - n + i) % DISPATCH_RING]);
    snprintf(buf + len, sizeof buf - (size_t)len, "]}");
    debug_server_send_line(buf);
}

/* Without a positive tail it sends a summary of up to 200 rows with counts; with one it sends the
   newest single misses instead. Both share the head with the totals and the closing text. */
void h_segment_misses(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    DbgBuf b;
    if (!dbg_buf_init(&b, 512u * 1024u)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id,
                (unsigned long long)total, psx_segment_miss_unique());
    if (tail < 1) {
        uint32_t pc[200], home[200], kind[200];
        uint64_t count[200];
        /* The parallel arrays hold one row per index, and only the first n rows are read. */
        const int n = psx_segment_miss_summary(pc, home, count, kind, 200);
        dbg_buf_add(&b, 0, "\"summary\":[");
        for (int i = 0; i < n; ++i)
            if (!dbg_buf_add(
                    &b, 112,
                    "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                    i ? "," : "", pc[i], home[i], (unsigned long long)count[i],
                    psx_segment_miss_kind_name((int)kind[i])))
                break;
    } else {
        /* Limited first to the misses that exist, then to 4096. The reply's tail field repeats the
           number asked for, so clients must count the entries to learn how many came. */
        uint64_t n = (uint64_t)tail;
        if (n > total) n = total;
        if (n > 4096) n = 4096;
        dbg_buf_add(&b, 0, "\"tail\":%d,\"entries\":[", tail);
        for (uint64_t i = 0; i < n; ++i) {
            PsxSegmentMissEntry e;
            /* Cleared for each record, so a get that fills nothing prints zeros and not the
               previous record's values. */
            memset(&e, 0, sizeof e);
            /* Indexes run from total - n to total - 1, which lists the misses oldest first. */
            psx_segment_miss_get(&e, (uint32_t)(total - n + i));
            if (!dbg_buf_add(&b, 160,
                             "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%"
                             "08X\",\"sp\":\"0x%08X\","
                             "\"frame\":%u,\"kind\":\"%s\"}",
                             i ? "," : "", (unsigned long long)e.seq, e.pc, e.home, e.ra, e.sp,
                             e.frame, psx_segment_miss_kind_name((int)e.kind)))
                break;
        }
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* The function-entry trace for the freeze check: its count and record seq's func (0 when the
 * record is gone or was never made). */
uint64_t dbg_fn_entry_total(void) { return s_fn_entry_seq; }
uint32_t dbg_fn_entry_func(uint64_t seq) {
    /* The test against the total must come before the subtraction, which would wrap for a later
       seq. With 300000 records made, seq 37856 is the oldest that is answered and 37855 gives 0. */
    if (!s_fn_entry || seq >= s_fn_entry_seq || s_fn_entry_seq - seq > FN_CAP) return 0;
    return s_fn_entry[seq % FN_CAP].func;
}
