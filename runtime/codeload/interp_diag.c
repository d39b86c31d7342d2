/* Interpreter diagnostics for the debug server and the crash and freeze reports: the mixed-stack
 * probe of crossings between compiled and interpreted code, the call/return watch, per-frame hot
 * site counters and the instruction freeze. */
#include <stdlib.h>
#include <string.h>

#include "interp_internal.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_fatal.h"
#include "psx_env.h"

/* ---- Mixed-stack probe ---------------------------------------------------------------------- */
#define XPROBE_WATCH_CAP 32
#define XSUM_CAP 512u
#define XDET_CAP 16384u

static uint32_t s_xprobe_watch[XPROBE_WATCH_CAP];
static int s_xprobe_watch_n, s_xprobe_watch_env_done;
static int s_xprobe_frame_trip, s_xprobe_stk_kb, s_xprobe_warmup, s_xprobe_env_done;
static int s_xprobe_tripped;

/* 0xFFFFFFFF means that no frame has been counted yet; xf_close then has nothing to record.
   s_xf_first_depth_frame uses the same value for "not seen so far". */
static uint32_t s_xf_frame = 0xFFFFFFFFu;
static uint64_t s_xf_cyc_start;
static uint32_t s_xf_crossings, s_xf_a954;
static int s_xf_depth_max;
static uint32_t s_xf_stk_max_kb;
static uint32_t s_xf_first_depth_frame = 0xFFFFFFFFu;
static uint64_t s_xf_first_depth_cycle;

typedef struct XSum {
    uint32_t frame, crossings, a954;
    int depth_max;
    uint32_t stk_kb;
    uint64_t cycles;
} XSum;
/* One noted crossing. source holds the return address passed in, extra is a0 or v0 depending on
   the side of the call, and op indexes k_xop_names. */
typedef struct XDet {
    uint32_t frame;
    uint64_t cycle;
    uint32_t source, target, extra, sp, ra, stk_kb, istat, imask;
    uint16_t depth;
    uint8_t op, site;
} XDet;
static XSum s_xsum[XSUM_CAP];
/* Sequence numbers count all records ever written and are reduced modulo the capacity only when
   indexing. The newest record is therefore at (seq - 1) % capacity, and the oldest one kept is seq
   - capacity once the ring has filled. */
static uint64_t s_xsum_seq;
static XDet s_xdet[XDET_CAP];
static uint64_t s_xdet_seq;

/* The order is the meaning of XDet.op: the crossings noted here store 6, which reads "RES". A new
   name needs the bounds in xdet_write raised with it. */
static const char* const k_xop_names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

/* Appends to the list without clearing it. Numbers use strtoul with base 0, so 0x8001A954 is
   hexadecimal and a leading 0 means octal. Parsing ends at the first text that is not a number,
   and entries past the 32nd are dropped. Addresses are stored as physical ones: 0x8001A954 becomes
   0x0001A954. */
static void watch_parse(const char* list) {
    const char* p = list;
    while (s_xprobe_watch_n < XPROBE_WATCH_CAP) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        char* end = NULL;
        const unsigned long v = strtoul(p, &end, 0);
        if (end == p) break;
        s_xprobe_watch[s_xprobe_watch_n++] = (uint32_t)v & 0x1FFFFFFFu;
        p = end;
    }
}

/* Reads the environment list once, on first use. The flag is set even when the variable is absent,
   so later calls return at once. */
static void watch_env(void) {
    if (s_xprobe_watch_env_done) return;
    s_xprobe_watch_env_done = 1;
    const char* v = psx_env("PSX_XPROBE_WATCH");
    if (v) watch_parse(v);
}

/* Clears the trip latch, so a probe that has already tripped can trip again. The rings and the
   counts of the running frame are kept. */
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_xprobe_frame_trip = frame_trip;
    s_xprobe_stk_kb = stk_kb;
    s_xprobe_warmup = warmup;
    s_xprobe_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char* list) {
    /* Marks the environment as read, or the next watch_env would append its addresses to this
       explicit list. A null list leaves nothing watched. */
    s_xprobe_watch_env_done = 1;
    s_xprobe_watch_n = 0;
    if (list) watch_parse(list);
}

int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    watch_env();
    if (index < 0 || index >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    watch_env();
    return s_xprobe_watch_n;
}

/* Compares physical addresses, so 0x8001A954 and its uncached mirror 0xA001A954 match the same
   entry. */
static int watched(uint32_t target) {
    const uint32_t p = target & 0x1FFFFFFFu;
    for (int i = 0; i < s_xprobe_watch_n; ++i)
        if (s_xprobe_watch[i] == p) return 1;
    return 0;
}

/* Copies the running frame's totals into the summary ring. It leaves the running counters as they
   are; the caller that starts a new frame resets them. */
static void xf_close(void) {
    if (s_xf_frame == 0xFFFFFFFFu) return;
    XSum* s = &s_xsum[s_xsum_seq % XSUM_CAP];
    s->frame = s_xf_frame;
    s->crossings = s_xf_crossings;
    s->a954 = s_xf_a954;
    s->depth_max = s_xf_depth_max;
    s->stk_kb = s_xf_stk_max_kb;
    s->cycles = psx_get_cycle_count() - s_xf_cyc_start;
    ++s_xsum_seq;
}

/* Runs once, at the first noted crossing. A variable that is set and not empty replaces its
   threshold; otherwise the value already there stays. */
static void xprobe_env_thresholds(void) {
    if (s_xprobe_env_done) return;
    s_xprobe_env_done = 1;
    const char* v;
    if ((v = psx_env("PSX_XPROBE_FRAME_TRIP")) && *v) s_xprobe_frame_trip = atoi(v);
    if ((v = psx_env("PSX_XPROBE_STK_KB")) && *v) s_xprobe_stk_kb = atoi(v);
    if ((v = psx_env("PSX_XPROBE_WARMUP")) && *v) s_xprobe_warmup = atoi(v);
}

/* Notes one side of a call to a watched target; after tells which side. The first note in a new
   frame closes the previous frame's totals and starts counting at 1. The threshold check comes
   last, so the crossing that trips the probe is already in the detail ring. */
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, int after) {
    watch_env();
    if (s_xprobe_watch_n == 0 || !watched(target) || !cpu) return;
    const uint32_t frame = (uint32_t)s_frame_count;
    uint16_t depth = 0;
    if (frame == s_xf_frame) {
        ++s_xf_crossings;
        /* Compares the full virtual address, unlike watched(): a crossing through a mirror of this
           address counts in crossings but not here. */
        if (target == 0x8001A954u) ++s_xf_a954;
        if (g_mixed_depth > s_xf_depth_max) s_xf_depth_max = g_mixed_depth;
        /* Clamps to the 16-bit field instead of wrapping: 70000 is stored as 65535 and -1 as 0. */
        depth =
            (uint16_t)(g_mixed_depth > 0xFFFF ? 0xFFFF : (g_mixed_depth < 0 ? 0 : g_mixed_depth));
        if (g_mixed_depth > 0 && s_xf_first_depth_frame == 0xFFFFFFFFu) {
            s_xf_first_depth_frame = frame;
            s_xf_first_depth_cycle = psx_get_cycle_count();
        }
    } else {
        xf_close();
        s_xf_frame = frame;
        s_xf_cyc_start = psx_get_cycle_count();
        s_xf_depth_max = 0;
        s_xf_stk_max_kb = 0;
        g_mixed_depth = 0;
        s_xf_crossings = 1;
        s_xf_a954 = target == 0x8001A954u;
    }
    /* The overwritten slot is the oldest once the ring is full. Site is 20 for a note before the
       call, with a0 in extra, and 21 for one after it, with v0 in extra. */
    XDet* d = &s_xdet[s_xdet_seq % XDET_CAP];
    *d = (XDet){frame,
                psx_get_cycle_count(),
                ret,
                target,
                after ? cpu->gpr[2] : cpu->gpr[4],
                cpu->gpr[29],
                cpu->gpr[31],
                0,
                i_stat,
                i_mask,
                depth,
                6,
                (uint8_t)(20 + (after != 0))};
    ++s_xdet_seq;
    xprobe_env_thresholds();
    if (s_xprobe_tripped || frame < (uint32_t)s_xprobe_warmup) return;
    /* The limit itself is allowed: with a trip value of 100, the 101st crossing in one frame
       halts. Zero or a negative value turns the check off. */
    if (s_xprobe_frame_trip > 0 && s_xf_crossings > (uint32_t)s_xprobe_frame_trip) {
        /* Latched before the halt, so a report written from then on shows the probe as tripped. */
        s_xprobe_tripped = 1;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack "
            "over armed threshold — see xprobe rings)");
    }
}

static void xdet_write(JsonWriter* o, const XDet* d, int first, int detail) {
    /* The bound keeps the index inside the name table. The detail list names only ops 0 to 5, so a
       record with op 6 reads "RES" in the watched list and "?" in the detail list. */
    const char* name = d->op < (detail ? 6u : 7u) ? k_xop_names[d->op] : "?";
    jw_printf(
        o,
        "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
        "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
        first ? "" : ",", d->frame, (unsigned long long)d->cycle, name, d->site, d->source,
        d->target, d->extra, d->sp, d->ra, d->depth, d->stk_kb);
    if (detail) jw_printf(o, ",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d->istat, d->imask);
    jw_printf(o, "}");
}

int dirty_ram_xprobe_json(char* buf, size_t size) {
    JsonWriter o;
    if (!buf || size == 0) return 0;
    jw_init(&o, buf, size);
    watch_env();
    /* Puts the running frame's totals so far into the ring, so that the summary below ends with
       them. */
    xf_close();
    jw_printf(&o,
              "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n"
              "    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n"
              "    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
              s_xprobe_tripped, s_xf_frame, g_mixed_depth, s_xf_first_depth_frame,
              (unsigned long long)s_xf_first_depth_cycle, s_xprobe_frame_trip, s_xprobe_stk_kb,
              s_xprobe_warmup);
    /* dn is the number of records still held and d0 the sequence number of the oldest. After 20000
       records, dn is 16384 and d0 is 3616. */
    const uint64_t dn = s_xdet_seq < XDET_CAP ? s_xdet_seq : XDET_CAP;
    const uint64_t d0 = s_xdet_seq - dn;
    jw_printf(&o, "    \"watched\": [");
    int first = 1;
    for (uint64_t i = d0; i < s_xdet_seq && jw_room(&o) >= 240; ++i) {
        const XDet* d = &s_xdet[i % XDET_CAP];
        /* Records with op 6 passed the watch test when they were noted, so they stay listed even
           if the watch list has changed since. */
        if (d->op != 6 && !watched(d->target)) continue;
        xdet_write(&o, d, first, 0);
        first = 0;
    }
    jw_printf(&o, "],\n    \"summary\": [");
    const uint64_t sn = s_xsum_seq < XSUM_CAP ? s_xsum_seq : XSUM_CAP;
    first = 1;
    for (uint64_t i = s_xsum_seq - sn; i < s_xsum_seq && jw_room(&o) >= 160; ++i) {
        const XSum* s = &s_xsum[i % XSUM_CAP];
        jw_printf(&o, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                  first ? "" : ",", s->frame, s->crossings, s->a954, s->depth_max, s->stk_kb,
                  (unsigned long long)s->cycles);
        first = 0;
    }
    jw_printf(&o, "],\n    \"detail\": [");
    /* The detail list starts 24 records before the first one of the current frame, to show what
       led up to it. With d0 at 100, a frame starting at 150 gives 126, and one starting at 110
       gives 100. If the ring holds no record of that frame, the last 24 are shown. */
    uint64_t start = s_xdet_seq > 24 ? s_xdet_seq - 24 : 0;
    for (uint64_t i = d0; i < s_xdet_seq; ++i)
        if (s_xdet[i % XDET_CAP].frame == s_xf_frame) {
            start = i > d0 + 24 ? i - 24 : d0;
            break;
        }
    if (start < d0) start = d0;
    first = 1;
    for (uint64_t i = start; i < s_xdet_seq && jw_room(&o) >= 240; ++i) {
        xdet_write(&o, &s_xdet[i % XDET_CAP], first, 1);
        first = 0;
    }
    /* Every list stops with room to spare for the closing brackets; only a buffer too small for
     * the head leaves the text empty. */
    jw_printf(&o, "]\n  }");
    return jw_finish(&o);
}

/* ---- Call/return watch ---------------------------------------------------------------------- */
uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
CallRetEntry g_callret_ring[CALLRET_CAP];
/* Counter values taken at the most recent begin. There is one set for all slots, and
   interp_callret_end subtracts it to fill the d_ fields. */
static uint64_t s_cr_hits0, s_cr_blocks0, s_cr_exc0;

/* The range is half-open, so equal bounds, as at start-up, mean disarmed. */
int callret_armed(void) { return g_callret_lo < g_callret_hi; }

static uint64_t exception_entries(void) {
    uint64_t n = 0;
    psx_get_freeze_diag(NULL, NULL, NULL, NULL, &n, NULL);
    return n;
}

/* Opens a record for a call at pc and returns its slot, or -1 when pc is not watched;
   interp_callret_end ignores -1, so callers need no test. JALR calls this before it writes its
   link, so ra here is the value from before the call. */
int interp_callret_begin(CPUState* cpu, uint32_t pc, uint32_t target) {
    if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi) return -1;
    const int slot = (int)(g_callret_seq % CALLRET_CAP);
    ++g_callret_seq;
    CallRetEntry* e = &g_callret_ring[slot];
    /* The slot may hold an older call. Clearing it leaves zeros in the after fields until the
       matching end fills them. */
    memset(e, 0, sizeof *e);
    e->cycle = psx_get_cycle_count();
    e->frame = (uint32_t)s_frame_count;
    e->call_pc = pc;
    e->target = target;
    e->sp = cpu->gpr[29];
    e->ra = cpu->gpr[31];
    e->s0 = cpu->gpr[16];
    e->s3 = cpu->gpr[19];
    s_cr_hits0 = g_dispatch_static_hits;
    s_cr_blocks0 = g_dirty_ram_blocks_run;
    s_cr_exc0 = exception_entries();
    return slot;
}

/* path says how the call ended: in interp_call, 5, 10 and 13 are normal returns from the compiled,
   overlay and dispatch routes. 256 is added when the interrupt pump then diverted the guest, as in
   261 = 256 + 5. For paths 1 and 14 the callee has not run yet, so pc_after is its address. */
void interp_callret_end(int slot, CPUState* cpu, uint32_t path) {
    if (slot < 0 || (uint32_t)slot >= CALLRET_CAP) return;
    CallRetEntry* e = &g_callret_ring[slot];
    e->path = path;
    e->pc_after = cpu->pc;
    e->ra_after = cpu->gpr[31];
    e->sp_after = cpu->gpr[29];
    e->s0_after = cpu->gpr[16];
    e->s3_after = cpu->gpr[19];
    e->v0_after = cpu->gpr[2];
    e->call_bail = (uint32_t)g_psx_call_bail;
    e->rfe_pending = (uint32_t)g_rfe_escape_pending;
    e->in_exception = (uint32_t)psx_get_in_exception();
    e->d_static_hits = (uint32_t)(g_dispatch_static_hits - s_cr_hits0);
    e->d_blocks = (uint32_t)(g_dirty_ram_blocks_run - s_cr_blocks0);
    e->d_exceptions = (uint32_t)(exception_entries() - s_cr_exc0);
    e->func_addr = g_debug_current_func_addr;
}

/* ---- Hot-site counters ---------------------------------------------------------------------- */
typedef struct HotSite {
    struct {
        uint32_t frame, hits;
        uint64_t cycle;
    } history[32];
    uint64_t seq;
    uint32_t hits, frame, max_per_frame;
} HotSite;
static HotSite s_site_interp = {.frame = 0xFFFFFFFFu}, s_site_dd954 = {.frame = 0xFFFFFFFFu},
               s_site_dd264 = {.frame = 0xFFFFFFFFu};

/* Counts hits in the running frame. The first hit in another frame moves the old count to the
   history: three hits in frame 10 and one in frame 15 record {10, 3}, stamped with the cycle of
   the later hit, and restart at 1. The maximum therefore leaves out the running frame. */
static void hot_hit(HotSite* s) {
    const uint32_t f = (uint32_t)s_frame_count;
    if (f == s->frame) {
        ++s->hits;
        return;
    }
    if (s->frame != 0xFFFFFFFFu) {
        s->history[s->seq % 32u].frame = s->frame;
        s->history[s->seq % 32u].hits = s->hits;
        s->history[s->seq % 32u].cycle = psx_get_cycle_count();
        ++s->seq;
        if (s->hits > s->max_per_frame) s->max_per_frame = s->hits;
    }
    s->frame = f;
    s->hits = 1;
}

/* Counted in enter_compiled just before the compiled function runs, whether or not the entry is
   then handled. */
void interp_diag_hit_interp_954(void) { hot_hit(&s_site_interp); }
void interp_diag_hit_dispatch(uint32_t addr) {
    if (addr == 0x8001A954u)
        hot_hit(&s_site_dd954);
    else if (addr == 0x80046264u)
        hot_hit(&s_site_dd264);
}

/* Writes one member of an object, with a trailing comma. The history runs from oldest to newest
   and stops early when the buffer is nearly full. */
static void hot_write(JsonWriter* o, const char* name, const HotSite* s) {
    jw_printf(o, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[",
              name, s->max_per_frame, s->frame, s->hits);
    const uint64_t n = s->seq < 32u ? s->seq : 32u;
    int first = 1;
    for (uint64_t i = s->seq - n; i < s->seq && jw_room(o) >= 96; ++i) {
        jw_printf(o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", first ? "" : ",",
                  s->history[i % 32u].frame, s->history[i % 32u].hits,
                  (unsigned long long)s->history[i % 32u].cycle);
        first = 0;
    }
    jw_printf(o, "]},\n");
}

/* The text has no enclosing braces and ends in a comma, so the caller must place it inside an
   object with another member after it. */
int dirty_ram_re954_json(char* buf, size_t size) {
    JsonWriter o;
    jw_init(&o, buf, size);
    hot_write(&o, "reentry_interp_8001A954", &s_site_interp);
    hot_write(&o, "dispatch_8001A954", &s_site_dd954);
    hot_write(&o, "dispatch_80046264", &s_site_dd264);
    return jw_finish(&o); /* all three sections or none */
}

/* ---- Instruction freeze ---------------------------------------------------------------------- */
/* Armed by the debug server; the dispatch of dirty RAM counts entries of the address. */
uint32_t g_insn_freeze_addr, g_insn_freeze_count, g_insn_freeze_nth;
