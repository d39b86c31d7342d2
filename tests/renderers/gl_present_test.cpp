// Presentation by the OpenGL renderer (private Xvfb, llvmpipe): the window's pixels are read back
// from the back buffer and compared with what the software road shows for the same VRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

class GlPresent : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
};

// Window rows top to bottom, 0xFFRRGGBB.
std::vector<uint32_t> read_window(int x, int y, int w, int h) {
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, wh - (y + h), w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint8_t* p = &rgba[(static_cast<size_t>(h - 1 - r) * w + c) * 4];
            out[static_cast<size_t>(r) * w + c] =
                0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return out;
}

// Every VRAM pixel different from its neighbours: a coloured ramp that also changes per row.
void paint_vram() {
    std::vector<uint16_t> px(1024 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            px[static_cast<size_t>(y) * 1024 + x] = static_cast<uint16_t>(
                (x & 31) | (y & 31) << 5 | (((x >> 5) + (y >> 5)) & 31) << 10);
    gr_vram_transfer_in(0, 0, 1024, 512, px.data());
}

// A display area that crosses the right and the bottom VRAM edge is shown wrapped, pixel for
// pixel as the software road shows it (the display reads VRAM columns and rows modulo its size).
TEST_F(GlPresent, DisplayAreaCrossingTheVramEdgeWrapsAsTheSoftwareRoadDoes) {
    if (!ready()) return;
    paint_vram();
    gr_fill_rect(1000, 496, 24, 16, 0x7C1F);            // drawn by the GPU into the edge corner
    gpu_write_gp1(0x05000000u | (500u << 10) | 1000u);  // display start (1000, 500)
    gl_renderer_sync_cpu();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = 64, h = 32;
    ASSERT_EQ(gl_renderer_draw_display(1000, 500, w, h, 0, 0, w, h), 1);
    const std::vector<uint32_t> shown = read_window(0, 0, w, h);
    int wrong = 0, first = -1;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (shown[static_cast<size_t>(r) * w + c] != gpu_display_pixel_argb(&info, c, r)) {
                if (first < 0) first = r * w + c;
                ++wrong;
            }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at column " << first % w << ", row " << first / w;
}

// ---- presenters ----

// The window as the presenter hands it to the overlays, right before the swap.
std::vector<uint32_t> s_shown;
int s_shown_w, s_shown_h, s_overlay_calls;
bool s_record_blend;
std::vector<uint32_t> s_blend_probe;
void capture_overlays(int ww, int wh, int, int, int, int) {
    s_shown = read_window(0, 0, ww, wh);
    s_shown_w = ww;
    s_shown_h = wh;
    ++s_overlay_calls;
    if (s_record_blend) s_blend_probe.push_back(s_shown[static_cast<size_t>(10) * ww + 10]);
}
int s_must_present;
int must_present() { return s_must_present; }

class GlPresenters : public GlPresent {
  protected:
    void SetUp() override {
        GlPresent::SetUp();
        if (!ready()) return;
        const GlPresentHooks hooks{must_present, capture_overlays};
        gl_renderer_set_present_hooks(&hooks);
        s_must_present = 0;
        s_overlay_calls = 0;
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_bezel(nullptr, 0, 0);
        gl_renderer_present_probe_reset();
    }
    void TearDown() override {
        gl_renderer_set_present_hooks(nullptr);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_bezel(nullptr, 0, 0);
        GlPresent::TearDown();
    }
    uint32_t at(int x, int y) const { return s_shown[static_cast<size_t>(y) * s_shown_w + x]; }
    // Presents until the forced presents after the invalidation are used up.
    void use_up_forced(int x, int y, int w, int h) {
        for (int i = 0; i < 8; ++i) ASSERT_EQ(gl_renderer_present_vram(x, y, w, h, 0, 1), 1) << i;
    }
};

TEST_F(GlPresenters, UnchangedPictureIsSkippedUntilItsTilesChange) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 320, 240, 0x1234);
    use_up_forced(0, 0, 320, 240);
    uint64_t skipped = 0, swaps = 0;
    uint32_t forced = 99;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, &forced);
    EXPECT_EQ(swaps, 8u);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(forced, 0u);
    struct Step {
        const char* what;
        std::function<void()> before;
        int swapped;
    } steps[] = {
        {"nothing changed", [] {}, 0},
        {"a draw outside the displayed area", [] { gr_fill_rect(512, 256, 16, 16, 0x7FFF); }, 0},
        {"a draw inside it", [] { gr_draw_flat_rect(300, 230, 4, 4, 0x7C00); }, 1},
        {"nothing changed again", [] {}, 0},
        {"the host asks (on-screen display)", [] { s_must_present = 1; }, 1},
        {"the host no longer asks", [] { s_must_present = 0; }, 0},
        {"a post-gamma change forces two", [] { gl_renderer_set_post_gamma(1.5f); }, 1},
        {"second forced", [] {}, 1},
        {"forced ones used up", [] {}, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.before();
        EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), st.swapped);
    }
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    EXPECT_EQ(skipped, 5u);
    EXPECT_EQ(swaps, 4u);
    // Another area, or another filter, is a different picture.
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 224, 0, 1), 1);
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 224, 1, 1), 1);
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 224, 1, 1), 0);
    // After invalidation eight presents swap although nothing changed.
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 224, 1, 1), 1) << i;
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 224, 1, 1), 0);
}

TEST_F(GlPresenters, AWrappedAreaIsPresentedAgainWhenItsWrappedPartChanges) {
    if (!ready()) return;
    use_up_forced(960, 480, 128, 64);
    EXPECT_EQ(gl_renderer_present_vram(960, 480, 128, 64, 0, 1), 0);
    gr_fill_rect(0, 0, 16, 16, 0x7FFF);  // the wrapped corner
    EXPECT_EQ(gl_renderer_present_vram(960, 480, 128, 64, 0, 1), 1);
}

TEST_F(GlPresenters, PresentRingRecordsEachPresentersKindSourceAndTarget) {
    if (!ready()) return;
    const uint64_t before = gl_renderer_pres_total();
    ASSERT_EQ(gl_renderer_present_vram_to(16, 8, 64, 32, 0, 1, 10, 20, 128, 64), 1);
    const std::vector<uint32_t> frame(320 * 176, 0xFF808080u);
    ASSERT_EQ(gl_renderer_present(frame.data(), 320, 176, 0, 1, 0), 1);
    gl_renderer_present_blank();
    ASSERT_EQ(gl_renderer_pres_total(), before + 3);
    GlPresentEvent e[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(gl_renderer_pres_get(before + i, &e[i]), 1);
    EXPECT_EQ(gl_renderer_pres_get(before + 3, &e[0]), 0);
    struct Want {
        int kind, sx, sy, sw, sh, tx, ty, tw, th;
    } want[3] = {
        {0, 16, 8, 64, 32, 10, 240 - 84, 128, 64},
        // 176 rows keep their 240-line proportion: 176 of 240 window rows, centred.
        {2, 0, 0, 320, 176, 0, 32, 320, 176},
        {3, 0, 0, 0, 0, 0, 0, 320, 240},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].kind, want[i].kind);
        EXPECT_EQ(e[i].src_x, want[i].sx);
        EXPECT_EQ(e[i].src_y, want[i].sy);
        EXPECT_EQ(e[i].src_w, want[i].sw);
        EXPECT_EQ(e[i].src_h, want[i].sh);
        EXPECT_EQ(e[i].dst_x, want[i].tx);
        EXPECT_EQ(e[i].dst_y, want[i].ty);
        EXPECT_EQ(e[i].dst_w, want[i].tw);
        EXPECT_EQ(e[i].dst_h, want[i].th);
    }
    EXPECT_EQ(s_overlay_calls, 3);
}

TEST_F(GlPresenters, HoldLastShowsThePresentedPictureNotLaterDrawing) {
    if (!ready()) return;
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing is held after an invalidation";
    gr_fill_rect(0, 0, 320, 240, 0x001F);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    const std::vector<uint32_t> first = s_shown;
    EXPECT_EQ(at(160, 120), 0xFFF80000u);
    gr_fill_rect(0, 0, 320, 240, 0x03E0);
    const uint64_t before = gl_renderer_pres_total();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_TRUE(s_shown == first);
    EXPECT_EQ(gl_renderer_pres_total(), before) << "hold-last records no present";
}

// Scanlines darken the rows between VRAM lines once a line covers two or more window rows; at
// 4x the rows of each line read dark, bright, bright, dark. At 1x they change nothing.
TEST_F(GlPresenters, ScanlinesFollowVramLinesAndFadeOutAtOneToOne) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 64, 60, 0x7FFF);
    gl_renderer_set_scanlines(1, 0.5f);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 60, 0, 1, 0, 0, 256, 240), 1);
    const uint32_t row[5] = {at(100, 40), at(100, 41), at(100, 42), at(100, 43), at(100, 44)};
    EXPECT_LT(row[0] & 0xFF, row[1] & 0xFF);
    EXPECT_EQ(row[1], row[2]);
    EXPECT_EQ(row[0], row[3]);
    EXPECT_EQ(row[0], row[4]);
    // 1 - 0.5 (1 - sin(pi / 8)) of 248 and 1 - 0.5 (1 - sin(3 pi / 8)) of 248.
    EXPECT_NEAR(static_cast<int>(row[0] & 0xFF), 171, 2);
    EXPECT_NEAR(static_cast<int>(row[1] & 0xFF), 239, 2);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 60, 0, 1, 0, 0, 64, 60), 1);
    EXPECT_EQ(at(10, 10), 0xFFF8F8F8u);
    EXPECT_EQ(at(10, 11), 0xFFF8F8F8u);
    gl_renderer_set_scanlines(0, 0.5f);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 60, 0, 1, 0, 0, 256, 240), 1);
    EXPECT_EQ(at(100, 40), 0xFFF8F8F8u);
    EXPECT_EQ(at(100, 41), 0xFFF8F8F8u);
}

TEST_F(GlPresenters, PostGammaBrightensTheVramPicture) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 64, 64, 0x2108);  // 8 in every channel: 64 / 255
    gl_renderer_set_post_gamma(2.0f);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    EXPECT_NEAR(static_cast<int>(at(5, 5) & 0xFF), 128, 1);  // sqrt(64 / 255) of 255
}

// The bezel fills the window behind a picture that leaves part of it free.
TEST_F(GlPresenters, BezelIsDrawnBehindASmallerPicture) {
    if (!ready()) return;
    const std::vector<uint8_t> red(4 * 4 * 4, 0);
    std::vector<uint8_t> art(red);
    for (size_t i = 0; i < art.size(); i += 4) {
        art[i] = 200;
        art[i + 3] = 255;
    }
    ASSERT_EQ(gl_renderer_set_bezel(art.data(), 4, 4), 1);
    gr_fill_rect(0, 0, 64, 64, 0x7C00);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 100, 50, 128, 128), 1);
    EXPECT_EQ(at(5, 5), 0xFFC80000u);
    EXPECT_EQ(at(319, 239), 0xFFC80000u);
    EXPECT_EQ(at(160, 110), 0xFF0000F8u);
    // A picture that fills the window leaves no room for it.
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 320, 240), 1);
    EXPECT_EQ(at(5, 5), 0xFF0000F8u);
}

// A CPU-made picture (a movie frame) magnified 32 times: without linear filtering, or with the
// movie filter on nearest, only its own two colours appear; the linear, sharp and bicubic filters
// put in-between colours along the edge, the sharp one fewer than plain linear.
TEST_F(GlPresenters, MovieFilterChoosesHowACpuPictureIsScaled) {
    if (!ready()) return;
    const std::vector<uint32_t> checker = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u};
    struct Case {
        int linear;
        unsigned filter;
        bool blends;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}, {1, 2, true}, {1, 3, true}};
    int in_between[4] = {0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        gl_renderer_set_fmv_filter(c.filter);
        ASSERT_EQ(gl_renderer_present_to(checker.data(), 2, 2, c.linear, 1, 0, 0, 0, 64, 64), 1);
        int mixed = 0;
        for (int x = 0; x < 64; ++x) {
            const uint32_t v = at(x, 16) & 0xFF;
            mixed += v != 0 && v != 0xFF;
        }
        EXPECT_EQ(mixed > 0, c.blends) << mixed;
        if (c.linear) in_between[c.filter] = mixed;
    }
    EXPECT_LT(in_between[2], in_between[1]) << "sharp bilinear keeps the edge narrower than linear";
    gl_renderer_set_fmv_filter(0);
}

// ---- frame interpolation ----

TEST_F(GlPresenters, InterpolationRatesDecideWhetherItRuns) {
    if (!ready()) return;
    struct Case {
        double host, target, guest;
        uint32_t enabled;
        double stored_target;
    } cases[] = {
        {144.0, 0.0, 59.94, 1, 144.0},  // the host rate
        {60.0, 60.0, 75.0, 1, 75.0},    // a faster guest raises the target
        {60.0, 0.0, 0.5, 0, 0.0},
        {60.0, 1200.0, 59.94, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guest);
        gl_renderer_set_interpolation(1, 0, c.host, c.target, c.guest);
        uint32_t enabled = 9;
        double target = -1;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(target, c.stored_target);
        EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), static_cast<int>(c.enabled));
    }
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_set_interpolation(0, 0, 60.0, 0.0, 59.94);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
}

// 30 guest frames per second shown at 120 presents: a guest frame brings up to four in-between
// presents (fewer when the host is late); after red then blue they run from red through mixes of
// the two to blue, and the last is the new frame.
TEST_F(GlPresenters, InBetweenPresentsMixTheLastTwoFrames) {
    if (!ready()) return;
    gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 30.0);
    gr_fill_rect(0, 0, 64, 64, 0x001F);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    gr_fill_rect(0, 0, 64, 64, 0x7C00);
    s_blend_probe.clear();
    s_record_blend = true;
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    s_record_blend = false;
    gl_renderer_set_interpolation(0, 0, 120.0, 0.0, 30.0);
    ASSERT_GE(s_blend_probe.size(), 1u);
    ASSERT_LE(s_blend_probe.size(), 4u);
    int last_blue = -1;
    for (uint32_t c : s_blend_probe) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        EXPECT_EQ(g, 0);
        EXPECT_NEAR(r + b, 248, 2) << std::hex << c;
        EXPECT_GE(b, last_blue);
        last_blue = b;
    }
    EXPECT_EQ(s_blend_probe.back(), 0xFF0000F8u) << "the phase ends on the new frame";
    GlPresentEvent e{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 4) << "recorded as an interpolated present";
}

TEST_F(GlPresenters, ChangeAdaptiveBlendSwitchesStrongChangesAtHalfway) {
    if (!ready()) return;
    s_blend_probe.clear();
    gl_renderer_set_interpolation(1, 1, 120.0, 120.0, 30.0);
    gr_fill_rect(0, 0, 64, 64, 0x001F);
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    gr_fill_rect(0, 0, 64, 64, 0x7C00);
    s_record_blend = true;
    ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    s_record_blend = false;
    gl_renderer_set_interpolation(0, 0, 120.0, 0.0, 30.0);
    // Red to blue is a strong change: each picture is one or the other, never a mix.
    ASSERT_GE(s_blend_probe.size(), 1u);
    for (uint32_t c : s_blend_probe)
        EXPECT_TRUE(c == 0xFFF80000u || c == 0xFF0000F8u) << std::hex << c;
    EXPECT_EQ(s_blend_probe.back(), 0xFF0000F8u);
}

}  // namespace
