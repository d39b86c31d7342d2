// A stand-in launcher window for the hand-off tests, linked only into psx-runtime-launchertest:
// it registers itself as the launcher's front end and answers as ZANDREL_FAKE_LAUNCHER says
// ("play", "quit", "relaunch", or "nowindow" to fail opening), after changing one setting so the
// test can see it written back, and says which window icon it was given. A comma list gives one
// answer per opening of the launcher (it opens again after a start that failed), "quit" past its
// end. ZANDREL_FAKE_RELAUNCH names the rebuilt program of a relaunch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_frontend.h"
#include "launcher_model.h"

namespace {

int s_opening;  // openings so far

std::string action_text() {
    const char* a = std::getenv("ZANDREL_FAKE_LAUNCHER");
    const std::string list = a ? a : "play";
    size_t at = 0;
    for (int i = 1; i < s_opening; ++i) {
        at = list.find(',', at);
        if (at == std::string::npos) return "quit";
        ++at;
    }
    return list.substr(at, list.find(',', at) - at);
}

bool fake_open(LauncherPlatform* p, const char* title, int w, int h) {
    ++s_opening;
    std::fprintf(stderr, "fake launcher window: open \"%s\"\n", title);
    p->logical_width = w;
    p->logical_height = h;
    return action_text() != "nowindow";
}

int fake_run(LauncherPlatform*, LauncherModel* m, LauncherTheme*) {
    const std::string a = action_text();
    std::fprintf(stderr, "fake launcher window: %s\n", a.c_str());
    if (launcher_start_failure()[0])
        std::fprintf(stderr, "fake launcher window: shows \"%s\"\n", launcher_start_failure());
    if (m->mods && m->mods->package_count && m->mods->feature_count)
        std::fprintf(stderr, "fake launcher window: mods provider lists %d packages, %d features\n",
                     m->mods->package_count(m->mods->user_data),
                     m->mods->feature_count(m->mods->user_data));
    else
        std::fprintf(stderr, "fake launcher window: no mods provider\n");
    m->cur.rewind_interval = 4;
    m->cur.rewind_enabled = 1;
    if (a == "quit") return 2;
    if (a == "relaunch") {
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
