// Without an OpenGL context the renderer says why on one line and its table draws with the
// software rasteriser alone, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

std::vector<uint16_t> draw(int backend) {
    gr_set_backend(backend);
    gpu_init();
    const uint32_t words[] = {
        0x02102030u,           0x00000000u, 0x00400040u,               // fill
        0xE1000000u | 1u << 5, 0xE6000001u,                            // mode 0, mask set
        0x22FF8040u,           0x00050005u, 0x00100080u, 0x00700010u,  // semi flat triangle
        0x40FFFFFFu,           0x00010001u, 0x00300050u,               // line
        0x80000000u,           0x00000000u, 0x01F003F0u, 0x00200020u,  // copy across the corner
    };
    for (uint32_t w : words) gpu_write_gp0(w);
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + 1024 * 512);
}

TEST(GlFallback, NoContextSaysWhyAndDrawsWithSoftware) {
    ASSERT_NE(gl_backend_get(), nullptr);
    gr_register_backend(GPU_BACKEND_OPENGL, gl_backend_get());
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(nullptr);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(gl_renderer_ready(), 0);
    EXPECT_NE(out.find("zandrel: GL context creation failed (no window)\n"), std::string::npos)
        << out;

    const std::vector<uint16_t> sw = draw(GPU_BACKEND_SOFTWARE);
    const std::vector<uint16_t> gl = draw(GPU_BACKEND_OPENGL);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(sw, gl);
    int drawn = 0;
    for (uint16_t p : sw) drawn += p != 0;
    EXPECT_GT(drawn, 4000);
}

}  // namespace
