/* Guest thread, restore and probe traces: the machine core reports thread-control-block saves,
 * restores and switches, context-restore escapes and resumes, and the BIOS image's probe points;
 * while the server runs each goes into its ring (allocated zeroed at its first record). The
 * saved-register trace has no reporter in this program and is not kept. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "interrupts.h"
#include "psx_memory.h"
#include "scheduler.h"
#include "sio_port.h"

/* Records what the machine core reports about guest threads, context restores and probe points in
   three separate rings, and prints them for clients and, for the first two, for the freeze dump.
   The rings stay untouched until dbg_threads_init sets s_on. A recorder gets its ring through
   lazy, fills slot seq % capacity and advances its own counter, so record s is found again at s %
   capacity while it is among the newest 65536. The readers rely on that rule. h_thread_ctx_ring
   stands apart: it prints a ring whose storage and counter are not kept here. */
#define THREAD_CAP 65536u
#define RESTORE_CAP 65536u
#define PROBE_CAP 65536u

/* One thread event. Plain register names hold the live CPU values at the time of the report; the
   saved_ fields hold what the thread control block in guest memory contained at that moment, so
   the two sets can be compared. */
typedef struct ThreadTraceEntry {
    uint64_t seq;
    uint32_t kind, current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc,
        func, store_pc, ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc, saved_a0, saved_a1,
        saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3, saved_sp, saved_ra, saved_pc,
        saved_sr, task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
} ThreadTraceEntry;

/* One escape or resume. byte_seq is the serial byte number at the time, which lets
   h_restore_trace_window line these records up with serial traffic. */
typedef struct RestoreTraceEntry {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3,
        s0, s1, sr, epc, istat, imask, frame;
    uint8_t in_exc;
} RestoreTraceEntry;

typedef struct ProbeTraceEntry {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask,
        frame;
    uint8_t in_exc;
} ProbeTraceEntry;

static int s_on;
static ThreadTraceEntry* s_thread;
static RestoreTraceEntry* s_restore;
static ProbeTraceEntry* s_probe;
/* One latch per ring: a failed allocation silences that ring without affecting the other two. */
static int s_thread_failed, s_restore_failed, s_probe_failed;
/* Each counter is both the next record number and the total so far. It grows past the capacity and
   is reduced only when a slot is chosen. */
static uint64_t s_thread_seq, s_restore_seq, s_probe_seq;

void dbg_threads_init(void) { s_on = 1; }

/* Returns the ring, allocating it on the first call, or null if memory ran out then. The failed
   flag stops further attempts, so the message appears once per ring and not at every event. */
static void* lazy(void** p, size_t n, size_t size, int* failed) {
    if (!*p && !*failed) {
        *p = calloc(n, size);
        if (!*p) {
            *failed = 1;
            fprintf(stderr,
                    "zandrel: debug server: no memory for a thread trace; it stays empty\n");
        }
    }
    return *p;
}

/* Reads a little-endian guest word: bytes 78 56 34 12 give 0x12345678. A zero address and an
   unreadable one both give 0, so a 0 in a trace can also mean that nothing was read. */
static uint32_t word_at(uint32_t addr) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (!addr || !dbg_peek_bytes(addr, b, 4)) return 0;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

/* A thread control block: status at +0, r0..r31 from +8, epc at +0x88, sr at +0x94. */
static uint32_t tcb_reg(uint32_t tcb, int r) {
    /* Register 31 lies at 8 + 4 * 31 = 0x84, the last word before epc at 0x88. */
    return tcb ? word_at(tcb + 8u + 4u * (uint32_t)r) : 0;
}

/* Records one thread event: a is the current control block, b the target block and c the target
   program counter. Either block address may be 0, in which case the fields read from it stay 0. */
void debug_server_log_thread_event(int event, struct CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t c) {
    if (!s_on || !lazy((void**)&s_thread, THREAD_CAP, sizeof *s_thread, &s_thread_failed)) return;
    ThreadTraceEntry* e = &s_thread[s_thread_seq % THREAD_CAP];
    memset(e, 0, sizeof *e);
    e->seq = s_thread_seq++;
    e->kind = (uint32_t)event;
    e->current_tcb = a;
    e->target_tcb = b;
    /* The block's first word is its status and the second, at +4, is kept as current_ptr. They are
       read now because the guest may have changed them by the time a client asks. */
    e->current_state = a ? word_at(a) : 0;
    e->target_state = b ? word_at(b) : 0;
    e->current_ptr = a ? word_at(a + 4u) : 0;
    e->target_pc = c;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    /* Without a CPU record the live registers keep the zeros from the memset; the fields below are
       filled in either case. */
    if (cpu) {
        e->ra = cpu->gpr[31];
        e->sp = cpu->gpr[29];
        e->a0 = cpu->gpr[4];
        e->a1 = cpu->gpr[5];
        e->a2 = cpu->gpr[6];
        e->a3 = cpu->gpr[7];
        e->s0 = cpu->gpr[16];
        e->s1 = cpu->gpr[17];
        e->s2 = cpu->gpr[18];
        e->s3 = cpu->gpr[19];
        e->sr = cpu->cop0[PSX_COP0_SR];
        e->epc = cpu->cop0[PSX_COP0_EPC];
    }
    const uint32_t t = b ? b : a; /* the block the event saved to or restores from */
    e->saved_a0 = tcb_reg(t, 4);
    e->saved_a1 = tcb_reg(t, 5);
    e->saved_a2 = tcb_reg(t, 6);
    e->saved_a3 = tcb_reg(t, 7);
    e->saved_s0 = tcb_reg(t, 16);
    e->saved_s1 = tcb_reg(t, 17);
    e->saved_s2 = tcb_reg(t, 18);
    e->saved_s3 = tcb_reg(t, 19);
    e->saved_sp = tcb_reg(t, 29);
    e->saved_ra = tcb_reg(t, 31);
    e->saved_pc = t ? word_at(t + 0x88u) : 0;
    e->saved_sr = t ? word_at(t + 0x94u) : 0;
    e->istat = i_stat;
    e->imask = i_mask;
    /* The frame counter is cut to 32 bits, and h_thread_trace compares its frame_lo and frame_hi
       with this shortened value. */
    e->frame = (uint32_t)s_frame_count;
    e->in_exc = psx_get_in_exception() != 0;
}

/* Records one escape or resume. The pc argument is where execution is headed and is stored as
   target; cpu_pc comes from the CPU record, so the two may differ. The registers are read through
   s_cpu, since no CPU is passed in. */
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value) {
    if (!s_on || !lazy((void**)&s_restore, RESTORE_CAP, sizeof *s_restore, &s_restore_failed))
        return;
    RestoreTraceEntry* e = &s_restore[s_restore_seq % RESTORE_CAP];
    memset(e, 0, sizeof *e);
    e->seq = s_restore_seq++;
    e->kind = (uint32_t)kind;
    e->jmp = value;
    e->target = pc;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->byte_seq = sio_get_seq();
    const CPUState* c = s_cpu;
    if (c) {
        e->cpu_pc = c->pc;
        e->ra = c->gpr[31];
        e->sp = c->gpr[29];
        e->v0 = c->gpr[2];
        e->v1 = c->gpr[3];
        e->a0 = c->gpr[4];
        e->a1 = c->gpr[5];
        e->a2 = c->gpr[6];
        e->a3 = c->gpr[7];
        e->s0 = c->gpr[16];
        e->s1 = c->gpr[17];
        e->sr = c->cop0[PSX_COP0_SR];
        e->epc = c->cop0[PSX_COP0_EPC];
    }
    e->istat = i_stat;
    e->imask = i_mask;
    e->frame = (uint32_t)s_frame_count;
    e->in_exc = psx_get_in_exception() != 0;
}

/* Records a probe point that was reached, with the registers of the CPU passed in, not those of
   s_cpu. */
void debug_server_log_probe(uint32_t pc, struct CPUState* cpu) {
    /* Called before the checks below, so the probe handler is told of the hit even when the ring
       is off or could not be allocated. */
    dbg_pc_probe_hit(pc, cpu);
    if (!s_on || !lazy((void**)&s_probe, PROBE_CAP, sizeof *s_probe, &s_probe_failed)) return;
    ProbeTraceEntry* e = &s_probe[s_probe_seq % PROBE_CAP];
    memset(e, 0, sizeof *e);
    e->seq = s_probe_seq++;
    e->pc = pc;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->byte_seq = sio_get_seq();
    if (cpu) {
        e->ra = cpu->gpr[31];
        e->sp = cpu->gpr[29];
        e->v0 = cpu->gpr[2];
        e->v1 = cpu->gpr[3];
        e->a0 = cpu->gpr[4];
        e->a1 = cpu->gpr[5];
        e->a2 = cpu->gpr[6];
        e->a3 = cpu->gpr[7];
        e->sr = cpu->cop0[PSX_COP0_SR];
        e->epc = cpu->cop0[PSX_COP0_EPC];
    }
    e->istat = i_stat;
    e->imask = i_mask;
    e->frame = (uint32_t)s_frame_count;
    e->in_exc = psx_get_in_exception() != 0;
}

/* Names the event numbers that the reporters pass. The list has gaps, and a number without a name
   gives "unknown"; the reply also carries the number itself, so such an event can still be told
   apart. */
static const char* thread_kind_name(uint32_t k) {
    switch (k) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}

static const char* restore_kind_name(uint32_t k) {
    static const char* const names[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume",
                                        "rfe_resume"};
    /* k is unsigned, so a negative kind, stored through a cast, is a very large number here and
       fails the bound instead of indexing before the table. */
    return k <= 4 ? names[k] : "unknown";
}

/* Formats one record without a separator; callers add the comma. The short form is for the freeze
   dump and leaves out a2 and a3, the s registers and the saved_ values. The full form can reach
   about 970 characters, so a field added to it also counts against the 1152 bytes per entry in
   h_thread_trace. */
static int thread_text(char* out, size_t size, const ThreadTraceEntry* e, int full) {
    if (!full)
        return snprintf(out, size,
                        "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\","
                        "\"target_tcb\":\"0x%08X\","
                        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":"
                        "\"0x%08X\",\"func\":\"0x%08X\","
                        "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%"
                        "08X\",\"a1\":\"0x%08X\","
                        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%"
                        "08X\",\"frame\":%u,\"in_exc\":%u}",
                        (unsigned long long)e->seq, e->kind, thread_kind_name(e->kind),
                        e->current_tcb, e->target_tcb, e->current_state, e->target_state,
                        e->target_pc, e->func, e->store_pc, e->ra, e->sp, e->a0, e->a1, e->sr,
                        e->epc, e->istat, e->imask, e->frame, e->in_exc);
    return snprintf(out, size,
                    "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_"
                    "tcb\":\"0x%08X\",\"current_state\":\"0x%08X\","
                    "\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%"
                    "08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                    "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                    "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\","
                    "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\","
                    "\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\","
                    "\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\","
                    "\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
                    "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\","
                    "\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\","
                    "\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
                    "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\","
                    "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                    (unsigned long long)e->seq, e->kind, thread_kind_name(e->kind), e->current_tcb,
                    e->target_tcb, e->current_state, e->target_state, e->current_ptr, e->target_pc,
                    e->func, e->store_pc, e->ra, e->sp, e->a0, e->a1, e->a2, e->a3, e->s0, e->s1,
                    e->s2, e->s3, e->sr, e->epc, e->saved_a0, e->saved_a1, e->saved_a2, e->saved_a3,
                    e->saved_s0, e->saved_s1, e->saved_s2, e->saved_s3, e->saved_sp, e->saved_ra,
                    e->saved_pc, e->saved_sr, e->task_ptr, e->task_state, e->task_mode,
                    e->task_submode, e->istat, e->imask, e->frame, e->in_exc);
}

/* Works like thread_text. The short form drops v0 to s1; the full form stays under 500 characters
   at its widest, which is what the 512 bytes per entry in h_restore_trace rest on. */
static int restore_text(char* out, size_t size, const RestoreTraceEntry* e, int full) {
    if (!full)
        return snprintf(out, size,
                        "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%"
                        "08X\",\"cpu_pc\":\"0x%08X\","
                        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%"
                        "08X\",\"sp\":\"0x%08X\","
                        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%"
                        "08X\",\"frame\":%u,\"in_exc\":%u}",
                        (unsigned long long)e->seq, e->kind, restore_kind_name(e->kind), e->jmp,
                        e->target, e->cpu_pc, e->func, e->store_pc, e->byte_seq, e->ra, e->sp,
                        e->sr, e->epc, e->istat, e->imask, e->frame, e->in_exc);
    return snprintf(out, size,
                    "{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                    "\"cpu_pc\":\"0x%08X\","
                    "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\","
                    "\"sp\":\"0x%08X\","
                    "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                    "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                    "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                    "\"istat\":\"0x%08X\","
                    "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                    (unsigned long long)e->seq, e->kind, restore_kind_name(e->kind), e->jmp,
                    e->target, e->cpu_pc, e->func, e->store_pc, e->byte_seq, e->ra, e->sp, e->v0,
                    e->v1, e->a0, e->a1, e->a2, e->a3, e->s0, e->s1, e->sr, e->epc, e->istat,
                    e->imask, e->frame, e->in_exc);
}

/* Writes a complete JSON array to f in short form, oldest record first. With no ring the result is
   "[]", so the surrounding document stays valid. */
void debug_server_freeze_dump_thread_trace_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    const uint64_t avail = s_thread ? (s_thread_seq < THREAD_CAP ? s_thread_seq : THREAD_CAP) : 0;
    /* Here n <= 0 means all that is kept. With 70000 events and n = 0, k is 65536 and the dump
       starts at record 4464; with n = 100 it starts at 69900. k cannot exceed the counter, so the
       subtraction in the loop does not wrap. */
    const uint64_t k = n > 0 && (uint64_t)n < avail ? (uint64_t)n : avail;
    char text[1024];
    for (uint64_t i = 0; i < k; ++i) {
        thread_text(text, sizeof text, &s_thread[(s_thread_seq - k + i) % THREAD_CAP], 0);
        fprintf(f, "%s%s", i ? "," : "", text);
    }
    fputc(']', f);
}

void debug_server_freeze_dump_restore_trace_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    const uint64_t avail =
        s_restore ? (s_restore_seq < RESTORE_CAP ? s_restore_seq : RESTORE_CAP) : 0;
    /* The same rule as in the thread dump: a positive n limits the output to the newest n records,
       and zero or less writes all that the ring holds. */
    const uint64_t k = n > 0 && (uint64_t)n < avail ? (uint64_t)n : avail;
    char text[1024];
    for (uint64_t i = 0; i < k; ++i) {
        restore_text(text, sizeof text, &s_restore[(s_restore_seq - k + i) % RESTORE_CAP], 0);
        fprintf(f, "%s%s", i ? "," : "", text);
    }
    fputc(']', f);
}

/* ---- Commands ---- */

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Returns 1 if the key is present with a non-empty text. Otherwise *out keeps its value, which
   lets callers put the default in the variable before the call. */
static int prefixed(const char* req, const char* key, unsigned long long* out) {
    char buf[32];
    if (!json_get_str(req, key, buf, sizeof buf) || !buf[0]) return 0;
    *out = (unsigned long long)dbg_parse_prefixed(buf);
    return 1;
}

/* Sends thread records, optionally filtered by kind, block, frame range or starting number. First
   a window from start up to total is chosen, then it is walked upwards, or downwards if newest is
   set, until n matches are collected. count is limited to 2048, which bounds the reply buffer at
   about 2.3 MB. */
void h_thread_trace(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 200), 0, 2048);
    const int newest = json_get_int(req, "newest", 0) != 0;
    const uint64_t total = s_thread ? s_thread_seq : 0,
                   avail = total < THREAD_CAP ? total : THREAD_CAP;
    const uint64_t oldest = total - avail;
    uint64_t n = avail < (uint64_t)count ? avail : (uint64_t)count;
    /* The frame defaults span the whole 32-bit range, so the comparison in the loop can run
       without asking whether a range was given. For the other filters the has_ flags are kept,
       because 0 is a possible value to search for. */
    unsigned long long kind = 0, cur = 0, tgt = 0, tcb = 0, flo = 0, fhi = 0xFFFFFFFFu, seq_lo = 0;
    const int has_kind = prefixed(req, "kind", &kind), has_cur = prefixed(req, "current_tcb", &cur);
    const int has_tgt = prefixed(req, "target_tcb", &tgt), has_tcb = prefixed(req, "tcb", &tcb);
    prefixed(req, "frame_lo", &flo);
    prefixed(req, "frame_hi", &fhi);
    const int filtered =
        has_kind || has_cur || has_tgt || has_tcb || flo != 0 || fhi != 0xFFFFFFFFu;
    uint64_t start;
    if (prefixed(req, "seq_lo", &seq_lo)) {
        /* The starting number is forced into oldest..total: records below oldest have been
           overwritten. n then shrinks to what is left, so with total 70000, seq_lo 69900 and count
           200 at most 100 entries are sent. */
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
        if (start + n > total) n = total - start;
    } else {
        /* Without a filter the newest n records are the answer, so 70000 events and count 200
           start at 69800. With one, matches may lie anywhere, so the search starts at the oldest
           record kept, 4464 in that case. */
        start = filtered ? oldest : total - n;
    }
    DbgBuf b;
    /* Reserves 1152 bytes for each possible entry and 256 for head and tail. n can be 0, and the
       buffer then still has room for an empty list. */
    if (!dbg_buf_init(&b, 1152 * (size_t)(n ? n : 1) + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)avail);
    int emitted = 0;
    char text[1152];
    /* i counts the records looked at and emitted those that matched, so the loop ends at n matches
       or at the edge of the window. With n = 0 it does not start, which keeps a null ring from
       being read. */
    for (uint64_t i = 0; (uint64_t)emitted < n; ++i) {
        uint64_t s;
        if (newest) {
            /* The first test protects the unsigned subtraction: once i reaches total, total - 1 -
               i would wrap to a huge number. */
            if (total < 1 + i || total - 1 - i < start) break;
            s = total - 1 - i;
        } else {
            s = start + i;
            if (s >= total) break;
        }
        const ThreadTraceEntry* e = &s_thread[s % THREAD_CAP];
        if (has_kind && e->kind != kind) continue;
        if (has_cur && e->current_tcb != cur) continue;
        if (has_tgt && e->target_tcb != tgt) continue;
        /* The tcb filter accepts a block on either side of the switch, whereas the two filters
           above it each look at one side. */
        if (has_tcb && e->current_tcb != tcb && e->target_tcb != tcb) continue;
        if (e->frame < flo || e->frame > fhi) continue;
        thread_text(text, sizeof text, e, 1);
        /* The buffer has 1152 * n + 256 bytes, so this limit means that fewer than 1152 remain,
           less than one entry's share. For n = 1 the limit is 256, which the head stays below.
           Stopping early leaves emitted equal to the entries really present. */
        if (b.len > 1152 * n - 896 || !dbg_buf_add(&b, 64, "%s%s", emitted ? "," : "", text)) break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d,\"oldest_seq\":%llu}", emitted,
                (unsigned long long)oldest);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_thread_trace_clear(int id, const char* req) {
    (void)req;
    free(s_thread); /* made again, zeroed, at the next record */
    s_thread = NULL;
    /* Reset together with the ring. If the counter stayed at 500, the next record would go to slot
       500 of a zeroed ring, and readers would take the 500 blank slots before it for records. */
    s_thread_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* Prints the scheduler's ring of context saves and restores, which is filled whether or not s_on
   is set here. The count is cut to what the ring holds, and the entries go out oldest first. */
void h_thread_ctx_ring(int id, const char* req) {
    const uint64_t total = g_thread_ctx_ring_seq,
                   avail = total < PSX_SCHED_RING_SIZE ? total : PSX_SCHED_RING_SIZE;
    int count = clampi(json_get_int(req, "count", 64), 0, (int)PSX_SCHED_RING_SIZE);
    if ((uint64_t)count > avail) count = (int)avail;
    DbgBuf b;
    if (!dbg_buf_init(&b, 240 * (size_t)count + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)avail);
    for (int i = 0; i < count; ++i) {
        /* count is at most avail, and avail at most total, so total - count cannot wrap. The
           oldest entry wanted is reached first, whatever slot it occupies. */
        const PsxThreadCtxRingEntry* e =
            &g_thread_ctx_ring[(total - (uint64_t)count + (uint64_t)i) % PSX_SCHED_RING_SIZE];
        dbg_buf_add(&b, 8,
                    "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":"
                    "\"0x%08X\",\"sp\":\"0x%08X\","
                    "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                    i ? "," : "", e->seq, e->frame, e->kind ? "restore" : "save", e->tcb, e->pc,
                    e->sp, e->ra, e->sr, e->epc);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_restore_trace(int id, const char* req) {
    const uint64_t total = s_restore ? s_restore_seq : 0,
                   avail = total < RESTORE_CAP ? total : RESTORE_CAP;
    int count = clampi(json_get_int(req, "count", 200), 0, (int)RESTORE_CAP);
    if ((uint64_t)count > avail) count = (int)avail;
    DbgBuf b;
    /* 512 bytes cover a full-form entry with its comma; count was cut to the available records
       above, so the size follows what will be sent and not what was asked for. */
    if (!dbg_buf_init(&b, 512 * (size_t)count + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)avail);
    char text[768];
    for (int i = 0; i < count; ++i) {
        restore_text(text, sizeof text,
                     &s_restore[(total - (uint64_t)count + (uint64_t)i) % RESTORE_CAP], 1);
        if (!dbg_buf_add(&b, 8, "%s%s", i ? "," : "", text)) break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* Finds restore records by serial byte number, not by record number. Several records can carry the
   same byte number, or none, so all kept records are scanned and the number of matches is not
   known beforehand. */
void h_restore_trace_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        dbg_refuse(id, "missing byte_seq");
        return;
    }
    int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16);
    if (before < 0) before = 0;
    const uint32_t lo = before < byte_seq ? (uint32_t)(byte_seq - before) : 0u;
    const uint64_t hi = after < 0 ? (uint64_t)byte_seq : (uint64_t)byte_seq + (uint64_t)after;
    const uint64_t total = s_restore ? s_restore_seq : 0,
                   avail = total < RESTORE_CAP ? total : RESTORE_CAP;
    DbgBuf b;
    /* A fixed 4 MB, since the matches are not counted first. That holds more than 8000 entries; if
       a wide range matches more, the loop stops and the oldest matches are the ones sent. */
    if (!dbg_buf_init(&b, 4u * 1024u * 1024u)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(
        &b, 0,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)avail, byte_seq);
    int emitted = 0;
    char text[768];
    for (uint64_t i = 0; i < avail; ++i) {
        const RestoreTraceEntry* e = &s_restore[(total - avail + i) % RESTORE_CAP];
        if (e->byte_seq < lo || e->byte_seq > hi) continue;
        restore_text(text, sizeof text, e, 1);
        if (!dbg_buf_add(&b, 512, "%s%s", emitted ? "," : "", text)) break;
        /* Counted only after the text was added, so the emitted value in the tail agrees with the
           list even when the buffer ran full. */
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_restore_trace_clear(int id, const char* req) {
    (void)req;
    free(s_restore); /* made again, zeroed, at the next record */
    s_restore = NULL;
    /* Numbering starts at 0 again, so record numbers a client noted before the clear no longer
       identify the same events. */
    s_restore_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* Sends the newest probe records, oldest first. Entries are sent one by one and not collected in a
   buffer, so this command has no out-of-memory refusal, even at the largest count of 65536. */
void h_probe_trace(int id, const char* req) {
    const uint64_t total = s_probe ? s_probe_seq : 0, avail = total < PROBE_CAP ? total : PROBE_CAP;
    int count = clampi(json_get_int(req, "count", 200), 0, (int)PROBE_CAP);
    if ((uint64_t)count > avail) count = (int)avail;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[",
                          id, (unsigned long long)total, (unsigned long long)avail);
    for (int i = 0; i < count; ++i) {
        /* With an empty or missing ring avail is 0, count has been cut to 0 and this line is not
           reached. */
        const ProbeTraceEntry* e = &s_probe[(total - (uint64_t)count + (uint64_t)i) % PROBE_CAP];
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_"
            "seq\":%u,"
            "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%"
            "08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%"
            "08X\","
            "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            i ? "," : "", (unsigned long long)e->seq, e->pc, e->func, e->store_pc, e->byte_seq,
            e->ra, e->sp, e->v0, e->v1, e->a0, e->a1, e->a2, e->a3, e->sr, e->epc, e->istat,
            e->imask, e->frame, e->in_exc);
    }
    debug_server_send_line("]}");
}

/* Empties the probe ring alone; the thread and restore rings keep their records and numbering. */
void h_probe_clear(int id, const char* req) {
    (void)req;
    free(s_probe); /* made again, zeroed, at the next record */
    s_probe = NULL;
    s_probe_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
