// The resampling ring: polyphase windowed-sinc table, the ring writer (main thread, under the device
// lock) and the reader with its fill controller (device thread). No allocation after rab_init.
#include "resample_ring.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Converts 16-bit frames from one rate to another through a buffer whose drain speed is nudged to
// hold a steady delay. Set-up builds the filter table once; pushing stores floats and advances
// write_pos; pulling measures how far read_pos lags behind, corrects the step from that and
// interpolates each output frame. Both sides can move read_pos, since a full ring skips frames on
// push, so a push and a pull must not overlap.
constexpr double kPi = 3.14159265358979323846;

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Maps w from -1..1 onto the Blackman window: the centre gives 0.42 + 0.5 + 0.08 = 1 and the edges
// fall to 0. The negated test also returns 0 for NaN.
double blackman(double w) {
  if (!(w > -1.0 && w < 1.0)) return 0.0;
  return 0.42 - 0.5 * std::cos(kPi * (w + 1.0)) + 0.08 * std::cos(2.0 * kPi * (w + 1.0));
}

void build_table(RabState* st) {
  const RabConfig& c = st->cfg;
  // When the output rate is lower, the cutoff shrinks with it to hold back aliasing: 48000 to
  // 44100 gives 0.92 * 0.91875 = 0.845.
  const double cutoff = c.dst_rate < c.src_rate ? 0.92 * c.dst_rate / c.src_rate : 0.92;
  for (int p = 0; p < c.phases; ++p) {
    float* row = st->table + static_cast<size_t>(p) * c.taps;
    double sum = 0.0;
    for (int k = 0; k < c.taps; ++k) {
      // With 32 taps, k = 15 is the frame at the whole read position; at phase 256 of 512 its
      // distance is -0.5 and that of k = 16 is +0.5.
      const double x = (k + 1 - st->half_taps) - static_cast<double>(p) / c.phases;
      const double xc = x * cutoff;
      const double sinc = std::fabs(xc) < 1e-9 ? cutoff : std::sin(kPi * xc) / (kPi * xc) * cutoff;
      row[k] = static_cast<float>(sinc * blackman(x / st->half_taps));
      sum += row[k];
    }
    // Unity DC gain per phase keeps the level steady whatever the fractional position.
    if (sum > 1e-12) {
      for (int k = 0; k < c.taps; ++k) row[k] = static_cast<float>(row[k] / sum);
    }
  }
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* cfg) {
  if (!cfg) return;
  cfg->channels = 2;
  cfg->src_rate = 48000.0;
  cfg->dst_rate = 48000.0;
  cfg->taps = 32;
  cfg->phases = 512;
  cfg->target_ms = 180.0;
  cfg->capacity_ms = 280.0;
  cfg->kp = 0.02;
  cfg->ki = 0.0;
  cfg->max_adjust = 0.005;
  cfg->filter_ms = 75.0;
  cfg->slew_pct_per_s = 0.75;
  cfg->deadband_ms = 1.0;
  cfg->reserved_a = 12.0;
  cfg->reserved_b = 235.0;
}

// Arguments are checked before st is touched, so codes 1 to 5 leave it as it was. A state already
// in use needs rab_free first, because the memset drops its buffer pointers.
int rab_init(RabState* st, const RabConfig* cfg) {
  if (!st || !cfg) return 1;
  if (cfg->channels != 1 && cfg->channels != 2) return 2;
  if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
  if (cfg->phases < 16) return 4;
  if (!(cfg->src_rate > 0.0) || !(cfg->dst_rate > 0.0)) return 5;
  std::memset(st, 0, sizeof(*st));
  st->cfg = *cfg;
  st->half_taps = cfg->taps / 2;
  st->table = static_cast<float*>(std::calloc(
      static_cast<size_t>(cfg->phases) * static_cast<size_t>(cfg->taps), sizeof(float)));
  if (!st->table) return 6;
  build_table(st);
  // Keeps at least 40 ms of room above the target. The defaults give max(220, 280) = 280 ms, or
  // 13440 + 32 + 2 = 13474 frames at 48 kHz.
  const double span_ms = std::fmax(40.0 + cfg->target_ms, cfg->capacity_ms);
  st->capacity = static_cast<int64_t>(std::floor(span_ms * cfg->src_rate / 1000.0)) + cfg->taps + 2;
  st->ring = static_cast<float*>(std::calloc(
      static_cast<size_t>(st->capacity) * static_cast<size_t>(cfg->channels), sizeof(float)));
  if (!st->ring) {
    std::free(st->table);
    st->table = nullptr;
    return 7;
  }
  // Starts at 15 for 32 taps, so the first filter window begins exactly at frame 0.
  st->read_pos = st->half_taps - 1;
  st->step = cfg->src_rate / cfg->dst_rate;
  return 0;
}

void rab_free(RabState* st) {
  if (!st) return;
  std::free(st->table);
  std::free(st->ring);
  st->table = nullptr;
  st->ring = nullptr;
}

void rab_push(RabState* st, const int16_t* frames, int count) {
  if (!st || !st->ring || !frames || count <= 0) return;
  const int ch = st->cfg.channels;
  for (int n = 0; n < count; ++n) {
    // A full ring drops its oldest frame so the writer never blocks the guest.
    if (static_cast<double>(st->write_pos) - st->read_pos >=
        static_cast<double>(st->capacity - 1)) {
      st->read_pos += 1.0;
      ++st->overflows;
    }
    float* dst =
        st->ring + static_cast<size_t>(st->write_pos % static_cast<uint64_t>(st->capacity)) * ch;
    for (int c = 0; c < ch; ++c) dst[c] = static_cast<float>(frames[n * ch + c] * (1.0 / 32768.0));
    ++st->write_pos;
  }
  st->pushed += static_cast<uint64_t>(count);
}

double rab_fill_ms(const RabState* st) {
  if (!st || !(st->cfg.src_rate > 0.0)) return 0.0;
  const double frames = static_cast<double>(st->write_pos) - st->read_pos;
  return (frames > 0.0 ? frames : 0.0) * 1000.0 / st->cfg.src_rate;
}

void rab_pull(RabState* st, int16_t* out, int count) {
  if (!st || !out || count <= 0) return;
  const RabConfig& c = st->cfg;
  const int ch = c.channels;
  if (!st->ring || !st->table) {
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(count) * ch);
    return;
  }
  const double fill = rab_fill_ms(st);
  st->fill_ms = fill;
  // Output stays silent until the fill first reaches the target. The flag then stays set, so an
  // underrun resumes as soon as look-ahead is back.
  if (!st->primed && fill >= c.target_ms) st->primed = 1;

  const double dt_ms = clampd(count * 1000.0 / c.dst_rate, 0.1, 100.0);
  const double dt_s = dt_ms / 1000.0;
  double e = 0.0;
  if (!(fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms)) {
    // Relative error: 198 ms against a 180 ms target is 0.1, which a kp of 0.02 turns into reading
    // 0.2% faster once filtered.
    e = (fill - c.target_ms) / c.target_ms;
  }
  st->err_filtered += dt_ms / (c.filter_ms + dt_ms) * (e - st->err_filtered);
  double u = c.kp * st->err_filtered + st->integral;
  // While the output is pinned at a limit and the error pushes further the same way, the integral
  // is frozen so it cannot wind up.
  const bool saturated_high = u > c.max_adjust && st->err_filtered >= 0.0;
  const bool saturated_low = u < -c.max_adjust && st->err_filtered <= 0.0;
  if (!saturated_high && !saturated_low) {
    st->integral =
        clampd(st->integral + c.ki * dt_s * st->err_filtered, -c.max_adjust, c.max_adjust);
  }
  u = clampd(u, -c.max_adjust, c.max_adjust);
  const double max_slew = c.slew_pct_per_s / 100.0 * dt_s;
  st->adjust += clampd(u - st->adjust, -max_slew, max_slew);
  st->adjust_copy = st->adjust;
  st->step = (c.src_rate / c.dst_rate) * (1.0 + st->adjust);

  // Gain step for a 3 ms fade: 144 frames at 48 kHz.
  const double g = 1.0 / (c.dst_rate * 0.003);
  const bool primed = st->primed != 0;
  for (int n = 0; n < count; ++n) {
    float value[2] = {st->last[0], st->last[1]};
    double target = 0.0;
    if (primed) {
      const double fi = std::floor(st->read_pos);
      const int64_t i = static_cast<int64_t>(fi);
      if (static_cast<double>(i + st->half_taps) >= static_cast<double>(st->write_pos)) {
        ++st->underruns;  // not enough look-ahead: hold the last frame and fade out
      } else if (i - st->half_taps >= -1) {
        int phase = static_cast<int>((st->read_pos - fi) * c.phases);
        // The product can round up to the phase count, which would select a row past the table.
        if (phase > c.phases - 1) phase = c.phases - 1;
        const float* row = st->table + static_cast<size_t>(phase) * c.taps;
        for (int cc = 0; cc < ch; ++cc) {
          double acc = 0.0;
          for (int k = 0; k < c.taps; ++k) {
            int64_t f = (i - st->half_taps + 1 + k) % st->capacity;
            if (f < 0) f += st->capacity;
            acc += st->ring[static_cast<size_t>(f) * ch + cc] * row[k];
          }
          value[cc] = static_cast<float>(acc);
          st->last[cc] = value[cc];
        }
        // Advances only when a frame was produced, so an underrun keeps its place in the ring.
        st->read_pos += st->step;
        target = 1.0;
      }
    }
    if (st->gain < target) {
      st->gain = std::fmin(st->gain + g, target);
    } else if (st->gain > target) {
      st->gain = std::fmax(st->gain - g, target);
    }
    for (int cc = 0; cc < ch; ++cc) {
      long s = std::lrint(value[cc] * st->gain * 32768.0);
      // Full scale 1.0 becomes 32768, one above the int16 range, and the filter can overshoot as
      // well.
      if (s < -32768) s = -32768;
      if (s > 32767) s = 32767;
      out[n * ch + cc] = static_cast<int16_t>(s);
    }
  }
  st->pulled += static_cast<uint64_t>(count);
}

void rab_get_stats(const RabState* st, RabStats* out) {
  if (!st || !out) return;
  out->pushed = st->pushed;
  out->pulled = st->pulled;
  out->underruns = st->underruns;
  out->overflows = st->overflows;
  out->fill_ms = st->fill_ms;
  out->adjust = st->adjust_copy;
}

}  // extern "C"
