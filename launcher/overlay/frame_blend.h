// Frame blending: every shown pixel is the average of the current and the previous frame. Works
// in place on any four-byte pixel format; rows are stride bytes apart.
#pragma once

#include <cstdint>

struct RecompFrameBlend {
  uint32_t* history;  // the previous frame, width x height packed
  uint64_t capacity;  // pixels history can hold; only grows
  int32_t width;
  int32_t height;
  int32_t has_previous;
};

RecompFrameBlend* recomp_frame_blend_create(void);
void recomp_frame_blend_destroy(RecompFrameBlend* state);
void recomp_frame_blend_reset(RecompFrameBlend* state);
int32_t recomp_frame_blend_apply(RecompFrameBlend* state, uint32_t* pixels, int32_t width,
                                 int32_t height, int32_t stride);
// For a frame shown again: blends with the stored frame and leaves the history as it was.
int32_t recomp_frame_blend_apply_holding(RecompFrameBlend* state, uint32_t* pixels, int32_t width,
                                         int32_t height, int32_t stride);
// Each byte of a and b averaged, rounded down, with no carry between bytes.
inline uint32_t recomp_frame_blend_avg(uint32_t a, uint32_t b) {
  return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
