// Frames per second of the software, OpenGL and Vulkan back ends drawing the same command streams through
// the GPU model:
// - the demo's own stream: every GP0 and GP1 word, GPUREAD read and VBlank of a whole demo run,
//   captured from the game program into a file (the first argument; the target
//   run_gl_renderer_bench captures it first) and replayed, one frame per VBlank;
// - a heavier synthetic frame (a 320 x 240 picture: a clear, textured and shaded backdrop
//   triangles, sprites some of them semi-transparent, Gouraud polygons, lines, a VRAM copy and a
//   small CLUT transfer).
// Each frame ends as the host would end it: the software frame is converted for display on the
// CPU, the OpenGL and Vulkan frames are presented (drawn to the window and swapped). Runs on a
// private Xvfb (Mesa llvmpipe and lavapipe unless a GPU driver is there), with the software
// drivers' thread count the game program picks at internal scale 1. Rates are frames per
// second of process CPU time (the drivers' rasteriser threads included), each measured in
// kRuns runs, every run printed with the median.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <fstream>
#include <vector>

#include <SDL3/SDL.h>

#include "bench_cpu_clock.h"
#include "gl_test_display.h"

extern "C" {
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "software_raster_threads.h"
#include "vk_renderer.h"
}

namespace {

constexpr int kRuns = 3;

std::vector<uint32_t> s_setup, s_frame;

// "<label>: runs a, b, c; median m frames per CPU second", kRuns runs of measure().
template <typename Measure>
void print_rate(const char* label, Measure measure) {
    double rates[kRuns];
    for (double& r : rates) r = measure();
    bench_print_runs(label, rates, kRuns, "frames per CPU second");
}

uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }

void build_streams() {
    // A 15-bit texture page and a CLUT, uploaded once.
    s_setup = {0xA0000000u, xy(512, 0), 256u << 16 | 64u};
    for (int i = 0; i < 64 * 256 / 2; ++i)
        s_setup.push_back(0x7FFF1234u ^ (uint32_t)(i * 2654435761u));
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

// The Vulkan window's size: that of the OpenGL renderer's window (the test display's), so that
// both back ends present the same 320x240 picture 1:1. A larger window costs lavapipe a copy of
// every frame through the X connection that the OpenGL figure does not pay.
constexpr int kVkWindowW = 320, kVkWindowH = 240;

double run(int backend, int frames) {
    gr_set_backend(backend);
    gpu_init();
    if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
    for (uint32_t w : s_setup) gpu_write_gp0(w);
    std::vector<uint32_t> picture(320 * 240);
    const double start = bench_cpu_seconds();
    for (int n = 0; n < frames; ++n) {
        for (uint32_t w : s_frame) gpu_write_gp0(w);
        if (backend == GPU_BACKEND_OPENGL)
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        else if (backend == GPU_BACKEND_VULKAN)
            vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, kVkWindowW, kVkWindowH);
        else
            gr_render_display(picture.data(), 320 * 4, 0, 0, 320, 240);
    }
    return frames / (bench_cpu_seconds() - start);
}

// ---- the demo's captured stream ----

struct Record {
    uint32_t kind, word;  // 0 GP0 word, 1 GP1 word, 2 GPUREAD read, 3 VBlank
};
std::vector<Record> s_demo;
size_t s_demo_frames, s_demo_gp0;

bool load_capture(const char* path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = std::string("cannot read ") + path;
        return false;
    }
    Record r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) {
        if (r.kind > 3) {
            *why = std::string(path) + " is not a GPU stream capture";
            return false;
        }
        s_demo.push_back(r);
        s_demo_frames += r.kind == 3;
        s_demo_gp0 += r.kind == 0;
    }
    if (s_demo_frames == 0) {
        *why = std::string(path) + " holds no frame";
        return false;
    }
    return true;
}

// The whole demo run, presented at every VBlank; repeated until at least min_frames frames.
double run_demo(int backend, size_t min_frames) {
    gr_set_backend(backend);
    std::vector<uint32_t> picture(640 * 512);
    size_t frames = 0;
    const double start = bench_cpu_seconds();
    while (frames < min_frames) {
        gpu_init();
        if (backend == GPU_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
        if (backend == GPU_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
        for (const Record& r : s_demo) {
            if (r.kind == 0) {
                gpu_write_gp0(r.word);
            } else if (r.kind == 1) {
                gpu_write_gp1(r.word);
            } else if (r.kind == 2) {
                (void)gpu_read_gpuread();
            } else {
                GpuDisplayInfo info;
                gpu_get_display_info(&info);
                ++frames;
                if (info.disabled || info.width <= 0 || info.height <= 0) continue;
                const int h = info.height < 512 ? info.height : 512;
                if (backend == GPU_BACKEND_OPENGL)
                    gl_renderer_present_vram(info.display_x, info.display_y, info.width, h, 0, 1);
                else if (backend == GPU_BACKEND_VULKAN)
                    vk_renderer_present_vram(info.display_x, info.display_y, info.width, h, 0, 0, 0,
                                             kVkWindowW, kVkWindowH);
                else
                    gr_render_display(picture.data(), info.width * 4, info.display_x,
                                      info.display_y, info.width, h);
            }
        }
    }
    return (double)frames / (bench_cpu_seconds() - start);
}

// A picture that does not change: after the forced presents every present is skipped (no draw,
// no swap), so the presenter costs only its tile test.
void static_scene(int frames) {
    gr_set_backend(GPU_BACKEND_OPENGL);
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    for (uint32_t w : s_setup) gpu_write_gp0(w);
    for (uint32_t w : s_frame) gpu_write_gp0(w);
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_reset();
    const double start = bench_cpu_seconds();
    for (int n = 0; n < frames; ++n) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const double s = bench_cpu_seconds() - start;
    uint64_t skipped = 0, swaps = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, nullptr, nullptr);
    std::printf(
        "static scene, opengl (1x): %.1f presents per CPU second, %llu skipped, %llu swapped\n",
        frames / s, (unsigned long long)skipped, (unsigned long long)swaps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: gl_renderer_bench <demo GPU stream capture> [synthetic frames]\n");
        return 1;
    }
    std::string why;
    if (!load_capture(argv[1], &why)) {
        std::fprintf(stderr, "gl_renderer_bench: %s\n", why.c_str());
        return 1;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    const size_t demo_frames = s_demo_frames * 4 > 2000 ? s_demo_frames * 4 : 2000;
    build_streams();
    std::printf("demo stream: %zu frames, %zu GP0 words\n", s_demo_frames, s_demo_gp0);
    print_rate("demo, software", [&] { return run_demo(GPU_BACKEND_SOFTWARE, demo_frames); });
    std::printf("synthetic frame: %zu GP0 words\n", s_frame.size());
    print_rate("synthetic, software", [&] { return run(GPU_BACKEND_SOFTWARE, frames); });
    // The software drivers' threads as the game program sets them for a run at 1x; they are
    // fixed for the process, so the 4x and Vulkan figures below share the choice.
    const bool threads_set = renderers_software_raster_threads(1) != 0;
    std::printf("software driver threads: %s\n",
                threads_set ? "none (drawn on the calling thread, as the program does at 1x)"
                            : "as LP_NUM_THREADS says");
    why = gltest::bring_up_renderer(1);
    if (!why.empty()) {
        std::fprintf(stderr, "gl_renderer_bench: no OpenGL renderer: %s\n", why.c_str());
        gltest::stop_display();
        return 1;
    }
    print_rate("demo, opengl (1x)", [&] { return run_demo(GPU_BACKEND_OPENGL, demo_frames); });
    print_rate("synthetic, opengl (1x)", [&] { return run(GPU_BACKEND_OPENGL, frames); });
    static_scene(frames * 10);
    why = gltest::bring_up_renderer(4);
    if (why.empty()) {
        print_rate("demo, opengl (4x)", [&] { return run_demo(GPU_BACKEND_OPENGL, demo_frames); });
        print_rate("synthetic, opengl (4x)", [&] { return run(GPU_BACKEND_OPENGL, frames); });
    } else {
        std::fprintf(stderr, "gl_renderer_bench: no OpenGL renderer at 4x: %s\n", why.c_str());
    }
    // The same at 4x through high-resolution windows (VRAM at 1x, the displayed span at 4x).
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    why = gltest::bring_up_renderer(4);
    unsetenv("PSX_GL_HIRES_WINDOW");
    if (why.empty())
        print_rate("demo, opengl (4x, high-resolution window)",
                   [&] { return run_demo(GPU_BACKEND_OPENGL, demo_frames); });
    else
        std::fprintf(
            stderr,
            "gl_renderer_bench: no OpenGL renderer at 4x with a high-resolution window: %s\n",
            why.c_str());
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    // Vulkan on a window of its own (24-bit frames of the demo are presented from VRAM as 15-bit
    // here, as the OpenGL figure's are not staged either).
    SDL_Window* vk_window =
        SDL_CreateWindow("vulkan bench", kVkWindowW, kVkWindowH, SDL_WINDOW_VULKAN);
    vk_renderer_set_present_mode(0);  // present at once: frames are not held to a display refresh
    if (!vk_window || !vk_renderer_init_context(vk_window)) {
        std::fprintf(stderr, "gl_renderer_bench: no Vulkan renderer%s%s\n", vk_window ? "" : ": ",
                     vk_window ? "" : SDL_GetError());
        if (vk_window) SDL_DestroyWindow(vk_window);
        gltest::stop_display();
        return 1;
    }
    gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
    print_rate("demo, vulkan (1x)", [&] { return run_demo(GPU_BACKEND_VULKAN, demo_frames); });
    print_rate("synthetic, vulkan (1x)", [&] { return run(GPU_BACKEND_VULKAN, frames); });
    uint64_t batches = 0, copies = 0, readbacks = 0, presents = 0;
    vk_renderer_counters(&batches, &copies, &readbacks, &presents);
    std::printf("vulkan: %llu batches, %llu copies, %llu read-backs, %llu presents\n",
                (unsigned long long)batches, (unsigned long long)copies,
                (unsigned long long)readbacks, (unsigned long long)presents);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    vk_renderer_shutdown();
    // Again at 2x: the scale sizes the renderer's targets when it starts, as the host sets it.
    vk_backend_get()->set_scale(2);
    if (vk_renderer_init_context(vk_window)) {
        print_rate("demo, vulkan (2x)", [&] { return run_demo(GPU_BACKEND_VULKAN, demo_frames); });
        print_rate("synthetic, vulkan (2x)", [&] { return run(GPU_BACKEND_VULKAN, frames); });
    } else {
        std::fprintf(stderr, "gl_renderer_bench: no Vulkan renderer at 2x\n");
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    vk_renderer_shutdown();
    SDL_DestroyWindow(vk_window);
    gltest::stop_display();
    return 0;
}
