/* The one folder the debug server writes into. A requested name is a plain file name
 * ([A-Za-z0-9._-]+, not "." or ".."); the file is written whole under a unique temporary name in
 * the folder, flushed, closed with the result checked and renamed over the target, so a failed
 * write leaves no partial file. Links are never followed: the folder is opened with O_NOFOLLOW and
 * a target that is a symbolic link is refused. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug_internal.h"

static char s_out_dir[4096];

int dbg_out_set_dir(const char* dir, char* why, size_t why_size) {
    if (!dir || !*dir) {
        snprintf(why, why_size, "no output folder");
        return 0;
    }
    if (strlen(dir) >= sizeof s_out_dir) {
        snprintf(why, why_size, "output folder path too long: %s", dir);
        return 0;
    }
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
        snprintf(why, why_size, "cannot create %s: %s", dir, strerror(errno));
        return 0;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        snprintf(why, why_size, "cannot use %s as its output folder: %s", dir, strerror(errno));
        return 0;
    }
    close(fd);
    snprintf(s_out_dir, sizeof s_out_dir, "%s", dir);
    return 1;
}

int dbg_out_path(const char* name, char* out, size_t size) {
    if (!s_out_dir[0]) return 0;
    const int n = snprintf(out, size, "%s/%s", s_out_dir, name);
    return n > 0 && (size_t)n < size;
}

int dbg_out_take_name(int id, const char* req, char* name, size_t size) {
    json_get_str(req, "path", name, size);
    const char* bad = dbg_out_check_name(name);
    if (bad) {
        dbg_refuse(id, bad);
        return 0;
    }
    return 1;
}

void dbg_out_reply_file(int id, const char* err, const char* name, int entries) {
    if (err) {
        dbg_refuse(id, err);
        return;
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, esc,
                          entries);
}

const char* dbg_out_check_name(const char* name) {
    if (!name || !*name) return "missing path";
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strlen(name) > 128)
        return "path must be a plain file name inside the debug output folder";
    for (const char* p = name; *p; ++p) {
        char c = *p;
        int ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
        if (!ok) return "path must be a plain file name inside the debug output folder";
    }
    return NULL;
}

/* The folder, opened without following a link; -1 when it cannot be. */
static int open_out_dir(void) {
    if (!s_out_dir[0]) return -1;
    return open(s_out_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* NULL when `name` may be (re)placed in the folder: absent, or a regular file. */
static const char* target_refusal(int dfd, const char* name) {
    struct stat st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return "cannot open file"; /* a link, folder or device is never written through */
    return NULL;
}

const char* dbg_out_check_target(const char* name) {
    const char* bad = dbg_out_check_name(name);
    if (bad) return bad;
    int dfd = open_out_dir();
    if (dfd < 0) return "cannot open file";
    bad = target_refusal(dfd, name);
    close(dfd);
    return bad;
}

const char* dbg_out_write(const char* name, const void* bytes, size_t len) {
    /* Temporaries of this process differ by the counter, from other processes by the pid;
     * O_EXCL settles the rest. The presenter's screenshots are written from the main thread. */
    static unsigned s_temp_counter;
    const char* bad = dbg_out_check_name(name);
    if (bad) return bad;
    int dfd = open_out_dir();
    if (dfd < 0) return "cannot open file";
    bad = target_refusal(dfd, name);
    if (bad) {
        close(dfd);
        return bad;
    }
    char tmp[192];
    const char* err = NULL;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const unsigned n = __atomic_fetch_add(&s_temp_counter, 1u, __ATOMIC_RELAXED);
        snprintf(tmp, sizeof tmp, ".%s.%ld.%u.tmp", name, (long)getpid(), n);
        fd = openat(dfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        close(dfd);
        return "cannot open file";
    }
    const char* p = bytes;
    size_t left = len;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = "cannot write file";
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    if (!err && fsync(fd) != 0) err = "cannot write file";
    if (close(fd) != 0 && !err) err = "cannot write file";
    /* A rename replaces whatever took the name meanwhile (a link included); it never writes
     * through it. */
    if (!err && renameat(dfd, tmp, dfd, name) != 0) err = "cannot write file";
    if (err) unlinkat(dfd, tmp, 0);
    close(dfd);
    return err;
}
