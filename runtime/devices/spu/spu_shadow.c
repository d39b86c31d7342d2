/* SPU float shadow mixer: re-mixes the voices of each rendered chunk from the tap spu_render
 * fills (cubic Catmull-Rom interpolation in floating point) and lets a statistical verifier
 * compare it with the canonical integer mix over ~1.5 s windows. The shadow output replaces the
 * chunk only while the verifier trusts it; otherwise the canonical mix stands. Main thread. */
#include "spu_internal.h"
#include "psx_env.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Works chunk by chunk: the tap is opened, filled and given its frame count, then
   spu_shadow_process mixes it again and feeds both mixes to the verifier. The verifier reduces
   them to smoothed loudness curves, judges each full window by level ratio and correlation, and
   moves between accepted and not accepted. Its state is static and carries over from chunk to
   chunk, so spu_shadow_reset has to run before the first one to give the gain its starting value
   of 1. */
#define SHADOW_WINDOW 1024u
/* One point per 64 frames makes a window of 1024 * 64 = 65536 frames, about 1.49 s at 44100 Hz. */
#define SHADOW_DECIM 64u
/* Largest delay searched, in points: 56 * 64 = 3584 frames, about 81 ms. Correlation uses only
   1024 - 56 = 968 points so that no lag reads past the window. */
#define SHADOW_LAG_MAX 56
#define SHADOW_CORR_POINTS (SHADOW_WINDOW - SHADOW_LAG_MAX)

static int s_cfg;
/* -1 means undecided: spu_shadow_enabled settles it on the next call and keeps the answer until
   spu_shadow_set_enabled clears it. */
static int s_enabled = -1;
static SpuShadowFrame s_shadow_tap[SPU_RENDER_CHUNK_FRAMES];
static int s_shadow_tap_frame;
static int s_shadow_tap_on;
static ShadowVerifier s_verifier;
static SpuShadowInfo s_info;
static float s_shadow_l[SPU_RENDER_CHUNK_FRAMES], s_shadow_r[SPU_RENDER_CHUNK_FRAMES];

/* Sets only the fallback: PSX_AUDIO_SHADOW, when present, overrides this flag. */
void spu_shadow_set_enabled(int flag) {
    s_cfg = flag != 0;
    s_enabled = -1;
}

/* "1", "on", "true", "yes" switch the shadow mix on; "off" and everything else switch it off.
 * "on" and "off" share their first letter, so an 'o' alone decides nothing: the second letter
 * must be 'n'. */
static int env_switch_on(const char* v) {
    switch (v[0]) {
    case '1':
    case 't':
    case 'T':
    case 'y':
    case 'Y': return 1;
    case 'o':
    case 'O': return v[1] == 'n' || v[1] == 'N';
    default: return 0;
    }
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const char* v = psx_env("PSX_AUDIO_SHADOW");
        s_enabled = v ? env_switch_on(v) : s_cfg;
    }
    return s_enabled;
}

void shadow_verifier_init(ShadowVerifier* v) {
    memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required = 1;
}

int spu_shadow_reset(void) {
    shadow_verifier_init(&s_verifier);
    memset(&s_info, 0, sizeof s_info);
    int on = spu_shadow_enabled();
    s_info.enabled = on;
    s_info.gain = 1.0f;
    return on;
}

SpuShadowFrame* spu_shadow_tap_buffer(void) { return s_shadow_tap; }
int spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

/* Clears just the frames about to be rendered, so a voice that is not filled in reads as inactive.
   The count stays 0 until spu_shadow_tap_set_count, and spu_shadow_process does nothing while it
   is 0. */
void spu_shadow_tap_begin(int on, int frames) {
    s_shadow_tap_on = on;
    s_shadow_tap_frame = 0;
    if (on && frames > 0) {
        if (frames > SPU_RENDER_CHUNK_FRAMES) frames = SPU_RENDER_CHUNK_FRAMES;
        memset(s_shadow_tap, 0, sizeof s_shadow_tap[0] * (size_t)frames);
    }
}

/* The count must not exceed SPU_RENDER_CHUNK_FRAMES, since it bounds the indexing of the tap and
   of the shadow buffers. */
void spu_shadow_tap_set_count(int frames) { s_shadow_tap_frame = frames; }

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

/* ---- Verifier ------------------------------------------------------------------------------ */

static float mean_of(const float (*h)[2], uint32_t first, uint32_t n, int ch) {
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += h[first + i][ch];
    return (float)(s / n);
}

/* Pearson correlation of one channel between canonical points from 56 and shadow points from lag;
 * returns 0 when either side is flat. */
static int pearson(const ShadowVerifier* v, int ch, uint32_t lag, double* r) {
    double mc = mean_of(v->canon_hist, SHADOW_LAG_MAX, SHADOW_CORR_POINTS, ch);
    double ms = mean_of(v->shadow_hist, lag, SHADOW_CORR_POINTS, ch);
    double sxy = 0, sxx = 0, syy = 0;
    for (uint32_t i = 0; i < SHADOW_CORR_POINTS; ++i) {
        /* The canonical side stays fixed while the shadow side slides: at lag 56 both start at the
           same point, at lag 0 shadow point i meets canonical point i + 56. Only a canonical mix
           that trails the shadow is searched for. */
        double x = v->canon_hist[SHADOW_LAG_MAX + i][ch] - mc;
        double y = v->shadow_hist[lag + i][ch] - ms;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    if (sxx <= 1e-12 || syy <= 1e-12) return 0;
    *r = sxy / sqrt(sxx * syy);
    return 1;
}

enum { JUDGE_NONE = 0, JUDGE_GOOD = 1, JUDGE_BAD = 2 };
enum { CLASS_GOOD, CLASS_BAD, CLASS_WEAK, CLASS_CALIBRATE };

/* Tolerates two strikes; the third withdraws acceptance. Each rejection doubles the run of good
   windows needed to return, from 1 to 2, 4, 8 and at most 16. */
static void strike(ShadowVerifier* v, float corr, float ratio) {
    if (++v->strikes <= 2) return;
    snprintf(
        v->reason, sizeof v->reason,
        "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
        (double)corr, (double)ratio);
    v->required = v->required * 2u > 16u ? 16u : v->required * 2u;
    v->accepted = 0;
    v->good_run = 0;
    v->strikes = 0;
    ++v->rejections;
}

/* Keeps the last three level ratios and sets the gain once each lies within 10% of their mean. The
   ratios already include the current gain, hence the division: three ratios of 0.5 at gain 1 give
   1 / 0.5 = 2. */
static void calibration_sample(ShadowVerifier* v, float u) {
    v->ratio_samples[v->calib_count % 3u] = u;
    ++v->calib_count;
    if (v->calib_count < 3u) return;
    float m = (v->ratio_samples[0] + v->ratio_samples[1] + v->ratio_samples[2]) / 3.0f;
    /* The negated less-than makes a NaN ratio count as disagreement too. */
    for (int i = 0; i < 3; ++i)
        if (!(fabsf(v->ratio_samples[i] / m - 1.0f) < 0.1f)) return;
    float g = v->gain / m;
    v->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
    v->calibrated = 1;
    v->strikes = 0;
}

/* Until calibrated, a flat or well-correlated window may be off in level: a ratio of 0.7 goes to
   calibration for the first six samples and counts as good after that. Windows that match poorly,
   and all windows once calibrated, face the wide 0.55-1.6 band and then the correlation test. */
static int classify(const ShadowVerifier* v, int flat, int have_corr, float corr, float u) {
    if (!v->calibrated && (flat || (have_corr && corr >= 0.7f))) {
        if (u >= 0.85f && u <= 1.15f) return CLASS_GOOD;
        if (u < 0.2f || u > 5.0f) return CLASS_BAD;
        if (v->calib_count < 6u) return CLASS_CALIBRATE;
        return (u < 0.55f || u > 1.6f) ? CLASS_BAD : CLASS_GOOD;
    }
    if (u < 0.55f || u > 1.6f) return CLASS_BAD;
    if (!have_corr || corr < 0.5f) return CLASS_WEAK;
    return CLASS_GOOD;
}

static int judge_window(ShadowVerifier* v) {
    /* Restarted first, so that each return path, silence included, begins a fresh window. */
    v->fill = 0;
    float c = (mean_of(v->canon_hist, 0, SHADOW_WINDOW, 0) +
               mean_of(v->canon_hist, 0, SHADOW_WINDOW, 1)) /
              2.0f;
    if (c < 0.002f) return JUDGE_NONE; /* silence says nothing */
    float u = (mean_of(v->shadow_hist, 0, SHADOW_WINDOW, 0) +
               mean_of(v->shadow_hist, 0, SHADOW_WINDOW, 1)) /
              2.0f / c;

    double var = 0;
    for (int ch = 0; ch < 2; ++ch) {
        double m = mean_of(v->canon_hist, 0, SHADOW_WINDOW, ch);
        for (uint32_t i = 0; i < SHADOW_WINDOW; ++i) {
            double d = v->canon_hist[i][ch] - m;
            var += d * d;
        }
    }
    var /= SHADOW_WINDOW;
    int flat = var <= 1e-10;
    int have_corr = 0;
    float corr = 0.0f;
    /* A steady level has no shape to correlate, so it counts as a full match and the level ratio
       decides. */
    if (flat) {
        have_corr = 1;
        corr = 1.0f;
    } else {
        double best = 0;
        /* Starts at no delay and walks toward the largest, keeping the best value. A channel that
           is flat on either side is left out of the average instead of pulling it down. */
        for (int lag = SHADOW_LAG_MAX; lag >= 0; lag -= 2) {
            double sum = 0, r;
            int counted = 0;
            for (int ch = 0; ch < 2; ++ch)
                if (pearson(v, ch, (uint32_t)lag, &r)) {
                    sum += r;
                    ++counted;
                }
            if (!counted) continue;
            double value = sum / counted;
            if (!have_corr || value > best) best = value;
            have_corr = 1;
        }
        corr = have_corr ? (float)best : 0.0f;
    }
    v->last_corr = corr;
    v->last_ratio = u;

    switch (classify(v, flat, have_corr, corr, u)) {
    case CLASS_CALIBRATE: calibration_sample(v, u); return JUDGE_NONE;
    case CLASS_GOOD:
        if (!v->accepted) {
            if (++v->good_run >= v->required) {
                v->accepted = 1;
                v->strikes = 0;
            }
        } else if (v->strikes) {
            /* A good window cancels one earlier strike, so scattered bad windows do not add up to
               a rejection. */
            --v->strikes;
        }
        v->low_corr = 0;
        return JUDGE_GOOD;
    case CLASS_WEAK:
        v->low_corr = 1;
        /* fall through */
    default:
        if (!v->accepted)
            v->good_run = 0;
        else
            strike(v, corr, u);
        return JUDGE_BAD;
    }
}

/* Compares loudness, not waveforms: each input is rectified and smoothed over roughly 1 / 0.0075 =
   133 frames, and every 64th value becomes a window point. A verdict other than JUDGE_NONE can
   come only on the frame that fills the window. */
int shadow_verifier_judge(ShadowVerifier* v, float cl, float cr, float sl, float sr) {
    const float in[4] = {cl, cr, sl, sr};
    for (int i = 0; i < 4; ++i) v->ema[i] += (fabsf(in[i]) - v->ema[i]) * 0.0075f;
    if (++v->decim < SHADOW_DECIM) return JUDGE_NONE;
    v->decim = 0;
    v->canon_hist[v->fill][0] = v->ema[0];
    v->canon_hist[v->fill][1] = v->ema[1];
    v->shadow_hist[v->fill][0] = v->ema[2];
    v->shadow_hist[v->fill][1] = v->ema[3];
    if (++v->fill < SHADOW_WINDOW) return JUDGE_NONE;
    return judge_window(v);
}

/* ---- Shadow mix ---------------------------------------------------------------------------- */

static float catmull_rom(const int16_t x[4], float t) {
    /* The curve passes through the middle pair: t = 0 gives y1 and t = 1 gives y2, while y0 and y3
       only shape the slopes. */
    float y0 = x[0] / 32768.0f, y1 = x[1] / 32768.0f, y2 = x[2] / 32768.0f, y3 = x[3] / 32768.0f;
    return (((1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3) * t +
             (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) *
                t +
            (0.5f * y2 - 0.5f * y0)) *
               t +
           y1;
}

static void shadow_mix_frame(const SpuShadowFrame* f, float gain, float* out_l, float* out_r) {
    float l = 0.0f, r = 0.0f;
    if (f->spu_on) {
        for (int k = 0; k < SPU_VOICE_COUNT; ++k) {
            const SpuShadowVoice* sv = &f->voice[k];
            if (!sv->active) continue;
            float v = catmull_rom(sv->x, sv->frac) * sv->env / 32768.0f;
            l += v * sv->vol_l / 16384.0f;
            r += v * sv->vol_r / 16384.0f;
        }
        l = l * f->main_l / 16384.0f;
        r = r * f->main_r / 16384.0f;
    }
    *out_l = l * gain;
    *out_r = r * gain;
}

static int16_t to_sample(float s) {
    float v = s * 32768.0f; /* the cast truncates toward zero */
    /* Tested before the cast, because converting a float outside the int16_t range is undefined in
       C. */
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return (int16_t)v;
}

/* The whole chunk is mixed with the gain it starts with, so a gain set by calibration takes effect
   in the next chunk. Frames beyond the tap count keep the canonical mix. */
void spu_shadow_process(int16_t* out, int frames) {
    if (!out || !s_shadow_tap_on || s_shadow_tap_frame <= 0 || frames <= 0) return;
    int n = s_shadow_tap_frame < frames ? s_shadow_tap_frame : frames;
    ShadowVerifier* v = &s_verifier;
    for (int i = 0; i < n; ++i)
        shadow_mix_frame(&s_shadow_tap[i], v->gain, &s_shadow_l[i], &s_shadow_r[i]);
    int was_accepted = v->accepted;
    /* Has to run before out is overwritten, as out still holds the canonical mix here. */
    for (int i = 0; i < n; ++i)
        shadow_verifier_judge(v, out[2 * i] / 32768.0f, out[2 * i + 1] / 32768.0f, s_shadow_l[i],
                              s_shadow_r[i]);
    s_info.enabled = 1;
    s_info.accepted = v->accepted;
    s_info.rejections = v->rejections;
    s_info.last_corr = v->last_corr;
    s_info.last_ratio = v->last_ratio;
    s_info.gain = v->gain;
    /* Reports a rejection once: the text moves to s_info, where it stays until the next rejection
       or a reset, and the verifier's copy is emptied. */
    if (was_accepted && !v->accepted && v->reason[0]) {
        fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n",
                v->reason);
        _Static_assert(sizeof s_info.reason == sizeof v->reason, "reason buffers differ");
        memcpy(s_info.reason, v->reason, sizeof s_info.reason);
        s_info.reason[sizeof s_info.reason - 1] = '\0';
        v->reason[0] = '\0';
    }
    if (!v->accepted) return;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = to_sample(s_shadow_l[i]);
        out[2 * i + 1] = to_sample(s_shadow_r[i]);
    }
}
