/* The write-trace recorder: the memory bus reports every RAM store while the debug server runs,
 * and this file files it into the stores of debug_wtrace.h. The stores are allocated zeroed on
 * their first record, so a run that never writes into a traced range never holds them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "debug_wtrace.h"
#include "psx_env.h"

/* Files each reported RAM store into up to four records: a ring of all stores, a ring of stores
   that touch the range table or change a watched byte, a boot log that stops when full, and a ring
   of value changes inside the boot ranges. dbg_wtrace_init comes first, since it fills the tables
   before it switches recording on. All state sits in g_wt, which the command handlers read and
   edit directly. In the rings a record's sequence number modulo the capacity is its slot, so
   readers find records by number alone. */
WtraceStores g_wt;

/* A store whose allocation failed stays off instead of retrying at every write. */
static int s_ring_failed, s_boot_failed, s_all_failed, s_trans_failed;

/* Half-open physical pairs, copied to the front of g_wt.ranges by dbg_wtrace_init. The 22 rows
   leave 42 of the 64 slots for h_wtrace_add; more than 64 rows here would overrun that table. */
static const WtraceRange k_builtin_ranges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},   {0x75C0, 0x75C8},   {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0}, {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

/* The terminating NUL also gives -1, which is what stops read_hex at the end of the text. */
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* A hex number with an optional 0x; NULL when no digit follows. */
static const char* read_hex(const char* p, uint32_t* out) {
    /* The prefix is skipped only when a digit follows: "0x10" reads as 16, while "0xg" reads as 0
       and leaves the pointer on the x, which the caller then refuses. */
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
    if (hex_digit(*p) < 0) return NULL;
    uint32_t v = 0;
    while (hex_digit(*p) >= 0) v = (v << 4) | (uint32_t)hex_digit(*p++);
    *out = v;
    return p;
}

/* Reads comma-separated lo-hi pairs and reduces them to physical addresses.
   "0x80010000-0x80010100, 200-300" gives {0x10000, 0x10100} and {0x200, 0x300} and returns 2.
   Ranges are written to out as they are read, so after a -1 the first elements may already be
   filled. */
int dbg_wtrace_parse_env_ranges(const char* text, WtraceRange* out, char* err, size_t err_size) {
    const char* p = text;
    int n = 0;
    for (;;) {
        p = skip_blanks(p);
        /* Tested before a range is read: eight ranges pass, because the end of the text returns
           further down, and a comma after the eighth is enough to be refused. */
        if (n == WTRACE_ENV_MAX_RANGES) {
            snprintf(err, err_size, "more than %d ranges", WTRACE_ENV_MAX_RANGES);
            return -1;
        }
        uint32_t lo = 0, hi = 0;
        const char* q = read_hex(p, &lo);
        if (q) q = skip_blanks(q);
        if (q && *q == '-')
            q = skip_blanks(q + 1);
        else
            q = NULL;
        if (q) q = read_hex(q, &hi);
        /* A failure in any step above leaves q NULL. Empty text and a trailing comma also end
           here, since a number must follow. */
        if (!q) {
            snprintf(err, err_size, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        /* The order is checked on the masked values, the ones that get stored.
           0x1FFFFF00-0x20000000 is refused because its hi masks to 0. */
        if ((lo & 0x1FFFFFFFu) >= (hi & 0x1FFFFFFFu)) {
            snprintf(err, err_size, "range %d: hi must exceed lo (physical)", n + 1);
            return -1;
        }
        out[n].lo = lo & 0x1FFFFFFFu;
        out[n].hi = hi & 0x1FFFFFFFu;
        ++n;
        p = skip_blanks(q);
        if (*p == '\0') return n;
        if (*p != ',') {
            snprintf(err, err_size, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        ++p;
    }
}

/* Rebuilds the tables and frees all watch slots, but leaves the stores and their sequence numbers
   as they are. */
void dbg_wtrace_init(void) {
    memcpy(g_wt.ranges, k_builtin_ranges, sizeof k_builtin_ranges);
    g_wt.range_count = (int)(sizeof k_builtin_ranges / sizeof k_builtin_ranges[0]);
    /* Both counts start at 1 for the built-in boot range, which is a constant and takes no slot in
       g_wt.env. */
    g_wt.boot_range_count = g_wt.trans_range_count = 1;
    g_wt.env_ranges = 0;
    g_wt.env_error[0] = '\0';
    memset(g_wt.watch, 0, sizeof g_wt.watch);
    const char* v = psx_env("PSX_WTRACE_BOOT_RANGES");
    if (v && *v) {
        /* A local array, because the parser may fill some ranges before it refuses the text;
           g_wt.env changes only when the whole value was accepted. */
        WtraceRange got[WTRACE_ENV_MAX_RANGES];
        char err[96];
        const int n = dbg_wtrace_parse_env_ranges(v, got, err, sizeof err);
        if (n < 0) {
            snprintf(g_wt.env_error, sizeof g_wt.env_error, "%s", err);
            printf(
                "zandrel: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
                err);
            fflush(stdout);
        } else {
            memcpy(g_wt.env, got, (size_t)n * sizeof got[0]);
            g_wt.env_ranges = (uint32_t)n;
            g_wt.boot_range_count += n;
            g_wt.trans_range_count += n;
        }
    }
    g_wt.started = 1;
    /* Set last, when the tables are complete. */
    g_ram_write_trace_active = 1;
}

/* True when the store's bytes [p, p + size) share at least one byte with the range. For
   0x7514-0x7518, a 4-byte store at 0x7512 overlaps, while a 2-byte store there ends at 0x7514 and
   does not. */
static int overlaps(const WtraceRange* r, uint32_t p, int size) {
    return p < r->hi && p + (uint32_t)size > r->lo;
}

static int in_table(uint32_t p, int size) {
    for (int i = 0; i < g_wt.range_count; ++i)
        if (overlaps(&g_wt.ranges[i], p, size)) return 1;
    return 0;
}

static int in_boot_ranges(uint32_t p, int size) {
    const WtraceRange builtin = {WTRACE_BOOT_BUILTIN_LO, WTRACE_BOOT_BUILTIN_HI};
    if (overlaps(&builtin, p, size)) return 1;
    for (uint32_t i = 0; i < g_wt.env_ranges; ++i)
        if (overlaps(&g_wt.env[i], p, size)) return 1;
    return 0;
}

/* A watched byte that the store changes: its slot takes the new byte. */
static int watch_hit(uint32_t p, uint32_t value, int size) {
    /* The loop does not stop at the first hit: one store can cover several watched bytes, and each
       slot needs its new value. */
    int hit = 0;
    for (int i = 0; i < WATCH_SLOTS; ++i) {
        WatchSlot* w = &g_wt.watch[i];
        if (!w->active) continue;
        const uint32_t wp = w->addr & 0x1FFFFFFFu;
        if (wp < p || wp >= p + (uint32_t)size) continue;
        /* Little-endian lane of the watched byte: with p 0x1000, value 0x11223344 and a watch on
           0x1002 the shift is 16 and b is 0x22. */
        const uint8_t b = (uint8_t)(value >> (8 * (wp - p)));
        if (b != w->last) {
            w->last = b;
            hit = 1;
        }
    }
    return hit;
}

/* Returns the store, allocating it on first use, or NULL when there is no memory. Callers put it
   last in their conditions, so nothing is allocated until a record is really due. The failed flag
   also keeps the message to one per store. */
static void* lazy(void** store, size_t count, size_t size, int* failed) {
    if (!*store && !*failed) {
        *store = calloc(count, size);
        if (!*store) {
            *failed = 1;
            fprintf(stderr,
                    "zandrel: debug server: no memory for a write-trace store (%zu bytes); it "
                    "stays empty\n",
                    count * size);
        }
    }
    return *store;
}

/* Without a CPU state each register reads as 0, so a record can still be made. */
static uint32_t reg(const CPUState* c, int r) { return c ? c->gpr[r] : 0u; }

static uint32_t stack_word(const CPUState* c, uint32_t off) {
    /* Stays 0 when the peek fails, so a 0 in stk20 or stk40 can mean either a zero word or an
       unreadable stack address. */
    uint32_t v = 0;
    if (!c) return 0;
    uint8_t b[4];
    if (dbg_peek_bytes(c->gpr[29] + off, b, 4))
        v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return v;
}

/* Captures the registers as they stand at the moment of the store, by MIPS number: 31 is ra, 29
   sp, 2-3 v0-v1, 4-7 a0-a3, 8-9 t0-t1, 16-21 s0-s5. Every field is assigned, so a reused ring slot
   keeps nothing of its former record. */
static void fill_entry(WtraceEntry* e, uint64_t seq, uint32_t p, uint32_t old, uint32_t value,
                       int size) {
    const CPUState* c = s_cpu;
    e->seq = seq;
    e->addr = p;
    e->old = old;
    e->new_value = value;
    e->ra = reg(c, 31);
    e->func = g_psx_last_fn_entry;
    e->pc = g_debug_last_store_pc; /* the interpreter's; compiled code leaves it */
    e->cpu_pc = c ? c->pc : 0u;
    e->sp = reg(c, 29);
    e->v0 = reg(c, 2);
    e->v1 = reg(c, 3);
    e->a0 = reg(c, 4);
    e->a1 = reg(c, 5);
    e->a2 = reg(c, 6);
    e->a3 = reg(c, 7);
    e->t0 = reg(c, 8);
    e->t1 = reg(c, 9);
    e->s0 = reg(c, 16);
    e->s1 = reg(c, 17);
    e->s2 = reg(c, 18);
    e->s3 = reg(c, 19);
    e->s4 = reg(c, 20);
    e->s5 = reg(c, 21);
    e->frame = (uint32_t)s_frame_count;
    e->w = (uint8_t)size;
    e->dma_ch = -1; /* the bus does not tell which channel a DMA store came from */
}

void debug_server_trace_ram_write(uint32_t p, uint32_t old, uint32_t value, int size) {
    /* This ring takes every store unfiltered, so its memory is claimed by the first write of the
       run: 4194304 entries of 32 bytes, 128 MiB. */
    if (lazy((void**)&g_wt.all, WTRACE_ALL_CAP, sizeof(WtraceAllEntry), &s_all_failed)) {
        WtraceAllEntry* e = &g_wt.all[g_wt.all_head];
        e->seq = g_wt.all_seq++;
        e->addr = p;
        e->new_value = value;
        e->pc = g_debug_last_store_pc;
        e->ra = reg(s_cpu, 31);
        e->frame = (uint32_t)s_frame_count;
        e->w = (uint8_t)size;
        g_wt.all_head = (g_wt.all_head + 1u) % WTRACE_ALL_CAP;
    }
    /* Called ahead of the table test and kept in a variable, because it also updates the watch
       slots. Behind the || it would be skipped for stores inside a table range, and the slots
       would go stale. */
    const int watched = watch_hit(p, value, size);
    if ((watched || in_table(p, size)) &&
        lazy((void**)&g_wt.ring, WTRACE_CAP, sizeof(WtraceEntry), &s_ring_failed)) {
        fill_entry(&g_wt.ring[g_wt.head], g_wt.seq++, p, old, value, size);
        g_wt.head = (g_wt.head + 1u) % WTRACE_CAP;
    }
    /* The rest serves both the boot log and the transition ring, which share these ranges. A watch
       hit outside them reaches only the rings above. */
    if (!in_boot_ranges(p, size)) return;
    /* Counted before the capacity test, so boot_total keeps growing after the log is full and
       shows how many stores were not kept. */
    const uint64_t boot_seq = g_wt.boot_total++;
    if (g_wt.boot_count < WTRACE_BOOT_CAP &&
        lazy((void**)&g_wt.boot, WTRACE_BOOT_CAP, sizeof(WtraceEntry), &s_boot_failed))
        fill_entry(&g_wt.boot[g_wt.boot_count++], boot_seq, p, old, value, size);
    /* Only stores that change the value count as transitions; rewriting the same value leaves
       trans_seq untouched. */
    if (old != value &&
        lazy((void**)&g_wt.trans, WTRACE_TRANS_CAP, sizeof(WtraceTransEntry), &s_trans_failed)) {
        WtraceTransEntry* t = &g_wt.trans[g_wt.trans_seq % WTRACE_TRANS_CAP];
        const CPUState* c = s_cpu;
        t->seq = g_wt.trans_seq++;
        t->addr = p;
        t->old = old;
        t->new_value = value;
        t->pc = g_debug_last_store_pc;
        t->func = g_psx_last_fn_entry;
        t->ra = reg(c, 31);
        t->sp = reg(c, 29);
        t->s0 = reg(c, 16);
        t->s1 = reg(c, 17);
        t->s2 = reg(c, 18);
        t->s3 = reg(c, 19);
        t->stk20 = stack_word(c, 0x20);
        t->stk40 = stack_word(c, 0x40);
        t->frame = (uint32_t)s_frame_count;
        t->w = (uint8_t)size;
    }
}

/* Entry texts shared by the dumps and the freeze report. */
int dbg_wtrace_entry_text(char* out, size_t size, const WtraceEntry* e, int full) {
    if (full)
        return snprintf(out, size,
                        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\","
                        "\"ra\":\"0x%08X\","
                        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%"
                        "08X\",\"v0\":\"0x%08X\","
                        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                        "\"a3\":\"0x%08X\","
                        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                        "\"s2\":\"0x%08X\","
                        "\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%"
                        "u,\"dma_ch\":%d}",
                        (unsigned long long)e->seq, e->addr, e->old, e->new_value, e->ra, e->func,
                        e->pc, e->cpu_pc, e->sp, e->v0, e->v1, e->a0, e->a1, e->a2, e->a3, e->t0,
                        e->t1, e->s0, e->s1, e->s2, e->s3, e->s4, e->s5, e->frame, e->w, e->dma_ch);
    /* The short form leaves out s0 to s5 and dma_ch; the freeze dump and the boot dump use it. */
    return snprintf(
        out, size,
        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%"
        "08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
        (unsigned long long)e->seq, e->addr, e->old, e->new_value, e->ra, e->func, e->pc, e->cpu_pc,
        e->sp, e->v0, e->v1, e->a0, e->a1, e->a2, e->a3, e->t0, e->t1, e->frame, e->w);
}

int dbg_wtrace_all_text(char* out, size_t size, const WtraceAllEntry* e) {
    return snprintf(
        out, size,
        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"frame\":%u,\"w\":%u}",
        (unsigned long long)e->seq, e->addr, e->new_value, e->pc, e->ra, e->frame, e->w);
}

/* The last min(n, available) records, oldest first. */
void debug_server_freeze_dump_wtrace_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    const uint64_t avail = g_wt.seq < WTRACE_CAP ? g_wt.seq : WTRACE_CAP;
    /* k is 0, and the output "[]", when the ring was never allocated or n is not positive. */
    const uint64_t k = g_wt.ring && n > 0 ? ((uint64_t)n < avail ? (uint64_t)n : avail) : 0;
    char text[1024];
    for (uint64_t i = 0; i < k; ++i) {
        /* With seq 262150 and n 10 this runs from 262140 to 262149, which are slots 262140 to
           262143 and then 0 to 5. */
        const uint64_t seq = g_wt.seq - k + i;
        dbg_wtrace_entry_text(text, sizeof text, &g_wt.ring[seq % WTRACE_CAP], 0);
        fprintf(f, "%s%s", i ? "," : "", text);
    }
    fputc(']', f);
}

void debug_server_freeze_dump_wtrace_all_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    const uint64_t avail = g_wt.all_seq < WTRACE_ALL_CAP ? g_wt.all_seq : WTRACE_ALL_CAP;
    /* Same selection as for the watched ring, with this ring's own counter and capacity. */
    const uint64_t k = g_wt.all && n > 0 ? ((uint64_t)n < avail ? (uint64_t)n : avail) : 0;
    char text[256];
    for (uint64_t i = 0; i < k; ++i) {
        const uint64_t seq = g_wt.all_seq - k + i;
        dbg_wtrace_all_text(text, sizeof text, &g_wt.all[seq % WTRACE_ALL_CAP]);
        fprintf(f, "%s%s", i ? "," : "", text);
    }
    fputc(']', f);
}
