// The launcher's frame loop in a real window on an X server of the test's own: a run limited by
// LNG_SMOKE_FRAMES in resume mode ends by resuming even when the mods cannot be committed (their
// error is kept and said), and the start-up lines about the flag sheet and the emoji backend.
#include <gtest/gtest.h>

#include <string>

#include "../host_blackbox/xvfb_server.h"
#include "../launcher/launcher_test_support.h"
#include "launcher_frontend.h"
#include "launcher_window.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "ui/ui_mods.h"

namespace {

int g_commits;

RecompLauncherCModProvider refusing_provider() {
    RecompLauncherCModProvider p{};
    p.commit = [](void*, const char*) {
        ++g_commits;
        return 0;
    };
    p.error = [](void*) -> const char* { return "the disc image is gone"; };
    return p;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(LauncherFrameLoop, ResumeModeResumesWhenTheModsCannotBeCommitted) {
    blackbox::XvfbServer x;
    if (x.display().empty()) GTEST_SKIP() << x.why();
    ScopedEnv display("DISPLAY", x.display().c_str());
    ScopedEnv video("SDL_VIDEODRIVER", "x11");
    ScopedEnv frames("LNG_SMOKE_FRAMES", "3");
    ScopedEnv script("LNG_SCRIPT", nullptr);
    zandrel_test::TempDir dir{"launcher-frame-loop"};
    lm_set_program_dir_for_tests(dir.path().c_str());  // no assets/img/flags.png there
    launcher_set_front_end(launcher_window_front_end());
    RecompLauncherCModProvider mods = refusing_provider();
    RecompLauncherCConfig c = launcher_test::psx_config();
    c.in_game = 1;
    c.mods = &mods;
    RecompLauncherCSettings s = launcher_test::base_settings();
    char out[512] = "";
    g_mod_status[0] = '\0';
    testing::internal::CaptureStderr();
    const int result = recomp_launcher_run_window("Resume", &s, &c, nullptr, "", out, sizeof out);
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_set_front_end(nullptr);
    EXPECT_EQ(result, RECOMP_LAUNCHER_PLAY) << err;
    EXPECT_EQ(g_commits, 1);
    EXPECT_STREQ(g_mod_status, "the disc image is gone");
    EXPECT_EQ(count(err, "launcher: the mods could not be committed: the disc image is gone\n"), 1u)
        << err;
    EXPECT_EQ(count(err,
                    "[rui] no flag sheet at assets/img/flags.png; flags fall back to the "
                    "emoji provider\n"),
              1u)
        << err;
    // Printed once per process, at the first font build.
    EXPECT_EQ(count(err, "[rui] color emoji backend: "), 1u) << err;
    EXPECT_NE(err.find("; flags: provider\n"), std::string::npos) << err;
}

}  // namespace
