/* See user_file.h. */
#define _GNU_SOURCE
#include "user_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Called only once S_ISREG has failed, so the last return covers whatever type is left; a regular
   file passed here would be misdescribed. */
static const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int zandrel_user_file_open(const char* path, char* why, size_t why_size) {
  if (why && why_size) why[0] = '\0';
  if (!path || !*path) {
    if (why && why_size) snprintf(why, why_size, "no file named");
    errno = ENOENT;
    return -1;
  }
  /* Non-blocking only for the open itself: a FIFO with no writer would otherwise wait here. */
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    /* errno is saved first because the calls that build the message may change it, and callers
       read it after the -1. */
    const int e = errno;
    if (why && why_size) snprintf(why, why_size, "cannot open '%s': %s", path, strerror(e));
    errno = e;
    return -1;
  }
  struct stat st;
  /* The type is taken from the open descriptor, not the path, so it describes the very file that
     will be read even if the path is replaced meanwhile. */
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    if (why && why_size) snprintf(why, why_size, "cannot read '%s': %s", path, strerror(e));
    errno = e;
    return -1;
  }
  /* A folder gets this far because a read-only open of one succeeds. */
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (why && why_size)
      snprintf(why, why_size, "'%s' is %s, not a file", path, kind_of(st.st_mode));
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    close(fd);
    if (why && why_size) snprintf(why, why_size, "cannot read '%s': %s", path, strerror(e));
    errno = e;
    return -1;
  }
  return fd;
}

FILE* zandrel_user_file_fopen(const char* path, char* why, size_t why_size) {
  const int fd = zandrel_user_file_open(path, why, why_size);
  if (fd < 0) return NULL;
  FILE* f = fdopen(fd, "rb");
  /* On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
     close. */
  if (!f) {
    const int e = errno;
    close(fd);
    if (why && why_size) snprintf(why, why_size, "cannot read '%s': %s", path, strerror(e));
    errno = e;
  }
  return f;
}

int zandrel_path_component_ok(const char* value, size_t max_length) {
  if (!value) return 0;
  const size_t n = strlen(value);
  if (n == 0 || n > max_length) return 0;
  /* Only these two exact names are refused: "..a" or ".cfg" passes. */
  if (strcmp(value, ".") == 0 || strcmp(value, "..") == 0) return 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = value[i];
    /* Explicit ranges keep the result independent of the locale; '/' and every byte of a
       multi-byte UTF-8 character fail. */
    const int ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
    if (!ok) return 0;
  }
  return 1;
}
