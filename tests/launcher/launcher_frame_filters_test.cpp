// Frame blend and flash guard over small pixel buffers.
#include <gtest/gtest.h>

#include <vector>

#include "overlay/flash_guard.h"
#include "overlay/frame_blend.h"

namespace {

// Makes a solid picture without row padding, so its stride is the width times 4 bytes. The tests
// feed such pictures one after another to a frame blend or a flash guard, both of which change the
// pixels in place and keep state from earlier frames, so the order of the calls matters. In most
// checks a return of 1 means the picture was changed and 0 that it was left alone. Each test makes
// its own object and destroys it at the end.
std::vector<uint32_t> frame(int w, int h, uint32_t value) {
    return std::vector<uint32_t>(static_cast<size_t>(w) * h, value);
}

TEST(FrameBlendTest, AveragesWithThePreviousUnblendedFrame) {
    // Each byte is averaged by itself and rounded down: FF and 00 give 7F, with no carry into the
    // next byte. 1 and 0 give 0.
    EXPECT_EQ(recomp_frame_blend_avg(0xFF000000u, 0x00FFFFFFu), 0x7F7F7F7Fu);
    EXPECT_EQ(recomp_frame_blend_avg(0x01u, 0x00u), 0x00u);
    RecompFrameBlend* b = recomp_frame_blend_create();
    ASSERT_NE(b, nullptr);
    auto a = frame(3, 2, 0x00000000u);
    // The first frame has nothing to be averaged with, so it is only remembered.
    EXPECT_EQ(recomp_frame_blend_apply(b, a.data(), 3, 2, 12), 0);
    EXPECT_EQ(a[0], 0u);
    auto bb = frame(3, 2, 0x00808080u);
    EXPECT_EQ(recomp_frame_blend_apply(b, bb.data(), 3, 2, 12), 1);
    EXPECT_EQ(bb[5], 0x00404040u);
    auto c = frame(3, 2, 0x00000000u);
    EXPECT_EQ(recomp_frame_blend_apply(b, c.data(), 3, 2, 12), 1);
    // C is 0 and the unblended B is 0x80, giving 0x40. Had the blended B (0x40) been kept, this
    // would be 0x20.
    EXPECT_EQ(c[0], 0x00404040u);  // avg(C, B), not of the blended B
    for (int i = 0; i < 2; ++i) {  // holding: avg(X, C) every time, the history stays
        auto x = frame(3, 2, 0x00FEFEFEu);
        // Had the first pass stored X, the second would average FE with FE and give FE, not 7F.
        EXPECT_EQ(recomp_frame_blend_apply_holding(b, x.data(), 3, 2, 12), 1);
        EXPECT_EQ(x[1], 0x007F7F7Fu);
    }
    auto wide = frame(4, 2, 0x00101010u);
    EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 4, 2, 16), 0);  // a new size restarts
    EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 4, 2, 15), 0);  // stride too small: refused
    recomp_frame_blend_reset(b);
    // After a reset there is no history to hold, so the picture stays as it is.
    EXPECT_EQ(recomp_frame_blend_apply_holding(b, wide.data(), 4, 2, 16), 0);
    recomp_frame_blend_destroy(b);
    recomp_frame_blend_destroy(nullptr);
}

TEST(FrameBlendTest, StrideSkipsRowPadding) {
    RecompFrameBlend* b = recomp_frame_blend_create();
    // Two pixels take 8 bytes and the stride is 12, so the third value in each row is padding.
    std::vector<uint32_t> img = {0, 0, 0xAAAAAAAAu,
                                 0, 0, 0xAAAAAAAAu};  // 2 pixels + 1 padding per row
    recomp_frame_blend_apply(b, img.data(), 2, 2, 12);
    std::vector<uint32_t> next = {0x02020202u, 0x02020202u, 0xBBBBBBBBu,
                                  0x02020202u, 0x02020202u, 0xBBBBBBBBu};
    EXPECT_EQ(recomp_frame_blend_apply(b, next.data(), 2, 2, 12), 1);
    // The padding must keep its own BBBBBBBB, neither blended with the AAAAAAAA before it nor
    // overwritten.
    EXPECT_EQ(next, (std::vector<uint32_t>{0x01010101u, 0x01010101u, 0xBBBBBBBBu, 0x01010101u,
                                           0x01010101u, 0xBBBBBBBBu}));
    recomp_frame_blend_destroy(b);
}

// Byte 0 of the first pixel. It stands for the whole picture only because the test frames are
// solid grey.
int mean0(const std::vector<uint32_t>& f) { return static_cast<int>(f[0] & 0xFF); }

TEST(FlashGuardTest, SteadyPictureAndASingleCut) {
    RecompFlashGuard* g = recomp_flash_guard_create();
    EXPECT_EQ(recomp_flash_guard_get_limit(g), 12);
    for (int i = 0; i < 4; ++i) {
        auto f = frame(8, 4, 0x80303030u);
        EXPECT_EQ(recomp_flash_guard_apply(g, f.data(), 8, 4, 32), 0);
    }
    recomp_flash_guard_reset(g);
    auto black = frame(8, 4, 0x80000000u);
    recomp_flash_guard_apply(g, black.data(), 8, 4, 32);
    int shown[3];
    for (int i = 0; i < 3; ++i) {
        auto white = frame(8, 4, 0x80FFFFFFu);
        int r = recomp_flash_guard_apply(g, white.data(), 8, 4, 32);
        shown[i] = mean0(white);
        // Black to white is a change of 255, far above the limit of 12. The first two white frames
        // are held back to 11 and 22, and the third, still white, is let through as a real cut.
        EXPECT_EQ(r, i < 2 ? 1 : 0) << i;
        EXPECT_EQ(white[3] >> 24, 0x80u);  // byte 3 carried through
    }
    EXPECT_EQ(shown[0], 11);
    EXPECT_EQ(shown[1], 22);
    EXPECT_EQ(shown[2], 255);
    RecompFlashGuardStats st;
    recomp_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flash_events, 0u);
    EXPECT_EQ(st.limited_frames, 2u);
    // 4 grey frames, 1 black and 3 white make 8, so the reset above clears the picture history but
    // not the counters.
    EXPECT_EQ(st.frames, 8u);
    EXPECT_EQ(st.max_delta, 255u);
    recomp_flash_guard_destroy(g);
}

TEST(FlashGuardTest, AlternatingFramesStayLimited) {
    RecompFlashGuard* g = recomp_flash_guard_create();
    auto black = frame(8, 4, 0u);
    recomp_flash_guard_apply(g, black.data(), 8, 4, 32);
    for (int i = 0; i < 20; ++i) {
        auto white = frame(8, 4, 0x00FFFFFFu);
        EXPECT_EQ(recomp_flash_guard_apply(g, white.data(), 8, 4, 32), 1) << i;
        EXPECT_EQ(mean0(white), 11) << i;
        auto dark = frame(8, 4, 0u);
        // The white before it was shown as 11, so going back to black is a small step and needs no
        // limiting.
        EXPECT_EQ(recomp_flash_guard_apply(g, dark.data(), 8, 4, 32), 0) << i;
    }
    RecompFlashGuardStats st;
    recomp_flash_guard_get_stats(g, &st);
    // The 20 rounds of flashing count as one event that is still active, not as one event per
    // change.
    EXPECT_EQ(st.flash_events, 1u);
    EXPECT_EQ(st.active, 1u);
    // A new size starts over: only measured and copied.
    auto small = frame(4, 4, 0x00FFFFFFu);
    EXPECT_EQ(recomp_flash_guard_apply(g, small.data(), 4, 4, 16), 0);
    EXPECT_EQ(g->window, 0);
    EXPECT_EQ(g->last_polarity, 0);
    recomp_flash_guard_destroy(g);
}

TEST(FlashGuardTest, LimitEdges) {
    RecompFlashGuard* g = recomp_flash_guard_create();
    auto base = frame(4, 2, 0u);
    recomp_flash_guard_apply(g, base.data(), 4, 2, 16);
    auto exact = frame(4, 2, 0x000C0C0Cu);  // a change of exactly the limit
    EXPECT_EQ(recomp_flash_guard_apply(g, exact.data(), 4, 2, 16), 0);
    // A change of 12 is not limited, but its direction is still recorded.
    EXPECT_EQ(g->last_polarity, 1);
    // Limits are held to 0 through 255: 300 becomes 255 and -5 becomes 0, which switches the guard
    // off.
    recomp_flash_guard_set_limit(g, 300);
    EXPECT_EQ(recomp_flash_guard_get_limit(g), 255);
    recomp_flash_guard_set_limit(g, -5);
    EXPECT_EQ(recomp_flash_guard_get_limit(g), 0);
    uint64_t frames = g->frames;
    EXPECT_EQ(recomp_flash_guard_apply(g, base.data(), 4, 2, 16), 0);
    EXPECT_EQ(g->frames, frames);  // off: nothing measured or counted
    recomp_flash_guard_set_limit(nullptr, 3);
    // Filled with ones, so that the zero below shows that a null guard clears the stats and does
    // not just skip them.
    RecompFlashGuardStats st{1, 1, 1, 1, 1};
    recomp_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    recomp_flash_guard_destroy(g);
}

}  // namespace
