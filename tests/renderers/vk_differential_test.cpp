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
}

namespace {

using namespace diffstreams;
using vkcompare::allowance;
using vkcompare::expect_same;

int s_filter = 0;  // bilinear texture filtering for the next runs

class VkDifferential : public vktest::VulkanSuite {
  protected:
    static void check(const std::vector<Stream>& streams) {
        Words fixtures;
        textures(fixtures);
        const std::vector<uint16_t> before = vkcompare::run(GPU_BACKEND_SOFTWARE, fixtures);
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.name);
            Words w;
            s.build(w);
            const std::vector<uint16_t> sw = vkcompare::run(GPU_BACKEND_SOFTWARE, w, s_filter);
            const std::vector<uint16_t> vk = vkcompare::run(GPU_BACKEND_VULKAN, w, s_filter);
            ASSERT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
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
    expect_same("render to texture, a sprite over its own texels", vkcompare::Allow::kTexelStp,
                before, sw, vk);
}

}  // namespace
