/* SPU state and the on-demand mixer: spu_init, and spu_render, which advances the whole SPU one
 * 44100 Hz frame at a time (main sweeps, voices, CD input, capture, noise, reverb, main volume)
 * when the host audio pump asks; the SPU keeps no clock of its own. Also feeds the shadow tap,
 * the audio-trace taps 0 and 3 and the render statistics. */
#include "spu_internal.h"

#include <string.h>

#include "audio_trace.h"

/* Renders interleaved left/right 16-bit frames from the shared state. For each frame, spu_render
   lets mix_voices add to separate dry and reverb sums, adds CD and reverb output to the dry sums,
   and applies the main volume last. The sums stay 32-bit so that loud voices can cancel before
   clamping. After the loop the finished block goes to the shadow mixer and then to the trace. */
SpuCore g_spu;

/* Voices alone, before CD, reverb and main volume, for at most the first chunk of a call. */
static int16_t s_voice_sum[SPU_RENDER_CHUNK_FRAMES * 2];
static const int16_t s_zero_block[SPU_RENDER_CHUNK_FRAMES * 2];

void spu_init(void) {
    /* Clears sound RAM, registers and statistics together; the event ring, CD ring and shadow
       mixer live outside g_spu and need their own resets. */
    memset(&g_spu, 0, sizeof g_spu);
    spu_event_reset();
    spu_cd_audio_reset();
    spu_shadow_tap_begin(0, 0);
    spu_shadow_reset();
}

uint8_t* spu_get_ram_ptr(void) { return g_spu.spu_ram; }
uint8_t* spu_get_ram(void) { return g_spu.spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }
uint16_t spu_ctrl_read(void) { return spu_reg_at(SPU_A_CTRL); }

static uint32_t reg_pair(uint32_t address) {
    return (uint32_t)spu_reg_at(address) | (uint32_t)spu_reg_at(address + 2u) << 16;
}

/* Takes 32 bits so that -32768 becomes 32768, which does not fit in int16_t. */
static uint32_t magnitude(int32_t s) { return (uint32_t)(s < 0 ? -s : s); }

/* The voices' part of one frame. Adds the voice terms to the dry and reverb sums and returns the
 * enveloped outputs of voices 1 and 3 for the capture buffers. */
static void mix_voices(SpuShadowFrame* tap, int32_t* sum_l, int32_t* sum_r, int32_t* rev_l,
                       int32_t* rev_r, int16_t* cap_v1, int16_t* cap_v3) {
    uint32_t eon = reg_pair(SPU_A_EON);
    /* Sweeps advance for silent voices too, and before any volume is read, so the loop below uses
       the stepped levels. */
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        spu_sweep_step(spu_voice_reg(k, SPU_V_VOL_L), &g_spu.sweep_voice_env[k][0]);
        spu_sweep_step(spu_voice_reg(k, SPU_V_VOL_R), &g_spu.sweep_voice_env[k][1]);
    }
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        SpuVoice* v = &g_spu.voices[k];
        int32_t vol_l =
            spu_volume_in_use(spu_voice_reg(k, SPU_V_VOL_L), &g_spu.sweep_voice_env[k][0]);
        int32_t vol_r =
            spu_volume_in_use(spu_voice_reg(k, SPU_V_VOL_R), &g_spu.sweep_voice_env[k][1]);
        /* Volumes are recorded before the active test, so the tap has them for silent voices as
           well; the halving undoes the doubling of fixed register values. */
        if (tap) {
            tap->voice[k].vol_l = (int16_t)(vol_l >> 1);
            tap->voice[k].vol_r = (int16_t)(vol_r >> 1);
        }
        if (!v->active) continue;
        /* Index 28 or more means the 28-sample block is used up; it must be refilled before
           samples[] is read. */
        if (v->sample_idx > 27) spu_voice_decode_block(k);
        int32_t sample = spu_voice_sample(k);
        int32_t u = (sample * (int32_t)v->env_level) >> 15;
        /* This must precede the envelope and pitch steps, which change the values copied.
           Neighbours are held inside the block: at index 27 the four points are samples 26, 27,
           27, 27. */
        if (tap) {
            SpuShadowVoice* t = &tap->voice[k];
            int32_t n = v->sample_idx;
            t->x[0] = v->samples[n > 0 ? n - 1 : 0];
            t->x[1] = v->samples[n];
            t->x[2] = v->samples[n + 1 < 27 ? n + 1 : 27];
            t->x[3] = v->samples[n + 2 < 27 ? n + 2 : 27];
            t->frac = (float)v->pitch_counter / 4096.0f;
            t->env = (int16_t)v->env_level;
            t->active = 1;
        }
        /* Runs after u is computed, so a release that reaches zero still sounds in this frame and
           the voice is skipped from the next. */
        spu_adsr_step(k);
        spu_voice_pitch_advance(k);
        int32_t dl = (u * vol_l) >> 15, dr = (u * vol_r) >> 15;
        *sum_l += dl;
        *sum_r += dr;
        if (eon & (1u << k)) {
            *rev_l += dl;
            *rev_r += dr;
        }
        /* Capture takes the enveloped sample before volume; an inactive voice leaves the caller's
           zero. */
        if (k == 1) *cap_v1 = (int16_t)u;
        if (k == 3) *cap_v3 = (int16_t)u;
    }
}

void spu_render(int16_t* out, int frames) {
    if (!out || frames <= 0) return;
    uint16_t ctrl = spu_reg_at(SPU_A_CTRL);
    int enabled = (ctrl & SPU_CTRL_ENABLE) != 0;
    int any_active = 0;
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) any_active |= g_spu.voices[k].active != 0;
    int shadow = spu_shadow_enabled();
    int tap_frames = frames < SPU_RENDER_CHUNK_FRAMES ? frames : SPU_RENDER_CHUNK_FRAMES;
    spu_shadow_tap_begin(shadow, tap_frames);
    SpuShadowFrame* tap_buf = shadow ? spu_shadow_tap_buffer() : NULL;
    int32_t cd_vol_l = (int16_t)spu_reg_at(SPU_A_CD_VOL_L);
    int32_t cd_vol_r = (int16_t)spu_reg_at(SPU_A_CD_VOL_R);
    uint32_t call_peak = 0;

    for (int f = 0; f < frames; ++f) {
        SpuShadowFrame* tap = (tap_buf && f < tap_frames) ? &tap_buf[f] : NULL;
        uint16_t main_reg_l = spu_reg_at(SPU_A_MAIN_VOL_L),
                 main_reg_r = spu_reg_at(SPU_A_MAIN_VOL_R);
        int32_t main_l = spu_volume_in_use(main_reg_l, &g_spu.sweep_main_env[0]);
        int32_t main_r = spu_volume_in_use(main_reg_r, &g_spu.sweep_main_env[1]);
        if (tap) {
            tap->main_l = (int16_t)(main_l >> 1);
            tap->main_r = (int16_t)(main_r >> 1);
            tap->spu_on = enabled;
        }
        /* Nothing below runs while disabled: the CD ring is not drained, and sweeps, voices,
           capture and reverb hold their positions. */
        if (!enabled) {
            out[2 * f] = 0;
            out[2 * f + 1] = 0;
            continue;
        }
        /* main_l and main_r were read before this step, so a main sweep's new level is heard from
           the next frame. */
        spu_sweep_step(main_reg_l, &g_spu.sweep_main_env[0]);
        spu_sweep_step(main_reg_r, &g_spu.sweep_main_env[1]);

        int32_t sum_l = 0, sum_r = 0, rev_in_l = 0, rev_in_r = 0;
        int16_t cap_v1 = 0, cap_v3 = 0;
        if (any_active) mix_voices(tap, &sum_l, &sum_r, &rev_in_l, &rev_in_r, &cap_v1, &cap_v3);
        if (f < SPU_RENDER_CHUNK_FRAMES) {
            s_voice_sum[2 * f] = spu_clamp16(sum_l);
            s_voice_sum[2 * f + 1] = spu_clamp16(sum_r);
        }

        int16_t cd_l, cd_r;
        /* Popped even when CD mixing is off, so the ring keeps draining and the capture buffers
           still receive CD audio. */
        spu_cd_audio_pop(&cd_l, &cd_r);
        if (ctrl & SPU_CTRL_CD_ENABLE) {
            /* CD volumes are signed 16-bit values used without doubling: 0x4000 halves a sample of
               1000 to 500. */
            int32_t tl = (cd_l * cd_vol_l) >> 15, tr = (cd_r * cd_vol_r) >> 15;
            sum_l += tl;
            sum_r += tr;
            if (ctrl & SPU_CTRL_CD_REVERB) {
                rev_in_l += tl;
                rev_in_r += tr;
            }
        }

        /* Four buffers of 0x400 bytes share one offset, so it advances only after all four writes.
           After 0x3FE it returns to 0. */
        uint32_t pos = g_spu.capture_pos;
        capture_write(pos + 0x000u, cd_l);
        capture_write(pos + 0x400u, cd_r);
        capture_write(pos + 0x800u, cap_v1);
        capture_write(pos + 0xC00u, cap_v3);
        g_spu.capture_pos = (pos + 2u) & 0x3FFu;

        spu_noise_step();

        int32_t rev_l, rev_r;
        spu_reverb_frame(rev_in_l, rev_in_r, &rev_l, &rev_r);
        sum_l += rev_l;
        sum_r += rev_r;

        /* The inner clamp keeps the product within 32 bits. The outer one is still needed: -32768
           times -32768, shifted by 15, is 32768 and becomes 32767. */
        int16_t l = spu_clamp16((spu_clamp16(sum_l) * main_l) >> 15);
        int16_t r = spu_clamp16((spu_clamp16(sum_r) * main_r) >> 15);
        out[2 * f] = l;
        out[2 * f + 1] = r;
        if (l || r) ++g_spu.nonzero_frames;
        if (magnitude(l) > call_peak) call_peak = magnitude(l);
        if (magnitude(r) > call_peak) call_peak = magnitude(r);
    }

    g_spu.render_frames += (uint64_t)frames;
    g_spu.last_peak = call_peak;
    if (call_peak > g_spu.peak) g_spu.peak = call_peak;
    if (shadow) spu_shadow_tap_set_count(tap_frames);
    /* Peaks and nonzero counts are already taken here; the trace below gets the buffer as the
       shadow mixer leaves it. */
    spu_shadow_process(out, frames);
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, frames);
    /* A disabled call never fills s_voice_sum, so it would send old data. In a longer call, frames
       past the first chunk are sent as zeros to keep this tap as long as the output. */
    if (enabled) {
        audio_trace_pcm(AUDIO_TAP_SPU_VOICES, s_voice_sum, tap_frames);
        for (int done = tap_frames; done < frames; done += SPU_RENDER_CHUNK_FRAMES) {
            int n =
                frames - done < SPU_RENDER_CHUNK_FRAMES ? frames - done : SPU_RENDER_CHUNK_FRAMES;
            audio_trace_pcm(AUDIO_TAP_SPU_VOICES, s_zero_block, n);
        }
    }
}
