// Whole-file reads that tell "does not exist" apart from every other failure; atomic replacement
// is the C writer of atomic_write.c, shared with the runtime's C modules.
#include "atomic_file.h"

#include "atomic_write.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ZandrelV4 {
namespace {

namespace fs = std::filesystem;

// The kernel refuses longer paths anyway; refusing here gives the message the user sees.
constexpr size_t k_max_path_bytes = PATH_MAX - 1;

std::string errno_text(int e) { return std::strerror(e); }

bool path_too_long(const fs::path& path, std::string& err) {
  if (path.native().size() <= k_max_path_bytes) return false;
  err = fmt::format("path too long ({} bytes, limit {}): '{}'", path.native().size(),
                    k_max_path_bytes, path.native());
  return true;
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
  char* cause = nullptr;
  if (zandrel_write_file_atomic(path.c_str(), bytes.data(), bytes.size(), &cause) == 0) return true;
  err = cause != nullptr ? cause : "cannot write '" + path.native() + "'";
  std::free(cause);
  return false;
}

}  // namespace ZandrelV4
