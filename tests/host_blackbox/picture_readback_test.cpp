// The pictures the game program reads back from the console's display, run from outside in a
// window under an X server of the test's own: event-script frame captures and save-state
// thumbnails. The OpenGL renderer draws into its own copy of VRAM; every read-back must see what
// it drew, so each picture equals the software road's picture of the same moment (the demo's scene
// is drawn to the same pixels by both, as the window tests show). A capture while the display is
// blanked is the black picture the console shows, and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::differences;
using blackbox::first_missing_in_order;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::load_png;
using blackbox::Picture;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::window_env;

namespace {

const char* const kRoads[] = {"opengl", "software"};

bool all_black(const std::string& bytes, size_t from = 0) {
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

// frame= captures from the demo's first shown frames on (its display comes on at host frame 53):
// every capture of the OpenGL run equals the software run's capture of the same step.
TEST(PictureReadBack, FrameCapturesOnTheOpenGlRoadEqualTheSoftwareRoads) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const std::vector<int> steps = {55, 58, 60, 62, 65, 70};
    RunResult runs[2];
    for (int road = 0; road < 2; ++road) {
        std::string script;
        for (int step : steps)
            script += std::to_string(step) + ":frame=" +
                      (copy.dir() / (std::string(kRoads[road]) + std::to_string(step) + ".png"))
                          .string() +
                      ";";
        runs[road] = copy.run({"--renderer", kRoads[road]},
                              window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + script}));
        ASSERT_EQ(runs[road].exit_code, 0) << describe(runs[road]);
        EXPECT_TRUE(std::regex_search(runs[road].err, k_demo_end)) << describe(runs[road]);
    }
    ASSERT_NE(runs[0].out.find("(OpenGL renderer and present, x11 video)"), std::string::npos)
        << describe(runs[0]);
    for (int step : steps) {
        SCOPED_TRACE("step " + std::to_string(step));
        Picture gl, sw;
        ASSERT_TRUE(load_png(copy.dir() / ("opengl" + std::to_string(step) + ".png"), gl))
            << describe(runs[0]);
        ASSERT_TRUE(load_png(copy.dir() / ("software" + std::to_string(step) + ".png"), sw))
            << describe(runs[1]);
        ASSERT_EQ(gl.w, sw.w);
        ASSERT_EQ(gl.h, sw.h);
        EXPECT_FALSE(all_black(std::string(sw.rgb.begin(), sw.rgb.end())))
            << "the demo shows a scene here";
        EXPECT_EQ(differences(gl, sw), "");
    }
}

// A slot saved from the menu at host frame 58: its thumbnail (a 12-byte header, then 128 x 96
// pixels) is the same picture on both roads, and not black.
TEST(PictureReadBack, SaveStateThumbnailOnTheOpenGlRoadEqualsTheSoftwareRoads) {
    REQUIRE_DISPLAY(x);
    std::string thumbs[2];
    for (int road = 0; road < 2; ++road) {
        ProgramCopy copy(k_program, true, true);
        const RunResult r = copy.run({"--renderer", kRoads[road]},
                                     window_env(x, {"PSX_HOST_EVENT_SCRIPT=58:key=F7;60:key=S"}));
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            r.err, m, std::regex(R"(savestate: SAVED slot 0 @ pc=0x[0-9A-F]+ -> (\S+)\.pst)")))
            << describe(r);
        thumbs[road] = read_file(m[1].str() + ".thumb");
        ASSERT_EQ(thumbs[road].size(), 12u + 128u * 96u * 4u) << describe(r);
    }
    // Alpha is set in every pixel; the colour bytes must show a scene.
    std::string colour;
    for (size_t i = 12; i < thumbs[1].size(); i += 4) colour.append(thumbs[1], i, 3);
    EXPECT_FALSE(all_black(colour));
    EXPECT_TRUE(thumbs[0] == thumbs[1]) << "the OpenGL thumbnail differs from the software one";
}

// Step 1 comes while the BIOS has not yet turned the display on: the capture is written as a black
// picture of the display's size, and the line says why it is black.
TEST(PictureReadBack, FrameCaptureWhileTheDisplayIsBlankedIsABlackPictureThatSaysSo) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path frame = copy.dir() / "blank.png";
    const RunResult r =
        copy.run({}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=1:frame=" + frame.string()}));
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("zandrel: display frame [0-9]+x[0-9]+ written to " + frame.string() +
                          R"( \(the display is blanked: a black picture\)\n)")))
        << describe(r);
    Picture p;
    ASSERT_TRUE(load_png(frame, p)) << describe(r);
    EXPECT_GT(p.w, 0);
    EXPECT_GT(p.h, 0);
    EXPECT_TRUE(all_black(std::string(p.rgb.begin(), p.rgb.end())));
}
