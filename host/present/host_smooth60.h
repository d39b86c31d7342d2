// 60-fps smoothing of the software present path: the first new picture after a repeated one is
// shown as the average of the old and the new picture, so 30-fps content cross-fades at the
// display rate. Works in place on the staged picture and never changes guest timing.
#pragma once

#include <stdint.h>

extern "C" {
void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, int eligible);
void smooth_60_reset(void);
}
