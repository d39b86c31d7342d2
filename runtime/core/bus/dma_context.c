/* The DMA transfer context of psx_dma_context.h: defined in the core, set by the DMA controller,
 * read by the bus, the store traces and the interrupt records. */
#include "psx_dma_context.h"

int g_dma_exec_depth;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
