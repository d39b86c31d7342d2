// Makes every file write of this process fail past a byte count, as a full disk would, for the
// life of the object: RLIMIT_FSIZE lowered, SIGXFSZ ignored so the write returns EFBIG instead of
// ending the test. A write that straddles the limit is cut part-way, then fails.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace zandrel_test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test cannot inject its failure).
    bool active() const { return ok_; }

  private:
    struct rlimit saved_ {};
    void (*old_handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// What fn writes to standard error, read through a pipe: a capture file would itself be cut by
// the limit. For short messages (they must fit the pipe's buffer).
template <typename Fn>
std::string stderr_of(Fn&& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return "<no pipe>";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    std::forward<Fn>(fn)();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return out;
}

}  // namespace zandrel_test
