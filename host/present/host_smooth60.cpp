// 60-fps smoothing. Unchanged frames (the common case of 30-fps content) cost one sampled hash
// and one comparison; the blend writes the staged buffer in place.
#include "host_smooth60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_settings.h"

namespace {

constexpr uint64_t kSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kPrime = 0x100000001B3ull;

struct Smooth60State {
  std::vector<uint32_t> previous;
  uint64_t key = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t valid = 0;
  uint8_t repeat_seen = 0;
  uint8_t announced = 0;
};
Smooth60State g_smooth_60_state;

// Pixels above 8191 are sampled: every (n >> 12)-th from pixel 0.
size_t sample_step(size_t n) { return n <= 8191 ? 1 : (n >> 12); }

uint64_t picture_key(const uint32_t* px, size_t n) {
  uint64_t h = kSeed;
  const size_t step = sample_step(n);
  for (size_t i = 0; i < n; i += step) h = (h ^ px[i]) * kPrime;
  return (static_cast<uint64_t>(n) ^ h) * kPrime;
}

void store(const uint32_t* px, size_t n, uint64_t key) {
  Smooth60State& s = g_smooth_60_state;
  s.previous.assign(px, px + n);
  s.key = key;
}

// A scene cut: more than three quarters of the compared pixels changed by more than 320 (sum of
// the channel differences) and the mean change is above 360.
bool is_cut(const uint32_t* cur, const uint32_t* old, size_t n) {
  const size_t step = sample_step(n);
  uint64_t c = 0, s = 0, g = 0;
  for (size_t i = 0; i < n; i += step) {
    const uint32_t a = cur[i], b = old[i];
    const int d =
        std::abs(static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF)) +
        std::abs(static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF)) +
        std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF));
    if (d > 320) ++c;
    s += static_cast<uint64_t>(d);
    ++g;
  }
  return !(3 * g >= 4 * c || 360 * g >= s);
}

}  // namespace

extern "C" {

void smooth_60_reset(void) {
  Smooth60State& s = g_smooth_60_state;
  s.previous.clear();
  s.key = 0;
  s.width = s.height = 0;
  s.valid = 0;
  s.repeat_seen = 0;
}

void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, int eligible) {
  Smooth60State& s = g_smooth_60_state;
  if (!eligible || !pixels || !host_settings().smooth_60fps) {
    if (s.valid) smooth_60_reset();
    return;
  }
  const size_t n = static_cast<size_t>(width) * height;
  if (n == 0) {
    smooth_60_reset();
    return;
  }
  const uint64_t key = picture_key(pixels, n);
  if (!s.valid || s.width != width || s.height != height) {
    store(pixels, n, key);
    s.width = width;
    s.height = height;
    s.valid = 1;
    s.repeat_seen = 0;
    return;
  }
  if (key == s.key && std::memcmp(pixels, s.previous.data(), n * 4) == 0) {
    s.repeat_seen = 1;
    return;
  }
  if (s.repeat_seen && !is_cut(pixels, s.previous.data(), n)) {
    s.repeat_seen = 0;
    s.key = key;
    if (!s.announced) {
      s.announced = 1;
      std::printf("zandrel: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t cur = pixels[i], old = s.previous[i];
      s.previous[i] = cur;
      pixels[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((old >> 1) & 0x7F7F7Fu));
    }
    return;
  }
  s.repeat_seen = 0;
  store(pixels, n, key);
}

}  // extern "C"
