// 60-fps smoothing: a 30-fps sequence cross-fades at the display rate, and nothing else is touched.
#include <gtest/gtest.h>

#include <vector>

#include "host_settings.h"
#include "host_smooth60.h"

namespace {

using Picture = std::vector<uint32_t>;

Picture flat(uint32_t colour, size_t n = 8) { return Picture(n, colour); }
uint32_t avg(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

class Smooth60 : public ::testing::Test {
  protected:
    void SetUp() override {
        host_settings().smooth_60fps = 1;
        smooth_60_reset();
    }
    void TearDown() override {
        host_settings().smooth_60fps = 0;
        smooth_60_reset();
    }
    // Shows one frame and returns what the present would show.
    Picture show(Picture p, uint32_t w = 4, uint32_t h = 2, int eligible = 1) {
        smooth_60_present(p.data(), w, h, eligible);
        return p;
    }
};

TEST_F(Smooth60, ThirtyFpsSequenceBlendsTheFirstNewPictureAfterARepeat) {
    const uint32_t P = 0xFF102030u, Q = 0xFF304050u, R = 0xFF506070u;
    EXPECT_EQ(show(flat(P)), flat(P));
    EXPECT_EQ(show(flat(P)), flat(P));
    EXPECT_EQ(show(flat(Q)), flat(avg(Q, P)));
    EXPECT_EQ(show(flat(Q)), flat(Q));
    EXPECT_EQ(show(flat(R)), flat(avg(R, Q)));
    EXPECT_EQ(show(flat(R)), flat(R));
}

TEST_F(Smooth60, SixtyFpsContentAndSceneCutsStayUnblended) {
    // Every frame new: never a repeat, never a blend.
    for (uint32_t c = 1; c < 6; ++c)
        EXPECT_EQ(show(flat(0xFF000000u | c * 0x101010u)), flat(0xFF000000u | c * 0x101010u));
    // A cut after a repeat: black to white changes every pixel by 765.
    show(flat(0xFF000000u));
    show(flat(0xFF000000u));
    EXPECT_EQ(show(flat(0xFFFFFFFFu)), flat(0xFFFFFFFFu));
}

TEST_F(Smooth60, SizeChangeIneligibleFramesAndSwitchOffResetTheStore) {
    const uint32_t P = 0xFF102030u, Q = 0xFF304050u;
    show(flat(P));
    show(flat(P));
    EXPECT_EQ(show(flat(Q, 16), 8, 2), flat(Q, 16)) << "a new size is stored, not blended";
    show(flat(P));
    show(flat(P));
    EXPECT_EQ(show(flat(Q), 4, 2, 0), flat(Q)) << "an ineligible (24-bit or 4:3-native) frame";
    EXPECT_EQ(show(flat(P)), flat(P)) << "the store was emptied";
    show(flat(P));
    host_settings().smooth_60fps = 0;
    EXPECT_EQ(show(flat(Q)), flat(Q));
    host_settings().smooth_60fps = 1;
    EXPECT_EQ(show(flat(Q)), flat(Q)) << "switching off emptied the store";
}

TEST_F(Smooth60, LargePicturesAreComparedWholeAfterTheSampledHash) {
    const size_t n = 320 * 240;
    Picture a(n, 0xFF204060u);
    show(a, 320, 240);
    show(a, 320, 240);
    // One pixel off the hash's sampling grid differs: still a new picture, blended.
    Picture b = a;
    b[1] = 0xFF224262u;
    const Picture out = show(b, 320, 240);
    EXPECT_EQ(out[1], avg(0xFF224262u, 0xFF204060u));
    EXPECT_EQ(out[0], a[0]);
}

}  // namespace
