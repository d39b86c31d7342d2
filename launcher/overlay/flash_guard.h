// The flash guard: measures each frame's mean colour, detects flashing (large changes whose
// direction flips) and, while it lasts, blends frames toward the last shown one so the shown
// mean moves by at most `limit` per frame. A single cut is softened over at most two frames.
// Bytes 0..2 of a pixel are the colour channels; byte 3 is carried through.
#pragma once

#include <cstdint>

struct RecompFlashGuard {
  uint32_t* history;
  uint64_t capacity;
  int32_t width, height;
  int32_t has_previous;
  int32_t limit;
  int32_t out_mean[3];
  int32_t src_mean[3];
  int32_t limited_run;
  int32_t last_polarity;
  int32_t window;
  uint64_t frames;
  uint64_t limited_frames;
  uint64_t flash_events;
  int32_t max_delta;
};

struct RecompFlashGuardStats {
  uint64_t frames;
  uint64_t limited_frames;
  uint64_t flash_events;
  uint32_t max_delta;
  uint32_t active;
};

RecompFlashGuard* recomp_flash_guard_create(void);
void recomp_flash_guard_destroy(RecompFlashGuard* state);
void recomp_flash_guard_set_limit(RecompFlashGuard* state, int32_t limit);
int32_t recomp_flash_guard_get_limit(const RecompFlashGuard* state);
void recomp_flash_guard_reset(RecompFlashGuard* state);
int32_t recomp_flash_guard_apply(RecompFlashGuard* state, uint32_t* pixels, int32_t width,
                                 int32_t height, int32_t stride);
void recomp_flash_guard_get_stats(const RecompFlashGuard* state, RecompFlashGuardStats* out);
