/* Timed GPU linked-list walk: a generic walker that steps an ordering table one word per cycle
 * through six callbacks, its binding to the GPU port for DMA channel 2, the synchronous run of a
 * walk started by the guest, its completion, cancel and statistics. */
#include <string.h>

#include "cpu_state.h"
#include "dma_internal.h"
#include "event_ring.h"
#include "gpu_state.h"

/* Walks a linked list of GPU packets in guest memory at one cycle per header or data word and
   feeds the words to GP0. dma_gpu_walk_begin sets up the walker in g_dma and, outside device
   service and replay, drives guest time forward until the list ends. Each advance runs the step
   state machine, which reaches the GPU through the callbacks in gpu_ll_ops. The end of the list or
   an abort goes through finish to gpu_ll_complete, while a cancel skips the completion. Statistics
   are read from the walker, so they must be taken before it is cleared. */
static DmaGpuOtStats dma_gpu_ot_stats;
static uint64_t dma_gpu_ot_start_cycle;
static uint32_t dma_gpu_ot_polls_this_walk;

#define LL_END 0x00FFFFFFu

void dma_gpu_ll_start(DmaGpuLlWalker* w, uint32_t start, uint32_t node_cap) {
    memset(w, 0, sizeof *w);
    w->active = 1;
    dma_note_busy();
    w->state = 1;
    w->wait = 1;
    w->node_cap = node_cap;
    /* All ones means no empty node has been seen yet; the first one turns the rank into 0. */
    w->rank = 0xFFFFFFFFu;
    w->start = start;
    w->node = start;
}

void dma_gpu_ll_cancel(DmaGpuLlWalker* w) { memset(w, 0, sizeof *w); }

/* An idle walker reports no event. A zero wait is reported as 1, so a caller that advances by the
   result always moves time. */
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlWalker* w) {
    if (!w->active) return 0xFFFFFFFFu;
    return w->wait ? w->wait : 1u;
}

static uint32_t resolve(const DmaGpuLlOps* ops, void* ctx, uint32_t a) {
    return ops->resolve_address ? ops->resolve_address(ctx, a) : a;
}

/* Leaves the node address and the counters in place, because the complete callback still reads
   them. The walker is already inactive when that callback runs. */
static void finish(DmaGpuLlWalker* w, const DmaGpuLlOps* ops, void* ctx, int aborted) {
    if (aborted)
        w->aborted = 1;
    else
        w->wait = 0;
    w->active = 0;
    w->state = 0;
    if (ops->complete) ops->complete(ctx, aborted);
}

/* One step; returns 1 when the next step is free (a header that announced words). */
static int step(DmaGpuLlWalker* w, const DmaGpuLlOps* ops, void* ctx) {
    switch (w->state) {
    case 1: {
        /* Ends a list that loops back on itself: with a cap of 0x40000, that many headers are read
           and the next one aborts the walk. */
        if (w->nodes >= w->node_cap) {
            finish(w, ops, ctx, 1);
            return 0;
        }
        w->node = resolve(ops, ctx, w->node);
        uint32_t header = ops->read_word(ctx, w->node);
        if (ops->observe_header) ops->observe_header(ctx, w->node, header);
        ++w->nodes;
        ++w->words_walked;
        /* The top byte is the word count and the low 24 bits the next address: 0x02001000 means
           two data words, then the node at 0x001000. */
        w->node_words = header >> 24;
        w->words_done = 0;
        w->next = header & LL_END;
        if (w->node_words != 0u) {
            w->state = 2;
            w->node_accepted = 1;
            /* The zero wait lets state 2 run in the same cycle as the header, so a node with W
               words costs 1 + W cycles: 3 for two words, 1 for an empty node. */
            w->wait = 0;
            return 1;
        }
        w->rank = w->rank == 0xFFFFFFFFu ? 0u : w->rank + 1u;
        w->node_accepted = ops->begin_node ? ops->begin_node(ctx, w->node, 0) != 0 : 1;
        /* The end marker is tested before the address is resolved, since resolving could turn it
           into something else. */
        if (w->next == LL_END) {
            finish(w, ops, ctx, 0);
            return 0;
        }
        w->node = resolve(ops, ctx, w->next);
        w->wait = 1;
        return 0;
    }
    case 2:
        w->node_accepted = ops->begin_node ? ops->begin_node(ctx, w->node, w->node_words) != 0 : 1;
        w->state = 3;
        w->wait = 1;
        return 0;
    case 3: {
        /* Data follows the header: for a node at 0x1000, word 0 is at 0x1004 and word 1 at 0x1008. */
        uint32_t a = resolve(ops, ctx, w->node + 4u * w->words_done + 4u);
        if (w->node_accepted) {
            uint32_t word = ops->read_word(ctx, a);
            if (ops->emit_word) ops->emit_word(ctx, a, word);
        }
        /* Counted even when begin_node refused the node: its words are neither read nor emitted
           but still take their time. */
        ++w->words_walked;
        ++w->words_done;
        if (w->words_done >= w->node_words) {
            if (w->next == LL_END) {
                finish(w, ops, ctx, 0);
                return 0;
            }
            w->state = 1;
            w->node = resolve(ops, ctx, w->next);
        }
        w->wait = 1;
        return 0;
    }
    default: finish(w, ops, ctx, 1); return 0;
    }
}

/* Spends n cycles, taking a step whenever the current wait is used up. A wait longer than n is
   shortened and carried to the next call; cycles left when the walk ends are dropped. */
void dma_gpu_ll_advance(DmaGpuLlWalker* w, uint32_t n, const DmaGpuLlOps* ops, void* ctx) {
    if (!w->active || n == 0u || !ops || !ops->read_word) return;
    for (;;) {
        if (n < w->wait) {
            w->wait -= n;
            return;
        }
        n -= w->wait;
        w->wait = 0;
        step(w, ops, ctx);
        if (!w->active) return;
        if (w->wait != 0u && n == 0u) return;
    }
}

/* ---- Binding to the GPU for channel 2 ---- */

static uint32_t gpu_ll_resolve_address(void* ctx, uint32_t a) {
    (void)ctx;
    return psx_mod_gpu_dma_resolve_address(a);
}
static uint32_t gpu_ll_read_word(void* ctx, uint32_t a) {
    (void)ctx;
    return psx_read_word(a);
}
static void gpu_ll_observe_header(void* ctx, uint32_t node, uint32_t header) {
    (void)ctx;
    gpu_ws_validate_linked_list_header(node, header);
}
static int gpu_ll_begin_node(void* ctx, uint32_t node, uint32_t words) {
    (void)ctx;
    gpu_ws_validate_linked_list_node(node, words);
    gpu_set_gp0_linked_list_node(node, words);
    return 1;
}
static void gpu_ll_emit_word(void* ctx, uint32_t a, uint32_t word) {
    (void)ctx;
    /* The source address is set first so that it belongs to the word written next. */
    gpu_set_gp0_source(a);
    gpu_write_gp0(word);
}

/* Shared by completion and cancel. It reads the walker's counters, so it has to run before
   dma_gpu_ll_cancel zeroes them. */
static void note_walk_end(void) {
    DmaGpuOtStats* s = &dma_gpu_ot_stats;
    s->last_nodes = g_dma.gpu_walker.nodes;
    s->last_words = g_dma.gpu_walker.words_walked;
    s->last_cycles = psx_cycle_count - dma_gpu_ot_start_cycle;
    if (s->last_nodes > s->max_nodes) s->max_nodes = s->last_nodes;
    if (s->last_words > s->max_words) s->max_words = s->last_words;
    if (s->last_cycles > s->max_cycles) s->max_cycles = s->last_cycles;
}

static void gpu_ll_complete(void* ctx, int aborted) {
    (void)ctx;
    /* Aborted walks count as completed too; what differs is MADR, which then holds the node where
       the walk stopped instead of the end marker. */
    ++dma_gpu_ot_stats.walks_completed;
    note_walk_end();
    g_dma.channels[DMA_CH_GPU].madr = aborted ? g_dma.gpu_walker.node : LL_END;
    gpu_ws_end_linked_list();
    dma_complete_transfer(DMA_CH_GPU);
}

static const DmaGpuLlOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word,
                                       gpu_ll_observe_header,  gpu_ll_begin_node,
                                       gpu_ll_emit_word,       gpu_ll_complete};

static int walk_may_run(void) {
    return g_dma.gpu_walker.active && (g_dma.channels[DMA_CH_GPU].chcr & DMA_CHCR_START) &&
           dma_channel_enabled(DMA_CH_GPU);
}

void dma_gpu_walk_advance(uint32_t cycles) {
    dma_gpu_ll_advance(&g_dma.gpu_walker, cycles, &gpu_ll_ops, NULL);
}

/* Channel 2 started in linked-list mode. Outside device service the walk runs to its end here,
 * charging its duration to the guest clock, so the CPU sees the bus busy for the whole list. */
void dma_gpu_walk_begin(void) {
    /* A start during a walk is only counted; the running walk keeps its position and its
       statistics. */
    if (g_dma.gpu_walker.active) {
        ++dma_gpu_ot_stats.starts_ignored;
    } else {
        uint32_t start = psx_mod_gpu_dma_resolve_address(g_dma.channels[DMA_CH_GPU].madr);
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(start);
        dma_gpu_ll_start(&g_dma.gpu_walker, start, DMA_GPU_LL_NODE_CAP);
        event_ring_record_aux(EVENT_RING_DMA_SCHED, DMA_CH_GPU,
                              (int)g_dma.channels[DMA_CH_GPU].chcr);
        ++dma_gpu_ot_stats.walks_started;
        dma_gpu_ot_polls_this_walk = 0;
        dma_gpu_ot_start_cycle = psx_cycle_count;
    }
    if (g_psx_render_pass_active) {
        /* Charges no guest time. One call is enough for the longest list: 0x40000 nodes of 256
           cycles are 0x4000000, far below the budget. */
        while (g_dma.gpu_walker.active && g_psx_render_pass_active)
            dma_gpu_walk_advance(0xFFFFFFFFu);
    }
    /* Here the walk stays active and is left to later calls of dma_gpu_walk_advance. */
    if (psx_in_device_service || g_ls_replay_active) return;
    while (walk_may_run()) {
        uint32_t walked = g_dma.gpu_walker.words_walked;
        psx_advance_cycles(dma_gpu_ll_cycles_to_event(&g_dma.gpu_walker));
        psx_devices_service_to_now();
        /* Stops when a round has walked no word, which would otherwise repeat forever. The count
           was taken before time advanced, so progress in either call is seen. */
        if (!g_dma.gpu_walker.active || g_dma.gpu_walker.words_walked == walked) break;
    }
}

void dma_gpu_walk_cancel(void) {
    DmaGpuOtStats* s = &dma_gpu_ot_stats;
    note_walk_end();
    /* Ring of eight: the ninth cancel overwrites slot 0, while cancel_records keeps counting. */
    DmaGpuOtCancelRecord* r = &s->cancels[s->cancel_records % 8u];
    r->store_pc = g_debug_last_store_pc;
    r->chcr = g_dma.channels[DMA_CH_GPU].chcr;
    r->nodes = g_dma.gpu_walker.nodes;
    r->words_walked = g_dma.gpu_walker.words_walked;
    r->cycles = s->last_cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)s->last_cycles;
    r->chcr_reads = dma_gpu_ot_polls_this_walk;
    ++s->cancel_records;
    ++s->walks_cancelled;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&g_dma.gpu_walker);
}

void dma_gpu_walk_note_chcr_read(void) {
    ++dma_gpu_ot_stats.chcr_reads;
    if (g_dma.gpu_walker.active) {
        ++dma_gpu_ot_stats.chcr_reads_in_walk;
        ++dma_gpu_ot_polls_this_walk;
    }
}

/* Widescreen tracking follows the walker across a save-state load. */
void dma_gpu_walk_after_load(int was_active) {
    /* was_active describes the walk that the load replaced, so its tracking is closed before
       tracking for the loaded walk is rebuilt from the list's start and given its saved rank. */
    if (was_active) gpu_ws_end_linked_list();
    if (g_dma.gpu_walker.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(g_dma.gpu_walker.start);
        gpu_ws_restore_linked_list_rank(g_dma.gpu_walker.rank);
    }
}

DmaGpuOtStats* dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
    if (!out) return NULL;
    *out = dma_gpu_ot_stats;
    /* These two fields live in g_dma and are filled into the caller's copy only. */
    out->initiator_pc = g_dma.initiator_pc[DMA_CH_GPU];
    out->walk_active = g_dma.gpu_walker.active;
    return out;
}
