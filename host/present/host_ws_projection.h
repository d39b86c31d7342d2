// The widescreen projection's refresh: brings the GTE's projection and the GPU's widescreen set-up
// in step with the display aspect and the widescreen choice (host_ws_projection.cpp).
#pragma once

extern "C" void refresh_widescreen_projection(void);
