// Frame blending over a kept copy of the previous frame.
#include "frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

// The stride is in bytes and has to cover w four-byte pixels. The comparison is done in 64 bits so
// w * 4 cannot overflow, and a negative stride fails it.
bool valid(const RecompFrameBlend* s, const uint32_t* pixels, int32_t w, int32_t h,
           int32_t stride) {
  return s && pixels && w > 0 && h > 0 &&
         static_cast<int64_t>(stride) >= static_cast<int64_t>(w) * 4;
}

uint32_t* row_of(uint32_t* pixels, int32_t y, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                     static_cast<size_t>(y) * stride);
}

// Makes history hold a w x h frame; false (state unchanged) when memory runs out.
bool resize(RecompFrameBlend* s, int32_t w, int32_t h) {
  if (s->history && s->width == w && s->height == h) return true;
  uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (s->capacity < need) {
    auto* grown = static_cast<uint32_t*>(std::realloc(s->history, need * sizeof(uint32_t)));
    // On failure realloc leaves the old block alive, so history must not be overwritten before
    // this test.
    if (!grown) return false;
    s->history = grown;
    s->capacity = need;
  }
  s->width = w;
  s->height = h;
  // Stored rows are packed at the old width, so after a size change the next apply has to store a
  // frame before anything can be blended.
  s->has_previous = 0;
  return true;
}

}  // namespace

RecompFrameBlend* recomp_frame_blend_create(void) {
  return static_cast<RecompFrameBlend*>(std::calloc(1, sizeof(RecompFrameBlend)));
}

void recomp_frame_blend_destroy(RecompFrameBlend* s) {
  if (!s) return;
  std::free(s->history);
  std::free(s);
}

void recomp_frame_blend_reset(RecompFrameBlend* s) {
  if (s) s->has_previous = 0;
}

// Returns 1 when the pixels were blended. On 0 they are untouched: the frame was only stored, or
// the call was refused.
int32_t recomp_frame_blend_apply(RecompFrameBlend* s, uint32_t* pixels, int32_t w, int32_t h,
                                 int32_t stride) {
  if (!valid(s, pixels, w, h, stride) || !resize(s, w, h)) return 0;
  const int32_t had = s->has_previous;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = row_of(pixels, y, stride);
    uint32_t* hist = s->history + static_cast<size_t>(y) * w;
    if (!had) {
      std::memcpy(hist, row, static_cast<size_t>(w) * 4);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      uint32_t now = row[x];
      row[x] = recomp_frame_blend_avg(now, hist[x]);
      // The unblended pixel is kept, so each output mixes just two source frames and older ones
      // leave no trail. With bytes 10, 20, 40 the second frame shows 15 and the third 30.
      hist[x] = now;
    }
  }
  s->has_previous = 1;
  return had;
}

int32_t recomp_frame_blend_apply_holding(RecompFrameBlend* s, uint32_t* pixels, int32_t w,
                                         int32_t h, int32_t stride) {
  if (!valid(s, pixels, w, h, stride)) return 0;
  if (!s->history || s->width != w || s->height != h) {
    // A size change drops the stored frame; this held frame is not stored in its place.
    resize(s, w, h);
    return 0;
  }
  if (!s->has_previous) return 0;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = row_of(pixels, y, stride);
    const uint32_t* hist = s->history + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) row[x] = recomp_frame_blend_avg(row[x], hist[x]);
  }
  return 1;
}
