// The OpenGL renderer's life on a real context (private Xvfb, llvmpipe): the start-up lines, the
// surface scale cut by the GPU limit and the memory budget, the swap interval it keeps, and the
// read-back at shutdown that keeps what the GPU drew in the CPU VRAM.
#include <gtest/gtest.h>

#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_test_display.h"

extern "C" {
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

// Brings the renderer up at the scale and returns what it printed.
std::string bring_up_said(int scale, std::string* why) {
    testing::internal::CaptureStdout();
    *why = gltest::bring_up_renderer(scale);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class GlLifecycle : public ::testing::Test {
  protected:
    static void TearDownTestSuite() {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gltest::stop_display();
    }
    void SetUp() override {
        const std::string why = gltest::start_display();
        if (why.find("Xvfb is not installed") != std::string::npos) GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
    }
};

TEST_F(GlLifecycle, ReadyLineNamesTheScaleAndWhichCopyOfVramRules) {
    const struct {
        int dual;
        const char* line;
    } cases[] = {
        {0,
         "zandrel: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU "
         "copy/upload)\n"},
        {1,
         "zandrel: GL GPU pipeline ready (dual-raster, internal scale 1x, SW@1x authority, no FBO "
         "readback)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dual);
        gl_renderer_set_cpu_auth_dual(c.dual);
        std::string why;
        const std::string out = bring_up_said(1, &why);
        gl_renderer_set_cpu_auth_dual(0);
        ASSERT_EQ(why, "");
        EXPECT_NE(out.find("zandrel: OpenGL context created ("), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(gl_renderer_ready(), 1);
    }
}

// The full-VRAM surface takes the largest scale that fits the GPU dimension limit
// (PSX_GL_MAX_DIM lowers it) and the memory budget (4 MiB per scale squared). Where a
// high-resolution window reaches further, it is taken (PSX_GL_HIRES_WINDOW=0 refuses it, =1 forces
// it); otherwise the cut is said in one line with its reasons. (Requests above 32 are already cut
// to 32 by the back end's set-scale.)
TEST_F(GlLifecycle, ScaleIsCutByTheGpuLimitAndTheBudgetAndSaidSo) {
    const struct {
        const char* max_dim;
        const char* budget_mb;
        const char* window;
        int request, scale;
        const char* said;  // null: no clamp line
        bool windowed;
    } cases[] = {
        {"2048", "0", "0", 48, 2,
         "zandrel: GL internal scale 32x clamped to 2x (texture limit ; GPU max texture 2048,",
         false},
        {"", "20", "0", 4, 2, "zandrel: GL internal scale 4x clamped to 2x (memory budget ; ",
         false},
        {"", "", "", 2, 2, nullptr, false},
        {"2048", "0", "", 48, 4,
         "zandrel: GL internal scale 32x: the full-VRAM surface stops at 2x here (GPU max texture "
         "2048, budget 0 MiB); "
         "keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n",
         true},
        {"", "20", "", 4, 4, "the full-VRAM surface stops at 2x here",
         true},  // 320 x 16 x 4096 = 20 MiB
        {"", "", "1", 2, 2, "the full-VRAM surface stops at 2x here", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.max_dim) + " / " + c.budget_mb + " / " + c.window + " / " +
                     std::to_string(c.request));
        setenv("PSX_GL_MAX_DIM", c.max_dim, 1);
        setenv("PSX_GL_VRAM_BUDGET_MB", c.budget_mb, 1);
        setenv("PSX_GL_HIRES_WINDOW", c.window, 1);
        std::string why;
        const std::string out = bring_up_said(c.request, &why);
        unsetenv("PSX_GL_MAX_DIM");
        unsetenv("PSX_GL_VRAM_BUDGET_MB");
        unsetenv("PSX_GL_HIRES_WINDOW");
        ASSERT_EQ(why, "");
        EXPECT_EQ(gl_backend_get()->scale(), c.scale);
        EXPECT_EQ(gl_hiw_on(), c.windowed ? 1 : 0);
        if (c.said)
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
        const std::string ready = "internal scale " + std::to_string(c.scale) + "x" +
                                  (c.windowed ? ", high-resolution window" : "") +
                                  ", mask-bit stencil";
        EXPECT_NE(out.find(ready), std::string::npos) << out;
        EXPECT_EQ(out.find("has no effect"), std::string::npos) << out;
    }
    ASSERT_EQ(gltest::bring_up_renderer(1), "");
}

// An adaptive swap interval that the driver refuses is kept as vsync (1), not as the request.
TEST_F(GlLifecycle, RefusedAdaptiveSwapIntervalBecomesVsync) {
    ASSERT_EQ(gltest::bring_up_renderer(1), "");
    gl_renderer_set_swap_interval(-1);
    int applied = 99;
    ASSERT_TRUE(SDL_GL_GetSwapInterval(&applied)) << SDL_GetError();
    EXPECT_EQ(gl_rs.swap_interval, applied == -1 ? -1 : 1) << applied;
    gl_renderer_set_swap_interval(1);
}

// Shutting down (at the end of a run) first reads back what only the GPU has drawn, so the CPU
// VRAM that memory cards, save states and the software road use is current; in dual-raster mode
// nothing is read back, the software rasteriser's copy already being current.
TEST_F(GlLifecycle, ShutdownKeepsWhatTheGpuDrewInCpuVram) {
    const uint32_t words[] = {
        0x02204080u, 0x00000000u, 0x00400040u,               // fill 64 x 64
        0x20FF00FFu, 0x00100010u, 0x00100080u, 0x00700010u,  // flat triangle
        0x80000000u, 0x00000000u, 0x01000200u, 0x00400040u,  // copy to (512, 256)
    };
    std::vector<uint16_t> sw;
    for (int dual : {-1, 0, 1}) {
        SCOPED_TRACE(dual);
        if (dual >= 0) {
            gl_renderer_set_cpu_auth_dual(dual);
            ASSERT_EQ(gltest::bring_up_renderer(1), "");
        }
        gr_set_backend(dual < 0 ? GPU_BACKEND_SOFTWARE : GPU_BACKEND_OPENGL);
        gpu_init();
        if (dual >= 0) gl_renderer_restage_vram_after_savestate();
        for (uint32_t w : words) gpu_write_gp0(w);
        if (dual >= 0) {
            EXPECT_EQ(gl_rs.gpu_dirty, dual ? 0 : 1);
            gl_renderer_shutdown();
            gl_renderer_set_cpu_auth_dual(0);
            EXPECT_EQ(gl_renderer_ready(), 0);
        }
        const uint16_t* v = gpu_get_vram();
        std::vector<uint16_t> now(v, v + 1024 * 512);
        if (dual < 0)
            sw = now;
        else
            EXPECT_TRUE(now == sw);
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
    EXPECT_EQ(sw[300 * 1024 + 530], sw[44 * 1024 + 18]);  // the copy carried the triangle
    ASSERT_EQ(gltest::bring_up_renderer(1), "");
}

}  // namespace
