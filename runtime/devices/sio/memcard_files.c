/* Memory-card image files: the two in-memory card images, their fresh format, loading at
 * start-up, sector access, atomic flushes, the per-card lock, rebinding and reloading, and the
 * launcher's summary. Only a file that does not exist is replaced by a fresh card; a file that
 * exists is never overwritten before it has been read whole, and a file that is not exactly one
 * card image is never overwritten at all. Every failure to load or save is said on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_write.h"
#include "psx_core_hooks.h"
#include "memcard_files.h"

typedef struct MemcardImage {
    uint8_t bytes[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];
    int present;
    int dirty;
    int path_unread;  /* the bound file exists and has not been read: never written over */
    int read_only;    /* another instance holds the card's lock, or no lock could be made */
    int lock_fd;      /* the held lock on "<path>.lock"; -1 when none */
    int save_failing; /* a failed save was reported; the next failure in a row is not */
} MemcardImage;

static MemcardImage cards[2] = {{.lock_fd = -1}, {.lock_fd = -1}};

static int card_ok(int card) { return card == 0 || card == 1; }

static int path_fits(const char* path, const char* what) {
    size_t n = strlen(path);
    if (n < MEMCARD_PATH_MAX) return 1;
    fprintf(stderr, "memcard: %s path is %zu bytes, longer than the limit of %u: %s\n", what, n,
            MEMCARD_PATH_MAX - 1u, path);
    return 0;
}

static int is_sep(char c) { return c == '/' || c == '\\'; }

static void make_folder(const char* folder) {
    if (!folder || !folder[0] || !path_fits(folder, "card folder")) return;
    char p[MEMCARD_PATH_MAX];
    snprintf(p, sizeof p, "%s", folder);
    size_t n = strlen(p);
    while (n > 1 && is_sep(p[n - 1])) p[--n] = '\0';
    for (size_t i = 1; i < n; ++i) {
        if (!is_sep(p[i])) continue;
        char c = p[i];
        p[i] = '\0';
        (void)mkdir(p, 0755);
        p[i] = c;
    }
    (void)mkdir(p, 0755);
}

/* "%s/card%d.mcd" in folder; 0 when it would not fit. */
static int default_path(const char* folder, int number, char out[MEMCARD_PATH_MAX]) {
    int n = snprintf(out, MEMCARD_PATH_MAX, "%s/card%d.mcd", folder, number);
    if (n < 0 || (size_t)n >= MEMCARD_PATH_MAX) {
        fprintf(stderr, "memcard: card %d path in folder '%s' is longer than the limit of %u\n",
                number, folder, MEMCARD_PATH_MAX - 1u);
        return 0;
    }
    return 1;
}

static void drop_lock(MemcardImage* c) {
    if (c->lock_fd >= 0) (void)close(c->lock_fd);
    c->lock_fd = -1;
    c->read_only = 0;
    c->save_failing = 0;
}

/* Two running instances sharing a card would each rewrite the whole image from memory and undo
 * the other's saves. The card file itself is replaced by rename on every save, so the lock lives
 * on a companion file that stays put: "<card>.lock", held with flock() for the whole run (the
 * kernel drops it when the process ends, however it ends). */
static void take_lock(MemcardImage* c, int card) {
    drop_lock(c);
    char lock_path[MEMCARD_PATH_MAX + 8];
    snprintf(lock_path, sizeof lock_path, "%s.lock", c->path);
    int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fprintf(stderr,
                "memcard: card %d: cannot create the lock file '%s': %s; the card is read-only "
                "this run and saves to it are refused\n",
                card + 1, lock_path, strerror(errno));
        c->read_only = 1;
        return;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            fprintf(stderr,
                    "memcard: card %d '%s' is in use by another running instance; the card is "
                    "read-only this run and saves to it are refused\n",
                    card + 1, c->path);
            c->read_only = 1;
        } else {
            /* A file system without locks: the card stays writable, unguarded. */
            fprintf(stderr,
                    "memcard: card %d: cannot lock '%s': %s; another instance using "
                    "this card would not be noticed\n",
                    card + 1, lock_path, strerror(errno));
        }
        (void)close(fd);
        return;
    }
    c->lock_fd = fd;
}

/* The player sees a lost card save on screen too, not only in the log. */
static void say_on_screen(int card, const char* why) {
    char text[96];
    snprintf(text, sizeof text, "Memory card %d save NOT written: %s", card + 1, why);
    psx_core_osd_push(text, 4000);
}

/* Writes the card's whole image to its file; a failure is said once until a save succeeds. */
static int write_card_file(MemcardImage* c, int card) {
    char* err = NULL;
    if (zandrel_write_file_atomic(c->path, c->bytes, MEMCARD_BYTES, &err) == 0) {
        c->save_failing = 0;
        return 0;
    }
    if (!c->save_failing) {
        fprintf(stderr, "memcard: card %d save NOT written: %s\n", card + 1,
                err ? err : "out of memory");
        say_on_screen(card, "the file write failed");
    }
    c->save_failing = 1;
    free(err);
    return -1;
}

void memcard_format(uint8_t* image) {
    memset(image, 0, MEMCARD_BYTES);
    uint8_t* f = image;
    f[0] = 'M';
    f[1] = 'C';
    for (int i = 1; i <= 15; ++i) {
        f = image + 128 * i;
        f[0] = 0xA0;
        f[8] = f[9] = 0xFF;
    }
    for (int i = 16; i <= 35; ++i) {
        f = image + 128 * i;
        memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
    }
    for (int i = 0; i <= 35; ++i) {
        f = image + 128 * i;
        uint8_t x = 0;
        for (int b = 0; b < 127; ++b) x ^= f[b];
        f[127] = x;
    }
    memcpy(image + 128 * 63, image, 128);
    memset(image + 128 * 64, 0xFF, MEMCARD_BYTES - 128u * 64u);
}

/* Reads the whole file at path into image. 1 when the file is exactly one card image and was
 * read whole; 0 for a file of another size (*file_size says which; a card behind a header, or
 * one with bytes appended, is not a card this program may rewrite) or a read error; -1 when the
 * file cannot be opened (errno tells why). image changes only on 1. */
static int read_whole(const char* path, uint8_t* image, uint64_t* bytes_read, int64_t* file_size) {
    static uint8_t staging[MEMCARD_BYTES];
    if (file_size) *file_size = -1;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fclose(f); /* a folder or a device is no card; its "size" says nothing */
            if (bytes_read) *bytes_read = 0;
            return 0;
        }
        if (file_size) *file_size = (int64_t)st.st_size;
    }
    size_t got = fread(staging, 1, MEMCARD_BYTES, f);
    int longer = fgetc(f) != EOF;
    fclose(f);
    if (bytes_read) *bytes_read = got;
    if (got != MEMCARD_BYTES || longer) return 0;
    if (image) memcpy(image, staging, MEMCARD_BYTES);
    return 1;
}

/* Says why an existing card file is left out; it is never written this run. */
static void report_unloaded(int card, const char* path, int r, int64_t size) {
    if (r < 0) {
        fprintf(stderr, "memcard: card %d: cannot open '%s': %s; the card is left out\n", card + 1,
                path, strerror(errno));
    } else if (size >= 0 && size != (int64_t)MEMCARD_BYTES) {
        fprintf(stderr,
                "memcard: card %d: '%s' is %lld bytes, not a %u-byte card image; the card is left "
                "out and the file is not written\n",
                card + 1, path, (long long)size, MEMCARD_BYTES);
    } else {
        fprintf(stderr,
                "memcard: card %d: cannot read '%s' as a card image; the card is left out\n",
                card + 1, path);
    }
}

static int file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 || errno != ENOENT;
}

static int is_card_name(const char* target, void* name) {
    return strncmp(target, (const char*)name, ZANDREL_ATOMIC_TEMP_NAME_BYTES) == 0 &&
           strlen(target) == strnlen((const char*)name, ZANDREL_ATOMIC_TEMP_NAME_BYTES);
}

/* A run killed while it rewrote the card leaves the writer's temporary beside the card. Only the
 * holder of the card's lock writes the card, so while this run holds it any temporary of the
 * card is a leftover, whatever its age. */
static void remove_card_leftovers(const MemcardImage* c, int card) {
    if (c->lock_fd < 0) return;
    char folder[MEMCARD_PATH_MAX];
    const char* slash = strrchr(c->path, '/');
    const char* name = slash ? slash + 1 : c->path;
    if (!slash)
        snprintf(folder, sizeof folder, ".");
    else
        snprintf(folder, sizeof folder, "%.*s", slash == c->path ? 1 : (int)(slash - c->path),
                 c->path);
    const int removed = zandrel_remove_stale_temporaries(folder, is_card_name, (void*)name, 0);
    if (removed > 0)
        printf("memcard: card %d: removed %d temporary file(s) left in %s by an interrupted save\n",
               card + 1, removed, folder);
}

static void load_card(MemcardImage* c, int card, const char* path) {
    snprintf(c->path, sizeof c->path, "%s", path);
    take_lock(c, card);
    remove_card_leftovers(c, card);
    printf("memcard: card %d = %s%s\n", card + 1, path, c->read_only ? " (read-only)" : "");
    int64_t size = -1;
    int r = read_whole(path, c->bytes, NULL, &size);
    if (r == 1) {
        c->present = 1;
        return;
    }
    if (r == 0 || errno != ENOENT) {
        /* Wrong size or unreadable: the card stays absent and the file is left alone. */
        report_unloaded(card, path, r, size);
        c->path_unread = 1;
        return;
    }
    if (c->read_only) return; /* no fresh card where this run may not write */
    memcard_format(c->bytes);
    c->present = write_card_file(c, card) == 0;
}

void memcard_init_slots(const char* folder, const MemcardSlotConfig* config) {
    for (int i = 0; i < 2; ++i) {
        drop_lock(&cards[i]);
        memset(&cards[i], 0, sizeof cards[i]);
        cards[i].lock_fd = -1;
    }
    if (folder && folder[0]) make_folder(folder);
    for (int i = 0; i < 2; ++i) {
        const char* chosen = NULL;
        char def[MEMCARD_PATH_MAX];
        int have_def = folder && default_path(folder, i + 1, def);
        if (!config) {
            if (have_def) chosen = def;
        } else {
            int enabled = i == 0 ? config->enabled1 : config->enabled2;
            const char* p = i == 0 ? config->path1 : config->path2;
            if (!enabled) continue;
            if (p && p[0])
                chosen = p;
            else if (have_def)
                chosen = def;
        }
        if (!chosen || !path_fits(chosen, i == 0 ? "card 1" : "card 2")) continue;
        load_card(&cards[i], i, chosen);
    }
}

void memcard_init(const char* folder) {
    MemcardSlotConfig cfg = {NULL, 1, NULL, 1};
    memcard_init_slots(folder, &cfg);
}

int memcard_format_file(const char* path) {
    static uint8_t image[MEMCARD_BYTES];
    if (!path || !path[0] || !path_fits(path, "card")) return -1;
    memcard_format(image);
    char* err = NULL;
    if (zandrel_write_file_atomic(path, image, MEMCARD_BYTES, &err) == 0) return 0;
    fprintf(stderr, "memcard: fresh card NOT written: %s\n", err ? err : "out of memory");
    free(err);
    return -1;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path || !path[0]) return 0;
    static uint8_t image[MEMCARD_BYTES];
    uint64_t got = 0;
    int r = read_whole(path, image, &got, NULL);
    if (r < 0) return 0;
    out->opened = 1;
    out->bytes_read = got;
    if (r == 1 && image[0] == 'M' && image[1] == 'C') {
        out->valid = 1;
        for (int i = 1; i <= 15; ++i) {
            if ((image[128 * i] >> 4) == 0x5) {
                out->used[i - 1] = 1;
                ++out->used_blocks;
            }
        }
    }
    struct stat st;
    if (stat(path, &st) == 0) out->mtime = (int64_t)st.st_mtime;
    return 0;
}

int memcard_is_present(int card) { return card_ok(card) ? cards[card].present : 0; }

int memcard_is_read_only(int card) { return card_ok(card) ? cards[card].read_only : 0; }

int memcard_read_sector(int card, uint32_t sector, uint8_t* out) {
    if (!card_ok(card) || !cards[card].present || sector >= MEMCARD_SECTORS || !out) return -1;
    memcpy(out, cards[card].bytes + 128u * sector, 128);
    return 0;
}

int memcard_write_sector(int card, uint32_t sector, const uint8_t* data) {
    if (!card_ok(card) || !cards[card].present || sector >= MEMCARD_SECTORS || !data) return -1;
    memcpy(cards[card].bytes + 128u * sector, data, 128);
    cards[card].dirty = 1;
    return 0;
}

/* While held, committed sectors stay in memory (the card is dirty), flushes write nothing, and
 * the release flushes. The self-check holds them while it replays frames whose writes the file
 * already has. */
static int s_hold_commits;

void memcard_hold_commits(int on) {
    s_hold_commits = on ? 1 : 0;
    if (!on) memcard_flush_all();
}

int memcard_restore_image(int card, const uint8_t* data) {
    if (!card_ok(card) || !cards[card].present || !data) return -1;
    memcpy(cards[card].bytes, data, MEMCARD_BYTES);
    cards[card].dirty = 1;
    return 0;
}

int memcard_commit_sector(int card, uint32_t sector, const uint8_t* data) {
    if (!card_ok(card) || !cards[card].present || sector >= MEMCARD_SECTORS || !data) return -1;
    MemcardImage* c = &cards[card];
    if (c->read_only || c->path_unread || !c->path[0]) {
        /* Said once per run: the start-up line already named the cause. */
        if (c->read_only && !c->save_failing) {
            fprintf(stderr, "memcard: card %d save NOT written: the card is read-only this run\n",
                    card + 1);
            say_on_screen(card, "card in use elsewhere");
            c->save_failing = 1;
        }
        return -1;
    }
    uint8_t before[128];
    uint8_t* at = c->bytes + 128u * sector;
    if (s_hold_commits) {
        memcpy(at, data, 128);
        c->dirty = 1;
        return 0;
    }
    memcpy(before, at, sizeof before);
    int was_dirty = c->dirty;
    memcpy(at, data, 128);
    c->dirty = 1;
    if (memcard_flush(card) == 0) return 0;
    /* The guest is told the write failed, so the image keeps what the file holds. */
    memcpy(at, before, sizeof before);
    c->dirty = was_dirty;
    return -1;
}

int memcard_flush(int card) {
    if (!card_ok(card)) return -1;
    MemcardImage* c = &cards[card];
    if (!c->dirty || !c->path[0]) return 0;
    if (c->path_unread || c->read_only) return -1;
    /* Held: the file already has every write the memory is replaying (an exit now keeps it). */
    if (s_hold_commits) return 0;
    if (write_card_file(c, card) != 0) return -1;
    c->dirty = 0;
    return 0;
}

void memcard_flush_all(void) {
    (void)memcard_flush(0);
    (void)memcard_flush(1);
}

int memcard_debug_info(int card, char* path_out, uint32_t path_size, uint8_t first_two[2],
                       int* present, int* dirty) {
    if (!card_ok(card)) return -1;
    const MemcardImage* c = &cards[card];
    if (path_out && path_size) snprintf(path_out, path_size, "%s", c->path);
    if (first_two) memcpy(first_two, c->bytes, 2);
    if (present) *present = c->present;
    if (dirty) *dirty = c->dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int card, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!card_ok(card) || !cards[card].present || !out || length == 0u || offset >= MEMCARD_BYTES)
        return 0;
    if (length > MEMCARD_BYTES - offset) length = MEMCARD_BYTES - offset;
    memcpy(out, cards[card].bytes + offset, length);
    return length;
}

int memcard_export_raw(int card, uint8_t* out) {
    if (!card_ok(card) || !cards[card].present || !out) return -1;
    memcpy(out, cards[card].bytes, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(int card, const uint8_t* data) {
    if (!card_ok(card) || !data || !cards[card].path[0]) return -1;
    MemcardImage* c = &cards[card];
    /* A file the card never read whole is never replaced by an import. */
    if (c->path_unread || c->read_only || (!c->present && file_exists(c->path))) return -1;
    memcpy(c->bytes, data, MEMCARD_BYTES);
    c->present = 1;
    c->dirty = 1;
    (void)memcard_flush(card);
    return 0;
}

int memcard_rebind_dir(const char* folder) {
    if (!folder || !folder[0]) return -1;
    make_folder(folder);
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        MemcardImage* c = &cards[i];
        if (!c->present && !c->path[0]) continue;
        char target[MEMCARD_PATH_MAX];
        if (!default_path(folder, i + 1, target)) {
            result = -1;
            continue;
        }
        (void)memcard_flush(i); /* unsaved sectors reach the old file first */
        snprintf(c->path, sizeof c->path, "%s", target);
        c->path_unread = 0;
        take_lock(c, i);
        if (file_exists(target)) {
            /* A card already in the new folder wins over the one in memory. */
            int64_t size = -1;
            int r = read_whole(target, c->bytes, NULL, &size);
            if (r != 1) report_unloaded(i, target, r, size);
            c->present = r == 1;
            c->dirty = 0;
            c->path_unread = r != 1;
            continue;
        }
        if (!c->present) continue;
        c->dirty = 1;
        (void)memcard_flush(i);
    }
    return result;
}

int memcard_rebind_path(int card, const char* path) {
    if (!card_ok(card)) return -1;
    MemcardImage* c = &cards[card];
    if (!path || !path[0]) {
        drop_lock(c);
        c->path[0] = '\0';
        c->present = 0;
        c->dirty = 0;
        c->path_unread = 0;
        return 0;
    }
    if (!path_fits(path, card == 0 ? "card 1" : "card 2")) return -1;
    snprintf(c->path, sizeof c->path, "%s", path);
    c->path_unread = file_exists(path);
    const char* sep = NULL;
    for (const char* p = path; *p; ++p)
        if (is_sep(*p)) sep = p;
    if (sep && sep != path) {
        char dir[MEMCARD_PATH_MAX];
        snprintf(dir, sizeof dir, "%.*s", (int)(sep - path), path);
        make_folder(dir);
    }
    take_lock(c, card);
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    int r = 0;
    if (path1 && path1[0] && memcard_rebind_path(0, path1) != 0) r = -1;
    if (path2 && path2[0] && memcard_rebind_path(1, path2) != 0) r = -1;
    return r;
}

int memcard_reload_bound(void) {
    for (int i = 0; i < 2; ++i) {
        MemcardImage* c = &cards[i];
        if (!c->path[0]) {
            c->present = 0;
            continue;
        }
        int64_t size = -1;
        int r = read_whole(c->path, c->bytes, NULL, &size);
        c->present = r == 1;
        c->dirty = 0;
        c->path_unread = r == 0 || (r < 0 && errno != ENOENT);
        if (c->path_unread) report_unloaded(i, c->path, r, size);
    }
    return 0;
}
