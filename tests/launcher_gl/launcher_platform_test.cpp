// The launcher window platform on an X server of the test's own (Xvfb, Mesa's llvmpipe): window
// fitting, scale, hiding, keeping SDL, textures and the screenshot read-back.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../host_blackbox/xvfb_server.h"
#include "launcher_gl.h"
#include "launcher_window.h"
#include "scoped_env.h"
#include "temp_dir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-qual"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// The X, D-Bus and Mesa client libraries that SDL loads keep allocations for the process's
// life, reported under unloaded modules; this binary checks the window platform, not leaks
// (the display-free launcher suites keep the leak check).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Opens real windows through the launcher platform on a private X server and checks sizes, flags,
// SDL's state, textures and captured pixels. The fixture points SDL at that server, or skips the
// test when there is none, and closes the platform afterwards. Tests steer the platform through
// environment variables held by scoped objects, so an override must be in place before the open or
// refresh that reads it. A test that opens more than one window closes each before reusing the
// platform struct.
class LauncherPlatformTest : public ::testing::Test {
  protected:
    // Declared first and therefore destroyed last, so the server outlives the other members.
    blackbox::XvfbServer x;
    // Created in SetUp, because the display name is usable only once the server is known to run.
    std::unique_ptr<ScopedEnv> display;
    // The null values clear these variables, so settings from the surrounding shell cannot change
    // a result.
    ScopedEnv bounds{"LNG_FORCE_USABLE_BOUNDS", nullptr};
    ScopedEnv scale{"LNG_FORCE_SCALE", nullptr};
    ScopedEnv script{"LNG_SCRIPT", nullptr};
    ScopedEnv hidden{"LNG_TEST_HIDDEN", nullptr};
    ScopedEnv video{"SDL_VIDEODRIVER", "x11"};
    // Starts zeroed because TearDown also runs after a skip or an early failure, when no window
    // may have been opened.
    LauncherPlatform p{};
    void SetUp() override {
        if (x.display().empty()) GTEST_SKIP() << x.why();
        display = std::make_unique<ScopedEnv>("DISPLAY", x.display().c_str());
        // This switch outlives a single test, and one test turns it off, so it is set again here.
        launcher_platform_set_quit_sdl(1);
    }
    void TearDown() override {
        // Must come before the close, which otherwise might leave SDL running for the next test.
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&p);
    }
};

TEST_F(LauncherPlatformTest, FitsTheUsableArea) {
    struct Case {
        const char* bounds;
        int w, h;
        int want_w, want_h;  // the logical size after opening
    };
    // In the last row 800x600 less 32 in each direction gives 768x568, smaller than the requested
    // 1100x880 both ways.
    const Case cases[] = {
        {"1920x1040", 1100, 880, 1100, 880},  // fits as asked
        {"bad", 900, 700, 900, 700},          // ignored: the 1024 x 768 screen holds it
        {"800x600", 1100, 880, 768, 568},     // fitted inside the area less its margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        ScopedEnv b("LNG_FORCE_USABLE_BOUNDS", c.bounds);
        ASSERT_EQ(launcher_platform_open(&p, "Fit", c.w, c.h), 1) << SDL_GetError();
        // X applies window changes asynchronously, so the test waits for them before it measures.
        SDL_SyncWindow(p.sdl_window);
        launcher_platform_refresh_metrics(&p);
        EXPECT_EQ(p.logical_width, c.want_w);
        EXPECT_EQ(p.logical_height, c.want_h);
        EXPECT_EQ(p.pixel_width, p.logical_width);
        EXPECT_FLOAT_EQ(p.display_scale, 1.0f);
        EXPECT_FLOAT_EQ(p.window_unit_scale, 1.0f);
        EXPECT_FALSE(p.close_requested);
        launcher_platform_close(&p);
        // Closing resets the handles, which lets the next round open the same struct and TearDown
        // close it once more.
        EXPECT_EQ(p.sdl_window, nullptr);
        EXPECT_EQ(p.gl_context, nullptr);
    }
}

TEST_F(LauncherPlatformTest, ForcedScale) {
    ASSERT_EQ(launcher_platform_open(&p, "Scale", 800, 600), 1);
    // 0.5 is too small, 6 too large and "x" is no number; 1.0 gives the same result whether it is
    // taken or not.
    for (const char* ignored : {"1.0", "0.5", "6", "x"}) {
        ScopedEnv s("LNG_FORCE_SCALE", ignored);
        launcher_platform_refresh_metrics(&p);
        EXPECT_FLOAT_EQ(p.display_scale, 1.0f) << ignored;
        EXPECT_EQ(p.logical_width, 800) << ignored;
    }
    // X reports the window in pixels: a forced scale of 2 halves the logical size.
    ScopedEnv s("LNG_FORCE_SCALE", "2");
    // The window itself keeps its 800x600 pixels, so the logical size becomes 800/2 by 600/2.
    launcher_platform_refresh_metrics(&p);
    EXPECT_FLOAT_EQ(p.display_scale, 2.0f);
    EXPECT_EQ(p.logical_width, 400);
    EXPECT_EQ(p.logical_height, 300);
    // Window units per logical unit: 800 / 400 = 2.
    EXPECT_FLOAT_EQ(p.window_unit_scale, 2.0f);
}

TEST_F(LauncherPlatformTest, HiddenOnlyForScriptedRuns) {
    {
        // An empty value counts as not set, so the window is shown.
        ScopedEnv h("LNG_TEST_HIDDEN", "");
        ASSERT_EQ(launcher_platform_open(&p, "Shown", 640, 480), 1);
        EXPECT_EQ(SDL_GetWindowFlags(p.sdl_window) & SDL_WINDOW_HIDDEN, 0u);
        launcher_platform_close(&p);
    }
    ScopedEnv h("LNG_TEST_HIDDEN", "1");
    ScopedEnv s("LNG_SCRIPT", "quit");
    ASSERT_EQ(launcher_platform_open(&p, "Hidden", 640, 480), 1);
    EXPECT_NE(SDL_GetWindowFlags(p.sdl_window) & SDL_WINDOW_HIDDEN, 0u);
}

TEST_F(LauncherPlatformTest, ClosingKeepsSdlOnlyWhenAsked) {
    launcher_platform_set_quit_sdl(0);
    ASSERT_EQ(launcher_platform_open(&p, "Keep", 640, 480), 1);
    launcher_platform_close(&p);
    // SDL_WasInit returns the mask of running subsystems, so nonzero means that video survived the
    // close.
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    launcher_platform_set_quit_sdl(1);
    // Opens while SDL is still running from the round before; this time the close must shut video
    // down.
    ASSERT_EQ(launcher_platform_open(&p, "Quit", 640, 480), 1);
    launcher_platform_close(&p);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Each of these calls must put up with a null platform, and opening one reports failure.
    launcher_platform_close(nullptr);
    launcher_platform_refresh_metrics(nullptr);
    launcher_platform_present(nullptr);
    EXPECT_EQ(launcher_platform_open(nullptr, "x", 1, 1), 0);
}

TEST_F(LauncherPlatformTest, TexturesAndIcon) {
    zandrel_test::TempDir dir("launcher-gl");
    const unsigned char px[2][2][4] = {{{9, 9, 9, 255}, {200, 10, 10, 255}},
                                       {{9, 9, 9, 255}, {9, 9, 9, 255}}};
    const std::string png = (dir / "p.png").string();
    // The last argument is the row stride: 2 pixels of 4 bytes.
    ASSERT_NE(stbi_write_png(png.c_str(), 2, 2, 4, px, 8), 0);
    // Textures need a current GL context, so the window comes before any load.
    ASSERT_EQ(launcher_platform_open(&p, "Textures", 640, 480), 1);
    launcher_platform_set_icon(&p, png.c_str());
    launcher_platform_set_icon(&p, (dir / "missing.png").c_str());  // left as it was, silently
    LauncherTexture plain = launcher_texture_load(png.c_str());
    EXPECT_NE(plain.texture_id, 0u);
    EXPECT_EQ(plain.width, 2);
    EXPECT_EQ(plain.height, 2);
    LauncherTexture keyed = launcher_texture_load_colorkey(png.c_str(), -5);
    EXPECT_NE(keyed.texture_id, 0u);
    // Loading the same file twice gives separate textures, each of which has to be freed.
    EXPECT_NE(keyed.texture_id, plain.texture_id);
    const LauncherTexture none = launcher_texture_load((dir / "missing.png").c_str());
    EXPECT_EQ(none.texture_id, 0u);
    EXPECT_EQ(none.width, 0);
    launcher_texture_free(&plain);
    // The cleared id is what marks the texture as freed.
    EXPECT_EQ(plain.texture_id, 0u);
    EXPECT_EQ(plain.width, 2);      // the size stays
    launcher_texture_free(&plain);  // a second free does nothing
    launcher_texture_free(&keyed);
    launcher_texture_free(nullptr);
}

TEST_F(LauncherPlatformTest, ScreenshotReadsTheFrameTopDown) {
    zandrel_test::TempDir dir("launcher-shot");
    ASSERT_EQ(launcher_platform_open(&p, "Shot", 320, 240), 1);
    const LauncherGl* gl = launcher_gl();
    ASSERT_NE(gl, nullptr);
    // Top half red, bottom half blue: a scissored clear of the lower half after a full clear.
    gl->Viewport(0, 0, p.pixel_width, p.pixel_height);
    gl->ClearColor(1, 0, 0, 1);
    gl->Clear(GL_COLOR_BUFFER_BIT);
    // Addresses are asked for only now, as SDL needs a GL context before it can look them up
    // reliably.
    auto enable = reinterpret_cast<void(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glEnable"));
    auto disable = reinterpret_cast<void(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glDisable"));
    auto scissor = reinterpret_cast<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>(
        SDL_GL_GetProcAddress("glScissor"));
    enable(GL_SCISSOR_TEST);
    // GL counts from the bottom left, so this box is the lower half of the window.
    scissor(0, 0, p.pixel_width, p.pixel_height / 2);
    gl->ClearColor(0, 0, 1, 1);
    gl->Clear(GL_COLOR_BUFFER_BIT);
    disable(GL_SCISSOR_TEST);
    const std::string path = (dir / "shot.png").string();
    testing::internal::CaptureStderr();
    // Captured before any present, since a swap leaves the contents of the back buffer undefined.
    EXPECT_EQ(launcher_capture_png(path.c_str(), p.pixel_width, p.pixel_height), 1);
    // A width of 0 is refused.
    EXPECT_EQ(launcher_capture_png(path.c_str(), 0, 10), 0);
    // The parent folder does not exist, so the file cannot be written.
    const std::string blocked = (dir / "no-such-folder" / "shot.png").string();
    EXPECT_EQ(launcher_capture_png(blocked.c_str(), p.pixel_width, p.pixel_height), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] shot -> " + path + " (320x240)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] shot FAILED -> " + blocked + "\n"), std::string::npos) << err;
    int w = 0, h = 0, n = 0;
    // The 3 asks for three channels per pixel in memory, while n still tells how many the file
    // has.
    unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(n, 3);  // written without alpha
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const auto at = [&](int xx, int yy) {
        // Rows are packed without padding: pixel (10, 230) starts at byte (230 * 320 + 10) * 3 =
        // 220830.
        const unsigned char* q =
            rgb + (static_cast<size_t>(yy) * 320 + static_cast<size_t>(xx)) * 3;
        return std::vector<int>{q[0], q[1], q[2]};
    };
    // Row 10 of the picture is red although row 10 in GL's counting lies in the blue half, so the
    // capture must have flipped the rows.
    EXPECT_EQ(at(10, 10), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(10, 230), (std::vector<int>{0, 0, 255}));
    stbi_image_free(rgb);
}

}  // namespace
