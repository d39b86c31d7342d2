// The resampling ring between the audio pump and the audio device: a float ring that the device
// thread drains through a windowed-sinc polyphase interpolator, trimming the ratio so that the fill
// stays near its target. Plain functions on a caller-owned RabState.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
  int32_t channels;  // 1 or 2
  double src_rate;   // Hz of the pushed frames
  double dst_rate;   // Hz of the pulled frames
  int32_t taps;      // even, at least 4
  int32_t phases;    // at least 16
  double target_ms;
  double capacity_ms;
  double kp;
  double ki;
  double max_adjust;
  double filter_ms;
  double slew_pct_per_s;
  double deadband_ms;
  double reserved_a;  // carried only (default 12.0)
  double reserved_b;  // carried only (default 235.0)
} RabConfig;

typedef struct RabState {
  RabConfig cfg;
  int32_t half_taps;
  float* table;  // phases x taps, one row per phase
  float* ring;   // capacity x channels, interleaved
  int64_t capacity;
  uint64_t write_pos;
  double read_pos;
  double step;
  double err_filtered;
  double adjust;
  double integral;
  double gain;
  int32_t primed;
  float last[2];
  uint64_t pushed;
  uint64_t pulled;
  uint64_t underruns;
  uint64_t overflows;
  double fill_ms;
  double adjust_copy;
} RabState;

typedef struct RabStats {
  uint64_t pushed;
  uint64_t pulled;
  uint64_t underruns;
  uint64_t overflows;
  double fill_ms;
  double adjust;
} RabStats;

void rab_config_defaults(RabConfig* cfg);
// 0 ok; 1 missing argument, 2 channels, 3 taps, 4 phases, 5 rate, 6 table allocation, 7 ring
// allocation.
int rab_init(RabState* st, const RabConfig* cfg);
void rab_free(RabState* st);
// Writer side: called with the device stream lock held.
void rab_push(RabState* st, const int16_t* frames, int count);
// Reader side: the device thread.
void rab_pull(RabState* st, int16_t* out, int count);
double rab_fill_ms(const RabState* st);
void rab_get_stats(const RabState* st, RabStats* out);

#ifdef __cplusplus
}
#endif
