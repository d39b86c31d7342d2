// Differential tests of the Vulkan renderer: the command streams of the hardware renderers'
// differential suite are drawn by the software back end and by the Vulkan back end at 1x, and the
// CPU VRAM of both, made current with vk_renderer_sync_cpu, is compared. Streams are exact unless
// the case names an allowed difference; the allowances are the OpenGL renderer's (a graphics
// pipeline samples and interpolates as the OpenGL one does), defined in vk_compare.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_compare.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_internal.h"
}

namespace {

using namespace diffstreams;
using vkcompare::allowance;
using vkcompare::expect_same;

int s_filter = 0;  // bilinear texture filtering for the next runs

class VkDifferential : public vktest::VulkanSuite {
  protected:
    // Every stream against the software renderer; with batches above 0, each stream must also be
    // drawn as that many Vulkan batches.
    static void check(const std::vector<Stream>& streams, int batches = 0) {
        Words fixtures;
        textures(fixtures);
        const std::vector<uint16_t> before = vkcompare::run(GPU_BACKEND_SOFTWARE, fixtures);
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.name);
            Words w;
            s.build(w);
            const std::vector<uint16_t> sw = vkcompare::run(GPU_BACKEND_SOFTWARE, w, s_filter);
            uint64_t before_batches = 0, drawn = 0;
            vk_renderer_counters(&before_batches, nullptr, nullptr, nullptr);
            const std::vector<uint16_t> vk = vkcompare::run(GPU_BACKEND_VULKAN, w, s_filter);
            vk_renderer_counters(&drawn, nullptr, nullptr, nullptr);
            ASSERT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
            if (batches > 0)
                EXPECT_EQ(drawn - before_batches, (uint64_t)batches)
                    << "the stream was not drawn in " << batches << " batches";
            expect_same(s.name, allowance(s.name), before, sw, vk);
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
};

TEST_F(VkDifferential, UntexturedPrimitivesInEveryBlendingMode) { check(untextured_streams()); }
TEST_F(VkDifferential, TexturedPrimitivesInEveryDepthBlendingModeAndWindow) {
    check(textured_streams());
}
TEST_F(VkDifferential, MaskBitSetAndCheck) { check(mask_streams()); }
TEST_F(VkDifferential, FillsCopiesAndTransfersWrapAtTheVramEdges) { check(vram_edge_streams()); }

// Bilinear filtering weighs the four taps in 1/256 steps and leaves transparent taps out on both
// back ends, so filtered sprites and 1:1 quads agree (mirrored and shaded ones sample other
// coordinates on the GPU), as on the OpenGL renderer.
TEST_F(VkDifferential, BilinearFilteredSpritesAndQuads) {
    s_filter = 1;
    std::vector<Stream> streams = filtered_streams();
    std::erase_if(streams, [](const Stream& s) {
        return std::string(s.name) != "filtered sprites and quads";
    });
    check(streams);
    s_filter = 0;
}

// A batch is drawn by the program variant of what it holds: sprites and quads of all three texel
// depths in one batch take the variant that reads each primitive's own depth (with a texture
// window or the clamp rectangle, filtered or not), and a batch of flat triangles that a Gouraud
// triangle joins takes the one that walks it. Each stream must be one batch to test that.
TEST_F(VkDifferential, OneBatchMixingTexelDepthsOrFlatAndGouraudTriangles) {
    const auto mixed_depths = [](Words& w, uint32_t window) {
        textures(w);
        env(w, page(8, 0, 0, 2));
        if (window) add(w, {0xE2000000u | window});
        add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(3, 5, 0), 50u << 16 | 60u});
        add(w, {0xE1000000u | page(9, 0, 0, 0)});
        add(w, {cmd(0x64, rgb(200, 90, 40)), xy(70, 10), uvw(0, 0, clut(0, 480)), 40u << 16 | 40u});
        add(w, {0xE1000000u | page(10, 0, 0, 1)});
        add(w, {cmd(0x7D, 0), xy(120, 10), uvw(16, 16, clut(0, 481))});
        const struct {
            int x, px, depth, clut_y;
        } quads[3] = {{20, 9, 0, 480}, {100, 10, 1, 481}, {180, 8, 2, 0}};
        for (const auto& q : quads)
            add(w, {cmd(0x2C, rgb(128, 128, 128)), xy(q.x, 100), uvw(0, 0, clut(0, q.clut_y)),
                    xy(q.x + 64, 100), uvw(64, 0, page(q.px, 0, 0, q.depth)), xy(q.x, 164),
                    uvw(0, 64, 0), xy(q.x + 64, 164), uvw(64, 64, 0)});
    };
    const std::vector<Stream> streams = {
        {"texel depths mixed in one batch", [&](Words& w) { mixed_depths(w, 0); }},
        {"texel depths mixed in one batch, under a texture window",
         [&](Words& w) { mixed_depths(w, 2u | 1u << 5 | 1u << 10 | 3u << 15); }},
        {"flat and Gouraud triangles in one batch", [](Words& w) {
             textures(w);
             env(w, 0);
             add(w, {cmd(0x20, rgb(200, 40, 90)), xy(10, 12), xy(120, 30), xy(40, 150)});
             add(w, {cmd(0x30, rgb(255, 0, 0)), xy(130, 10), rgb(0, 255, 0), xy(250, 40),
                     rgb(0, 0, 255), xy(160, 220)});
             add(w, {cmd(0x28, rgb(30, 220, 128)), xy(20, 160), xy(120, 170), xy(30, 230),
                     xy(125, 235)});
         }}};
    for (int filter = 0; filter < 2; ++filter) {
        SCOPED_TRACE(filter ? "filtered" : "not filtered");
        s_filter = filter;
        check(streams, 1);
    }
    s_filter = 0;
}

// At 1x a line is a band of two triangles whose fragments keep the walker's pixels, so lines join
// the triangles' batch. Spokes around one centre reach every octant, both axes and both
// diagonals, with slopes of 1/2 and 2 whose walks tie at every other step; short ones, a
// one-pixel one among them, lie apart. Flat and shaded ones (each channel rising or falling) lie
// over a flat and a Gouraud triangle and under a line across them, in every blending mode, each
// stream one batch. No pixel takes more than three blends (the image keeps no finer fraction of a
// level than that).
TEST_F(VkDifferential, LinesOfEveryOctantJoinTheTrianglesBatch) {
    const int spokes[][2] = {{80, 0},    {80, 40},  {80, 80},  {40, 80},   {0, 80},    {-40, 80},
                             {-80, 80},  {-80, 40}, {-80, 0},  {-80, -40}, {-80, -80}, {-40, -80},
                             {0, -80},   {40, -80}, {80, -80}, {80, -40},  {52, 16},   {-16, 52},
                             {-52, -16}, {16, -52}, {1, 0},    {0, 1},     {1, 1},     {0, 0}};
    std::vector<Stream> streams;
    for (int semi : kSemiModes) {
        streams.push_back(
            {"lines of every octant among triangles", [=](Words& w) {
                 textures(w);
                 env(w, semi < 0 ? 0 : (uint32_t)semi << 5);
                 const uint32_t s = semi < 0 ? 0 : 2;
                 add(w, {cmd(0x20 | s, rgb(200, 40, 90)), xy(10, 12), xy(150, 30), xy(40, 150)});
                 add(w, {cmd(0x30 | s, rgb(255, 0, 0)), xy(130, 10), rgb(0, 255, 0), xy(250, 40),
                         rgb(0, 0, 255), xy(160, 220)});
                 int n = 0;
                 for (const auto& d : spokes) {
                     const bool apart = n >= 20;
                     const int x0 = apart ? 40 + 6 * n : 130 + d[0] / 4,
                               y0 = apart ? 230 : 110 + d[1] / 4;
                     const int x1 = apart ? x0 + d[0] : 130 + d[0],
                               y1 = apart ? y0 + d[1] : 110 + d[1];
                     const uint32_t a = rgb(8 * n, 255 - 9 * n, 128),
                                    b = rgb(250 - 7 * n, 5 * n, 255 - 11 * n);
                     if (n % 3 == 0)
                         add(w, {cmd(0x40 | s, a), xy(x0, y0), xy(x1, y1)});
                     else
                         add(w, {cmd(0x50 | s, a), xy(x0, y0), b, xy(x1, y1)});
                     ++n;
                 }
                 add(w,
                     {cmd(0x50 | s, rgb(255, 255, 0)), xy(20, 160), rgb(0, 40, 255), xy(250, 100)});
             }});
    }
    check(streams, 1);
}

// Long runs of Gouraud triangles and of lines are drawn apart, each batch by the program of its
// one walk; a short run joins the batch before it, which then walks both. Runs of 40 triangles,
// 20 lines, 40 triangles, then 2 lines and a triangle beside them: four batches, opaque and in
// every blending mode (no pixel lies under more than two primitives).
TEST_F(VkDifferential, LongRunsOfTrianglesAndLinesDrawApart) {
    std::vector<Stream> streams;
    for (int semi : kSemiModes) {
        streams.push_back(
            {"runs of Gouraud triangles and lines", [=](Words& w) {
                 textures(w);
                 env(w, semi < 0 ? 0 : (uint32_t)semi << 5);
                 const uint32_t s = semi < 0 ? 0 : 2;
                 auto triangles = [&](int left) {
                     for (int i = 0; i < 40; ++i) {
                         const int x = left + 30 * (i % 8), y = 10 + 30 * (i / 8);
                         add(w, {cmd(0x30 | s, rgb(255 - 6 * i, 6 * i, 90)), xy(x, y),
                                 rgb(20, 250 - 5 * i, 7 * i), xy(x + 23, y + 4),
                                 rgb(6 * i, 60, 255 - 4 * i), xy(x + 5, y + 21)});
                     }
                 };
                 triangles(10);
                 for (int i = 0; i < 20; ++i)
                     add(w, {cmd(0x50 | s, rgb(12 * i, 255, 40)), xy(5, 12 + 7 * i),
                             rgb(255, 9 * i, 200), xy(250, 20 + 6 * i)});
                 triangles(300);
                 add(w, {cmd(0x40 | s, rgb(250, 250, 20)), xy(295, 30), xy(540, 140)});
                 add(w, {cmd(0x50 | s, rgb(0, 120, 250)), xy(300, 150), rgb(250, 0, 60),
                         xy(520, 140)});
                 add(w, {cmd(0x30 | s, rgb(255, 0, 0)), xy(560, 20), rgb(0, 255, 0), xy(600, 40),
                         rgb(0, 0, 255), xy(570, 70)});
             }});
    }
    check(streams, 4);
}

// A fill is cleared on the GPU and its texels reach the raw mirror only through the pack pass:
// sprites sampling a filled part of a 15-bit page, and a 4-bit one through a filled CLUT row, see
// the filled words.
TEST_F(VkDifferential, FilledTexelsAndClutEntriesAreSampledAsFilled) {
    check({{"sprites sampling filled texels and a filled CLUT", [](Words& w) {
                textures(w);
                env(w, page(8, 0, 0, 2));
                fill(w, 512, 16, 32, 24, rgb(200, 100, 48));
                fill(w, 0, 480, 16, 1, rgb(24, 160, 240));
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(0, 0, 0), 64u << 16 | 64u});
                add(w, {0xE1000000u | page(9, 0, 0, 0)});
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, clut(0, 480)),
                        40u << 16 | 40u});
            }}});
}

// Textures drawn and then sampled in one go: a primitive that reads texels the same batch has
// drawn (or draws over texels an earlier primitive of the batch reads) waits for them. A sprite
// drawn over its own texels reads them as they were when it was admitted (as the OpenGL renderer
// and the console's texture cache do; the software rasteriser reads the rows it has just written):
// it equals the software rasteriser's sprite sampling a copy of those texels made just before.
TEST_F(VkDifferential, RenderToTextureReadsWhatWasDrawnBefore) {
    const auto stream = [](Words& w, int last_page) {
        textures(w);
        env(w, page(8, 0, 0, 2));
        add(w, {cmd(0x30, rgb(255, 0, 0)), xy(512, 0), rgb(0, 255, 0), xy(560, 10), rgb(0, 0, 255),
                xy(520, 60)});
        add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(0, 0, 0), 64u << 16 | 64u});
        add(w, {cmd(0x60, rgb(9, 200, 9)), xy(530, 20), 20u << 16 | 20u});
        add(w, {cmd(0x64, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, 0), 64u << 16 | 64u});
        add(w, {0x80000000u, xy(512, 0), xy(576, 0), 64u << 16 | 64u});
        env(w, page(last_page, 0, 0, 2));
        add(w, {cmd(0x65, 0), xy(512, 8), uvw(0, 0, 0), 40u << 16 | 40u});
    };
    Words fixtures, own, copied;
    textures(fixtures);
    stream(own, 8);
    stream(copied, 9);
    const std::vector<uint16_t> before = vkcompare::run(GPU_BACKEND_SOFTWARE, fixtures);
    const std::vector<uint16_t> sw = vkcompare::run(GPU_BACKEND_SOFTWARE, copied);
    const std::vector<uint16_t> vk = vkcompare::run(GPU_BACKEND_VULKAN, own);
    ASSERT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    expect_same("render to texture, a sprite over its own texels", vkcompare::Allow::kExact, before,
                sw, vk);
}

// Opaque textured primitives without the mask check leave the mask bit of each texel drawn: bit
// 15 of the texel, or 1 under the mask-set flag; a mask-checked rectangle over them then shows
// which bits the stencil holds. Where the device lets texels export their bit the batch is one
// draw, else a colour draw and a stencil-only one: both leave the same VRAM.
TEST_F(VkDifferential, OpaqueTexelsLeaveTheSameMaskBitsWithOrWithoutStencilExport) {
    for (int mask_set : {0, 1})
        for (int depth : {0, 1, 2}) {
            SCOPED_TRACE(std::string(mask_set ? "mask set, " : "") + "depth " +
                         std::to_string(depth));
            const int px = depth == 0 ? 9 : depth == 1 ? 10 : 8;
            const uint32_t cl = depth == 0 ? clut(0, 480) : depth == 1 ? clut(0, 481) : 0;
            Words w;
            textures(w);
            env(w, page(px, 0, 0, depth), mask_set, 0);
            add(w, {cmd(0x64, rgb(128, 128, 128)), xy(30, 20), uvw(0, 0, cl), 48u << 16 | 64u});
            add(w, {cmd(0x24, rgb(100, 140, 180)), xy(120, 10), uvw(0, 0, cl), xy(190, 30),
                    uvw(60, 8, page(px, 0, 0, depth)), xy(130, 90), uvw(4, 60, 0)});
            add(w, {0xE6000000u | 2u});
            add(w, {cmd(0x60, rgb(9, 200, 9)), xy(0, 0), 120u << 16 | 220u});
            vk_stencil_export_use(0);
            const std::vector<uint16_t> two = vkcompare::run(GPU_BACKEND_VULKAN, w);
            vk_stencil_export_use(1);
            const std::vector<uint16_t> one = vkcompare::run(GPU_BACKEND_VULKAN, w);
            gr_set_backend(GPU_BACKEND_SOFTWARE);
            ASSERT_EQ(one.size(), two.size());
            int differ = 0;
            for (size_t i = 0; i < one.size(); ++i) differ += one[i] != two[i];
            EXPECT_EQ(differ, 0);
            // The checked rectangle was held back somewhere (the mask bits are not all clear).
            int held = 0;
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 220; ++x) held += one[(size_t)y * 1024 + x] != 0x0721;
            EXPECT_GT(held, 0);
        }
    vk_stencil_export_use(1);
}

}  // namespace
