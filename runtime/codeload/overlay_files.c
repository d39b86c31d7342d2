/* The overlay cache's file layer: shard file names, the segment and tier a path names, canonical
 * paths, folder scans, and the trusted library open that every shard and BIOS module goes
 * through. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "overlay_internal.h"
#include "psx_sha256.h"

/* Turns shard file names and folder names into region, CRC, segment and tier, scans cache folders
   for files that fit the name grammar, and opens libraries after checking where they lie and who
   can write them. An open resolves both paths, checks the folders, checks the file through its
   descriptor, copies and hashes it, and only then loads the copy. Symbol lookups work on the
   handle this returns. Failures come back as 0 or NULL, and the open also puts a reason into the
   caller's buffer. Messages from the loader share one static buffer that holds just the latest. */
static char s_last_msg[256];

/* Each message replaces the one before, and text beyond 255 characters is cut off. */
void ovl_msg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(s_last_msg, sizeof s_last_msg, format, args);
    va_end(args);
}

/* The pointer refers to the static buffer: its text changes with the next ovl_msg, and the caller
   must not free it. */
const char* overlay_loader_last_msg(void) { return s_last_msg; }

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

/* Reads exactly eight digits of either case and stops at the first other character. A string that
   ends early is therefore not read past its terminator, and out is left alone. */
static int hex_group(const char* s, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = (uint32_t)(c - 'A' + 10);
        else
            return 0;
        v = (v << 4) | d;
    }
    if (out) *out = v;
    return 1;
}

/* Accepts two or three groups of eight hex digits. For example, 00010000_1A2B3C4D.so gives region
   0x00010000 and CRC 0x1A2B3C4D. A third group must be valid hex but is not returned. The outputs
   are written only when the whole name fits. */
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* region_crc) {
    if (!name) return 0;
    const size_t n = strlen(name);
    /* The lengths are 8+1+8+3 and 8+1+8+1+8+3. Checking them first makes the fixed positions used
       below valid. */
    if (n != 20 && n != 29) return 0;
    if (strcmp(name + n - 3, ".so") != 0 || name[8] != '_') return 0;
    uint32_t r, c;
    if (!hex_group(name, &r) || !hex_group(name + 9, &c)) return 0;
    if (n == 29 && (name[17] != '_' || !hex_group(name + 18, NULL))) return 0;
    if (region) *region = r;
    if (region_crc) *region_crc = c;
    return 1;
}

/* Only the folder directly above the file counts: cache/seg-kseg1/x.so gives 0xA0000000. Other
   names, a missing folder and a null path give 0x80000000. */
uint32_t psx_overlay_path_segment(const char* path) {
    if (!path) return 0x80000000u;
    const char* end = path + strlen(path);
    const char* slash = end;
    while (slash > path && slash[-1] != '/' && slash[-1] != '\\') --slash;
    if (slash == path) return 0x80000000u; /* no folder */
    const char* folder_end = slash - 1;
    const char* folder = folder_end;
    while (folder > path && folder[-1] != '/' && folder[-1] != '\\') --folder;
    const size_t len = (size_t)(folder_end - folder);
    /* Comparing the length as well keeps a longer name that merely starts this way from matching. */
    if (len == 9 && strncasecmp(folder, "seg-kuseg", 9) == 0) return 0x00000000u;
    if (len == 9 && strncasecmp(folder, "seg-kseg1", 9) == 0) return 0xA0000000u;
    return 0x80000000u;
}

/* Looks at all path components, the file name included. gcc outranks tcc wherever it stands, so it
   ends the search at once, while tcc is only noted. A null path gives 0. */
int psx_overlay_path_tier(const char* path) {
    int rank = 0;
    const char* p = path;
    while (p && *p) {
        const char* q = p;
        while (*q && *q != '/' && *q != '\\') ++q;
        const size_t len = (size_t)(q - p);
        if (len == 3 && strncasecmp(p, "gcc", 3) == 0) return 2;
        if (len == 3 && strncasecmp(p, "tcc", 3) == 0) rank = 1;
        p = *q ? q + 1 : q;
    }
    return rank;
}

/* The path must exist, because realpath resolves it on disk. The output is written only when the
   result fits with its terminator, so a failure leaves it unchanged. */
int overlay_path_canonicalize(const char* path, char* out, size_t size) {
    if (!path || !*path || !out || size <= 1) return 0;
    char work[4096];
    if (!realpath(path, work)) return 0;
    const size_t n = strlen(work);
    if (n + 1 > size) return 0;
    memcpy(out, work, n + 1);
    return 1;
}

/* Returns how many files fit, counting the one at which a non-zero callback result stopped the
   scan. A folder that cannot be opened gives 0, just like an empty one. */
int psx_overlay_posix_scan_cache_dir(const char* folder, PsxOverlayScanFn callback, void* context) {
    DIR* dir = folder ? opendir(folder) : NULL;
    if (!dir) return 0;
    int count = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        PsxOverlayCacheFile file;
        if (!psx_overlay_cache_name_parse(e->d_name, &file.region, &file.region_crc)) continue;
        const int n = snprintf(file.path, sizeof file.path, "%s/%s", folder, e->d_name);
        if (n < 0 || (size_t)n >= sizeof file.path) continue;
        struct stat st;
        /* stat follows links, so a link to a regular file is accepted here. */
        if (stat(file.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        memcpy(file.name, e->d_name,
               strlen(e->d_name) + 1); /* 20 or 29 characters: the grammar held */
        file.mtime = (int64_t)st.st_mtime;
        ++count;
        if (callback && callback(&file, context) != 0) break;
    }
    closedir(dir);
    return count;
}

/* One match is enough to answer the question, so the scan is stopped at once. */
static int count_first_shard(const PsxOverlayCacheFile* file, void* context) {
    (void)file;
    *(int*)context = 1;
    return 1;
}

/* Looks for a folder starting with cg, other than own_tag, that holds at least one shard. If
   several do, the first in directory order is reported. */
int psx_overlay_posix_find_other_cache_tag(const char* tier_folder, const char* own_tag, char* out,
                                           size_t out_size) {
    DIR* dir = tier_folder ? opendir(tier_folder) : NULL;
    if (!dir) return 0;
    int found = 0;
    struct dirent* e;
    while (!found && (e = readdir(dir)) != NULL) {
        if (strncmp(e->d_name, "cg", 2) != 0 || (own_tag && strcmp(e->d_name, own_tag) == 0))
            continue;
        char sub[1024];
        const int n = snprintf(sub, sizeof sub, "%s/%s", tier_folder, e->d_name);
        if (n < 0 || (size_t)n >= sizeof sub) continue;
        int any = 0;
        psx_overlay_posix_scan_cache_dir(sub, count_first_shard, &any);
        if (!any) continue;
        if (out && out_size) snprintf(out, out_size, "%s", e->d_name);
        found = 1;
    }
    closedir(dir);
    return found;
}

/* ---- Trusted library open ---- */

static void set_error(char* error, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
static void set_error(char* error, size_t size, const char* format, ...) {
    if (!error || !size) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

/* Owned by this user and writable by nobody else. */
static int private_to_user(const struct stat* st) {
    /* Mode 0755 passes and 0775 does not, because of its group write bit. The effective user is
       the one compared. */
    return st->st_uid == geteuid() && (st->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/* Called after the digest check and before the load, when the file's own descriptor is already
   closed. */
void (*g_ovl_trusted_open_checked_hook)(const char* path);

/* Copies the file behind fd into a new sealed memory file, hashing exactly the bytes copied; the
 * memory file's descriptor, or -1. */
static int copy_sealed(int fd, uint8_t digest[32]) {
    const int mem = memfd_create("zandrel-library", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mem < 0) return -1;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buf[65536];
    for (;;) {
        /* The number of bytes hashed so far is also the read offset, so hashing and copying cannot
           drift apart. */
        const ssize_t n = pread(fd, buf, sizeof buf, (off_t)ctx.total_len);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(mem);
            return -1;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(mem, buf + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            /* A write may take only part of the data, which the loop continues. A result of 0
               counts as failure, since retrying it could go on forever. */
            if (w <= 0) {
                close(mem);
                return -1;
            }
            done += w;
        }
        psx_sha256_update(&ctx, buf, (uint64_t)n);
    }
    psx_sha256_final(&ctx, digest);
    /* Sealing must follow the last write. It fixes size and contents, and the last seal keeps the
       others from being changed. */
    if (fcntl(mem, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(mem);
        return -1;
    }
    return mem;
}

/* Every folder from the trusted root down to the one holding the file (canonical paths, so no
 * links) belongs to this user and is writable by nobody else. */
static int folders_private(const char* canon, size_t root_len, char* error, size_t error_size) {
    const char* last = strrchr(canon, '/');
    char folder[4096];
    /* Starts at the root itself and adds one component per round. For /srv/cache/gcc/a.so with a
       root length of 10 it checks /srv/cache and then /srv/cache/gcc. */
    for (size_t end = root_len > 1 ? root_len : 1;;) {
        memcpy(folder, canon, end);
        folder[end] = '\0';
        struct stat st;
        /* lstat does not follow links, so a folder replaced by a link after the path was resolved
           fails the directory test. */
        if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || !private_to_user(&st)) {
            set_error(error, error_size,
                      "folder %s is not owned by this user or is writable by others", folder);
            return 0;
        }
        if (canon + end >= last) return 1;
        const char* next = strchr(canon + end + 1, '/');
        end = (size_t)(next - canon);
    }
}

/* Returns a library handle, or NULL with the reason in error. A null expected_sha256 skips the
   digest comparison but none of the other checks. */
void* psx_overlay_trusted_library_open(const char* root, const char* path,
                                       const uint8_t expected_sha256[32], char* error,
                                       size_t error_size) {
    char canon_root[4096], canon[4096];
    if (!root || !overlay_path_canonicalize(root, canon_root, sizeof canon_root)) {
        set_error(error, error_size, "library root %s does not resolve", root ? root : "(none)");
        return NULL;
    }
    if (!overlay_path_canonicalize(path, canon, sizeof canon)) {
        set_error(error, error_size, "%s does not resolve", path ? path : "(none)");
        return NULL;
    }
    size_t rlen = strlen(canon_root);
    while (rlen > 1 && canon_root[rlen - 1] == '/') --rlen;
    /* A bare prefix is not enough: under /srv/cache, the path /srv/cache2/a.so fails because a
       slash must follow the root. A root of / already ends in one and is exempt. */
    if (strncmp(canon, canon_root, rlen) != 0 || (canon[rlen] != '/' && rlen != 1)) {
        set_error(error, error_size, "%s lies outside the trusted folder %s", canon, canon_root);
        return NULL;
    }
    if (!folders_private(canon, rlen, error, error_size)) return NULL;
    /* O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
       on a pipe, which the next test then rejects. */
    const int fd = open(canon, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        set_error(error, error_size, "cannot open %s: %s", canon, strerror(errno));
        return NULL;
    }
    struct stat st;
    /* Asking the descriptor describes the file that was opened, even if its name has since come to
       mean another. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        set_error(error, error_size, "%s is not a regular file", canon);
        return NULL;
    }
    if (!private_to_user(&st)) {
        close(fd);
        set_error(error, error_size, "%s is not owned by this user or is writable by others",
                  canon);
        return NULL;
    }
    /* The library is loaded from a sealed copy of the bytes read through the checked descriptor,
     * never by its name: a file swapped in after the checks is never mapped, nor do its
     * constructors run. */
    uint8_t digest[32];
    const int mem = copy_sealed(fd, digest);
    close(fd);
    if (mem < 0) {
        set_error(error, error_size, "cannot read %s: %s", canon, strerror(errno));
        return NULL;
    }
    if (expected_sha256 && memcmp(digest, expected_sha256, 32) != 0) {
        close(mem);
        set_error(error, error_size, "%s does not match the digest of its manifest", canon);
        return NULL;
    }
    if (g_ovl_trusted_open_checked_hook) g_ovl_trusted_open_checked_hook(canon);
    char mem_path[64];
    snprintf(mem_path, sizeof mem_path, "/proc/self/fd/%d", mem);
    /* RTLD_NOW makes an unresolved symbol fail here and not during a later call. RTLD_LOCAL keeps
       symbols of the same name in different libraries apart. */
    void* handle = dlopen(mem_path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* dl_error = dlerror();
        close(mem);
        set_error(error, error_size, "%s: %s", canon, dl_error ? dl_error : "unknown dlopen error");
        return NULL;
    }
    /* The memory file stays open while the process runs: the loader knows a library by its name,
     * and a later copy given the same descriptor number would otherwise be taken for this one. */
    return handle;
}

void* psx_overlay_posix_library_symbol(void* handle, const char* name) {
    return handle && name ? dlsym(handle, name) : NULL;
}

/* The name uses eight upper-case hex digits: 0x8001a0b0 becomes func_8001A0B0. A null handle or a
   missing symbol gives NULL. */
void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address) {
    char name[32];
    snprintf(name, sizeof name, "func_%08X", guest_address);
    return psx_overlay_posix_library_symbol(handle, name);
}

void psx_overlay_posix_library_close(void* handle) {
    if (handle) dlclose(handle);
}
