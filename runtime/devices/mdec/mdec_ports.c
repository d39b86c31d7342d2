/* MDEC ports and command protocol: the command/parameter port, the control port with its reset
 * and request enables, the status word, parameter collection, command execution (quantisation
 * and scale tables, decode), the output buffer and the DMA word interface. */
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "mdec_internal.h"

/* Collects command words and their parameter halfwords into one shared record, runs the command as
   soon as the last halfword arrives, and hands decoded bytes back a word at a time. Port writes
   and DMA words meet in the same collection state, so a word is a command or a parameter depending
   only on whether parameters are still owed. Execution is synchronous: the MDEC is idle again
   before the completing write returns. Pending output holds back the DMA input side until it is
   drained. mdec_init has to run before the first command, since it sets the table defaults. */
MdecState mdec;
uint32_t g_mdec_decode_count;
/* The sentinel lies near the top of the 64-bit range, so the "count is below the last decode"
   tests further down also catch it. */
uint64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;

/* 5 ms, and 10 ms per frame of grace, of guest time. */
#define MDEC_ACTIVE_BASE_CYCLES 169344u
#define MDEC_ACTIVE_FRAME_CYCLES 338688u

/* The old buffer, its contents and its capacity stay valid on failure. A need of 0 still allocates
   when nothing is held yet, and `initial` must be non-zero or the doubling never ends. With
   initial 256, a need of 1000 gives 1024 elements. */
int mdec_grow(void** buffer, uint32_t* capacity, uint32_t need, uint32_t initial, uint32_t elem) {
    if (*capacity >= need && *capacity >= 1u) return 1;
    uint64_t cap = *capacity ? *capacity : initial;
    while (cap < need) cap *= 2u;
    /* The product is 64-bit, so an oversized request is refused here instead of wrapping to a
       small allocation. */
    if (cap * elem > 0xFFFFFFFFu) return 0;
    void* grown = realloc(*buffer, (size_t)(cap * elem));
    if (!grown) return 0;
    *buffer = grown;
    *capacity = (uint32_t)cap;
    return 1;
}

/* Pointers and capacities are carried across the memset because losing them would leak the heap
   buffers. Pending output, a half-collected command, the request enables and the counters are
   dropped. */
static void reset_keep_tables(void) {
    int16_t* params = mdec.params;
    uint32_t param_capacity = mdec.param_capacity;
    uint8_t* output = mdec.output;
    uint32_t output_capacity = mdec.output_capacity;
    uint8_t luma[64], chroma[64];
    int16_t scale[64];
    memcpy(luma, mdec.luma_q, 64);
    memcpy(chroma, mdec.chroma_q, 64);
    memcpy(scale, mdec.scale, sizeof scale);
    memset(&mdec, 0, sizeof mdec);
    mdec.params = params;
    mdec.param_capacity = param_capacity;
    mdec.output = output;
    mdec.output_capacity = output_capacity;
    memcpy(mdec.luma_q, luma, 64);
    memcpy(mdec.chroma_q, chroma, 64);
    memcpy(mdec.scale, scale, sizeof scale);
    mdec.depth = 3;
    mdec.current_block = 4;
}

void mdec_init(void) {
    reset_keep_tables();
    mdec.output_length = 0;
    mdec.output_position = 0;
    memset(mdec.scale, 0, sizeof mdec.scale);
    memset(mdec.luma_q, 1, 64);
    memset(mdec.chroma_q, 1, 64);
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    mdec_trace_reset();
    mdec_self_check();
    /* Set again after the self-check, so the start values hold whatever the check did to these
       fields. */
    memset(mdec.scale, 0, sizeof mdec.scale);
    mdec.is_signed = 0;
    mdec.depth = 3;
    mdec.current_block = 4;
}

static void end_command(void) {
    mdec.expected = 0;
    mdec.received = 0;
    mdec.busy = 0;
    mdec.reserved_flag = 0;
}

static void execute_command(void) {
    uint32_t op = mdec.command >> 29;
    if (op == 2u) {
        /* Parameters as a byte stream, low byte of each halfword first. */
        for (int i = 0; i < 64; ++i)
            mdec.luma_q[i] = (uint8_t)(mdec.params[i / 2] >> (8 * (i & 1)));
        /* Bit 0 of the command also decides the parameter count: 64 halfwords when set, 32 when
           clear. Halfwords 32 to 63 may therefore be read only in this branch. */
        if (mdec.command & 1u) {
            for (int i = 0; i < 64; ++i)
                mdec.chroma_q[i] = (uint8_t)(mdec.params[32 + i / 2] >> (8 * (i & 1)));
        } else {
            memcpy(mdec.chroma_q, mdec.luma_q, 64);
        }
    } else if (op == 3u) {
        /* Stores the table transposed and drops the low three bits: input 1 lands at index 8, and
           0x5A82 becomes 2896. */
        for (int i = 0; i < 64; ++i)
            mdec.scale[(i % 8) * 8 + i / 8] = (int16_t)(mdec.params[i] >> 3);
    } else if (op == 1u) {
        mdec_execute_decode();
    }
    /* Runs after execution because the decoder still needs the collected counts. From here the
       next data word is taken as a command. */
    end_command();
}

uint32_t mdec_command_parameter_count(uint32_t word) {
    switch (word >> 29) {
    case 1: return (word & 0xFFFFu) * 2u;
    case 2: return (word & 1u) ? 64u : 32u;
    case 3: return 64u;
    default: return 0u;
    }
}

/* The mode bits are latched for each command, including table uploads and commands without
   parameters, so the status word reflects the latest one. For example, 0x30000800 is operation 1
   with depth 2 and asks for 0x800 * 2 = 4096 halfwords. */
static void start_command(uint32_t word) {
    mdec.command = word;
    mdec.reserved_flag = 0;
    mdec.bit15 = (uint8_t)((word >> 25) & 1u);
    mdec.is_signed = (uint8_t)((word >> 26) & 1u);
    mdec.depth = (uint8_t)((word >> 27) & 3u);
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.received = 0;
    mdec.expected = mdec_command_parameter_count(word);
    if (mdec.expected == 0u) {
        end_command();
        return;
    }
    /* Room for the whole command is made up front, so the collecting loops store without checking
       capacity. If that fails, the command is dropped and the MDEC goes idle. */
    if (!mdec_grow((void**)&mdec.params, &mdec.param_capacity, mdec.expected, 256u, 2u))
        end_command();
}

static void write_data(uint32_t word) {
    if (mdec.busy && mdec.received < mdec.expected) {
        mdec.params[mdec.received++] = (int16_t)(word & 0xFFFFu);
        /* Tested again because the low half may have been the last one owed; the high half is then
           discarded. */
        if (mdec.received < mdec.expected) mdec.params[mdec.received++] = (int16_t)(word >> 16);
        if (mdec.received >= mdec.expected) execute_command();
        return;
    }
    start_command(word);
}

static void write_control(uint32_t word) {
    /* The reset comes first because it clears both request enables. 0xE0000000 thus resets and
       leaves both enabled. */
    if (word & 0x80000000u) reset_keep_tables();
    mdec.data_out_request = (uint8_t)((word >> 29) & 1u);
    mdec.data_in_request = (uint8_t)((word >> 30) & 1u);
}

static int output_waiting(void) { return mdec.output_position < mdec.output_length; }

static uint32_t status_word(void) {
    int missing = mdec.busy && mdec.received < mdec.expected;
    /* Words still owed, minus one, rounded up to whole words: 64 expected with none received gives
       31, and the last owed word gives 0. With nothing owed the field reads 0xFFFF. */
    uint32_t s = missing ? (((mdec.expected + 1u - mdec.received) >> 1) - 1u) & 0xFFFFu : 0xFFFFu;
    s |= (uint32_t)(mdec.current_block & 7u) << 16;
    s |= (uint32_t)mdec.bit15 << 23;
    s |= (uint32_t)mdec.is_signed << 24;
    s |= (uint32_t)(mdec.depth & 3u) << 25;
    if (output_waiting()) {
        s |= 1u << 30;
        if (mdec.data_out_request) s |= 1u << 27;
        if (mdec.busy) s |= 1u << 29;
    } else {
        s |= 1u << 31;
        if (mdec.busy) s |= 1u << 29;
        if (mdec.busy && !missing) s |= 1u << 30;
        if (mdec.data_in_request && (!mdec.busy || missing)) s |= 1u << 28;
    }
    mdec.last_status = s;
    return s;
}

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7u) == 0u)
        write_data(value);
    else
        write_control(value);
}

uint32_t mdec_read(uint32_t address) {
    if ((address & 7u) == 0u) return mdec_dma_read_word();
    return status_word();
}

int mdec_dma_write_ready(void) {
    if (output_waiting()) return 0;
    if (!mdec.busy) return 1;
    return mdec.received < mdec.expected;
}

void mdec_dma_write_word(uint32_t word) { write_data(word); }

/* Returns how many words were consumed, which is less than count when a decode leaves output
   waiting. The caller has to offer the rest again after draining it. */
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count) {
        if (output_waiting()) break;
        if (!mdec.busy || mdec.received >= mdec.expected) {
            write_data(words[taken++]);
            continue;
        }
        /* Rounds up so that an odd remainder still takes a word: 5 halfwords owed means 3 words.
           Capping at the owed amount keeps the following command word out of the parameters. */
        uint32_t want = (mdec.expected - mdec.received + 1u) / 2u;
        if (want > count - taken) want = count - taken;
        for (uint32_t i = 0; i < want; ++i) {
            uint32_t w = words[taken + i];
            mdec.params[mdec.received++] = (int16_t)(w & 0xFFFFu);
            if (mdec.received < mdec.expected) mdec.params[mdec.received++] = (int16_t)(w >> 16);
        }
        taken += want;
        if (mdec.received >= mdec.expected) execute_command();
    }
    return taken;
}

int mdec_dma_read_ready(void) { return output_waiting(); }

uint32_t mdec_dma_read_word(void) {
    if (!output_waiting()) {
        /* Reading with nothing waiting returns 0 and counts as both a read and an underflow. */
        ++mdec.output_underflows;
        ++mdec.output_reads;
        mdec.output_length = 0;
        mdec.output_position = 0;
        return 0;
    }
    ++mdec.output_reads;
    uint32_t left = mdec.output_length - mdec.output_position;
    /* A tail shorter than four bytes is padded with zeros at the top: the bytes 34 12 read as
       0x00001234. */
    uint32_t n = left < 4u ? left : 4u;
    uint32_t word = 0;
    for (uint32_t i = 0; i < n; ++i)
        word |= (uint32_t)mdec.output[mdec.output_position + i] << (8 * i);
    mdec.output_position += n;
    if (mdec.output_position >= mdec.output_length) {
        mdec.output_length = 0;
        mdec.output_position = 0;
    }
    return word;
}

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
    uint32_t n = 0;
    while (n < count && output_waiting()) out[n++] = mdec_dma_read_word();
    return n;
}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

int mdec_recently_active(int frames) {
    if (psx_cycle_count < mdec_last_color_decode_cycle) return 0;
    /* The count is widened before the multiplication so it is done in 64 bits. Two frames give
       169344 + 677376 = 846720 cycles. */
    uint64_t window =
        MDEC_ACTIVE_BASE_CYCLES + (uint64_t)(int64_t)frames * MDEC_ACTIVE_FRAME_CYCLES;
    return psx_cycle_count - mdec_last_color_decode_cycle <= window;
}

uint64_t mdec_color_age_cycles(void) {
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED ||
        psx_cycle_count < mdec_last_color_decode_cycle)
        return ~(uint64_t)0;
    return psx_cycle_count - mdec_last_color_decode_cycle;
}
