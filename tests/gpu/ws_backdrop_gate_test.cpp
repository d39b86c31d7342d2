// The backdrop stretch settings and the debug selection behind the GPU's setters: a negative
// setting leaves the stored one, the selection's guest addresses keep their low 29 bits, and a
// selection decides the backdrop classification with its matches latched once per frame.
#include <gtest/gtest.h>

#include "gpu_test_support.h"

extern "C" {
#include "gpu_widescreen.h"
}

namespace {

// The setters write state that outlives a test, so TearDown puts it back. The four numbers are the
// start values the first row below reads. The selection goes off before the snapshot, which
// latches the counter one last time so that no later test inherits this one's matches.
class WsBackdropGate : public ::testing::Test {
  protected:
    void SetUp() override { gputest::reset(GPU_BACKEND_SOFTWARE); }
    void TearDown() override {
        gpu_ws_set_backdrop_stretch(1, 0, 24, 1);
        const GpuWsDebugSelection off{};
        gpu_ws_set_debug_selection(&off);
        psx_ws_dbg_gate_frame_snapshot();
    }
};

TEST_F(WsBackdropGate, NegativeStretchSettingsLeaveTheStoredOnes) {
    struct Case {
        int on, pct, thresh, mode;
        GpuWsBackdropStretch want;
    };
    // The rows run in order on one stored record, so each builds on the row before: the third
    // keeps on 0 and pct 150 from the second. The setter takes the threshold before the mode,
    // while the record holds phase_mode before phase_thresh.
    const Case cases[] = {
        {-1, -1, -1, -1, {1, 0, 1, 24}},  // the start values
        {0, 150, -1, -1, {0, 150, 1, 24}},
        {-1, -1, 30, 0, {0, 150, 0, 30}},
        {1, 0, -1, -1, {1, 0, 0, 30}},
    };
    for (const Case& c : cases) {
        gpu_ws_set_backdrop_stretch(c.on, c.pct, c.thresh, c.mode);
        const GpuWsBackdropStretch* s = gpu_ws_backdrop_stretch();
        EXPECT_EQ(s->on, c.want.on);
        EXPECT_EQ(s->pct, c.want.pct);
        EXPECT_EQ(s->phase_mode, c.want.phase_mode);
        EXPECT_EQ(s->phase_thresh, c.want.phase_thresh);
        EXPECT_EQ(g_ws_bd_stretch_pct, c.want.pct) << "the name reads the same record";
    }
}

TEST_F(WsBackdropGate, DebugSelectionDecidesTheClassificationAndLatchesItsMatches) {
    // The masking shows at both ends: 0xA0010000 comes back as 0x00010000 and 0xFFFFFFFF as
    // 0x1FFFFFFF. The CLUT value passes through unchanged.
    const GpuWsDebugSelection every{7, 0xA0010000u, 0xFFFFFFFFu, 0x7FC0u};
    gpu_ws_set_debug_selection(&every);
    GpuWsDebugSelection got{};
    gpu_ws_get_debug_selection(&got);
    EXPECT_EQ(got.mode, 7);
    EXPECT_EQ(got.lo, 0x00010000u);
    EXPECT_EQ(got.hi, 0x1FFFFFFFu);
    EXPECT_EQ(got.clut, 0x7FC0u);

    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    GpuWsBackdropMatches m{};
    gpu_ws_get_backdrop_matches(&m);
    EXPECT_EQ(m.match_n, 0u) << "matches show once the frame is latched";
    psx_ws_dbg_gate_frame_snapshot();
    gpu_ws_get_backdrop_matches(&m);
    EXPECT_EQ(m.match_n, 2u);
    EXPECT_EQ(m.match_tagged, 0u);

    const GpuWsDebugSelection off{};
    gpu_ws_set_debug_selection(&off);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "widescreen off: nothing is backdrop";
    // This snapshot follows a frame without a match, so the latched 2 must be replaced by 0, not
    // added to.
    psx_ws_dbg_gate_frame_snapshot();
    gpu_ws_get_backdrop_matches(&m);
    EXPECT_EQ(m.match_n, 0u);
}

}  // namespace
