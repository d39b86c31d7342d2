/* SPU save-state payload (section 9, 3120 bytes: registers, 24 voice blocks, transfer, latches,
 * noise, reverb, capture and main sweeps; sound RAM is section 10) and its three part digests.
 * A payload is decoded and checked in full before any field is applied, so a refused load leaves
 * the SPU as it was; the CD-audio ring and the statistics are never part of it. */
#include "spu_internal.h"

#include <stdlib.h>
#include <string.h>

#include "psx_crc32.h"
#include "pst_cursor.h"

/* Turns the live SPU state in g_spu into a fixed byte sequence and back. Saving walks the fields
   once in a set order; loading reads the same order into a heap-allocated SpuSaved, and only a
   payload that passes its checks is copied into g_spu. The digests run the saver into a private
   buffer, so they cover exactly what a save would hold. Writer and reader share no table of
   fields: one added, moved or resized in one must change in the other, along with the size
   constants. */
#define SPU_VOICE_BLOCK_BYTES 106u
#define SPU_REGS_BYTES 512u
/* A voice block is 12 bytes of active flag and addresses, 56 of samples, 6 of history, 20 of
   decoder and envelope state and 12 of sweeps, 106 in all. The blocks end at 512 + 24 * 106 =
   3056, which leaves 64 of the 3120 bytes for the global fields. */
#define SPU_VOICES_END (SPU_REGS_BYTES + SPU_VOICE_COUNT * SPU_VOICE_BLOCK_BYTES)

/* The saved part of the SPU, decoded before it is applied. */
typedef struct SpuSaved {
    uint16_t regs[256];
    SpuVoice voices[SPU_VOICE_COUNT];
    SpuSweepEnv sweep_voice_env[SPU_VOICE_COUNT][2];
    SpuSweepEnv sweep_main_env[2];
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    uint32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    uint32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
} SpuSaved;

uint32_t spu_snapshot_bytes(void) { return SPU_SNAPSHOT_BYTES; }

static void w_u8(PstCursor* c, uint8_t v) { pst_w_bytes(c, &v, 1); }
static void w_s16(PstCursor* c, int16_t v) { pst_w_u16(c, (uint16_t)v); }
static void w_sweep(PstCursor* c, const SpuSweepEnv* e) {
    w_s16(c, e->level);
    pst_w_u32(c, e->counter);
}

/* Emits each field on its own instead of copying structs, so padding and member order never reach
   the payload. Signed values go out as their bit pattern: an env_counter of -1 is stored as
   0xFFFFFFFF and cast back by read_voice. */
static void write_payload(PstCursor* c) {
    for (int i = 0; i < 256; ++i) pst_w_u16(c, g_spu.spu_regs[i]);
    for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
        const SpuVoice* v = &g_spu.voices[k];
        pst_w_u32(c, (uint32_t)v->active);
        pst_w_u32(c, v->cur_addr);
        pst_w_u32(c, v->repeat_addr);
        for (int i = 0; i < 28; ++i) w_s16(c, v->samples[i]);
        for (int i = 0; i < 3; ++i) w_s16(c, v->history[i]);
        pst_w_u32(c, (uint32_t)v->sample_idx);
        pst_w_u32(c, v->pitch_counter);
        w_s16(c, v->adpcm_s1);
        w_s16(c, v->adpcm_s2);
        w_u8(c, v->block_flags);
        pst_w_u16(c, v->env_level);
        pst_w_u32(c, (uint32_t)v->env_counter);
        w_u8(c, v->env_phase);
        w_sweep(c, &g_spu.sweep_voice_env[k][0]);
        w_sweep(c, &g_spu.sweep_voice_env[k][1]);
    }
    pst_w_u32(c, g_spu.transfer_addr);
    pst_w_u32(c, g_spu.key_on_count);
    pst_w_u32(c, g_spu.endx_latch);
    pst_w_u32(c, g_spu.kon_latch);
    pst_w_u32(c, g_spu.koff_latch);
    w_u8(c, g_spu.irq_flag);
    pst_w_u16(c, g_spu.noise_lfsr);
    pst_w_u32(c, (uint32_t)g_spu.noise_timer);
    pst_w_u32(c, g_spu.rev_cur);
    w_u8(c, g_spu.rev_phase);
    pst_w_u32(c, (uint32_t)g_spu.rev_in_hold_l);
    pst_w_u32(c, (uint32_t)g_spu.rev_in_hold_r);
    pst_w_u32(c, (uint32_t)g_spu.rev_out_l);
    pst_w_u32(c, (uint32_t)g_spu.rev_out_r);
    pst_w_u32(c, g_spu.capture_pos);
    w_sweep(c, &g_spu.sweep_main_env[0]);
    w_sweep(c, &g_spu.sweep_main_env[1]);
}

/* The buffer must hold SPU_SNAPSHOT_BYTES; a null one is ignored. */
void spu_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    PstCursor c = pst_cursor_over(buffer, SPU_SNAPSHOT_BYTES);
    write_payload(&c);
}

static int r_u8(PstCursor* c, uint8_t* v) { return pst_r_bytes(c, v, 1); }
static int r_s16(PstCursor* c, int16_t* v) {
    uint16_t u;
    if (!pst_r_u16(c, &u)) return 0;
    *v = (int16_t)u;
    return 1;
}
static int r_sweep(PstCursor* c, SpuSweepEnv* e) {
    return r_s16(c, &e->level) && pst_r_u32(c, &e->counter);
}

/* Each read is chained behind ok, so the first failed one stops the rest. Returns 1 only when the
   whole block was read and passes the checks at the end; otherwise v may be partly filled, and the
   caller drops the whole SpuSaved. */
static int read_voice(PstCursor* c, SpuVoice* v, SpuSweepEnv env[2]) {
    uint32_t active, sample_idx, env_counter;
    int ok = pst_r_u32(c, &active) && pst_r_u32(c, &v->cur_addr) && pst_r_u32(c, &v->repeat_addr);
    for (int i = 0; ok && i < 28; ++i) ok = r_s16(c, &v->samples[i]);
    for (int i = 0; ok && i < 3; ++i) ok = r_s16(c, &v->history[i]);
    ok = ok && pst_r_u32(c, &sample_idx) && pst_r_u32(c, &v->pitch_counter) &&
         r_s16(c, &v->adpcm_s1) && r_s16(c, &v->adpcm_s2) && r_u8(c, &v->block_flags) &&
         pst_r_u16(c, &v->env_level) && pst_r_u32(c, &env_counter) && r_u8(c, &v->env_phase) &&
         r_sweep(c, &env[0]) && r_sweep(c, &env[1]);
    /* Must come before the casts: after a failed read the three locals may never have been set. */
    if (!ok) return 0;
    v->active = (int32_t)active;
    v->sample_idx = (int32_t)sample_idx;
    v->env_counter = (int32_t)env_counter;
    /* Indices and levels the mixer relies on: a sample index past the block forces a decode (28),
     * nothing larger or negative; the envelope never leaves 0-0x7FFF. */
    return active <= 1u && v->cur_addr <= 0x7FFFFu && v->repeat_addr <= 0x7FFFFu &&
           v->sample_idx >= 0 && v->sample_idx <= 28 && v->env_level <= 0x7FFFu &&
           v->env_phase <= SPU_ENV_RELEASE;
}

/* Reads the stored bits as signed and accepts both ends: with limit 0x8000, 0xFFFF8000 is -32768
   and passes, 0xFFFF7FFF is -32769 and fails. */
static int in_range(uint32_t stored, int32_t limit) {
    int32_t v = (int32_t)stored;
    return v >= -limit && v <= limit;
}

/* Decodes in the order of write_payload. Registers, latches, the key-on count, the noise LFSR and
   the main sweeps are taken with any value; the other global fields must pass the range checks at
   the end. */
static int read_payload(PstCursor* c, SpuSaved* s) {
    int ok = 1;
    for (int i = 0; ok && i < 256; ++i) ok = pst_r_u16(c, &s->regs[i]);
    for (int k = 0; ok && k < SPU_VOICE_COUNT; ++k)
        ok = read_voice(c, &s->voices[k], s->sweep_voice_env[k]);
    ok = ok && pst_r_u32(c, &s->transfer_addr) && pst_r_u32(c, &s->key_on_count) &&
         pst_r_u32(c, &s->endx_latch) && pst_r_u32(c, &s->kon_latch) &&
         pst_r_u32(c, &s->koff_latch) && r_u8(c, &s->irq_flag) && pst_r_u16(c, &s->noise_lfsr) &&
         pst_r_u32(c, &s->noise_timer) && pst_r_u32(c, &s->rev_cur) && r_u8(c, &s->rev_phase) &&
         pst_r_u32(c, &s->rev_in_hold_l) && pst_r_u32(c, &s->rev_in_hold_r) &&
         pst_r_u32(c, &s->rev_out_l) && pst_r_u32(c, &s->rev_out_r) &&
         pst_r_u32(c, &s->capture_pos) && r_sweep(c, &s->sweep_main_env[0]) &&
         r_sweep(c, &s->sweep_main_env[1]);
    if (!ok) return 0;
    /* Addresses that index sound RAM directly, the one-bit flags, and the magnitudes the mixer's
     * 32-bit arithmetic relies on (a timer of at most two periods, reverb outputs of one
     * clamped sample times a volume, held inputs of 24 voices and the CD). */
    return s->transfer_addr <= 0x7FFFFu && s->irq_flag <= 1u && s->rev_cur <= 0x7FFFEu &&
           !(s->rev_cur & 1u) && s->rev_phase <= 1u && s->capture_pos <= 0x3FEu &&
           !(s->capture_pos & 1u) && in_range(s->noise_timer, 0x40000) &&
           in_range(s->rev_out_l, 0x8000) && in_range(s->rev_out_r, 0x8000) &&
           in_range(s->rev_in_hold_l, 0x1000000) && in_range(s->rev_in_hold_r, 0x1000000);
}

/* Returns 1 when the state was replaced, and 0 on a null buffer, a length other than 3120, a
   failed allocation or a rejected payload. */
int spu_snapshot_read(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length != SPU_SNAPSHOT_BYTES) return 0;
    /* Zeroed, so a struct member that the payload does not carry would load as 0, not as stray
       heap bytes. */
    SpuSaved* s = (SpuSaved*)calloc(1, sizeof *s);
    if (!s) return 0;
    PstCursor c = pst_cursor_over((uint8_t*)buffer, length);
    if (!read_payload(&c, s)) {
        free(s);
        return 0;
    }
    /* Nothing can fail from here on. The registers go straight into the array without passing
       through spu_write; the playing voices come from their own blocks. */
    memcpy(g_spu.spu_regs, s->regs, sizeof s->regs);
    memcpy(g_spu.voices, s->voices, sizeof s->voices);
    memcpy(g_spu.sweep_voice_env, s->sweep_voice_env, sizeof s->sweep_voice_env);
    memcpy(g_spu.sweep_main_env, s->sweep_main_env, sizeof s->sweep_main_env);
    g_spu.transfer_addr = s->transfer_addr;
    g_spu.key_on_count = s->key_on_count;
    g_spu.endx_latch = s->endx_latch;
    g_spu.kon_latch = s->kon_latch;
    g_spu.koff_latch = s->koff_latch;
    g_spu.irq_flag = s->irq_flag;
    g_spu.noise_lfsr = s->noise_lfsr;
    g_spu.noise_timer = (int32_t)s->noise_timer;
    g_spu.rev_cur = s->rev_cur;
    g_spu.rev_phase = s->rev_phase;
    g_spu.rev_in_hold_l = (int32_t)s->rev_in_hold_l;
    g_spu.rev_in_hold_r = (int32_t)s->rev_in_hold_r;
    g_spu.rev_out_l = (int32_t)s->rev_out_l;
    g_spu.rev_out_r = (int32_t)s->rev_out_r;
    g_spu.capture_pos = s->capture_pos;
    free(s);
    return 1;
}

static uint32_t crc_of(const uint8_t* p, uint32_t n) { return ~crc32_update(0xFFFFFFFFu, p, n); }

/* Splits a fresh payload into registers (bytes 0-511), voices (512-3055) and the rest (3056-3119),
   so a difference between two states can be narrowed to one part. Null outputs are skipped, and
   all three digests are 0 if the buffer cannot be allocated. */
void spu_snapshot_part_digests(uint32_t* regs, uint32_t* voices, uint32_t* rest) {
    /* Allocated on first use and then kept; after a failed allocation the next call tries again. */
    static uint8_t* s_digest_buf;
    if (!s_digest_buf) s_digest_buf = (uint8_t*)malloc(SPU_SNAPSHOT_BYTES);
    uint32_t d[3] = {0, 0, 0};
    if (s_digest_buf) {
        spu_snapshot_write(s_digest_buf);
        d[0] = crc_of(s_digest_buf, SPU_REGS_BYTES);
        d[1] = crc_of(s_digest_buf + SPU_REGS_BYTES, SPU_VOICES_END - SPU_REGS_BYTES);
        d[2] = crc_of(s_digest_buf + SPU_VOICES_END, SPU_SNAPSHOT_BYTES - SPU_VOICES_END);
    }
    if (regs) *regs = d[0];
    if (voices) *voices = d[1];
    if (rest) *rest = d[2];
}
