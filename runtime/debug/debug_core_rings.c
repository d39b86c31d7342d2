/* Readers of the machine core's small rings (stores to the watched RAM word 0x79D44, interrupt
 * contexts, stack-domain changes, the dispatch tail) and the capture-freeze frame marker. */
#include <stdio.h>
#include <stdlib.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "exception_state.h"
#include "fntrace.h"
#include "psx_ram_store.h"

/* Turns the core's in-memory event rings into JSON replies. A ring comes with a counter of the
   records written, so record n sits in slot n mod the ring's size; a reader works out how many of
   the latest records it can show and walks them from oldest to newest. Where a request may choose
   `count`, clampi brings it into the ring's size before it sizes a buffer. h_d44_ring formats into
   a stack array, while the other ring readers fill a DbgBuf, send it and free it. h_capture_freeze
   reads no ring and just compares a stored frame number with the current one. */
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void h_d44_ring(int id, const char* req) {
    (void)req;
    /* With 4 slots and a counter of 6, n is 4 and the loop reads records 2, 3, 4 and 5 from slots
       2, 3, 0 and 1. */
    const uint64_t total = g_d44_seq, n = total < PSX_D44_RING_SIZE ? total : PSX_D44_RING_SIZE;
    char buf[8192];
    int len = snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                       (unsigned long long)total);
    /* Stopping at 7936 leaves 256 bytes. An entry takes at most 202 characters with its comma, so
       one begun just under the limit still fits together with the closing brackets, and `len`
       never passes the array's size, which would make the unsigned subtraction wrap. */
    for (uint64_t i = 0; i < n && len < 7936; ++i) {
        const D44RingEntry* e = &g_d44_ring[(total - n + i) % PSX_D44_RING_SIZE];
        len += snprintf(buf + len, sizeof buf - (size_t)len,
                        "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
                        "\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
                        "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                        i ? "," : "", (unsigned long long)e->seq, e->frame, e->old_word,
                        e->new_word, e->store_pc, e->dma_depth, e->dma_ch, e->dma_madr, e->dma_bcr);
    }
    snprintf(buf + len, sizeof buf - (size_t)len, "]}");
    debug_server_send_line(buf);
}

/* The frame bounds filter inside the last `count` records, not the whole ring, so a client looking
   for an old frame must raise `count` as well. */
void h_irqctx_ring(int id, const char* req) {
    const int frame_lo = json_get_int(req, "frame_lo", -1),
              frame_hi = json_get_int(req, "frame_hi", -1);
    const int count = clampi(json_get_int(req, "count", 128), 1, (int)PSX_IRQCTX_RING_SIZE);
    const uint64_t total = g_irqctx_seq,
                   avail = total < PSX_IRQCTX_RING_SIZE ? total : PSX_IRQCTX_RING_SIZE;
    const uint64_t k = avail < (uint64_t)count ? avail : (uint64_t)count;
    DbgBuf b;
    if (!dbg_buf_init(&b, k * 410 + 512)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                (unsigned long long)total);
    /* Counts entries written rather than loop steps. The comma depends on it: if the filter drops
       the first record, a test on `i` would put a comma straight after the opening bracket. */
    int emitted = 0;
    for (uint64_t i = 0; i < k; ++i) {
        const IrqCtxRecord* e = &g_irqctx_ring[(total - k + i) % PSX_IRQCTX_RING_SIZE];
        /* A negative bound means no bound. It has to be tested before the cast, because -1 as
           unsigned is 4294967295 and would reject nearly every frame as too early. */
        if ((frame_lo >= 0 && e->frame < (uint32_t)frame_lo) ||
            (frame_hi >= 0 && e->frame > (uint32_t)frame_hi))
            continue;
        /* The 64 is room that must remain after the entry for the closing text. When an entry no
           longer fits, the loop stops and the reply is still closed as valid JSON. */
        if (!dbg_buf_add(&b, 64,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%"
                         "08X\",\"cdrom_active\":%u,"
                         "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%"
                         "08X\",\"take_pc\":\"0x%08X\","
                         "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_"
                         "thread\":%u,\"restored\":%u,"
                         "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\","
                         "\"v1_saved\":\"0x%08X\","
                         "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_"
                         "sp\":\"0x%08X\",\"pump_site\":%u}",
                         emitted ? "," : "", (unsigned long long)e->seq,
                         (unsigned long long)e->cycle, e->frame, e->vblank_pending, e->guest_79d44,
                         e->cdrom_dma_active, (int)e->dma_exec_depth, e->sr, e->istat, e->imask,
                         e->candidate_pc, e->epc, e->exit_pc, e->escape_reason, e->same_thread,
                         e->restored, e->v0_exit, e->v0_entry, e->v1_exit, e->v1_entry, e->ra_exit,
                         e->ra_entry, e->restarts, e->sp_entry, e->pump_site))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_sp_ring(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, (int)FNTRACE_SPDOM_SIZE);
    const uint64_t total = g_spdom_seq,
                   avail = total < FNTRACE_SPDOM_SIZE ? total : FNTRACE_SPDOM_SIZE;
    const uint64_t k = avail < (uint64_t)count ? avail : (uint64_t)count;
    DbgBuf b;
    if (!dbg_buf_init(&b, k * 200 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                (unsigned long long)total);
    for (uint64_t i = 0; i < k; ++i) {
        const SpdomEntry* e = &g_spdom_ring[(total - k + i) % FNTRACE_SPDOM_SIZE];
        /* Nothing is filtered here, so `i` is enough to place the commas. */
        if (!dbg_buf_add(&b, 8,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_"
                         "sp\":\"0x%08X\","
                         "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                         i ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->cycle,
                         e->frame, e->prev_sp, e->new_sp, e->target, e->ra, e->tcb))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_disp_ring(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, (int)FNTRACE_DISP_TAIL_SIZE);
    const uint64_t total = g_disp_tail_seq,
                   avail = total < FNTRACE_DISP_TAIL_SIZE ? total : FNTRACE_DISP_TAIL_SIZE;
    const uint64_t k = avail < (uint64_t)count ? avail : (uint64_t)count;
    DbgBuf b;
    if (!dbg_buf_init(&b, k * 130 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                (unsigned long long)total);
    for (uint64_t i = 0; i < k; ++i) {
        const DispTailEntry* e = &g_disp_tail[(total - k + i) % FNTRACE_DISP_TAIL_SIZE];
        /* The sequence number is derived from the position instead of being read from the entry:
           with a total of 100 and k of 64, the first entry is number 36. */
        if (!dbg_buf_add(&b, 8,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"sp\":\"0x%08X\"}",
                         i ? "," : "", (unsigned long long)(total - k + i),
                         (unsigned long long)e->cycle, e->target, e->ra, e->sp))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* A frame number a client marks and later asks whether the run has reached. */
static uint32_t s_capture_freeze_frame;

/* Works as setter and query in one: without `frame`, or with a negative one, the stored mark stays
   and is just reported. Nothing is stopped here; `frozen` is an answer for the client to act on. */
void h_capture_freeze(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    if (frame >= 0) s_capture_freeze_frame = (uint32_t)frame;
    const uint32_t cur = (uint32_t)s_frame_count;
    /* Zero means no mark, so sending frame 0 clears it. With a mark of 500, `frozen` is 0 at frame
       499 and 1 from frame 500 on. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
        s_capture_freeze_frame, cur, s_capture_freeze_frame != 0 && cur >= s_capture_freeze_frame);
}
