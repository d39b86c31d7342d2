/* Parity and device traces: opt-in rings for hunting divergences between two runs. The parity
 * trace follows one guest thread (or all) through dispatches and yields and records watched
 * guest words with who last wrote them; the device trace records every interrupt source as it
 * is raised. Disarmed, every hook costs one flag test. */
#include "psx_parity_trace.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_ram_store.h"
#include "psx_env.h"

/* Both masks stand in for a modulo and need ring sizes that are powers of two. */
#define PARITY_MASK (PARITY_RING_SIZE - 1u)
#define DEVICE_MASK (DEVICE_TRACE_RING_SIZE - 1u)
/* Drops the top three address bits so that mirrors of one location compare equal: 0x800CD3F8 and
   0xA00CD3F8 both become 0x000CD3F8. */
#define PHYS(a) ((a)&0x1FFFFFFFu)

static int s_armed, s_frozen;
static uint32_t s_watched_tcb, s_trigger;
static uint32_t s_epc_off = 136, s_state_off;
static uint32_t s_watch[PARITY_WATCH_MAX];
static int s_watch_count;
/* These four arrays run parallel to s_watch and hold the last store to each watched word: its pc,
   cycle, frame and thread. */
static uint32_t s_wpc[PARITY_WATCH_MAX];
static uint64_t s_wcycle[PARITY_WATCH_MAX];
static uint32_t s_wframe[PARITY_WATCH_MAX];
static uint32_t s_wtcb[PARITY_WATCH_MAX];
/* Refreshed by parity_trace_record. The write hook has no guest memory reader, so it credits a
   store to the thread seen at the last record call. */
static uint32_t s_last_current_tcb;
static ParityTraceEntry s_ring[PARITY_RING_SIZE];
/* Watched reads have their own ring and count, so frequent reads cannot push out dispatch entries. */
static ParityTraceEntry s_rring[PARITY_RING_SIZE];
static uint64_t s_seq, s_rseq;

static int s_dev_armed;
static DeviceTraceEntry s_dev_ring[DEVICE_TRACE_RING_SIZE];
static uint64_t s_dev_seq;

/* Indexed by the kind number, so the order here and the bound in parity_kind_str must change
   together. */
static const char* const k_kind_names[] = {"dispatch", "changethread", "rfe",    "yield",
                                           "save",     "restore",      "trigger"};
static const char* const k_source_names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                             "timer2", "sio0", "sio1",  "spu", "pio"};

const char* parity_kind_str(int kind) { return kind >= 0 && kind < 7 ? k_kind_names[kind] : "?"; }
const char* device_source_str(int source) {
    return source >= 0 && source < 11 ? k_source_names[source] : "?";
}
uint32_t parity_host_frame(void) { return (uint32_t)s_frame_count; }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(CPUState* cpu, uint32_t address) { return cpu->read_word(address); }

static void clear_write_watch(void) {
    memset(s_wpc, 0, sizeof s_wpc);
    memset(s_wcycle, 0, sizeof s_wcycle);
    memset(s_wframe, 0, sizeof s_wframe);
    memset(s_wtcb, 0, sizeof s_wtcb);
}

/* Replaces the whole setup and forgets earlier writes and the read count, but neither arms the
   trace nor clears the main ring. A null list or negative count means no watches. */
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off,
                         const uint32_t* watch, int count) {
    int i;
    if (count < 0 || watch == NULL) count = 0;
    if (count > PARITY_WATCH_MAX) count = PARITY_WATCH_MAX;
    s_watched_tcb = watched_tcb;
    s_trigger = trigger;
    s_epc_off = (uint32_t)epc_off;
    s_state_off = (uint32_t)state_off;
    s_watch_count = count;
    /* Unused places become 0, which the hooks treat as no watch. */
    for (i = 0; i < PARITY_WATCH_MAX; ++i) s_watch[i] = i < count ? watch[i] : 0u;
    clear_write_watch();
    s_rseq = 0;
}

/* RAM stores reach the write watch only while the trace is armed and not frozen. */
static void sync_store_diag(void) {
    /* Must run after each change of s_armed or s_frozen, or the store hook would stay in the old
       state. */
    psx_store_diag_set(PSX_STORE_DIAG_PARITY, s_armed && !s_frozen);
}

void parity_trace_arm(int armed) {
    s_armed = armed != 0;
    sync_store_diag();
}
int parity_trace_is_armed(void) { return s_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }
uint64_t parity_trace_reads_total(void) { return s_rseq; }

/* Lifts a freeze but keeps the armed flag and the setup, so an armed trace starts recording again
   at once. */
void parity_trace_reset(void) {
    s_seq = s_rseq = 0;
    s_frozen = 0;
    sync_store_diag();
    memset(s_ring, 0, sizeof s_ring);
    memset(s_rring, 0, sizeof s_rring);
    clear_write_watch();
}

static void copy_write_watch(ParityTraceEntry* e, int i) {
    e->wpc[i] = s_wpc[i];
    e->wcycle[i] = s_wcycle[i];
    e->wframe[i] = s_wframe[i];
    e->wtcb[i] = s_wtcb[i];
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                         ParityReadWordFn read, CPUState* arg) {
    ParityTraceEntry* e;
    uint32_t p, current = 0;
    int i;
    if (!s_armed || s_frozen || read == NULL) return;
    /* The word at 0x108 is a pointer, and the word it points to identifies the current thread.
       Both reads go through the caller's reader. */
    p = read(arg, 0x108u);
    if (p != 0u) {
        current = read(arg, p);
        /* Stored before the thread filter, so writes are credited to the right thread even when
           its own events are filtered out. */
        s_last_current_tcb = current;
        if (s_watched_tcb != 0u && current != s_watched_tcb) return;
    } else {
        s_last_current_tcb = 0;
        /* With no current thread, an event is kept only when all threads are being followed. */
        if (s_watched_tcb != 0u) return;
    }
    e = &s_ring[s_seq & PARITY_MASK];
    memset(e, 0, sizeof *e);
    e->seq = s_seq;
    e->frame = parity_host_frame();
    e->kind = (uint32_t)kind;
    e->cycle = parity_host_cycle();
    e->current_tcb = current;
    e->pc = pc;
    e->ra = ra;
    e->sp = sp;
    e->value = value;
    /* These fields come from the watched thread's block, so they stay 0 when all threads are
       followed. */
    if (s_watched_tcb != 0u) {
        e->epc = read(arg, s_watched_tcb + s_epc_off);
        e->state = read(arg, s_watched_tcb + s_state_off);
    }
    for (i = 0; i < PARITY_WATCH_MAX; ++i) {
        if (i < s_watch_count && s_watch[i] != 0u) e->watch[i] = read(arg, s_watch[i]);
        copy_write_watch(e, i);
    }
    ++s_seq;
    /* The matching entry is already in the ring, so it stays the newest one and the history before
       it is preserved. Its original kind is replaced by PARITY_TRIGGER. */
    if (s_trigger != 0u && value == s_trigger) {
        s_frozen = 1;
        sync_store_diag();
        e->kind = PARITY_TRIGGER;
    }
}

void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc) {
    uint32_t a, end;
    int i;
    if (!s_armed || s_frozen) return;
    a = PHYS(address);
    /* The end is exclusive, and a size of 0 counts as one byte. */
    end = a + (size == 0u ? 1u : size);
    for (i = 0; i < s_watch_count; ++i) {
        uint32_t w = PHYS(s_watch[i]);
        /* Half-open overlap test against a four-byte word: for a watch at 0xCD3F8, a byte store at
           0xCD3FB hits and one at 0xCD3FC misses. The loop goes on after a hit because one store
           can touch several watches. */
        if (w == 0u || !(a < w + 4u && w < end)) continue;
        s_wpc[i] = pc;
        s_wcycle[i] = parity_host_cycle();
        s_wframe[i] = parity_host_frame();
        s_wtcb[i] = s_last_current_tcb;
    }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc) {
    uint32_t a;
    ParityTraceEntry* e;
    int i;
    if (!s_armed || s_frozen) return;
    a = PHYS(address);
    for (i = 0; i < s_watch_count; ++i) {
        uint32_t w = PHYS(s_watch[i]);
        /* The read is taken as four bytes wide, and only the first overlapping watch is credited. */
        if (w != 0u && a < w + 4u && w < a + 4u) break;
    }
    if (i == s_watch_count) return;
    e = &s_rring[s_rseq & PARITY_MASK];
    memset(e, 0, sizeof *e);
    e->seq = s_rseq++;
    e->frame = parity_host_frame();
    e->cycle = parity_host_cycle();
    /* Read entries reuse the dispatch layout: ra holds the pc of the read and epc the address as
       given, not masked. */
    e->ra = pc;
    e->epc = address;
    e->value = value;
    e->watch[i] = value;
    copy_write_watch(e, i);
}

/* Copies the newest entries, oldest first: with a total of 10 and n = 4 it returns entries 6, 7, 8
   and 9. The count is limited by n, by what was recorded and by the ring size. */
static uint32_t ring_get(const ParityTraceEntry* ring, uint64_t total, ParityTraceEntry* out,
                         uint32_t n) {
    uint64_t count = n, k;
    if (count > total) count = total;
    if (count > PARITY_RING_SIZE) count = PARITY_RING_SIZE;
    if (out == NULL) return 0;
    for (k = 0; k < count; ++k) out[k] = ring[(total - count + k) & PARITY_MASK];
    return (uint32_t)count;
}

uint32_t parity_trace_get(ParityTraceEntry* out, uint32_t n) {
    return ring_get(s_ring, s_seq, out, n);
}
uint32_t parity_trace_reads_get(ParityTraceEntry* out, uint32_t n) {
    return ring_get(s_rring, s_rseq, out, n);
}

/* Only the first character counts, so "no" switches a variable on and "01" leaves it off. */
static int env_on(const char* name) {
    const char* v = psx_env(name);
    return v != NULL && v[0] != '\0' && v[0] != '0';
}

static uint32_t env_number(const char* name, uint32_t fallback) {
    const char* v = psx_env(name);
    char* end;
    unsigned long n;
    if (v == NULL || v[0] == '\0') return fallback;
    errno = 0;
    n = strtoul(v, &end, 0);
    /* Base 0 accepts decimal, 0x hex and octal with a leading 0. Trailing text is ignored, so
       "12abc" gives 12, while no digits or an overflow gives the fallback. */
    return errno == 0 && end != v ? (uint32_t)n : fallback;
}

void parity_trace_arm_from_env(void) {
    static const uint32_t k_default_watch[PARITY_WATCH_MAX] = {
        0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    uint32_t watch[PARITY_WATCH_MAX];
    int count = 0;
    const char* list = psx_env("PSX_PARITY_WATCH");
    if (env_on("PSX_PARITY_TRACE")) {
        uint32_t tcb = env_number("PSX_PARITY_TCB", 0xA000E35Cu);
        uint32_t trigger = env_number("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        if (list != NULL && list[0] != '\0') {
            const char* p = list;
            while (*p != '\0' && count < PARITY_WATCH_MAX) {
                char* end;
                unsigned long n = strtoul(p, &end, 0);
                /* Text that is not a number ends the list but keeps what came before it: "0x10,
                   0x20;5" gives two watches. */
                if (end == p) break;
                watch[count++] = (uint32_t)n;
                p = end;
                while (*p == ',' || isspace((unsigned char)*p)) ++p;
            }
        } else {
            memcpy(watch, k_default_watch, sizeof watch);
            count = PARITY_WATCH_MAX;
        }
        /* Configured before arming, so no event is recorded under the previous setup. */
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        fprintf(stderr, "zandrel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                trigger, count);
    }
    /* The parity variable also arms the device trace; PSX_DEVTRACE arms the device trace alone. */
    if (env_on("PSX_PARITY_TRACE") || env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        fprintf(stderr, "zandrel: device-event trace ARMED\n");
    }
}

void device_trace_arm(int armed) { s_dev_armed = armed != 0; }
int device_trace_is_armed(void) { return s_dev_armed; }
uint64_t device_trace_total(void) { return s_dev_seq; }

void device_trace_reset(void) {
    s_dev_seq = 0;
    memset(s_dev_ring, 0, sizeof s_dev_ring);
}

/* The source is stored as given, with no range check here; device_source_str returns "?" for
   numbers it does not know. */
void device_trace_note(int source, int detail) {
    DeviceTraceEntry* e;
    if (!s_dev_armed) return;
    e = &s_dev_ring[s_dev_seq & DEVICE_MASK];
    e->seq = s_dev_seq++;
    e->cycle = parity_host_cycle();
    e->frame = parity_host_frame();
    e->source = (uint32_t)source;
    e->detail = (uint32_t)detail;
}

/* Same order and limits as ring_get: the newest entries, oldest first, and 0 for a null out. */
uint32_t device_trace_get(DeviceTraceEntry* out, uint32_t n) {
    uint64_t count = n, k;
    if (count > s_dev_seq) count = s_dev_seq;
    if (count > DEVICE_TRACE_RING_SIZE) count = DEVICE_TRACE_RING_SIZE;
    if (out == NULL) return 0;
    for (k = 0; k < count; ++k) out[k] = s_dev_ring[(s_dev_seq - count + k) & DEVICE_MASK];
    return (uint32_t)count;
}

/* ---- Range lists: "lo,hi;lo,hi" with blanks around every number and separator ------------- */

static const char* skip_blanks(const char* p) {
    while (isspace((unsigned char)*p)) ++p;
    return p;
}

/* Moves the caller's position only on success, past the number and the blanks after it. */
static int parse_number(const char** pp, uint32_t* out) {
    const char* p = skip_blanks(*pp);
    char* end;
    unsigned long long n;
    /* strtoull would accept a sign and wrap a negative number to a large value, so a digit is
       required first. */
    if (*p == '-' || *p == '+' || !isdigit((unsigned char)*p)) return 0;
    errno = 0;
    n = strtoull(p, &end, 0);
    if (end == p || errno != 0 || n > 0xFFFFFFFFull) return 0;
    *out = (uint32_t)n;
    *pp = skip_blanks(end);
    return 1;
}

/* Returns the number of ranges, 0 for blank text, -1 for malformed text or bad arguments, and -2
   when there are more ranges than capacity. Ranges parsed before an error have already been
   written to out. */
int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int capacity) {
    const char* p;
    int n = 0;
    if (text == NULL || out == NULL || capacity < 0) return -1;
    p = skip_blanks(text);
    if (*p == '\0') return 0;
    for (;;) {
        uint32_t lo, hi;
        if (!parse_number(&p, &lo) || *p != ',') return -1;
        ++p;
        if (!parse_number(&p, &hi)) return -1;
        lo = PHYS(lo);
        hi = PHYS(hi);
        /* Compared after masking, so bounds from different mirrors work: 0x80000100,0xA0000200
           becomes 0x100 to 0x200. An upper bound of 0x20000000 masks to 0 and is refused. */
        if (lo >= hi) return -1;
        /* Checked only once a further range has parsed, so malformed text after a full list gives
           -1, not -2. */
        if (n >= capacity) return -2;
        out[n].lo = lo;
        out[n].hi = hi;
        ++n;
        if (*p == '\0') return n;
        if (*p != ';') return -1;
        /* A separator must be followed by another range, so a trailing semicolon makes the whole
           text malformed. */
        ++p;
    }
}
