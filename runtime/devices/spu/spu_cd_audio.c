/* SPU CD-audio input: the eight-second ring of 44100 Hz stereo frames that the CD-ROM model fills
 * with decoded XA-ADPCM and CD-DA audio and the mixer drains one frame per rendered frame. A full
 * ring drops its oldest frames; an empty one yields silence. Not part of the save state. */
#include "spu_internal.h"

#include "audio_trace.h"
#include "cpu_state.h"

static int16_t cd_ring[SPU_CD_RING_FRAMES][2];
static uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
static uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

void spu_cd_audio_reset(void) {
    cd_read_pos = 0;
    cd_write_pos = 0;
    cd_frame_count = 0;
    cd_push_frames = 0;
    cd_overflow_frames = 0;
    cd_underflow_frames = 0;
}

void spu_cd_audio_push(const int16_t* stereo_frames, int count) {
    if (!stereo_frames || count <= 0) return;
    uint32_t n = (uint32_t)count;
    if (n > SPU_CD_RING_FRAMES) {
        cd_overflow_frames += n - SPU_CD_RING_FRAMES;
        stereo_frames += 2u * (n - SPU_CD_RING_FRAMES);
        n = SPU_CD_RING_FRAMES;
    }
    if (cd_frame_count + n > SPU_CD_RING_FRAMES) {
        uint32_t excess = cd_frame_count + n - SPU_CD_RING_FRAMES;
        cd_overflow_frames += excess;
        cd_read_pos = (cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        cd_frame_count = SPU_CD_RING_FRAMES - n;
    }
    for (uint32_t i = 0; i < n; ++i) {
        cd_ring[cd_write_pos][0] = stereo_frames[2 * i];
        cd_ring[cd_write_pos][1] = stereo_frames[2 * i + 1];
        cd_write_pos = (cd_write_pos + 1u) % SPU_CD_RING_FRAMES;
    }
    cd_frame_count += n;
    cd_push_frames += n;
    audio_trace_pcm(AUDIO_TAP_CD_IN, stereo_frames, (int)n);
    audio_trace_event(AUDIO_EV_CD_PUSH, (uint32_t)psx_get_cycle_count(), cd_frame_count);
}

void spu_cd_audio_pop(int16_t* left, int16_t* right) {
    if (cd_frame_count) {
        *left = cd_ring[cd_read_pos][0];
        *right = cd_ring[cd_read_pos][1];
        cd_read_pos = (cd_read_pos + 1u) % SPU_CD_RING_FRAMES;
        --cd_frame_count;
        return;
    }
    *left = 0;
    *right = 0;
    if ((spu_reg_at(SPU_A_CTRL) & SPU_CTRL_CD_ENABLE) && cd_push_frames) ++cd_underflow_frames;
}

void spu_cd_audio_stats(uint32_t* fill, uint64_t* pushed, uint64_t* overflow, uint64_t* underflow) {
    if (fill) *fill = cd_frame_count;
    if (pushed) *pushed = cd_push_frames;
    if (overflow) *overflow = cd_overflow_frames;
    if (underflow) *underflow = cd_underflow_frames;
}
