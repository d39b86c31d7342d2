/* MDEC save state (section 15, version 2: fixed header, received parameters, output bytes), the
 * debug record, the event ring that the debug server reads, and the DMA transfer hooks. */
#include <string.h>

#include "cpu_state.h"
#include "mdec_internal.h"
#include "pst_cursor.h"

/* Packs the device record into a flat payload, checks and restores such payloads, and exposes the
   record and an event ring for debugging. A writer asks for the size first, supplies a buffer that
   large, and then writes; restoring validates before it changes device fields. The fixed header
   carries the counts that size the two variable parts behind it, parameters first and output bytes
   second. The time of the last colour decode travels as an age relative to the guest cycle
   counter, not as an absolute cycle. The ring is not part of the payload. */
static MdecDebugEvent mdec_trace[MDEC_TRACE_SIZE];
/* Exclusive end of the readable sequence numbers. Event s sits in slot s % MDEC_TRACE_SIZE, so
   event 4096 reuses slot 0. */
static uint64_t mdec_trace_seq;

#define MDEC_STATE_VERSION 2u
#define MDEC_V1_NO_DECODE_AGE 1000
/* Fifteen header words take 60 bytes, and busy is the fifth flag byte: 60 + 4 = 64. Reordering the
   flags in the writer would break this. */
#define MDEC_FLAG_BUSY 64u /* offset of the busy flag byte in the payload */

/* Depends on the live counts, so the value is stale once the MDEC takes or gives another word. Ten
   halfwords and 768 output bytes give 340 + 20 + 768 = 1128. A result of 0 means the size does not
   fit 32 bits. */
uint32_t mdec_snapshot_bytes(void) {
    uint64_t n = (uint64_t)MDEC_SNAPSHOT_HEADER + 2u * (uint64_t)mdec.received + mdec.output_length;
    return n > 0xFFFFFFFFu ? 0u : (uint32_t)n;
}

/* -1 stands for "no decode to date", and also covers a decode cycle that lies ahead of the
   counter. */
static int64_t color_age(void) {
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED ||
        mdec_last_color_decode_cycle > psx_cycle_count)
        return -1;
    return (int64_t)(psx_cycle_count - mdec_last_color_decode_cycle);
}

/* The buffer must hold at least mdec_snapshot_bytes() bytes; its size is not passed in. */
int mdec_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    uint32_t total = mdec_snapshot_bytes();
    if (total == 0u) return 0;
    PstCursor c = pst_cursor_over(buffer, total);
    /* The order is the file format: validation reads the command at byte 4, expected at 8 and the
       output position at 48. The last two words are written as zero and ignored on restore. */
    const uint32_t head[15] = {MDEC_STATE_VERSION,
                               mdec.command,
                               mdec.expected,
                               mdec.last_status,
                               mdec.macroblocks,
                               mdec.blocks,
                               mdec.stop_reason,
                               mdec.consumed,
                               mdec.available,
                               mdec.dma_in_words,
                               mdec.output_reads,
                               mdec.output_underflows,
                               mdec.output_position,
                               0u,
                               0u};
    for (int i = 0; i < 15; ++i) pst_w_u32(&c, head[i]);
    const uint8_t flags[8] = {
        mdec.bit15, mdec.is_signed,     mdec.depth,           mdec.current_block,
        mdec.busy,  mdec.reserved_flag, mdec.data_in_request, mdec.data_out_request};
    pst_w_bytes(&c, flags, 8);
    pst_w_bytes(&c, mdec.luma_q, 64);
    pst_w_bytes(&c, mdec.chroma_q, 64);
    for (int i = 0; i < 64; ++i) pst_w_u16(&c, (uint16_t)mdec.scale[i]);
    /* The two counts land at bytes 324 and 328 (60 header + 8 flags + 128 quantisation + 128
       scale), where the validator looks for them. The age fills 332 to 339, which completes the
       340-byte header. */
    pst_w_u32(&c, mdec.received);
    pst_w_u32(&c, mdec.output_length);
    uint64_t age = (uint64_t)color_age();
    pst_w_u32(&c, (uint32_t)age);
    pst_w_u32(&c, (uint32_t)(age >> 32));
    for (uint32_t i = 0; i < mdec.received; ++i) pst_w_u16(&c, (uint16_t)mdec.params[i]);
    if (mdec.output_length) pst_w_bytes(&c, mdec.output, mdec.output_length);
    return c.count == total;
}

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int mdec_snapshot_validate(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length < MDEC_SNAPSHOT_HEADER) return 0;
    uint32_t version = le32(buffer);
    if (version != 1u && version != 2u) return 0;
    uint32_t position = le32(buffer + 48);
    uint32_t n = le32(buffer + 324);
    uint32_t l = le32(buffer + 328);
    /* The count limits come before the length test. An output position equal to the length is
       accepted and means nothing is waiting. */
    if (n > MDEC_MAX_PARAMS || l > MDEC_MAX_OUTPUT || l < position) return 0;
    /* Compared in 64 bits, with the header subtracted only after length is known to cover it.
       Surplus bytes at the end are tolerated. */
    if ((uint64_t)length - MDEC_SNAPSHOT_HEADER < 2u * (uint64_t)n + l) return 0;
    /* Parameter collection as the ports leave it: a busy MDEC is collecting exactly the halfwords
     * its command asks for and has fewer than that; an idle one expects and holds none. Anything
     * else would let the next data-port write store past the parameter buffer. */
    uint32_t command = le32(buffer + 4);
    uint32_t expected = le32(buffer + 8);
    uint8_t busy = buffer[MDEC_FLAG_BUSY];
    if (busy > 1u) return 0;
    if (busy)
        return expected != 0u && expected == mdec_command_parameter_count(command) && n < expected;
    return expected == 0u && n == 0u;
}

/* Everything is checked and both buffers are sized before the first field changes, so a refused
 * payload leaves the MDEC as it was. */
int mdec_snapshot_read(const uint8_t* buffer, uint32_t length) {
    if (!mdec_snapshot_validate(buffer, length)) return 0;
    uint32_t version = le32(buffer);
    uint32_t n = le32(buffer + 324);
    uint32_t l = le32(buffer + 328);
    uint32_t expected = le32(buffer + 8);
    /* The buffer holds every halfword the restored command will still collect. */
    uint32_t param_need = expected > n ? expected : n;
    if (!mdec_grow((void**)&mdec.params, &mdec.param_capacity, param_need, 256u, 2u)) return 0;
    /* If this fails after the parameter buffer has grown, only that buffer's capacity differs; its
       contents and the other fields are unchanged. */
    if (!mdec_grow((void**)&mdec.output, &mdec.output_capacity, l, 4096u, 1u)) return 0;
    /* The cast only drops const to suit the cursor; this function uses it for reads alone. */
    PstCursor c = pst_cursor_over((uint8_t*)(uintptr_t)buffer, length);
    uint32_t head[15];
    for (int i = 0; i < 15; ++i) pst_r_u32(&c, &head[i]);
    mdec.command = head[1];
    mdec.expected = head[2];
    mdec.last_status = head[3];
    mdec.macroblocks = head[4];
    mdec.blocks = head[5];
    mdec.stop_reason = head[6];
    mdec.consumed = head[7];
    mdec.available = head[8];
    mdec.dma_in_words = head[9];
    mdec.output_reads = head[10];
    mdec.output_underflows = head[11];
    mdec.output_position = head[12];
    uint8_t flags[8] = {0};
    pst_r_bytes(&c, flags, 8);
    mdec.bit15 = flags[0];
    mdec.is_signed = flags[1];
    mdec.depth = flags[2];
    mdec.current_block = flags[3];
    mdec.busy = flags[4];
    mdec.reserved_flag = flags[5];
    mdec.data_in_request = flags[6];
    mdec.data_out_request = flags[7];
    pst_r_bytes(&c, mdec.luma_q, 64);
    pst_r_bytes(&c, mdec.chroma_q, 64);
    for (int i = 0; i < 64; ++i) {
        uint16_t v = 0;
        pst_r_u16(&c, &v);
        mdec.scale[i] = (int16_t)v;
    }
    uint32_t age_lo = 0, age_hi = 0, skip = 0;
    /* Both counts were already taken at their fixed offsets, so these two reads just move the
       cursor on to the age. */
    pst_r_u32(&c, &skip);
    pst_r_u32(&c, &skip);
    pst_r_u32(&c, &age_lo);
    pst_r_u32(&c, &age_hi);
    int64_t age = (int64_t)((uint64_t)age_hi << 32 | age_lo);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t v = 0;
        pst_r_u16(&c, &v);
        mdec.params[i] = (int16_t)v;
    }
    if (l) pst_r_bytes(&c, mdec.output, l);
    mdec.received = n;
    mdec.output_length = l;
    /* The age is rebased on the current psx_cycle_count, so that counter must be restored before
       this call. An age of 5000 at cycle 1000000 gives 995000. An age larger than the counter
       would wrap below zero and is treated as never decoded, as is the version 1 marker. */
    if (age < 0 || (version == 1u && age == MDEC_V1_NO_DECODE_AGE) ||
        (uint64_t)age > psx_cycle_count)
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    else
        mdec_last_color_decode_cycle = psx_cycle_count - (uint64_t)age;
    return 1;
}

void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    /* The initialiser is positional, so its order must match the MdecDebugState declaration; a
       field inserted there shifts the values after it. */
    MdecDebugState s = {mdec.command,       mdec.expected,        mdec.received,
                        mdec.output_length, mdec.output_position, mdec.depth,
                        mdec.is_signed,     mdec.bit15,           mdec.busy,
                        mdec.reserved_flag, mdec.data_in_request, mdec.data_out_request,
                        mdec.last_status,   mdec.macroblocks,     mdec.blocks,
                        mdec.stop_reason,   mdec.consumed,        mdec.available,
                        mdec.dma_in_words,  mdec.output_reads,    mdec.output_underflows};
    *out = s;
}

uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

/* Copies the half-open range from..to, oldest first, and returns the number copied. Events that
   have left the ring are skipped without an error: with a total of 5000, a request from 0 starts
   at 904. */
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecDebugEvent* out, uint32_t max) {
    if (!out || max == 0u) return 0;
    uint64_t total = mdec_trace_seq;
    uint64_t first = total > MDEC_TRACE_SIZE ? total - MDEC_TRACE_SIZE : 0u;
    if (from > first) first = from;
    uint64_t end = to < total ? to : total;
    uint32_t n = 0;
    for (uint64_t s = first; s < end && n < max; ++s) out[n++] = mdec_trace[s % MDEC_TRACE_SIZE];
    return n;
}

/* Numbering restarts at 0, so a reader still holding an older, higher position gets nothing until
   the total passes it. */
void mdec_debug_clear(void) {
    memset(mdec_trace, 0, sizeof mdec_trace);
    mdec_trace_seq = 0;
}

void mdec_trace_reset(void) { mdec_debug_clear(); }

void mdec_debug_dma_in_start(uint32_t address) { (void)address; }
void mdec_debug_dma_in_end(uint32_t address, uint32_t words) {
    (void)address;
    /* This counter lives in the device record, so a control-port reset zeroes it and a save state
       carries it. */
    mdec.dma_in_words += words;
}
void mdec_debug_dma_out_start(uint32_t address) { (void)address; }
void mdec_debug_dma_out_end(uint32_t address) { (void)address; }
