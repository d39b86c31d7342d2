// An X server of a test's own for windowed runs of the game program: Xvfb on a free display,
// found through -displayfd, and the environment such a run gets.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace blackbox {

inline std::string find_xvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    dirs += ":/usr/bin:/usr/local/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, colon - start)) / "Xvfb";
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = colon + 1;
    }
    return {};
}

// An Xvfb server on a display it chooses itself; stopped (by its pid) when the object goes.
class XvfbServer {
  public:
    XvfbServer() {
        const std::string xvfb = find_xvfb();
        if (xvfb.empty()) {
            why_ = "Xvfb is not installed (apt-get install xvfb); windowed runs are not tested";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why_ = "pipe failed";
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with the test process even when that dies before the destructor.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(0);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp",
                  // Without -noreset the server resets when its last client leaves, and a
                  // test that opens a second window meanwhile finds no display.
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
            number.pop_back();
        if (number.empty())
            why_ = "Xvfb did not report a display";
        else
            display_ = ":" + number;
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& display() const { return display_; }
    const std::string& why() const { return why_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

// The environment of a windowed run: the test's display, SDL's software renderer (its nearest
// scaling is exact, so the screenshot can be compared byte for byte), and no leak report: the X
// and D-Bus client libraries that SDL loads and unloads keep allocations for the process's life,
// which the leak checker reports under unloaded modules (the headless runs check the program's
// own memory).
inline std::vector<std::string> window_env(const XvfbServer& x,
                                           std::vector<std::string> more = {}) {
    // With a display the launcher opens before the game; runs of the game itself skip it (the
    // launcher's own tests ask for it with --launcher, which wins over PSX_NO_LAUNCHER).
    std::vector<std::string> env = {"DISPLAY=" + x.display(), "SDL_RENDER_DRIVER=software",
                                    "ASAN_OPTIONS=detect_leaks=0", "PSX_NO_LAUNCHER=1"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The window environment without the launcher skip, for runs of the shipped program that open
// on its launcher the way a user starts it (no --launcher).
inline std::vector<std::string> launcher_env(const XvfbServer& x,
                                             std::vector<std::string> more = {}) {
    std::vector<std::string> env;
    for (const std::string& e : window_env(x))
        if (e.rfind("PSX_NO_LAUNCHER=", 0) != 0) env.push_back(e);
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

}  // namespace blackbox

// Skips the test when there is no program or no X server could be started; else `x` is running.
#define REQUIRE_DISPLAY(x)  \
    REQUIRE_PROGRAM();      \
    blackbox::XvfbServer x; \
    if (x.display().empty()) GTEST_SKIP() << x.why()
