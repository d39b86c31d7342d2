// The background compile job: the command as words (never through a shell), its result line, the
// exit code of a killed child, the back-off and the one-time degraded report, the environment the
// child sees, and the code-provider table.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern "C" {
#include "psx_autocompile.h"
#include "psx_overlay.h"
}

namespace fs = std::filesystem;

namespace {

// The compile job keeps its state outside the fixture, so it is reset both before and after each
// test: a back-off or a configured command left by one test would otherwise change what the next
// one sees.
class AutocompileTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir tmp_{"autocompile"};
    // Refers into tmp_, so it must stay declared after it: members are initialised in order of
    // declaration.
    const fs::path& dir = tmp_.path();
    void SetUp() override { autocompile_reset_for_tests(); }
    void TearDown() override { autocompile_reset_for_tests(); }
    // A script the job runs (its words after the interpreter).
    std::string script(const std::string& body) {
        const fs::path p = dir / "job.sh";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the job runs it. Each call overwrites the same job.sh, so a test has one script
        // at a time.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // Runs one job to its end and collects it; true when the run succeeded (no wait set after).
    void run_once() {
        // A failed ASSERT leaves only this helper, not the calling test. The request must be
        // accepted, so a caller that has already had a failure has to wait out the back-off first.
        ASSERT_EQ(autocompile_request(), 1);
        // The request does not wait for the child; polling from this thread is what collects it.
        // 500 rounds of 10 ms give a job about 5 s before the test fails instead of hanging.
        for (int i = 0; i < 500 && autocompile_busy(); ++i) {
            autocompile_poll_main();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(autocompile_busy());
    }
};

TEST(AutocompileWords, CommandTextsSplitAsTheShellQuotesThemWithoutExpanding) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Quoted pieces with no blank between them join into one word: 'it' followed directly by 's'
    // gives its. Dollar signs, semicolons and backquotes come through as plain characters.
    const Case cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"'/p with blank/x' --out \"$HOME/y\"", {"/p with blank/x", "--out", "$HOME/y"}},
        {"a\\ b 'it''s' \"q\\\"uote\"", {"a b", "its", "q\"uote"}},
        {"; rm -rf / `x`", {";", "rm", "-rf", "/", "`x`"}},
    };
    for (const Case& c : cases) {
        char* words[16];
        char storage[256];
        const int n = autocompile_split_words(c.text, words, 16, storage, sizeof storage);
        ASSERT_EQ(n, (int)c.words.size()) << c.text;
        for (int i = 0; i < n; ++i) EXPECT_EQ(words[i], c.words[(size_t)i]) << c.text;
    }
    char* words[4];
    char storage[64];
    // An unclosed quote fails the whole split; no partial word count is returned.
    EXPECT_EQ(autocompile_split_words("'unclosed", words, 4, storage, sizeof storage), -1);
}

TEST_F(AutocompileTest, ResultLinesDecideTheRun) {
    struct Case {
        std::string body;
        int ok;
        unsigned shards_ok;
    };
    // Success needs a well-formed line, failed=0 and exit status 0 together. A stray word spoils
    // the whole line, so its ok=3 reads as 0, while a bad exit status keeps the parsed count: the
    // last case fails with ok=1.
    const Case cases[] = {
        {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 cached=2'\n", 1, 3},
        {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 word'\n", 0, 0},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=1 skipped=0'\n", 0, 1},
        {"echo nothing to report\n", 0, 0},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\nexit 2\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Every case starts from zero: the run count below is expected to be 1, and the wait after
        // a failed case would make the next request be refused.
        autocompile_reset_for_tests();
        const std::string job = script(c.body);
        const char* argv[] = {job.c_str(), nullptr};
        ASSERT_EQ(autocompile_configure_argv(argv, dir.c_str()), 1);
        run_once();
        unsigned ok = 0, failed = 0, skipped = 0, runs = 0, fails = 0;
        int seen = 0, code = 0;
        autocompile_get_result(&ok, &failed, &skipped, &seen, &code, &runs, &fails);
        EXPECT_EQ(runs, 1u);
        EXPECT_EQ(fails, c.ok ? 0u : 1u);
        EXPECT_EQ(ok, c.shards_ok);
        // Both sides are truth values: a wait is pending exactly when the run failed.
        EXPECT_EQ(autocompile_retry_wait_ms() == 0, c.ok == 1);
    }
}

TEST_F(AutocompileTest, AKilledChildReports137AndFailuresBackOff) {
    // The shell kills itself with signal 9, which is reported the way shells do it, as 128 + 9 =
    // 137.
    const std::string job = script("kill -9 $$\n");
    const char* argv[] = {job.c_str(), nullptr};
    ASSERT_EQ(autocompile_configure_argv(argv, nullptr), 1);
    run_once();
    int code = 0;
    autocompile_get_result(nullptr, nullptr, nullptr, nullptr, &code, nullptr, nullptr);
    EXPECT_EQ(code, 137);
    // The next request waits (1 s after the first failure).
    EXPECT_GT(autocompile_retry_wait_ms(), 500u);
    EXPECT_EQ(autocompile_request(), 0);
    // A run that fails is not a degraded set-up: the program itself was present and could be
    // started.
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
}

TEST_F(AutocompileTest, TheChildSeesItsEnvironmentAndFolderAndNoShell) {
    const fs::path out = dir / "env.txt";
    const std::string job = script(
        "pwd > \"$1\"; echo \"$PSX_OVERLAY_CACHE_DIR|$PSX_OVERLAY_CAPTURES|"
        "$PSX_OVERLAY_LIVE_AUTOCOMPILE|$PSX_OVERLAY_FLAVOR\" >> \"$1\"; echo \"$2\" >> \"$1\"\n"
        "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    autocompile_set_cache_paths("/c a c h e", "/cap $x.json");
    // A shell would run the substitutions and split at the semicolon, so finding this text
    // unchanged in the output shows that the word was passed on directly.
    const std::string odd = "$(touch /tmp/never) ; `x`";
    const char* argv[] = {job.c_str(), out.c_str(), odd.c_str(), nullptr};
    ASSERT_EQ(autocompile_configure_argv(argv, dir.c_str()), 1);
    run_once();
    std::ifstream in(out);
    std::string cwd, env, arg;
    std::getline(in, cwd);
    std::getline(in, env);
    std::getline(in, arg);
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, which pwd can spell differently.
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(dir));
    EXPECT_EQ(env, "/c a c h e|/cap $x.json|1|0");
    EXPECT_EQ(arg, odd);
    // The process's own environment is left alone.
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
}

TEST_F(AutocompileTest, AMissingProgramDegradesOnceAndRunsFail) {
    const char* argv[] = {"/nonexistent/compile", nullptr};
    testing::internal::CaptureStdout();
    // Configuring still returns 1 for a missing program; the problem is reported here, which is
    // why output is captured around this call alone.
    ASSERT_EQ(autocompile_configure_argv(argv, nullptr), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("is missing or not executable"), std::string::npos);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("/nonexistent/compile"),
              std::string::npos);
    // Requests are still accepted in the degraded state; the run then ends with 127, the status
    // shells use for a command that was not found.
    run_once();
    int code = 0;
    autocompile_get_result(nullptr, nullptr, nullptr, nullptr, &code, nullptr, nullptr);
    EXPECT_EQ(code, 127);
}

// The third failure in a row warns once, with the compiler's output or, when it said nothing, a
// placeholder that says so.
TEST_F(AutocompileTest, TheThirdFailureWarnsWithThePlaceholderWhenNothingWasPrinted) {
    struct Case {
        const char* body;
        const char* shown;
    };
    const Case cases[] = {
        {"exit 3\n", "  Last compiler output:\n    (no output captured)\n"},
        {"echo 'cc: no such file'\nexit 3\n", "  Last compiler output:\ncc: no such file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        autocompile_reset_for_tests();
        const std::string job = script(c.body);
        const char* argv[] = {job.c_str(), nullptr};
        ASSERT_EQ(autocompile_configure_argv(argv, dir.c_str()), 1);
        testing::internal::CaptureStdout();
        for (int run = 0; run < 3; ++run) {
            // The first pass finds no wait. Later ones sit out the back-off of the failure before,
            // for up to about 6 s, since run_once needs its request accepted.
            for (int i = 0; i < 600 && autocompile_retry_wait_ms() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            run_once();
        }
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("overlay autocompile has failed 3 consecutive runs (last exit 3)"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
}

TEST_F(AutocompileTest, TheProviderTableRoutesToTheJob) {
    code_provider_init("tcc", 1);
    const PsxCodeProvider* p = code_provider_active();
    ASSERT_NE(p, nullptr);
    // The name asked for was tcc, yet the active provider is gcc, backend number 3.
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(overlay_backend_active(), 3);
    EXPECT_EQ(p->configured(), 0);
    const std::string job = script("echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    const char* argv[] = {job.c_str(), nullptr};
    // Configured directly, not through the table, so the change in configured() shows that the
    // provider reads the same job state.
    autocompile_configure_argv(argv, nullptr);
    EXPECT_EQ(p->configured(), 1);
    EXPECT_EQ(p->request(), 1);
    EXPECT_EQ(p->busy(), 1);
    for (int i = 0; i < 500 && p->busy(); ++i) {
        p->poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(p->busy(), 0);
}

}  // namespace
