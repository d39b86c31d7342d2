/* The context of the DMA transfer moving data right now, which the bus and the store traces read
 * on every guest store: the DMA controller above the core sets it while a transfer runs. Owned
 * here so the bus reads it without calling up. Plain C. */
#ifndef PSX_DMA_CONTEXT_H
#define PSX_DMA_CONTEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transfers in progress (0: the CPU writes), the channel (-1: none), its current address and
 * block control, and the PC whose store started it. */
extern int g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

#ifdef __cplusplus
}
#endif

#endif
