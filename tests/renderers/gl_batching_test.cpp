// The OpenGL back end's textured batch (its flush reasons and its size limit) and the per-triangle
// perspective weights, on a real context (private Xvfb, llvmpipe).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

constexpr uint16_t kPage15 = 8 | 2 << 7;  // 15-bit texels at (512, 0)

class GlBatching : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        std::vector<uint16_t> tex(64 * 64);
        for (int i = 0; i < 64 * 64; ++i)
            tex[i] = (uint16_t)((i * 37 + (i >> 6) * 11) & 0x7FFF) | 1;
        gr_vram_transfer_in(512, 0, 64, 64, tex.data());
        gr_set_color_modulation(128, 128, 128, 0);
        gl_renderer_flush_cpu_uploads();
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
};

GlBatchDiag diag() {
    GlBatchDiag d;
    gl_renderer_batch_diag(&d);
    return d;
}

void triangle(int x, int y) {
    gr_draw_textured_triangle(x, y, 0, 0, x + 40, y, 40, 0, x, y + 30, 0, 30, 0, 0, kPage15);
}

// A semi-transparent textured triangle (no replacement texture) blended in the one pass (modes
// 0, 1 and 3 without mask checking, each vertex naming its mode) batches with the next such one:
// the opaque batch before it is drawn for the change of blending. A subtractive one (mode 2, two passes) or one drawn with
// mask checking cannot share a batch: the batch before it is drawn for that reason (texture
// source), it is drawn at once, and the next one finds the batch empty and counts no reason.
TEST_F(GlBatching, SemiTransparentTrianglesBatchOnlyInTheOnePassForm) {
    const struct {
        int semi, check;
        uint64_t source, semi_reason, total;
        int left;  // vertices still batched
    } steps[] = {{-1, 0, 0, 0, 0, 3}, {1, 0, 0, 1, 1, 3},  {1, 0, 0, 0, 0, 6},
                 {3, 0, 0, 0, 0, 9},  {2, 0, 1, 0, 2, 0},  {2, 0, 0, 0, 1, 0},
                 {0, 1, 0, 0, 1, 0},  {-1, 0, 0, 0, 0, 3}, {-1, 0, 0, 0, 0, 6}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << s.semi << " check " << s.check);
        gr_set_semi_transparency(s.semi >= 0, s.semi < 0 ? 0 : s.semi);
        gr_set_mask_bits(0, s.check);
        const GlBatchDiag before = diag();
        triangle(10, 10);
        const GlBatchDiag after = diag();
        EXPECT_EQ(after.reason[GL_FLUSH_TEXTURE_SOURCE] - before.reason[GL_FLUSH_TEXTURE_SOURCE],
                  s.source);
        EXPECT_EQ(after.reason[GL_FLUSH_SEMI] - before.reason[GL_FLUSH_SEMI], s.semi_reason);
        EXPECT_EQ(after.total - before.total, s.total);
        EXPECT_EQ(gl_rs.tb_n, s.left);
    }
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(0, 0);
}

// 2,730 triangles fill the batch; the 2,731st with the same key draws it first (batch full).
TEST_F(GlBatching, FullBatchIsDrawnBeforeTheNextTriangle) {
    gr_set_semi_transparency(0, 0);
    const GlBatchDiag before = diag();
    int most = 0;
    for (int i = 0; i < 2731; ++i) {
        triangle(i % 200, (i / 200) * 4);
        most = gl_rs.tb_n > most ? gl_rs.tb_n : most;
    }
    const GlBatchDiag after = diag();
    EXPECT_EQ(most, GL_TEX_MAX);
    EXPECT_EQ(after.reason[GL_FLUSH_FULL] - before.reason[GL_FLUSH_FULL], 1u);
    EXPECT_EQ(after.total - before.total, 1u);
    EXPECT_EQ(gl_rs.tb_n, 3);
}

std::vector<uint16_t> cpu_vram() {
    gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

bool same_area(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0,
               int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (a[y * 1024 + x] != b[y * 1024 + x]) return false;
    return true;
}

// Perspective weights apply only when all three are positive, and only to the next triangle.
TEST_F(GlBatching, PerspectiveWeightsNeedAllThreePositiveAndLastOneTriangle) {
    const std::vector<uint16_t> start = cpu_vram();
    triangle(100, 100);
    const std::vector<uint16_t> affine = cpu_vram();
    ASSERT_FALSE(same_area(start, affine, 100, 100, 40, 30));  // the triangle was drawn

    const struct {
        const char* name;
        float w[3];
        bool at_a;  // the weighted triangle is the checked one
    } cases[] = {
        {"a zero weight", {1.0f, 0.0f, 1.0f}, true},
        {"a negative weight", {0.5f, 2.0f, -1.0f}, true},
        {"weights used by the triangle before", {0.25f, 4.0f, 1.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gr_vram_transfer_in(0, 0, 1024, 512, start.data());
        gr_set_color_modulation(128, 128, 128, 0);
        gr_set_perspective_triangle(1, c.w[0], c.w[1], c.w[2]);
        if (!c.at_a) triangle(300, 100);
        triangle(100, 100);
        const std::vector<uint16_t> got = cpu_vram();
        EXPECT_TRUE(same_area(got, affine, 100, 100, 41, 31));
        if (!c.at_a) {
            // The weights do change the first triangle's pixels.
            gpu_init();
            gl_renderer_restage_vram_after_savestate();
            gr_vram_transfer_in(0, 0, 1024, 512, start.data());
            gr_set_color_modulation(128, 128, 128, 0);
            triangle(300, 100);
            EXPECT_FALSE(same_area(cpu_vram(), got, 300, 100, 41, 31));
        }
    }
}

}  // namespace
