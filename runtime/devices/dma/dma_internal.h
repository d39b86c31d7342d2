/* State shared by the DMA controller's files (registers, paced records, walker, traces), with the
 * headers of the subsystems the controller serves: the CD-ROM, SPU and audio trace, MDEC, code
 * marking and the GPU's ordering-table tracking. Not for use outside the DMA files. */
#ifndef PSX_DMA_INTERNAL_H
#define PSX_DMA_INTERNAL_H

#include <stdint.h>

#include "audio_trace.h"
#include "cdrom.h"
#include "dma_controller.h"
#include "gpu_widescreen.h"
#include "mdec_decoder.h"
#include "psx_dirty_ram.h"
#include "spu_state.h"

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

/* The controller's registers and transfer records, one record for every DMA file; the hot paths
 * (register access, the per-access event query) read it directly. */
typedef struct DmaController {
    DmaChannelRegs channels[DMA_CHANNELS];
    uint32_t dpcr;
    uint32_t dicr;
    DmaDelayedCompletion delayed[DMA_CHANNELS];
    uint32_t initiator_pc[DMA_CHANNELS];
    DmaAsyncChannel mdec_async[2];
    DmaAsyncChannel cdrom_async;
    DmaGpuLlWalker gpu_walker;
    /* 0 only while no paced channel and no GPU walk is active and no completion is held back;
     * the device service asks for the DMA's next event on every I/O access, and this lets the
     * idle controller answer with one load. Every place that sets an active or armed flag calls
     * dma_note_busy; only the full event query clears it, after finding every flag clear. */
    uint8_t maybe_busy;
} DmaController;

extern DmaController g_dma;

static inline void dma_note_busy(void) { g_dma.maybe_busy = 1; }

static inline uint32_t dma_dicr_read_form(uint32_t stored) {
    int irq = (stored & DMA_DICR_FORCE) != 0 ||
              ((stored & DMA_DICR_MASTER) != 0 && (stored & 0x7F000000u) != 0);
    return stored | (irq ? 0x80000000u : 0u);
}
static inline int dma_channel_enabled(int c) { return (g_dma.dpcr >> (4 * c + 3)) & 1u; }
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

#ifdef __cplusplus
}
#endif

#endif
