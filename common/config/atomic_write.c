/* Atomic whole-file replacement through a same-folder temporary and rename(2), which is atomic
 * within one file system: a reader sees either the old file or the new one, never a truncated mix.
 * Compiled into the configuration library and into the runtime's devices library, so every file
 * that matters goes through this one piece of code. */
#define _GNU_SOURCE
#include "atomic_write.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The kernel refuses longer paths anyway; refusing here gives the message the user sees. */
#define AW_MAX_PATH_BYTES (PATH_MAX - 1)
/* Links followed before giving up, as the kernel's own limit. */
#define AW_MAX_LINK_HOPS 40
#define AW_TEMP_PREFIX_BYTES ZANDREL_ATOMIC_TEMP_NAME_BYTES
#define AW_TEMP_ATTEMPTS 32
/* The temporary's name: "." + target + ".tmp-" + 16 hex digits. */
#define AW_TEMP_TAG ".tmp-"
#define AW_TEMP_HEX_DIGITS 16

static void set_err(char** err, const char* fmt, ...) {
  if (!err) return;
  va_list ap;
  va_start(ap, fmt);
  if (vasprintf(err, fmt, ap) < 0) *err = NULL;
  va_end(ap);
}

static int path_too_long(const char* path, char** err) {
  size_t n = strlen(path);
  if (n <= AW_MAX_PATH_BYTES) return 0;
  set_err(err, "path too long (%zu bytes, limit %d): '%s'", n, AW_MAX_PATH_BYTES, path);
  return 1;
}

static uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

/* Distinct across threads (counter), processes (pid) and runs (seed); O_EXCL settles the rest. */
static uint64_t unique_suffix(void) {
  static uint64_t counter;
  static uint64_t seed;
  uint64_t s = __atomic_load_n(&seed, __ATOMIC_RELAXED);
  if (s == 0) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    s = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    uint64_t r = 0;
    /* No entropy source: the clock, pid and counter still make names distinct. */
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) == (ssize_t)sizeof r) s ^= r;
    s |= 1;
    __atomic_store_n(&seed, s, __ATOMIC_RELAXED);
  }
  uint64_t n = __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
  return mix64(s ^ mix64(n) ^ ((uint64_t)getpid() << 40));
}

/* Joins a link target onto the folder of the link (a relative target is read from there). */
static char* join_target(const char* link, const char* target) {
  char* out = NULL;
  if (target[0] == '/') return strdup(target);
  const char* slash = strrchr(link, '/');
  if (!slash) return strdup(target);
  if (asprintf(&out, "%.*s/%s", (int)(slash - link), link, target) < 0) return NULL;
  return out;
}

/* The file a write to path really replaces: symbolic links are followed, so the link itself
 * survives the rename. Returns a malloc'd path, or NULL with *err set. */
static char* resolve_links(const char* path, char** err) {
  char* dest = strdup(path);
  if (!dest) {
    set_err(err, "cannot write '%s': %s", path, strerror(ENOMEM));
    return NULL;
  }
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(dest, &st) != 0 || !S_ISLNK(st.st_mode)) return dest;
    if (hops == AW_MAX_LINK_HOPS) {
      set_err(err, "cannot write '%s': %s", path, strerror(ELOOP));
      free(dest);
      return NULL;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(dest, target, sizeof target - 1);
    if (n < 0) {
      set_err(err, "cannot read link '%s': %s", dest, strerror(errno));
      free(dest);
      return NULL;
    }
    target[n] = '\0';
    char* next = join_target(dest, target);
    free(dest);
    if (!next) {
      set_err(err, "cannot write '%s': %s", path, strerror(ENOMEM));
      return NULL;
    }
    dest = next;
    if (path_too_long(dest, err)) {
      free(dest);
      return NULL;
    }
  }
}

static int write_all(int fd, const unsigned char* p, size_t left) {
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    left -= (size_t)n;
  }
  return 0;
}

/* Makes the rename itself durable; a failure here cannot undo it, so it is not reported. */
static void sync_folder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  (void)close(fd);
}

int zandrel_write_file_atomic(const char* path, const void* bytes, size_t length, char** err) {
  if (err) *err = NULL;
  if (!path || !path[0]) {
    set_err(err, "cannot write a file with an empty path");
    return -1;
  }
  if (path_too_long(path, err)) return -1;
  char* dest = resolve_links(path, err);
  if (!dest) return -1;

  /* Keep the replaced file's permission bits; refuse to replace a folder. */
  struct stat old_st;
  int replacing = stat(dest, &old_st) == 0;
  if (replacing && S_ISDIR(old_st.st_mode)) {
    set_err(err, "cannot write '%s': %s", dest, strerror(EISDIR));
    free(dest);
    return -1;
  }

  const char* slash = strrchr(dest, '/');
  char* folder = NULL;
  const char* name = dest;
  if (slash) {
    folder = slash == dest ? strdup("/") : strndup(dest, (size_t)(slash - dest));
    name = slash + 1;
  } else {
    folder = strdup(".");
  }
  char* temp = NULL;
  int fd = -1;
  int open_errno = ENOMEM;
  for (int attempt = 0; folder && attempt < AW_TEMP_ATTEMPTS && fd < 0; ++attempt) {
    free(temp);
    temp = NULL;
    if (asprintf(&temp, "%s/.%.*s" AW_TEMP_TAG "%016llx", folder, AW_TEMP_PREFIX_BYTES, name,
                 (unsigned long long)unique_suffix()) < 0) {
      temp = NULL;
      break;
    }
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    open_errno = errno;
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    set_err(err, "cannot create a temporary file in '%s': %s", folder ? folder : dest,
            strerror(open_errno));
    free(temp);
    free(folder);
    free(dest);
    return -1;
  }

  const char* step = NULL;
  int cause = 0;
  if (replacing && fchmod(fd, old_st.st_mode & 07777) != 0) {
    step = "cannot set permissions of";
  } else if (write_all(fd, (const unsigned char*)bytes, length) != 0) {
    step = "cannot write";
  } else if (fsync(fd) != 0) {
    step = "cannot flush";
  }
  if (step) cause = errno;
  /* close() is checked even after a failure above: it may report a deferred write error. */
  if (close(fd) != 0 && !step) {
    step = "cannot close";
    cause = errno;
  }
  int rc = 0;
  if (!step && rename(temp, dest) != 0) {
    set_err(err, "cannot replace '%s': %s", dest, strerror(errno));
    rc = -1;
  } else if (step) {
    set_err(err, "%s '%s': %s", step, dest, strerror(cause));
    rc = -1;
  }
  if (rc != 0) {
    unlink(temp);
  } else {
    sync_folder(folder);
  }
  free(temp);
  free(folder);
  free(dest);
  return rc;
}

/* The target part of one of the writer's temporary names, or 0 when the name is not one. */
static int temp_target(const char* name, char* target, size_t size) {
  const size_t n = strlen(name), tail = strlen(AW_TEMP_TAG) + AW_TEMP_HEX_DIGITS;
  if (name[0] != '.' || n < 2 + tail || n - 1 - tail >= size) return 0;
  const char* tag = name + n - tail;
  if (strncmp(tag, AW_TEMP_TAG, strlen(AW_TEMP_TAG)) != 0) return 0;
  for (const char* h = tag + strlen(AW_TEMP_TAG); *h; ++h)
    if (!((*h >= '0' && *h <= '9') || (*h >= 'a' && *h <= 'f'))) return 0;
  memcpy(target, name + 1, n - 1 - tail);
  target[n - 1 - tail] = '\0';
  return 1;
}

int zandrel_remove_stale_temporaries(const char* folder,
                                     int (*owned)(const char* target, void* ctx), void* ctx,
                                     unsigned min_age_seconds) {
  if (!folder || !folder[0] || !owned) return -1;
  DIR* d = opendir(folder);
  if (!d) return -1;
  const int fd = dirfd(d);
  const time_t now = time(NULL);
  int removed = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    char target[NAME_MAX + 1];
    if (!temp_target(e->d_name, target, sizeof target) || !owned(target, ctx)) continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (min_age_seconds && (st.st_mtime > now || (uint64_t)(now - st.st_mtime) < min_age_seconds))
      continue;
    if (unlinkat(fd, e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}
