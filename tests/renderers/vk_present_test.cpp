// The Vulkan presentation: where a picture goes in the window (the letterbox of the display
// aspect, a native-wide surface's box, a short CPU frame's share of a 240-row picture, overlay
// clipping), the per-present statistics and their JSON form, and, on lavapipe, what the
// presenters put into the swapchain image, read back through the screenshot hooks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_internal.h"
}

namespace {

using Box = std::array<int32_t, 4>;  // x0, y0, x1, y1

Box letterbox(int num, int den, int w, int h) {
    Box b{};
    vk_letterbox(num, den, w, h, b.data());
    return b;
}

TEST(VkPresentRules, LetterboxOfTheDisplayAspect) {
    struct Case {
        int num, den, w, h;
        Box want;
    };
    const Case cases[] = {
        {4, 3, 1920, 1080, {240, 0, 1680, 1080}},  // wider than the picture: bars left and right
        {4, 3, 1280, 1024, {0, 32, 1280, 992}},    // taller: bars above and below
        {4, 3, 640, 480, {0, 0, 640, 480}},       {16, 9, 640, 480, {0, 60, 640, 420}},
        {0, 3, 1920, 1080, {240, 0, 1680, 1080}},  // a non-positive term stands for 4:3
        {4, -1, 1280, 1024, {0, 32, 1280, 992}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den) + " on " +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(letterbox(c.num, c.den, c.w, c.h), c.want);
    }
}

TEST(VkPresentRules, NativeWideBoxFollowsTheVisibleWidth) {
    Box b{};
    vk_wide_letterbox(640, 0, 1920, 1080, b.data());  // no offset: 4:3
    EXPECT_EQ(b, (Box{240, 0, 1680, 1080}));
    vk_wide_letterbox(640, 80, 1920, 1080, b.data());  // 480 of 640 visible: 16:9, the whole window
    EXPECT_EQ(b, (Box{0, 0, 1920, 1080}));
    vk_wide_letterbox(640, 80, 1280, 1024, b.data());
    EXPECT_EQ(b, (Box{0, 152, 1280, 872}));
    vk_wide_letterbox(640, 400, 1920, 1080, b.data());  // an offset eating the surface: its width
    EXPECT_EQ(b, (Box{240, 0, 1680, 1080}));
}

TEST(VkPresentRules, ShortCpuFramesTakeTheirShareOf240Rows) {
    Box b{0, 32, 1280, 992};  // a 960-row box
    vk_cpu_rows(224, b.data());
    EXPECT_EQ(b, (Box{0, 64, 1280, 960})) << "896 rows, 32 below the box's top";
    Box tall{0, 32, 1280, 992};
    vk_cpu_rows(480, tall.data());
    EXPECT_EQ(tall, (Box{0, 32, 1280, 992})) << "no adjustment over 239 rows";
    Box tiny{0, 0, 100, 100};
    vk_cpu_rows(1, tiny.data());
    EXPECT_EQ(tiny, (Box{0, 49, 100, 50})) << "at least one row";
}

TEST(VkPresentRules, OverlayCopiesAreClippedToTheImage) {
    std::array<int32_t, 6> c{};
    // The Part's volume bar: 32 x 240 at (600, 120) of 640 x 480 lies whole on the image.
    ASSERT_TRUE(vk_osd_clip(32, 240, 600, 120, 640, 480, c.data()));
    EXPECT_EQ(c, (std::array<int32_t, 6>{0, 0, 600, 120, 32, 240}));
    ASSERT_TRUE(vk_osd_clip(32, 240, 620, 300, 640, 480, c.data()));
    EXPECT_EQ(c, (std::array<int32_t, 6>{0, 0, 620, 300, 20, 180}));
    // A rewind strip taller than the window keeps its lower part.
    ASSERT_TRUE(vk_osd_clip(640, 600, 0, -100, 640, 480, c.data()));
    EXPECT_EQ(c, (std::array<int32_t, 6>{0, 100, 0, 0, 640, 480}));
    EXPECT_FALSE(vk_osd_clip(32, 240, 640, 0, 640, 480, c.data())) << "right of the image";
    EXPECT_FALSE(vk_osd_clip(0, 240, 0, 0, 640, 480, c.data())) << "no pixels";
}

// The JSON of the newest records: empty before any present and for a count of 0, at most the 256
// the ring keeps, oldest first, and never past the buffer (whole records only, still closed).
TEST(VkPresentStats, JsonOfTheNewestRecords) {
    std::vector<char> buf(1 << 20);
    // (Run alone, as CTest runs it, no present came before; run with the whole binary, the
    // presents of earlier suites may have.)
    if (s_perf_head == 0) {
        EXPECT_EQ(vk_perf_json(buf.data(), (int)buf.size(), 10), 2);
        EXPECT_STREQ(buf.data(), "[]") << "before any present";
    }
    const uint32_t f0 = s_present_idx;  // records of earlier presents in this process come first
    for (int i = 0; i < 1000; ++i) {
        s_perf_cur.geo = (uint32_t)i;
        s_perf_cur.acquire_us = 7;
        vk_perf_close();
    }
    EXPECT_EQ(s_perf_cur.geo, 0u) << "a closed record starts the next from zero";
    EXPECT_EQ(vk_perf_json(buf.data(), (int)buf.size(), 0), 2);
    EXPECT_STREQ(buf.data(), "[]");
    const int n = vk_perf_json(buf.data(), (int)buf.size(), 300);
    const std::string text(buf.data());
    EXPECT_EQ((int)text.size(), n);
    const std::string oldest = "[{\"f\":" + std::to_string(f0 + 744) + ",\"qpc\":";
    EXPECT_EQ(text.substr(0, oldest.size()), oldest);
    EXPECT_EQ(text.find("{\"f\":" + std::to_string(f0 + 743) + ","), std::string::npos);
    EXPECT_NE(text.find("{\"f\":" + std::to_string(f0 + 999) + ","), std::string::npos);
    EXPECT_NE(text.find(",\"acquire_us\":7,"), std::string::npos);
    EXPECT_NE(text.find("\"geo\":999,\"tex\":0,\"wide\":0,\"wclr\":0}]"), std::string::npos);
    size_t records = 0;
    for (size_t at = text.find("{\"f\":"); at != std::string::npos;
         at = text.find("{\"f\":", at + 1))
        ++records;
    EXPECT_EQ(records, 256u);
    // A small buffer: the text stops early but stays whole records in closed brackets.
    char small[700];
    std::memset(small, 'x', sizeof small);
    const int k = vk_perf_json(small, 600, 300);
    EXPECT_LT(k, 600);
    EXPECT_EQ(std::strlen(small), (size_t)k);
    EXPECT_EQ(small[k - 1], ']');
    EXPECT_EQ(small[k - 2], '}');
    EXPECT_EQ(small[650], 'x') << "nothing written past the size";
    EXPECT_EQ(vk_perf_json(small, 1, 300), 0);
}

// ---- on lavapipe, read back through the screenshot hooks ----

std::vector<uint32_t> s_shot;
int s_shot_w = 0, s_shot_h = 0, s_done = 0;
int want_shot() { return 1; }
void got_shot(const uint32_t* px, int w, int h) {
    s_shot.assign(px, px ? px + static_cast<size_t>(w) * h : px);
    s_shot_w = w;
    s_shot_h = h;
}
uint32_t at(int x, int y) {
    return s_shot.empty() ? 0xDEADu : s_shot[static_cast<size_t>(y) * s_shot_w + x] & 0xFFFFFFu;
}

std::vector<uint32_t> s_bar(32 * 240, 0xFFFF0000u);
int place_bar(int sw, int sh, VkOverlayImage* out, int max) {
    if (max < 1) return 0;
    // Where the on-screen display puts a 32 x 240 volume bar on 640 x 480.
    out[0] = VkOverlayImage{s_bar.data(), 32, 240, sw - 32 - 8, (sh - 240) / 2, 32, 240};
    return 1;
}
void count_done() { ++s_done; }

class VkPresent : public vktest::VulkanSuite {
  protected:
    void SetUp() override {
        vktest::VulkanSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s_shot.clear();
        vk_renderer_set_shot_hooks(want_shot, got_shot);
    }
    void TearDown() override {
        vk_renderer_set_shot_hooks(nullptr, nullptr);
        vk_renderer_set_overlay_hooks(nullptr, nullptr);
        vk_renderer_set_display_aspect(4, 3);
        vktest::VulkanSuite::TearDown();
    }
};

// A CPU frame with no rectangle from the host is letterboxed by the display aspect and, when it
// is short, shown at its share of 240 rows; one of another size rebuilds the frame cache.
TEST_F(VkPresent, CpuFramesLetterboxedByTheDisplayAspect) {
    std::vector<uint32_t> frame(320 * 224, 0xFF00FF00u);
    ASSERT_EQ(vk_renderer_present_cpu(frame.data(), 320, 224, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(s_shot_w, 640);
    ASSERT_EQ(s_shot_h, 480);
    // 224 of 240 rows in a 480-row box: 448 rows from row 16.
    EXPECT_EQ(at(320, 15), 0u);
    EXPECT_EQ(at(320, 16), 0x00FF00u);
    EXPECT_EQ(at(320, 463), 0x00FF00u);
    EXPECT_EQ(at(320, 464), 0u);
    vk_renderer_set_display_aspect(16, 9);
    std::vector<uint32_t> big(640 * 480, 0xFF0000FFu);
    ASSERT_EQ(vk_renderer_present_cpu(big.data(), 640, 480, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(at(10, 59), 0u);
    EXPECT_EQ(at(10, 60), 0x0000FFu);
    EXPECT_EQ(at(630, 419), 0x0000FFu);
    EXPECT_EQ(at(630, 420), 0u);
    vk_renderer_set_display_aspect(0, 3);  // 4:3
    ASSERT_EQ(vk_renderer_present_cpu(frame.data(), 320, 224, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(at(320, 16), 0x00FF00u);
    // The host's rectangle holds over the renderer's own box.
    ASSERT_EQ(vk_renderer_present_cpu(big.data(), 640, 480, 0, 100, 50, 200, 100), 1);
    EXPECT_EQ(at(99, 60), 0u);
    EXPECT_EQ(at(100, 50), 0x0000FFu);
    EXPECT_EQ(at(299, 149), 0x0000FFu);
    EXPECT_EQ(at(300, 149), 0u);
    EXPECT_EQ(vk_renderer_present_cpu(nullptr, 320, 240, 0, 0, 0, 0, 0), 1) << "blank instead";
    EXPECT_EQ(at(320, 240), 0u);
}

// The volume bar is copied where the display places it; a swapchain whose pixels are not in the
// overlays' byte order gets no overlay, but the display is still told the present is done.
TEST_F(VkPresent, OverlaysCopiedOverThePictureOnlyInTheirByteOrder) {
    vk_renderer_set_overlay_hooks(place_bar, count_done);
    s_done = 0;
    ASSERT_EQ(vk_renderer_present_blank(), 1);
    EXPECT_EQ(s_done, 1);
    EXPECT_EQ(at(600, 120), 0xFF0000u);
    EXPECT_EQ(at(631, 359), 0xFF0000u);
    EXPECT_EQ(at(599, 120), 0u);
    EXPECT_EQ(at(632, 200), 0u);
    EXPECT_EQ(at(600, 119), 0u);
    EXPECT_EQ(at(600, 360), 0u);
    const VkFormat real = s_sc_format;
    ASSERT_TRUE(real == VK_FORMAT_B8G8R8A8_UNORM || real == VK_FORMAT_B8G8R8A8_SRGB);
    s_sc_format = VK_FORMAT_R8G8B8A8_UNORM;
    const int presented = vk_renderer_present_blank();
    s_sc_format = real;
    ASSERT_EQ(presented, 1);
    EXPECT_EQ(s_done, 2);
    EXPECT_EQ(at(600, 120), 0u) << "no overlay on an R8G8B8A8 swapchain";
}

// Without a native-wide surface of that base the host is told to present the VRAM area, and no
// image is acquired for it.
TEST_F(VkPresent, WideWithoutASurfaceOfThatBaseAcquiresNothing) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    const uint32_t frames = s_frame_idx;
    uint64_t b, c, r, before, after;
    vk_renderer_counters(&b, &c, &r, &before);
    EXPECT_EQ(vk_renderer_present_wide(512, 0, 240, 0, 0, 0, 640, 480), 0);
    vk_renderer_counters(&b, &c, &r, &after);
    EXPECT_EQ(s_frame_idx, frames);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(s_shot.empty());
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

// Presents go through both frame slots in turn and each closes one statistics record.
TEST_F(VkPresent, EveryPresentClosesOneRecordAndTurnsTheSlot) {
    const uint32_t frames = s_frame_idx, head = s_perf_head;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(vk_renderer_present_blank(), 1);
    EXPECT_EQ(s_frame_idx, frames + 5);
    EXPECT_EQ(s_perf_head, head + 5);
    char buf[4096];
    vk_perf_json(buf, sizeof buf, 1);
    EXPECT_NE(std::string(buf).find("\"f\":" + std::to_string(s_present_idx - 1) + ","),
              std::string::npos)
        << buf;
}

// A new window size is taken at the next present: the swapchain is made again for it (the
// screenshot has the new size and the picture fills its letterbox), and back again.
TEST_F(VkPresent, ResizedWindowGetsASwapchainOfItsNewSize) {
    std::vector<uint32_t> frame(320 * 240, 0xFF00FF00u);
    for (auto [w, h] : {std::pair{800, 600}, std::pair{640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_TRUE(SDL_SetWindowSize(window(), w, h));
        SDL_SyncWindow(window());
        for (int i = 0; i < 40; ++i) {
            int ww = 0, wh = 0;
            SDL_PumpEvents();
            SDL_GetWindowSizeInPixels(window(), &ww, &wh);
            if (ww == w && wh == h) break;
            SDL_Delay(25);
        }
        ASSERT_EQ(vk_renderer_present_cpu(frame.data(), 320, 240, 0, 0, 0, 0, 0), 1);
        int ew = 0, eh = 0;
        vk_renderer_extent(&ew, &eh);
        EXPECT_EQ(ew, w);
        EXPECT_EQ(eh, h);
        ASSERT_EQ(s_shot_w, w);
        ASSERT_EQ(s_shot_h, h);
        EXPECT_EQ(at(0, 0), 0x00FF00u);
        EXPECT_EQ(at(w - 1, h - 1), 0x00FF00u);
    }
}

// A present mode asked for while running is taken by a new swapchain at the next present (the
// layer checks the rebuild), and presents go on.
TEST_F(VkPresent, PresentModeAskedWhileRunningRebuildsTheSwapchain) {
    const int was = s_present_mode_req;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        vk_renderer_set_present_mode(mode);
        EXPECT_EQ(s_present_mode_req, mode);
        const VkSwapchainKHR before = s_swapchain;
        const uint32_t head = s_perf_head;
        ASSERT_EQ(vk_renderer_present_blank(), 1);
        EXPECT_EQ(s_perf_head, head + 1);
        if (mode != was) EXPECT_NE(s_swapchain, before) << "the swapchain was not made again";
        EXPECT_EQ(s_shot_w, 640);
    }
    vk_renderer_set_present_mode(was);
}

// The CPU VRAM is refreshed from the GPU only when the GPU holds newer pixels.
TEST_F(VkPresent, SyncCpuReadsBackOnlyWhatTheGpuDrewSince) {
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 16, 16, 0x001F);
    vk_renderer_sync_cpu();
    ASSERT_EQ(gpu_get_vram()[5 * 1024 + 5], 0x001F);
    ASSERT_EQ(s_gpu_dirty, 0);
    const uint16_t kept = s_cpu_vram[5 * 1024 + 5];
    s_cpu_vram[5 * 1024 + 5] = 0x1234;  // as if the CPU side wrote it: nothing newer on the GPU
    vk_renderer_sync_cpu();
    EXPECT_EQ(s_cpu_vram[5 * 1024 + 5], 0x1234);
    s_cpu_vram[5 * 1024 + 5] = kept;
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

}  // namespace
