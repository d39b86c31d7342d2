// The debug server's connection handling in-process: a real client over loopback TCP.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug_server.h"
#include "loopback_port.h"

namespace {

// Sends one request line and reads the answer until the server closes the connection.
std::string ask(int port, const std::string& line) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "socket failed";
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

// The program stops its server as soon as the emulation thread has run a quit: the quit's own
// reply, already made, must still reach the client rather than die with the I/O thread.
TEST(DebugTransport, AQuitsReplyReachesTheClientWhenTheServerStopsRightAfterIt) {
    zandrel_test::TempDir dir("zandrel_dbg_transport");
    const std::string token(32, 'a');
    const int port = zandrel_test::free_loopback_port();
    ASSERT_NE(port, 0);
    // One CPU for the test's threads, as on a loaded machine: the I/O thread woken by the finished
    // reply does not run before the emulation thread goes on to stop the server.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    char why[256];
    ASSERT_EQ(debug_server_start(port, token.c_str(), dir.path().c_str(), why, sizeof why), 1)
        << why;

    std::string reply;
    std::thread client(
        [&] { reply = ask(port, R"({"cmd":"quit","id":7,"token":")" + token + "\"}\n"); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!debug_server_quit_requested() && std::chrono::steady_clock::now() < give_up) {
        debug_server_poll();
        if (!debug_server_quit_requested())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    debug_server_shutdown();
    client.join();
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(debug_server_quit_requested());
    EXPECT_EQ(reply, "{\"id\":7,\"ok\":true}\n");
}

constexpr int kFloodRequests = 8;

// How many of kFloodRequests pings, each written 50 ms after its connect, are answered while
// another thread floods the server with connections that never send anything.
int answered_under_a_flood() {
    zandrel_test::TempDir dir("zandrel_dbg_transport");
    const std::string token(32, 'b');
    const int port = zandrel_test::free_loopback_port();
    char why[256];
    if (port == 0 ||
        debug_server_start(port, token.c_str(), dir.path().c_str(), why, sizeof why) != 1)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::vector<int> open_fds;
        while (flooding) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // in progress is enough
            open_fds.push_back(fd);
            if (open_fds.size() > 200) {
                close(open_fds.front());
                open_fds.erase(open_fds.begin());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int fd : open_fds) close(fd);
    });

    int answered = 0;
    for (int i = 0; i < kFloodRequests; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) continue;
        timeval tv{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string got;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string line =
                R"({"cmd":"ping","id":)" + std::to_string(i) + R"(,"token":")" + token + "\"}\n";
            if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(line.size())) {
                char buf[512];
                ssize_t n;
                while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
                    got.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
        if (got.find("\"pong\":true") != std::string::npos) ++answered;
    }
    flooding = false;
    flood.join();
    debug_server_shutdown();
    return answered;
}

// A local flood of connections that never send a line cannot lock out a token holder that writes
// its request a moment after connecting: it is answered, later at worst. (A process starts its
// server once, so this runs in a fresh one.)
TEST(DebugTransport, AFloodOfSilentConnectionsDelaysButDoesNotLockOutAClient) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int answered = answered_under_a_flood();
            std::fprintf(stderr, "answered %d of %d\n", answered, kFloodRequests);
            std::exit(answered == kFloodRequests ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "answered");
}

}  // namespace
