/* SPU voices: key-on and key-off, the 4-bit ADPCM block decoder with its loop flags and ENDX
 * latch, the per-sample value (Gaussian interpolation or the noise generator), the pitch counter
 * and the noise LFSR. Called from the mixer (spu_mix.c) and the key registers (spu_registers.c). */
#include "spu_internal.h"

#include <string.h>

/* Turns each voice's place in sound RAM into samples. Key-on sets sample_idx to 28, which calls
   for a decode; the decode fills 28 samples and returns the index to 0, and the pitch advance
   moves it on until 28 calls for the next block. The decode must therefore come before
   spu_voice_sample reads at that index. */
static const int32_t k_adpcm_first[5] = {0, 60, 115, 98, 122};
/* Weights in 64ths, paired by filter: filter 2 adds 115/64 of the previous sample and subtracts
   52/64 of the one before. */
static const int32_t k_adpcm_second[5] = {0, 0, -52, -55, -60};

void key_on(uint32_t mask) {
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        if (!(mask & (1u << k))) continue;
        SpuVoice* v = &g_spu.voices[k];
        /* Also drops the old block flags, so the first decode does not act on an end flag of the
           previous sound. */
        memset(v, 0, sizeof *v);
        v->active = 1;
        v->sample_idx = 28; /* first sample decodes the first block */
        /* Rounds down to a 16-byte block: a start of 0x0201 gives 0x1008, then 0x1000. */
        v->cur_addr = ((uint32_t)spu_voice_reg(k, SPU_V_START) * 8u) & 0x7FFF0u;
        v->repeat_addr = ((uint32_t)spu_voice_reg(k, SPU_V_REPEAT) * 8u) & 0x7FFF0u;
        v->env_phase = SPU_ENV_ATTACK;
        g_spu.endx_latch &= ~(1u << k);
        ++g_spu.key_on_count;
        spu_event_record(SPU_EV_KEYON, k, v->cur_addr);
    }
}

void spu_key_off(uint32_t mask) {
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        SpuVoice* v = &g_spu.voices[k];
        if (!(mask & (1u << k)) || !v->active) continue;
        spu_event_record(SPU_EV_KEYOFF, k, v->cur_addr);
        /* env_level is left alone, so the release starts from the level reached. */
        v->env_phase = SPU_ENV_RELEASE;
        v->env_counter = 0;
    }
}

void spu_voice_decode_block(int k) {
    SpuVoice* v = &g_spu.voices[k];
    /* These flags belong to the block just played, so its end takes effect only now. */
    if (v->block_flags & 1u) {
        v->cur_addr = v->repeat_addr & 0x7FFFFu;
        if (v->block_flags & 2u) {
            spu_event_record(SPU_EV_END_LOOP, k, v->repeat_addr);
        } else {
            spu_event_record(SPU_EV_END_STOP, k, v->cur_addr);
            /* An end without repeat silences the voice: it goes inactive after this sample. */
            v->env_phase = SPU_ENV_RELEASE;
            v->env_level = 0;
            v->env_counter = 0;
        }
    }
    uint32_t p = v->cur_addr & 0x7FFFFu;
    uint32_t next;
    if (p + 16u > SPU_RAM_BYTES) {
        p = 0; /* a block never straddles the end of sound RAM */
        next = 16u;
    } else {
        next = (p + 16u) & 0x7FFFFu;
    }
    spu_irq_check(p, 16u);
    const uint8_t* block = &g_spu.spu_ram[p];
    uint8_t header = block[0], flags = block[1];
    int filter = header > 0x4F ? 0 : header >> 4;
    int shift = header & 15;
    if (shift > 12) shift = 12;
    int32_t first = k_adpcm_first[filter], second = k_adpcm_second[filter];
    /* Interpolation reaches three samples back, across the block boundary. */
    v->history[0] = v->samples[25];
    v->history[1] = v->samples[26];
    v->history[2] = v->samples[27];
    int32_t s1 = v->adpcm_s1, s2 = v->adpcm_s2;
    for (int i = 0; i < 28; ++i) {
        uint8_t byte = block[2 + (i >> 1)];
        int32_t nibble = (i & 1) ? byte >> 4 : byte & 15;
        if (nibble & 8) nibble -= 16;
        int32_t s = ((nibble * 4096) >> shift) + ((s1 * first + s2 * second + 32) >> 6);
        s = spu_clamp16(s);
        v->samples[i] = (int16_t)s;
        s2 = s1;
        s1 = s;
    }
    v->adpcm_s1 = (int16_t)s1;
    v->adpcm_s2 = (int16_t)s2;
    v->block_flags = flags;
    v->sample_idx = 0;
    v->cur_addr = next;
    /* The loop start is also written to the voice's repeat register, in units of 8 bytes. */
    if (flags & 4u) {
        v->repeat_addr = p;
        g_spu.spu_regs[k * 8 + SPU_V_REPEAT] = (uint16_t)(p >> 3);
    }
    if (flags & 1u) g_spu.endx_latch |= 1u << k;
}

static int32_t sample_at(const SpuVoice* v, int32_t index) {
    return index >= 0 ? v->samples[index] : v->history[3 + index];
}

int32_t spu_voice_sample(int k) {
    const SpuVoice* v = &g_spu.voices[k];
    uint32_t non = (uint32_t)spu_reg_at(SPU_A_NON) | (uint32_t)spu_reg_at(SPU_A_NON + 2) << 16;
    if (non & (1u << k)) return (int16_t)g_spu.noise_lfsr;
    int32_t n = v->sample_idx;
    /* Eight fraction bits choose the weights: a counter of 0x800 gives i = 128 and table entries
       127, 383, 384 and 128. */
    uint32_t i = (v->pitch_counter >> 4) & 0xFFu;
    const int16_t* g = spu_gauss_table;
    int32_t sum = g[255 - i] * sample_at(v, n - 3) + g[511 - i] * sample_at(v, n - 2) +
                  g[256 + i] * sample_at(v, n - 1) + g[i] * sample_at(v, n);
    return sum >> 15;
}

void spu_voice_pitch_advance(int k) {
    SpuVoice* v = &g_spu.voices[k];
    v->pitch_counter += spu_voice_reg(k, SPU_V_PITCH) & 0x3FFFu;
    /* A pitch of 0x1000 moves one sample per call. At index 28 the walk stops, and what is left in
       the counter waits for the next call. */
    while (v->pitch_counter > 4095u) {
        v->pitch_counter -= 4096u;
        if (++v->sample_idx > 27) break;
    }
}

void spu_noise_step(void) {
    uint16_t ctrl = spu_reg_at(SPU_A_CTRL);
    int step = (ctrl >> 8) & 3;
    int shift = (ctrl >> 10) & 15;
    g_spu.noise_timer -= step + 4;
    if (g_spu.noise_timer >= 0) return;
    uint16_t l = g_spu.noise_lfsr;
    /* The inversion lets an all-zero register leave that state, since its new bit is 1. */
    uint16_t parity = (uint16_t)(~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u);
    g_spu.noise_lfsr = (uint16_t)((l << 1) | parity);
    g_spu.noise_timer += 0x20000 >> shift;
    /* With shift 15 the period is only 4 and up to 7 is subtracted: 0 - 7 + 4 = -3 needs the
       second reload. */
    if (g_spu.noise_timer < 0) g_spu.noise_timer += 0x20000 >> shift;
}
