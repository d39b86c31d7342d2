// Coherence of the Vulkan renderer's three VRAM copies: the upload queue's merge and edge rules,
// the 24-bit frame rule and the copy decomposition checked without a GPU (the copy against the
// software rasteriser's own copy), then on lavapipe: a full queue uploads, reads refresh the CPU
// copy only when the GPU side is newer, and 24-bit movie frames stay off the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "sw_rasteriser.h"
#include "vk_internal.h"
}

namespace {

struct R {
    int32_t x1, y1, x2, y2;
    bool operator==(const R& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::vector<R> queue() {
    std::vector<R> out;
    for (int i = 0; i < s_up_nrects; ++i)
        out.push_back({s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2});
    return out;
}

std::string show(const std::vector<R>& q) {
    std::string s;
    char buf[64];
    for (const R& r : q) {
        std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)", r.x1, r.y1, r.x2, r.y2);
        s += buf;
    }
    return s;
}

// The queue without a GPU: a renderer that is not ready never uploads.
class VkUploadQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ready_ = s_ready;
        s_ready = 0;
        s_up_nrects = 0;
    }
    void TearDown() override {
        s_up_nrects = 0;
        s_ready = saved_ready_;
    }
    int saved_ready_ = 0;
};

TEST_F(VkUploadQueue, MergesContainedCoveringAndTouchingRectangles) {
    struct Case {
        const char* what;
        std::vector<R> add, want;
    } cases[] = {
        {"touching columns of the same rows", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
        {"touching rows of the same columns", {{0, 0, 9, 9}, {0, 10, 9, 19}}, {{0, 0, 9, 19}}},
        {"a gap of one column", {{0, 0, 9, 9}, {11, 0, 19, 9}}, {{0, 0, 9, 9}, {11, 0, 19, 9}}},
        {"inside a queued one", {{0, 0, 9, 9}, {2, 3, 5, 6}}, {{0, 0, 9, 9}}},
        {"covering: the first such entry takes it",
         {{0, 0, 9, 9}, {50, 50, 59, 59}, {0, 0, 59, 59}},
         {{0, 0, 59, 59}, {50, 50, 59, 59}}},
        {"clipped to VRAM",
         {{-5, -5, 3, 3}, {1020, 500, 1100, 600}},
         {{0, 0, 3, 3}, {1020, 500, 1023, 511}}},
        {"wholly outside", {{1024, 0, 1100, 5}, {0, 512, 5, 600}}, {}},
    };
    for (const Case& c : cases) {
        s_up_nrects = 0;
        for (const R& r : c.add) up_add(r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(queue(), c.want) << c.what << ": " << show(queue());
    }
}

TEST_F(VkUploadQueue, TransfersAreSplitAtTheVramEdges) {
    struct Case {
        int32_t x, y, w, h;
        std::vector<R> want;
    } cases[] = {
        {1000, 0, 100, 10, {{1000, 0, 1023, 9}, {0, 0, 75, 9}}},
        {0, 500, 16, 20, {{0, 500, 15, 511}, {0, 0, 15, 7}}},
        {-4,
         510,
         8,
         4,
         {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}},
        {5, 6, 2000, 1, {{0, 6, 1023, 6}}},  // wider than VRAM: the row, its parts merged
        {5, 6, 0, 10, {}},
    };
    for (const Case& c : cases) {
        s_up_nrects = 0;
        up_add_transfer(c.x, c.y, c.w, c.h);
        EXPECT_EQ(queue(), c.want)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << ": " << show(queue());
    }
}

TEST_F(VkUploadQueue, SixtyFifthRectangleWithoutAGpuCollapsesToTheBoundingBox) {
    for (int i = 0; i < VK_UP_RECTS; ++i) up_add(2 * i, 0, 2 * i, 0);
    ASSERT_EQ(s_up_nrects, VK_UP_RECTS);
    up_add(300, 100, 301, 101);
    EXPECT_EQ(queue(), (std::vector<R>{{0, 0, 301, 101}}));
}

// A 320 x 240 display at (0, 0) in 24-bit mode: the band is 480 words by 240 rows.
TEST(VkDepth24, FrameLikeTransfersIntoTheDisplayedBand) {
    GpuDisplayInfo d{};
    d.width = 320;
    d.height = 240;
    d.depth24 = 1;
    struct Case {
        int32_t x, y, w, h;
        int frame_like;
    } cases[] = {
        {0, 0, 480, 240, 1},   {0, 0, 16, 16, 0},     {0, 0, 1024, 512, 1},
        {0, 256, 480, 240, 0}, {0, 0, 360, 236, 1},   {0, 0, 300, 232, 1},
        {0, 0, 257, 200, 0},   {480, 0, 480, 240, 0}, {100, 100, 300, 300, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vk_depth24_frame_like(c.x, c.y, c.w, c.h, &d), c.frame_like)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

// The copy decomposition, run on the CPU the way the GPU runs it (per band: every source piece
// read, then every piece written), must give what the software rasteriser's copy gives.
std::vector<uint16_t> copy_like_the_gpu(std::vector<uint16_t> v, int32_t sx, int32_t sy, int32_t dx,
                                        int32_t dy, int32_t w, int32_t h) {
    const int32_t band = vk_copy_band_rows(sx, sy, dx, dy, w, h);
    for (int32_t r = 0; r < h; r += band) {
        const int32_t bh = h - r < band ? h - r : band;
        VkCopyPiece p[9];
        const int n = vk_copy_pieces(sx, (sy + r) & 511, dx, (dy + r) & 511, w, bh, p);
        std::vector<uint16_t> scratch(v);
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(p[i].sx + p[i].w, 1024);
            EXPECT_LE(p[i].dx + p[i].w, 1024);
            EXPECT_LE(p[i].sy + p[i].h, 512);
            EXPECT_LE(p[i].dy + p[i].h, 512);
            for (int32_t y = 0; y < p[i].h; ++y)
                for (int32_t x = 0; x < p[i].w; ++x)
                    v[(p[i].dy + y) * 1024 + p[i].dx + x] =
                        scratch[(p[i].sy + y) * 1024 + p[i].sx + x];
        }
    }
    return v;
}

TEST(VkCopy, EdgeWrappingAndOverlappingCopiesMatchTheSoftwareRasteriser) {
    std::vector<uint16_t> start(1024 * 512);
    std::mt19937 rng(7);
    for (uint16_t& p : start) p = static_cast<uint16_t>(rng() & 0x7FFF);
    struct Case {
        int32_t sx, sy, dx, dy, w, h;
    } cases[] = {
        {10, 10, 300, 200, 64, 32},     // apart
        {1000, 0, 0, 20, 100, 10},      // source crosses the right edge
        {0, 20, 1000, 0, 100, 10},      // destination crosses it
        {1000, 500, 1010, 3, 100, 20},  // both cross, in both directions
        {100, 100, 100, 101, 50, 40},   // one row down over itself: rows propagate
        {100, 100, 103, 105, 50, 40},   // down and right over itself
        {100, 105, 103, 100, 50, 40},   // up over itself: read before written
        {0, 508, 0, 2, 16, 10},         // wraps vertically onto its own rows
        {1020, 0, 1022, 0, 8, 4},       // wraps horizontally over itself within rows
    };
    sw_renderer_init(nullptr);
    for (const Case& c : cases) {
        std::vector<uint16_t> sw(start);
        sw_renderer_init(sw.data());
        sw_set_mask_bits(0, 0);
        sw_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        const std::vector<uint16_t> gpu =
            copy_like_the_gpu(start, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        int bad = 0;
        for (size_t i = 0; i < sw.size(); ++i) bad += sw[i] != gpu[i];
        EXPECT_EQ(bad, 0) << "copy " << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy << " "
                          << c.w << "x" << c.h;
    }
    sw_renderer_init(nullptr);
}

// ---- on the GPU ----

class VkCoherence : public vktest::VulkanSuite {
  protected:
    void SetUp() override {
        VulkanSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_vulkan(true);
        vk_renderer_sync_cpu();
    }
    void TearDown() override {
        gpu_write_gp1(0x08000000);  // 15-bit display again
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        VulkanSuite::TearDown();
    }
    static uint16_t& cpu(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
    // A flat 15-bit rectangle drawn by the GPU (GP0 0x60, 24-bit colour word).
    static void draw_rect(int x, int y, int w, int h, uint32_t rgb) {
        gpu_write_gp0(0x60000000u | rgb);
        gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
        gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
    }
};

TEST_F(VkCoherence, SixtyFifthRectangleUploadsTheFirstSixtyFour) {
    for (int i = 0; i < VK_UP_RECTS; ++i) {
        cpu(2 * i, 7) = static_cast<uint16_t>(0x100 + i);
        up_add(2 * i, 7, 2 * i, 7);
    }
    ASSERT_EQ(s_up_nrects, VK_UP_RECTS);
    up_add(400, 9, 400, 9);
    EXPECT_EQ(queue(), (std::vector<R>{{400, 9, 400, 9}}));
    // Only the GPU still has the 64 words: the read-back brings them to the CPU copy again.
    for (int i = 0; i < VK_UP_RECTS; ++i) cpu(2 * i, 7) = 0;
    s_up_nrects = 0;
    vk_renderer_sync_cpu();
    for (int i = 0; i < VK_UP_RECTS; ++i) EXPECT_EQ(cpu(2 * i, 7), 0x100 + i) << i;
}

TEST_F(VkCoherence, ReadsRefreshTheCpuCopyOnlyAfterDrawing) {
    draw_rect(16, 16, 8, 8, 0x0000F8);  // red 31
    EXPECT_EQ(gr_vram_read(18, 18), 0x001F);
    // Not drawn since: the next read answers from the CPU copy as it stands.
    cpu(18, 18) = 0x1234;
    EXPECT_EQ(gr_vram_read(18, 18), 0x1234);
    draw_rect(40, 40, 4, 4, 0xF80000);  // blue 31
    EXPECT_EQ(gr_vram_read(18, 18), 0x001F);
    EXPECT_EQ(gr_vram_read(41, 41), 0x7C00);
}

// The machine-state writer mirrors VRAM by its dirty rows: a refresh marks the rows the GPU
// changed, and only those.
TEST_F(VkCoherence, RefreshMarksTheRowsTheGpuChanged) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    draw_rect(16, 70, 8, 3, 0x0000F8);
    EXPECT_EQ(gr_vram_read(0, 0), 0);
    const uint64_t* mask = gpu_vram_dirty_mask();
    auto dirty = [&](int row) { return (mask[row / 64] >> (row % 64)) & 1u; };
    EXPECT_FALSE(dirty(69));
    EXPECT_TRUE(dirty(70));
    EXPECT_TRUE(dirty(72));
    EXPECT_FALSE(dirty(73));
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(VkCoherence, FillsAndPixelWritesReachTheGpuAcrossTheEdges) {
    gr_fill_rect(1016, 508, 16, 8, 0x03E0);
    gr_vram_write(-1, -1, 0x7FFF);  // wraps to (1023, 511)
    draw_rect(0, 200, 1, 1, 0xF8);  // GPU-dirty: the next read refreshes from the GPU
    EXPECT_EQ(gr_vram_read(1016, 508), 0x03E0);
    EXPECT_EQ(gr_vram_read(7, 3), 0x03E0);  // the wrapped corner of the fill
    EXPECT_EQ(gr_vram_read(8, 3), 0x0000);
    EXPECT_EQ(gr_vram_read(1023, 511), 0x7FFF);
}

TEST_F(VkCoherence, CopiesWrapAndHonourTheMaskBits) {
    gr_fill_rect(1000, 0, 24, 4, 0x001F);
    gr_fill_rect(0, 0, 8, 4, 0x03E0);
    gr_vram_write(1012, 100, 0x8000 | 0x7C00);  // a destination pixel with bit 15
    gr_set_mask_bits(0, 1);
    gr_copy_rect(1000, 0, 1008, 100, 32, 4);  // source and destination cross the right edge
    gr_set_mask_bits(0, 0);
    std::vector<uint16_t> want(gpu_get_vram(), gpu_get_vram() + 1024 * 512);  // CPU copy's
    draw_rect(0, 300, 1, 1, 0xF8);
    vk_renderer_sync_cpu();
    EXPECT_EQ(cpu(1008, 100), 0x001F);
    EXPECT_EQ(cpu(1012, 100), 0xFC00);  // kept: mask check on
    EXPECT_EQ(cpu(1023, 100), 0x001F);
    EXPECT_EQ(cpu(0, 100), 0x001F);   // source x 1016
    EXPECT_EQ(cpu(8, 100), 0x03E0);   // source x 0 (wrapped)
    EXPECT_EQ(cpu(15, 100), 0x03E0);  // source x 7
    int bad = 0;
    for (int i = 0; i < 1024 * 512; ++i)
        bad += i != 300 * 1024 && want[static_cast<size_t>(i)] != gpu_get_vram()[i];
    EXPECT_EQ(bad, 0) << "the CPU copy's copy differs from the GPU's";
}

TEST_F(VkCoherence, TwentyFourBitFramesStayOffTheGpu) {
    gpu_write_gp1(0x05000000);               // display at (0, 0)
    gpu_write_gp1(0x08000000 | 0x10 | 0x1);  // 320 wide, 24-bit
    ASSERT_TRUE(gpu_display_is_depth24());
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const int bw = std::max(8, (d.width * 3 + 1) / 2), bh = std::max(1, d.height);
    ASSERT_GT(bw, 256);
    up_add(900, 400, 900, 400);
    gr_vram_write(901, 400, 0x0001);  // entering 24-bit mode uploads what is queued
    EXPECT_EQ(queue(), (std::vector<R>{{901, 400, 901, 400}}));
    flush_cpu_upload();

    std::vector<uint16_t> frame(static_cast<size_t>(bw) * bh, 0x1111);
    gr_vram_transfer_in(0, 0, bw, bh, frame.data());
    EXPECT_EQ(s_up_nrects, 0) << "a frame of the band is not queued";
    EXPECT_EQ(cpu(bw - 1, bh - 1), 0x1111);
    std::vector<uint16_t> small(16 * 16, 0x2222);
    gr_vram_transfer_in(0, 0, 16, 16, small.data());
    EXPECT_EQ(queue(), (std::vector<R>{{0, 0, 15, 15}}));
    std::vector<uint16_t> whole(1024 * 512, 0x3333);
    gr_vram_transfer_in(0, 0, 1024, 512, whole.data());
    EXPECT_EQ(queue(), (std::vector<R>{{0, 0, 1023, 511}}));
}

}  // namespace
