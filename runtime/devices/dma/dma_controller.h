/* DMA controller: seven channels behind 0x1F801080-0x1F8010FF, DPCR/DICR, immediate and delayed
 * completions, the paced MDEC and CD-ROM channels, the timed GPU linked-list walk, the save-state
 * payload and the diagnostic records the debug server reads. Plain C. */
#ifndef PSX_DMA_CONTROLLER_H
#define PSX_DMA_CONTROLLER_H

#include <stdint.h>

#include "psx_dma_context.h" /* the transfer context the DMA controller sets */

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_CHANNELS 7
#define DMA_SNAPSHOT_BYTES 253u
#define DMA_TRACE_SIZE 16384u
#define DMA_CDROM_HISTORY_SIZE 8192u
#define DMA_CD_LOG_SIZE 65536u
#define DMA_GPU_LL_NODE_CAP 0x40000u

/* A channel that moves words as guest time passes (MDEC in/out, CD-ROM). */
typedef struct DmaAsyncChannel {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t accumulated_cycles;
    uint32_t start_address;
} DmaAsyncChannel;

/* A completion held back after the words already moved (GPU blocks, SPU). */
typedef struct DmaDelayedCompletion {
    uint8_t armed;
    uint32_t words;
    uint32_t cycles_left;
} DmaDelayedCompletion;

typedef struct DmaGpuLlWalker {
    uint8_t active;
    uint8_t state;
    uint8_t node_accepted;
    uint8_t aborted;
    uint32_t start;
    uint32_t node;
    uint32_t next;
    uint32_t node_words;
    uint32_t words_done;
    uint32_t wait;
    uint32_t nodes;
    uint32_t node_cap;
    uint32_t words_walked;
    uint32_t rank;
} DmaGpuLlWalker;

/* The walker's callbacks; only read_word is required. */
typedef struct DmaGpuLlOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t node, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t node, uint32_t words);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int aborted);
} DmaGpuLlOps;

typedef struct DmaGpuOtCancelRecord {
    uint32_t store_pc;
    uint32_t chcr;
    uint32_t nodes;
    uint32_t words_walked;
    uint32_t cycles;
    uint32_t chcr_reads;
} DmaGpuOtCancelRecord;

typedef struct DmaGpuOtStats {
    uint64_t walks_started;
    uint64_t starts_ignored;
    uint64_t walks_completed;
    uint64_t walks_cancelled;
    uint32_t last_nodes;
    uint32_t max_nodes;
    uint32_t last_words;
    uint32_t max_words;
    uint64_t last_cycles;
    uint64_t max_cycles;
    uint8_t walk_active;
    uint64_t chcr_reads;
    uint64_t chcr_reads_in_walk;
    uint32_t initiator_pc;
    uint32_t cancel_records;
    DmaGpuOtCancelRecord cancels[8];
} DmaGpuOtStats;

typedef struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind; /* 0x53 start, 0x43 completion, 0x57 DICR write */
    int32_t channel;
    uint32_t words;
    uint32_t reg_address;
    uint32_t value;
    uint32_t lane_mask;
    uint32_t madr, bcr, chcr;
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t istat_before, istat_after;
    uint32_t func;
    uint32_t store_pc;
} DmaTraceEntry;

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t active, words, cycles;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;
    DmaDebugChannel ch[DMA_CHANNELS];
} DmaDebugState;

typedef struct CdromDmaHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t start_address, end_address;
    uint32_t words_requested, words_moved;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t istat_start, istat_end;
    uint32_t func, store_pc;
    uint32_t sector_lba;
    uint32_t sector_bytes;
    uint32_t read_pos_start, read_pos_end;
    uint8_t sector_mode;
    uint8_t data_left_start, data_left_end;
    uint8_t completed;
    uint8_t first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];
} CdromDmaHistoryEntry;

void dma_init(void);

/* Bus side. */
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);

/* Scheduler side. */
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t imask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask);
uint32_t dma_cycles_to_internal_event(void);
/* No transfer in flight or pending completion: dma_advance changes nothing. */
int dma_is_idle(void);
int dma_cdrom_transfer_active(void);
int dma_gpu_linked_list_active(void);
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);

/* The generic linked-list walker. */
void dma_gpu_ll_start(DmaGpuLlWalker* w, uint32_t start, uint32_t node_cap);
void dma_gpu_ll_cancel(DmaGpuLlWalker* w);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlWalker* w);
void dma_gpu_ll_advance(DmaGpuLlWalker* w, uint32_t cycles, const DmaGpuLlOps* ops, void* ctx);

/* What the CD-ROM channel tells the layer above it about a transfer into RAM outside the stack
 * area (the overlay capture): before its first word, with the span it will fill, and after its
 * last, with the host copy of the span. The table must outlive the run; NULL unregisters.
 * Unset: nobody is told. */
typedef struct DmaCdTransferObserver {
    void (*before)(uint32_t address, uint32_t length);
    void (*after)(uint32_t address, uint32_t length, const uint8_t* host);
} DmaCdTransferObserver;
void dma_register_cd_transfer_observer(const DmaCdTransferObserver* observer);

/* CD-ROM transfer log. */
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t n, int32_t* lba, uint32_t* address, uint32_t* length);

/* Save state (section 12). */
uint32_t dma_snapshot_bytes(void);
int dma_snapshot_write(uint8_t* buffer);
int dma_snapshot_read(const uint8_t* buffer, uint32_t length);

/* Diagnostics. */
uint64_t dma_debug_get_trace(const DmaTraceEntry** ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry** ring);
void dma_debug_clear_cdrom_history(void);
DmaGpuOtStats* dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);
void dma_debug_get_state(DmaDebugState* out);

#ifdef __cplusplus
}
#endif

#endif
