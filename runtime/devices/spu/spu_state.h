/* The SPU's public interface: start-up and on-demand rendering, the guest's register window and
 * DMA channel 4, the CD-audio input that the CD-ROM model fills, the save-state payload, the
 * debug views and event ring, and the optional float shadow mixer. Main thread only. Plain C. */
#ifndef PSX_SPU_STATE_H
#define PSX_SPU_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_VOICE_COUNT 24
#define SPU_SNAPSHOT_BYTES 3120u
#define SPU_EVENT_RING_ENTRIES (1u << 20)
#define SPU_CD_RING_FRAMES 352800u
#define SPU_RENDER_CHUNK_FRAMES 2048

/* SPU event kinds. */
enum {
    SPU_EV_KEYON = 1,
    SPU_EV_KEYOFF = 2,
    SPU_EV_END_STOP = 3,
    SPU_EV_END_LOOP = 4,
    SPU_EV_IRQ = 5
};

typedef struct SpuEvent {
    uint64_t seq;   /* the event's number */
    uint32_t frame; /* low 32 bits of the host frame counter */
    uint8_t kind;
    uint8_t v;      /* voice; 255 for the interrupt */
    uint16_t pitch; /* the voice's registers; 0 for voice numbers above 23 */
    uint32_t addr;
    uint16_t adsr_lo, adsr_hi;
    uint16_t vol_l, vol_r;
} SpuEvent;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase; /* low half of the pitch counter */
    uint16_t env;
    uint8_t env_phase;
    int16_t vol_cur_l, vol_cur_r;
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t ctrl;
    uint16_t main_l, main_r;
    uint32_t kon, koff;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t active_mask;
    uint8_t irq_flag;
    uint8_t reverb_on;
    uint32_t irq_addr;
    uint32_t reverb_mbase;
    uint32_t reverb_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t sweep_main;
} SpuGlobalState;

typedef struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask;
    int16_t main_l, main_r;
    int16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    uint32_t last_peak, peak;
    uint32_t cd_frames;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuShadowInfo {
    int32_t enabled;
    int32_t accepted;
    uint64_t rejections;
    float last_corr, last_ratio;
    float gain;
    char reason[160];
} SpuShadowInfo;

/* ---- Start-up and mixing ---- */
void spu_init(void);
/* Renders frames interleaved left/right signed 16-bit frames (44100 Hz) into out. */
void spu_render(int16_t* out, int frames);

/* ---- Guest view ---- */
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint16_t value);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);
uint16_t spu_ctrl_read(void);

/* ---- CD-audio input (filled by the CD-ROM model) ---- */
void spu_cd_audio_push(const int16_t* stereo_frames, int count);
void spu_cd_audio_reset(void);
/* Takes the oldest frame out (silence when empty); the queue's fill and lifetime counters. */
void spu_cd_audio_pop(int16_t* left, int16_t* right);
void spu_cd_audio_stats(uint32_t* fill, uint64_t* pushed, uint64_t* overflow, uint64_t* underflow);

/* ---- Save state: section 9 is the payload, section 10 the sound RAM ---- */
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t* buffer);
int spu_snapshot_read(const uint8_t* buffer, uint32_t length);
uint8_t* spu_get_ram_ptr(void);
uint8_t* spu_get_ram(void);
uint32_t spu_get_ram_bytes(void);
void spu_snapshot_part_digests(uint32_t* regs, uint32_t* voices, uint32_t* rest);

/* ---- Debug views ---- */
void spu_debug_info(SpuDebugInfo* out);
void spu_get_voice_state(int voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);
uint32_t spu_ram_peek(uint32_t address, void* dst, uint32_t length);
uint64_t spu_event_total(void);
int spu_event_get(SpuEvent* out, int n);
void spu_event_reset(void);

/* ---- Float shadow mixer ---- */
void spu_shadow_set_enabled(int flag);
int spu_shadow_enabled(void);
int spu_shadow_reset(void);
void spu_shadow_get_info(SpuShadowInfo* out);

#ifdef __cplusplus
}
#endif

#endif
