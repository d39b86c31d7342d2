// The Vulkan renderer's presents on the suite's window (under the validation layer): VRAM areas,
// also one crossing the VRAM corner, CPU pictures, blanks and a rectangle reaching past the
// window, and the present statistics the debug server reads.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
}

namespace {

class VkPresent : public vktest::VulkanSuite {};

TEST_F(VkPresent, PresentsOfEveryKindSucceedAndAreCountedInTheStatistics) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    char buf[4096];
    const int before = vk_perf_json(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, before), "[]");
    for (uint32_t w : {0x02203040u, 0u, 240u << 16 | 320u, 0x20FF0000u, 10u | 10u << 16, 200u | 20u << 16, 50u | 200u << 16})
        gpu_write_gp0(w);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(vk_renderer_present_vram(1000, 500, 320, 240, 1, 0, 0, 640, 480), 1);   // wraps at the corner
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, -100, -50, 900, 700), 1);  // past the window
    std::vector<uint32_t> px(64 * 48, 0xFF336699u);
    EXPECT_EQ(vk_renderer_present_cpu(px.data(), 64, 48, 0, 100, 100, 128, 96), 1);
    EXPECT_EQ(vk_renderer_present_blank(), 1);
    const int n = vk_perf_json(buf, sizeof buf, 3);
    const std::string json(buf, n);
    const std::regex record(R"(\{"f":\d+,"qpc":\d+,"wait_us":\d+,"acquire_us":\d+,"present_us":\d+,"alloc":0,"alloc_kb":0,"oneshot":\d+,"submit":1,"sync":\d+,"pack":0,"blit":[01],"upload":\d+,"copy":\d+,"geo":\d+,"tex":\d+,"wide":0,"wclr":0\})");
    EXPECT_TRUE(std::regex_match(json, std::regex("\\[" + std::string(R"(\{[^}]*\},\{[^}]*\},\{[^}]*\})") + "\\]"))) << json;
    auto it = std::sregex_iterator(json.begin(), json.end(), record);
    EXPECT_EQ(std::distance(it, std::sregex_iterator()), 3) << json;
    // The last record is the blank: no picture blitted.
    EXPECT_NE(json.rfind("\"blit\":0"), std::string::npos) << json;
    // A small buffer holds as many records as leave 256 bytes free (here one), still a closed
    // array that never passes the buffer.
    char tiny[300];
    const int m = vk_perf_json(tiny, sizeof tiny, 5);
    EXPECT_LT(m, (int)sizeof tiny);
    EXPECT_TRUE(std::regex_match(std::string(tiny, m), std::regex(R"(\[\{[^}]*\}\])"))) << std::string(tiny, m);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace
