/* The serial control-register trace: the serial port reports every register write; while the
 * server runs, writes to the control register (0x1F80104A) are kept with the CPU state around
 * them (the ring is allocated zeroed at its first record). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "interrupts.h"
#include "psx_memory.h"
#include "sio_port.h"

/* Keeps the newest 65536 control-register writes in a ring and answers three client commands from
   it. Nothing is recorded until dbg_sio_ctrl_init sets s_on; from then on
   debug_server_log_sio_write fills slot s_seq % CTRL_CAP and advances s_seq, which serves both as
   the next record number and as the total. The trace command returns the newest records, the
   window command filters by serial byte number, and the clear command drops the ring and restarts
   the numbering. Both readers print through send_entry. */
#define CTRL_CAP 65536u
#define SIO_CTRL_ADDR 0x1F80104Au

typedef struct SioCtrlRegEntry {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat,
        imask;
    uint8_t width, in_exc, ctr;
} SioCtrlRegEntry;

static int s_on;
static SioCtrlRegEntry* s_ring;
/* Latched when the allocation fails, so later writes neither try again nor repeat the message; the
   clear command leaves it set. */
static int s_failed;
static uint64_t s_seq;

void dbg_sio_ctrl_init(void) { s_on = 1; }

void debug_server_log_sio_write(uint32_t address, uint32_t value) {
    if (!s_on || address != SIO_CTRL_ADDR) return;
    if (!s_ring && !s_failed) {
        s_ring = calloc(CTRL_CAP, sizeof *s_ring);
        if (!s_ring) {
            s_failed = 1;
            fprintf(
                stderr,
                "zandrel: debug server: no memory for the serial control trace; it stays empty\n");
        }
    }
    if (!s_ring) return;
    /* The slot is taken from s_seq before it advances, so record 65536 replaces record 0. Wiping
       the slot keeps the older record's registers from showing through when s_cpu is null. */
    SioCtrlRegEntry* e = &s_ring[s_seq % CTRL_CAP];
    memset(e, 0, sizeof *e);
    e->seq = s_seq++;
    e->pc = g_debug_last_store_pc;
    e->func = g_debug_current_func_addr;
    e->value = value;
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
        e->sr = c->cop0[PSX_COP0_SR];
        e->epc = c->cop0[PSX_COP0_EPC];
    }
    e->istat = i_stat;
    e->imask = i_mask;
    e->width = 16;
    e->in_exc = psx_get_in_exception() != 0;
}

static void send_entry(const SioCtrlRegEntry* e, int first) {
    debug_server_send_fmt(
        "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%"
        "u,"
        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%"
        "08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,"
        "\"ctr\":%u}",
        first ? "" : ",", (unsigned long long)e->seq, e->pc, e->func, e->value, e->byte_seq,
        e->cpu_pc, e->ra, e->sp, e->v0, e->v1, e->a0, e->a1, e->a2, e->a3, e->sr, e->epc, e->istat,
        e->imask, e->width, e->in_exc, e->ctr);
}

void h_sio_ctrl_reg_trace(int id, const char* req) {
    int count = json_get_int(req, "count", 200);
    if (count < 0) count = 0;
    if (count > (int)CTRL_CAP) count = (int)CTRL_CAP;
    /* Without a ring the total counts as 0, so the loop below does not touch the null pointer.
       With 70000 writes and count 200, records 69800 to 69999 go out, oldest first, from slots
       4264 to 4463. */
    const uint64_t total = s_ring ? s_seq : 0, avail = total < CTRL_CAP ? total : CTRL_CAP;
    const uint64_t n = (uint64_t)count < avail ? (uint64_t)count : avail;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[",
                          id, (unsigned long long)total, (unsigned long long)avail);
    for (uint64_t i = 0; i < n; ++i) send_entry(&s_ring[(total - n + i) % CTRL_CAP], i == 0);
    debug_server_send_line("]}");
}

void h_sio_ctrl_reg_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        dbg_refuse(id, "missing byte_seq");
        return;
    }
    int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16);
    if (before < 0) before = 0;
    /* The range is inclusive: byte_seq 100 with the defaults keeps 92 to 116, while byte_seq 5
       starts at 0 instead of wrapping below it. The upper end is 64-bit so that adding after to a
       large byte_seq cannot overflow. */
    const uint32_t lo = before < byte_seq ? (uint32_t)(byte_seq - before) : 0u;
    const uint64_t hi = after < 0 ? (uint64_t)byte_seq : (uint64_t)byte_seq + (uint64_t)after;
    const uint64_t total = s_ring ? s_seq : 0, avail = total < CTRL_CAP ? total : CTRL_CAP;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)avail, byte_seq);
    int emitted = 0;
    for (uint64_t i = 0; i < avail; ++i) {
        const SioCtrlRegEntry* e = &s_ring[(total - avail + i) % CTRL_CAP];
        if (e->byte_seq < lo || e->byte_seq > hi) continue;
        /* The comma depends on the entries sent, not on i, because skipped records would otherwise
           lead to a leading comma. */
        send_entry(e, emitted++ == 0);
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void h_sio_ctrl_reg_clear(int id, const char* req) {
    (void)req;
    free(s_ring); /* made again, zeroed, at the next record */
    s_ring = NULL;
    s_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
