/* The unknown-dispatch ring: every guest target the machine core dispatched without compiled code
 * and could not resolve itself, with per-target counts; the run report reads it through the
 * crash_trace_unknown getters, a client through unknown_dispatch_log. */
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_recorders.h"

/* Each record goes into a ring at its sequence number modulo the ring size, and its physical
   target is also counted in a small hash table. The log command either lists the newest ring
   entries oldest first, or ranks the table by count and then refills it from the ring. Both paths
   share s_seq, which is the total recorded so far and also the number the next record gets. */
#define UNKNOWN_RING 65536u
#define UNKNOWN_UNIQUE 1024u

typedef struct UnknownCount {
    uint32_t phys;
    uint64_t count;
} UnknownCount;

/* Slot i holds the newest record whose seq is i modulo 65536. Static storage makes unwritten slots
   read as zeros. */
static CrashTraceUnknownRecord s_ring[UNKNOWN_RING];
static uint64_t s_seq;
/* Open-addressed table keyed by physical address. A count of 0 marks a free slot, so address 0 can
   still be a real key. */
static UnknownCount s_unique[UNKNOWN_UNIQUE];
static int s_unique_count;

static void count_target(uint32_t phys) {
    /* Drops the two low address bits, then probes linearly. For example 0x80 gives 32, and 0x1080
       gives 1056 % 1024 = 32 as well, so the second of them to arrive lands in slot 33. When all
       1024 slots hold other targets, the loop ends and the new target goes uncounted, though its
       ring record remains. */
    uint32_t slot = (phys >> 2) % UNKNOWN_UNIQUE;
    for (uint32_t n = 0; n < UNKNOWN_UNIQUE; ++n, slot = (slot + 1) % UNKNOWN_UNIQUE) {
        if (s_unique[slot].phys == phys && s_unique[slot].count) {
            ++s_unique[slot].count;
            return;
        }
        if (s_unique[slot].count == 0) {
            s_unique[slot].phys = phys;
            s_unique[slot].count = 1;
            ++s_unique_count;
            return;
        }
    }
}

void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1) {
    CrashTraceUnknownRecord* r = &s_ring[s_seq % UNKNOWN_RING];
    r->seq = s_seq++;
    r->addr = address;
    r->phys = physical;
    r->ra = ra;
    r->a0 = a0;
    r->a1 = a1;
    r->frame = (uint32_t)s_frame_count;
    count_target(physical);
}

uint64_t crash_trace_unknown_seq_get(void) { return s_seq; }

/* The index is a sequence number and is not checked against the total. After 65537 records, index
   0 returns the record with seq 65536, so the seq field tells a caller which record it got. */
void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index) {
    if (out) *out = s_ring[index % UNKNOWN_RING];
}

int dbg_unknown_dispatch_unique(void) { return s_unique_count; }

void h_unknown_dispatch_log(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    DbgBuf b;
    if (!dbg_buf_init(&b, 2u * 1024u * 1024u)) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint64_t avail = s_seq < UNKNOWN_RING ? s_seq : UNKNOWN_RING;
    if (tail < 1) {
        /* Destructive: the top targets since the last summary, then counts rebuilt from the ring. */
        dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id,
                    (unsigned long long)s_seq, s_unique_count);
        for (int listed = 0; listed < 200; ++listed) {
            int best = -1;
            for (uint32_t i = 0; i < UNKNOWN_UNIQUE; ++i)
                if (s_unique[i].count && (best < 0 || s_unique[i].count > s_unique[best].count))
                    best = (int)i;
            if (best < 0) break;
            if (!dbg_buf_add(&b, 128, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", listed ? "," : "",
                             s_unique[best].phys, (unsigned long long)s_unique[best].count))
                break;
            /* Zeroing the count takes the entry out of the next selection pass. It also punches
               holes in the probe chains, which is why the whole table is cleared and refilled
               afterwards. */
            s_unique[best].count = 0;
        }
        memset(s_unique, 0, sizeof s_unique);
        s_unique_count = 0;
        for (uint64_t s = s_seq - avail; s < s_seq; ++s)
            count_target(s_ring[s % UNKNOWN_RING].phys);
    } else {
        const uint64_t n = (uint64_t)tail < avail ? (uint64_t)tail : avail;
        dbg_buf_add(&b, 0,
                    "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[",
                    id, (unsigned long long)s_seq, s_unique_count, (int)n);
        for (uint64_t i = 0; i < n; ++i) {
            /* With s_seq at 70000 and a tail of 3, this reads seq 69997 to 69999, starting at slot
               4461. Because n never exceeds avail, the subtraction cannot go below zero. */
            const CrashTraceUnknownRecord* r = &s_ring[(s_seq - n + i) % UNKNOWN_RING];
            if (!dbg_buf_add(&b, 256,
                             "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%"
                             "08X\",\"a0\":\"0x%08X\","
                             "\"a1\":\"0x%08X\",\"frame\":%u}",
                             i ? "," : "", (unsigned long long)r->seq, r->addr, r->phys, r->ra,
                             r->a0, r->a1, r->frame))
                break;
        }
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}
