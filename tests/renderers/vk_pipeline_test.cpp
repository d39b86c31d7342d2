// The Vulkan renderer's pipelines (lavapipe, validation on): every defined draw key makes a
// pipeline once, the stencil plane carries the mask bit through the three mask modes, the
// subtractive blend stops at zero, and the textured program follows the software rasteriser's
// texel rules (texture window, transparent CLUT entries, bilinear taps that leave transparent
// texels out). Small GP0 streams drawn by the Vulkan back end, VRAM read back after a sync.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "differential_streams.h"
#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_internal.h"
}

namespace {

using namespace diffstreams;

class VkPipelineTest : public vktest::VulkanSuite {
  protected:
    // A fresh GPU model on the Vulkan back end, its VRAM cleared on both sides.
    static void start(int filter = 0) {
        gr_set_backend(GPU_BACKEND_VULKAN);
        gpu_init();
        gr_set_texture_filter(filter);
        vk_renderer_restage_vram_after_savestate();
    }
    static void draw(const Words& words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static uint16_t at(int x, int y) {
        vk_renderer_sync_cpu();
        return gpu_get_vram()[y * 1024 + x];
    }
};

uint16_t c15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }
// A 24-bit command colour whose 5-bit channels are r, g, b.
uint32_t rgb5(int r, int g, int b) { return rgb(r << 3, g << 3, b << 3); }
void flat_rect(Words& w, int x, int y, int wd, int ht, uint32_t color, bool semi = false) {
    add(w, {cmd(semi ? 0x62 : 0x60, color), xy(x, y), (uint32_t)ht << 16 | (uint32_t)wd});
}

TEST_F(VkPipelineTest, EveryDefinedKeyMakesItsPipelineOnce) {
    for (int kind = 0; kind < 4; ++kind)
        for (int variant = 0; variant < vk_pipeline_variants(kind); ++variant)
            for (int blend = 0; blend < 5; ++blend)
                for (int mask = 0; mask < 3; ++mask)
                    for (int off = 0; off < 2; ++off) {
                        VkPipeline p = get_pipeline(kind, variant, blend, mask, off);
                        ASSERT_NE(p, (VkPipeline)VK_NULL_HANDLE)
                            << kind << " " << variant << " " << blend << " " << mask << " " << off;
                        EXPECT_EQ(get_pipeline(kind, variant, blend, mask, off), p) << "made twice";
                    }
    EXPECT_EQ(vk_pipeline_variants(VK_KIND_GEO), 4);
    EXPECT_EQ(vk_pipeline_variants(VK_KIND_TEX), 16);
    // Blend types past 4 and variants past a kind's own are no pipeline.
    EXPECT_EQ(get_pipeline(VK_KIND_GEO, 0, 5, 0, 0), (VkPipeline)VK_NULL_HANDLE);
    EXPECT_EQ(get_pipeline(VK_KIND_GEO, 4, 0, 0, 0), (VkPipeline)VK_NULL_HANDLE);
    EXPECT_EQ(get_pipeline(VK_KIND_BLIT + 1, 0, 0, 0, 0), (VkPipeline)VK_NULL_HANDLE) << "no kind";
    EXPECT_EQ(get_pipeline(VK_KIND_BLIT, 1, 0, 0, 0), (VkPipeline)VK_NULL_HANDLE);
}

// A blit with colour writes off and mask mode 0 (reference 1), recorded straight into the work
// command buffer over a filled rectangle: the colour and its mask bit stay as filled, while the
// stencil under it now blocks a mask-checked draw.
TEST_F(VkPipelineTest, ColourWritesOffStampsOnlyTheStencil) {
    start();
    Words w;
    env(w, 0);
    fill(w, 100, 100, 16, 16, rgb5(3, 9, 27));
    draw(w);
    flush_geometry();
    flush_tex_batch();
    flush_cpu_upload();

    VkCommandBuffer cb = vk_work_cb();
    ASSERT_NE(cb, (VkCommandBuffer)VK_NULL_HANDLE);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    VkDescriptorSet set = vk_blit_set_take(s_up_view);
    ASSERT_NE(set, (VkDescriptorSet)VK_NULL_HANDLE);
    VkPipeline pipe = get_pipeline(VK_KIND_BLIT, 0, 0, 0, 1);
    ASSERT_NE(pipe, (VkPipeline)VK_NULL_HANDLE);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    const uint32_t s = (uint32_t)s_scale;
    VkViewport vp = {0, 0, 1024.0f * s, 512.0f * s, 0, 1};
    VkRect2D sc = {{(int32_t)(104 * s), (int32_t)(104 * s)}, {8 * s, 8 * s}};
    vk_api.CmdSetViewport(cb, 0, 1, &vp);
    vk_api.CmdSetScissor(cb, 0, 1, &sc);
    vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0,
                                 nullptr);
    // Fetched here: the renderer's own entry point list is not this test's business.
    auto set_reference =
        (PFN_vkCmdSetStencilReference)vk_api.GetDeviceProcAddr(s_dev, "vkCmdSetStencilReference");
    ASSERT_NE(set_reference, nullptr);
    set_reference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
    VkBlitPush push = {};
    push.bias = vk_bias();
    push.divisor = s_scale;
    push.dst[0] = 104, push.dst[1] = 104, push.dst[2] = 112, push.dst[3] = 112;
    vk_api.CmdPushConstants(cb, s_pl_blit,
                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            sizeof push, &push);
    vk_api.CmdDraw(cb, 6, 1, 0, 0);
    vk_api.CmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk_work_mark_pending();
    vk_rect_union(&s_pack_dirty, 100, 100, 115, 115);
    s_gpu_dirty = 1;

    const uint16_t filled = c15(3, 9, 27);
    EXPECT_EQ(at(106, 106), filled) << "the colour image was written";
    Words over;
    env(over, 0, 0, 1);
    flat_rect(over, 100, 100, 16, 16, rgb5(31, 0, 0));
    draw(over);
    EXPECT_EQ(at(106, 106), filled) << "a mask-checked draw went through the stamped stencil";
    EXPECT_EQ(at(101, 101), c15(31, 0, 0)) << "outside the blit the stencil stays clear";
}

// Mask check and mask set together (mode 2, reference 0): a pixel whose mask bit is set is kept;
// a clear one is drawn, gets bit 15, and then holds against the next checked draw.
TEST_F(VkPipelineTest, CheckedDrawWithSetSkipsMaskedPixelsAndMasksTheRest) {
    start();
    Words w;
    env(w, 0);
    upload(w, 200, 50, 2, 1,
           [](int c, int) { return c == 0 ? (uint16_t)0x8000 | 0x1234 : 0x0421; });
    env(w, 0, 1, 1);
    flat_rect(w, 200, 50, 2, 1, rgb5(0, 31, 0));
    env(w, 0, 0, 1);
    flat_rect(w, 200, 50, 2, 1, rgb5(0, 0, 31));
    draw(w);
    EXPECT_EQ(at(200, 50), 0x8000 | 0x1234) << "a masked pixel was drawn over";
    EXPECT_EQ(at(201, 50), 0x8000 | c15(0, 31, 0)) << "the clear pixel: drawn, mask bit set, kept";
}

// B - F with F brighter than B in some channels: those go to 0, not around.
TEST_F(VkPipelineTest, SubtractiveBlendStopsAtZero) {
    start();
    Words w;
    env(w, 2 << 5);
    fill(w, 300, 60, 4, 4, rgb5(20, 5, 31));
    flat_rect(w, 300, 60, 4, 4, rgb5(10, 20, 31), true);
    draw(w);
    EXPECT_EQ(at(301, 61), c15(10, 0, 0));
}

// B + F / 4 adds whole levels F >> 2: a first quarter of 3 adds nothing and leaves nothing in the
// pixel for the second (31 -> 7) to carry, so 22 ends at 29, flat and textured alike.
TEST_F(VkPipelineTest, QuarterBlendsAddWholeLevels) {
    for (const bool textured : {false, true}) {
        start();
        Words w;
        env(w, 3 << 5);
        fill(w, 304, 60, 4, 4, rgb5(22, 22, 22));
        // Texels with bit 15 set blend: four of level 3, then four of 31.
        upload(w, 512, 0, 8, 4, [](int c, int) {
            return c < 4 ? (uint16_t)(0x8000 | c15(3, 3, 3)) : (uint16_t)0xFFFF;
        });
        for (int i = 0; i < 2; ++i) {
            if (textured) {
                add(w, {0xE1000000u | page(8, 0, 3, 2)});
                add(w, {cmd(0x67, 0), xy(304, 60), uvw(4 * i, 0, 0), 4u << 16 | 4u});
            } else {
                flat_rect(w, 304, 60, 4, 4, i == 0 ? rgb5(3, 3, 3) : rgb5(31, 31, 31), true);
            }
        }
        draw(w);
        EXPECT_EQ(at(305, 61) & 0x7FFF, c15(29, 29, 29)) << (textured ? "textured" : "flat");
    }
}

// 15-bit texels at (512 + c, 0) that name their column; one raw 1 x 1 sprite at u = 200.
TEST_F(VkPipelineTest, TextureWindowFoldsUIntoItsWindow) {
    const auto texel = [](int c) { return (uint16_t)((c & 31) | (c >> 5) << 5 | 1 << 10); };
    const struct {
        uint32_t window;
        int u;
    } cases[] = {
        {0x1Fu | 3u << 10, 24},  // mask x 0x1F, offset x 3: (200 & ~0xF8) | 24
        {0u, 200},               // no window: the clamp rectangle holds u
    };
    for (const auto& c : cases) {
        start();
        Words w;
        env(w, page(8, 0, 0, 2));
        upload(w, 512, 0, 256, 1, [&](int col, int) { return texel(col); });
        add(w, {0xE2000000u | c.window});
        add(w, {cmd(0x65, 0), xy(400, 300), uvw(200, 0, 0), 1u << 16 | 1u});
        draw(w);
        EXPECT_EQ(at(400, 300), texel(c.u)) << "window " << c.window;
    }
}

// 4-bit texels all index 0; CLUT entry 0 is 0 (transparent) or 0x8000 (black, semi bit set).
TEST_F(VkPipelineTest, ClutEntryZeroDiscardsWhileMaskedBlackDraws) {
    const struct { uint16_t entry, expect; } cases[] = {{0x0000, c15(7, 7, 7)}, {0x8000, 0x8000}};
    for (const auto& c : cases) {
        start();
        Words w;
        env(w, page(9, 0, 0, 0));
        fill(w, 300, 300, 8, 8, rgb5(7, 7, 7));
        upload(w, 576, 0, 4, 4, [](int, int) { return (uint16_t)0; });
        upload(w, 0, 480, 16, 1,
               [&](int col, int) { return col == 0 ? c.entry : (uint16_t)0x7FFF; });
        add(w, {cmd(0x65, 0), xy(300, 300), uvw(0, 0, clut(0, 480)), 4u << 16 | 4u});
        draw(w);
        EXPECT_EQ(at(301, 302), c.expect) << "CLUT entry " << c.entry;
    }
}

// Bilinear magnification of an 8 x 8 red texture whose column 4 is transparent: pixels next to
// the transparent texels take only the red taps, so nothing drawn is darker than the texture.
TEST_F(VkPipelineTest, BilinearLeavesTransparentTexelsOut) {
    start(1);
    const uint16_t red = c15(31, 0, 0), backdrop = c15(0, 0, 12);
    Words w;
    env(w, 0);
    fill(w, 0, 300, 64, 64, rgb5(0, 0, 12));
    upload(w, 512, 0, 8, 8, [&](int col, int) { return col == 4 ? (uint16_t)0 : red; });
    const uint32_t tp = page(8, 0, 0, 2);
    add(w, {cmd(0x2D, 0), xy(0, 300), uvw(0, 0, 0), xy(64, 300), uvw(8, 0, tp), xy(0, 364),
            uvw(0, 8, 0), xy(64, 364), uvw(8, 8, 0)});
    draw(w);
    int reds = 0, kept = 0;
    for (int y = 300; y < 364; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint16_t p = at(x, y);
            ASSERT_TRUE(p == red || p == backdrop) << x << "," << y << " = " << std::hex << p;
            (p == red ? reds : kept) += 1;
        }
    EXPECT_GT(reds, 0) << "nothing was drawn";
    EXPECT_GT(kept, 0) << "the transparent column was drawn";
}

// A present to swapchain image index 8 (or past the images there are) is declined: the caller
// blits instead, and nothing is recorded.
TEST_F(VkPipelineTest, PresentPassDeclinesImagesBeyondTheSwapchain) {
    const int32_t dst[4] = {0, 0, 64, 64};
    const float src[4] = {0.0f, 0.0f, 0.25f, 0.5f};
    VkCommandBuffer cb = vk_work_cb();
    ASSERT_NE(cb, (VkCommandBuffer)VK_NULL_HANDLE);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(pp_draw(cb, 8, 0, s_vram_view, 0, dst, src), 0);
    if (s_sc_count < 8) {
        EXPECT_EQ(pp_draw(cb, s_sc_count, 1, s_vram_view, 1, dst, src), 0);
    }
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk_work_mark_pending();
    vk_gpu_sync_internal();
}

// The ring hands out 64 distinct sets; the 65th take first syncs with the GPU and starts over.
TEST_F(VkPipelineTest, BlitSetRingStartsOverAfterASync) {
    vk_gpu_sync_internal();
    std::vector<VkDescriptorSet> got;
    for (int i = 0; i < VK_BLIT_SETS; ++i) got.push_back(vk_blit_set_take(s_up_view));
    for (int i = 0; i < VK_BLIT_SETS; ++i) {
        ASSERT_NE(got[i], (VkDescriptorSet)VK_NULL_HANDLE);
        for (int j = 0; j < i; ++j) ASSERT_NE(got[i], got[j]);
    }
    EXPECT_EQ(vk_blit_set_take(s_up_view), got[0]);
    EXPECT_EQ(s_ds_blit_idx, 1);
}

}  // namespace
