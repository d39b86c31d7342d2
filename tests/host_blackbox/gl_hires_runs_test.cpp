// The OpenGL road's high-resolution windows as a user meets them (private Xvfb, llvmpipe): with
// the GPU limit lowered below the full-VRAM surface, or the window forced, the demo is drawn
// through the 1x surface and its displayed tiles and shows the same picture as the full surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::k_program;
using blackbox::load_png;
using blackbox::Picture;
using blackbox::ProgramCopy;
using blackbox::RunResult;
using blackbox::window_env;

namespace {

struct Shot {
    RunResult run;
    Picture picture;
};

// The demo on the OpenGL road at the given internal-resolution preset (lines of 360), with extra
// environment; screenshot of frame 60. wide: native-wide 2D frames at 16:9 (asked for through the
// debug server, as a mod would).
Shot demo_at(const blackbox::XvfbServer& x, const std::string& preset, std::vector<std::string> env,
             const std::string& name, bool wide = false) {
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(
        copy.dir() / "settings.toml",
        "[video]\nantialiasing = false\ninternal_resolution = \"" + preset + "\"\n");
    blackbox::add_to_toml_table(copy.dir() / "game.toml", "video",
                                "resolution_reference_lines = 360\n");
    if (wide)
        blackbox::add_to_toml_table(copy.dir() / "game.toml", "widescreen", "full_2d = true\n");
    const fs::path shot = copy.dir() / (name + ".png");
    env.push_back("PSX_HOST_EVENT_SCRIPT=60:shot=" + shot.string() + ";61:quit");
    std::vector<std::string> args = {"--renderer", "opengl"};
    std::string reply;
    std::thread client;
    if (wide) {
        const int port = blackbox::free_port();
        EXPECT_GT(port, 0);
        args.insert(args.end(), {"--debug-port", std::to_string(port)});
        env.push_back("PSX_DEBUG_WAIT=1");
        client = std::thread([&reply, &copy, port] {
            reply = blackbox::debug_request_when_up(
                copy.dir(), port, R"("cmd":"display_aspect","id":7,"num":16,"den":9)");
        });
    }
    Shot s;
    s.run = copy.run(args, window_env(x, env));
    if (client.joinable()) client.join();
    if (wide) {
        EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply << describe(s.run);
    }
    EXPECT_EQ(s.run.exit_code, 0) << describe(s.run);
    EXPECT_TRUE(load_png(shot, s.picture)) << describe(s.run);
    return s;
}

size_t differing_pixels(const Picture& a, const Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

bool says(const RunResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

// A GPU limit of 2048 holds the full-VRAM surface at 2x only: the demo at 4x keeps VRAM at 1x and
// its displayed area at 4x, and the picture is the full 4x surface's.
TEST(GlHiresRuns, LoweredGpuLimitDrawsTheDisplayedAreaAtTheFullScale) {
    REQUIRE_PROGRAM();
    REQUIRE_DISPLAY(x);
    const Shot plain = demo_at(x, "1440p", {}, "plain");
    const Shot tiled = demo_at(x, "1440p", {"PSX_GL_MAX_DIM=2048"}, "tiled");
    ASSERT_FALSE(plain.picture.rgb.empty());
    EXPECT_TRUE(
        says(tiled.run,
             "zandrel: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max "
             "texture 2048, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x "
             "(high-resolution window)\n"))
        << describe(tiled.run);
    EXPECT_TRUE(says(tiled.run, "(internal scale 4x, high-resolution window,"))
        << describe(tiled.run);
    EXPECT_TRUE(
        says(tiled.run,
             "zandrel: GL high-resolution window x=[0,320) at 4x: 1280x2048 (20 MiB; 1 tile)\n"))
        << describe(tiled.run);
    EXPECT_FALSE(says(plain.run, "high-resolution window")) << describe(plain.run);
    ASSERT_EQ(tiled.picture.w, plain.picture.w);
    ASSERT_EQ(tiled.picture.h, plain.picture.h);
    EXPECT_EQ(differing_pixels(tiled.picture, plain.picture), 0u);
}

// PSX_GL_HIRES_WINDOW=1 takes the window road where the surface would fit; =0 refuses it, and
// the lowered limit then clamps the surface, naming the texture limit.
TEST(GlHiresRuns, WindowOptionForcesOrRefusesTheHighResolutionWindow) {
    REQUIRE_PROGRAM();
    REQUIRE_DISPLAY(x);
    const Shot plain = demo_at(x, "720p", {}, "plain");
    const Shot forced = demo_at(x, "720p", {"PSX_GL_HIRES_WINDOW=1"}, "forced");
    EXPECT_TRUE(says(forced.run,
                     "keeping VRAM at 1x and the displayed area at 2x (high-resolution window)\n"))
        << describe(forced.run);
    EXPECT_FALSE(says(forced.run, "has no effect")) << describe(forced.run);
    ASSERT_EQ(forced.picture.w, plain.picture.w);
    ASSERT_EQ(forced.picture.h, plain.picture.h);
    EXPECT_EQ(differing_pixels(forced.picture, plain.picture), 0u);

    const Shot refused =
        demo_at(x, "1440p", {"PSX_GL_HIRES_WINDOW=0", "PSX_GL_MAX_DIM=2048"}, "refused");
    EXPECT_TRUE(
        says(refused.run,
             "zandrel: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, "
             "budget 2048 MiB)\n"))
        << describe(refused.run);
    EXPECT_TRUE(says(refused.run, "(internal scale 2x, mask-bit")) << describe(refused.run);
}

// Native-wide frames at 2x with the window forced: the wide targets are drawn at 2x beside a 1x
// VRAM surface, their 4:3 window copied from the tile, and the picture is the plain 2x one.
TEST(GlHiresRuns, NativeWideFramesThroughTheWindowEqualTheFullSurface) {
    REQUIRE_PROGRAM();
    REQUIRE_DISPLAY(x);
    const Shot plain = demo_at(x, "720p", {}, "plain", true);
    const Shot forced = demo_at(x, "720p", {"PSX_GL_HIRES_WINDOW=1"}, "forced", true);
    EXPECT_TRUE(says(forced.run, "(high-resolution window)\n")) << describe(forced.run);
    ASSERT_FALSE(plain.picture.rgb.empty());
    ASSERT_EQ(forced.picture.w, plain.picture.w);
    ASSERT_EQ(forced.picture.h, plain.picture.h);
    // The wide margins (left of the 4:3 columns 80..559 of a 640-wide 16:9 picture) carry the scene.
    const int top = plain.picture.h == 480 ? 60 : 0;
    long drawn = 0;
    for (int y = top; y < top + 360; ++y)
        for (int c = 0; c < 80; ++c) {
            const unsigned char* p =
                &forced.picture.rgb[(static_cast<size_t>(y) * forced.picture.w + c) * 3];
            drawn += p[0] || p[1] || p[2];
        }
    EXPECT_GT(drawn, 360L * 80 * 9 / 10);
    EXPECT_EQ(differing_pixels(forced.picture, plain.picture), 0u);
}

}  // namespace
