// The scripted driver's commands over a launcher model (no window: its steps need none but for
// size, click and shot), and image decoding with the colour key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../launcher/launcher_test_support.h"
#include "launcher_window.h"
#include "scoped_env.h"
#include "temp_dir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace launcher_test;

namespace {

class LauncherDriverTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-driver"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCConfig c = psx_config();
    RecompLauncherCSettings s = base_settings();
    // The program directory has to be set before launcher_model_init, so that the model starts on
    // the empty temporary directory and not on wherever the test binary lives.
    void SetUp() override {
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
    }
    // Runs the script to its end; the number of steps until the model holds an action.
    int run(const std::string& script, std::string* err = nullptr) {
        // The variable has to be in place before launcher_debug_init, which takes the script from
        // it; it stays set until the steps are done.
        ScopedEnv env("LNG_SCRIPT", script.c_str());
        testing::internal::CaptureStderr();
        launcher_debug_init();
        int steps = 0;
        // The limit of 1000 stops a script that sets no action from hanging the test; the exact
        // step counts the callers expect would then fail.
        while (!m->action && steps < 1000) {
            launcher_debug_step(nullptr, m.get());
            ++steps;
        }
        // The capture is ended even when the caller wants no text, because GoogleTest allows one
        // stderr capture at a time and the next run starts another.
        const std::string text = testing::internal::GetCapturedStderr();
        if (err) *err = text;
        return steps;
    }
};

TEST_F(LauncherDriverTest, ViewWaitShotThenQuit) {
    std::string err;
    // view (1 step), wait (1 + 30 counted down), shot (1), then the quit step.
    EXPECT_EQ(run("view:settings;wait:30;shot:" + (dir / "s.png").string(), &err), 34);
    EXPECT_EQ(m->view, 1);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT);
    EXPECT_NE(err.find("[dbg] script: 3 commands\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("shot"), std::string::npos)
        << err;  // no window: nothing to read, said nothing
}

TEST_F(LauncherDriverTest, CommandTable) {
    struct Case {
        const char* script;
        int view;
        int player;
        const char* err;  // expected on stderr ("" = nothing more than the count)
    };
    // The rows fix how arguments are read: a player number is held within 0 to 7 (12 gives 7, -3
    // gives 0), a leading blank and empty commands are skipped, and a size or click that cannot be
    // used, like an unknown key or command, does not stop the commands after it.
    const Case cases[] = {
        {" view:controller", 2, 0, ""},
        {"view:controller ", 0, 0, ""},  // a trailing blank is part of the name
        {"view:nowhere", 0, 0, ""},
        {"player:12", 0, 7, ""},
        {"player:-3", 0, 0, ""},
        {"size:0x600;click:a,b;view:credits", 6, 0, ""},
        {"key:NoSuchKey;view:assist_tools", 5, 0, "[dbg] unknown key: NoSuchKey\n"},
        {"jump:3;view:lobby", 7, 0, "[dbg] unknown command: jump:3\n"},
        {";;  ;view:netplay_mode", 8, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        // Each row needs a fresh model. The quit action left by the row before would end the loop
        // in run() before its first step, and the view 2 of the first row would fail the second,
        // which expects 0.
        m.reset(new LauncherModel());
        launcher_model_init(m.get(), &s, &c, "");
        std::string err;
        run(k.script, &err);
        EXPECT_EQ(m->view, k.view);
        EXPECT_EQ(m->edited_player, k.player);
        EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT);
        if (k.err[0]) EXPECT_NE(err.find(k.err), std::string::npos) << err;
    }
}

TEST_F(LauncherDriverTest, SeventyCommandsRunTheFirstSixtyFour) {
    std::string script;
    for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
    std::string err;
    // 64 player commands at one step each, then the quit step.
    EXPECT_EQ(run(script, &err), 65);
    EXPECT_NE(err.find("[dbg] script: 64 commands\n"), std::string::npos) << err;
    // The last command kept is number 63, player 7. Had all 70 run, the last would be number 69,
    // player 5, so the value shows where the script was cut.
    EXPECT_EQ(m->edited_player, 63 % 8);
}

TEST_F(LauncherDriverTest, CaptureCommandsStartCaptures) {
    ScopedEnv env("LNG_SCRIPT", "capbtn:3");
    // Driven by hand and not through run(), since the state wanted is the one after a single step:
    // the capture has started and the driver is still active, with its quit step to come.
    launcher_debug_init();
    launcher_debug_step(nullptr, m.get());
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_row, 3);
    EXPECT_EQ(launcher_debug_active(), 1);
}

TEST_F(LauncherDriverTest, NoScriptNoDriver) {
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not deduce. The last value holds only separators and blanks, which counts as no
    // script, so not even the quit step may happen.
    for (const char* value : {static_cast<const char*>(nullptr), "", ";; ;"}) {
        ScopedEnv env("LNG_SCRIPT", value);
        launcher_debug_init();
        EXPECT_EQ(launcher_debug_active(), 0);
        launcher_debug_step(nullptr, m.get());
        EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
    }
}

// A 3 x 2 RGBA picture: top-left (10, 20, 30), one pixel 1 away on each channel, one 5 away, the
// rest far away; alpha 200 throughout.
std::vector<unsigned char> picture() {
    const unsigned char px[6][4] = {{10, 20, 30, 200}, {11, 21, 29, 200}, {15, 20, 30, 200},
                                    {200, 0, 0, 200},  {10, 20, 30, 200}, {0, 255, 0, 200}};
    // The six pixels lie without gaps, so 6 * 4 = 24 bytes are copied from the first one.
    return std::vector<unsigned char>(&px[0][0], &px[0][0] + sizeof px);
}

std::vector<int> alphas(const std::vector<unsigned char>& rgba) {
    std::vector<int> a;
    for (size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
    return a;
}

TEST(LauncherImage, ColourKeyTolerance) {
    struct Case {
        int tolerance;
        std::vector<int> alpha;
    };
    // The key is the top-left pixel and each channel is compared by itself, limit included: (11,
    // 21, 29) goes at tolerance 1 although its differences add up to 3, and (15, 20, 30) goes at
    // 5. A negative tolerance acts as 0. The fifth pixel equals the key and is cleared though it
    // shares no edge with another cleared one at tolerance 0.
    const Case cases[] = {{0, {0, 200, 200, 200, 0, 200}},
                          {-5, {0, 200, 200, 200, 0, 200}},
                          {1, {0, 0, 200, 200, 0, 200}},
                          {5, {0, 0, 0, 200, 0, 200}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tolerance);
        std::vector<unsigned char> px = picture();
        launcher_image_apply_colorkey(px.data(), 3, 2, k.tolerance);
        EXPECT_EQ(alphas(px), k.alpha);
    }
    std::vector<unsigned char> flat(4 * 4, 7);
    launcher_image_apply_colorkey(flat.data(), 2, 2, 0);
    EXPECT_EQ(alphas(flat), (std::vector<int>{0, 0, 0, 0}));
}

TEST(LauncherImage, LoadsRgbaAndRefusesWhatIsNotAPicture) {
    zandrel_test::TempDir dir("launcher-image");
    const std::vector<unsigned char> px = picture();
    const std::string png = (dir / "p.png").string();
    // The last argument is the row stride: 3 pixels of 4 bytes are 12.
    ASSERT_NE(stbi_write_png(png.c_str(), 3, 2, 4, px.data(), 12), 0);
    int w = 0, h = 0;
    unsigned char* got = launcher_image_load_rgba(png.c_str(), &w, &h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // PNG is lossless, so all 3 * 2 * 4 = 24 bytes must come back, the alpha of 200 included.
    EXPECT_EQ(std::vector<unsigned char>(got, got + 24), px);
    launcher_image_free(got);
    launcher_image_free(nullptr);
    const std::string junk = dir.write("junk.png", "not a picture").string();
    for (const char* path :
         {static_cast<const char*>(nullptr), "", "/no/such/file.png", junk.c_str()}) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(launcher_image_load_rgba(path, &w, &h), nullptr);
    }
    // Without a current OpenGL context no texture is made.
    const LauncherTexture t = launcher_texture_load(png.c_str());
    // The file is the one decoded above, so the empty result comes from the missing context and
    // not from the picture.
    EXPECT_EQ(t.texture_id, 0u);
    EXPECT_EQ(t.width, 0);
}

}  // namespace
