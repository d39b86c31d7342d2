// The Vulkan renderer's presents on the suite's window (under the validation layer): VRAM areas,
// also one crossing the VRAM corner, CPU pictures, blanks and a rectangle reaching past the
// window, and the present statistics the debug server reads; and the choices made from the
// driver's reports (swapchain extent, device and queue family, present mode, image count).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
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
    for (uint32_t w : {0x02203040u, 0u, 240u << 16 | 320u, 0x20FF0000u, 10u | 10u << 16,
                       200u | 20u << 16, 50u | 200u << 16})
        gpu_write_gp0(w);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    EXPECT_EQ(vk_renderer_present_vram(1000, 500, 320, 240, 1, 0, 0, 640, 480),
              1);  // wraps at the corner
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, -100, -50, 900, 700),
              1);  // past the window
    std::vector<uint32_t> px(64 * 48, 0xFF336699u);
    EXPECT_EQ(vk_renderer_present_cpu(px.data(), 64, 48, 0, 100, 100, 128, 96), 1);
    EXPECT_EQ(vk_renderer_present_blank(), 1);
    const int n = vk_perf_json(buf, sizeof buf, 3);
    const std::string json(buf, n);
    const std::regex record(
        R"(\{"f":\d+,"qpc":\d+,"wait_us":\d+,"acquire_us":\d+,"present_us":\d+,"alloc":0,"alloc_kb":0,"oneshot":\d+,"submit":1,"sync":\d+,"pack":0,"blit":[01],"upload":\d+,"copy":\d+,"geo":\d+,"tex":\d+,"wide":0,"wclr":0\})");
    EXPECT_TRUE(std::regex_match(
        json, std::regex("\\[" + std::string(R"(\{[^}]*\},\{[^}]*\},\{[^}]*\})") + "\\]")))
        << json;
    auto it = std::sregex_iterator(json.begin(), json.end(), record);
    EXPECT_EQ(std::distance(it, std::sregex_iterator()), 3) << json;
    // The last record is the blank: no picture blitted.
    EXPECT_NE(json.rfind("\"blit\":0"), std::string::npos) << json;
    // A small buffer holds as many records as leave 256 bytes free (here one), still a closed
    // array that never passes the buffer.
    char tiny[300];
    const int m = vk_perf_json(tiny, sizeof tiny, 5);
    EXPECT_LT(m, (int)sizeof tiny);
    EXPECT_TRUE(std::regex_match(std::string(tiny, m), std::regex(R"(\[\{[^}]*\}\])")))
        << std::string(tiny, m);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// A present-mode request reaches the running renderer: the swapchain is made again at once with
// the mode the surface offers for it, and presents go on.
TEST_F(VkPresent, PresentModeRequestRebuildsTheSwapchain) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    uint32_t n = 0;
    VkPresentModeKHR offered[16];
    vkGetPhysicalDeviceSurfacePresentModesKHR(vkr.phys, vkr.surface, &n, nullptr);
    n = n > 16 ? 16 : n;
    vkGetPhysicalDeviceSurfacePresentModesKHR(vkr.phys, vkr.surface, &n, offered);
    for (int request : {0, 1, 0}) {
        const VkSwapchainKHR before = vkr.swapchain;
        vk_renderer_set_present_mode(request);
        EXPECT_NE(vkr.swapchain, before) << "request " << request;
        EXPECT_EQ(vkr.sc_mode, vkr_pick_present_mode(request, offered, n)) << "request " << request;
        EXPECT_EQ(vk_renderer_present_blank(), 1);
    }
    const VkSwapchainKHR kept = vkr.swapchain;
    vk_renderer_set_present_mode(0);  // the same request again: nothing to do
    EXPECT_EQ(vkr.swapchain, kept);
    vk_renderer_set_present_mode(1);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// A window that changes size gets a swapchain of its new size at the next present, which shows.
TEST_F(VkPresent, ResizedWindowGetsASwapchainOfItsSize) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    for (auto [w, h] : {std::pair{500, 300}, std::pair{640, 480}}) {
        SDL_SetWindowSize(window(), w, h);
        SDL_SyncWindow(window());
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(window(), &pw, &ph);
        ASSERT_EQ(pw, w) << "the display did not resize the window";
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, w, h), 1);
        int ew = 0, eh = 0;
        vk_renderer_extent(&ew, &eh);
        EXPECT_EQ(ew, w);
        EXPECT_EQ(eh, h);
    }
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
        {640, 480, 1, 1, 4096, 4096, 900, 700, 640, 480},         // the surface's own extent holds
        {kOpen, kOpen, 1, 1, 4096, 4096, 900, 700, 900, 700},     // open: the window's size
        {kOpen, kOpen, 1, 1, 800, 600, 900, 700, 800, 600},       // larger than the surface allows
        {kOpen, kOpen, 320, 240, 4096, 4096, 100, 50, 320, 240},  // smaller than it allows
        {kOpen, kOpen, 1, 1, 4096, 4096, 0, 0, 0, 0},             // minimised
        {kOpen, kOpen, 1, 1, 4096, 4096, 640, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 640, 480, 0, 0},  // the surface has no size
        {5000, 100, 1, 1, 4096, 4096, 640, 480, 4096, 100},
    };
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.currentExtent = {c.cur_w, c.cur_h};
        caps.minImageExtent = {c.min_w, c.min_h};
        caps.maxImageExtent = {c.max_w, c.max_h};
        const VkExtent2D e = vkr_swapchain_extent(&caps, c.ww, c.wh);
        EXPECT_EQ(e.width, c.want_w)
            << c.cur_w << "x" << c.cur_h << " window " << c.ww << "x" << c.wh;
        EXPECT_EQ(e.height, c.want_h)
            << c.cur_w << "x" << c.cur_h << " window " << c.ww << "x" << c.wh;
    }
}

// The device and queue family from fake device lists: on each device the first family that draws
// and presents, a discrete GPU over any other, the first among equals.
TEST(VkChoice, DeviceAndQueueFamily) {
    constexpr VkQueueFlags kDraw =
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    constexpr VkQueueFlags kCopy = VK_QUEUE_TRANSFER_BIT;
    const VkrDeviceOffer integrated = {0, 1, {kDraw}, {1}}, discrete = {1, 1, {kDraw}, {1}};
    const VkrDeviceOffer late_present = {0, 3, {kDraw, kCopy, kDraw}, {0, 1, 1}};  // family 2
    const VkrDeviceOffer no_present = {1, 2, {kDraw, kDraw}, {0, 0}};
    const VkrDeviceOffer copy_only = {1, 1, {kCopy}, {1}};
    const VkrDeviceOffer graphics_only = {
        0, 2, {VK_QUEUE_GRAPHICS_BIT, kDraw}, {1, 1}};  // family 1
    struct Case {
        const char* what;
        std::vector<VkrDeviceOffer> devs;
        int device;
        uint32_t family;
    } cases[] = {
        {"integrated before discrete: the discrete", {integrated, discrete}, 1, 0},
        {"two discrete: the first", {discrete, discrete}, 0, 0},
        {"two integrated: the first", {integrated, integrated}, 0, 0},
        {"a later family presents", {late_present}, 0, 2},
        {"a discrete that cannot present loses", {no_present, late_present}, 1, 2},
        {"a family that cannot draw is passed over", {copy_only, graphics_only}, 1, 1},
        {"none can", {no_present, copy_only}, -1, 0},
        {"no devices", {}, -1, 0},
    };
    for (const Case& c : cases) {
        uint32_t family = 0;
        EXPECT_EQ(vkr_pick_device(c.devs.data(), (uint32_t)c.devs.size(), &family), c.device)
            << c.what;
        if (c.device >= 0) {
            EXPECT_EQ(family, c.family) << c.what;
        }
    }
}

// The present mode and image count from fake surface reports.
TEST(VkChoice, PresentModeAndImageCount) {
    const VkPresentModeKHR fifo = VK_PRESENT_MODE_FIFO_KHR, mailbox = VK_PRESENT_MODE_MAILBOX_KHR,
                           immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
    struct Mode {
        int request;
        std::vector<VkPresentModeKHR> offered;
        VkPresentModeKHR want;
    } modes[] = {
        {1, {fifo, immediate, mailbox}, mailbox},
        {7, {mailbox, fifo}, mailbox},
        {1, {fifo, immediate}, fifo},  // no mailbox: fifo, not immediate
        {0, {fifo, mailbox, immediate}, immediate},
        {0, {fifo, mailbox}, fifo},  // no immediate: fifo, not mailbox
        {0, {}, fifo},
    };
    for (const Mode& m : modes)
        EXPECT_EQ(vkr_pick_present_mode(m.request, m.offered.data(), (uint32_t)m.offered.size()),
                  m.want)
            << "request " << m.request << " of " << m.offered.size() << " modes";
    struct Count {
        uint32_t min, max, want;
    } counts[] = {{2, 0, 3}, {2, 2, 2}, {3, 8, 4}, {1, 3, 2}, {8, 0, 8}, {7, 0, 8}, {9, 0, 9}};
    for (const Count& c : counts) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(vkr_image_count(&caps), c.want) << "min " << c.min << " max " << c.max;
    }
}

}  // namespace
