// The Vulkan renderer at internal scales 2, 3 and 4 (lavapipe, validation on). Draws whose edges
// are whole VRAM pixels (fills, uploads, copies, rectangles, sprites) read back as the software
// rasteriser's at 1x, within the differential suite's allowances. The window shows the scaled VRAM
// image: presented one VRAM pixel to S x S window pixels and read back through the screenshot
// hook, each such draw is S x S blocks of its 1x pixel, and polygons and lines differ from the 1x
// picture, once box-downscaled, only along their edges (Gouraud colours by one 5-bit step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_compare.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

using namespace diffstreams;

int kScale = 2;  // the scale of the suite running

// The pictures of the top-left 256 x 256 VRAM pixels (where the streams draw) after the stream
// drawn by the Vulkan back end, as 5-bit channels (0x00BBGGRR, 5 bits in each byte): at 1x (the
// display conversion) and at the scale (the window, in tiles that fit it).
struct Pictures {
    std::vector<uint32_t> one, scaled;
};
constexpr int kArea = 256;

std::vector<uint32_t> s_shot;
int s_shot_w = 0;
int want_shot() { return 1; }
void got_shot(const uint32_t* px, int w, int h) {
    s_shot.assign(px, px ? px + static_cast<size_t>(w) * h : px);
    s_shot_w = w;
}

uint32_t five_bits(uint32_t argb) {
    return (argb >> 19 & 31u) | (argb >> 11 & 31u) << 8 | (argb >> 3 & 31u) << 16;
}

Pictures pictures_after(const Words& words, int filter) {
    (void)vkcompare::run(GPU_BACKEND_VULKAN, words, filter);
    Pictures p;
    p.one.assign(kArea * kArea, 0);
    p.scaled.assign(kArea * kArea * kScale * kScale, 0);
    EXPECT_EQ(gr_render_display(p.one.data(), kArea * 4, 0, 0, kArea, kArea), kArea * kArea);
    for (uint32_t& px : p.one) px = five_bits(px);
    const int tile = 480 / kScale, side = kArea * kScale;
    vk_renderer_set_shot_hooks(want_shot, got_shot);
    for (int ty = 0; ty < kArea; ty += tile)
        for (int tx = 0; tx < kArea; tx += tile) {
            const int tw = std::min(tile, kArea - tx), th = std::min(tile, kArea - ty);
            s_shot.clear();
            EXPECT_EQ(vk_renderer_present_vram(tx, ty, tw, th, 0, 0, 0, tw * kScale, th * kScale),
                      1);
            if (s_shot.empty()) continue;
            for (int y = 0; y < th * kScale; ++y)
                for (int x = 0; x < tw * kScale; ++x)
                    p.scaled[(size_t)(ty * kScale + y) * side + tx * kScale + x] =
                        five_bits(s_shot[(size_t)y * s_shot_w + x]);
        }
    vk_renderer_set_shot_hooks(nullptr, nullptr);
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

std::vector<Stream> whole_pixel_streams();

// The scaled VRAM image is read back at the top-left of each S x S block, where the 1x rasteriser
// samples: whole-pixel draws read back as the software rasteriser's at 1x (within the
// differential suite's allowances).
TEST_F(VkScale, VramReadBacksAreTheSoftwareRasterisersAtOneTimes) {
    Words fixtures;
    textures(fixtures);
    const std::vector<uint16_t> before = vkcompare::run(GPU_BACKEND_SOFTWARE, fixtures);
    for (const Stream& s : whole_pixel_streams()) {
        SCOPED_TRACE(s.name);
        Words w;
        s.build(w);
        const std::vector<uint16_t> sw = vkcompare::run(GPU_BACKEND_SOFTWARE, w);
        const std::vector<uint16_t> vk = vkcompare::run(GPU_BACKEND_VULKAN, w);
        vkcompare::expect_same(s.name, vkcompare::allowance(s.name), before, sw, vk);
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
// sprites: draws that cover whole VRAM pixels.
std::vector<Stream> whole_pixel_streams() {
    std::vector<Stream> streams = vram_edge_streams();
    streams.pop_back();  // the last one draws a triangle and a line: polygons are the next test's
    for (const Stream& s : untextured_streams())
        if (s.name == std::string("rectangles of every size")) streams.push_back(s);
    for (const Stream& s : textured_streams())
        if (s.name == std::string("sprites (1:1, 8x8, 16x16, raw)") ||
            s.name == std::string("texture window on sprites") ||
            s.name == std::string("sprites of every texel depth and window in one batch") ||
            s.name == std::string("overlapping semi-transparent sprites in one batch"))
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
    return streams;
}

// At S each whole-pixel draw is an S x S block of its 1x pixel in the window.
void expect_whole_pixel_draws_are_blocks() {
    const std::vector<Stream> streams = whole_pixel_streams();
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

// Triangles and quads are walked at 2x: their edges fall between 1x pixels, so blocks on them are
// mixed (and some are, or the picture would only be the 1x one enlarged); inside them a block is
// its 1x pixel, a Gouraud colour at most one 5-bit step off. Lines are drawn as quads of whole
// VRAM pixels, so theirs may all be whole blocks.
TEST_F(VkScale, PolygonsAndLinesDifferFromTheOneTimesPictureOnlyAtTheirEdges) {
    struct Group {
        std::vector<Stream> streams;
        int filter;
    } groups[] = {{untextured_streams(), 0}, {textured_streams(), 0}, {filtered_streams(), 1}};
    for (const Group& g : groups)
        for (const Stream& s : g.streams) {
            const std::string name = s.name;
            if (name == "rectangles of every size" || name.find("sprites ") == 0 ||
                name == "texture window on sprites" || name.find("overlapping semi") == 0)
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
                    if (!on_edge(p, x, y) && d > 1) ++inside;
                }
            EXPECT_EQ(inside, 0) << name
                                 << ": blocks away from any edge differ by more than one step";
            if (name.find("lines") == std::string::npos) {
                EXPECT_GT(mixed, 0) << name << ": nothing drawn at 2x";
            }
        }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace
