// The OpenGL renderer's diagnostics getters: the scale report, read-backs of its VRAM at 1x and
// at the internal scale, and the comparison of its VRAM with the CPU's (private Xvfb, llvmpipe).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_diagnostics.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

TEST(GlScaleReach, LargestScaleUnderTheLimitAndTheBudget) {
    const uint64_t mib = 1048576ull;
    struct Case {
        int limit;
        uint64_t budget;
        int want;
    } cases[] = {
        {0, 0, 32},              // nothing known: the ceiling
        {0, 64 * mib, 4},        // 4 x 4 x 4 MiB fits, 5 x 5 x 4 does not
        {0, 1 * mib, 1},         // never below 1
        {16384, 0, 32},          // 16 x 1024 fits; windows reach 16384 / 512 = 32
        {8192, 2048 * mib, 16},  // full surface 8x, windows 8192 / 512 = 16
        {4096, 16 * mib, 8},     // full surface 2x (budget), windows 8x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(gl_max_reachable_scale(c.limit, c.budget), c.want);
    }
}

class GlDiagnostics : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
};

TEST_F(GlDiagnostics, ScaleReportNamesTheSurfaceAndTheWindow) {
    if (!ready()) return;
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested, 1);
    EXPECT_EQ(info.effective, 1);
    EXPECT_EQ(info.surface_w, 1024);
    EXPECT_EQ(info.surface_h, 512);
    EXPECT_EQ(info.surface_scale, 1);
    EXPECT_EQ(info.window_w, 320);
    EXPECT_EQ(info.window_h, 240);
    EXPECT_GE(info.max_reachable, 1);
}

TEST_F(GlDiagnostics, PeekAndHighResolutionReadSeeWhatTheGpuDrew) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 64, 64, 0x0000);
    gr_draw_flat_rect(8, 4, 4, 2, 0x7C1F);
    std::vector<uint16_t> peek(16 * 8);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 16, 8, peek.data()), 1);
    EXPECT_EQ(peek[4 * 16 + 8], 0x7C1F);
    EXPECT_EQ(peek[5 * 16 + 11], 0x7C1F);
    EXPECT_EQ(peek[6 * 16 + 8], 0x0000);
    EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 8, 8, peek.data()), 0) << "leaves VRAM";
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 0, 8, peek.data()), 0) << "empty";

    std::vector<uint32_t> px(320 * 240);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 320 * 240 - 1, &w, &h), 0);
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 320 * 240, &w, &h),
              320 * 240);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(px[4 * 320 + 8], 0xFFF800F8u);
    EXPECT_EQ(px[0], 0xFF000000u);
}

TEST_F(GlDiagnostics, VramDiffCountsWhatTheCpuCopyHasNotSeen) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 1024, 512, 0x0000);
    gl_renderer_sync_cpu();
    uint32_t count = 99;
    int32_t box[4] = {0, 0, 0, 0};
    int32_t xy[16] = {};
    uint32_t val[8] = {};
    ASSERT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);
    gr_draw_flat_rect(100, 50, 10, 2, 0x001F);  // drawn by the GPU only
    ASSERT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 2);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(box[0], 100);
    EXPECT_EQ(box[1], 50);
    EXPECT_EQ(box[2], 109);
    EXPECT_EQ(box[3], 51);
    EXPECT_EQ(xy[0], 100);
    EXPECT_EQ(xy[1], 50);
    EXPECT_EQ(val[0], 0x0000001Fu);
}

// The textured share is that of the primitives drawn for the last presented frame.
TEST_F(GlDiagnostics, PrimitiveSplitIsOfTheLastPresentedFrame) {
    if (!ready()) return;
    gl_renderer_invalidate_present();  // every present below swaps
    // Primitives an earlier test drew without presenting belong to this first frame.
    gl_renderer_present_vram(0, 0, 64, 64, 0, 1);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x7FFF);
    gr_draw_textured_triangle(0, 0, 0, 0, 20, 0, 8, 0, 0, 20, 0, 8, 0, 480, 0x0108);
    gr_draw_textured_triangle(0, 0, 0, 0, 20, 0, 8, 0, 0, 20, 0, 8, 0, 480, 0x0108);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x7FFF);
    gl_renderer_present_vram(0, 0, 64, 64, 0, 1);
    EXPECT_DOUBLE_EQ(gl_renderer_perf_prim_split(), 0.5);
    gr_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x7FFF);
    gl_renderer_present_vram(0, 0, 64, 64, 0, 1);
    EXPECT_DOUBLE_EQ(gl_renderer_perf_prim_split(), 0.0);
}

}  // namespace
