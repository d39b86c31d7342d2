// Closing the launcher while a setup-host job runs the project tool: the tool and everything it
// started end promptly, the close does not wait for the job to finish by itself, and no later
// step of the job starts another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codegen_host.h"
#include "launcher_model.h"
#include "setup_host_fixture.h"

namespace fs = std::filesystem;
using namespace setup_test;

namespace {

// A process that still runs (a zombie waiting to be reaped has ended).
bool alive(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

std::vector<int> read_pids(const fs::path& file) {
    std::istringstream in(read_file(file));
    std::vector<int> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
}

}  // namespace

TEST(SetupJobClose, ClosingDuringGenerateEndsTheToolAndWhatItStarted) {
    ScopedEnv env;
    ScratchProject project(false);
    env.set("HOME", project.home.string());
    env.set("HALVEX_TOOLCHAIN_SKIP_UPDATE", "1");
    env.set("SETUP_TEST_ROOT", project.root.string());
    env.set("SETUP_TEST_BUILD", (project.base / "build").string());
    // A project tool that starts a long child of its own, says both process ids, and waits.
    const fs::path pids = project.base / "pids.txt";
    write_file(project.root / "zandrel" / "zandrel_cli.py",
               "import os, subprocess, sys, time\n"
               "child = subprocess.Popen(['sleep', '300'])\n"
               "with open(" +
                   std::string("'") + pids.string() +
                   ".tmp', 'w') as f:\n"
                   "    f.write('%d %d\\n' % (os.getpid(), child.pid))\n"
                   "os.rename('" +
                   pids.string() + ".tmp', '" + pids.string() +
                   "')\n"
                   "print('{\"event\":\"phase\",\"phase\":\"recompile\",\"message\":"
                   "\"Recompiling\",\"pct\":0.2}', flush=True)\n"
                   "child.wait()\n");
    RecompLauncherCConfig config{};
    config.game_title = "Test";
    config.system_code = "psx";
    config.player_count = 1;
    zandrel_codegen_host_apply(&config, &kTestConfig);
    ASSERT_NE(config.prepare_generate, nullptr);
    const fs::path disc = project.base / "game.cue";
    write_file(disc, "FILE \"game.bin\" BINARY\n");

    RecompLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    lm_set_program_dir_for_tests(project.base.c_str());
    launcher_model_init(m.get(), &settings, &config, "");
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    ASSERT_TRUE(m->job_running);
    for (int i = 0; i < 3000 && !fs::exists(pids); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pids)) << "the project tool never ran";
    const std::vector<int> started = read_pids(pids);
    ASSERT_EQ(started.size(), 2u);

    const auto begin = std::chrono::steady_clock::now();
    auto closing = std::async(std::launch::async, [&] { launcher_model_close_confirm(m.get()); });
    const bool ended = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        for (int pid : started) ::kill(pid, SIGKILL);  // unblock the failing run
    closing.wait();
    EXPECT_TRUE(ended) << "the close waited for the whole job";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_FALSE(m->job_running);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT);
    // The tool and its own child are gone (the child may need a moment to be reaped by init).
    for (int pid : started) {
        for (int i = 0; i < 200 && alive(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(alive(pid)) << pid;
    }
    EXPECT_FALSE(fs::exists(project.root / ".zandrel_last_generate"))
        << "a stopped generate is no success";
}
