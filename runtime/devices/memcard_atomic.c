/* Atomic whole-file replacement for memory-card images: unique temporary beside the target
 * (mkstemp), full write, fsync, checked close, rename. The old file survives any failure. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memcard_files.h"

int memcard_write_file_atomic(const char* path, const uint8_t* data, uint32_t length) {
    if (!path || !path[0]) {
        errno = EINVAL;
        return -1;
    }
    size_t n = strlen(path);
    char* tmp = (char*)malloc(n + 16);
    if (!tmp) return -1;
    snprintf(tmp, n + 16, "%s.tmp.XXXXXX", path);
    int fd = mkstemp(tmp);
    if (fd < 0) {
        free(tmp);
        return -1;
    }
    /* Keep the permission bits of the card being replaced; a new card gets 0666 less umask. */
    struct stat st;
    if (stat(path, &st) == 0) {
        (void)fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    uint32_t done = 0;
    int err = 0;
    while (done < length) {
        ssize_t w = write(fd, data + done, length - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += (uint32_t)w;
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp, path) != 0) err = errno;
    if (err) {
        unlink(tmp);
        free(tmp);
        errno = err;
        return -1;
    }
    free(tmp);
    return 0;
}
