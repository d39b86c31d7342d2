// Native-wide surfaces of the OpenGL renderer (private Xvfb, llvmpipe): the targets drawn through
// the back-end table hold what the software road's wide surfaces hold, the fast mode's centre
// copy included, and the wide presenter shows the whole wide picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
}

namespace {

constexpr int kWide = 426, kOff = 53;  // 16:9 of a 320-column display

class GlWide : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        saved_stretch_ = g_ws_bd_stretch_on;
        gpu_ws_set_backdrop_stretch(0, -1, -1, -1);
        use(GPU_BACKEND_OPENGL);
    }
    void TearDown() override {
        if (ready()) {
            gr_wide_configure(0, 0);
            gpu_ws_set_backdrop_stretch(saved_stretch_, -1, -1, -1);
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gr_wide_configure(0, 0);
    }
    static void use(int kind) {
        gr_set_backend(kind);
        gpu_init();
        if (kind == GPU_BACKEND_OPENGL) {
            gl_renderer_restage_vram_after_savestate();
            gl_renderer_invalidate_present();
        }
    }
    // Rows [0, 240) of the target of base 0, 0xFFRRGGBB.
    static std::vector<uint32_t> wide_rows() {
        std::vector<uint32_t> px(static_cast<size_t>(kWide) * 240);
        EXPECT_EQ(gr_render_wide_display(px.data(), kWide * 4, 0, 0, 240), kWide * 240);
        return px;
    }
    int32_t saved_stretch_ = 1;
};

// A scene reaching past both sides of a 320 x 240 display at (0, 0): a full-width background
// rectangle, a flat triangle and a Gouraud triangle left of VRAM x 0, a textured sprite across
// the right edge of the 4:3 window, and a triangle inside the window.
void draw_scene() {
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(0, 0, 320, 240, 0x0842);
    gr_draw_flat_triangle(-50, 20, -5, 20, -30, 90, 0x7C00);  // blue
    gr_draw_gouraud_triangle(-40, 120, 0x7C00, 10, 130, 0x03E0, -20, 200, 0x001F);
    std::vector<uint16_t> tex(64 * 64);
    for (int i = 0; i < 64 * 64; ++i)
        tex[static_cast<size_t>(i)] =
            static_cast<uint16_t>((i & 31) | ((i >> 6) & 31) << 5 | 0x4000);
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    gr_set_color_modulation(128, 128, 128, 1);
    // 15-bit texture page at x 640: page 10, depth 2.
    gr_draw_textured_rect(300, 150, 48, 48, 0, 0, 0, 0, static_cast<uint16_t>(10 | 2 << 7));
    gr_draw_flat_triangle(100, 60, 220, 60, 160, 160, 0x7FE0);
}

// The margins hold what the software road's wide surface holds there; the 4:3 window holds the
// renderer's own display picture (copied from its surface in fast mode), so edge pixels where the
// two roads' triangles differ are judged where they are drawn.
TEST_F(GlWide, MarginsMatchTheSoftwareRoadAndTheWindowTheDisplay) {
    if (!ready()) return;
    draw_scene();
    const std::vector<uint32_t> gl = wide_rows();
    std::vector<uint32_t> display(320 * 240);
    ASSERT_GT(gr_render_display(display.data(), 320 * 4, 0, 0, 320, 240), 0);
    use(GPU_BACKEND_SOFTWARE);
    draw_scene();
    const std::vector<uint32_t> sw = wide_rows();
    // The software surface widens 5-bit channels with their low bits repeated; OpenGL's c << 3.
    const auto same = [](uint32_t a, uint32_t b) { return ((a ^ b) & 0xF8F8F8u) == 0; };
    int wrong = 0, first = -1, margin_drawn = 0;
    for (size_t i = 0; i < gl.size(); ++i) {
        const int col = static_cast<int>(i % kWide), row = static_cast<int>(i / kWide);
        const bool window = col >= kOff && col < kWide - kOff;
        const uint32_t want =
            window ? display[static_cast<size_t>(row) * 320 + (col - kOff)] : sw[i];
        if (!same(gl[i], want)) {
            if (first < 0) first = static_cast<int>(i);
            ++wrong;
        }
        if (col < kOff && (gl[i] & 0xFF) > 0x80) ++margin_drawn;
    }
    EXPECT_EQ(wrong, 0) << "first at column " << first % kWide << ", row " << first / kWide;
    EXPECT_GT(margin_drawn, 1000) << "the blue triangle left of VRAM x 0 lies in the left margin";
    // The textured sprite reaches past the window's right edge into the right margin.
    EXPECT_NE(gl[static_cast<size_t>(170) * kWide + kWide - kOff + 10] & 0xFFFFFFu,
              sw[0] & 0xFFFFFFu);
}

// Mask checking in the margins: a sprite whose texels carry bit 15 is drawn without mask
// checking (the target's stencil is then out of step with bit 15), checking turns on, and a
// rectangle over it may only cover the pixels around the sprite.
void draw_masked_scene() {
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(0, 0, 320, 240, 0x0000);
    std::vector<uint16_t> tex(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) tex[static_cast<size_t>(i)] = 0x83E0;  // green, bit 15 set
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    gr_set_color_modulation(128, 128, 128, 1);
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(-48, 40, 40, 40, 0, 0, 0, 0, static_cast<uint16_t>(10 | 2 << 7));
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(-50, 30, 60, 60, 0x001F);
    gr_set_mask_bits(0, 0);
}

TEST_F(GlWide, MaskCheckInTheMarginsKeepsPixelsWithBit15) {
    if (!ready()) return;
    draw_masked_scene();
    const std::vector<uint32_t> gl = wide_rows();
    // Sprite: VRAM x -48..-9, rows 40..79 (columns 5..44); rectangle: x -50..9, rows 30..89.
    int wrong = 0, first = -1;
    for (int row = 30; row < 90; ++row)
        for (int col = kOff - 50; col < kOff; ++col) {
            const bool sprite = col >= kOff - 48 && col < kOff - 8 && row >= 40 && row < 80;
            const uint32_t want = sprite ? 0xFF00F800u : 0xFFF80000u;
            const uint32_t got = gl[static_cast<size_t>(row) * kWide + col];
            if (got != want) {
                if (first < 0) first = row * kWide + col;
                ++wrong;
            }
        }
    EXPECT_EQ(wrong, 0) << "first at column " << first % kWide << ", row " << first / kWide << ": "
                        << std::hex << gl[static_cast<size_t>(first < 0 ? 0 : first)];
}

// Targets are kept per base while the width stays, freed by another width; a fifth base finds
// no free slot and its draws are 4:3 only.
TEST_F(GlWide, TargetsLiveByWidthAndSlot) {
    if (!ready()) return;
    gr_wide_configure(kWide, 40);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 512, 0x001F);
    ASSERT_GE(gl_wide_find(0), 0);
    const uint64_t made = gl_wide_counters.fbo_creates;
    gr_wide_configure(kWide, kOff);
    EXPECT_GE(gl_wide_find(0), 0);
    gr_wide_set_target(0);
    EXPECT_EQ(gl_wide_counters.fbo_creates, made) << "the same width keeps its targets";
    gr_wide_configure(480, kOff);
    EXPECT_EQ(gl_wide_find(0), -1) << "another width frees them";
    for (int base : {0, 320, 640, 704}) gr_wide_set_target(base);
    for (int base : {0, 320, 640, 704}) EXPECT_GE(gl_wide_find(base), 0) << base;
    gr_wide_set_target(960);
    EXPECT_EQ(gl_wide_find(960), -1);
    std::vector<uint32_t> px(480);
    EXPECT_EQ(gr_render_wide_display(px.data(), 480 * 4, 960, 0, 1), 0)
        << "no target, no read-back";
}

TEST_F(GlWide, ClearsMarginsAndDumps) {
    if (!ready()) return;
    gr_wide_configure(kWide, kOff);
    gr_wide_clear(0, 0, 512, 0x0000);
    gr_wide_clear_margins(0, 10, 5, 0x7C00, 3);
    gl_renderer_set_wide_fast(0);  // the centre stays as cleared
    std::vector<uint32_t> px(static_cast<size_t>(kWide) * 100);
    int w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(px.data(), kWide * 100, &w, &h, 0), kWide * 100);
    EXPECT_EQ(w, kWide);
    EXPECT_EQ(h, 100) << "the capacity cuts the rows";
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * kWide + x]; };
    EXPECT_EQ(at(0, 12), 0xFF0000FFu);
    EXPECT_EQ(at(kOff - 1, 14), 0xFF0000FFu);
    EXPECT_EQ(at(kOff, 12), 0xFF000000u);
    EXPECT_EQ(at(kWide - kOff, 12), 0xFF0000FFu);
    EXPECT_EQ(at(kWide - 1, 12), 0xFF0000FFu);
    EXPECT_EQ(at(0, 15), 0xFF000000u);
    gr_wide_configure(kWide, 0);
    gr_wide_clear_margins(0, 20, 5, 0x7C00, 3);
    ASSERT_EQ(gr_wide_dump_full(px.data(), kWide * 100, &w, &h, 0), kWide * 100);
    EXPECT_EQ(at(0, 22), 0xFF000000u) << "no margins, nothing cleared";
    gl_renderer_set_wide_fast(1);
}

TEST_F(GlWide, BackdropScaleWidensTheWindowAboutItsCentre) {
    if (!ready()) return;
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(64);
    gpu_ws_set_backdrop_stretch(1, -1, -1, -1);
    float k = 0, c = 0;
    gl_wide_bd_scale(1, &k, &c);
    EXPECT_FLOAT_EQ(k, 426.0f / 320.0f);
    EXPECT_FLOAT_EQ(c, 64.0f + 160.0f);
    gl_wide_bd_scale(0, &k, &c);
    EXPECT_FLOAT_EQ(k, 1.0f);
    gpu_ws_set_backdrop_stretch(0, -1, -1, -1);
    gl_wide_bd_scale(1, &k, &c);
    EXPECT_FLOAT_EQ(k, 1.0f) << "stretching off";
}

// With flat backdrops on, a line is a backdrop line: stretched about the window's centre, a line
// across the 4:3 window spans the whole target (without the gate it would stop at the margins).
TEST_F(GlWide, BackdropLineIsStretchedAcrossTheMargins) {
    if (!ready()) return;
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 512, 0x0000);
    gpu_ws_set_backdrop_stretch(1, -1, -1, -1);
    gpu_ws_set_nw_flat_backdrop(1);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_line(0, 10, 319, 10, 0x03E0);
    gpu_ws_set_nw_flat_backdrop(0);
    const std::vector<uint32_t> px = wide_rows();
    for (int col : {2, kOff / 2, kOff + 160, kWide - kOff / 2, kWide - 3})
        EXPECT_EQ(px[static_cast<size_t>(10) * kWide + col], 0xFF00F800u) << col;
    EXPECT_EQ(px[static_cast<size_t>(12) * kWide + 2], 0xFF000000u) << "one row thick";
}

// In fast mode a batch inside the 4:3 window is not drawn twice (it is copied); one reaching
// past the window is.
TEST_F(GlWide, FastModeDrawsOnlyBatchesReachingPastTheWindow) {
    if (!ready()) return;
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(0);
    EXPECT_FALSE(gl_wide_wants(100.0f, 300.0f, 0, 0));
    EXPECT_TRUE(gl_wide_wants(-10.0f, 300.0f, 0, 0));
    EXPECT_TRUE(gl_wide_wants(100.0f, 300.0f, 1, 0)) << "a gated batch is stretched, never copied";
    gl_renderer_set_wide_fast(0);
    EXPECT_TRUE(gl_wide_wants(100.0f, 300.0f, 0, 0));
    gl_renderer_set_wide_fast(1);
    gr_wide_disable_target();
    EXPECT_FALSE(gl_wide_wants(-10.0f, 300.0f, 0, 0));
}

// The back buffer as the presenter hands it to the overlays (rows bottom-up, RGBA).
std::vector<uint8_t> s_window;
int s_ww, s_wh, s_shots;
void capture_window(int ww, int wh, int, int, int, int) {
    s_window.assign(static_cast<size_t>(ww) * wh * 4, 0);
    s_ww = ww;
    s_wh = wh;
    ++s_shots;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, ww, wh, GL_RGBA, GL_UNSIGNED_BYTE, s_window.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The wide presenter fills a 16:9 letterbox with the whole target: the margins carry what was
// drawn beside the 4:3 picture. An unchanged picture is then skipped.
TEST_F(GlWide, PresenterShowsTheWholeWidePictureAndSkipsWhenUnchanged) {
    if (!ready()) return;
    draw_scene();
    gl_renderer_set_display_aspect(16, 9);
    const GlPresentHooks hooks{nullptr, capture_window};
    gl_renderer_set_present_hooks(&hooks);
    s_shots = 0;
    gl_renderer_present_probe_reset();
    for (int i = 0; i < 8; ++i) ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    ASSERT_EQ(s_shots, 8);
    const int ww = s_ww;
    ASSERT_GT(s_wh, 0);
    const std::vector<uint8_t>& rgba = s_window;
    GlPresentEvent e{};
    ASSERT_TRUE(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e));
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.src_w, kWide);
    EXPECT_EQ(e.dst_w * 9, e.dst_h * 16) << "a 16:9 picture";
    // The blue triangle's middle (VRAM x -28, row 40) lies in the left margin.
    const int px = e.dst_x + (kOff - 28) * e.dst_w / kWide,
              py = e.dst_y + e.dst_h - 1 - 40 * e.dst_h / 240;
    const uint8_t* p = &rgba[(static_cast<size_t>(py) * ww + px) * 4];
    EXPECT_GT(p[2], 0xC0);
    EXPECT_LT(p[0], 0x40);
    uint64_t skipped = 0, swaps = 0, marks = 0;
    uint32_t forced = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, &marks, &forced);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    gl_renderer_present_probe_take(&skipped, &swaps, &marks, &forced);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(swaps, 0u);
    EXPECT_EQ(gl_renderer_present_wide_fbo(512, 0, 240, 0), 0) << "no target for that base";
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_present_hooks(nullptr);
}

// Frame interpolation blends native-wide frames from the wide surface itself: after a red and
// then a blue wide frame, the in-between presents of the second one mix red into blue in the
// margin beside the 4:3 window too, and each is an interpolated present of the whole wide width
// in a 16:9 letterbox.
std::vector<uint32_t> s_margin_probe;
int s_probe_x, s_probe_y;
uint64_t s_events_before;
void probe_margin(int, int wh, int, int, int, int) {
    uint8_t p[4] = {};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(s_probe_x, wh - 1 - s_probe_y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    s_margin_probe.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
}

void wide_frame(uint16_t colour) {
    gr_wide_clear(0, 0, 240, colour);
    gr_draw_flat_rect(0, 0, 320, 240, colour);
}

TEST_F(GlWide, InterpolationBlendsNativeWideFramesAcrossTheWholeWidth) {
    if (!ready()) return;
    gl_renderer_set_display_aspect(16, 9);
    gr_wide_configure(kWide, kOff);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 1023, 511);
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    int vx = 0, vy = 0, vw = 0, vh = 0;
    gl_present_letterbox(ww, wh, 0, &vx, &vy, &vw, &vh);
    s_probe_x = vx + (kOff - 28) * vw / kWide;  // VRAM column -28: left margin
    s_probe_y = (wh - (vy + vh)) + vh / 2;
    const GlPresentHooks hooks{nullptr, probe_margin};
    gl_renderer_set_present_hooks(&hooks);
    // Two guest frames a second: sixty presents per frame. The presents are paced by the wall
    // clock, and a host that falls behind the phase shows only the new frame: on a loaded machine
    // llvmpipe has managed a single present in a whole phase, or only presents at its two ends,
    // so the pair of frames is shown again, a few times at most, until a phase holds an
    // in-between present.
    const auto mixes = [](uint32_t c) { return ((c >> 16) & 0xFF) > 8 && (c & 0xFF) > 8; };
    const auto phase_mixed = [&] {
        return std::any_of(s_margin_probe.begin(), s_margin_probe.end(), mixes);
    };
    s_margin_probe.clear();
    for (int attempt = 0; attempt < 10 && !phase_mixed(); ++attempt) {
        gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 2.0);
        wide_frame(0x001F);  // red
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        wide_frame(0x7C00);  // blue
        s_margin_probe.clear();
        s_events_before = gl_renderer_pres_total();
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        gl_renderer_set_interpolation(0, 0, 120.0, 0.0, 2.0);
    }
    gl_renderer_set_present_hooks(nullptr);
    gl_renderer_set_display_aspect(4, 3);
    ASSERT_GE(s_margin_probe.size(), 2u) << "a guest frame at 2/s brings many presents at 120/s";
    int mixed = 0, last_blue = -1;
    for (uint32_t c : s_margin_probe) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        EXPECT_EQ(g, 0) << std::hex << c;
        EXPECT_NEAR(r + b, 248, 2) << std::hex << c;
        EXPECT_GE(b, last_blue) << "from red towards blue";
        last_blue = b;
        mixed += mixes(c);
    }
    EXPECT_GT(mixed, 0) << "at least one in-between present mixes the two wide frames";
    EXPECT_EQ(s_margin_probe.back(), 0x0000F8u) << "the phase ends on the new frame";
    for (uint64_t i = s_events_before; i < gl_renderer_pres_total(); ++i) {
        GlPresentEvent e{};
        ASSERT_EQ(gl_renderer_pres_get(i, &e), 1);
        EXPECT_EQ(e.kind, 4) << "an interpolated present";
        EXPECT_EQ(e.src_w, kWide) << "captured from the whole wide surface";
        EXPECT_EQ(e.dst_w * 9, e.dst_h * 16) << "shown in the 16:9 letterbox";
    }
}

}  // namespace
