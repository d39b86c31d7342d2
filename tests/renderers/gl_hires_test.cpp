// High-resolution windows of the OpenGL renderer: the sizing decision and the tile choice as
// tables, then (private Xvfb, llvmpipe) a scene drawn with a lowered GPU limit, through the 1x
// surface and its tiles, against the same scene drawn on a full-VRAM surface at the same scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_diagnostics.h"
#include "gl_internal.h"
#include "gl_render_pass.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

const uint64_t k_mib = 1048576ull;

TEST(GlHiresSizing, FullSurfaceWindowAndClampFollowLimitBudgetAndOption) {
    struct Case {
        int req, limit;
        uint64_t budget;
        const char* option;
        int full, window, out, hr, reason;
    } cases[] = {
        {8, 8192, 2048 * k_mib, nullptr, 8, 0, 8, 8, 0},      // the full surface fits
        {8, 4096, 2048 * k_mib, nullptr, 4, 8, 8, 1, 0},      // 4096 = 1024 x 4; 512 x 8 = 4096
        {8, 4096, 2048 * k_mib, "0", 4, 0, 4, 4, 1},          // windows not allowed: texture limit
        {16, 65536, 512 * k_mib, nullptr, 11, 16, 16, 1, 0},  // 11^2 x 4 MiB fits 512 MiB
        {16, 65536, 512 * k_mib, "0", 11, 0, 11, 11, 2},      // memory budget
        {2, 65536, 2048 * k_mib, "1", 2, 2, 2, 1, 0},         // forced though the surface fits
        {2, 65536, 2048 * k_mib, "yes", 2, 0, 2, 2, 0},       // anything else: allowed, not forced
        {1, 65536, 2048 * k_mib, "1", 1, 0, 1, 1, 0},         // nothing to window at 1x
        {8, 2048, 2048 * k_mib, nullptr, 2, 4, 4, 1, 1},      // the window stops at 2048 / 512
        {40, 0, 0, "0", 32, 0, 32, 32, 4},                    // above the ceiling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.req) + "x, limit " + std::to_string(c.limit) + ", option " +
                     (c.option ? c.option : "unset"));
        GlHiwSizing z;
        gl_hiw_size(c.req, c.limit, c.budget, c.option, &z);
        EXPECT_EQ(z.full, c.full);
        EXPECT_EQ(z.window ? z.window_scale : 0, c.window);
        EXPECT_EQ(z.out, c.out);
        EXPECT_EQ(z.hr, c.hr);
        EXPECT_EQ(z.reason, c.reason);
    }
    EXPECT_EQ(gl_vram_budget_from("12x"), 2048 * k_mib);
    EXPECT_EQ(gl_vram_budget_from("0"), 0u);
    EXPECT_EQ(gl_vram_budget_from("512"), 512 * k_mib);
}

// A fake allocator: records each attempt and succeeds where the table says so, keeping spans in
// the renderer's order (kept tiles first, the new one last).
struct FakeTiles {
    std::vector<std::pair<int, int>> spans;
    std::vector<std::string> attempts;
    int refuse_wider_than = 1024;
    static int alloc(void* ctx, int x0, int x1, unsigned replace) {
        auto* f = static_cast<FakeTiles*>(ctx);
        f->attempts.push_back(std::to_string(x0) + "-" + std::to_string(x1) + "/" +
                              std::to_string(replace));
        if (x1 - x0 > f->refuse_wider_than) return -1;
        std::vector<std::pair<int, int>> kept;
        for (size_t i = 0; i < f->spans.size(); ++i)
            if (!(replace & (1u << i))) kept.push_back(f->spans[i]);
        kept.emplace_back(x0, x1);
        f->spans = kept;
        return static_cast<int>(kept.size()) - 1;
    }
    int ensure(int x0, int x1) {
        int raw[4][2];
        for (size_t i = 0; i < spans.size(); ++i) {
            raw[i][0] = spans[i].first;
            raw[i][1] = spans[i].second;
        }
        attempts.clear();
        return gl_hiw_choose(raw, static_cast<int>(spans.size()), x0, x1, &FakeTiles::alloc, this);
    }
};

TEST(GlHiresTiles, SpansAreAlignedReusedAndMergedBeforeStandingAlone) {
    FakeTiles f;
    EXPECT_EQ(f.ensure(100, 420), 0);
    ASSERT_EQ(f.spans.size(), 1u);
    EXPECT_EQ(f.spans[0], std::make_pair(64, 448));
    EXPECT_EQ(f.ensure(120, 400), 0);
    EXPECT_TRUE(f.attempts.empty()) << "a span inside a tile reuses it";
    EXPECT_EQ(f.ensure(600, 900), 0);
    ASSERT_EQ(f.attempts.size(), 1u);
    EXPECT_EQ(f.attempts[0], "64-960/1") << "one tile over the union, replacing the first";

    // Unions that do not fit: the overlapping tiles only, then the span alone.
    FakeTiles g;
    g.refuse_wider_than = 400;
    g.spans = {{0, 320}, {512, 832}};
    EXPECT_EQ(g.ensure(704, 900), 2) << "appended beside the two";
    ASSERT_EQ(g.attempts.size(), 3u);
    EXPECT_EQ(g.attempts[0], "0-960/3");
    EXPECT_EQ(g.attempts[1], "512-960/2");
    EXPECT_EQ(g.attempts[2], "704-960/0");
    EXPECT_EQ(g.spans.size(), 3u);
}

TEST(GlHiresTiles, AllocationRefusesAFifthTileTheGpuLimitAndTheBudget) {
    const uint64_t one = 320ull * 4 * 4 * 4096;  // 320 columns at 4x: 20 MiB
    EXPECT_TRUE(gl_hiw_tile_fits(320, 4, 2048, 2048 * k_mib, 3, 3 * one));
    EXPECT_FALSE(gl_hiw_tile_fits(320, 4, 2048, 2048 * k_mib, 4, 4 * one)) << "five tiles";
    EXPECT_FALSE(gl_hiw_tile_fits(576, 4, 2048, 0, 0, 0)) << "2304 columns above the limit";
    EXPECT_FALSE(gl_hiw_tile_fits(320, 8, 2048, 0, 0, 0)) << "4096 rows above the limit";
    EXPECT_TRUE(gl_hiw_tile_fits(320, 4, 0, 0, 0, 0)) << "limit unknown, no budget";
    EXPECT_FALSE(gl_hiw_tile_fits(320, 4, 0, 40 * k_mib, 1, one + 1)) << "two do not fit 40 MiB";
    EXPECT_TRUE(gl_hiw_tile_fits(320, 4, 0, 40 * k_mib, 1, one));
}

// ---- on the GPU ----

struct Frame {
    std::vector<uint32_t> hires;  // both display buffers at the internal scale
    std::vector<uint32_t> window;
    bool tiles = false;
};

std::vector<uint32_t> read_window() {
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    std::vector<uint32_t> px(static_cast<size_t>(ww) * wh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, ww, wh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// A texture page at (640, 0): 16-bit texels, some with bit 15, some transparent (0).
void upload_texture() {
    std::vector<uint16_t> tex(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            tex[static_cast<size_t>(y) * 64 + x] =
                ((x ^ y) & 7) == 0
                    ? 0
                    : static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | ((x + y) & 31) << 10 |
                                            (x & 16 ? 0x8000 : 0));
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
}

// One buffer of the scene at (bx, 0): fills, flat, Gouraud and semi-transparent triangles,
// textured sprites (one semi-transparent), a line, the mask bit, a copy inside the buffer and one
// from the uploaded page, and a CPU transfer whose bit 15 then masks a draw.
void draw_buffer(int bx) {
    gr_set_draw_area(bx, 0, bx + 319, 239);
    gr_fill_rect(bx, 0, 320, 240, 0x2108);
    gr_fill_rect(bx + 200, 150, 64, 48, 0x03E0);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_triangle(bx + 10, 10, bx + 150, 30, bx + 40, 120, 0x7C00);
    gr_draw_gouraud_triangle(bx + 160, 20, 0x001F, bx + 300, 60, 0x03E0, bx + 190, 140, 0x7C00);
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_triangle(bx + 20, 60, bx + 200, 90, bx + 60, 200, 0x0C63);
    gr_set_semi_transparency(0, 0);
    const uint16_t page = static_cast<uint16_t>(640 / 64 | 2 << 7);  // 15-bit texels at (640, 0)
    gr_set_color_modulation(128, 128, 128, 0);
    gr_draw_textured_triangle(bx + 100, 130, 0, 0, bx + 170, 140, 63, 0, bx + 110, 220, 0, 63, 0, 0,
                              page);
    gr_draw_textured_rect(bx + 230, 10, 64, 64, 0, 0, 0, 0, page);
    gr_set_semi_transparency(1, 0);
    gr_draw_textured_rect(bx + 240, 40, 48, 48, 8, 8, 0, 0, page);
    gr_set_semi_transparency(0, 0);
    gr_draw_line(bx + 5, 230, bx + 310, 170, 0x7FFF);
    gr_draw_shaded_line(bx + 5, 5, bx + 100, 235, 0x001F, 0x7C00);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(bx + 120, 180, 40, 30, 0x4210);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(bx + 100, 170, 80, 50, 0x0010);  // only around the masked rectangle
    gr_set_mask_bits(0, 0);
    gr_copy_rect(bx + 10, 10, bx + 20, 150, 90, 60);
    gr_copy_rect(640, 0, bx + 260, 190, 40, 40);
    std::vector<uint16_t> block(24 * 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint16_t>(i * 37 | (i & 8 ? 0x8000 : 0));
    gr_vram_transfer_in(bx + 280, 100, 24, 20, block.data());
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(bx + 270, 95, 40, 30, 0x7FE0);  // only where the block left bit 15 clear
    gr_set_mask_bits(0, 0);
}

// The scene at 4x, double-buffered at x 0 and 512, each buffer shown once before it is drawn
// (so that tiles exist when it is).
Frame draw_scene() {
    Frame f;
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    upload_texture();
    for (int bx : {0, 512}) {
        gr_fill_rect(bx, 0, 320, 240, 0);
        gl_renderer_present_vram(bx, 0, 320, 240, 0, 0);
    }
    for (int bx : {0, 512}) draw_buffer(bx);
    // Wider than a 2048 limit holds at 4x (512 columns), across both buffers: the tiles take it
    // in chunks, the one reaching the second buffer first (the copy moves right along its rows).
    gr_set_draw_area(0, 0, 1023, 511);
    gr_copy_rect(0, 120, 6, 120, 600, 20);
    gl_renderer_present_vram(512, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    f.window = read_window();
    f.tiles = gl_hiw_on() && gl_hiw_tile_count() >= 1;
    f.hires.assign(static_cast<size_t>(320 * 4) * 240 * 4 * 2, 0);
    int w = 0, h = 0;
    const int n = 320 * 4 * 240 * 4;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, f.hires.data(), n, &w, &h), n);
    EXPECT_EQ(gl_renderer_read_display_hires(512, 0, 320, 240, f.hires.data() + n, n, &w, &h), n);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    return f;
}

class GlHiresWindow : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
    }
    void TearDown() override {
        unsetenv("PSX_GL_MAX_DIM");
        unsetenv("PSX_GL_HIRES_WINDOW");
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gl_backend_get()->set_scale(1);
        gl_renderer_init_context(gl_rs.win);
    }
    Frame at_4x(const char* max_dim, const char* option, bool draw = true) {
        if (max_dim)
            setenv("PSX_GL_MAX_DIM", max_dim, 1);
        else
            unsetenv("PSX_GL_MAX_DIM");
        if (option)
            setenv("PSX_GL_HIRES_WINDOW", option, 1);
        else
            unsetenv("PSX_GL_HIRES_WINDOW");
        gl_backend_get()->set_scale(4);
        EXPECT_EQ(gl_renderer_init_context(gl_rs.win), 1);
        gr_set_backend(GPU_BACKEND_OPENGL);
        return draw ? draw_scene() : Frame{};
    }
};

size_t count_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += (a[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu);
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(GlHiresWindow, LoweredLimitDrawsThroughTilesEqualToTheFullSurface) {
    if (!ready()) return;
    const Frame plain = at_4x(nullptr, nullptr);
    ASSERT_FALSE(gl_hiw_on()) << "llvmpipe holds a 4096 x 2048 surface";
    const Frame tiled = at_4x("2048", nullptr);
    ASSERT_TRUE(gl_hiw_on());
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.effective, 4);
    EXPECT_EQ(info.surface_scale, 1);
    EXPECT_EQ(info.hires_windows, 1);
    EXPECT_EQ(info.tile_count, 2) << "the two buffers' union is 3328 pixels wide, above 2048";
    EXPECT_EQ(info.tile_x0, 0);
    EXPECT_EQ(info.tile_native_w, 320);
    EXPECT_EQ(info.tile_w, 1280);
    EXPECT_EQ(info.tile_h, 2048);
    EXPECT_GT(gl_hiw_queued(), 0u);
    EXPECT_GT(gl_hiw_queue_flushes(), 0u);
    EXPECT_TRUE(tiled.tiles);
    EXPECT_EQ(count_differences(tiled.hires, plain.hires), 0u);
    EXPECT_EQ(count_differences(tiled.window, plain.window), 0u);
    // Not a blank picture: the scene's colours are there.
    size_t background = 0;
    for (uint32_t p : tiled.hires) background += (p & 0xFFFFFFu) == 0x404040u;
    EXPECT_GT(background, tiled.hires.size() / 10);
    EXPECT_LT(background, tiled.hires.size() * 9 / 10);
}

TEST_F(GlHiresWindow, ForcedWindowEqualsThePlainPathAndOffRefusesIt) {
    if (!ready()) return;
    const Frame plain = at_4x(nullptr, "0");
    EXPECT_FALSE(gl_hiw_on());
    const Frame forced = at_4x(nullptr, "1");
    ASSERT_TRUE(gl_hiw_on());
    EXPECT_TRUE(forced.tiles);
    EXPECT_EQ(count_differences(forced.hires, plain.hires), 0u);
    EXPECT_EQ(count_differences(forced.window, plain.window), 0u);
    // Windows not allowed under the lowered limit: the surface is clamped to 2x.
    at_4x("2048", "0", false);
    EXPECT_FALSE(gl_hiw_on());
    EXPECT_EQ(gl_backend_get()->scale(), 2);
}

// Lines in a 64 x 64 area at (8, 8) among flat triangles: every octant, a one-pixel line, shaded
// lines, a semi-transparent line under a semi-transparent triangle and the line drawn after it,
// a line setting the mask bit. Lines and triangles share the batch, so the exact lines must keep
// their place among them.
void draw_lines() {
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 128, 128, 0x2108);
    gr_draw_flat_triangle(10, 12, 70, 30, 24, 68, 0x001F);
    const int ends[][4] = {{12, 12, 60, 20}, {60, 22, 12, 30}, {14, 14, 22, 66}, {40, 66, 30, 10},
                           {12, 66, 66, 12}, {66, 40, 10, 41}, {50, 50, 50, 50}, {20, 20, 21, 60}};
    int k = 0;
    for (const auto& e : ends) {
        if (k % 2)
            gr_draw_shaded_line(e[0], e[1], static_cast<uint16_t>(0x001F + k), e[2], e[3], 0x7FE0);
        else
            gr_draw_line(e[0], e[1], e[2], e[3], static_cast<uint16_t>(0x7FFF - k * 0x0421));
        ++k;
    }
    gr_set_semi_transparency(1, 1);
    gr_draw_line(8, 40, 70, 44, 0x3DEF);
    gr_draw_flat_triangle(30, 30, 72, 36, 36, 72, 0x0C63);
    gr_set_semi_transparency(0, 0);
    gr_draw_line(8, 70, 70, 8, 0x03FF);
    gr_set_mask_bits(1, 0);
    gr_draw_shaded_line(70, 60, 0x7C00, 8, 58, 0x001F);
    gr_set_mask_bits(0, 0);
}

// In window mode the 1x VRAM surface takes the software rasteriser's exact lines, while the tiles
// still take the lines' quads: the picture equals the plain path's at the same scale.
TEST_F(GlHiresWindow, LinesOnTheOneXSurfaceAreTheSoftwareRasterisersPixels) {
    if (!ready()) return;
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_init();
    draw_lines();
    const uint16_t* v = gpu_get_vram();
    std::vector<uint16_t> sw(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) sw[static_cast<size_t>(y) * 128 + x] = v[y * 1024 + x];

    std::vector<uint32_t> pictures[2];
    for (int forced = 0; forced < 2; ++forced) {
        at_4x(nullptr, forced ? "1" : "0", false);
        ASSERT_EQ(gl_hiw_on(), forced);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        gr_fill_rect(0, 0, 320, 240, 0);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        draw_lines();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        pictures[forced] = read_window();
        if (!forced) continue;
        ASSERT_GE(gl_hiw_tile_count(), 1);
        std::vector<uint16_t> gl(128 * 128);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 128, 128, gl.data()), 1);
        int bad = 0;
        std::string first;
        for (size_t i = 0; i < gl.size(); ++i) {
            if (gl[i] == sw[i]) continue;
            if (bad++ < 8)
                first += " (" + std::to_string(i % 128) + "," + std::to_string(i / 128) + ") sw " +
                         std::to_string(sw[i]) + " gl " + std::to_string(gl[i]);
        }
        EXPECT_EQ(bad, 0) << first;
    }
    EXPECT_EQ(count_differences(pictures[1], pictures[0]), 0u);
    size_t lit = 0;
    for (uint16_t p : sw) lit += p != 0x2108;
    EXPECT_GT(lit, 1500u) << "the lines and triangles are drawn";
}

// A native-wide target beside a 1x VRAM surface: drawn at the window scale with its own sub-pixel
// shift, its 4:3 window copied from the tile; the same as beside a full surface at that scale.
// The "blue" flat triangle is 0x7C00: blue in the high bits, 0x0000F8 read back.
std::vector<uint32_t> wide_scene_at_2x(const char* option, bool* windowed) {
    setenv("PSX_GL_HIRES_WINDOW", option, 1);
    gl_backend_get()->set_scale(2);
    EXPECT_EQ(gl_renderer_init_context(gl_rs.win), 1);
    gr_set_backend(GPU_BACKEND_OPENGL);
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    *windowed = gl_hiw_on() != 0;
    gr_fill_rect(0, 0, 320, 240, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(0, 0, 320, 240, 0x0842);
    gr_draw_flat_triangle(-50, 20, -5, 21, -30, 90, 0x7C00);
    gr_draw_gouraud_triangle(-40, 120, 0x7C00, 10, 130, 0x03E0, -20, 200, 0x001F);
    gr_draw_flat_triangle(100, 60, 371, 61, 160, 160, 0x7FE0);  // across the right margin
    gr_draw_line(-45, 230, 360, 5, 0x7FFF);
    gl_renderer_flush_cpu_uploads();
    // The display at 2x (a line reaching past the tile's edge included), then the whole target.
    std::vector<uint32_t> px(640 * 480 + static_cast<size_t>(426 * 2) * 1024);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 640 * 480, &w, &h),
              640 * 480);
    EXPECT_EQ(gr_wide_dump_full(px.data() + 640 * 480, 426 * 2 * 1024, &w, &h, 0), 426 * 2 * 1024);
    gr_wide_configure(0, 0);
    return px;
}

TEST_F(GlHiresWindow, NativeWideTargetBesideTheWindowEqualsTheFullSurfaces) {
    if (!ready()) return;
    bool plain_windowed = true, windowed = false;
    const std::vector<uint32_t> plain = wide_scene_at_2x("0", &plain_windowed);
    const std::vector<uint32_t> tiled = wide_scene_at_2x("1", &windowed);
    EXPECT_FALSE(plain_windowed);
    ASSERT_TRUE(windowed);
    EXPECT_EQ(count_differences(tiled, plain), 0u);
    size_t blue = 0;
    for (size_t y = 40; y < 160; ++y)
        for (size_t x = 0; x < 106; ++x)
            blue += (tiled[640 * 480 + y * 852 + x] & 0xFFFFFFu) == 0x0000F8u;
    EXPECT_GT(blue, 500u) << "the blue triangle in the left margin";
}

// Interpolated presents blend captures of the display taken from the tile at the full scale: with
// a picture that does not change, any blend of two captures is that picture, the same as beside a
// full-VRAM surface.
TEST_F(GlHiresWindow, InterpolationCapturesTheDisplayFromItsTile) {
    if (!ready()) return;
    std::vector<uint32_t> windows[2];
    for (int forced = 0; forced < 2; ++forced) {
        at_4x(nullptr, forced ? "1" : "0");
        EXPECT_EQ(gl_hiw_on(), forced);
        gl_renderer_set_interpolation(1, 0, 120.0, 120.0, 60.0);
        uint32_t enabled = 0;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(enabled, 1u);
        for (int n = 0; n < 3; ++n) {
            gr_draw_flat_rect(300, 230, 2, 2,
                              static_cast<uint16_t>(0x1F + n));  // a change: a new frame
            gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
        }
        uint64_t captures = 0;
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, nullptr);
        EXPECT_GE(captures, 2u);
        // Beside a full surface the captures hold the display at 4x; in window mode they stop at
        // the window's letterboxed box (the 320 x 240 test window is below 1280 x 960).
        GlInterpInfo info{};
        gl_interp_info(&info);
        int ww = 0, wh = 0, bx = 0, by = 0, bw = 0, bh = 0;
        SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
        gl_present_letterbox(ww, wh, 0, &bx, &by, &bw, &bh);
        ASSERT_LT(bw, 1280);
        EXPECT_EQ(info.w, forced ? bw : 1280);
        EXPECT_EQ(info.h, forced ? bh : 960);
        windows[forced] = read_window();
        // Render passes cannot capture the window's tiles: the renderer refuses them (2).
        gl_renderer_set_interpolation_source(1);
        if (forced)
            EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
        else
            EXPECT_NE(gl_renderer_pass_unavailable(), 2);
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation(0, 0, 60.0, 0.0, 59.94);
    }
    // Only the small changing square may differ between two blends; everything else is equal.
    EXPECT_LT(count_differences(windows[1], windows[0]), 16u);
}

}  // namespace
