// The on-screen display on a scripted clock (toast and volume-bar images, expiry and the redraw
// requests), and the hotkey map's defaults, modifier rules and labels.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_osd.h"

namespace {

uint32_t s_now = 1000;
uint32_t fake_now() { return s_now; }

class Osd : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 1000;
        host_osd_set_clock(fake_now);
        host_osd_reset();
    }
    void TearDown() override { host_osd_set_clock(nullptr); }
};

constexpr uint32_t kBackground = 0xFF202020u, kWhite = 0xFFFFFFFFu;

TEST_F(Osd, ToastImageIsTheTextAtTwiceTheFontSizeOnAFourPixelMargin) {
    const std::string seventy(70, 'x');
    host_osd_push(seventy.c_str(), 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 16 * 63 + 8);  // 63 characters kept
    EXPECT_EQ(h, 24);
    // '!' has row 0 = 0x18: bits 3 and 4 lit, each a 2 x 2 block from x = 4 + 2 b, y = 4.
    host_osd_push("!", 1000);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 24);
    EXPECT_EQ(px[4 * w + 9], kBackground);
    for (int x : {10, 11, 12, 13}) {
        EXPECT_EQ(px[4 * w + x], kWhite) << x;
        EXPECT_EQ(px[5 * w + x], kWhite) << x;
    }
    EXPECT_EQ(px[4 * w + 14], kBackground);
    EXPECT_EQ(px[0], kBackground);
    // A character outside the printable range is drawn as '?'.
    host_osd_push("?", 1000);
    host_osd_image(&px, &w, &h);
    const std::vector<uint32_t> question(px, px + w * h);
    host_osd_push("\t", 1000);
    host_osd_image(&px, &w, &h);
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), question);
}

TEST_F(Osd, ToastExpiresThenOneMorePresentErasesIt) {
    host_osd_push("", 500);
    EXPECT_EQ(host_osd_needs_present(), 0) << "an empty toast changes nothing";
    host_osd_push("Saved slot 1", 0);  // 0: the default 2000 ms
    s_now = 2999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    s_now = 3000;
    EXPECT_EQ(host_osd_needs_present(), 1) << "the present that erases it";
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, StatusLineShowsWhenTheToastHasGone) {
    host_osd_set_status("Game 60 FPS  1.00x");
    host_osd_push("Scanlines on", 100);
    EXPECT_STREQ(host_osd_toast_text(), "Scanlines on");
    s_now += 100;
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 16 * 18 + 8) << "the status line's image again";
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
}

TEST_F(Osd, VolumeStepsClampAndTheBarFillsFromTheBottom) {
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    EXPECT_EQ(host_volume_adjust(-5), 95);
    host_volume_set(50);
    host_volume_adjust(0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(px[119 * w + 10], kBackground);
    EXPECT_EQ(px[120 * w + 10], kWhite);  // 116 rows: 120..235
    EXPECT_EQ(px[235 * w + 10], kWhite);
    EXPECT_EQ(px[0], 0xFFE0E0E0u) << "frame";
    s_now += 2000;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0);
    host_volume_set(0);
    host_volume_adjust(0);
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    EXPECT_EQ(px[235 * w + 10], kBackground) << "volume 0 fills nothing";
}

// Both roads place the images by one rule: scale and margin from the output's rows, the toast at
// the top left, the volume bar at the right edge (centred, or at the margin when it does not fit).
TEST_F(Osd, PlacementFollowsTheOutputsRows) {
    struct Case {
        int rows;
        int k, margin;
    } cases[] = {{400, 1, 8},   {479, 1, 8},   {480, 1, 8},  {1080, 2, 16},
                 {1440, 3, 24}, {4319, 8, 64}, {4320, 8, 64}};
    for (const Case& c : cases) {
        const HostOsdScale s = host_osd_scale(c.rows);
        EXPECT_EQ(s.k, c.k) << c.rows;
        EXPECT_EQ(s.margin, c.margin) << c.rows;
    }
    host_osd_push("ab", 1000);  // a 40 x 24 image
    host_volume_adjust(0);      // the 32 x 240 bar
    HostOsdPlaced p[kHostOsdKinds];
    ASSERT_EQ(host_osd_place(2560, 1440, p), 2);
    EXPECT_EQ(p[0].kind, 0);
    EXPECT_EQ((std::vector<int>{p[0].x, p[0].y, p[0].dw, p[0].dh}),
              (std::vector<int>{24, 24, 120, 72}));
    EXPECT_EQ(p[1].kind, 1);
    EXPECT_EQ((std::vector<int>{p[1].x, p[1].y, p[1].dw, p[1].dh}),
              (std::vector<int>{2440, 360, 96, 720}));
    // Too narrow and too low for the bar: it goes to the margin on both axes.
    ASSERT_EQ(host_osd_place(30, 200, p), 2);
    EXPECT_EQ((std::vector<int>{p[1].x, p[1].y}), (std::vector<int>{8, 8}));
    // Unknown size counts as 640 x 480.
    ASSERT_EQ(host_osd_place(0, 0, p), 2);
    EXPECT_EQ((std::vector<int>{p[1].x, p[1].y}), (std::vector<int>{600, 120}));
    // Once the toast and bar are gone, placing them is the present that erases them.
    s_now += 5000;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_place(640, 480, p), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

}  // namespace
