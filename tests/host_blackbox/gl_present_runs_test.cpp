// The OpenGL road's presentation as a user sees it (private Xvfb, llvmpipe): the demo drawn at
// higher internal scales still shows the 1x picture, scanlines darken the rows between VRAM lines,
// and the software road says once that scanlines have no effect there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "host_screenshot.h"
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

// The demo on the given road with these [video] settings, screenshot of frame 60.
// game_video goes into game.toml's [video] table.
Shot demo_shot(const blackbox::XvfbServer& x, const std::string& road, const std::string& video,
               const std::string& name, const std::string& game_video = "") {
    ProgramCopy copy(k_program, true, true);
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n" + video);
    if (!game_video.empty())
        blackbox::add_to_toml_table(copy.dir() / "game.toml", "video", game_video);
    const fs::path shot = copy.dir() / (name + ".png");
    Shot s;
    s.run =
        copy.run({"--renderer", road},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:shot=" + shot.string() + ";61:quit"}));
    EXPECT_EQ(s.run.exit_code, 0) << describe(s.run);
    EXPECT_TRUE(load_png(shot, s.picture)) << describe(s.run);
    return s;
}

int channel(const Picture& p, int x, int y, int c) {
    return p.rgb[(static_cast<size_t>(y) * p.w + x) * 3 + c];
}

// The demo at internal scales 1, 2 and 4 (720 and 1440 lines of 360): the window shows the same
// 640 x 464 picture, the higher scales resolved down to it.
TEST(GlPresentRuns, HigherInternalScalesShowTheOneTimesPictureResolvedDown) {
    REQUIRE_DISPLAY(x);
    const Shot one = demo_shot(x, "opengl", "internal_resolution = \"native\"\n", "s1");
    ASSERT_FALSE(one.picture.rgb.empty());
    struct Case {
        const char* preset;
        int scale;
    } cases[] = {{"720p", 2}, {"1440p", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const Shot s =
            demo_shot(x, "opengl", std::string("internal_resolution = \"") + c.preset + "\"\n",
                      "s" + std::to_string(c.scale), "resolution_reference_lines = 360\n");
        EXPECT_NE(s.run.out.find("(internal scale " + std::to_string(c.scale) + "x"),
                  std::string::npos)
            << describe(s.run);
        ASSERT_EQ(s.picture.w, one.picture.w);
        ASSERT_EQ(s.picture.h, one.picture.h);
        // Gouraud colours are computed per surface pixel (exactly as the software rasteriser only
        // at 1x), so shaded areas may differ by a few 5-bit steps; edges are resolved from partial
        // coverage. Anything else must match.
        size_t far = 0;
        for (size_t i = 0; i < one.picture.rgb.size(); i += 3) {
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d = std::max(d, std::abs(one.picture.rgb[i + k] - s.picture.rgb[i + k]));
            far += d > 24;
        }
        const size_t pixels = one.picture.rgb.size() / 3;
        EXPECT_LT(far, pixels / 50) << far << " of " << pixels << " pixels differ by more than 24";
        // The flat background and the black bars are equal.
        const int spots[3][2] = {{600, 100}, {5, 2}, {600, 400}};
        for (const auto& at : spots)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(channel(s.picture, at[0], at[1], k),
                          channel(one.picture, at[0], at[1], k));
    }
}

// A 960 x 720 window shows each VRAM line on three rows: with scanlines on, the first and the last
// are darker than the middle one; without, all three are alike.
TEST(GlPresentRuns, ScanlinesDarkenTheRowsBetweenVramLines) {
    REQUIRE_DISPLAY(x);
    const Shot off = demo_shot(x, "opengl", "window_width = 960\n", "off");
    const Shot on = demo_shot(x, "opengl", "window_width = 960\nscanlines = true\n", "on");
    ASSERT_EQ(on.picture.w, 960);
    ASSERT_EQ(on.picture.h, 720);
    ASSERT_EQ(off.picture.w, 960);
    const std::regex where(R"(picture at (\d+),(\d+) 960x696\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(on.run.out, m, where)) << describe(on.run);
    const int top = std::stoi(m[2].str());
    // A background column (the demo's flat blue), lines 100..109 of the picture.
    const int x0 = 900;
    for (int line = 100; line < 110; ++line) {
        SCOPED_TRACE(line);
        const int y = top + 3 * line;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(channel(off.picture, x0, y + r, 2), channel(off.picture, x0, y, 2));
        const int b0 = channel(on.picture, x0, y, 2), b1 = channel(on.picture, x0, y + 1, 2);
        const int b2 = channel(on.picture, x0, y + 2, 2);
        EXPECT_LT(b0, b1);
        EXPECT_EQ(b0, b2);
        EXPECT_EQ(b1, channel(off.picture, x0, y, 2)) << "the middle row is the line's centre";
    }
    // The bars outside the picture stay black.
    EXPECT_EQ(channel(on.picture, 10, top - 1, 2), 0);
}

// Each screen-colour model changes the OpenGL road's picture, and to the software road's pixels
// (nearest scaling: both roads place the picture alike).
TEST(GlPresentRuns, ScreenColourModelsAreDrawnAsOnTheSoftwareRoad) {
    REQUIRE_DISPLAY(x);
    const Shot raw = demo_shot(x, "opengl", "", "raw");
    ASSERT_FALSE(raw.picture.rgb.empty());
    for (const char* model : {"crt", "composite", "trinitron"}) {
        SCOPED_TRACE(model);
        const std::string video = std::string("crt_filter = \"") + model + "\"\n";
        const Shot gl = demo_shot(x, "opengl", video, std::string("gl_") + model);
        const Shot sw = demo_shot(x, "software", video, std::string("sw_") + model);
        EXPECT_NE(gl.run.out.find(std::string("zandrel: screen-colour model ") + model + "\n"),
                  std::string::npos)
            << describe(gl.run);
        ASSERT_EQ(gl.picture.w, raw.picture.w);
        ASSERT_EQ(gl.picture.h, raw.picture.h);
        EXPECT_NE(gl.picture.rgb, raw.picture.rgb) << "the model changes the picture";
        ASSERT_EQ(sw.picture.w, gl.picture.w);
        ASSERT_EQ(sw.picture.h, gl.picture.h);
        EXPECT_EQ(blackbox::differences(gl.picture, sw.picture), "");
    }
}

TEST(GlPresentRuns, SoftwareRoadSaysScanlinesHaveNoEffectThere) {
    REQUIRE_DISPLAY(x);
    const Shot sw = demo_shot(x, "software", "scanlines = true\n", "sw");
    EXPECT_NE(sw.run.out.find("zandrel: scanlines have no effect with the software renderer\n"),
              std::string::npos)
        << describe(sw.run);
    const Shot gl = demo_shot(x, "opengl", "scanlines = true\n", "gl");
    EXPECT_EQ(gl.run.out.find("no effect"), std::string::npos) << describe(gl.run);
    // F6 toasts what it did on each road.
    ProgramCopy copy(k_program, true, true);
    struct Road {
        const char* name;
        const char* toast;
    } roads[] = {{"software", "zandrel: osd: Scanlines on: no effect with the software renderer\n"},
                 {"opengl", "zandrel: osd: Scanlines on\n"}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const RunResult r = copy.run({"--renderer", road.name},
                                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=30:key=F6;40:quit"}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.out.find(road.toast), std::string::npos) << describe(r);
    }
}

// Frame interpolation on the OpenGL road: the renderer takes the request and names its rates; the
// software road says once that it has no effect and keeps the cadence it has without it.
TEST(GlPresentRuns, FrameInterpolationIsTakenByOpenGlAndRefusedBySoftware) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult gl =
        copy.run({"--renderer", "opengl"},
                 window_env(x, {"PSX_FRAME_INTERPOLATION=1", "PSX_HOST_EVENT_SCRIPT=40:quit"}));
    ASSERT_EQ(gl.exit_code, 0) << describe(gl);
    EXPECT_TRUE(std::regex_search(
        gl.out, std::regex("zandrel: GL temporal frame blending (enabled: [0-9.]+ presents/s from "
                           "[0-9.]+ guest frames/s .*linear blend|disabled \\(host)")))
        << describe(gl);
    const std::string note =
        "zandrel: frame interpolation has no effect with the software renderer\n";
    EXPECT_EQ(gl.out.find(note), std::string::npos);
    const RunResult with =
        copy.run({"--renderer", "software"},
                 window_env(x, {"PSX_FRAME_INTERPOLATION=1", "PSX_HOST_EVENT_SCRIPT=20:quit"}));
    ASSERT_EQ(with.exit_code, 0) << describe(with);
    const size_t at = with.out.find(note);
    ASSERT_NE(at, std::string::npos) << describe(with);
    EXPECT_EQ(with.out.find(note, at + 1), std::string::npos) << "said once";
    const RunResult without =
        copy.run({"--renderer", "software"}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=20:quit"}));
    ASSERT_EQ(without.exit_code, 0) << describe(without);
    const std::regex cadence("zandrel: present cadence: [^\\n]*\\n");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(with.out, a, cadence)) << describe(with);
    ASSERT_TRUE(std::regex_search(without.out, b, cadence)) << describe(without);
    EXPECT_EQ(a.str(), b.str());
}

// After a state load on the OpenGL road the post-load probe reads the presenter's counters: the
// forced presents after the load count down with each swap, and the demo's drawing marks tiles.
TEST(GlPresentRuns, PostLoadProbeReadsThePresentersCounters) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const RunResult saved = copy.run({"--renderer", "opengl"},
                                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=40:key=F7;42:key=S"}));
    ASSERT_EQ(saved.exit_code, 0) << describe(saved);
    ASSERT_NE(saved.err.find("savestate: SAVED slot 0"), std::string::npos) << describe(saved);
    const RunResult loaded = copy.run(
        {"--renderer", "opengl"},
        window_env(x, {"PSX_POST_LOAD_PROBE=1", "PSX_HOST_EVENT_SCRIPT=30:key=F7;32:key=L"}));
    ASSERT_EQ(loaded.exit_code, 0) << describe(loaded);
    const std::regex line(
        R"(post_load_probe #\d+: .* swap=(\d+) skip=(\d+) dirty_marks=(\d+) force=(\d+) rect_dirty=\d)");
    unsigned long long swaps = 0, marks = 0;
    std::vector<int> forced;
    for (auto it = std::sregex_iterator(loaded.err.begin(), loaded.err.end(), line);
         it != std::sregex_iterator(); ++it) {
        swaps += std::stoull((*it)[1].str());
        marks += std::stoull((*it)[3].str());
        if ((*it)[1].str() != "0") forced.push_back(std::stoi((*it)[4].str()));
    }
    EXPECT_GT(swaps, 0u) << describe(loaded);
    EXPECT_GT(marks, 0u) << describe(loaded);
    ASSERT_GE(forced.size(), 2u) << describe(loaded);
    EXPECT_EQ(forced[0], 7) << "the first swap after the load uses one of eight forced presents";
    EXPECT_EQ(forced[1], 6);
}

// The bezel plug-in's artwork fills the window around a picture that leaves room for it (the
// 232-line demo picture leaves 8 rows above and below it in a 640 x 480 window); the software road
// says once that it has no effect there.
TEST(GlPresentRuns, BezelArtworkFromTheBezelPlugInSurroundsThePicture) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::vector<uint8_t> red(16 * 16 * 3, 0);
    std::vector<uint8_t> art(red);
    for (size_t i = 0; i < art.size(); i += 3) art[i] = 255;
    const fs::path png = copy.dir() / "bezel.png";
    blackbox::write_file(png, png_encode_rgb(art.data(), 16, 16));
    // The bundled packages ship beside the program.
    fs::create_directories(copy.dir() / "mods");
    fs::copy(fs::path(k_program).parent_path() / "mods/bundled", copy.dir() / "mods/bundled",
             fs::copy_options::recursive);
    blackbox::write_file(
        copy.dir() / "mods/state.toml",
        "format_version = 2\n\n[[package]]\nid = \"psx.enhancement.bezel\"\nenabled = true\n\n"
        "[[feature]]\npackage_id = \"psx.enhancement.bezel\"\nid = \"bezel\"\nenabled = true\n"
        "[feature.resources]\nartwork = \"" +
            png.string() + "\"\n");
    blackbox::write_file(copy.dir() / "settings.toml", "[video]\nantialiasing = false\n");
    const fs::path shot = copy.dir() / "bezel_shot.png";
    const RunResult gl =
        copy.run({"--renderer", "opengl"},
                 window_env(x, {"PSX_HOST_EVENT_SCRIPT=60:shot=" + shot.string() + ";61:quit"}));
    ASSERT_EQ(gl.exit_code, 0) << describe(gl);
    EXPECT_NE(gl.out.find("zandrel: bezel artwork 16x16 from "), std::string::npos) << describe(gl);
    Picture p;
    ASSERT_TRUE(load_png(shot, p)) << describe(gl);
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 480);
    for (const auto& at : {std::pair<int, int>{10, 2}, {630, 477}}) {
        SCOPED_TRACE(at.second);
        EXPECT_EQ(channel(p, at.first, at.second, 0), 255);
        EXPECT_EQ(channel(p, at.first, at.second, 1), 0);
        EXPECT_EQ(channel(p, at.first, at.second, 2), 0);
    }
    EXPECT_NE(channel(p, 600, 100, 0), 255) << "the picture itself is on top";
    const RunResult sw =
        copy.run({"--renderer", "software"}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=20:quit"}));
    ASSERT_EQ(sw.exit_code, 0) << describe(sw);
    EXPECT_NE(sw.out.find("zandrel: bezel artwork has no effect with the software renderer\n"),
              std::string::npos)
        << describe(sw);
}

}  // namespace
