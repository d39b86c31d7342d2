// Presentation by the OpenGL renderer (private Xvfb, llvmpipe): the window's pixels are read back
// from the back buffer and compared with what the software road shows for the same VRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

class GlPresent : public gltest::RendererSuite {
protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
};

// Window rows top to bottom, 0xFFRRGGBB.
std::vector<uint32_t> read_window(int x, int y, int w, int h) {
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, wh - (y + h), w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint8_t* p = &rgba[(static_cast<size_t>(h - 1 - r) * w + c) * 4];
            out[static_cast<size_t>(r) * w + c] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return out;
}

// Every VRAM pixel different from its neighbours: a coloured ramp that also changes per row.
void paint_vram() {
    std::vector<uint16_t> px(1024 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            px[static_cast<size_t>(y) * 1024 + x] = static_cast<uint16_t>((x & 31) | (y & 31) << 5 | (((x >> 5) + (y >> 5)) & 31) << 10);
    gr_vram_transfer_in(0, 0, 1024, 512, px.data());
}

// A display area that crosses the right and the bottom VRAM edge is shown wrapped, pixel for
// pixel as the software road shows it (the display reads VRAM columns and rows modulo its size).
TEST_F(GlPresent, DisplayAreaCrossingTheVramEdgeWrapsAsTheSoftwareRoadDoes) {
    if (!ready()) return;
    paint_vram();
    gr_fill_rect(1000, 496, 24, 16, 0x7C1F);  // drawn by the GPU into the edge corner
    gpu_write_gp1(0x05000000u | (500u << 10) | 1000u);  // display start (1000, 500)
    gl_renderer_sync_cpu();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = 64, h = 32;
    ASSERT_EQ(gl_renderer_draw_display(1000, 500, w, h, 0, 0, w, h), 1);
    const std::vector<uint32_t> shown = read_window(0, 0, w, h);
    int wrong = 0, first = -1;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (shown[static_cast<size_t>(r) * w + c] != gpu_display_pixel_argb(&info, c, r)) {
                if (first < 0) first = r * w + c;
                ++wrong;
            }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at column " << first % w << ", row " << first / w;
}

}  // namespace
