/* Audio trace: always-on counters of the audio path. Four PCM taps (SPU output, CD input, host
 * block, SPU voices-only mix), a ring of audio events and the host pump's health counters.
 * Written by the SPU, the CD-ROM audio paths, DMA and the host audio pump; nothing here changes
 * the sound. Plain C. */
#ifndef PSX_AUDIO_TRACE_H
#define PSX_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_TRACE_TAPS 4
#define AUDIO_TRACE_RING_ENTRIES (1u << 19)
#define AUDIO_TRACE_AUDIBLE_LEVEL 256

/* Taps. */
enum { AUDIO_TAP_SPU_OUT = 0, AUDIO_TAP_CD_IN = 1, AUDIO_TAP_HOST = 2, AUDIO_TAP_SPU_VOICES = 3 };

/* Event kinds (names as audio_trace_kind_name gives them). */
enum {
    AUDIO_EV_REG = 1,      /* SPU register write: a = address, b = value */
    AUDIO_EV_RENDER = 2,   /* pump call: a = frames rendered, b = queue depth */
    AUDIO_EV_SKIP = 3,     /* pump skip */
    AUDIO_EV_UNDERRUN = 4, /* device underrun */
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,    /* a = low 32 bits of the guest cycle count, b = CD ring fill */
    AUDIO_EV_DMA = 8,        /* SPU DMA write: a = words, b = start address */
    AUDIO_EV_XA_ZERO = 9,    /* CD-ROM audio sector detail */
    AUDIO_EV_SINK_DROP = 10, /* frames rendered and discarded while fast-forwarding */
    AUDIO_EV_DMA_READ = 11   /* SPU DMA read: a = words, b = start address */
};

typedef struct AudioTraceEvent {
    uint64_t seq;   /* the event's number */
    uint64_t smp;   /* tap 0's frames when recorded */
    uint32_t frame; /* last noted host frame */
    uint16_t kind;
    uint16_t zero;
    uint32_t a;
    uint32_t b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t tap_frames[AUDIO_TRACE_TAPS];
    uint64_t tap_nonzero[AUDIO_TRACE_TAPS];
    uint64_t tap_audible[AUDIO_TRACE_TAPS];
    uint32_t tap_peak[AUDIO_TRACE_TAPS];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater; /* 0 while no RENDER event was seen */
    uint64_t mutes;
    uint64_t unmutes;
    uint64_t events_total;
} AudioTraceStats;

void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, uint32_t rate);
uint32_t audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint32_t frame);
/* Accounts count interleaved stereo frames on a tap. */
void audio_trace_pcm(int tap, const int16_t* stereo, int count);
void audio_trace_event(int kind, uint32_t a, uint32_t b);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
/* Copies the newest min(n, total, ring size) events, oldest first; returns the count. */
int audio_trace_events_get(AudioTraceEvent* out, int n);
/* Would write frames start .. start + count - 1 of a tap to a WAV file and return the frames
 * written; there is no WAV capture, so it always answers -1. */
int64_t audio_trace_dump_wav(int tap, const char* path, int64_t start, int64_t count);
/* "REG" .. "SINK_DROP" for kinds 1-10; "?" for 0 and anything above 10. */
const char* audio_trace_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
