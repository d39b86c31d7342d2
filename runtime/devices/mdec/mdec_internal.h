/* The MDEC's device record and the decoder entry points shared by its port, decode and state
 * files. Not for use outside the MDEC files. */
#ifndef PSX_MDEC_INTERNAL_H
#define PSX_MDEC_INTERNAL_H

#include <stdint.h>

#include "mdec_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdecState {
    uint32_t command;
    uint32_t expected;
    uint32_t received;
    int16_t* params;
    uint32_t param_capacity;
    uint8_t* output;
    uint32_t output_length;
    uint32_t output_position;
    uint32_t output_capacity;
    uint8_t luma_q[64];
    uint8_t chroma_q[64];
    int16_t scale[64];
    uint8_t bit15;
    uint8_t is_signed;
    uint8_t depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t reserved_flag;
    uint8_t data_in_request;
    uint8_t data_out_request;
    uint32_t last_status;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t consumed;
    uint32_t available;
    uint32_t dma_in_words;
    uint32_t output_reads;
    uint32_t output_underflows;
} MdecState;

extern MdecState mdec;

#define MDEC_NEVER_DECODED ((uint64_t)-1000)

/* Parameter halfwords a command word asks for; 0 for commands without parameters (mdec_ports.c). */
uint32_t mdec_command_parameter_count(uint32_t word);

/* Decoding (mdec_decode.c). */
void mdec_execute_decode(void);
/* Start-up self-check of the vector paths against the plain formulas; aborts on a mismatch. */
void mdec_self_check(void);
/* Grows a buffer by doubling from `initial` until it holds `need` elements; 0 on failure. */
int mdec_grow(void** buffer, uint32_t* capacity, uint32_t need, uint32_t initial, uint32_t elem);

/* Exposed for tests: the block decoder's pieces. */
int mdec_decode_rle_block(const uint8_t* q, int16_t block[64], uint32_t* pos);
void mdec_idct(int16_t block[64], const int16_t scale[64]);
void mdec_idct_reference(int16_t block[64], const int16_t scale[64]);
void mdec_encode_row24(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], int is_signed,
                       uint8_t out[24]);
/* One 15-bit pixel from components in -128..127. */
uint16_t mdec_pixel15(const int32_t rgb[3], int is_signed, int bit15);
void mdec_encode_row24_reference(const int16_t y[8], const int16_t cr[4], const int16_t cb[4],
                                 int is_signed, uint8_t out[24]);

/* Trace ring (mdec_state.c). */
void mdec_trace_reset(void);

#ifdef __cplusplus
}
#endif

#endif
