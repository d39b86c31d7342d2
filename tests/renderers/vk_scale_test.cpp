// The Vulkan renderer at internal scale 2 (lavapipe, validation on): the VRAM the guest reads back
// is still the software rasteriser's at 1x for every differential stream, while the displayed
// picture is drawn at twice the resolution: fills, uploads, copies, rectangles and sprites give
// whole 2 x 2 blocks of the 1x pixels, and polygons and lines differ from the 1x picture, once
// box-downscaled, only along their edges (and Gouraud colours by one 5-bit step). The whole-pixel
// draws again at 3x, where the scaled target's edges are no power of two, and at 4x, the largest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

using namespace diffstreams;

int kScale = 2;  // the scale of the suite running

std::vector<uint16_t> vram_after(int backend, const Words& words, int filter) {
    gr_set_backend(backend);
    gpu_init();
    gr_set_texture_filter(filter);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
    for (uint32_t w : words) gpu_write_gp0(w);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

// The pictures of the top-left 256 x 256 VRAM pixels (where the streams draw) after the stream
// drawn by the Vulkan back end: at 1x and at the scale.
struct Pictures {
    std::vector<uint32_t> one, scaled;
};
constexpr int kArea = 256;

Pictures pictures_after(const Words& words, int filter) {
    (void)vram_after(GPU_BACKEND_VULKAN, words, filter);
    Pictures p;
    p.one.assign(kArea * kArea, 0);
    p.scaled.assign(kArea * kArea * kScale * kScale, 0);
    EXPECT_EQ(gr_render_display(p.one.data(), kArea * 4, 0, 0, kArea, kArea), kArea * kArea);
    EXPECT_EQ(gr_render_display_hires(p.scaled.data(), kArea * kScale * 4, 0, 0, kArea, kArea),
              kArea * kArea * kScale * kScale);
    return p;
}

int channel(uint32_t p, int c) { return (int)(p >> (8 * c)) & 255; }

// How the scaled block of 1x pixel (x, y) compares with it: 0 when every pixel of the block is
// the 1x pixel, else the largest channel difference of the block's box average.
int block_difference(const Pictures& p, int x, int y) {
    const uint32_t want = p.one[(size_t)y * kArea + x];
    bool same = true;
    int sum[3] = {0, 0, 0};
    for (int j = 0; j < kScale; ++j)
        for (int i = 0; i < kScale; ++i) {
            const uint32_t got =
                p.scaled[((size_t)y * kScale + j) * kArea * kScale + (size_t)x * kScale + i];
            same = same && got == want;
            for (int c = 0; c < 3; ++c) sum[c] += channel(got, c);
        }
    if (same) return 0;
    int worst = 1;
    for (int c = 0; c < 3; ++c)
        worst = std::max(
            worst, std::abs((sum[c] + kScale * kScale / 2) / (kScale * kScale) - channel(want, c)));
    return worst;
}

// A 1x pixel on an edge: one of its eight neighbours differs from it.
bool on_edge(const Pictures& p, int x, int y) {
    const uint32_t c = p.one[(size_t)y * kArea + x];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kArea || ny >= kArea) continue;
            if (p.one[(size_t)ny * kArea + nx] != c) return true;
        }
    return false;
}

template <int S>
class VkScaleSuite : public vktest::VulkanSuite {
  protected:
    // The scale is set before the renderer starts, as the host sets it.
    static void SetUpTestSuite() {
        kScale = S;
        vk_backend_get()->set_scale(S);
        why() = bring_up();
    }
    static void TearDownTestSuite() {
        VulkanSuite::TearDownTestSuite();
        vk_backend_get()->set_scale(1);
    }
    void SetUp() override {
        VulkanSuite::SetUp();
        if (!IsSkipped()) {
            ASSERT_EQ(vk_backend_get()->scale(), S);
        }
    }
};
using VkScale = VkScaleSuite<2>;
using VkScaleThree = VkScaleSuite<3>;
using VkScaleFour = VkScaleSuite<4>;

TEST_F(VkScale, VramReadBacksAreTheSoftwareRasterisersAtOneTimes) {
    struct Group {
        std::vector<Stream> streams;
        int filter;
    } groups[] = {{untextured_streams(), 0},
                  {textured_streams(), 0},
                  {mask_streams(), 0},
                  {vram_edge_streams(), 0},
                  {filtered_streams(), 1}};
    for (const Group& g : groups)
        for (const Stream& s : g.streams) {
            SCOPED_TRACE(s.name);
            Words w;
            s.build(w);
            const std::vector<uint16_t> sw = vram_after(GPU_BACKEND_SOFTWARE, w, g.filter);
            const std::vector<uint16_t> vk = vram_after(GPU_BACKEND_VULKAN, w, g.filter);
            int bad = 0;
            for (int i = 0; i < 1024 * 512; ++i) bad += sw[i] != vk[i];
            EXPECT_EQ(bad, 0) << s.name;
        }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// The targets are sized when the renderer starts: a later change keeps the scale (said once),
// and values outside 1 to 4 are not taken.
TEST_F(VkScale, AChangeOfScaleAfterStartUpWaitsForTheNextStart) {
    const GpuBackend* vk = vk_backend_get();
    testing::internal::CaptureStdout();
    vk->set_scale(3);
    vk->set_scale(4);
    vk->set_scale(0);
    vk->set_scale(9);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(vk->scale(), kScale);
    EXPECT_EQ(
        out,
        "zandrel: vulkan: internal scale stays 2x until the renderer starts again (3x asked)\n");
}

// Fills, uploads, copies (overlapping, across the edges, with the mask bits), rectangles and
// sprites cover whole pixels: at S each is an S x S block of its 1x pixel.
void expect_whole_pixel_draws_are_blocks() {
    std::vector<Stream> streams = vram_edge_streams();
    streams.pop_back();  // the last one draws a triangle and a line: polygons are the next test's
    for (const Stream& s : untextured_streams())
        if (s.name == std::string("rectangles of every size")) streams.push_back(s);
    for (const Stream& s : textured_streams())
        if (s.name == std::string("sprites (1:1, 8x8, 16x16, raw)") ||
            s.name == std::string("texture window on sprites"))
            streams.push_back(s);
    streams.push_back(
        {"mask bits set by a copy and a rectangle hold off a checked copy and sprite",
         [](Words& w) {
             textures(w);
             env(w, 0, 1, 0);
             add(w, {0x80000000u, xy(512, 0), xy(150, 0), 64u << 16 | 64u});
             add(w, {cmd(0x60, rgb(255, 0, 0)), xy(20, 150), 40u << 16 | 40u});
             env(w, page(8, 0, 0, 2), 0, 1);
             add(w, {0x80000000u, xy(0, 0), xy(130, 20), 64u << 16 | 64u});
             add(w, {cmd(0x64, rgb(128, 128, 128)), xy(40, 170), uvw(0, 0, 0), 50u << 16 | 50u});
         }});
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        Words w;
        s.build(w);
        const Pictures p = pictures_after(w, 0);
        int bad = 0, drawn = 0;
        for (int y = 0; y < kArea; ++y)
            for (int x = 0; x < kArea; ++x) {
                bad += block_difference(p, x, y) != 0;
                drawn += (p.one[(size_t)y * kArea + x] & 0xFFFFFF) != 0;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(bad, 0) << s.name;
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}
TEST_F(VkScale, WholePixelDrawsAreTwoByTwoBlocksOfTheOneTimesPicture) {
    expect_whole_pixel_draws_are_blocks();
}
TEST_F(VkScaleThree, WholePixelDrawsAreThreeByThreeBlocksOfTheOneTimesPicture) {
    expect_whole_pixel_draws_are_blocks();
}
TEST_F(VkScaleFour, WholePixelDrawsAreFourByFourBlocksOfTheOneTimesPicture) {
    expect_whole_pixel_draws_are_blocks();
}

// Triangles, quads and lines are walked at 2x: their edges fall between 1x pixels, so blocks on
// them are mixed (and some are, or the picture would only be the 1x one enlarged); inside them a
// block is its 1x pixel, a Gouraud colour at most one 5-bit step off.
TEST_F(VkScale, PolygonsAndLinesDifferFromTheOneTimesPictureOnlyAtTheirEdges) {
    struct Group {
        std::vector<Stream> streams;
        int filter;
    } groups[] = {{untextured_streams(), 0}, {textured_streams(), 0}, {filtered_streams(), 1}};
    for (const Group& g : groups)
        for (const Stream& s : g.streams) {
            const std::string name = s.name;
            if (name == "rectangles of every size" || name.find("sprites (") == 0 ||
                name == "texture window on sprites")
                continue;  // whole-pixel draws: the test above
            SCOPED_TRACE(name);
            Words w;
            s.build(w);
            const Pictures p = pictures_after(w, g.filter);
            int inside = 0, mixed = 0;
            for (int y = 0; y < kArea; ++y)
                for (int x = 0; x < kArea; ++x) {
                    const int d = block_difference(p, x, y);
                    if (d == 0) continue;
                    ++mixed;
                    if (!on_edge(p, x, y) && d > 9) ++inside;
                }
            EXPECT_EQ(inside, 0) << name
                                 << ": blocks away from any edge differ by more than one step";
            EXPECT_GT(mixed, 0) << name << ": nothing drawn at 2x";
        }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace
