// The debug server of the game program, run from outside: the files it writes stay inside its
// output folder (links there are never written through, long folders are never cut short), a
// second instance never takes over a running one's token, and a windowed run held after the
// guest's end still ends when its window is closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::debug_request;
using blackbox::debug_request_when_up;
using blackbox::debug_token_in;
using blackbox::describe;
using blackbox::first_missing_in_order;
using blackbox::free_port;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::wait_for_text;
using blackbox::window_env;
using blackbox::write_file;

namespace {

bool is_png(const fs::path& p) { return read_file(p).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Whether a file still holds `text` (a failure names its size, not a whole PNG written over it).
::testing::AssertionResult holds(const fs::path& p, const std::string& text) {
    const std::string now = read_file(p);
    if (now == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << p << " was overwritten: " << now.size() << " bytes" << (is_png(p) ? ", a PNG" : "");
}

// Joins a thread when the test leaves, a failed assertion included.
struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

// A link planted in debug_out/ is refused when present_shot is asked for it, and a link planted
// after the request (before the frame is shown) is not written through either.
TEST(DebugServerRuns, PresentShotNeverWritesThroughALinkInItsFolder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const fs::path out = copy.dir() / "debug_out";
    fs::create_directory(out);
    const fs::path victim = copy.dir() / "victim.txt",
                   later_victim = copy.dir() / "later_victim.txt";
    write_file(victim, "keep");
    write_file(later_victim, "keep too");
    fs::create_symlink(victim, out / "link.png");
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::string refused, staged, started;
    std::thread client([&] {
        // The guest waits for three requests: the run's first frame comes after the last.
        refused = debug_request_when_up(copy.dir(), port,
                                        R"("cmd":"present_shot","id":1,"path":"link.png")");
        staged = debug_request_when_up(copy.dir(), port,
                                       R"("cmd":"present_shot","id":2,"path":"planted.png")");
        std::error_code ec;
        fs::create_symlink(later_victim, out / "planted.png", ec);
        started = debug_request_when_up(copy.dir(), port, R"("cmd":"frame","id":3)");
    });
    const RunResult r = copy.run({"--renderer", "software", "--debug-port", std::to_string(port)},
                                 window_env(x, {"PSX_DEBUG_WAIT=3"}));
    client.join();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(refused, "{\"id\":1,\"ok\":false,\"error\":\"cannot open file\"}\n") << describe(r);
    EXPECT_NE(staged.find("\"ok\":true,\"path\":\"planted.png\",\"staged\":true"),
              std::string::npos)
        << staged;
    EXPECT_EQ(started, "{\"id\":3,\"ok\":true,\"frame\":0}\n");
    EXPECT_NE(r.err.find("zandrel: screenshot planted.png failed: cannot open file"),
              std::string::npos)
        << describe(r);
    EXPECT_TRUE(holds(victim, "keep"));
    EXPECT_TRUE(holds(later_victim, "keep too"));
    EXPECT_TRUE(fs::is_symlink(out / "link.png"));
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

// A writable-state folder so long that the screenshot's full path passes 511 bytes: the picture
// still lands in debug_out/ under its own name, and nothing is written beside it.
TEST(DebugServerRuns, PresentShotInALongStateFolderLandsInItsOutputFolder) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    // 500 bytes: the memory cards' paths (folder + "/card1.mcd") still fit their 512-byte limit,
    // while the screenshot's path (folder + "/debug_out/long_present_shot.png") passes 511 bytes.
    fs::path state = copy.dir();
    while (state.native().size() < 500) {
        const size_t left = 500 - state.native().size() - 1;
        state /= std::string(left > 200 ? 200 : left, 's');
    }
    ASSERT_EQ(state.native().size(), 500u);
    fs::create_directories(state);
    const int port = free_port();
    ASSERT_GT(port, 0);
    std::string staged;
    std::thread client([&] {
        staged = debug_request_when_up(
            state, port, R"("cmd":"present_shot","id":4,"path":"long_present_shot.png")");
    });
    const RunResult r = copy.run({"--renderer", "software", "--debug-port", std::to_string(port),
                                  "--memcard-dir", state.string()},
                                 window_env(x, {"PSX_DEBUG_WAIT=1"}));
    client.join();
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(staged.find("\"ok\":true,\"path\":\"long_present_shot.png\",\"staged\":true"),
              std::string::npos)
        << staged << describe(r);
    EXPECT_NE(r.out.find("zandrel: screenshot written to long_present_shot.png"), std::string::npos)
        << describe(r);
    EXPECT_TRUE(is_png(state / "debug_out" / "long_present_shot.png")) << describe(r);
    std::vector<std::string> beside;
    for (const fs::directory_entry& e : fs::directory_iterator(state))
        if (e.path().filename().string().rfind("debug_", 0) == 0)
            beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"debug_out", "debug_token", "debug_token.lock"}));
    std::vector<std::string> in_out;
    for (const fs::directory_entry& e : fs::directory_iterator(state / "debug_out"))
        in_out.push_back(e.path().filename().string());
    EXPECT_EQ(in_out, (std::vector<std::string>{"long_present_shot.png"})) << "no temporary left";
}

// A second instance in the same writable-state folder, on the same port or another: it stops
// with one line and exit 1, and the running instance keeps its token (its client's quit works).
// Once that instance has ended, a new one takes the folder over.
TEST(DebugServerRuns, SecondInstanceNeverReplacesARunningInstancesToken) {
    REQUIRE_PROGRAM();
    ProgramCopy first(k_program, true, true);
    const int port = free_port();
    ASSERT_GT(port, 0);
    RunResult held;
    std::thread run_first([&] {
        held =
            first.run({"--headless", "--debug-port", std::to_string(port)}, {"PSX_DEBUG_HOLD=1"});
    });
    const std::string frame = debug_request_when_up(first.dir(), port, R"("cmd":"frame","id":1)");
    const std::string token = debug_token_in(first.dir());
    // However the checks below end, the held run is asked to quit before it is waited for.
    JoinOnExit join{run_first};
    struct QuitOnExit {
        int port;
        const std::string& token;
        ~QuitOnExit() { debug_request(port, token, R"("cmd":"quit")"); }
    } quit_on_exit{port, token};
    ASSERT_NE(frame.find("\"ok\":true"), std::string::npos) << frame;
    ASSERT_EQ(token.size(), 32u);

    ProgramCopy second(k_program, true, true);
    const int other_port = free_port();
    for (const int p : {port, other_port}) {
        const RunResult r = second.run({"--headless", "--debug-port", std::to_string(p),
                                        "--memcard-dir", first.dir().string()});
        EXPECT_EQ(r.exit_code, 1) << "port " << p << ": " << describe(r);
        EXPECT_NE(r.err.find("zandrel: debug server could not start: another running instance "
                             "serves this folder ("),
                  std::string::npos)
            << describe(r);
        EXPECT_EQ(debug_token_in(first.dir()), token) << "port " << p;
    }
    EXPECT_EQ(debug_request(port, token, R"("cmd":"quit","id":2)"), "{\"id\":2,\"ok\":true}\n");
    run_first.join();  // (the guard's quit then finds nobody listening)
    EXPECT_EQ(held.exit_code, 0) << describe(held);
    EXPECT_NE(held.out.find("zandrel: stopping on the debug client's quit"), std::string::npos)
        << describe(held);

    const RunResult next = second.run({"--headless", "--debug-port", std::to_string(other_port),
                                       "--memcard-dir", first.dir().string()});
    EXPECT_EQ(next.exit_code, 0) << describe(next);
    const std::string new_token = debug_token_in(first.dir());
    EXPECT_EQ(new_token.size(), 32u);
    EXPECT_NE(new_token, token);
}

// Held after the guest's end in a window: the event script's quit (the window system's close)
// still reaches the program, which ends the run in order with exit code 0.
TEST(DebugServerRuns, ClosingTheWindowEndsAHeldRun) {
    REQUIRE_DISPLAY(x);
    ProgramCopy copy(k_program, true, true);
    const int port = free_port();
    ASSERT_GT(port, 0);
    // The step's tick lies well past the demo's last frame; the held program's passes count on.
    const RunResult r =
        copy.run({"--renderer", "software", "--debug-port", std::to_string(port)},
                 window_env(x, {"PSX_DEBUG_HOLD=1", "PSX_HOST_EVENT_SCRIPT=3000:quit"}), 240);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: guest run ended; the debug server stays up until a client sends quit or the "
        "window is closed\n",
        "zandrel: event script step 3000: quit (host frame ",
        "zandrel: window closed; ending the run\n"};
    EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
    const std::string report = read_file(copy.dir() / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"sdl_window_close\""), std::string::npos)
        << report.substr(0, 400);
    EXPECT_TRUE(fs::exists(copy.dir() / "card1.mcd"));
}
