// The Vulkan draw side: its pure rules (the line walk, sampling bounds and flip offsets, the
// texture read footprint) without a GPU, and on lavapipe under validation how primitives share and split
// batches, what the draw area, the precise vertices, the mask bits and running out of vertex space
// do, and that a texture read of freshly drawn CLUT pixels packs them first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_draw_rules.h"
#include "sw_rasteriser.h"
#include "vk_internal.h"
}

namespace {

// ---- pure rules ----

struct Px {
    int32_t x, y;
    uint16_t c;
    bool operator==(const Px& o) const { return x == o.x && y == o.y && c == o.c; }
};

std::vector<Px> walk(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    std::vector<Px> out;
    const int64_t n = vk_line_walk(
        x0, y0, c0, x1, y1, c1,
        [](void* ctx, int32_t x, int32_t y, uint16_t c) {
            static_cast<std::vector<Px>*>(ctx)->push_back({x, y, c});
        },
        &out);
    EXPECT_EQ(n, (int64_t)out.size());
    return out;
}

// Lines are the software rasteriser's walk: both ends, its diagonal steps, its colour steps.
TEST(VkDrawRules, LineWalkIsTheSoftwareRasterisersBothEndsIncluded) {
    const std::vector<Px> flat = walk(0, 0, 7, 10, 0, 7);
    ASSERT_EQ(flat.size(), 11u);
    EXPECT_EQ(flat.front(), (Px{0, 0, 7}));
    EXPECT_EQ(flat.back(), (Px{10, 0, 7}));
    EXPECT_EQ(walk(0, 0, 1, 3, 1, 1),
              (std::vector<Px>{{0, 0, 1}, {1, 0, 1}, {2, 1, 1}, {3, 1, 1}}));
    EXPECT_EQ(walk(5, 5, 31, 3, 2, 31),
              (std::vector<Px>{{5, 5, 31}, {4, 4, 31}, {4, 3, 31}, {3, 2, 31}}));
    EXPECT_EQ(walk(77, 88, 3, 77, 88, 9), (std::vector<Px>{{77, 88, 3}})) << "one pixel";
    // Red 31 to 0 over two steps: 31, 31 - 31 / 2 (truncated), 0.
    EXPECT_EQ(walk(0, 0, 31, 2, 0, 0), (std::vector<Px>{{0, 0, 31}, {1, 0, 16}, {2, 0, 0}}));
}

TEST(VkDrawRules, SamplingBoundsAndFlipOffsets) {
    struct Tri {
        int32_t x[3], y[3], c[3];
        VkAxisBounds want;
    };
    const Tri tris[] = {
        // u decreases along x only: the nearest texel is not the triangle's own; u moves up.
        {{0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {1, 10, 1}},
        // The same triangle wound the other way gives the same answer.
        {{0, 0, 10}, {0, 10, 0}, {10, 10, 0}, {1, 10, 1}},
        // u increases along x: the far texel goes.
        {{0, 10, 0}, {0, 0, 10}, {0, 10, 0}, {0, 9, 0}},
        // u changes along both axes: bounds unchanged, no offset.
        {{0, 10, 0}, {0, 0, 10}, {0, 10, 5}, {0, 10, 0}},
        // No area: bounds from the range itself.
        {{0, 5, 10}, {0, 5, 10}, {9, 3, 0}, {0, 9, 0}},
    };
    for (const auto& t : tris) {
        const VkAxisBounds b = vk_tri_axis_bounds(t.x, t.y, t.c);
        EXPECT_EQ(b.lo, t.want.lo) << t.c[0] << "," << t.c[1] << "," << t.c[2];
        EXPECT_EQ(b.hi, t.want.hi) << t.c[0] << "," << t.c[1] << "," << t.c[2];
        EXPECT_EQ(b.shift, t.want.shift) << t.c[0] << "," << t.c[1] << "," << t.c[2];
    }
    const struct {
        int32_t c0, c1;
        VkAxisBounds want;
    } rects[] = {
        {0, 16, {0, 15, 0}},      // a sprite of width 16 at u = 0
        {20, 4, {5, 20, 1}},      // scaled and flipped: corners become 21 and 5
        {250, 266, {0, 255, 0}},  // spans two 256-texel blocks
        {7, 7, {7, 7, 0}},
    };
    for (const auto& r : rects) {
        const VkAxisBounds b = vk_rect_axis_bounds(r.c0, r.c1);
        EXPECT_EQ(b.lo, r.want.lo) << r.c0 << " -> " << r.c1;
        EXPECT_EQ(b.hi, r.want.hi) << r.c0 << " -> " << r.c1;
        EXPECT_EQ(b.shift, r.want.shift) << r.c0 << " -> " << r.c1;
    }
}

TEST(VkDrawRules, TextureReadFootprintMeetsTheDirtyRectangle) {
    constexpr uint16_t k4 = 8, k8 = 8 | 1 << 7, k15 = 8 | 2 << 7, k3 = 8 | 3 << 7;  // page (512, 0)
    const VkDirtyRect clut_row = {1, 0, 480, 15, 480};
    const VkDirtyRect in_page = {1, 600, 10, 610, 20};
    const VkDirtyRect wrapped = {1, 100, 500, 110, 500};
    const struct {
        const char* what;
        VkDirtyRect r;
        uint16_t page;
        int32_t clut_x, clut_y;
        int want;
    } cases[] = {
        {"4-bit, dirty CLUT row, clean page", clut_row, k4, 0, 480, 1},
        {"8-bit, dirty CLUT row", clut_row, k8, 0, 480, 1},
        {"15-bit never tests the CLUT", clut_row, k15, 0, 480, 0},
        {"depth bits 3 are 15-bit", clut_row, k3, 0, 480, 0},
        {"15-bit page 512..767 holds x 600", in_page, k15, 0, 0, 1},
        {"depth bits 3 read 256 columns too", in_page, k3, 0, 0, 1},
        {"4-bit page 512..575 does not", in_page, k4, 0, 0, 0},
        {"8-bit CLUT at 1008 wraps to columns 0..239", wrapped, k8, 1008, 500, 1},
        {"4-bit CLUT at 1008 stays at the edge", wrapped, k4, 1008, 500, 0},
        {"nothing dirty", {0, 0, 0, 1023, 511}, k15, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vk_tex_reads_rect(&c.r, c.page, c.clut_x, c.clut_y), c.want) << c.what;
    const VkTexPage t = vk_texpage_decode(15 | 1 << 4 | 3 << 7);
    EXPECT_EQ(t.x, 960);
    EXPECT_EQ(t.y, 256);
    EXPECT_EQ(t.depth, 2);
}

TEST(VkDrawState, ScaleOutsideOneToFourIsIgnored) {
    if (s_ready || s_ctx_ok) GTEST_SKIP() << "the renderer is up: its scale is fixed";
    const int before = vkb_scale();
    vkb_set_scale(3);
    vkb_set_scale(0);
    vkb_set_scale(5);
    EXPECT_EQ(vkb_scale(), 3);
    vkb_set_scale(before);
}

// ---- on the GPU ----

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;
constexpr uint16_t kPage15 = 8 | 2 << 7;  // 15-bit texels at (512, 0)
constexpr uint16_t kPage4 = 8;            // 4-bit texels at (512, 0)

class VkBatching : public vktest::VulkanSuite {
  protected:
    void SetUp() override {
        VulkanSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_vulkan();
        gr_set_semi_transparency(0, 0);
        gr_set_mask_bits(0, 0);
        gr_set_texture_filter(0);
        gr_set_texture_window(0);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_set_draw_area(0, 0, 1023, 511);
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gr_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            flush_tex_batch();
            flush_geometry();
            vk_renderer_sync_cpu();
            gr_set_backend(GPU_BACKEND_SOFTWARE);
        }
        VulkanSuite::TearDown();
    }
    // The CPU VRAM once everything batched is drawn and read back.
    static const uint16_t* vram() {
        flush_tex_batch();
        flush_geometry();
        vk_renderer_sync_cpu();
        return gpu_get_vram();
    }
    static uint16_t at(const uint16_t* v, int x, int y) { return v[y * 1024 + x]; }
    static void put_row(int x, int y, const std::vector<uint16_t>& px) {
        gr_vram_transfer_in(x, y, (int)px.size(), 1, px.data());
    }
    static void put_block(int x, int y, int w, int h, uint16_t value) {
        const std::vector<uint16_t> px((size_t)w * h, value);
        gr_vram_transfer_in(x, y, w, h, px.data());
    }
    static void tex_triangle(int x, int y) {
        gr_draw_textured_triangle(x, y, 0, 0, x + 20, y, 20, 0, x, y + 20, 0, 20, 0, 0, kPage15);
    }
};

TEST_F(VkBatching, UntexturedPrimitivesShareABatchUntilTheKeyChanges) {
    if (vkb_scale() != 1) GTEST_SKIP() << "the suite runs at 1x";
    const uint32_t geo = s_perf_cur.geo;
    gr_draw_flat_triangle(10, 10, 30, 10, 10, 30, kRed);
    gr_draw_gouraud_triangle(40, 10, kGreen, 60, 10, kGreen, 40, 30, kGreen);
    gr_draw_flat_rect(70, 10, 20, 20, kBlue);
    EXPECT_EQ(s_vcount, 12u) << "all three wait in the batch";
    EXPECT_EQ(s_perf_cur.geo, geo) << "three primitives of one key are one draw";
    gr_draw_line(100, 12, 120, 12, kRed);
    gr_draw_line(100, 14, 120, 14, kRed);
    EXPECT_EQ(s_perf_cur.geo, geo) << "lines are bands of two triangles at 1x: they join";
    EXPECT_EQ(s_vcount, 24u) << "each line is six records, whatever its length";
    gr_set_semi_transparency(1, 0);
    gr_draw_flat_triangle(10, 50, 30, 50, 10, 70, kRed);
    EXPECT_EQ(s_perf_cur.geo, geo + 1) << "a new semi value draws the batch before it";
    EXPECT_EQ(s_vcount, 3u);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_triangle(40, 50, 60, 50, 40, 70, kRed);
    EXPECT_EQ(s_perf_cur.geo, geo + 2) << "so does a new mask set bit";
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(0, 0);
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 12, 12), kRed);
    EXPECT_EQ(at(v, 42, 12), kGreen);
    EXPECT_EQ(at(v, 80, 20), kBlue);
    EXPECT_EQ(at(v, 110, 12), kRed);
    EXPECT_EQ(at(v, 110, 13), 0) << "a line is one pixel wide";
    EXPECT_EQ(at(v, 100, 14), kRed) << "both ends are drawn";
    EXPECT_EQ(at(v, 120, 14), kRed);
    EXPECT_EQ(at(v, 121, 14), 0);
    EXPECT_NE(at(v, 42, 52) & 0x8000, 0) << "mask set: bit 15 drawn";
}

TEST_F(VkBatching, DrawAreaFlushesOnlyWhenItChangesAndClipsTheBatch) {
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, kRed);
    gr_set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(s_vcount, 3u) << "the same area again keeps the batch";
    gr_set_draw_area(0, 0, 49, 49);
    EXPECT_EQ(s_vcount, 0u) << "a new area draws the batch under the old one";
    tex_triangle(200, 200);
    gr_set_draw_area(0, 0, 49, 49);
    EXPECT_EQ(s_tcount, 3u);
    gr_set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(s_tcount, 0u);
    gr_set_draw_area(0, 0, 49, 49);
    gr_draw_flat_rect(0, 100, 100, 20, kBlue);  // wholly outside the area
    gr_draw_flat_rect(20, 20, 100, 20, kBlue);  // cut at column 49
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 49, 30), kBlue);
    EXPECT_EQ(at(v, 50, 30), 0);
    EXPECT_EQ(at(v, 10, 110), 0);
}

TEST_F(VkBatching, PreciseVerticesAndPerspectiveWeightsServeOneTriangle) {
    gr_set_precise_triangle(1, 10 << 16 | 0x8000, 5 << 16, 30 << 16, 5 << 16, 10 << 16, 25 << 16);
    gr_draw_flat_triangle(0, 0, 1, 0, 0, 1, kRed);
    const VkGeoVertex* g = &s_vmap[s_vbase + s_vcount - 3];
    EXPECT_FLOAT_EQ(g[0].x, 10.5f);
    EXPECT_FLOAT_EQ(g[1].x, 30.0f);
    EXPECT_FLOAT_EQ(g[2].y, 25.0f);
    gr_draw_flat_triangle(0, 0, 1, 0, 0, 1, kRed);
    g = &s_vmap[s_vbase + s_vcount - 3];
    EXPECT_FLOAT_EQ(g[0].x, 0.0f) << "the next triangle takes its integer arguments";
    EXPECT_FLOAT_EQ(g[1].x, 1.0f);

    gr_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);  // one weight of 0: affine
    tex_triangle(100, 100);
    const VkTexVertex* t = &s_tmap[s_tbase + s_tcount - 3];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i].q, 0.0f) << i;
    gr_set_perspective_triangle(1, 1.0f, 2.0f, 4.0f);
    tex_triangle(100, 100);
    t = &s_tmap[s_tbase + s_tcount - 3];
    EXPECT_EQ(t[2].q, 4.0f);
    tex_triangle(100, 100);
    t = &s_tmap[s_tbase + s_tcount - 3];
    EXPECT_EQ(t[2].q, 0.0f) << "weights are for one triangle";
    // A sprite never takes them, nor precise vertices.
    gr_set_precise_triangle(1, 1 << 16, 1 << 16, 2 << 16, 1 << 16, 1 << 16, 2 << 16);
    gr_set_perspective_triangle(1, 1.0f, 2.0f, 4.0f);
    gr_draw_textured_rect(300, 300, 8, 8, 0, 0, 0, 0, kPage15);
    t = &s_tmap[s_tbase + s_tcount - 3];
    EXPECT_EQ(t[0].x, 308.0f);
    EXPECT_EQ(t[0].q, 0.0f);
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

TEST_F(VkBatching, LinesDrawTheWalkersPixelsAndACoincidentLineOnePixel) {
    gr_draw_line(20, 20, 20, 20, kGreen);
    gr_draw_shaded_line(40, 20, kRed, 40, 20, kBlue);
    gr_draw_line(100, 30, 110, 30, kBlue);
    gr_draw_line(100, 40, 103, 41, kRed);
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 20, 20), kGreen);
    EXPECT_EQ(at(v, 40, 20), kRed);
    for (const auto& d : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        EXPECT_EQ(at(v, 20 + d.first, 20 + d.second), 0) << d.first << "," << d.second;
    for (int x = 100; x <= 110; ++x) EXPECT_EQ(at(v, x, 30), kBlue) << x;
    EXPECT_EQ(at(v, 111, 30), 0);
    EXPECT_EQ(at(v, 100, 31), 0);
    const int want[4][2] = {{100, 40}, {101, 40}, {102, 41}, {103, 41}};
    for (const auto& p : want) EXPECT_EQ(at(v, p[0], p[1]), kRed) << p[0] << "," << p[1];
    EXPECT_EQ(at(v, 102, 40), 0);
    EXPECT_EQ(at(v, 101, 41), 0);
}

// Mask check on keeps every pixel whose bit 15 is set, under untextured and textured primitives;
// mask set marks what is drawn; with checking off everything is drawn over again.
TEST_F(VkBatching, MaskBitsGuardAndMarkPixels) {
    put_row(200, 200, {0x8000 | kRed, kRed, 0x8000 | kGreen, kGreen});
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(200, 200, 4, 1, kBlue);
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 200, 200), 0x8000 | kRed);
    EXPECT_EQ(at(v, 201, 200), kBlue);
    EXPECT_EQ(at(v, 202, 200), 0x8000 | kGreen);
    EXPECT_EQ(at(v, 203, 200), kBlue);
    gr_set_mask_bits(1, 1);
    gr_draw_flat_rect(200, 200, 4, 1, 0x0421);
    v = vram();
    EXPECT_EQ(at(v, 200, 200), 0x8000 | kRed);
    EXPECT_EQ(at(v, 201, 200), 0x8421);
    gr_set_mask_bits(0, 0);
    gr_draw_flat_rect(200, 200, 4, 1, kGreen);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(200, 200, 2, 1, kBlue);  // the stencil was cleared with the mask bits
    v = vram();
    EXPECT_EQ(at(v, 200, 200), kBlue);
    EXPECT_EQ(at(v, 202, 200), kGreen);

    // Textured: texels with bit 15 give the mask bit even with mask set off, and masked pixels
    // stay.
    put_row(512, 0, {0x8000 | kRed, kGreen, kBlue, kBlue});
    put_row(300, 200, {0, 0, 0x8000 | kGreen, kRed});
    gr_set_mask_bits(0, 1);
    gr_draw_textured_rect(300, 200, 4, 1, 0, 0, 0, 0, kPage15);
    gr_draw_flat_rect(300, 200, 1, 1, kBlue);  // kept: the texel set its mask bit
    v = vram();
    EXPECT_EQ(at(v, 300, 200), 0x8000 | kRed);
    EXPECT_EQ(at(v, 301, 200), kGreen);
    EXPECT_EQ(at(v, 302, 200), 0x8000 | kGreen);
    EXPECT_EQ(at(v, 303, 200), kBlue);
}

TEST_F(VkBatching, RunningOutOfVertexSpaceLosesNoPrimitive) {
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    s_vbase = VK_GEO_VERTS - 4;  // room for one triangle
    gr_draw_flat_triangle(300, 300, 320, 300, 300, 320, kRed);
    gr_draw_flat_triangle(340, 300, 360, 300, 340, 320, kGreen);
    EXPECT_EQ(s_vbase, 0u) << "the GPU was synchronised and writing restarted at the front";
    EXPECT_EQ(s_vcount, 3u);
    flush_geometry();
    vk_gpu_sync_internal();
    s_tbase = VK_TEX_VERTS - 4;
    put_block(512, 0, 32, 32, kBlue);
    tex_triangle(300, 340);
    tex_triangle(340, 340);
    EXPECT_EQ(s_tbase, 0u);
    EXPECT_EQ(s_tcount, 3u);
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 302, 302), kRed);
    EXPECT_EQ(at(v, 342, 302), kGreen);
    EXPECT_EQ(at(v, 302, 342), kBlue);
    EXPECT_EQ(at(v, 342, 342), kBlue);
}

TEST_F(VkBatching, TexturedBatchesSplitBySemiValueAndKey) {
    put_block(512, 0, 32, 32, kBlue);
    uint32_t tex = s_perf_cur.tex;
    tex_triangle(10, 10);
    tex_triangle(40, 10);
    EXPECT_EQ(s_tcount, 6u) << "two opaque triangles of one state share a batch";
    EXPECT_EQ(s_perf_cur.tex, tex);
    gr_set_semi_transparency(1, 1);
    tex_triangle(10, 40);
    EXPECT_EQ(s_perf_cur.tex, tex + 1);
    tex_triangle(40, 40);
    EXPECT_EQ(s_perf_cur.tex, tex + 2) << "a semi-transparent triangle never joins a batch";
    EXPECT_EQ(s_tcount, 3u);
    gr_set_semi_transparency(0, 0);
    const struct {
        const char* what;
        void (*change)();
        void (*undo)();
    } keys[] = {
        {"texture window", [] { gr_set_texture_window(1); }, [] { gr_set_texture_window(0); }},
        {"filter", [] { gr_set_texture_filter(1); }, [] { gr_set_texture_filter(0); }},
        {"mask set", [] { gr_set_mask_bits(1, 0); }, [] { gr_set_mask_bits(0, 0); }},
        {"mask check", [] { gr_set_mask_bits(0, 1); }, [] { gr_set_mask_bits(0, 0); }},
    };
    for (const auto& k : keys) {
        tex_triangle(10, 70);
        tex = s_perf_cur.tex;
        k.change();
        tex_triangle(40, 70);
        EXPECT_EQ(s_perf_cur.tex, tex + 1) << k.what;
        EXPECT_EQ(s_tcount, 3u) << k.what;
        k.undo();
    }
}

// Sprites carry their own sampling bounds and flip offsets into the records: a sprite of width 16
// at u = 0 reads u 0 .. 15 (corners 0 and 16); a rectangle scaled from u 20 down to 4 reads
// 5 .. 20 with its corners moved up to 21 and 5.
TEST_F(VkBatching, SpriteRecordsCarryTheirBoundsAndFlipOffsets) {
    const struct {
        void (*draw)();
        float u_left, u_right, umin, umax;
    } cases[] = {
        {[] { gr_draw_textured_rect(10, 10, 16, 8, 0, 0, 0, 0, kPage15); }, 0, 16, 0, 15},
        {[] { gr_draw_textured_rect_scaled(10, 10, 16, 8, 20, 0, 4, 8, 0, 0, kPage15); }, 21, 5, 5,
         20},
    };
    for (const auto& c : cases) {
        c.draw();
        ASSERT_GE(s_tcount, 6u);
        const VkTexVertex* t = &s_tmap[s_tbase + s_tcount - 6];
        EXPECT_EQ(t[0].x, 10.0f);
        EXPECT_EQ(t[0].u, c.u_left);
        EXPECT_EQ(t[1].x, 26.0f);
        EXPECT_EQ(t[1].u, c.u_right);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(t[i].umin, c.umin) << i;
            EXPECT_EQ(t[i].umax, c.umax) << i;
            EXPECT_EQ(t[i].depth, 2.0f) << i;
            EXPECT_EQ(t[i].page_x, 512.0f) << i;
        }
    }
}

// A sprite is one primitive: drawn over its own texels it reads them as they were when it was
// admitted, in both of its halves (the second half does not see what the first drew).
TEST_F(VkBatching, SpriteOverItsOwnTexelsReadsThemAsAdmitted) {
    auto texel = [](int c, int r) { return (uint16_t)((c * 37 + r * 101 + 1) & 0x7FFF); };
    for (int r = 0; r < 16; ++r) {
        std::vector<uint16_t> row;
        for (int c = 0; c < 32; ++c) row.push_back(texel(c, r));
        put_row(512, r, row);
    }
    (void)vram();
    gr_draw_textured_rect(520, 8, 16, 16, 0, 0, 0, 0, kPage15);
    const uint16_t* v = vram();
    int bad = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) bad += at(v, 520 + i, 8 + j) != texel(i, j);
    EXPECT_EQ(bad, 0);
}

// A CLUT entry drawn over by the GPU reaches a 4-bit texture that reads it: the pack runs before
// the sprite is batched, though the texture page itself is clean.
TEST_F(VkBatching, DirtyClutRowIsPackedBeforeTheTextureReadsIt) {
    std::vector<uint16_t> indices(4, 0x1111);  // sixteen texels of index 1
    for (int y = 0; y < 16; ++y) put_row(512, y, indices);
    put_row(0, 480, {0, kRed});
    (void)vram();
    gr_draw_flat_rect(1, 480, 1, 1, kGreen);  // CLUT entry 1 drawn on the GPU
    gr_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 480, kPage4);
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 1, 480), kGreen);
    EXPECT_EQ(at(v, 100, 100), kGreen);
    EXPECT_EQ(at(v, 115, 115), kGreen);
    EXPECT_EQ(at(v, 116, 100), 0);
}

// At 1x a Gouraud triangle on the GPU is the software rasteriser's picture, pixel for pixel: drawn
// whole, its fragments take the edge walker's colours, clipped by the draw area the same way; a
// triangle of no area draws nothing.
TEST_F(VkBatching, GouraudTriangleAtOneTimesIsTheSoftwareRasterisersPicture) {
    if (vkb_scale() != 1) GTEST_SKIP() << "the suite runs at 1x";
    const struct {
        int32_t x[3], y[3];
        uint16_t c[3];
        int32_t area[4];
    } cases[] = {
        {{10, 200, 60}, {10, 40, 220}, {0x001F, 0x03E0, 0x7C00}, {0, 0, 1023, 511}},
        {{150, 250, 140}, {100, 110, 230}, {0x03FF, 0x7D60, 0x7C1F}, {0, 0, 1023, 511}},
        {{300, 260, 400}, {50, 300, 301}, {0x7FFF, 0x0000, 0x4210}, {0, 0, 1023, 511}},
        {{-40, 90, 30}, {-20, 5, 120}, {0x1234, 0x6543, 0x0F0F}, {10, 12, 70, 80}},
        {{5, 5, 5}, {5, 60, 90}, {0x001F, 0x001F, 0x7C00}, {0, 0, 1023, 511}},  // no area
    };
    std::vector<uint16_t> sw(1024 * 512);
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.x[0] << "," << t.y[0] << " " << t.x[1] << "," << t.y[1]
                                        << " " << t.x[2] << "," << t.y[2]);
        put_block(0, 0, 1024, 512, 0);
        gr_set_draw_area(t.area[0], t.area[1], t.area[2], t.area[3]);
        gr_draw_gouraud_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2],
                                 t.c[2]);
        const uint16_t* v = vram();
        std::fill(sw.begin(), sw.end(), 0);
        sw_renderer_init(sw.data());
        sw_set_draw_area(t.area[0], t.area[1], t.area[2], t.area[3]);
        sw_draw_gouraud_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2],
                                 t.c[2]);
        sw_renderer_init(gpu_get_vram());
        int bad = 0, drawn = 0;
        for (int i = 0; i < 1024 * 512; ++i) {
            bad += v[i] != sw[i];
            drawn += sw[i] != 0;
        }
        EXPECT_EQ(bad, 0) << "of " << drawn << " drawn";
        EXPECT_EQ(drawn > 0, t.x[0] != t.x[1]) << "a triangle of no area draws nothing";
    }
    gr_set_draw_area(0, 0, 1023, 511);
}

// A machine reset hands the renderer a cleared VRAM: what was drawn before is gone from the GPU
// copy too, and a read does not bring it back; the render state is reset with it.
TEST_F(VkBatching, AResetClearsTheGpuCopyOfVram) {
    gr_draw_flat_rect(10, 10, 8, 8, kRed);
    EXPECT_EQ(at(vram(), 12, 12), kRed);
    gr_draw_flat_rect(30, 10, 8, 8, kRed);  // still batched at the reset
    gr_set_mask_bits(1, 1);
    gr_set_semi_transparency(1, 2);
    gr_set_draw_area(0, 0, 5, 5);
    gpu_init();
    const uint16_t* v = vram();
    EXPECT_EQ(at(v, 12, 12), 0);
    EXPECT_EQ(at(v, 32, 12), 0);
    // The render state starts again with the software rasteriser's: no mask bits, opaque, the
    // whole VRAM to draw in.
    gr_draw_flat_rect(50, 10, 8, 8, kRed);
    EXPECT_EQ(at(vram(), 52, 12), kRed);
}

}  // namespace
