// The Vulkan renderer's presents on the suite's window (under the validation layer): VRAM areas,
// also one crossing the VRAM corner, CPU pictures, blanks and a rectangle reaching past the
// window, and the present statistics the debug server reads; and the swapchain extent rule.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "vk_internal.h"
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

// The swapchain extent: the surface's current extent, or the window's size where the surface
// leaves it open, clamped to the surface's limits; a window of no size gets none.
TEST(VkSwapchainExtent, ClampedToTheSurfaceLimitsAndNoneForAWindowOfNoSize) {
    constexpr uint32_t kOpen = UINT32_MAX;
    struct Case {
        uint32_t cur_w, cur_h, min_w, min_h, max_w, max_h;
        int ww, wh;
        uint32_t want_w, want_h;
    } cases[] = {
        {640, 480, 1, 1, 4096, 4096, 900, 700, 640, 480},        // the surface's own extent holds
        {kOpen, kOpen, 1, 1, 4096, 4096, 900, 700, 900, 700},    // open: the window's size
        {kOpen, kOpen, 1, 1, 800, 600, 900, 700, 800, 600},      // larger than the surface allows
        {kOpen, kOpen, 320, 240, 4096, 4096, 100, 50, 320, 240}, // smaller than it allows
        {kOpen, kOpen, 1, 1, 4096, 4096, 0, 0, 0, 0},            // minimised
        {kOpen, kOpen, 1, 1, 4096, 4096, 640, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 640, 480, 0, 0},                       // the surface has no size
        {5000, 100, 1, 1, 4096, 4096, 640, 480, 4096, 100},
    };
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.currentExtent = {c.cur_w, c.cur_h};
        caps.minImageExtent = {c.min_w, c.min_h};
        caps.maxImageExtent = {c.max_w, c.max_h};
        const VkExtent2D e = vkr_swapchain_extent(&caps, c.ww, c.wh);
        EXPECT_EQ(e.width, c.want_w) << c.cur_w << "x" << c.cur_h << " window " << c.ww << "x" << c.wh;
        EXPECT_EQ(e.height, c.want_h) << c.cur_w << "x" << c.cur_h << " window " << c.ww << "x" << c.wh;
    }
}

}  // namespace
