// A stand-in launcher window for the hand-off tests, linked only into psx-runtime-launchertest:
// it registers itself as the launcher's front end and answers as ZANDREL_FAKE_LAUNCHER says
// ("play", "quit", "relaunch", or "nowindow" to fail opening), after changing one setting so the
// test can see it written back, and says which window icon it was given. ZANDREL_FAKE_RELAUNCH
// names the rebuilt program of a relaunch.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_frontend.h"
#include "launcher_model.h"

namespace {

const char* action_text() {
    const char* a = std::getenv("ZANDREL_FAKE_LAUNCHER");
    return a ? a : "play";
}

bool fake_open(LauncherPlatform* p, const char* title, int w, int h) {
    std::fprintf(stderr, "fake launcher window: open \"%s\"\n", title);
    p->logical_width = w;
    p->logical_height = h;
    return std::strcmp(action_text(), "nowindow") != 0;
}

int fake_run(LauncherPlatform*, LauncherModel* m, LauncherTheme*) {
    const char* a = action_text();
    std::fprintf(stderr, "fake launcher window: %s\n", a);
    if (m->mods && m->mods->package_count && m->mods->feature_count)
        std::fprintf(stderr, "fake launcher window: mods provider lists %d packages, %d features\n",
                     m->mods->package_count(m->mods->user_data),
                     m->mods->feature_count(m->mods->user_data));
    else
        std::fprintf(stderr, "fake launcher window: no mods provider\n");
    m->cur.rewind_interval = 4;
    m->cur.rewind_enabled = 1;
    if (std::strcmp(a, "quit") == 0) return 2;
    if (std::strcmp(a, "relaunch") == 0) {
        if (const char* exe = std::getenv("ZANDREL_FAKE_RELAUNCH"))
            std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "%s", exe);
        return 3;
    }
    return 1;
}

// The icon the program hands its launcher window, said so the tests can see it.
void fake_set_icon(LauncherPlatform*, const char* path) {
    std::fprintf(stderr, "fake launcher window: icon \"%s\"\n", path ? path : "(none)");
}

void fake_close(LauncherPlatform*, bool) {}

const LauncherFrontEnd kFakeWindow = {fake_open, fake_set_icon, fake_run, fake_close};

struct Register {
    Register() { launcher_set_front_end(&kFakeWindow); }
} s_register;

}  // namespace
