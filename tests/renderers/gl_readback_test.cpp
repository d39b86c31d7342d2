// Read-backs of the shown picture while the OpenGL renderer holds pixels the CPU VRAM has not seen
// (private Xvfb, llvmpipe): the save-state and rewind thumbnail sampler, and the renderer sync that
// frame captures and the debug server's screenshots run before reading display pixels, see what
// the GPU drew.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_renderer_suite.h"

extern "C" {
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "savestate_internal.h"
}

namespace {

class GlReadBack : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gpu_write_gp1(0x03000000u);  // display on, at VRAM (0, 0)
    }
    void TearDown() override { gr_set_backend(GPU_BACKEND_SOFTWARE); }
};

// A 15-bit colour as the display readers give it.
uint32_t argb(uint16_t c) {
    return 0xFF000000u | uint32_t(c & 31) << 19 | uint32_t((c >> 5) & 31) << 11 |
           uint32_t((c >> 10) & 31) << 3;
}

TEST_F(GlReadBack, ThumbnailSamplerSeesWhatTheGpuDrew) {
    if (!ready()) return;
    const uint16_t colours[] = {0x001F, 0x7C00};  // a second fill after the first read-back
    for (uint16_t c : colours) {
        SCOPED_TRACE(c);
        gr_fill_rect(0, 0, 1024, 512, c);
        std::vector<uint32_t> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
        savestate_sample_display(px.data(), 0);
        EXPECT_EQ(px.front(), argb(c));
        EXPECT_EQ(px.back(), argb(c));
    }
}

TEST_F(GlReadBack, SyncedDisplayPixelsShowWhatTheGpuDrew) {
    if (!ready()) return;
    gr_fill_rect(0, 0, 1024, 512, 0x03E0);
    gr_draw_flat_rect(10, 20, 30, 40, 0x7C1F);
    gr_sync_cpu();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.disabled, 0);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), argb(0x03E0));
    EXPECT_EQ(gpu_display_pixel_argb(&info, 10, 20), argb(0x7C1F));
    EXPECT_EQ(gpu_display_pixel_argb(&info, 39, 59), argb(0x7C1F));
    EXPECT_EQ(gpu_display_pixel_argb(&info, 40, 60), argb(0x03E0));
}

}  // namespace
