/* MDEC (motion decoder): the data and control ports at 0x1F801820/0x1F801824, the command protocol
 * with parameter collection, bit-exact block decoding into 4/8/15/24-bit pixels, the DMA word
 * interface of channels 0 and 1, the save-state payload (section 15) and diagnostics. Plain C. */
#ifndef PSX_MDEC_DECODER_H
#define PSX_MDEC_DECODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MDEC_SNAPSHOT_HEADER 340u
#define MDEC_MAX_PARAMS 0x400000u
#define MDEC_MAX_OUTPUT 0x800000u
#define MDEC_TRACE_SIZE 4096u

typedef struct MdecDebugState {
    uint32_t command, expected, received, output_length, output_position;
    uint32_t depth, signed_flag, bit15_flag, busy, reserved_flag;
    uint32_t data_in_request, data_out_request, last_status;
    uint32_t macroblocks, blocks, stop_reason, consumed, available;
    uint32_t dma_in_words, output_reads, output_underflows;
} MdecDebugState;

typedef struct MdecDebugEvent {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t value, command, received, expected, output_length, output_position;
    uint32_t macroblocks, blocks, stop_reason, underflows;
} MdecDebugEvent;

extern uint32_t g_mdec_decode_count;
extern uint64_t mdec_last_color_decode_cycle;

void mdec_init(void);

/* Bus side. */
void mdec_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);

/* DMA side. */
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);

/* Queries. */
uint32_t mdec_get_decode_count(void);
int mdec_recently_active(int frames);
uint64_t mdec_color_age_cycles(void);

/* Save state (section 15). */
uint32_t mdec_snapshot_bytes(void);
int mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* buffer, uint32_t length);
int mdec_snapshot_read(const uint8_t* buffer, uint32_t length);

/* Diagnostics and the DMA transfer hooks. */
void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecDebugEvent* out, uint32_t max);
void mdec_debug_clear(void);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
