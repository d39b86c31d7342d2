// The flash guard over a kept copy of the last shown frame.
#include "flash_guard.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultLimit = 12;
// Counted in frames: each reversal of brightness restarts it, and frames without one run it down.
constexpr int32_t kFlashWindow = 44;
constexpr int32_t kMaxRunOutsideWindow = 2;

// The stride is in bytes and may include padding, so the row offset is added to a byte pointer.
uint32_t* row_of(uint32_t* pixels, int32_t y, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                     static_cast<size_t>(y) * stride);
}

// Means of bytes 0..2 over every second row and every fourth pixel.
void measure(uint32_t* pixels, int32_t w, int32_t h, int32_t stride, int32_t out[3]) {
  uint32_t sum[3] = {0, 0, 0}, n = 0;
  for (int32_t y = 0; y < h; y += 2) {
    const uint32_t* row = row_of(pixels, y, stride);
    for (int32_t x = 0; x < w; x += 4, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += (row[x] >> (8 * c)) & 0xFFu;
  }
  if (n == 0) n = 1;
  for (int c = 0; c < 3; ++c) out[c] = static_cast<int32_t>(sum[c] / n);
}

// The history is packed at width pixels per row, so padding in the source rows is dropped.
void copy_in(RecompFlashGuard* s, uint32_t* pixels, int32_t stride) {
  for (int32_t y = 0; y < s->height; ++y)
    std::memcpy(s->history + static_cast<size_t>(y) * s->width, row_of(pixels, y, stride),
                static_cast<size_t>(s->width) * 4);
}

int32_t absv(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

RecompFlashGuard* recomp_flash_guard_create(void) {
  auto* s = static_cast<RecompFlashGuard*>(std::calloc(1, sizeof(RecompFlashGuard)));
  // The zeroed block already means no history and no previous frame; the limit alone needs a
  // starting value.
  if (s) s->limit = kDefaultLimit;
  return s;
}

void recomp_flash_guard_destroy(RecompFlashGuard* s) {
  if (!s) return;
  std::free(s->history);
  std::free(s);
}

void recomp_flash_guard_set_limit(RecompFlashGuard* s, int32_t limit) {
  if (s) s->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int32_t recomp_flash_guard_get_limit(const RecompFlashGuard* s) { return s ? s->limit : 0; }

// Keeps the buffer, the limit and the statistics. The old pixels are no longer used, because the
// next frame is treated as the first.
void recomp_flash_guard_reset(RecompFlashGuard* s) {
  if (!s) return;
  s->has_previous = s->limited_run = s->last_polarity = s->window = 0;
}

// Answers 1 when the pixels were changed in place, 0 when the frame is left as it came. A limit of
// 0 turns the guard off.
int32_t recomp_flash_guard_apply(RecompFlashGuard* s, uint32_t* pixels, int32_t w, int32_t h,
                                 int32_t stride) {
  if (!s || !pixels || w <= 0 || h <= 0 ||
      static_cast<int64_t>(stride) < static_cast<int64_t>(w) * 4 || s->limit <= 0)
    return 0;
  if (!s->history || s->width != w || s->height != h) {
    uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The capacity is in pixels and does not shrink, so going back to a smaller frame needs no
    // allocation. If growing fails, the old buffer and size remain valid.
    if (s->capacity < need) {
      auto* grown = static_cast<uint32_t*>(std::realloc(s->history, need * sizeof(uint32_t)));
      if (!grown) return 0;
      s->history = grown;
      s->capacity = need;
    }
    s->width = w;
    s->height = h;
    recomp_flash_guard_reset(s);
  }
  ++s->frames;
  int32_t m[3];
  measure(pixels, w, h, stride, m);
  if (!s->has_previous) {
    if (s->window > 0) --s->window;
    std::memcpy(s->src_mean, m, sizeof m);
    copy_in(s, pixels, stride);
    std::memcpy(s->out_mean, m, sizeof m);
    s->has_previous = 1;
    s->limited_run = 0;
    return 0;
  }
  int32_t d[3], sum = 0, delta = 0;
  for (int c = 0; c < 3; ++c) {
    // Measured against the previous incoming frame, not the one shown, so the guard's own damping
    // does not hide a flash from detection.
    d[c] = m[c] - s->src_mean[c];
    sum += d[c];
    if (absv(d[c]) > delta) delta = absv(d[c]);
  }
  if (delta > s->max_delta) s->max_delta = delta;
  const int32_t w0 = s->window;
  // A flash is a large change followed by one in the opposite direction. With limit 12, means of
  // 100, 140, 100 give +1 and then -1, which opens the window. Changes whose channels cancel to a
  // sum of 0 are not counted.
  if (sum != 0 && delta >= s->limit) {
    int32_t p = sum > 0 ? 1 : -1;
    if (s->last_polarity != 0 && p != s->last_polarity) {
      // Reversals inside an open window extend it but belong to the same event.
      if (w0 == 0) ++s->flash_events;
      s->window = kFlashWindow;
    } else if (w0 > 0) {
      s->window = w0 - 1;
    }
    s->last_polarity = p;
  } else if (w0 > 0) {
    s->window = w0 - 1;
  }
  std::memcpy(s->src_mean, m, sizeof m);

  int32_t e = 0;
  for (int c = 0; c < 3; ++c)
    if (absv(m[c] - s->out_mean[c]) > e) e = absv(m[c] - s->out_mean[c]);
  // Compares with the last shown frame. Outside a flash window at most two frames in a row are
  // damped, so a lasting scene change appears in full on the third.
  if (e <= s->limit || (s->limited_run >= kMaxRunOutsideWindow && s->window == 0)) {
    s->limited_run = 0;
    copy_in(s, pixels, stride);
    std::memcpy(s->out_mean, m, sizeof m);
    return 0;
  }
  // The share of the change to let through, in 256ths. Limit 12 and a difference of 48 give 64, a
  // quarter of the way. The difference exceeds the limit here, so it cannot be zero.
  int32_t a = (s->limit * 256) / e;
  a = a < 1 ? 1 : a > 255 ? 255 : a;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = row_of(pixels, y, stride);
    uint32_t* hist = s->history + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = row[x], hp = hist[x], r = c & 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        int32_t cv = static_cast<int32_t>((c >> (8 * ch)) & 0xFF),
                hv = static_cast<int32_t>((hp >> (8 * ch)) & 0xFF);
        // An arithmetic shift: the step rounds toward minus infinity.
        int32_t step = (cv - hv) * a;
        // With a share of 64, a difference of +5 moves by 1 and -5 moves by -2.
        step = step >= 0 ? step >> 8 : -((-step + 255) >> 8);
        r |= static_cast<uint32_t>((hv + step) & 0xFF) << (8 * ch);
      }
      // The history takes the blended pixel, so the next frame is damped from what was really
      // shown.
      row[x] = hist[x] = r;
    }
  }
  // Measured again from the result, because rounding per pixel makes it differ from a computed
  // mean.
  measure(pixels, w, h, stride, s->out_mean);
  ++s->limited_run;
  ++s->limited_frames;
  return 1;
}

void recomp_flash_guard_get_stats(const RecompFlashGuard* s, RecompFlashGuardStats* out) {
  if (!out) return;
  // A null guard still gives a fully zeroed result.
  std::memset(out, 0, sizeof *out);
  if (!s) return;
  out->frames = s->frames;
  out->limited_frames = s->limited_frames;
  out->flash_events = s->flash_events;
  out->max_delta = static_cast<uint32_t>(s->max_delta);
  out->active = s->window > 0 ? 1 : 0;
}
