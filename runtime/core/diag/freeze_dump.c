/* Freeze dumps: at a fatal stop, one JSON file with the machine's progress counters, interrupt
 * and serial-port state, the debug server's ring tails and the CPU and memory peeks, written
 * once per process; plus the back-end label, the classification pause switch and the policy
 * that decides which freeze episodes deserve a dump. Every failure is silent. */
#include "psx_freeze_dump.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cpu_state.h"
#include "psx_trace_marks.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_core_hooks.h"
#include "psx_exec_report.h"
#include "psx_device_hooks.h"
#include "psx_fatal.h"
#include "mips_insn.h"
#include "psx_memory.h"
#include "psx_report_sources.h"

/* Longest label kept, in bytes without the terminator. The label buffers add one byte for it, and
   the JSON buffer in write_head is sized from the same number. */
#define FD_LABEL_CHARS 31u
#define FD_TAIL_BYTES 6144u
/* Counts observations of kind 0 in a row, not time: any of kinds 1, 2, 3 and 5 sets the count back
   to zero. */
#define FD_QUIET_TICKS_TO_END 20u
/* Counted separately for hard freezes and for all other kinds. */
#define FD_FAILURES_TO_GIVE_UP 3u

static char s_backend[FD_LABEL_CHARS + 1u] = "psx-runtime";
static uint32_t s_dump_sequence;
/* Held from the atomic exchange in the fatal dump to its release at the end; it guards the static
   buffers below and the sequence number. */
static int s_dump_in_progress;
/* Latched before the dump is attempted and not reset here, so a dump that fails is not tried
   again. */
static int s_fatal_dumped;
static uint32_t s_last_wedge_kind;
static int s_wedge_classification_paused;
/* Handed to stdio as the stream's buffer, so it must outlive the fclose; static storage also keeps
   64 KiB off the stack at a fatal stop. */
static char s_stream_buf[64u * 1024u];
static char s_tail[FD_TAIL_BYTES];

/* Indexed by wedge kind, so the order is fixed. Index 4, "fatal", is the one kind in the table
   besides 0 that freeze_dump_policy_observe does not treat as a freeze. */
static const char* const k_wedge_names[] = {"unknown",     "hard_freeze", "reentry_storm",
                                            "slow_frames", "fatal",       "spin_freeze"};

/* The name becomes the JSON key, and the count is the limit passed to the ring's writer. */
typedef struct RingTail {
    const char* name;
    enum PsxReportRing ring;
    int count;
} RingTail;

/* The counts are repeated as literal text in the "caps" member of write_head, under partly shorter
   keys; change both together. */
static const RingTail k_ring_tails[] = {
    {"wtrace_all", PSX_REPORT_RING_WTRACE_ALL, 262144},
    {"wtrace", PSX_REPORT_RING_WTRACE, 65536},
    {"frame_history", PSX_REPORT_RING_FRAME_HISTORY, 3600},
    {"sio_pc_trace", PSX_REPORT_RING_SIO_PC, 65536},
    {"thread_trace", PSX_REPORT_RING_THREAD_TRACE, 65536},
    {"restore_trace", PSX_REPORT_RING_RESTORE_TRACE, 65536},
    {"fn_entry", PSX_REPORT_RING_FN_ENTRY, 65536},
    {"dirty_block", PSX_REPORT_RING_DIRTY_BLOCK, 262144},
};

/* A kind past the table, such as 6, gives "unknown" and not a read out of bounds. */
const char* freeze_dump_wedge_kind_name(uint32_t kind) {
    return kind < sizeof k_wedge_names / sizeof k_wedge_names[0] ? k_wedge_names[kind]
                                                                 : k_wedge_names[0];
}

/* A null or empty label leaves the current one in place. */
void freeze_heartbeat_start(const char* label) {
    if (label == NULL || label[0] == '\0') return;
    strncpy(s_backend, label, FD_LABEL_CHARS);
    /* strncpy writes no terminator when the label has 31 bytes or more. */
    s_backend[FD_LABEL_CHARS] = '\0';
}

/* Points at the live buffer, so a later freeze_heartbeat_start changes the text the caller sees. */
const char* freeze_heartbeat_backend(void) { return s_backend; }

/* Any non-zero value is stored as 1; the return value is the new state, not the previous one. */
int freeze_heartbeat_set_paused(int paused) {
    s_wedge_classification_paused = paused != 0;
    return s_wedge_classification_paused;
}
int freeze_heartbeat_paused(void) { return s_wedge_classification_paused; }

/* The label becomes part of a file name: anything but letters, digits, '-' and '_' is replaced,
 * so a label can never name another folder. */
int freeze_dump_format_path(char* buf, size_t size, const char* label, long long wall_seconds,
                            uint32_t sequence) {
    char safe[FD_LABEL_CHARS + 1u];
    size_t i;
    int n;
    if (buf == NULL || label == NULL || size == 0u) return 0;
    for (i = 0; i < FD_LABEL_CHARS && label[i] != '\0'; ++i) {
        char c = label[i];
        int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_';
        /* Works byte by byte, so a two-byte UTF-8 character becomes two underscores. */
        safe[i] = ok ? c : '_';
    }
    safe[i] = '\0';
    /* Label "a b/c", time 1700 and sequence 0 give psx_freeze_dump_a_b_c_1700_0.json. */
    n = snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", safe, wall_seconds, sequence);
    /* snprintf returns the length it wanted, so a cut name is reported as 0 and must not be used. */
    return n >= 0 && (size_t)n < size;
}

/* ---- The closing members, composed in a bounded text buffer --------------------------------- */

typedef struct TailBuf {
    /* Here len leaves out the terminator and stays below size, which leaves room for the
       terminator after each append. */
    char* p;
    size_t size, len;
} TailBuf;

/* All or nothing: an append that would not fit is dropped whole, so the text stays valid. */
static int tail_printf(TailBuf* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static int tail_printf(TailBuf* t, const char* fmt, ...) {
    va_list ap;
    int n;
    va_start(ap, fmt);
    n = vsnprintf(t->p + t->len, t->size - t->len, fmt, ap);
    va_end(ap);
    /* The terminator needs a byte too: with 10 bytes left, 9 characters fit and 10 do not. */
    if (n < 0 || (size_t)n >= t->size - t->len) {
        t->p[t->len] = '\0';
        return 0;
    }
    t->len += (size_t)n;
    return 1;
}

/* The output needs 2 * n + 1 bytes; n = 0 gives an empty string, and byte 0xAF gives "af". */
static void hex_digits(char* out, const uint8_t* bytes, uint32_t n) {
    static const char digits[] = "0123456789abcdef";
    uint32_t i;
    for (i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

/* Emits the key even when there is nothing to show: with present 0 the address and length are 0
   and the hex is empty. The length written is what the peek returned, not what was asked for. The
   last argument leaves out the comma after the final member. */
static void tail_peek(TailBuf* t, const char* key, uint32_t addr, uint32_t len, int present,
                      int last) {
    uint8_t bytes[64];
    char hex[2 * 64 + 1];
    uint32_t got = present ? crash_peek_guest(addr, bytes, len < 64u ? len : 64u) : 0u;
    hex_digits(hex, bytes, got);
    tail_printf(t, "\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"%s\"}%s", key,
                present ? addr : 0u, got, hex, last ? "" : ",");
}

/* Built byte by byte, so neither host byte order nor alignment matters: 78 56 34 12 gives
   0x12345678. The casts keep a top byte of 0x80 or more from being shifted into the sign bit of an
   int. */
static uint32_t le_word(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The J/JAL before the return address, read straight from the scratchpad or RAM. */
static int jal_target(uint32_t ra, uint32_t* target) {
    const uint8_t* word = NULL;
    uint32_t at;
    if (ra >= 32u) {
        /* A MIPS call returns past its delay slot, so the jump sits 8 bytes before the return
           address. The mask drops the segment bits and aligns the address: 0x80010008 gives
           0x00010000. */
        at = (ra - 8u) & 0x1FFFFFFCu;
        if (at >= 0x1F800000u && at + 4u <= 0x1F800400u) {
            const uint8_t* spad = memory_get_scratchpad_ptr();
            if (spad != NULL) word = spad + (at - 0x1F800000u);
        } else if (at <= 0x7FFFFFu && g_psx_ram != NULL) {
            word = g_psx_ram + (at & g_psx_ram_mask);
        }
    } else if (ra >= 8u && g_psx_ram != NULL) {
        word = g_psx_ram + (ra - 8u);
    }
    if (word != NULL) {
        uint32_t w = le_word(word), op = mips_op(w);
        /* Opcodes 2 and 3 are J and JAL. A call through a register has no target in the
           instruction word, so it returns 0 and leaves the output untouched. */
        if (op == 2u || op == 3u) {
            *target = mips_jump_target(ra - 8u, w);
            return 1;
        }
    }
    return 0;
}

/* Appends the CPU, scratchpad and peek members in that order, each whole or not at all. The fatal
   dump supplies the comma before the first one and trims a dangling one at the end. */
static void compose_tail(TailBuf* t) {
    /* Stands in when no CPU pointer is set, so the dump keeps the same members with zero
       registers. */
    static const CPUState zero_cpu;
    const CPUState* cpu = debug_cpu_ptr != NULL ? debug_cpu_ptr : &zero_cpu;
    const uint8_t* spad = memory_get_scratchpad_ptr();
    char spad_hex[2 * PSX_SCRATCHPAD_BYTES + 1u];
    /* Each register takes 12 characters and a comma, so 32 of them need 415 plus the terminator.
       The running offset therefore stays inside the buffer. */
    char gpr[32 * 13 + 4];
    size_t g = 0;
    uint32_t ra = cpu->gpr[31] & ~3u, s0 = cpu->gpr[16] & ~3u, target = 0;
    int i, have_target = debug_cpu_ptr != NULL && jal_target(ra, &target);
    for (i = 0; i < 32; ++i)
        g += (size_t)snprintf(gpr + g, sizeof gpr - g, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    /* In the status register, bit 0 is the current interrupt enable and bit 10 is the mask bit of
       the hardware interrupt line: 0x0401 prints iec 1 and im2 1. */
    tail_printf(
        t,
        "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\","
        "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[%s]},\n",
        cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], cpu->cop0[12] & 1u,
        (cpu->cop0[12] >> 10) & 1u, gpr);
    if (spad != NULL)
        hex_digits(spad_hex, spad, PSX_SCRATCHPAD_BYTES);
    else
        spad_hex[0] = '\0';
    tail_printf(t, "  \"scratchpad\":\"%s\",\n", spad_hex);
    {
        /* Composed apart and appended whole, so a cut never leaves the object open. */
        char peeks[1024];
        TailBuf pk = {peeks, sizeof peeks, 0};
        /* Starts 32 bytes early to show the code before and after the return point: 0x80010020
           peeks from 0x80010000. Values below 32 are used as they are, since the subtraction would
           wrap. */
        tail_peek(&pk, "ra", ra < 32u ? ra : ra - 32u, 64, 1, 0);
        tail_peek(&pk, "s0", s0 < 16u ? s0 : s0 - 16u, 48, 1, 0);
        tail_peek(&pk, "jal_target", target, 64, have_target, 0);
        tail_peek(&pk, "overlay_80165000", 0x80165000u, 64, 1, 1);
        tail_printf(t, "  \"ram_peeks\":{%s}", peeks);
    }
}

/* ---- The fatal dump -------------------------------------------------------------------------- */

typedef struct FatalFacts {
    long long wall;
    uint64_t frames, cycles, checks, exc_entries, reentry_blocks, cooldown;
    uint32_t func, store_pc, mc_max_state, tx_writes;
    int dispatch_count, in_exception, irq_pending, irq_countdown, card_active;
    uint16_t joy_stat, joy_ctrl;
} FatalFacts;

/* Runs before the file is opened, so the clock, cycle and frame figures belong to the stop and not
   to the writing. I_STAT, I_MASK and the bail counters are not copied here; write_head reads them
   as it prints. */
static void gather(FatalFacts* f) {
    memset(f, 0, sizeof *f);
    psx_get_freeze_diag(&f->checks, &f->dispatch_count, &f->in_exception, &f->cooldown,
                        &f->exc_entries, &f->reentry_blocks);
    PsxSerialFacts sio;
    psx_device_serial_facts(&sio);
    f->irq_pending = sio.irq_pending;
    f->irq_countdown = sio.irq_countdown;
    f->joy_stat = sio.joy_stat;
    f->joy_ctrl = sio.joy_ctrl;
    f->card_active = sio.card_active;
    f->tx_writes = sio.tx_writes;
    f->mc_max_state = sio.mc_max_state;
    f->store_pc = g_debug_last_store_pc;
    f->func = g_debug_current_func_addr;
    f->cycles = psx_get_cycle_count();
    f->frames = s_frame_count;
    f->wall = (long long)time(NULL);
}

static void write_head(FILE* out, const FatalFacts* f) {
    /* The label is cut to 31 bytes, possibly inside a character: the shared escaping keeps the
     * text UTF-8. Six bytes per label byte always fit. */
    char backend[6u * FD_LABEL_CHARS + 3u];
    JsonWriter w;
    jw_init(&w, backend, sizeof backend);
    jw_string(&w, s_backend);
    jw_finish(&w);
    /* The writer has already put quotes around the label, so the format adds none. */
    fprintf(out, "{\n  \"backend\":%s,\n", backend);
    fprintf(out, "  \"wall_clock_epoch\":%lld,\n", f->wall);
    fprintf(out, "  \"frame_count\":%llu,\n", (unsigned long long)f->frames);
    fprintf(out, "  \"psx_cycle_count\":%llu,\n", (unsigned long long)f->cycles);
    fprintf(out, "  \"current_func\":\"0x%08X\",\n", f->func);
    fprintf(out, "  \"last_store_pc\":\"0x%08X\",\n", f->store_pc);
    fprintf(out, "  \"total_checks\":%llu,\n", (unsigned long long)f->checks);
    fprintf(out, "  \"dispatch_count\":%u,\n", (unsigned)f->dispatch_count);
    fprintf(out, "  \"in_exception\":%d,\n", f->in_exception ? 1 : 0);
    fprintf(out, "  \"exception_entries\":%llu,\n", (unsigned long long)f->exc_entries);
    fprintf(out, "  \"exception_reentry_blocks\":%llu,\n", (unsigned long long)f->reentry_blocks);
    fprintf(out, "  \"sio_stat\":\"0x%04X\",\n", f->joy_stat);
    fprintf(out, "  \"sio_ctrl\":\"0x%04X\",\n", f->joy_ctrl);
    fprintf(out, "  \"sio_card_active\":%d,\n", f->card_active);
    fprintf(out, "  \"i_stat\":\"0x%08X\",\n", i_stat);
    fprintf(out, "  \"i_mask\":\"0x%08X\",\n", i_mask);
    fprintf(out, "  \"mc_max_state\":%u,\n", f->mc_max_state);
    fprintf(out, "  \"tx_writes\":%u,\n", f->tx_writes);
    PsxInterpFigures interp;
    psx_exec_report_interp_figures(&interp);
    fprintf(out, "  \"dirty_ram_blocks\":%llu,\n", (unsigned long long)interp.blocks_run);
    fprintf(out, "  \"dirty_ram_insns\":%llu,\n", (unsigned long long)interp.insns_run);
    fprintf(out, "  \"dirty_pump_max_gap_insns\":%llu,\n",
            (unsigned long long)interp.pump_max_gap_insns);
    fprintf(out, "  \"dirty_pump_count\":%llu,\n", (unsigned long long)interp.pump_count);
    fprintf(out, "  \"tcp_send_stall_ms\":%llu,\n", (unsigned long long)psx_report_tcp_stall_ms());
    fprintf(out, "  \"tcp_clients_dropped\":%llu,\n", (unsigned long long)psx_report_tcp_drops());
    fprintf(out, "  \"bail_first\":%llu,\n", (unsigned long long)g_psx_bail_first);
    fprintf(out, "  \"bail_resolved\":%llu,\n", (unsigned long long)g_psx_bail_resolved);
    fprintf(out, "  \"bail_flattened\":%llu,\n", (unsigned long long)g_psx_bail_flattened);
    fprintf(out, "  \"bail_anomaly\":%llu,\n", (unsigned long long)g_psx_bail_anomaly);
    uint32_t present_slow_count;
    int present_vsync_disabled;
    psx_core_present_stats(&present_slow_count, &present_vsync_disabled);
    fprintf(out, "  \"present_slow_count\":%u,\n", present_slow_count);
    fprintf(out, "  \"present_vsync_disabled\":%d,\n", present_vsync_disabled);
    fprintf(out, "  \"wedge_kind\":%u,\n", s_last_wedge_kind);
    fprintf(out, "  \"wedge_kind_name\":\"%s\",\n", freeze_dump_wedge_kind_name(s_last_wedge_kind));
    fputs(
        "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,"
        "\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n",
        out);
}

/* Gathers the facts, writes the head, the ring tails and the closing members, and deletes the file
   if any write failed. The reason is not recorded. */
void freeze_heartbeat_fatal_dump(const char* reason) {
    FatalFacts facts;
    TailBuf tail = {s_tail, sizeof s_tail, 0};
    char path[128];
    uint32_t n;
    size_t i;
    FILE* out;
    int failed;
    (void)reason;
    if (s_fatal_dumped) return;
    /* Set before any work, so a fatal stop raised during the dump returns at once and does not
       recurse. */
    s_fatal_dumped = 1;
    gather(&facts);
    s_last_wedge_kind = FREEZE_WEDGE_FATAL;
    /* The exchange returns the old value. A caller that finds it set leaves directly and not
       through done, which would release a flag held by another. */
    if (__atomic_exchange_n(&s_dump_in_progress, 1, __ATOMIC_ACQ_REL)) return;
    n = s_dump_sequence++;
    if (!freeze_dump_format_path(path, sizeof path, s_backend, facts.wall, n)) goto done;
    out = fopen(path, "wb");
    if (out == NULL) goto done;
    /* Must come before any other operation on the stream. */
    setvbuf(out, s_stream_buf, _IOFBF, sizeof s_stream_buf);
    write_head(out, &facts);
    fputs("  \"heartbeat_ring\":[\n  ],\n", out);
    for (i = 0; i < sizeof k_ring_tails / sizeof k_ring_tails[0]; ++i) {
        fprintf(out, "  \"%s\":", k_ring_tails[i].name);
        psx_report_ring_json(k_ring_tails[i].ring, out, k_ring_tails[i].count);
        fputs(",\n", out);
    }
    /* Written without a comma, because the closing members may be empty; the comma is added only
       when there is text to follow. */
    fputs("  \"main_stack\":[]\n", out);
    s_tail[0] = '\0';
    compose_tail(&tail);
    /* A tail that lost its last member would end in ",\n": trim it so the object stays valid. */
    while (tail.len > 0u && (s_tail[tail.len - 1u] == '\n' || s_tail[tail.len - 1u] == ','))
        s_tail[--tail.len] = '\0';
    if (tail.len > 0u) fprintf(out, ",\n%s", s_tail);
    fputs("\n}\n", out);
    /* The error flag has to be read before fclose ends the stream. Closing flushes the last
       buffered bytes, so its own result counts as well. */
    failed = ferror(out) != 0;
    failed |= fclose(out) != 0;
    if (failed) unlink(path);
done:
    __atomic_store_n(&s_dump_in_progress, 0, __ATOMIC_RELEASE);
}

/* ---- Policy over freeze episodes ------------------------------------------------------------- */

static void end_episode(FreezeDumpPolicy* p) {
    /* The done flags and failure counts are left alone: they outlast an episode. */
    p->quiet_ticks = 0;
    p->episode_kind = 0;
    p->episode_active = 0;
}

/* Returns 1 when the caller should write a dump, and keeps the kind pending until
   freeze_dump_policy_record_result reports how it went. */
static int request_dump(FreezeDumpPolicy* p, uint32_t kind) {
    uint32_t done = kind == FREEZE_WEDGE_HARD_FREEZE ? p->hard_done : p->other_done;
    if (done) {
        ++p->dumps_suppressed;
        return 0;
    }
    p->pending_kind = kind;
    return 1;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int suppress) {
    /* A suppressed observation changes nothing, so it does not count as a quiet tick either. */
    if (p == NULL || suppress) return 0;
    if (kind == 1u || kind == 2u || kind == 3u || kind == 5u) {
        p->quiet_ticks = 0;
        if (p->episode_active) {
            /* An open episode asks again only when it worsens to a hard freeze. Kinds 3, 3, 1, 1
               on a fresh policy return 1, 0, 1, 0. */
            if (kind != FREEZE_WEDGE_HARD_FREEZE || p->episode_kind == FREEZE_WEDGE_HARD_FREEZE)
                return 0;
            p->episode_kind = FREEZE_WEDGE_HARD_FREEZE;
        } else {
            p->episode_active = 1;
            p->episode_kind = kind;
        }
        return request_dump(p, kind);
    }
    if (kind == 0u && p->episode_active && ++p->quiet_ticks >= FD_QUIET_TICKS_TO_END)
        end_episode(p);
    return 0;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int success) {
    int hard;
    /* Without a pending request the result is ignored, so reporting the same dump twice counts
       once. */
    if (p == NULL || p->pending_kind == 0u) return;
    hard = p->pending_kind == FREEZE_WEDGE_HARD_FREEZE;
    if (success) {
        if (hard)
            p->hard_done = 1;
        else
            p->other_done = 1;
        ++p->dumps_written;
    } else {
        uint32_t* failures = hard ? &p->hard_failures : &p->other_failures;
        ++p->dumps_failed;
        /* The third failure marks the class as done, which stops further requests for it just as a
           success would. */
        if (++*failures >= FD_FAILURES_TO_GIVE_UP) {
            if (hard)
                p->hard_done = 1;
            else
                p->other_done = 1;
        }
        /* Closing the episode lets the next observation of a freeze open a new one and ask again;
           after a success the episode stays open. */
        end_episode(p);
    }
    p->pending_kind = 0;
}
