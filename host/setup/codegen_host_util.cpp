// The setup host's state and small helpers: paths, one-line files, PATH look-up and child
// processes (always argument vectors; no shell ever sees a path). Each child runs in a process
// group of its own, registered with the launcher's job, so closing the launcher ends it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_write.h"
#include "codegen_host_internal.h"
#include "launcher_model.h"

// Holds the setup host's one shared state object and the helpers around it. The path helpers work
// on plain strings and report failure by an empty string or false. Child processes all go through
// ch_run_chunks, which spawns, reads the output and waits; ch_run cuts that output into lines, and
// ch_run_quiet drops it. The state object is created on the first call of ch_state and the same
// reference comes back each time.
CodegenHostState& ch_state() {
  static CodegenHostState s;
  return s;
}

const char* ch_text(const char* value, const char* fallback) {
  return value && value[0] ? value : fallback;
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// The result is built in a local string, so out may be the same object as left or right and keeps
// its old value on failure. The length must stay below limit, which leaves room for a terminating
// NUL in a buffer of that size.
bool ch_join(std::string& out, const std::string& left, const std::string& right, size_t limit) {
  std::string r = left;
  if (!r.empty() && !is_sep(r.back())) r += '/';
  r += right;
  if (r.size() >= limit) return false;
  out = r;
  return true;
}

// Trailing separators go first, then the last name, then the separators before it: "/a/b/" becomes
// "/a/b", "/a/" and at last "/a". A bare name such as "x" leaves nothing and gives ".".
std::string ch_dirname(const std::string& path) {
  std::string p = path;
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  while (!p.empty() && !is_sep(p.back())) p.pop_back();
  while (!p.empty() && is_sep(p.back())) p.pop_back();
  return p.empty() ? "." : p;
}

std::string ch_basename(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && is_sep(p.back())) p.pop_back();
  size_t at = p.find_last_of("/\\");
  return at == std::string::npos ? p : p.substr(at + 1);
}

bool ch_is_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ch_is_dir(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads at most max bytes of the first line and trims blanks at its end. A missing file and a
// blank first line both return false and leave out as it was, so a caller can preset a default.
bool ch_read_line(const std::string& path, std::string& out, size_t max) {
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string line;
  int c;
  while (line.size() < max && (c = std::fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
  std::fclose(f);
  while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
  if (line.empty()) return false;
  out = line;
  return true;
}

void ch_write_line(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  // Empty text means "no value": the file is removed, and one that is already gone is not an
  // error. This pairs with ch_read_line, which reports a missing file as false.
  if (text.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "zandrel-codegen: cannot remove %s: %s\n", path.c_str(),
                   std::strerror(errno));
    return;
  }
  const std::string body = text + "\n";
  char* err = nullptr;
  if (zandrel_write_file_atomic(path.c_str(), body.data(), body.size(), &err) != 0) {
    std::fprintf(stderr, "zandrel-codegen: cannot write %s: %s\n", path.c_str(),
                 err ? err : "write failed");
    std::free(err);
  }
}

void ch_mkdir_p(const std::string& path) {
  if (path.empty() || path.size() >= 1400) return;
  // Creates each prefix that ends at a slash, then the whole path: "/a/b" makes "/a" at i = 2 and
  // "/a/b" at i = 4. Starting at 1 skips the empty prefix before a leading slash. Failure is
  // silent, so callers must test the folder themselves.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return;
    // EEXIST is also what mkdir reports for a plain file of that name, so the type is checked
    // before going deeper.
    if (!ch_is_dir(part)) return;
  }
}

std::string ch_program_dir() {
  // Inside an AppImage, /proc/self/exe points into the temporary mount, so the folder of the
  // AppImage file itself is preferred.
  const std::string appimage = ch_getenv("APPIMAGE");
  if (ch_is_file(appimage)) return ch_dirname(appimage);
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result; the buffer size passed above keeps one byte free for
  // this.
  buf[n] = '\0';
  return ch_dirname(buf);
}

std::string ch_find_on_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const std::string path = ch_getenv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    std::string candidate;
    // Empty PATH entries are skipped here, although a shell would read them as the current folder.
    if (!dir.empty() && ch_join(candidate, dir, name, PATH_MAX) && ch_is_file(candidate) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

std::string ch_getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool ch_env_flag(const char* name) {
  const std::string v = ch_getenv(name);
  // Judged by the first character alone: unset, empty and "0" are off, while "1" and even "false"
  // are on.
  return !v.empty() && v[0] != '0';
}

// Returns the child's exit code, 1 when a signal ended it, or -1 when it could not be started,
// could not be waited for or was cancelled. In the last three cases errno_out, if given, receives
// the reason, with ECANCELED for a cancelled run. An empty argv returns -1 without setting it.
int ch_run_chunks(const std::vector<std::string>& argv,
                  const std::function<bool(const char*, size_t)>& on_chunk, bool merge_stderr,
                  const std::vector<std::string>& env_extra, int* errno_out) {
  if (argv.empty()) return -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (errno_out) *errno_out = errno;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    bool replaced = false;
    // The comparison covers the name and its '=', so an extra "PATH=/x" replaces "PATH=/usr/bin"
    // (5 characters compared) but leaves "PATHEXT=1" alone.
    for (const std::string& x : env_extra)
      if (eq &&
          x.compare(0, static_cast<size_t>(eq - *e) + 1, *e, static_cast<size_t>(eq - *e) + 1) == 0)
        replaced = true;
    if (!replaced) env_store.emplace_back(*e);
  }
  for (const std::string& x : env_extra) env_store.push_back(x);
  // Pointers are taken only after env_store has stopped growing, since a reallocation would move
  // the strings and leave them dangling.
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A launcher that is ending the job starts nothing more.
  if (launcher_job_ending()) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (errno_out) *errno_out = ECANCELED;
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (merge_stderr)
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Outside the terminal's foreground group a read of the terminal would stop the child.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The group is made by the spawn itself, so it exists before the child runs any code, and
  // everything the child starts (the recompiler, cmake, the compilers) belongs to it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid the group id, which is why kill(-pid) below reaches the
  // child and its descendants in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // A program given by name is looked up in the (possibly updated) PATH in-process first.
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    const std::string found = ch_find_on_path(program);
    if (!found.empty()) program = found;
  }
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), envp.data());
  // The parent's copy of the write end has to be closed as well, or the read loop would never see
  // the end of the output.
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    if (errno_out) *errno_out = rc;
    return -1;
  }
  // A close that began since has already ended the group; the output still ends and the run
  // counts as cancelled.
  const bool kept = launcher_job_register_child(pid) != 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Without a callback the output is still drained, so a child that prints a lot cannot block on
    // a full pipe.
    if (on_chunk && !on_chunk(buf, static_cast<size_t>(n))) {
      // The reader has seen enough: the child's whole group goes.
      ::kill(-pid, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  // Saved at once, because the unregister call below may change errno.
  const int wait_errno = errno;
  if (kept) launcher_job_register_child(0);
  if (r < 0 || !kept || launcher_job_ending()) {
    if (errno_out) *errno_out = r < 0 ? wait_errno : ECANCELED;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;
}

int ch_run(const std::vector<std::string>& argv,
           const std::function<void(const std::string&)>& on_line,
           const std::vector<std::string>& env_extra, int* errno_out, bool merge_stderr) {
  std::string pending;
  // Keeps the unfinished tail in pending between chunks: "ab\nc" followed by "d\n" yields "ab" and
  // then "cd". It returns true each time, so ch_run never cuts a child short.
  auto split = [&](const char* data, size_t n) {
    pending.append(data, n);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 16383) line.resize(16383);
      if (on_line) on_line(line);
    }
    return true;
  };
  const int status = ch_run_chunks(argv, split, merge_stderr, env_extra, errno_out);
  // A last line without a newline is delivered too, even when the run failed.
  if (!pending.empty() && on_line) {
    while (!pending.empty() && pending.back() == '\r') pending.pop_back();
    on_line(pending);
  }
  return status;
}

int ch_run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
  return ch_run(argv, nullptr, env_extra);
}
