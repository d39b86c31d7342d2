// A job's child program: started from an argument vector (no shell) in a process group of its
// own, registered with the job so that closing the launcher ends it and everything it started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"

extern "C" int launcher_job_run_child(const char* const* argv) {
  if (!argv || !argv[0] || !argv[0][0]) return -1;
  if (launcher_job_ending()) return -1;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    std::fprintf(stderr, "launcher: %s could not be prepared\n", argv[0]);
    return -1;
  }
  // The group is made by the spawn itself, so it exists before the child runs any code.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "launcher: %s could not be started: %s\n", argv[0], std::strerror(rc));
    return -1;
  }
  const bool kept = launcher_job_register_child(pid) != 0;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (kept) launcher_job_register_child(0);
  if (!kept || r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
