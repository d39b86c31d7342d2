// Native-wide surfaces of the Vulkan renderer: which slot a base gets and when surfaces go, and on
// lavapipe what lands in a surface: mirrored drawing shifted by the margin, full-width fills over
// the margins, the view padding, row and margin clears, and the read-back's row limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_internal.h"
}

namespace {

constexpr int kWide = 428, kOff = 54;  // a 320-column picture with 54 columns each side
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

TEST(VkWideRules, MarginClearColumnsAtScaleTwo) {
    int32_t xs[4];
    ASSERT_EQ(vk_wide_margin_spans(kOff, kWide, 2, 3, xs), 2);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[1], 108);  // columns 0..107
    EXPECT_EQ(xs[2], 748);  // columns 748..855
    EXPECT_EQ(xs[3], 108);
    ASSERT_EQ(vk_wide_margin_spans(kOff, kWide, 2, 2, xs), 1);
    EXPECT_EQ(xs[0], 748);
    EXPECT_EQ(vk_wide_margin_spans(kOff, kWide, 2, 0, xs), 0);  // an empty pass
    EXPECT_EQ(vk_wide_margin_spans(0, kWide, 2, 3, xs), -1);
    EXPECT_EQ(vk_wide_margin_spans(214, kWide, 1, 3, xs), -1);  // margins meet
}

TEST(VkWideRules, ConfigurationBeforeTheRendererIsReadyIsNotStored) {
    const int saved = s_ready;
    const int32_t w = s_wide_w, off = s_wide_offset;
    s_ready = 0;
    vkb_wide_configure(kWide + 2, kOff);
    EXPECT_EQ(s_wide_w, w);
    EXPECT_EQ(s_wide_offset, off);
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    EXPECT_EQ(s_wide_cur, -1);
    s_ready = saved;
}

// Surfaces at the internal scale the suite starts the renderer with.
template <int Scale>
class VkWideSuite : public vktest::VulkanSuite {
  protected:
    static void SetUpTestSuite() {
        vk_backend_get()->set_scale(Scale);
        why() = bring_up();
    }
    static void TearDownTestSuite() {
        VulkanSuite::TearDownTestSuite();
        vk_backend_get()->set_scale(1);
    }
    void SetUp() override {
        VulkanSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_vulkan(true);
        S = vkb_scale();
        ASSERT_EQ(S, Scale);
        vkb_wide_configure(kWide, kOff);
        vkb_wide_set_view(0, 0, 0, 0);
    }
    void TearDown() override {
        vkb_wide_configure(0, 0);
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        VulkanSuite::TearDown();
    }
    // Row y (native) of the surface of base, at the internal scale.
    std::vector<uint32_t> row(int base, int y) {
        std::vector<uint32_t> px(static_cast<size_t>(kWide * S) * S);
        EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * S * 4, base, y, 1), kWide * S * S);
        px.resize(static_cast<size_t>(kWide * S));
        return px;
    }
    // The first and last scaled column of row y holding colour c, -1 when none.
    std::pair<int, int> span(int base, int y, uint32_t c) {
        const std::vector<uint32_t> px = row(base, y);
        int first = -1, last = -1;
        for (int x = 0; x < static_cast<int>(px.size()); ++x)
            if (px[x] == c) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    void mirrored_drawing_and_full_width_fills();
    void row_and_margin_clears();
    int S = 1;
};
using VkWide = VkWideSuite<1>;
using VkWideAtTwo = VkWideSuite<2>;

TEST_F(VkWide, SlotsFollowTheBaseAndTheWidth) {
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    gr_draw_flat_rect(0, 0, 4, 4, 0x001F);  // waiting in the batch
    const uint32_t waiting = s_vcount;
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    EXPECT_EQ(s_vcount, waiting) << "selecting the current base again flushed";
    EXPECT_EQ(vkb_wide_set_target(320), 1);
    EXPECT_EQ(vkb_wide_set_target(640), 2);
    EXPECT_EQ(vkb_wide_set_target(960), 3);
    EXPECT_EQ(vkb_wide_set_target(320), 1);
    EXPECT_EQ(vkb_wide_set_target(100), -1) << "a fifth base evicts nothing";
    EXPECT_EQ(s_wide_cur, -1);

    vkb_wide_configure(kWide, 60);  // the offset alone: surfaces stay
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) EXPECT_NE(s_wide[i].img, VK_NULL_HANDLE) << i;
    EXPECT_EQ(s_wide[3].base, 960);
    EXPECT_EQ(s_wide_offset, 60);
    vkb_wide_configure(400, 60);  // a new width: all go
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) EXPECT_EQ(s_wide[i].img, VK_NULL_HANDLE) << i;
    EXPECT_EQ(s_wide_cur, -1);
    EXPECT_EQ(vkb_render_wide_display(nullptr, 0, 0, 0, 1), 0);
}

template <int Scale>
void VkWideSuite<Scale>::mirrored_drawing_and_full_width_fills() {
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    vkb_wide_clear(0, 0, 512, 0x0000);
    gr_draw_flat_rect(10, 20, 1, 1, 0x001F);  // VRAM x 10 -> surface x 64
    EXPECT_EQ(span(0, 20, kRed), std::make_pair(64 * S, 65 * S - 1));
    gr_draw_flat_rect(0, 30, 320, 2, 0x7C00);  // the whole canonical width: the margins too
    EXPECT_EQ(span(0, 30, kBlue), std::make_pair(0, kWide * S - 1));
    gr_draw_flat_rect(8, 40, 320, 2, 0x7C00);  // not from the base: mirrored as drawn
    EXPECT_EQ(span(0, 40, kBlue), std::make_pair(62 * S, 382 * S - 1));
    EXPECT_EQ(row(0, 40)[0], kBlack);
    // VRAM has the rectangles at their own columns.
    vk_renderer_sync_cpu();
    EXPECT_EQ(gpu_get_vram()[20 * 1024 + 10], 0x001F);
    EXPECT_EQ(gpu_get_vram()[30 * 1024 + 319], 0x7C00);
}
TEST_F(VkWide, MirroredDrawingLandsAtTheMarginAndFullWidthFillsCoverIt) {
    mirrored_drawing_and_full_width_fills();
}
TEST_F(VkWideAtTwo, MirroredDrawingLandsAtTheMarginAndFullWidthFillsCoverIt) {
    mirrored_drawing_and_full_width_fills();
}

TEST_F(VkWide, ViewPaddingKeepsMirroredDrawingOutOfTheEdges) {
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    vkb_wide_clear(0, 0, 512, 0x0000);
    vkb_wide_set_view(1, 0, 16, 16);
    gr_draw_flat_rect(-100, 50, 400, 2, 0x001F);  // past the left edge of the surface
    EXPECT_EQ(span(0, 50, kRed), std::make_pair(16 * S, 354 * S - 1));
    gr_draw_flat_rect(100, 52, 500, 2, 0x001F);  // past the right edge
    EXPECT_EQ(span(0, 52, kRed), std::make_pair(154 * S, (kWide - 16) * S - 1));
    gr_draw_flat_rect(0, 60, 320, 2, 0x7C00);
    EXPECT_EQ(span(0, 60, kBlue), std::make_pair(0, kWide * S - 1));
    vkb_wide_set_view(1, 6, 0, 0);  // the view shift moves mirrored drawing
    gr_draw_flat_rect(10, 70, 1, 1, 0x001F);
    EXPECT_EQ(span(0, 70, kRed), std::make_pair(70 * S, 71 * S - 1));
}

template <int Scale>
void VkWideSuite<Scale>::row_and_margin_clears() {
    vkb_wide_clear(0, 100, 3, 0x001F);  // makes the surface of base 0
    ASSERT_EQ(s_wide[0].base, 0);
    EXPECT_EQ(span(0, 100, kRed), std::make_pair(0, kWide * S - 1));
    EXPECT_EQ(span(0, 102, kRed), std::make_pair(0, kWide * S - 1));
    EXPECT_EQ(span(0, 103, kRed).first, -1);

    vkb_wide_clear(0, 200, 1, 0x0000);
    vkb_wide_clear_margins(0, 200, 1, 0x7C00, 3);
    const std::vector<uint32_t> px = row(0, 200);
    EXPECT_EQ(px[0], kBlue);
    EXPECT_EQ(px[kOff * S - 1], kBlue);
    EXPECT_EQ(px[kOff * S], kBlack);
    EXPECT_EQ(px[(kWide - kOff) * S - 1], kBlack);
    EXPECT_EQ(px[(kWide - kOff) * S], kBlue);
    EXPECT_EQ(px[kWide * S - 1], kBlue);
    vkb_wide_clear_margins(0, 201, 1, 0x7C00, 1);
    EXPECT_EQ(span(0, 201, kBlue), std::make_pair(0, kOff * S - 1));

    vkb_wide_configure(kWide, 0);  // no margins: nothing is cleared, nothing made
    vkb_wide_clear_margins(320, 0, 10, 0x7C00, 3);
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) EXPECT_NE(s_wide[i].base, 320);
}
TEST_F(VkWide, RowAndMarginClears) { row_and_margin_clears(); }
// At scale 2 the margins are columns 0..107 and 748..855.
TEST_F(VkWideAtTwo, RowAndMarginClears) { row_and_margin_clears(); }

TEST_F(VkWide, ReadBackStopsAtTheLastVramRow) {
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    std::vector<uint32_t> px(static_cast<size_t>(kWide * S) * 20 * S);
    EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * S * 4, 0, 500, 20), 12 * S * kWide * S);
    EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * S * 4, 320, 0, 1), 0) << "no surface";
    EXPECT_EQ(s_wide[1].img, VK_NULL_HANDLE) << "a read-back made a surface";
}

}  // namespace
