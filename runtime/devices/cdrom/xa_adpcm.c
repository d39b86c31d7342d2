/* XA-ADPCM audio of the CD-ROM controller: sector selection (mode, mute, filter, coding), the
 * 4-bit ADPCM decode of the 18 sound groups with the stream's history, linear resampling to
 * 44100 Hz, the 2x2 volume matrix shared with CD-DA, and delivery into the SPU's CD-audio input. */
#include <string.h>

#include "audio_trace.h"
#include "cdrom_internal.h"
#include "spu_state.h"

/* Turns a raw XA sector into 44100 Hz stereo frames for the SPU. maybe_deliver_xa_audio decides
   whether the sector is wanted, then decodes, resamples, applies the volumes and pushes the
   result, in that order. The decoder's history lives in g_cd and continues from one sector to the
   next, so the sectors of a stream have to be delivered in sequence. Mono is doubled to two
   channels while decoding, which lets the later steps deal with stereo frames only. */
static const int32_t kXaPos[5] = {0, 60, 115, 98, 122};
/* Weights in 64ths for the two previous samples: filter 1 predicts 60/64 of the last one, and
   filter 2 takes 115/64 of it minus 52/64 of the one before. */
static const int32_t kXaNeg[5] = {0, 0, -52, -55, -60};

static int16_t clamp16(int32_t v) {
    return (int16_t)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

/* One sound unit of 28 samples; `stride` 2 writes every other int16 (one channel of a frame). */
static void decode_unit(const uint8_t* group, uint8_t param, int byte_index, int high_nibble,
                        int32_t hist[2], int16_t* out, int stride) {
    const int range = param & 0x0F;
    const int shift = 12 - range < 0 ? 0 : 12 - range; /* ranges 13-15 act as 12 */
    const int filter = (param >> 4) & 3;
    const int32_t k0 = kXaPos[filter], k1 = kXaNeg[filter];
    int32_t s1 = hist[0], s2 = hist[1];
    for (int w = 0; w < 28; ++w) {
        /* A group has 16 header bytes, then 28 words of 4 bytes, 128 in all. Each unit reads one
           nibble of the same byte in every word. */
        const uint8_t b = group[16 + w * 4 + byte_index];
        const int nib = high_nibble ? (b >> 4) : (b & 0x0F);
        /* Sign-extends the 4-bit value: 15 becomes -1 and 8 becomes -8. */
        const int32_t n = nib >= 8 ? nib - 16 : nib;
        /* Arithmetic right shift: the prediction rounds toward minus infinity. */
        const int32_t predicted = (s1 * k0 + s2 * k1 + 32) >> 6;
        /* Multiplies because shifting a negative number left is undefined in C. With range 4 the
           shift is 8, so a nibble of -1 contributes -256. */
        const int16_t sample = clamp16(n * (1 << shift) + predicted);
        out[w * stride] = sample;
        /* The history takes the clamped sample, so an overshoot is not carried into later
           predictions. */
        s2 = s1;
        s1 = sample;
    }
    hist[0] = s1;
    hist[1] = s2;
}

/* Reads 2328 bytes of frame: 24 in front of the groups and 18 times 128. Stereo yields 18 * 4 * 28
   = 2016 frames and mono 18 * 8 * 28 = 4032, so out needs room for twice that many samples. */
int cdrom_xa_decode_sector(const uint8_t* frame, int stereo, int32_t hist_l[2], int32_t hist_r[2],
                           int16_t* out) {
    int frames = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = frame + 24 + g * 128;
        if (stereo) {
            for (int k = 0; k < 4; ++k) {
                int16_t* dst = out + (size_t)frames * 2;
                /* In stereo the low nibble of a byte is the left channel and the high nibble the
                   right, each with its own parameter byte. */
                decode_unit(group, group[4 + 2 * k], k, 0, hist_l, dst, 2);
                decode_unit(group, group[5 + 2 * k], k, 1, hist_r, dst + 1, 2);
                frames += 28;
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                int16_t* dst = out + (size_t)frames * 2;
                /* Mono plays the eight units one after another: unit 5 uses parameter byte
                   group[9] and the high nibble of byte 2 in each word. */
                decode_unit(group, group[4 + u], u / 2, u & 1, hist_l, dst, 2);
                for (int w = 0; w < 28; ++w) dst[w * 2 + 1] = dst[w * 2];
                frames += 28;
            }
        }
    }
    /* Mono advances only the left history; the copy keeps both sides equal. */
    if (!stereo) {
        hist_r[0] = hist_l[0];
        hist_r[1] = hist_l[1];
    }
    return frames;
}

/* phase is the position between two input frames in 44100ths. At 18900 Hz it runs 0, 18900, 37800,
   then 12600 with the input moved on by one. Each output moves the input by at most one frame, so
   source_rate must not exceed 44100. */
int cdrom_xa_resample(const int16_t* in, int in_frames, int source_rate, int16_t* out) {
    if (in_frames <= 0 || source_rate <= 0) return 0;
    int i = 0, o = 0, phase = 0;
    while (o < CDROM_XA_MAX_RESAMPLED) {
        const int16_t* cur = in + (size_t)i * 2;
        /* The last frame has no successor in this sector and is blended with itself, so it is
           held. */
        const int16_t* next = (i + 1 < in_frames) ? cur + 2 : cur;
        for (int c = 0; c < 2; ++c)
            out[(size_t)o * 2 + c] =
                (int16_t)(cur[c] + ((int32_t)next[c] - cur[c]) * phase / 44100);
        ++o;
        phase += source_rate;
        if (phase >= 44100) {
            phase -= 44100;
            if (++i >= in_frames) break;
        }
    }
    return o;
}

/* 0x80 is full volume, as x * 128 >> 7 gives x, and the identity setting returns early. vol holds
   left to left, left to right, right to left, right to right. */
void cdrom_apply_volume_matrix(int16_t* frames, int count, const uint8_t vol[4]) {
    if (vol[0] == 0x80 && vol[1] == 0 && vol[2] == 0 && vol[3] == 0x80) return;
    for (int i = 0; i < count; ++i) {
        /* Both inputs are read before either is overwritten, since the mix happens in place. */
        const int32_t l = frames[i * 2], r = frames[i * 2 + 1];
        frames[i * 2] = clamp16(((l * vol[0]) >> 7) + ((r * vol[2]) >> 7));
        frames[i * 2 + 1] = clamp16(((l * vol[1]) >> 7) + ((r * vol[3]) >> 7));
    }
}

/* Runs of more than 63 silent frames go to the audio trace: they show gaps in a stream. */
static void report_zero_runs(const int16_t* frames, int count, int32_t lba, uint32_t tag) {
    int start = -1;
    /* Goes one step past the end, where zero is false, so a silent run reaching the last frame is
       closed and reported too. */
    for (int i = 0; i <= count; ++i) {
        const int zero = i < count && frames[i * 2] == 0 && frames[i * 2 + 1] == 0;
        if (zero && start < 0) start = i;
        if (!zero && start >= 0) {
            const int run = i - start;
            if (run > 63) {
                /* The length has 14 bits in the trace word with the start above it, so longer runs
                   are capped to keep the two apart. */
                const uint32_t len = run > 0x3FFF ? 0x3FFFu : (uint32_t)run;
                audio_trace_event(AUDIO_EV_XA_ZERO, (uint32_t)lba,
                                  (len | (uint32_t)start << 14) + tag);
            }
            start = -1;
        }
    }
}

int maybe_deliver_xa_audio(const uint8_t* frame, int32_t lba, uint8_t mode_byte, uint8_t file,
                           uint8_t channel, uint8_t submode, uint8_t coding) {
    /* These cases return without a trace. The submode test requires both bits of 0x44, and a muted
       sector is not decoded, so the history stands still meanwhile. */
    if (!(g_cd.mode_reg & CD_MODE_XA_ADPCM) || g_cd.cd_muted || mode_byte != 2 ||
        (submode & 0x44u) != 0x44u)
        return 0;
    const uint32_t id = (uint32_t)file << 16 | (uint32_t)channel << 8 | coding;
    if ((g_cd.mode_reg & CD_MODE_XA_FILTER) &&
        (file != g_cd.filter_file || channel != g_cd.filter_channel)) {
        trace_cdrom(CD_TR_XA_SKIP, 0, id, 0);
        return 0;
    }
    /* Coding 0x05 gives rate code 1 and width code 0, which is stereo at 18900 Hz. Other width
       codes are refused because decode_unit reads 4-bit samples only. */
    const int rate_bits = (coding >> 2) & 3, bits = (coding >> 4) & 3;
    if (rate_bits > 1 || bits != 0) {
        trace_cdrom(CD_TR_XA_UNSUP, 0, id, 0);
        return 0;
    }
    const int stereo = coding & 1;
    const int rate = rate_bits == 0 ? 37800 : 18900;
    /* A change of file, channel or coding starts a new stream. Its first prediction must not build
       on samples of another one, so the history is zeroed. */
    if (!(g_cd.xa_stream_active && g_cd.xa_stream_file == file &&
          g_cd.xa_stream_channel == channel && g_cd.xa_stream_coding == coding)) {
        g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
        g_cd.xa_stream_file = file;
        g_cd.xa_stream_channel = channel;
        g_cd.xa_stream_coding = coding;
        g_cd.xa_stream_active = 1;
    }
    int16_t decoded[CDROM_XA_MAX_DECODED * 2];
    int16_t out[CDROM_XA_MAX_RESAMPLED * 2];
    const int n = cdrom_xa_decode_sector(frame, stereo, g_cd.xa_hist_l, g_cd.xa_hist_r, decoded);
    report_zero_runs(decoded, n, lba, 0);
    const int m = cdrom_xa_resample(decoded, n, rate, out);
    cdrom_apply_volume_matrix(out, m, g_cd.cd_decode_vol);
    /* The tag marks runs found after resampling and mixing. It lies above the packed start, which
       stays below 9408 here, the most frames a sector can resample to. */
    report_zero_runs(out, m, lba, 0x10000000u);
    spu_cd_audio_push(out, m);
    trace_cdrom(CD_TR_XA_AUDIO, 0,
                (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)coding << 8 |
                    ((uint32_t)(m >> 5) & 0xFFu),
                0);
    return 1;
}
