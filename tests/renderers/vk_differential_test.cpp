// Differential tests of the Vulkan renderer: the command streams of the hardware renderers'
// differential suite are drawn by the software back end and by the Vulkan back end at 1x, and the
// CPU VRAM of both, made current with vk_renderer_sync_cpu, must be equal pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "differential_streams.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

using namespace diffstreams;

int s_filter = 0;  // bilinear texture filtering for the next runs

std::vector<uint16_t> run(int backend, const Words& words) {
    gr_set_backend(backend);
    gpu_init();
    gr_set_texture_filter(s_filter);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
    for (uint32_t w : words) gpu_write_gp0(w);
    if (backend == GPU_BACKEND_VULKAN) vk_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

class VkDifferential : public vktest::VulkanSuite {
  protected:
    static void check(const std::vector<Stream>& streams) {
        for (const Stream& s : streams) {
            SCOPED_TRACE(s.name);
            Words w;
            s.build(w);
            const std::vector<uint16_t> sw = run(GPU_BACKEND_SOFTWARE, w);
            const std::vector<uint16_t> vk = run(GPU_BACKEND_VULKAN, w);
            ASSERT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
            int bad = 0;
            std::string first;
            for (int i = 0; i < 1024 * 512; ++i) {
                if (sw[i] == vk[i]) continue;
                if (bad++ < 8) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, " (%d,%d) sw %04X vk %04X", i % 1024, i / 1024,
                                  sw[i], vk[i]);
                    first += buf;
                }
            }
            EXPECT_EQ(bad, 0) << s.name << ":" << first;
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

TEST_F(VkDifferential, BilinearFilteredTexturesOfEveryDepth) {
    s_filter = 1;
    check(filtered_streams());
    s_filter = 0;
}

// Textures drawn and then sampled in one go: a primitive that reads texels the same batch has
// drawn (or draws over texels an earlier primitive of the batch reads) waits for them.
TEST_F(VkDifferential, RenderToTextureReadsWhatWasDrawnBefore) {
    check({{"draw into a texture page, then sample it; then draw over what was sampled",
            [](Words& w) {
                textures(w);
                env(w, page(8, 0, 0, 2));
                add(w, {cmd(0x30, rgb(255, 0, 0)), xy(512, 0), rgb(0, 255, 0), xy(560, 10),
                        rgb(0, 0, 255), xy(520, 60)});
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(10, 10), uvw(0, 0, 0), 64u << 16 | 64u});
                add(w, {cmd(0x60, rgb(9, 200, 9)), xy(530, 20), 20u << 16 | 20u});
                add(w, {cmd(0x64, rgb(128, 128, 128)), xy(100, 10), uvw(0, 0, 0), 64u << 16 | 64u});
                // A sprite drawn over its own texels, row by row reading what the rows above wrote.
                add(w, {cmd(0x65, 0), xy(512, 8), uvw(0, 0, 0), 40u << 16 | 40u});
            }}});
}

}  // namespace
