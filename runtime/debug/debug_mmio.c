/* MMIO write and read traces: the machine core reports every I/O register access; while the
 * server runs, every write goes to the write ring and the reads that fall into the read-trace
 * ranges to the read ring. Each ring is allocated zeroed on its first record. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "psx_memory.h"

/* Keeps the latest 262144 records in each of two rings and serves them to debug clients as JSON.
   The two trace functions strip the top address bits and hand the access to record, which stamps
   it with the CPU registers, interrupt state and frame of that moment. dbg_mmio_init has to run
   first, since it sets the starting read ranges and turns tracing on. The dump, clear and stats
   handlers work from the same seq and head that record advances, so the two must stay in step. */
#define MMIO_CAP 262144u
#define RTRACE_MAX_RANGES 8

typedef struct MmioTraceEntry {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
} MmioTraceEntry;

/* head is the slot the next record goes to. seq counts the records since the last clear and runs
   on past MMIO_CAP while head wraps. failed remembers an allocation that returned NULL, so record
   neither tries again nor repeats its message at each later access. */
typedef struct MmioRing {
    MmioTraceEntry* e;
    uint32_t head;
    uint64_t seq;
    int failed;
} MmioRing;

static int s_on;
static MmioRing s_write, s_read;
/* Ranges are half open: 0x1F801800 to 0x1F801804 covers the four bytes up to 0x1F801803. */
static uint32_t s_range_lo[RTRACE_MAX_RANGES], s_range_hi[RTRACE_MAX_RANGES];
static int s_range_count;

void dbg_mmio_init(void) {
    s_range_lo[0] = 0x1F801800u;
    s_range_hi[0] = 0x1F801804u;
    s_range_lo[1] = 0x1F801070u;
    s_range_hi[1] = 0x1F801078u;
    s_range_count = 2;
    s_on = 1;
}

static void record(MmioRing* r, uint32_t addr, uint32_t value, int width) {
    if (!r->e && !r->failed) {
        r->e = calloc(MMIO_CAP, sizeof *r->e);
        if (!r->e) {
            r->failed = 1;
            fprintf(stderr, "zandrel: debug server: no memory for an MMIO trace; it stays empty\n");
        }
    }
    if (!r->e) return;
    const CPUState* c = s_cpu;
    MmioTraceEntry* e = &r->e[r->head];
    r->head = (r->head + 1u) % MMIO_CAP;
    /* After a wrap the slot still holds an old record. Zeroing it also leaves the register fields
       at 0 when there is no CPU state to copy. */
    memset(e, 0, sizeof *e);
    e->seq = r->seq++;
    e->addr = addr;
    e->val = value;
    e->func = g_debug_current_func_addr;
    /* Reads and writes both take pc from this global, while cpu_pc comes from the CPU state, so
       the two can differ within one entry. */
    e->pc = g_debug_last_store_pc;
    if (c) {
        e->cpu_pc = c->pc;
        e->ra = c->gpr[31];
        e->sp = c->gpr[29];
        e->a0 = c->gpr[4];
        e->a1 = c->gpr[5];
        e->a2 = c->gpr[6];
        e->a3 = c->gpr[7];
        e->sr = c->cop0[PSX_COP0_SR];
        e->epc = c->cop0[PSX_COP0_EPC];
    }
    e->i_stat = i_stat;
    e->i_mask = i_mask;
    e->frame = (uint32_t)s_frame_count;
    e->w = (uint8_t)width;
}

void debug_server_trace_mmio_write(uint32_t address, uint32_t value, int width) {
    /* The mask drops the top three address bits, so an access to 0xBF801070 is recorded as
       0x1F801070. */
    if (s_on) record(&s_write, address & 0x1FFFFFFFu, value, width);
}

void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width) {
    if (!s_on) return;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_range_count; ++i)
        if (p >= s_range_lo[i] && p < s_range_hi[i]) {
            /* Stopping at the first match records a read once even where armed ranges overlap. */
            record(&s_read, p, value, width);
            return;
        }
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void ring_dump(int id, const char* req, const MmioRing* r, const char* missing) {
    if (!s_on) {
        dbg_refuse(id, missing);
        return;
    }
    uint32_t only = 0;
    const int has_addr = dbg_get_hex(req, "addr", &only);
    /* A negative frame bound means no bound. Both bounds are inclusive, so equal values select a
       single frame. */
    const int frame_lo = json_get_int(req, "frame_lo", -1),
              frame_hi = json_get_int(req, "frame_hi", -1);
    const int count = clampi(json_get_int(req, "count", 65536), 1, (int)MMIO_CAP);
    /* Allows 512 bytes per entry plus 256 for the frame of the reply: the default 65536 entries
       ask for 33554688 bytes. Only the largest counts reach the 128 MiB ceiling. */
    size_t cap = (size_t)count * 512 + 256;
    if (cap > 134217728u) cap = 134217728u;
    DbgBuf b;
    if (!dbg_buf_init(&b, cap)) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint64_t avail = r->e ? (r->seq < MMIO_CAP ? r->seq : MMIO_CAP) : 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)r->seq, (unsigned)avail);
    const int newest = json_get_int(req, "newest", 0) != 0;
    /* Until the ring has filled, slot 0 is the oldest. From then on it is head, the next slot to
       be overwritten: after 262146 records head is 2 and slot 2 holds seq 2. */
    const uint32_t oldest_slot = r->seq < MMIO_CAP ? 0 : r->head;
    unsigned emitted = 0;
    for (uint64_t i = 0; i < avail && emitted < (unsigned)count; ++i) {
        /* Adding MMIO_CAP before subtracting keeps the unsigned sum from going below zero: with
           head 0 and i 0 the newest entry is in slot 262143. */
        const uint32_t slot = newest ? (uint32_t)((r->head + MMIO_CAP - 1 - i) % MMIO_CAP)
                                     : (uint32_t)((oldest_slot + i) % MMIO_CAP);
        const MmioTraceEntry* e = &r->e[slot];
        /* Stored addresses are already masked, so the filter is masked too. Skipped entries do not
           use up count, which limits matches and not slots visited. */
        if (has_addr && e->addr != (only & 0x1FFFFFFFu)) continue;
        if (frame_lo >= 0 && e->frame < (uint32_t)frame_lo) continue;
        if (frame_hi >= 0 && e->frame > (uint32_t)frame_hi) continue;
        /* When an entry cannot be added the list ends there, and emitted tells the client how many
           entries it really holds. */
        if (!dbg_buf_add(&b, 256,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%"
                         "08X\",\"pc\":\"0x%08X\","
                         "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%"
                         "08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                         "\"i_stat\":\"0x%08X\","
                         "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                         emitted ? "," : "", (unsigned long long)e->seq, e->addr, e->val, e->func,
                         e->pc, e->cpu_pc, e->ra, e->sp, e->a0, e->a1, e->a2, e->a3, e->sr, e->epc,
                         e->i_stat, e->i_mask, e->frame, e->w))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

static void ring_clear(int id, MmioRing* r) {
    free(r->e); /* made again, zeroed, at the next record: clearing commits no memory */
    r->e = NULL;
    /* seq and head restart with the buffer, because ring_dump derives the number of entries and
       the oldest slot from them. */
    r->seq = 0;
    r->head = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_mmio_dump(int id, const char* req) {
    ring_dump(id, req, &s_write, "mmio trace not initialized");
}
void h_rtrace_dump(int id, const char* req) {
    ring_dump(id, req, &s_read, "rtrace not initialized");
}

void h_mmio_clear(int id, const char* req) {
    (void)req;
    ring_clear(id, &s_write);
}

void h_rtrace_clear(int id, const char* req) {
    (void)req;
    ring_clear(id, &s_read);
}

void h_rtrace_arm(int id, const char* req) {
    if (s_range_count >= RTRACE_MAX_RANGES) {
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
    /* The slot is claimed only after both bounds have parsed, so a refused request leaves the
       table as it was. */
    const int slot = s_range_count++;
    s_range_lo[slot] = lo & 0x1FFFFFFFu;
    s_range_hi[slot] = hi & 0x1FFFFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, s_range_lo[slot], s_range_hi[slot]);
}

void h_rtrace_ranges(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_range_count);
    for (int i = 0; i < s_range_count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_range_lo[i],
                              s_range_hi[i]);
    }
    debug_server_send_line("]}");
}

void h_rtrace_stats(int id, const char* req) {
    (void)req;
    /* With 262146 records, oldest_seq is 2 and newest_seq 262145. Both are 0 for an empty ring and
       for a single record; total tells these apart. */
    const uint64_t t = s_read.seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%"
        "llu,"
        "\"ranges\":%d}",
        id, (unsigned long long)t, (int)MMIO_CAP,
        (unsigned long long)(t < MMIO_CAP ? 0 : t - MMIO_CAP), (unsigned long long)(t ? t - 1 : 0),
        s_range_count);
}
