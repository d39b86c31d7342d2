/* DMA save-state payload (253 bytes, section 12), the trace ring of starts, completions and DICR
 * writes, and the per-channel debug view. A payload is checked whole before any field changes. */
#include <string.h>

#include "cpu_state.h"
#include "dma_internal.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "pst_cursor.h"

/* Records, saves and displays the controller state held in g_dma. The trace calls share
   trace_next, which claims a ring slot and fills the common fields before each adds its own.
   dma_snapshot_write and dma_snapshot_read walk the same fields in the same order with no tags
   between them, so a change to one needs the same change in the other and in the payload size. A
   load decodes, checks, commits, and then tells the GPU walk and the device service that the
   transfers changed. */
static DmaTraceEntry dma_trace[DMA_TRACE_SIZE];
/* Counts entries since the last clear and does not wrap with the ring. The newest entry sits at
   (dma_trace_seq - 1) % DMA_TRACE_SIZE, and 0 means the ring is empty. */
static uint64_t dma_trace_seq;

static DmaTraceEntry* trace_next(uint32_t kind, int32_t channel) {
    DmaTraceEntry* e = &dma_trace[dma_trace_seq % DMA_TRACE_SIZE];
    memset(e, 0, sizeof *e);
    e->seq = dma_trace_seq++;
    e->frame = (uint32_t)s_frame_count;
    e->kind = kind;
    e->channel = channel;
    e->dpcr = g_dma.dpcr;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    /* A DICR write passes -1 because it belongs to no channel; its channel registers stay at the
       zeros set above. */
    if (channel >= 0) {
        e->madr = g_dma.channels[channel].madr;
        e->bcr = g_dma.channels[channel].bcr;
        e->chcr = g_dma.channels[channel].chcr;
    }
    return e;
}

void dma_trace_start(int channel, uint32_t words) {
    DmaTraceEntry* e = trace_next(0x53u, channel);
    e->words = words;
    e->dicr_before = e->dicr_after = dma_dicr_read_form(g_dma.dicr);
    e->istat_before = e->istat_after = i_stat;
}

/* dicr_before must already be in read form, since it is stored as given. The call belongs after
   the flag and interrupt changes, because the after values are sampled here. */
void dma_trace_completion(int channel, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceEntry* e = trace_next(0x43u, channel);
    e->dicr_before = dicr_before;
    e->dicr_after = dma_dicr_read_form(g_dma.dicr);
    e->istat_before = istat_before;
    e->istat_after = i_stat;
}

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t before, uint32_t istat_before) {
    DmaTraceEntry* e = trace_next(0x57u, -1);
    e->reg_address = 0x1F8010F4u;
    e->value = value;
    e->lane_mask = mask;
    e->dicr_before = before;
    e->dicr_after = dma_dicr_read_form(g_dma.dicr);
    e->istat_before = istat_before;
    e->istat_after = i_stat;
}

void dma_trace_reset(void) { dma_debug_clear_trace(); }

/* Hands out the live ring, not a copy, so later transfers overwrite what the caller sees. A null
   ring asks for the count alone. */
uint64_t dma_debug_get_trace(const DmaTraceEntry** ring) {
    if (ring) *ring = dma_trace;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
}

/* ---- Save state ---- */

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

static void w_u8(PstCursor* c, uint8_t v) { pst_w_bytes(c, &v, 1); }

/* Takes 18 bytes: two flag bytes and four 32-bit words. r_async must read them in this order. */
static void w_async(PstCursor* c, const DmaAsyncChannel* r) {
    w_u8(c, r->active);
    w_u8(c, r->started);
    pst_w_u32(c, r->total_words);
    pst_w_u32(c, r->remaining_words);
    pst_w_u32(c, r->accumulated_cycles);
    pst_w_u32(c, r->start_address);
}

/* The sizes add up as 7 x 12 for the channels, 8 for DPCR and DICR, 3 x 18 for the paced records,
   44 for the walk and 7 x 9 for the delayed completions: 253. The return value is 1 only if
   exactly that much was written. */
int dma_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    PstCursor c = pst_cursor_over(buffer, DMA_SNAPSHOT_BYTES);
    for (int i = 0; i < DMA_CHANNELS; ++i) {
        pst_w_u32(&c, g_dma.channels[i].madr);
        pst_w_u32(&c, g_dma.channels[i].bcr);
        pst_w_u32(&c, g_dma.channels[i].chcr);
    }
    pst_w_u32(&c, g_dma.dpcr);
    pst_w_u32(&c, g_dma.dicr);
    w_async(&c, &g_dma.mdec_async[0]);
    w_async(&c, &g_dma.mdec_async[1]);
    w_async(&c, &g_dma.cdrom_async);
    const DmaGpuLlWalker* w = &g_dma.gpu_walker;
    w_u8(&c, w->active);
    w_u8(&c, w->state);
    w_u8(&c, w->node_accepted);
    w_u8(&c, w->aborted);
    const uint32_t words[10] = {w->start, w->node,  w->next,     w->node_words,   w->words_done,
                                w->wait,  w->nodes, w->node_cap, w->words_walked, w->rank};
    for (int i = 0; i < 10; ++i) pst_w_u32(&c, words[i]);
    for (int i = 0; i < DMA_CHANNELS; ++i) {
        w_u8(&c, g_dma.delayed[i].armed);
        pst_w_u32(&c, g_dma.delayed[i].words);
        pst_w_u32(&c, g_dma.delayed[i].cycles_left);
    }
    return c.count == DMA_SNAPSHOT_BYTES;
}

static void r_async(PstCursor* c, DmaAsyncChannel* r) {
    pst_r_bytes(c, &r->active, 1);
    pst_r_bytes(c, &r->started, 1);
    pst_r_u32(c, &r->total_words);
    pst_r_u32(c, &r->remaining_words);
    pst_r_u32(c, &r->accumulated_cycles);
    pst_r_u32(c, &r->start_address);
}

/* A paced record as a start and the advances can leave it: an idle record is all zero; an active
 * one has 1 to DMA_INSANE_WORDS words with at least one still to move. The MDEC records are marked
 * started and keep no start address; the CD-ROM record keeps the RAM word address it began at.
 * Larger counts would let one advance move billions of words. */
static int paced_record_valid(const DmaAsyncChannel* r, int cdrom) {
    if (r->active == 0u)
        return r->started == 0u && r->total_words == 0u && r->remaining_words == 0u &&
               r->accumulated_cycles == 0u && r->start_address == 0u;
    if (r->active != 1u) return 0;
    if (r->total_words == 0u || r->total_words > DMA_INSANE_WORDS) return 0;
    /* An active record with nothing left would give no event in paced_to_done, so it is refused. */
    if (r->remaining_words == 0u || r->remaining_words > r->total_words) return 0;
    /* The address must survive its own masking: 0x1002 would become 0x1000 and is refused. */
    if (cdrom) return r->started == 0u && r->start_address == dma_start_address(r->start_address);
    return r->started == 1u && r->start_address == 0u;
}

int dma_snapshot_read(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length != DMA_SNAPSHOT_BYTES) return 0;
    /* Decode into locals first: a rejected payload leaves the machine untouched. */
    DmaChannelRegs regs[DMA_CHANNELS];
    uint32_t dpcr = 0, dicr = 0;
    DmaAsyncChannel paced[3];
    DmaGpuLlWalker w;
    DmaDelayedCompletion delayed[DMA_CHANNELS];
    memset(paced, 0, sizeof paced);
    memset(&w, 0, sizeof w);
    memset(delayed, 0, sizeof delayed);
    PstCursor c = pst_cursor_over((uint8_t*)(uintptr_t)buffer, length);
    for (int i = 0; i < DMA_CHANNELS; ++i) {
        pst_r_u32(&c, &regs[i].madr);
        pst_r_u32(&c, &regs[i].bcr);
        pst_r_u32(&c, &regs[i].chcr);
    }
    pst_r_u32(&c, &dpcr);
    pst_r_u32(&c, &dicr);
    for (int i = 0; i < 3; ++i) {
        r_async(&c, &paced[i]);
        if (!paced_record_valid(&paced[i], i == 2)) return 0;
    }
    pst_r_bytes(&c, &w.active, 1);
    pst_r_bytes(&c, &w.state, 1);
    pst_r_bytes(&c, &w.node_accepted, 1);
    pst_r_bytes(&c, &w.aborted, 1);
    uint32_t* words[10] = {&w.start, &w.node,  &w.next,     &w.node_words,   &w.words_done,
                           &w.wait,  &w.nodes, &w.node_cap, &w.words_walked, &w.rank};
    for (int i = 0; i < 10; ++i) pst_r_u32(&c, words[i]);
    /* words_done may not pass node_words, because the debug view subtracts them unsigned: 3 - 5
       would show as 0xFFFFFFFE. */
    if (w.state > 3u || w.words_done > w.node_words) return 0;
    for (int i = 0; i < DMA_CHANNELS; ++i) {
        pst_r_bytes(&c, &delayed[i].armed, 1);
        pst_r_u32(&c, &delayed[i].words);
        pst_r_u32(&c, &delayed[i].cycles_left);
    }
    if (c.cur != c.end) return 0;

    /* Must be read before the walker is overwritten below; dma_gpu_walk_after_load needs to know
       whether a walk was running before the load. */
    int was_active = g_dma.gpu_walker.active;
    memcpy(g_dma.channels, regs, sizeof regs);
    g_dma.dpcr = dpcr;
    /* Bit 31 is worked out by dma_dicr_read_form when DICR is read, so it is not kept in the
       stored value. */
    g_dma.dicr = dicr & 0x7FFFFFFFu;
    g_dma.mdec_async[0] = paced[0];
    g_dma.mdec_async[1] = paced[1];
    g_dma.cdrom_async = paced[2];
    g_dma.gpu_walker = w;
    memcpy(g_dma.delayed, delayed, sizeof delayed);
    /* maybe_busy is not in the payload. Without this mark a machine that was idle before the load
       would skip the restored transfers in dma_advance. */
    dma_note_busy();
    dma_gpu_walk_after_load(was_active);
    psx_devices_note_touched(); /* a deferral judged on the old transfers ends */
    return 1;
}

void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->dpcr = g_dma.dpcr;
    out->dicr = dma_dicr_read_form(g_dma.dicr);
    for (int c = 0; c < DMA_CHANNELS; ++c) {
        DmaDebugChannel* d = &out->ch[c];
        d->madr = g_dma.channels[c].madr;
        d->bcr = g_dma.channels[c].bcr;
        d->chcr = g_dma.channels[c].chcr;
        const DmaAsyncChannel* paced = c == 0   ? &g_dma.mdec_async[0]
                                       : c == 1 ? &g_dma.mdec_async[1]
                                       : c == 3 ? &g_dma.cdrom_async
                                                : NULL;
        /* The meaning of cycles depends on the source: cycles saved up for a paced channel, the
           wait for a GPU walk, and cycles still to run for a held-back completion. */
        if (paced && paced->active) {
            d->active = 1;
            d->words = paced->remaining_words;
            d->cycles = paced->accumulated_cycles;
        } else if (c == DMA_CH_GPU && g_dma.gpu_walker.active) {
            d->active = 1;
            /* Counts what is left of the current node, not of the whole list. */
            d->words = g_dma.gpu_walker.node_words - g_dma.gpu_walker.words_done;
            d->cycles = g_dma.gpu_walker.wait;
        } else {
            d->active = g_dma.delayed[c].armed;
            d->words = g_dma.delayed[c].words;
            d->cycles = g_dma.delayed[c].cycles_left;
        }
    }
}
