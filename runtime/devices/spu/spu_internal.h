/* The SPU model's state record shared by its modules (voices and mixing, reverb and capture,
 * registers and transfers, save state, debug views, shadow mixer) and the functions they call in
 * one another. Not for use outside the SPU's files. Plain C. */
#ifndef PSX_SPU_INTERNAL_H
#define PSX_SPU_INTERNAL_H

#include <stdint.h>

#include "spu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_REG_BASE 0x1F801C00u
#define SPU_REG_END 0x1F801DFFu
#define SPU_REG(addr) (((addr)-SPU_REG_BASE) >> 1)

/* Global registers by guest address. */
#define SPU_A_MAIN_VOL_L 0x1F801D80u
#define SPU_A_MAIN_VOL_R 0x1F801D82u
#define SPU_A_REV_VOL_L 0x1F801D84u
#define SPU_A_REV_VOL_R 0x1F801D86u
#define SPU_A_KON_LO 0x1F801D88u
#define SPU_A_KON_HI 0x1F801D8Au
#define SPU_A_KOFF_LO 0x1F801D8Cu
#define SPU_A_KOFF_HI 0x1F801D8Eu
#define SPU_A_PMON 0x1F801D90u
#define SPU_A_NON 0x1F801D94u
#define SPU_A_EON 0x1F801D98u
#define SPU_A_ENDX_LO 0x1F801D9Cu
#define SPU_A_ENDX_HI 0x1F801D9Eu
#define SPU_A_REV_BASE 0x1F801DA2u
#define SPU_A_IRQ_ADDR 0x1F801DA4u
#define SPU_A_XFER_ADDR 0x1F801DA6u
#define SPU_A_XFER_FIFO 0x1F801DA8u
#define SPU_A_CTRL 0x1F801DAAu
#define SPU_A_STAT 0x1F801DAEu
#define SPU_A_CD_VOL_L 0x1F801DB0u
#define SPU_A_CD_VOL_R 0x1F801DB2u
#define SPU_A_CUR_MAIN_L 0x1F801DB8u
#define SPU_A_CUR_MAIN_R 0x1F801DBAu
#define SPU_A_VOICE_VOL_CUR 0x1F801E00u
#define SPU_A_VOICE_VOL_CUR_END 0x1F801E5Fu

/* Control register bits. */
#define SPU_CTRL_ENABLE 0x8000u
#define SPU_CTRL_REVERB_WRITE 0x0080u
#define SPU_CTRL_IRQ_ENABLE 0x0040u
#define SPU_CTRL_CD_REVERB 0x0004u
#define SPU_CTRL_CD_ENABLE 0x0001u

/* Voice register offsets (in registers). */
enum {
    SPU_V_VOL_L = 0,
    SPU_V_VOL_R = 1,
    SPU_V_PITCH = 2,
    SPU_V_START = 3,
    SPU_V_ADSR_LO = 4,
    SPU_V_ADSR_HI = 5,
    SPU_V_ADSR_LEVEL = 6,
    SPU_V_REPEAT = 7
};

enum { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };

typedef struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    int16_t samples[28];
    int16_t history[3];
    int32_t sample_idx;
    uint32_t pitch_counter;
    int16_t adpcm_s1, adpcm_s2;
    uint8_t block_flags;
    uint16_t env_level;
    int32_t env_counter;
    uint8_t env_phase;
} SpuVoice;

typedef struct SpuSweepEnv {
    int16_t level;
    uint32_t counter;
} SpuSweepEnv;

/* Everything the save state, the mixer and the register file share. Statistics, the CD-audio
 * ring and the event ring live in their own modules. */
typedef struct SpuCore {
    uint8_t spu_ram[SPU_RAM_BYTES];
    uint16_t spu_regs[256];
    SpuVoice voices[SPU_VOICE_COUNT];
    SpuSweepEnv sweep_voice_env[SPU_VOICE_COUNT][2];
    SpuSweepEnv sweep_main_env[2];
    uint32_t kon_latch, koff_latch, endx_latch;
    uint32_t key_on_count;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t capture_pos;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    /* Statistics (not saved). */
    uint64_t render_frames, nonzero_frames;
    uint32_t peak, last_peak;
} SpuCore;

extern SpuCore g_spu;
extern const int16_t spu_gauss_table[512];

static inline uint16_t spu_reg_at(uint32_t address) { return g_spu.spu_regs[SPU_REG(address)]; }
static inline uint16_t spu_voice_reg(int voice, int reg) { return g_spu.spu_regs[voice * 8 + reg]; }
static inline int16_t spu_clamp16(int32_t v) {
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

/* ---- Envelopes and sweeps (spu_envelope.c) ---- */
/* One envelope step at rate (0-127); release_mode keeps a zero increment at rates above 120. */
void spu_envelope_step(int rate, int decreasing, int exponential, int release_mode, int32_t* level,
                       uint32_t* counter);
/* The volume in use for a volume register value and its sweep record. */
int16_t spu_volume_in_use(uint16_t reg, const SpuSweepEnv* env);
/* One sweep step when the register has bit 15. */
void spu_sweep_step(uint16_t reg, SpuSweepEnv* env);
/* A volume register write: counter reset, fixed level latched. */
void spu_sweep_on_write(uint16_t reg, SpuSweepEnv* env);
/* One ADSR step of voice k, after its output was computed. */
void spu_adsr_step(int k);

/* ---- Voices (spu_voice.c) ---- */
void key_on(uint32_t mask);
void spu_key_off(uint32_t mask);
void spu_voice_decode_block(int k);
int32_t spu_voice_sample(int k);
void spu_voice_pitch_advance(int k);
void spu_noise_step(void);

/* ---- Interrupt, capture, reverb, CD input (spu_irq_capture.c, spu_reverb.c, spu_cd_audio.c) */
void spu_irq_check(uint32_t address, uint32_t length);
void capture_write(uint32_t offset, int16_t sample);
int16_t rev_read(uint32_t reg_address, int32_t offset);
void rev_write(uint32_t reg_address, int32_t value);
void reverb_step(int32_t in_l, int32_t in_r, int write_enable);
/* The half-rate schedule: consumes one frame's reverb input, yields its contribution. */
void spu_reverb_frame(int32_t in_l, int32_t in_r, int32_t* out_l, int32_t* out_r);

/* ---- Events (spu_debug.c) ---- */
void spu_event_record(int kind, int voice, uint32_t addr);

/* ---- Shadow mixer (spu_shadow.c) ---- */
typedef struct SpuShadowVoice {
    int16_t x[4];
    float frac;
    int16_t env;
    int16_t vol_l, vol_r;
    uint8_t active;
} SpuShadowVoice;

typedef struct SpuShadowFrame {
    SpuShadowVoice voice[SPU_VOICE_COUNT];
    int16_t main_l, main_r;
    int32_t spu_on;
} SpuShadowFrame;

SpuShadowFrame* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);
/* Clears the tap for the call's first frames and switches it on or off. */
void spu_shadow_tap_begin(int on, int frames);
void spu_shadow_tap_set_count(int frames);
void spu_shadow_process(int16_t* out, int frames);

typedef struct ShadowVerifier {
    float ema[4];
    float canon_hist[1024][2];
    float shadow_hist[1024][2];
    uint32_t fill;
    uint32_t decim;
    int32_t strikes;
    float gain;
    uint8_t calibrated;
    float ratio_samples[3];
    uint32_t calib_count;
    uint8_t accepted;
    uint32_t required;
    uint32_t good_run;
    uint64_t rejections;
    char reason[160];
    float last_corr, last_ratio;
    uint8_t low_corr;
} ShadowVerifier;

void shadow_verifier_init(ShadowVerifier* v);
int shadow_verifier_judge(ShadowVerifier* v, float cl, float cr, float sl, float sr);

#ifdef __cplusplus
}
#endif

#endif
