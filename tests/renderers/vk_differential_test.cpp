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

std::vector<uint16_t> run(int backend, const Words& words) {
    gr_set_backend(backend);
    gpu_init();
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
                    std::snprintf(buf, sizeof buf, " (%d,%d) sw %04X vk %04X", i % 1024, i / 1024, sw[i], vk[i]);
                    first += buf;
                }
            }
            EXPECT_EQ(bad, 0) << s.name << ":" << first;
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
};

TEST_F(VkDifferential, UntexturedPrimitivesInEveryBlendingMode) { check(untextured_streams()); }
TEST_F(VkDifferential, TexturedPrimitivesInEveryDepthBlendingModeAndWindow) { check(textured_streams()); }
TEST_F(VkDifferential, MaskBitSetAndCheck) { check(mask_streams()); }
TEST_F(VkDifferential, FillsCopiesAndTransfersWrapAtTheVramEdges) { check(vram_edge_streams()); }

}  // namespace
