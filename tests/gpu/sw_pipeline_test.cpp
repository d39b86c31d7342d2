// Software rasteriser state and pixel pipeline: setters and reset, scale and shadow, the pixel
// write rule (blending, mask bits, dirty rows), texel fetch through pages, CLUTs and the texture
// window, modulation, and the bilinear filter with its clamp rectangle.
#include "sw_fixture.h"

#include "sw_internal.h"

using SwPipeline = SwFixture;

namespace {

struct BlendCase {
    int mode, back, fore, expect;
};

const BlendCase kBlendCases[] = {
    {0, 10, 21, 15}, {0, 31, 31, 31}, {1, 20, 20, 31}, {1, 3, 4, 7},   {2, 3, 10, 0},
    {2, 10, 3, 7},   {3, 30, 12, 31}, {3, 10, 12, 13}, {3, 10, 3, 10},
};

}  // namespace

TEST_F(SwPipeline, BlendModesPerChannel) {
    for (const BlendCase& c : kBlendCases) {
        px(0, 0) = rgb15(c.back, c.back, c.back);
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, rgb15(c.fore, 0, c.fore));
        int g = c.mode == 0 ? c.back >> 1 : c.back;  // foreground green 0
        EXPECT_EQ(px(0, 0), rgb15(c.expect, g, c.expect))
            << "mode " << c.mode << " back " << c.back << " fore " << c.fore;
    }
    // Disabled semi-transparency writes the colour as it is.
    px(0, 0) = rgb15(10, 10, 10);
    sw_set_semi_transparency(0, 1);
    sw_draw_flat_rect(0, 0, 1, 1, rgb15(5, 5, 5));
    EXPECT_EQ(px(0, 0), rgb15(5, 5, 5));
}

TEST_F(SwPipeline, MaskCheckKeepsProtectedPixelsAndMaskSetForcesBit15) {
    px(0, 0) = 0x8000 | rgb15(1, 2, 3);
    px(1, 0) = rgb15(1, 2, 3);
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(0, 0, 2, 1, rgb15(31, 0, 0));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 2, 3)) << "protected pixel kept although mask set is on";
    EXPECT_EQ(px(1, 0), 0x8000 | rgb15(31, 0, 0));
    sw_set_mask_bits(0, 0);
    sw_draw_flat_rect(0, 0, 1, 1, 0x8000 | rgb15(4, 4, 4));
    EXPECT_EQ(px(0, 0), rgb15(4, 4, 4)) << "bit 15 comes from mask set alone";
}

TEST_F(SwPipeline, DrawingAreaClampsAndClips) {
    int x1, y1, x2, y2;
    sw_set_draw_area(-5, 600, 2000, -1);
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 511, 1023, 0}));
    sw_set_draw_area(2, 1, 4, 2);
    sw_draw_flat_rect(0, 0, 8, 4, 1);
    EXPECT_EQ(shape(0, 0, 6, 4),
              (std::vector<std::string>{"......", "..###.", "..###.", "......"}));
}

TEST_F(SwPipeline, InitResetsDrawStateButKeepsScale) {
    sw_renderer_set_scale(2);
    sw_set_texture_filter(5);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_semi_transparency(1, 7);
    sw_set_color_modulation(255, 0, 0, 1);
    sw_set_texture_window(0xFFFFF);
    sw_set_draw_area(1, 1, 2, 2);
    sw_renderer_init(vram.data());
    EXPECT_EQ(sw_renderer_scale(), 2);
    EXPECT_EQ(sw_texture_filter(), 0);
    EXPECT_EQ(sw_rs.g_semi_trans_enabled, 0);
    EXPECT_EQ(sw_rs.g_mod_r, 16);
    EXPECT_EQ(sw_rs.g_raw_texture, 0);
    EXPECT_EQ(sw_rs.g_tw_mask_x, 0);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 1023, 511}));
}

TEST_F(SwPipeline, ScaleIsClampedAndSizesTheShadow) {
    sw_renderer_set_scale(7);
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_EQ(sw_rs.g_hr_w, 4096);
    EXPECT_EQ(sw_rs.g_hr_h, 2048);
    ASSERT_NE(sw_rs.g_hr, nullptr);
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(sw_rs.g_hr, nullptr);
    EXPECT_EQ(sw_rs.g_hr_w, 1024);
}

TEST_F(SwPipeline, DirtyRowsMarkedOnlyForVramWhileTracking) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_renderer_set_scale(2);
    sw_draw_flat_rect(0, 10, 4, 2, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2) << "VRAM rows 10 and 11, not the shadow's 20-23";
    const uint64_t* mask = gpu_vram_dirty_mask();
    EXPECT_EQ(mask[0], (1ull << 10) | (1ull << 11));
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwPipeline, PerspectiveWeightsCountOnlyWhenAllPositive) {
    int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(sw_rs.g_perspective_valid, 1);
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 0.25f);
    EXPECT_EQ(sw_rs.g_perspective_valid, 0);
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(sw_rs.g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

// ---- texels ----

class SwTexels : public SwFixture {
  protected:
    static constexpr int kClutX = 0, kClutY = 500;
    void SetUp() override {
        SwFixture::SetUp();
        for (int i = 0; i < 256; ++i) px(kClutX + i, kClutY) = static_cast<uint16_t>(0x100 + i);
        sw_set_color_modulation(128, 128, 128, 1);  // raw: the texel itself
    }
    // One textured pixel at (600, 300) from texel (u, v).
    uint16_t sample(int u, int v, uint16_t page) {
        px(600, 300) = 0;
        sw_draw_textured_rect(600, 300, 1, 1, static_cast<uint8_t>(u), static_cast<uint8_t>(v),
                              kClutX, kClutY, page);
        return px(600, 300);
    }
};

TEST_F(SwTexels, DepthsAddressPageAndClut) {
    // Page (1, 0): columns from 64. 4-bit u = 5 takes bits 4-7 of the word at column 65.
    px(65, 0) = 0x00A0;
    EXPECT_EQ(sample(5, 0, tpage(1, 0, 0)), 0x100 + 0xA);
    // 8-bit u = 3 takes the high byte of the word at column 65.
    px(65, 7) = 0x3C00;
    EXPECT_EQ(sample(3, 7, tpage(1, 0, 1)), 0x100 + 0x3C);
    // 15-bit: the word itself; page y 1 adds 256 lines.
    px(64 + 9, 256 + 4) = 0x1234;
    EXPECT_EQ(sample(9, 4, tpage(1, 1, 2)), 0x1234);
    EXPECT_EQ(sample(9, 4, tpage(1, 1, 3)), 0x1234) << "depth 3 reads like 15-bit";
}

TEST_F(SwTexels, TextureWindowRepeatsInsideTheWindow) {
    for (int u = 0; u < 64; ++u) px(u, 0) = static_cast<uint16_t>(u + 1);
    sw_set_texture_window(0x1F | 3 << 10);  // mask x 0x1F, offset x 3
    sw_draw_textured_rect(100, 100, 40, 1, 0, 0, 0, 0, tpage(0, 0, 2));
    for (int k = 0; k < 40; ++k) EXPECT_EQ(px(100 + k, 100), ((k & 7) | 24) + 1) << "u " << k;
}

TEST_F(SwTexels, TransparencyMaskBitAndModulation) {
    px(0, 0) = 0;       // transparent
    px(1, 0) = 0x8000;  // black with bit 15: drawn, and blended when semi-transparency is on
    px(2, 0) = rgb15(20, 20, 20);
    px(100, 100) = px(101, 100) = px(102, 100) = rgb15(9, 9, 9);
    sw_draw_textured_rect(100, 100, 3, 1, 0, 0, 0, 0, tpage(0, 0, 2));
    // A texel's bit 15 is written as the pixel's mask bit, with or without the mask-set flag.
    EXPECT_EQ(row_values(100, 100, 3),
              (std::vector<uint16_t>{rgb15(9, 9, 9), 0x8000, rgb15(20, 20, 20)}));

    px(101, 100) = px(102, 100) = rgb15(9, 9, 9);
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(100, 100, 3, 1, 0, 0, 0, 0, tpage(0, 0, 2));
    EXPECT_EQ(px(101, 100), 0x8000 | rgb15(9, 9, 9)) << "masked black added onto the background";
    EXPECT_EQ(px(102, 100), rgb15(20, 20, 20)) << "texel without bit 15 is opaque";
    sw_set_semi_transparency(0, 0);

    // Under the mask check the pixels the texels marked are kept, the others drawn over.
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(100, 100, 3, 1, rgb15(1, 2, 3));
    EXPECT_EQ(row_values(100, 100, 3),
              (std::vector<uint16_t>{rgb15(1, 2, 3), 0x8000 | rgb15(9, 9, 9), rgb15(1, 2, 3)}));
    sw_set_mask_bits(0, 0);

    sw_set_color_modulation(31 << 3, 8 << 3, 16 << 3, 0);
    sw_draw_textured_rect(102, 100, 1, 1, 2, 0, 0, 0, tpage(0, 0, 2));
    EXPECT_EQ(px(102, 100), rgb15(31, 10, 20));
}

TEST(SwBilinear, TapsWeightsTransparencyAndClamp) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    sw_renderer_set_scale(1);
    sw_renderer_init(vram.data());
    sw_set_uv_limits(0, 0, 255, 0);
    sw_set_uv_limits(1, 0, 255, 0);
    SwTexture tex = {0, 0, tpage(0, 0, 2), 0};
    vram[0] = rgb15(4, 4, 4);
    vram[1] = rgb15(20, 20, 20);
    vram[2] = 0x8000 | rgb15(8, 8, 8);
    // Texel centre: the texel itself.
    EXPECT_EQ(sw_texel_fetch_bilinear(1.5f, 0.5f, &tex), rgb15(20, 20, 20));
    // A quarter to the left: 3/4 of texel 1 and 1/4 of texel 0.
    EXPECT_EQ(sw_texel_fetch_bilinear(1.25f, 0.5f, &tex), rgb15(16, 16, 16));
    // Towards texel 2 (bit 15): the majority weight decides bit 15.
    EXPECT_EQ(sw_texel_fetch_bilinear(2.25f, 0.5f, &tex), 0x8000 | rgb15(11, 11, 11));
    // T00 transparent: transparent whatever the neighbours.
    vram[5] = rgb15(31, 31, 31);
    EXPECT_EQ(sw_texel_fetch_bilinear(4.9f, 0.5f, &tex), 0);
    // A transparent neighbour gets no weight.
    EXPECT_EQ(sw_texel_fetch_bilinear(5.1f, 0.5f, &tex), rgb15(31, 31, 31));
    // Clamped to u 1..1, the neighbour at u 0 is texel 1 again.
    sw_set_uv_limits(0, 1, 2, 1);
    EXPECT_EQ(sw_texel_fetch_bilinear(1.25f, 0.5f, &tex), rgb15(20, 20, 20));
}

TEST(SwBilinear, UvLimitsFromExtentAndDirection) {
    struct Case {
        int lo, hi;
        int64_t sign;
        int expect_lo, expect_hi;
    };
    const Case cases[] = {
        {0, 16, 1, 0, 15}, {0, 16, -1, 1, 16},    {0, 16, 0, 0, 16},
        {8, 8, 1, 8, 8},   {250, 260, 0, 0, 255}, {256, 300, 1, 0, 43},
    };
    for (const Case& c : cases) {
        sw_set_uv_limits(1, c.lo, c.hi, c.sign);
        EXPECT_EQ(sw_rs.g_uv_lim[1], c.expect_lo) << c.lo << ".." << c.hi << " sign " << c.sign;
        EXPECT_EQ(sw_rs.g_uv_lim[3], c.expect_hi) << c.lo << ".." << c.hi << " sign " << c.sign;
    }
}
