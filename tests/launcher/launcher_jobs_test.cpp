// Background jobs over a blocking fake host operation, the close confirmation that ends the
// job's child process group, and the setup sidecars (program folder only; a disc set's disc.cfg
// holds one line per slot).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

std::mutex s_mu;
std::condition_variable s_cv;
bool s_release = false;
int s_step = 0;
int s_calls = 0;
std::string s_result;

// A host operation that reports progress, then waits until the test releases it.
int blocking_job(const char* input, char* result, size_t result_size, char* error,
                 size_t error_size, SetupProgressFn progress, void* user) {
    (void)error;
    (void)error_size;
    {
        std::lock_guard<std::mutex> lock(s_mu);
        ++s_calls;
    }
    progress(user, 0.25f, "quarter");
    std::unique_lock<std::mutex> lock(s_mu);
    s_cv.wait(lock, [] { return s_release || s_step > 0; });
    lock.unlock();
    progress(user, -1.0f, "");  // unknown progress, no text: the shown values stay
    lock.lock();
    s_step = 2;
    s_cv.notify_all();
    s_cv.wait(lock, [] { return s_release; });
    std::snprintf(result, result_size, "%s", s_result.empty() ? input : s_result.c_str());
    return 1;
}

// A host operation that starts a child in a group of its own and waits for it, as the host's
// disc conversion does; closing the launcher must end the child.
int child_job(const char* input, char* result, size_t result_size, char* error, size_t error_size,
              SetupProgressFn progress, void* user) {
    (void)input, (void)progress, (void)user, (void)result, (void)result_size;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    launcher_job_register_child(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    launcher_job_register_child(0);
    std::snprintf(error, error_size, "%s", WIFSIGNALED(status) ? "ended" : "finished");
    return 0;
}

// A host operation whose child starts only after its own slow first step (held here until the
// test releases it), so the launcher may close before the child's group is registered.
std::atomic<int> s_late_pid{0};
int late_child_job(const char* input, char* result, size_t result_size, char* error,
                   size_t error_size, SetupProgressFn progress, void* user) {
    (void)input, (void)progress, (void)user, (void)result, (void)result_size, (void)error,
        (void)error_size;
    {
        std::unique_lock<std::mutex> lock(s_mu);
        s_cv.wait(lock, [] { return s_release; });
    }
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    s_late_pid = pid;
    launcher_job_register_child(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    launcher_job_register_child(0);
    return 0;
}

// Host operations that start their children through the job's runner, one after another until
// one is refused; the program they run is s_program.
std::string s_program;
std::atomic<int> s_started{0};
std::atomic<int> s_last_exit{0};
int runner_job(const char* input, char* result, size_t result_size, char* error, size_t error_size,
               SetupProgressFn progress, void* user) {
    (void)input, (void)progress, (void)user, (void)result, (void)result_size, (void)error,
        (void)error_size;
    for (;;) {
        ++s_started;
        const char* argv[] = {s_program.c_str(), nullptr};
        const int code = launcher_job_run_child(argv);
        s_last_exit = code;
        if (code < 0) return 0;
    }
}

void release() {
    std::lock_guard<std::mutex> lock(s_mu);
    s_release = true;
    s_cv.notify_all();
}

void poll_until_idle(LauncherModel* m) {
    for (int i = 0; i < 2000 && m->job_running; ++i) {
        launcher_model_poll_prepare_disc(m);
        if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class LauncherJobsTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-jobs"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCConfig c = psx_config();
    RecompLauncherCSettings s = base_settings();
    void SetUp() override {
        lm_set_program_dir_for_tests(dir.path().c_str());
        s_release = false;
        s_step = 0;
        s_calls = 0;
        s_result.clear();
        c.setup_host_present = 1;
    }
    void TearDown() override {
        release();
        launcher_jobs_end(m.get());
    }
    std::string disc(const std::string& name) {
        return dir.write(name, std::string(4096, 'd')).string();
    }
};

TEST_F(LauncherJobsTest, OneJobAtATimeWithProgressAndOutcome) {
    c.rebuild_game = blocking_job;
    c.rebuild_done_text = "Rebuilt.";
    const std::string game = disc("game.cue");
    s_result = (dir / "rebuilt").string();
    launcher_model_init(m.get(), &s, &c, game.c_str());
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(m->job_running);
    launcher_model_start_rebuild(m.get());  // refused while the first runs
    for (int i = 0; i < 500; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        if (m->job_progress >= 0.0f) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_text, "quarter");
    {
        std::unique_lock<std::mutex> lock(s_mu);
        s_step = 1;
        s_cv.notify_all();
        s_cv.wait(lock, [] { return s_step == 2; });
    }
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_text, "quarter");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    EXPECT_EQ(launcher_model_close_needs_confirm(m.get()), 1);
    release();
    poll_until_idle(m.get());
    EXPECT_EQ(s_calls, 1);
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_text, "Rebuilt.");
    EXPECT_EQ(std::string(m->relaunch_path), s_result);
    EXPECT_TRUE(m->sources_generated);
}

TEST_F(LauncherJobsTest, GenerateHandsOverToTheRebuildWithoutAnIdleFrame) {
    c.prepare_generate = blocking_job;
    c.rebuild_game = blocking_job;
    c.rebuild_after_generate = 1;
    c.relaunch_after_build = 1;
    const std::string dump = disc("dump.bin");
    s_result = disc("prepared.cue");
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_start_prepare_disc(m.get(), dump.c_str());
    release();
    for (int i = 0; i < 2000 && s_calls < 2; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        ASSERT_TRUE(m->job_running);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_STREQ(m->media_path, s_result.c_str());
    poll_until_idle(m.get());
    EXPECT_EQ(m->action, LAUNCHER_ACTION_RELAUNCH);
    EXPECT_STREQ(m->job_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

TEST_F(LauncherJobsTest, ClosingDuringAJobAsksThenEndsTheChildGroup) {
    c.rebuild_game = child_job;
    const std::string game = disc("game.cue");
    launcher_model_init(m.get(), &s, &c, game.c_str());
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(m->job_running);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launcher_model_request_close(m.get());
    EXPECT_TRUE(launcher_model_close_confirm_open(m.get()));
    EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
    launcher_model_close_cancel(m.get());
    launcher_model_request_close(m.get());
    const auto start = std::chrono::steady_clock::now();
    launcher_model_close_confirm(m.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(m->job_running);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT);
}

// The close must end the job promptly whatever the job is doing: here its child starts only
// after the close began (the release comes from another thread), so there is nothing registered
// to end when the close starts.
TEST_F(LauncherJobsTest, ClosingBeforeTheChildRegistersStillEndsThatChild) {
    s_late_pid = 0;
    c.rebuild_game = late_child_job;
    const std::string game = disc("game.cue");
    launcher_model_init(m.get(), &s, &c, game.c_str());
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(m->job_running);
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release();
    });
    auto closing = std::async(std::launch::async, [&] { launcher_model_close_confirm(m.get()); });
    const bool ended = closing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended && s_late_pid > 0) kill(-s_late_pid, SIGKILL);  // unblock the failing run
    closing.wait();
    opener.join();
    EXPECT_TRUE(ended) << "the close waited for the whole job";
    EXPECT_FALSE(m->job_running);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT);
}

// Children started through the job's runner: one that ignores SIGTERM is killed after the grace,
// and after the close no further child starts.
TEST_F(LauncherJobsTest, ClosingEndsRunnerChildrenAndStartsNoMore) {
    // Each leaves a mark once it runs, so the close comes while the child is running.
    dir.write("stubborn", "#!/bin/sh\ntrap '' TERM\n: > \"$0.running\"\nsleep 300\n");
    dir.write("plain", "#!/bin/sh\n: > \"$0.running\"\nsleep 300\n");
    for (const char* name : {"stubborn", "plain"}) {
        SCOPED_TRACE(name);
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        s_program = (dir / name).string();
        s_started = 0;
        c.rebuild_game = runner_job;
        const std::string game = disc("game.cue");
        std::unique_ptr<LauncherModel> model{new LauncherModel()};
        launcher_model_init(model.get(), &s, &c, game.c_str());
        launcher_model_start_rebuild(model.get());
        ASSERT_TRUE(model->job_running);
        const auto mark = dir / (std::string(name) + ".running");
        for (int i = 0; i < 30000 && !std::filesystem::exists(mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto closing =
            std::async(std::launch::async, [&] { launcher_model_close_confirm(model.get()); });
        EXPECT_EQ(closing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        closing.wait();
        EXPECT_EQ(model->action, LAUNCHER_ACTION_QUIT);
        // The one that ran, and at most one more that the close refused. When the close begins
        // before the running child is registered (a slow machine), its runner already answers -1 and
        // nothing more is tried.
        EXPECT_GE(s_started, 1);
        EXPECT_LE(s_started, 2);
        EXPECT_EQ(s_last_exit, -1);  // the last answer: ended by the close, or refused
    }
    // With no job ending, the runner gives the child's own exit status.
    const char* argv[] = {"false", nullptr};
    EXPECT_EQ(launcher_job_run_child(argv), 1);
    const std::string nowhere = (dir / "no-such-program").string();
    const char* missing[] = {nowhere.c_str(), nullptr};
    EXPECT_EQ(launcher_job_run_child(missing), -1);
}

TEST_F(LauncherJobsTest, MissingOperationEndsWithItsText) {
    c.setup_host_present = 1;
    c.bios_prepare = nullptr;
    c.pgo_optimize = blocking_job;
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_TRUE(m->pgo_confirm_open);
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_STREQ(m->job_error, "Select a disc image before optimizing FMV.");
    EXPECT_FALSE(m->job_running);
    // No FMV timing operation: its confirmation never opens.
    launcher_model_request_fmv_timing_optimize(m.get());
    EXPECT_FALSE(m->fmv_timing_confirm_open);
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(LauncherJobsTest, SidecarsOnlyInTheProgramFolder) {
    zandrel_test::TempDir cwd("launcher-cwd");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    const std::string d1 = disc("g1.cue");
    RecompLauncherCDisc rows[2] = {{1, nullptr, "/nowhere/first.cue"},
                                   {2, nullptr, "/nowhere/second.cue"}};
    c.discs = rows;
    c.disc_count = 2;
    c.setup_host_present = 0;
    launcher_model_init(m.get(), &s, &c, "");
    launcher_model_set_disc_path(m.get(), 1, d1.c_str());
    launcher_model_select_disc(m.get(), 1);
    const std::string retail = dir.write("retail.bin", "b").string();
    g_fake.bios_usable = 1;
    launcher_model_set_bios_path(m.get(), retail.c_str());
    // disc.cfg: one line per slot of the set.
    EXPECT_EQ(slurp(dir / "disc.cfg"), "/nowhere/first.cue\n" + d1 + "\n");
    // A disc console keeps its disc in disc.cfg alone: no rom.cfg beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "rom.cfg"));
    EXPECT_EQ(slurp(dir / "bios.cfg"), retail + "\n");
    EXPECT_FALSE(std::filesystem::exists(cwd / "disc.cfg"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "bios.cfg"));
    // A disc the host names is shown as it is, also one that does not open, never replaced by
    // a remembered one; the built-in BIOS removes bios.cfg.
    dir.write("rom.cfg", d1 + "\n");
    std::unique_ptr<LauncherModel> again{new LauncherModel()};
    launcher_model_init(again.get(), &s, &c, "/no/such/file.cue");
    EXPECT_STREQ(again->media_path, "/no/such/file.cue");
    launcher_model_set_bios_path(m.get(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "bios.cfg"));
    // Without a named disc the one disc.cfg remembers comes back, not a stale rom.cfg; the host
    // start-up writes a disc inside the program folder relative to it.
    dir.write("rom.cfg", "/no/such/older.cue\n");
    dir.write("disc.cfg", "g1.cue\n");
    std::unique_ptr<LauncherModel> relative{new LauncherModel()};
    launcher_model_init(relative.get(), &s, &c, "");
    EXPECT_STREQ(relative->media_path, d1.c_str());
    std::filesystem::current_path(old);
}

// With the host's writable-state folder named, the sidecars go there alone (not beside the
// program, not into the project root) and are read from there first, a relative disc taken
// relative to the program folder as the host start-up stores it.
TEST_F(LauncherJobsTest, SidecarsInTheStateFolderTheHostNames) {
    zandrel_test::TempDir state("launcher-state"), project("launcher-project");
    lm_set_state_dir(state.path().c_str());
    launcher_set_project_root(project.path().c_str());
    c.setup_host_present = 0;
    const std::string d1 = disc("g1.cue");
    launcher_model_init(m.get(), &s, &c, d1.c_str());
    const std::string retail = dir.write("retail.bin", "b").string();
    g_fake.bios_usable = 1;
    launcher_model_set_bios_path(m.get(), retail.c_str());
    EXPECT_EQ(slurp(state.path() / "disc.cfg"), d1 + "\n");
    EXPECT_EQ(slurp(state.path() / "bios.cfg"), retail + "\n");
    for (const auto& folder : {dir.path(), project.path()})
        for (const char* name : {"disc.cfg", "bios.cfg", "rom.cfg"})
            EXPECT_FALSE(std::filesystem::exists(folder / name)) << folder << "/" << name;
    // The state folder's pick wins over an older one beside the program.
    dir.write("disc.cfg", "/no/such/older.cue\n");
    state.write("disc.cfg", "g1.cue\n");
    std::unique_ptr<LauncherModel> again{new LauncherModel()};
    launcher_model_init(again.get(), &s, &c, "");
    EXPECT_STREQ(again->media_path, d1.c_str());
    lm_set_state_dir(nullptr);
    launcher_set_project_root(nullptr);
}

TEST_F(LauncherJobsTest, SidecarModeTouchesNoFile) {
    c.sidecar_mode = 1;
    static std::string persisted;
    c.persist_setup = [](void*, const char* d, const char* b) {
        persisted = std::string(d) + "|" + b;
    };
    const std::string game = disc("game.cue");
    launcher_model_init(m.get(), &s, &c, game.c_str());
    lm_persist_setup_sidecars(m.get());
    EXPECT_FALSE(std::filesystem::exists(dir / "disc.cfg"));
    EXPECT_EQ(persisted, game + "|");
}

TEST(LauncherSidecarRead, FirstLineWithoutCrLf) {
    zandrel_test::TempDir dir("launcher-read");
    char line[1024];
    EXPECT_TRUE(lm_read_first_line(dir.write("rom.cfg", "/a/b.sfc\r\nsecond\n").c_str(), line));
    EXPECT_STREQ(line, "/a/b.sfc");
    EXPECT_FALSE(lm_read_first_line(dir.write("e.cfg", "\r\n").c_str(), line));
    EXPECT_FALSE(lm_read_first_line((dir / "none").c_str(), line));
}

}  // namespace
