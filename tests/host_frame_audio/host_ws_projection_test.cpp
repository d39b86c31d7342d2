// The widescreen projection refresh: the display aspect and the native-wide choice decide the
// GPU's widescreen mode and the GTE's projection aspect, applied only when they change.
#include <gtest/gtest.h>

#include <string>

#include "host_frame.h"
#include "host_settings.h"
#include "host_ws_projection.h"

extern "C" {
#include "gpu_widescreen.h"
#include "gte_hooks.h"
}

namespace {

// Captures the settings when constructed and puts them back on every exit from the test, including
// a failed assertion, so the GPU and GTE don't keep a test aspect.
struct Saved {
    int num = host_settings().video_aspect_num, den = host_settings().video_aspect_den,
        nw = host_settings().ws_native_wide;
    uint8_t engaged = host_settings().ws_engaged;
    ~Saved() {
        host_settings().video_aspect_num = num;
        host_settings().video_aspect_den = den;
        host_settings().ws_native_wide = nw;
        // The refresh skips a mode it believes is already applied and does nothing while not
        // engaged. Both are overridden here so the restored aspect really reaches the hardware
        // state; the saved engaged flag must therefore come back last.
        g_ws_projection_mode = -1;
        host_settings().ws_engaged = 1;
        refresh_widescreen_projection();
        host_settings().ws_engaged = engaged;
    }
};

TEST(WidescreenProjection, AspectAndNativeWideChooseTheModeAndTheGteAspect) {
    Saved saved;
    // The squash is 4:3 divided by the display aspect: 16:9 gives 3/4 and 21:9 gives 4/7. Native
    // wide needs none, so it stays 1/1, and 8:6 counts as 4:3 because the ratio decides.
    struct Case {
        int num, den, native_wide, mode, xnum, xden, gte_xnum, gte_xden;
    } cases[] = {
        {4, 3, 1, 0, 1, 1, 1, 1},  {16, 9, 1, 2, 1, 1, 1, 1}, {16, 9, 0, 1, 3, 4, 3, 4},
        {21, 9, 0, 1, 4, 7, 4, 7}, {8, 6, 0, 0, 1, 1, 1, 1},
    };
    host_settings().ws_engaged = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        host_settings().video_aspect_num = c.num;
        host_settings().video_aspect_den = c.den;
        host_settings().ws_native_wide = c.native_wide;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
        EXPECT_EQ(g_ws_projection_mode, c.mode);
        GpuWsDebug ws{};
        gpu_ws_get_debug(&ws);
        EXPECT_EQ(ws.mode, c.mode);
        EXPECT_EQ(ws.squash_num, c.xnum);
        EXPECT_EQ(ws.squash_den, c.xden);
        int32_t gx = 0, gd = 0;
        gte_ws_get_factor(&gx, &gd);
        // Cross-multiplied so an unreduced factor passes too: 6/8 against 3/4 gives 24 on both
        // sides.
        EXPECT_EQ(gx * c.gte_xden, gd * c.gte_xnum) << gx << "/" << gd;
    }
    // Not engaged yet (before the game starts): nothing changes.
    host_settings().ws_engaged = 0;
    host_settings().video_aspect_num = 16;
    host_settings().video_aspect_den = 9;
    host_settings().ws_native_wide = 1;
    // With the cached mode cleared, only the engaged flag can hold the refresh back. The last case
    // left mode 0, while 16:9 native wide would give 2.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    GpuWsDebug ws{};
    gpu_ws_get_debug(&ws);
    EXPECT_EQ(ws.mode, 0);
}

}  // namespace
