// The debug-server client of the black-box tests (see debug_client.h).
#include "debug_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "loopback_port.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace blackbox {

// Talks to the debug server over loopback TCP, opening a new connection for each request and
// sending the token with it. Failures come back as an empty string, which the waiting helper takes
// as "not up yet" and retries. Both waiting functions poll files that the running program writes.
int free_port() { return zandrel_test::free_loopback_port(); }

std::string debug_request(int port, const std::string& token, const std::string& fields) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = "{\"token\":\"" + token + "\"," + fields + "}\n";
        if (::send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
            char buf[4096];
            ssize_t n;
            // The reply has no length, so reading goes on until the server closes the connection
            // or an error occurs; no timeout is set here.
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                reply.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

std::string debug_token_in(const fs::path& state_dir) {
    const std::string text = read_file(state_dir / "debug_token");
    return text.substr(0, text.find_first_of("\r\n"));
}

// The token is read again on each attempt, since the program may write it late. A request that
// gets an empty reply is sent again, up to 1200 times with 100 ms pauses.
std::string debug_request_when_up(const fs::path& state_dir, int port, const std::string& fields) {
    for (int attempt = 0; attempt < 1200; ++attempt) {
        const std::string token = debug_token_in(state_dir);
        if (!token.empty()) {
            const std::string reply = debug_request(port, token, fields);
            if (!reply.empty()) return reply;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

bool wait_for_text(const fs::path& file, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Looking before checking the deadline gives at least one read, even with zero seconds.
        if (read_file(file).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace blackbox
