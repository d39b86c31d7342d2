// Frames per second of the software and OpenGL back ends drawing the same representative frame
// stream through the GPU model (a 320 x 240 picture: a clear, textured and shaded backdrop
// triangles, sprites some of them semi-transparent, Gouraud polygons, lines, a VRAM copy and a
// small CLUT transfer). Each frame ends as the host would end it: the software frame is converted
// for display on the CPU, the OpenGL frame is presented (drawn to the window and swapped). Runs
// on a private Xvfb (Mesa llvmpipe unless a GPU driver is there).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <vector>

#include "gl_test_display.h"

extern "C" {
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
}

namespace {

std::vector<uint32_t> s_setup, s_frame;

uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }

void build_streams() {
    // A 15-bit texture page and a CLUT, uploaded once.
    s_setup = {0xA0000000u, xy(512, 0), 256u << 16 | 64u};
    for (int i = 0; i < 64 * 256 / 2; ++i) s_setup.push_back(0x7FFF1234u ^ (uint32_t)(i * 2654435761u));
    auto& f = s_frame;
    f = {0xE1000008u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u};
    f.insert(f.end(), {0x02203040u, 0, 240u << 16 | 320u});
    for (int i = 0; i < 64; ++i) {  // backdrop: shaded textured triangles
        int x = (i % 8) * 40, y = (i / 8) * 30;
        f.insert(f.end(), {0x34806040u, xy(x, y), 0x00000000u, 0x00408060u, xy(x + 40, y),
                           0x01080040u, 0x00604080u, xy(x, y + 30), 0x00003000u});
    }
    for (int i = 0; i < 300; ++i) {  // Gouraud polygons
        int x = (i * 37) % 300, y = (i * 53) % 220;
        f.insert(f.end(), {0x30FF0000u, xy(x, y), 0x0000FF00u, xy(x + 20, y + 3), 0x000000FFu,
                           xy(x + 5, y + 18)});
    }
    for (int i = 0; i < 200; ++i) {  // sprites, every 25th semi-transparent
        int x = (i * 29) % 304, y = (i * 17) % 224;
        f.insert(f.end(), {(i % 25 == 0 ? 0x7E808080u : 0x7C808080u), xy(x, y), 0x00001010u});
    }
    for (int i = 0; i < 40; ++i)
        f.insert(f.end(), {0x40FFFFFFu, xy(i * 7, 0), xy(319 - i * 7, 239)});
    f.insert(f.end(), {0x80000000u, xy(0, 0), xy(0, 256), 64u << 16 | 64u});
    f.insert(f.end(), {0xA0000000u, xy(0, 480), 1u << 16 | 16u});
    for (int i = 0; i < 8; ++i) f.push_back(0x421F7C00u + (uint32_t)i);
}

double run(int backend, int frames) {
    gr_set_backend(backend);
    gpu_init();
    if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
    for (uint32_t w : s_setup) gpu_write_gp0(w);
    std::vector<uint32_t> picture(320 * 240);
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        for (uint32_t w : s_frame) gpu_write_gp0(w);
        if (backend == GPU_BACKEND_OPENGL)
            gl_renderer_present(0, 0, 320, 240, 0);
        else
            gr_render_display(picture.data(), 320 * 4, 0, 0, 320, 240);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return frames / s;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    build_streams();
    std::printf("frame stream: %zu GP0 words\n", s_frame.size());
    std::printf("software: %.1f frames/s\n", run(GPU_BACKEND_SOFTWARE, frames));
    const std::string why = gltest::bring_up_renderer(1);
    if (!why.empty()) {
        std::fprintf(stderr, "gl_renderer_bench: no OpenGL renderer: %s\n", why.c_str());
        gltest::stop_display();
        return 1;
    }
    std::printf("opengl (1x): %.1f frames/s\n", run(GPU_BACKEND_OPENGL, frames));
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gltest::stop_display();
    return 0;
}
