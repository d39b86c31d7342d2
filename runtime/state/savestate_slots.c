/* Save-state slots: configuration, the per-BIOS folder and file names, the one-time move of older
 * root-level slot files, thumbnails and small slot-file helpers. Slot files and thumbnails are
 * replaced atomically: a failed write keeps the previous file. */
#include "psx_savestate.h"
#include "savestate_internal.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "atomic_write.h"
#include "user_file.h"
#include "boot_state.h"
#include "gpu_backend.h"
#include "gpu_state.h"

/* Its presence in the root folder means the move of older files has been done, so later starts
   skip it. */
#define MARKER_NAME ".pst_bios_isolated"
/* A slot file is a machine state: the one size limit is the container reader's. */
#define SLOT_FILE_MAX BOOT_STATE_MAX_BYTES

/* Slot paths can be built only while this is set. It may be set with an empty s_dir, in which case
   file names are relative to the working directory. */
static int s_configured;
static uint32_t s_bios_id;
static uint32_t s_entry_pc;
static char s_root[512];
static char s_token[32];
static uint32_t s_openbios_sum;
static char s_dir[512];
/* Either empty or "_disc" and a number; slot_file puts it into every slot and thumbnail name. */
static char s_disc_token[16];

int savestate_is_configured(void) { return s_configured; }

/* Creates the folder and its missing parents, working on a copy with backslashes turned into
   slashes. Results of mkdir are ignored because existing folders are the normal case; a folder
   that could not be made shows up when a file is written. */
static void ensure_dir(const char* path) {
    char p[512];
    if (!path || !*path) return;
    snprintf(p, sizeof p, "%s", path);
    for (char* c = p; *c; ++c)
        if (*c == '\\') *c = '/';
    size_t n = strlen(p);
    while (n >= 2 && p[n - 1] == '/') p[--n] = '\0';
    /* Each slash is briefly replaced by a terminator to create one parent: "/a/b/c" makes "/a",
       then "/a/b", and the last call makes the whole path. Starting at 1 skips a leading slash. */
    for (size_t i = 1; i < n; ++i) {
        if (p[i] != '/') continue;
        p[i] = '\0';
        (void)mkdir(p, 0755);
        p[i] = '/';
    }
    (void)mkdir(p, 0755);
}

/* Accepts "state_", one to eight hex digits of either case, "_slot", two digits and ".pst". So
   "state_80010000_slot03.pst" matches, while a name with a disc part does not. */
static int is_legacy_name(const char* name) {
    if (strncmp(name, "state_", 6) != 0) return 0;
    const char* p = name + 6;
    int hex = 0;
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')) {
        ++p;
        ++hex;
    }
    if (hex < 1 || hex > 8 || strncmp(p, "_slot", 5) != 0) return 0;
    p += 5;
    /* The short-circuit matters for short names: p[1] is read only once p[0] is known not to be
       the terminator. */
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return 0;
    return strcmp(p + 2, ".pst") == 0;
}

/* Decides which BIOS folder an older file belongs to from its first twelve bytes. Files that
   cannot be opened, are too short or do not match fall to "scph1001". */
static const char* legacy_owner(const char* path) {
    uint8_t h[12];
    FILE* f = zandrel_user_file_fopen(path, NULL, 0);
    if (!f) return "scph1001";
    size_t got = fread(h, 1, sizeof h, f);
    fclose(f);
    if (got != sizeof h) return "scph1001";
    uint32_t w[3];
    /* The words are put together from bytes as little-endian, whatever the host's order: 07 00 00
       00 gives 7. The casts make the shift by 24 unsigned. */
    for (int i = 0; i < 3; ++i)
        w[i] = (uint32_t)h[4 * i] | (uint32_t)h[4 * i + 1] << 8 | (uint32_t)h[4 * i + 2] << 16 |
               (uint32_t)h[4 * i + 3] << 24;
    /* The test for a nonzero sum stops an unset s_openbios_sum from matching a file whose third
       word is 0. */
    if (w[0] == BOOT_STATE_MAGIC && (w[1] == 7 || w[1] == 8) && s_openbios_sum != 0 &&
        w[2] == s_openbios_sum)
        return "openbios";
    return "scph1001";
}

/* Failing to write the marker is only logged; the next configuration with a BIOS token then scans
   the root again. */
static void write_marker(int moved, int skipped) {
    char path[600], text[128];
    snprintf(path, sizeof path, "%s/%s", s_root, MARKER_NAME);
    int n = snprintf(text, sizeof text, "zandrel-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n",
                     moved, skipped);
    char* err = NULL;
    if (zandrel_write_file_atomic(path, text, (size_t)n, &err) != 0) {
        fprintf(stderr, "savestate: cannot write the migration marker: %s\n", err ? err : path);
        free(err);
    }
}

/* Moves older slot files from the root into a folder per BIOS. It depends on s_root and
   s_openbios_sum, so savestate_configure sets both before calling it. */
static void migrate_legacy_pst_by_bios(void) {
    char marker[600];
    struct stat st;
    if (!s_root[0]) return;
    snprintf(marker, sizeof marker, "%s/%s", s_root, MARKER_NAME);
    if (stat(marker, &st) == 0) return;
    ensure_dir(s_root);
    DIR* d = opendir(s_root);
    if (!d) {
        write_marker(0, 0);
        return;
    }
    int moved = 0, skipped = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (!is_legacy_name(e->d_name)) continue;
        char from[1024], to[1024], folder[600];
        snprintf(from, sizeof from, "%s/%s", s_root, e->d_name);
        /* Folders and special files are passed over without being counted as skipped. */
        if (stat(from, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const char* owner = legacy_owner(from);
        snprintf(folder, sizeof folder, "%s/%s", s_root, owner);
        ensure_dir(folder);
        snprintf(to, sizeof to, "%s/%s", folder, e->d_name);
        /* The check comes first because rename would silently replace an existing file. lstat also
           sees a dangling link as taken. A skipped file stays where it was in the root. */
        if (lstat(to, &st) == 0 || rename(from, to) != 0)
            ++skipped;
        else
            ++moved;
    }
    closedir(d);
    /* Written after the loop: a run that is killed halfway leaves no marker, and the next one
       carries on with the files still in the root. */
    write_marker(moved, skipped);
    if (moved || skipped)
        printf("zandrel: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n",
               moved, skipped, s_root);
}

/* "state_<8 hex>[_disc<n>]_slot<2 digits>.pst" or ".thumb": a slot file or thumbnail of any game. */
static int is_slot_file_name(const char* name, void* unused) {
    (void)unused;
    if (strncmp(name, "state_", 6) != 0) return 0;
    const char* p = name + 6;
    /* Only upper-case digits pass, exactly eight of them, because slot_file prints the entry PC
       with %08X. */
    for (int i = 0; i < 8; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return 0;
    if (strncmp(p, "_disc", 5) == 0) {
        p += 5;
        /* The number may not begin with 0, which fits savestate_set_disc_scope: it writes only
           numbers from 1 up and without padding. */
        if (!(*p >= '1' && *p <= '9')) return 0;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (strncmp(p, "_slot", 5) != 0) return 0;
    p += 5;
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return 0;
    return strcmp(p + 2, ".pst") == 0 || strcmp(p + 2, ".thumb") == 0;
}

/* Slot files and thumbnails are replaced through a temporary beside them; a run killed in between
 * leaves it behind. No save takes a minute, so an older one belongs to no live writer (another
 * instance may share the folder). */
#define STALE_TEMP_SECONDS 60u

/* Run by savestate_configure once s_dir is known. The name filter limits the cleanup to
   temporaries of slot files and thumbnails, so other files in the folder are not candidates. */
static void remove_interrupted_writes(void) {
    const int removed = zandrel_remove_stale_temporaries(s_dir[0] ? s_dir : ".", is_slot_file_name,
                                                         NULL, STALE_TEMP_SECONDS);
    if (removed > 0)
        printf("savestate: removed %d temporary file(s) left in %s by an interrupted save\n",
               removed, s_dir[0] ? s_dir : ".");
}

/* Only counts and prints; no file is changed. It does nothing without a disc token, so the disc
   scope has to be set before savestate_configure for this message to appear. */
static void report_unscoped(void) {
    if (!s_disc_token[0] || !s_dir[0]) return;
    DIR* d = opendir(s_dir);
    if (!d) return;
    int count = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        /* The length is checked before stepping back four characters for the extension, so a short
           name is not read before its start. */
        size_t n = strlen(e->d_name);
        if (strncmp(e->d_name, "state_", 6) == 0 && n > 4 &&
            strcmp(e->d_name + n - 4, ".pst") == 0 && !strstr(e->d_name, "_disc"))
            ++count;
    }
    closedir(d);
    if (count)
        printf(
            "zandrel: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in "
            "them "
            "says which disc they were taken on, so rename with the disc token to use one.\n",
            count, s_dir);
}

/* Sets the identity and folder that the other functions here use. A later call replaces the
   earlier settings, apart from the disc token, which savestate_set_disc_scope owns. */
void savestate_configure(const char* root, uint32_t bios_id, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_word_sum) {
    s_bios_id = bios_id;
    s_entry_pc = entry_pc;
    s_configured = 1;
    /* Emptied before any early return, so a failed or partial configuration cannot go on using the
       previous folder. */
    s_root[0] = '\0';
    s_token[0] = '\0';
    s_dir[0] = '\0';
    s_openbios_sum = openbios_word_sum;
    /* With no root, saving stays on and the folder stays empty. */
    if (!root || !*root) return;
    /* The longest root accepted is 511 characters. A longer one switches save states off, as a cut
       path would name a different folder. */
    if (strlen(root) >= sizeof s_root) {
        fprintf(stderr,
                "savestate: save-state folder path too long (%zu characters, at most %zu): save "
                "states are off\n",
                strlen(root), sizeof s_root - 1);
        s_configured = 0;
        return;
    }
    snprintf(s_root, sizeof s_root, "%s", root);
    /* Without a BIOS token the slot files live directly in the root, and the older files there are
       not moved. */
    if (!bios_token || !*bios_token) {
        snprintf(s_dir, sizeof s_dir, "%s", s_root);
        ensure_dir(s_dir);
        remove_interrupted_writes();
        report_unscoped();
        return;
    }
    /* Trailing separators go before the token is joined on; stopping at length 1 keeps a root of
       "/" intact. */
    size_t n = strlen(s_root);
    while (n > 1 && (s_root[n - 1] == '/' || s_root[n - 1] == '\\')) s_root[--n] = '\0';
    snprintf(s_token, sizeof s_token, "%s", bios_token);
    /* Done before the folder is scanned below, so files that have just been moved are included in
       the report. */
    migrate_legacy_pst_by_bios();
    const size_t root_len = strlen(s_root), token_len = strlen(s_token);
    memcpy(s_dir, s_root, root_len + 1);
    /* The separator, token and terminator must all fit in 512 bytes. A root of 500 and a token of
       8 give 509 and fit; a root of 505 gives 514, and s_dir stays the plain root. */
    if (root_len + 1 + token_len < sizeof s_dir) {
        s_dir[root_len] = '/';
        memcpy(s_dir + root_len + 1, s_token, token_len + 1);
    }
    ensure_dir(s_dir);
    remove_interrupted_writes();
    report_unscoped();
}

/* Takes effect on the next path built, because names are not cached. The buffer fits the largest
   int exactly: "_disc", ten digits and the terminator make 16 bytes. */
void savestate_set_disc_scope(int disc_number) {
    if (disc_number >= 1)
        snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc_number);
    else
        s_disc_token[0] = '\0';
}

/* Builds the names of both slot files and thumbnails. Entry PC 0x80010000, disc 2 and slot 3 give
   "state_80010000_disc2_slot03.pst" under s_dir. */
static int slot_file(int slot, const char* ext, char* buf, size_t size) {
    if (!s_configured || !buf || size == 0 || slot < 0 || slot >= PSX_SAVESTATE_SLOTS) return 0;
    int n = snprintf(buf, size, "%s%sstate_%08X%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "",
                     s_entry_pc, s_disc_token, slot, ext);
    /* A cut name counts as failure, so a caller never opens a shortened path that might belong to
       something else. */
    return n > 0 && (size_t)n < size;
}

int savestate_slot_path(int slot, char* buf, size_t size) {
    return slot_file(slot, "pst", buf, size);
}

/* An empty file counts as no save, and so does anything that is not a regular file. */
int savestate_slot_exists(int slot) {
    char path[600];
    struct stat st;
    if (!savestate_slot_path(slot, path, sizeof path)) return 0;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int savestate_slot_mtime(int slot, int64_t* out_time) {
    char path[600];
    struct stat st;
    /* Cleared first, so the caller reads 0 rather than an old value when there is no save. */
    if (out_time) *out_time = 0;
    if (!savestate_slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || st.st_size <= 0)
        return 0;
    if (out_time) *out_time = (int64_t)st.st_mtime;
    return 1;
}

/* Nearest sampling of the shown picture into 128 x 96 ARGB; alpha_fill is ORed into every pixel
 * and a blanked display gives blank_value everywhere. */
void savestate_sample_display(uint32_t* out, uint32_t blank_value) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    /* Needed only when pixels will be read; a blanked display is filled with blank_value without
       reading any. */
    if (!info.disabled) gr_sync_cpu();
    /* The fallback size keeps the scaling meaningful when the display reports no width or height. */
    const int w = info.width > 0 ? info.width : 320;
    const int h = info.height > 0 ? info.height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y) {
        const int sy = y * h / SAVESTATE_THUMB_H;
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x) {
            /* Integer scaling rounds down and stays inside the picture: at width 320, x = 1 reads
               column 2 and x = 127 reads column 317. */
            const int sx = x * w / SAVESTATE_THUMB_W;
            out[y * SAVESTATE_THUMB_W + x] =
                info.disabled ? blank_value : (gpu_display_pixel_argb(&info, sx, sy) | 0xFF000000u);
        }
    }
}

/* Samples and writes at once, unlike the request path, which samples when the save is queued and
   writes later. The static buffer keeps 49152 bytes off the stack but rules out overlapping calls. */
int savestate_capture_thumb(int slot) {
    static uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    savestate_sample_display(pixels, 0xFF000000u);
    return savestate_write_thumb(slot, pixels);
}

int savestate_write_thumb(int slot, const uint32_t* pixels) {
    char path[600];
    if (!pixels || !slot_file(slot, "thumb", path, sizeof path)) return 0;
    static uint8_t file[SAVESTATE_THUMB_FILE_BYTES];
    const uint32_t head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    /* Header and pixels are written low byte first on any host: 0xFF102030 becomes 30 20 10 FF.
       The file is always 12 + 49152 = 49164 bytes. */
    uint8_t* p = file;
    for (int i = 0; i < 3; ++i, p += 4)
        for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(head[i] >> (8 * k));
    for (int i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i, p += 4)
        for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(pixels[i] >> (8 * k));
    char* err = NULL;
    if (zandrel_write_file_atomic(path, file, sizeof file, &err) != 0) {
        /* The error text may be null even on failure, so the path is printed instead; free accepts
           either case. */
        fprintf(stderr, "savestate: thumbnail not written: %s\n", err ? err : path);
        free(err);
        return 0;
    }
    return 1;
}

/* Only the stored size is served; the function does not scale, so any other width or height is
   refused. */
int savestate_read_thumb(int slot, uint32_t* out, int width, int height) {
    char path[600];
    if (width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H || !out) return 0;
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    FILE* f = zandrel_user_file_fopen(path, NULL, 0);
    if (!f) return 0;
    static uint8_t file[SAVESTATE_THUMB_FILE_BYTES];
    size_t got = fread(file, 1, sizeof file, f);
    fclose(f);
    /* The three header words must have arrived before they are decoded. */
    if (got < 12) return 0;
    uint32_t head[3];
    for (int i = 0; i < 3; ++i)
        head[i] = (uint32_t)file[4 * i] | (uint32_t)file[4 * i + 1] << 8 |
                  (uint32_t)file[4 * i + 2] << 16 | (uint32_t)file[4 * i + 3] << 24;
    /* A short file is refused here, before the first pixel is written, so out is untouched on
       every failure. */
    if (head[0] != SAVESTATE_THUMB_MAGIC || head[1] != SAVESTATE_THUMB_W ||
        head[2] != SAVESTATE_THUMB_H || got != sizeof file)
        return 0;
    const uint8_t* p = file + 12;
    for (int i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i, p += 4)
        out[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return 1;
}

/* The slot file whole; 0 with the reason ("missing" only when there is no file). */
static int read_slot_file(int slot, uint8_t** out, size_t* out_length, char* reason,
                          size_t reason_size) {
    char path[600];
    char ignored[8];
    /* Callers without interest in the reason get a small local buffer, so the code below can write
       one without testing for null each time. */
    if (!reason || !reason_size) reason = ignored, reason_size = sizeof ignored;
    reason[0] = '\0';
    /* Cleared up front, so every failure leaves a null pointer and a zero length. */
    if (out) *out = NULL;
    if (out_length) *out_length = 0;
    if (!out || !out_length || !savestate_slot_path(slot, path, sizeof path)) {
        snprintf(reason, reason_size, "missing");
        return 0;
    }
    char why[700];
    FILE* f = zandrel_user_file_fopen(path, why, sizeof why);
    if (!f) {
        /* A special file or an unreadable one is said as what it is. */
        snprintf(reason, reason_size, "%s", errno == ENOENT ? "missing" : why);
        return 0;
    }
    /* Stays -1 if seeking fails, which the range check below then rejects along with an empty
       file. */
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    /* The seek back to the start comes last in the condition, so it runs only for an acceptable
       size. */
    if (size < 1 || size > (long)SLOT_FILE_MAX || fseek(f, 0, SEEK_SET) != 0) {
        if (size == 0)
            snprintf(reason, reason_size, "empty file");
        else if (size > (long)SLOT_FILE_MAX)
            snprintf(reason, reason_size, "%ld bytes, more than a machine state can be (%u)", size,
                     SLOT_FILE_MAX);
        else
            snprintf(reason, reason_size, "cannot read the file: %s",
                     strerror(errno ? errno : EIO));
        fclose(f);
        return 0;
    }
    uint8_t* data = (uint8_t*)malloc((size_t)size);
    /* Reset so that a short read with no error of its own is reported as EIO and not as some
       earlier failure. A failed malloc is reported as ENOMEM. */
    errno = 0;
    if (!data || fread(data, 1, (size_t)size, f) != (size_t)size) {
        snprintf(reason, reason_size, "cannot read the file: %s",
                 strerror(errno ? errno : (data ? EIO : ENOMEM)));
        free(data);
        fclose(f);
        return 0;
    }
    fclose(f);
    *out = data;
    *out_length = (size_t)size;
    return 1;
}

/* On success the buffer belongs to the caller, who must free it. */
int savestate_read_slot(int slot, uint8_t** out, size_t* out_length) {
    return read_slot_file(slot, out, out_length, NULL, 0);
}

/* Reads the whole file and checks it against the configured BIOS id and entry PC, so it costs a
   full read each time. On failure the reason comes from whichever step refused. */
int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    if (!s_configured) {
        if (reason && reason_size) snprintf(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t* data = NULL;
    size_t length = 0;
    if (!read_slot_file(slot, &data, &length, reason, reason_size)) return 0;
    int ok = boot_state_verify_buffer(data, length, s_bios_id, s_entry_pc, reason, reason_size);
    free(data);
    return ok;
}

/* Stores the bytes as given, without checking that they form a loadable state;
   savestate_slot_compatible answers that. */
int savestate_write_slot(int slot, const uint8_t* data, size_t length) {
    char path[600];
    if (!data || length == 0) return 0;
    if (!s_configured || slot < 0 || slot >= PSX_SAVESTATE_SLOTS ||
        !savestate_slot_path(slot, path, sizeof path)) {
        fprintf(
            stderr,
            "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
            slot, s_dir, s_configured);
        return 0;
    }
    /* Repeated here because the folder may have been removed since configuration. */
    ensure_dir(s_dir);
    char* err = NULL;
    if (zandrel_write_file_atomic(path, data, length, &err) != 0) {
        fprintf(stderr, "savestate: write_slot failed: %s\n", err ? err : path);
        free(err);
        return 0;
    }
    return 1;
}

/* This and the next two return the module's own buffers: do not free them, and expect their text
   to change at the next savestate_configure. */
const char* savestate_dir(void) { return s_dir; }
const char* savestate_root_dir(void) { return s_root; }
const char* savestate_bios_token(void) { return s_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_sum; }
/* Either pointer may be null when only one value is wanted. */
void savestate_get_integrity(uint32_t* bios_id, uint32_t* entry_pc) {
    if (bios_id) *bios_id = s_bios_id;
    if (entry_pc) *entry_pc = s_entry_pc;
}
