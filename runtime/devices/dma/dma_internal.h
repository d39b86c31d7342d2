/* State shared by the DMA controller's files (registers, paced records, walker, traces) and the
 * services of other subsystems the controller calls. Not for use outside the DMA files. */
#ifndef PSX_DMA_INTERNAL_H
#define PSX_DMA_INTERNAL_H

#include <stdint.h>

#include "dma_controller.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
} DmaChannelRegs;

#define DMA_CHCR_START (1u << 24)
#define DMA_CHCR_TRIGGER (1u << 28)
#define DMA_DICR_FORCE (1u << 15)
#define DMA_DICR_MASTER (1u << 23)
#define DMA_NO_EVENT 0xFFFFFFFFu
/* The longest block transfer a start accepts; a longer one stops the machine. */
#define DMA_INSANE_WORDS 0x80000u
#define DMA_CH_MDEC_IN 0
#define DMA_CH_MDEC_OUT 1
#define DMA_CH_GPU 2
#define DMA_CH_CDROM 3
#define DMA_CH_OTC 6

extern DmaChannelRegs dma_channels[DMA_CHANNELS];
extern uint32_t dma_dpcr;
extern uint32_t dma_dicr;
extern DmaDelayedCompletion dma_delayed[DMA_CHANNELS];
extern uint32_t dma_ch_initiator_pc[DMA_CHANNELS];
extern DmaAsyncChannel dma_mdec_async[2];
extern DmaAsyncChannel dma_cdrom_async;
extern DmaGpuLlWalker dma_gpu_walker;
extern DmaGpuOtStats dma_gpu_ot_stats;
extern uint64_t dma_gpu_ot_start_cycle;
extern uint32_t dma_gpu_ot_polls_this_walk;

/* 0 only while no paced channel and no GPU walk is active and no completion is held back; the
 * device service asks for the DMA's next event on every I/O access, and this lets the idle
 * controller answer with one load. Every place that sets an active or armed flag calls
 * dma_note_busy; only the full event query clears it, after finding every flag clear. */
extern uint8_t dma_maybe_busy;
static inline void dma_note_busy(void) { dma_maybe_busy = 1; }

static inline uint32_t dma_dicr_read_form(uint32_t stored) {
    int irq = (stored & DMA_DICR_FORCE) != 0 ||
              ((stored & DMA_DICR_MASTER) != 0 && (stored & 0x7F000000u) != 0);
    return stored | (irq ? 0x80000000u : 0u);
}
static inline int dma_channel_enabled(int c) { return (dma_dpcr >> (4 * c + 3)) & 1u; }
static inline uint32_t dma_step(uint32_t chcr) { return (chcr & 2u) ? 0xFFFFFFFCu : 4u; }

/* Registers and completion (dma_registers.c). */
uint32_t dma_start_address(uint32_t madr);
uint32_t dma_next_address(uint32_t address, uint32_t step);
void dma_complete_transfer(int channel);

/* Trace ring (dma_state.c). */
void dma_trace_start(int channel, uint32_t words);
void dma_trace_completion(int channel, uint32_t dicr_before, uint32_t istat_before);
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t before, uint32_t istat_before);
void dma_trace_reset(void);

/* GPU walk (dma_gpu_walk.c). */
void dma_gpu_walk_begin(void);
void dma_gpu_walk_advance(uint32_t cycles);
void dma_gpu_walk_cancel(void);
void dma_gpu_walk_note_chcr_read(void);
void dma_gpu_walk_after_load(int was_active);

/* Paced channels (dma_paced.c). */
void dma_paced_arm_mdec(int channel, uint32_t words);
void dma_paced_arm_cdrom(uint32_t words);
void dma_paced_advance_mdec(int channel, uint32_t cycles);
void dma_paced_advance_cdrom(uint32_t cycles);
void dma_paced_cancel_cdrom_history(void);
void dma_paced_reset(void);
uint32_t dma_paced_cycles_per_word(int channel);

/* The CD-ROM sector view behind the transfer history (dma_cdrom_view.c). */
typedef struct DmaCdromView {
    uint32_t last_lba;
    uint32_t sector_bytes;
    uint32_t read_pos;
    uint8_t sector_mode;
    uint8_t data_left;
} DmaCdromView;
void dma_cdrom_view(DmaCdromView* out);

/* ---- Services of other subsystems ---- */
/* CD-ROM controller. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_get_setloc_lba(void);
/* SPU and the audio trace. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
void audio_trace_event(int kind, uint32_t a, uint32_t b);
/* MDEC. */
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address);
/* Code marking. */
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
/* GPU ordering-table tracking. */
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(uint32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
