// A loopback TCP port for a server a test is about to start.
//
// The port is probed with a bind and then released, so another process can still take it before
// the server binds. Asking the kernel for a port (binding port 0) makes that likely when tests run
// in parallel: every outgoing connection and every other test's probe draws from the same
// ephemeral range. The ports here lie below that range, where the kernel never hands one out, and
// each process starts its search at a place of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace zandrel_test {

// A loopback port nobody is bound to right now (0 when none could be had).
inline int free_loopback_port() {
    constexpr int kFirst = 20000;  // below the kernel's ephemeral ports (32768 up by default)
    constexpr int kCount = 12000;
    static std::atomic<unsigned> next_try{0};
    const unsigned start = static_cast<unsigned>(::getpid()) * 977u + next_try.fetch_add(13u);
    for (int i = 0; i < kCount; ++i) {
        const int port = kFirst + static_cast<int>((start + static_cast<unsigned>(i)) % kCount);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (bound) return port;
    }
    return 0;
}

}  // namespace zandrel_test
