// Fixture of the software rasteriser tests: a private VRAM bound to the rasteriser at scale 1 with
// no wide surfaces, plus helpers to poke pixels and read back small regions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu_state.h"
#include "sw_rasteriser.h"

class SwFixture : public ::testing::Test {
  protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);

    void SetUp() override {
        gpu_vram_dirty_set_tracking(0);
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_renderer_init(vram.data());
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        sw_set_perspective_triangle(0, 0, 0, 0);
    }
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_renderer_init(vram.data());
    }

    uint16_t& px(int x, int y) { return vram[static_cast<size_t>(y) * 1024 + x]; }

    // Rows of a w x h region as strings of '.' (0) and '#' (anything else), for shape checks.
    std::vector<std::string> shape(int x0, int y0, int w, int h) {
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; ++y) {
            std::string row;
            for (int x = x0; x < x0 + w; ++x) row += px(x, y) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<uint16_t> row_values(int x0, int y, int w) {
        return std::vector<uint16_t>(vram.begin() + y * 1024 + x0,
                                     vram.begin() + y * 1024 + x0 + w);
    }
    // The shadow (or VRAM at scale 1) as 0xAARRGGBB, w x h VRAM pixels from (x, y).
    std::vector<uint32_t> hires(int x, int y, int w, int h, int* out_w = nullptr) {
        int s = sw_renderer_scale();
        std::vector<uint32_t> out(static_cast<size_t>(s) * w * s * h);
        EXPECT_EQ(sw_render_display_hires(out.data(), s * w * 4, x, y, w, h), s * w * s * h);
        if (out_w) *out_w = s * w;
        return out;
    }
};

// 5-bit channels to a PS1 colour.
constexpr uint16_t rgb15(int r, int g, int b) {
    return static_cast<uint16_t>(r | g << 5 | b << 10);
}
// The display form of a PS1 colour.
constexpr uint32_t argb(uint16_t p) {
    uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}
// Texture-page bits: page x (64-pixel units), page y (256-line units), depth 0 4-bit, 1 8-bit,
// 2 15-bit.
constexpr uint16_t tpage(int px, int py, int depth) {
    return static_cast<uint16_t>(px | py << 4 | depth << 7);
}
