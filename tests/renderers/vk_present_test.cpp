// The Vulkan renderer's presents on the suite's window (under the validation layer): VRAM areas,
// also one crossing the VRAM corner, CPU pictures, blanks and a rectangle reaching past the
// window, all scaled by the present pass, whose blit fallback shows the same pictures; the
// present statistics the debug server reads; and the choices made from the driver's reports
// (swapchain extent and format, device and queue family, present mode, image count).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
        R"(\{"f":\d+,"qpc":\d+,"wait_us":\d+,"acquire_us":\d+,"present_us":\d+,"alloc":\d+,"alloc_kb":\d+,"oneshot":\d+,"submit":\d+,"sync":\d+,"pack":0,"blit":0,"upload":\d+,"copy":\d+,"geo":\d+,"tex":\d+,"wide":0,"wclr":0\})");
    EXPECT_TRUE(std::regex_match(
        json, std::regex("\\[" + std::string(R"(\{[^}]*\},\{[^}]*\},\{[^}]*\})") + "\\]")))
        << json;
    auto it = std::sregex_iterator(json.begin(), json.end(), record);
    EXPECT_EQ(std::distance(it, std::sregex_iterator()), 3) << json;
    // The records number the presents in order, each one more than the one before.
    std::vector<unsigned long> frames;
    const std::regex frame(R"("f":(\d+))");
    for (auto f = std::sregex_iterator(json.begin(), json.end(), frame);
         f != std::sregex_iterator(); ++f)
        frames.push_back(std::stoul((*f)[1]));
    ASSERT_EQ(frames.size(), 3u) << json;
    EXPECT_EQ(frames[1], frames[0] + 1) << json;
    EXPECT_EQ(frames[2], frames[1] + 1) << json;
    // A small buffer holds as many records as leave 256 bytes free (here one), still a closed
    // array that never passes the buffer.
    char tiny[300];
    const int m = vk_perf_json(tiny, sizeof tiny, 5);
    EXPECT_LT(m, (int)sizeof tiny);
    EXPECT_TRUE(std::regex_match(std::string(tiny, m), std::regex(R"(\[\{[^}]*\}\])")))
        << std::string(tiny, m);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// The window image of each present, as a screenshot of it hands it over (0xFFRRGGBB).
std::vector<uint32_t> s_shot;
int s_want_shot = 0;
int want_shot() { return s_want_shot; }
void got_shot(const uint32_t* px, int w, int h) {
    s_want_shot = 0;
    s_shot.assign(px, px ? px + static_cast<size_t>(w) * h : px);
}
template <typename Present>
std::vector<uint32_t> shot_of(Present present) {
    s_shot.clear();
    s_want_shot = 1;
    vk_renderer_set_shot_hooks(want_shot, got_shot);
    EXPECT_EQ(present(), 1);
    vk_renderer_set_shot_hooks(nullptr, nullptr);
    return s_shot;
}

uint32_t rgb_1x(uint16_t c) {
    return 0xFF000000u | (c & 31u) << 19 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 3;
}

long count_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Every picture is drawn by the present pass: a VRAM area at twice its size is each VRAM pixel
// as a 2 x 2 block, at one and a half times each window pixel the VRAM pixel under its centre, a
// picture in part of the window has black around it; and at whole-pixel scales the image blit
// that stands in where the pass is unavailable shows the same image, pixel for pixel.
TEST_F(VkPresent, PresentPassScalesThePictureAndTheBlitFallbackShowsTheSame) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    std::vector<uint16_t> pattern(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            pattern[static_cast<size_t>(y) * 320 + x] =
                static_cast<uint16_t>((x * 7 + y * 13 + (x ^ y) * 1021) & 0x7FFF);
    gr_vram_transfer_in(0, 0, 320, 240, pattern.data());
    const std::vector<uint32_t> frame_px(64 * 48, 0xFF336699u);
    struct Case {
        const char* what;
        std::function<int()> present;
    } cases[] = {
        {"the VRAM area filling the window",
         [] { return vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480); }},
        {"the VRAM area reaching past the window",
         [] { return vk_renderer_present_vram(0, 0, 320, 240, 0, -320, -240, 1280, 960); }},
        {"a CPU picture",
         [&] { return vk_renderer_present_cpu(frame_px.data(), 64, 48, 0, 100, 100, 128, 96); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t drawn0 = 0, drawn1 = 0, declined = 0;
        vkr_pp_counts(&drawn0, &declined);
        const std::vector<uint32_t> pass = shot_of(c.present);
        vkr_pp_counts(&drawn1, nullptr);
        EXPECT_EQ(drawn1, drawn0 + 1) << "the present pass did not draw it";
        vkr_pp_set_failed(1);
        const std::vector<uint32_t> blit = shot_of(c.present);
        vkr_pp_set_failed(0);
        vkr_pp_counts(&drawn0, nullptr);
        EXPECT_EQ(drawn0, drawn1) << "the present pass drew although it was unavailable";
        ASSERT_EQ(pass.size(), 640u * 480u);
        EXPECT_EQ(count_differences(pass, blit), 0);
    }
    const std::vector<uint32_t> whole = shot_of(cases[0].present);
    ASSERT_EQ(whole.size(), 640u * 480u);
    long wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            wrong += whole[static_cast<size_t>(y) * 640 + x] !=
                     rgb_1x(pattern[static_cast<size_t>(y / 2) * 320 + x / 2]);
    EXPECT_EQ(wrong, 0) << "pixels not their VRAM pixel's 2 x 2 block";
    // At one and a half times each window pixel shows the VRAM pixel under its centre (where the
    // centre falls on a VRAM pixel's edge, either side).
    const std::vector<uint32_t> half =
        shot_of([] { return vk_renderer_present_vram(0, 0, 320, 240, 0, 40, 30, 480, 360); });
    ASSERT_EQ(half.size(), 640u * 480u);
    wrong = 0;
    for (int y = 30; y < 390; ++y)
        for (int x = 40; x < 520; ++x) {
            // The centre at (2 d + 1) / 3 VRAM pixels: on an edge when 3 divides 2 d + 1.
            const int cx = 2 * (x - 40) + 1, cy = 2 * (y - 30) + 1;
            const uint32_t got = half[static_cast<size_t>(y) * 640 + x];
            bool ok = false;
            for (int ex = 0; ex <= (cx % 3 == 0); ++ex)
                for (int ey = 0; ey <= (cy % 3 == 0); ++ey)
                    ok = ok ||
                         got ==
                             rgb_1x(pattern[static_cast<size_t>(cy / 3 - ey) * 320 + cx / 3 - ex]);
            wrong += !ok;
        }
    EXPECT_EQ(wrong, 0) << "pixels not the VRAM pixel under their centre";
    EXPECT_EQ(half[static_cast<size_t>(29) * 640 + 100], 0xFF000000u) << "above the picture";
    EXPECT_EQ(half[static_cast<size_t>(390) * 640 + 100], 0xFF000000u) << "below it";
    const std::vector<uint32_t> part = shot_of(cases[2].present);
    ASSERT_EQ(part.size(), 640u * 480u);
    EXPECT_EQ(part[static_cast<size_t>(99) * 640 + 150], 0xFF000000u) << "above the picture";
    EXPECT_EQ(part[static_cast<size_t>(150) * 640 + 99], 0xFF000000u) << "left of it";
    EXPECT_EQ(part[static_cast<size_t>(100) * 640 + 100], 0xFF336699u);
    EXPECT_EQ(part[static_cast<size_t>(195) * 640 + 227], 0xFF336699u);
    EXPECT_EQ(part[static_cast<size_t>(196) * 640 + 228], 0xFF000000u) << "past its corner";
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// With smoothing, a picture's edges blend only its own pixels, never what the picture image holds
// around it from a larger picture before.
TEST_F(VkPresent, SmoothedPictureEdgesKeepToThePicture) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    const std::vector<uint32_t> white(256 * 256, 0xFFFFFFFFu), red(64 * 48, 0xFFFF0000u);
    ASSERT_EQ(vk_renderer_present_cpu(white.data(), 256, 256, 1, 0, 0, 640, 480), 1);
    const std::vector<uint32_t> shot =
        shot_of([&] { return vk_renderer_present_cpu(red.data(), 64, 48, 1, 0, 0, 640, 480); });
    ASSERT_EQ(shot.size(), 640u * 480u);
    long blended = 0;
    for (int i = 0; i < 480; ++i)
        blended += shot[static_cast<size_t>(i) * 640 + 639] != 0xFFFF0000u;
    for (int i = 0; i < 640; ++i)
        blended += shot[static_cast<size_t>(479) * 640 + i] != 0xFFFF0000u;
    EXPECT_EQ(blended, 0) << "edge pixels mixed with pixels outside the picture";
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// A state load replaces the CPU VRAM: the re-upload makes it the GPU's, so the next present
// shows it and a later read-back keeps it; a read-back while the GPU holds nothing newer leaves
// the CPU VRAM as it is.
TEST_F(VkPresent, StateLoadReuploadIsShownAndReadBackSkipsWhenTheGpuIsNotAhead) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 320, 240, 0x001F);
    vk_renderer_sync_cpu();
    ASSERT_NE(vkr.cpu_vram, nullptr);
    ASSERT_EQ(vkr.cpu_vram[0], 0x001F);
    // The loaded state: every pixel of the area its own colour.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            vkr.cpu_vram[static_cast<size_t>(y) * 1024 + x] =
                static_cast<uint16_t>((x * 3 + y * 5) & 0x7FFF);
    vk_renderer_restage_vram_after_savestate();
    const std::vector<uint32_t> shot =
        shot_of([] { return vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480); });
    ASSERT_EQ(shot.size(), 640u * 480u);
    long wrong = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5)
            wrong += shot[static_cast<size_t>(y) * 640 + x] !=
                     rgb_1x(static_cast<uint16_t>((x / 2 * 3 + y / 2 * 5) & 0x7FFF));
    EXPECT_EQ(wrong, 0) << "the present does not show the loaded VRAM";
    gr_fill_rect(512, 0, 16, 16, 0x03E0);  // GPU work elsewhere, then a read-back
    vk_renderer_sync_cpu();
    EXPECT_EQ(vkr.cpu_vram[512], 0x03E0);
    EXPECT_EQ(vkr.cpu_vram[1024 * 239 + 319], (319 * 3 + 239 * 5) & 0x7FFF);
    uint64_t b = 0, c = 0, readbacks0 = 0, readbacks1 = 0, p = 0;
    vk_renderer_counters(&b, &c, &readbacks0, &p);
    vkr.cpu_vram[100] = 0x1234;  // not on the GPU: a read-back now would undo it
    vk_renderer_sync_cpu();
    vk_renderer_counters(&b, &c, &readbacks1, &p);
    EXPECT_EQ(readbacks1, readbacks0);
    EXPECT_EQ(vkr.cpu_vram[100], 0x1234);
    vk_renderer_restage_vram_after_savestate();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// The pass declines an image index past the swapchain's image list (the caller then blits).
TEST_F(VkPresent, PresentPassDeclinesAnImageIndexPastTheList) {
    ASSERT_EQ(vk_renderer_present_blank(), 1);
    ASSERT_TRUE(vkr_begin());
    vkr_img_to(vkr.cmd, vkr.pic_img, &vkr.pic_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const int32_t dst[4] = {0, 0, 640, 480};
    const float src[4] = {0.0f, 0.0f, 0.25f, 0.5f};
    uint64_t declined0 = 0, declined1 = 0;
    vkr_pp_counts(nullptr, &declined0);
    EXPECT_EQ(vkr_pp_draw(vkr.cmd, 8, vkr.pic_view, 0, dst, src), 0);
    EXPECT_EQ(vkr_pp_draw(vkr.cmd, vkr.sc_count, vkr.pic_view, 0, dst, src), 0);
    vkr_pp_counts(nullptr, &declined1);
    EXPECT_EQ(declined1, declined0 + 2);
    EXPECT_TRUE(vkr_submit_wait());
}

// The statistics as JSON from a ring of 1000 closed records: the newest 256 at most, oldest
// first; none asked for, an empty array.
TEST_F(VkPresent, StatisticsJsonTakesTheNewestRecordsOldestFirst) {
    const VkRenderer saved_head = vkr;
    for (uint32_t k = 0; k < 1000; ++k) {
        VkrPerf& p = vkr.perf_ring[k % VKR_PERF_RING];
        p = VkrPerf{};
        p.f = k;
        p.geo = k * 2;
    }
    vkr.perf_head = 1000;
    std::vector<char> buf(256 * 400);
    const std::string all(buf.data(), vk_perf_json(buf.data(), (int)buf.size(), 300));
    const std::string none(buf.data(), vk_perf_json(buf.data(), (int)buf.size(), 0));
    vkr.perf_head = saved_head.perf_head;
    std::memcpy(vkr.perf_ring, saved_head.perf_ring, sizeof vkr.perf_ring);
    EXPECT_EQ(none, "[]");
    const std::regex frame(R"(\{"f":(\d+),)");
    std::vector<unsigned long> frames;
    for (auto f = std::sregex_iterator(all.begin(), all.end(), frame); f != std::sregex_iterator();
         ++f)
        frames.push_back(std::stoul((*f)[1]));
    ASSERT_EQ(frames.size(), 256u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], 744 + i);
    EXPECT_NE(all.find("\"geo\":1998,\"tex\""), std::string::npos);
    EXPECT_EQ(all.back(), ']');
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

// A present that fails after its image was acquired (here the recording's end or the submission
// fails once) reports the failure, and the next present acquires and shows again: the acquire
// semaphore left signalled is not signalled a second time (the validation layer would say so).
PFN_vkQueueSubmit g_real_submit;
PFN_vkEndCommandBuffer g_real_end;

VkResult fail_submit_once(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    vkQueueSubmit = g_real_submit;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

VkResult fail_end_once(VkCommandBuffer cb) {
    vkEndCommandBuffer = g_real_end;
    g_real_end(cb);  // the buffer leaves the recording state as a real failure would
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_F(VkPresent, APresentThatFailsAfterTheAcquireLeavesTheNextOneWorking) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    g_real_submit = vkQueueSubmit;
    g_real_end = vkEndCommandBuffer;
    for (const char* which : {"submit", "end"}) {
        if (std::strcmp(which, "submit") == 0)
            vkQueueSubmit = fail_submit_once;
        else
            vkEndCommandBuffer = fail_end_once;
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 0) << which;
        EXPECT_EQ(vkQueueSubmit, g_real_submit) << which;
        EXPECT_EQ(vkEndCommandBuffer, g_real_end) << which;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1) << which;
    }
    vkQueueSubmit = g_real_submit;
    vkEndCommandBuffer = g_real_end;
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// A window that changes size gets a swapchain of its new size at the next present, which the
// present pass draws into (its objects for the old swapchain made again).
TEST_F(VkPresent, ResizedWindowGetsASwapchainOfItsSize) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    for (auto [w, h] : {std::pair{500, 300}, std::pair{640, 480}}) {
        SDL_SetWindowSize(window(), w, h);
        SDL_SyncWindow(window());
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(window(), &pw, &ph);
        ASSERT_EQ(pw, w) << "the display did not resize the window";
        uint64_t drawn0 = 0, drawn1 = 0;
        vkr_pp_counts(&drawn0, nullptr);
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, w, h), 1);
        vkr_pp_counts(&drawn1, nullptr);
        EXPECT_EQ(drawn1, drawn0 + 1) << "the present pass did not draw on the new swapchain";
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

// The swapchain format from fake surface reports: B8G8R8A8_UNORM in the sRGB non-linear colour
// space, else a plain 8-bit UNORM one before an sRGB-encoding format, else the first.
TEST(VkChoice, SurfaceFormat) {
    constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
                              kOther = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
    struct Case {
        const char* what;
        std::vector<VkSurfaceFormatKHR> offered;
        VkSurfaceFormatKHR want;
    } cases[] = {
        {"the asked pair after others",
         {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb},
          {VK_FORMAT_B8G8R8A8_UNORM, kOther},
          {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
         {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
        {"no asked pair: plain UNORM over sRGB encoding",
         {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
         {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
        {"nothing known: the first",
         {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
         {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
    };
    for (const Case& c : cases) {
        const VkSurfaceFormatKHR got =
            vkr_pick_surface_format(c.offered.data(), (uint32_t)c.offered.size());
        EXPECT_EQ(got.format, c.want.format) << c.what;
        EXPECT_EQ(got.colorSpace, c.want.colorSpace) << c.what;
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
