// Whole-file reads that tell "does not exist" apart from every other failure, and atomic
// replacement through a same-folder temporary and rename(2), which is atomic within one file
// system: a reader sees either the old file or the new one, never a truncated mix.
#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;

// The kernel refuses longer paths anyway; refusing here gives the message the user sees.
constexpr size_t k_max_path_bytes = PATH_MAX - 1;
// Links followed before giving up, as the kernel's own limit.
constexpr int k_max_link_hops = 40;
// Bytes of the target's name kept in the temporary's name, so it stays under NAME_MAX.
constexpr size_t k_temp_name_prefix_bytes = 96;
constexpr int k_temp_name_attempts = 32;

std::string errno_text(int e) { return std::strerror(e); }

bool path_too_long(const fs::path& path, std::string& err) {
  if (path.native().size() <= k_max_path_bytes) return false;
  err = fmt::format("path too long ({} bytes, limit {}): '{}'", path.native().size(),
                    k_max_path_bytes, path.native());
  return true;
}

uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Distinct across threads (counter), processes (pid) and runs (seed); O_EXCL settles the rest.
std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    uint64_t s = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device rd;
      s ^= (static_cast<uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
      // No entropy source: the clock, pid and counter still make names distinct.
    }
    return s;
  }();
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return fmt::format("{:016x}", mix64(seed ^ mix64(n) ^ (static_cast<uint64_t>(getpid()) << 40)));
}

// The file a write to path really replaces: symbolic links are followed (relative targets
// against the link's folder), so the link itself survives the rename.
bool resolve_links(const fs::path& path, fs::path& dest, std::string& err) {
  dest = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == k_max_link_hops) {
      err = fmt::format("cannot write '{}': {}", path.native(), errno_text(ELOOP));
      return false;
    }
    std::error_code ec;
    fs::path target = fs::read_symlink(dest, ec);
    if (ec) {
      err = fmt::format("cannot read link '{}': {}", dest.native(), ec.message());
      return false;
    }
    dest = target.is_absolute() ? target : dest.parent_path() / target;
    if (path_too_long(dest, err)) return false;
  }
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; a failure here cannot undo it, so it is not reported.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

}  // namespace

FileReadStatus read_file_bytes(const fs::path& path, std::string& out, std::string& err) {
  out.clear();
  if (path_too_long(path, err)) return FileReadStatus::failed;
  // O_NONBLOCK: a FIFO in place of the file must not hang the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return FileReadStatus::missing;
    err = fmt::format("cannot open '{}': {}", path.native(), errno_text(e));
    return FileReadStatus::failed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = fmt::format("cannot read '{}': {}", path.native(), errno_text(errno));
    ::close(fd);
    return FileReadStatus::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    err = fmt::format("cannot read '{}': {}", path.native(),
                      S_ISDIR(st.st_mode) ? errno_text(EISDIR) : "not a regular file");
    ::close(fd);
    return FileReadStatus::failed;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = fmt::format("cannot read '{}': {}", path.native(), errno_text(errno));
      ::close(fd);
      return FileReadStatus::failed;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  out = std::move(bytes);
  return FileReadStatus::ok;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes, std::string& err) {
  if (path.empty()) {
    err = "cannot write a file with an empty path";
    return false;
  }
  if (path_too_long(path, err)) return false;
  fs::path dest;
  if (!resolve_links(path, dest, err)) return false;

  // Keep the replaced file's permission bits; refuse to replace a folder.
  struct stat old_st;
  const bool replacing = ::stat(dest.c_str(), &old_st) == 0;
  if (replacing && S_ISDIR(old_st.st_mode)) {
    err = fmt::format("cannot write '{}': {}", dest.native(), errno_text(EISDIR));
    return false;
  }

  const fs::path folder = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  const std::string name = dest.filename().native();
  const std::string stem = name.substr(0, k_temp_name_prefix_bytes);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < k_temp_name_attempts && fd < 0; ++attempt) {
    temp = folder / ("." + stem + ".tmp-" + unique_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err = fmt::format("cannot create a temporary file in '{}': {}", folder.native(),
                      errno_text(errno));
    return false;
  }

  const char* step = nullptr;
  int cause = 0;
  if (replacing && ::fchmod(fd, old_st.st_mode & 07777) != 0) {
    step = "cannot set permissions of";
  } else if (!write_all(fd, bytes)) {
    step = "cannot write";
  } else if (::fsync(fd) != 0) {
    step = "cannot flush";
  }
  if (step != nullptr) cause = errno;
  // close() is checked even after a failure above: it may report a deferred write error.
  if (::close(fd) != 0 && step == nullptr) {
    step = "cannot close";
    cause = errno;
  }
  if (step == nullptr && ::rename(temp.c_str(), dest.c_str()) != 0) {
    err = fmt::format("cannot replace '{}': {}", dest.native(), errno_text(errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (step != nullptr) {
    err = fmt::format("{} '{}': {}", step, dest.native(), errno_text(cause));
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(folder);
  return true;
}

}  // namespace ZandrelV4
