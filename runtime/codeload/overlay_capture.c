/* Overlay capture: snapshots of executed RAM windows into the capture file (atomic replace), its
 * content-addressed store "<file>.d" and the durable history, taken before DMA overwrites executed
 * code (preserve writer thread), periodically (autocapture writer thread, then a compile request)
 * and on demand; and a record of every CD-ROM DMA block. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cdrom.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "interp_api.h"
#include "psx_autocompile.h"
#include "psx_crc32.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

/* Turns the bitmaps of executed words into page sets, runs of pages and finally JSON windows on
   disk. A CaptureSnapshot, a private copy of RAM and bitmaps, goes either to the preserve queue or
   to the single autocapture job, and a writer thread commits it; the synchronous paths commit from
   live memory instead. All of them meet in write_and_commit, where s_commit_mutex orders the
   store, the latest file and the history. At the end overlay_autocapture_shutdown has to run
   before overlay_capture_wait_pending, which takes over a job the first one left unsaved. */
#define BITMAP_BYTES (2048u * 128u)
#define MAX_BLOCKS 4096

/* Owns all its buffers, so a writer thread can work on it while the live RAM and bitmaps go on
   changing. */
typedef struct CaptureSnapshot {
    uint8_t* ram;
    uint8_t* dispatch_pcs;
    /* Three bitmaps of BITMAP_BYTES one after another: kuseg, kseg0, kseg1. */
    uint8_t* dispatch_segs;
    uint8_t* exec_pcs;
    /* One bit for each 4 KiB page that should be written out. */
    uint32_t* pages;
    uint32_t page_words;
    /* The signature of the autocapture commit, 0 while none has succeeded. The tick reads it after
       joining the writer. */
    uint64_t result;
    /* Numbered at creation, so it tells which of two snapshots is newer whatever order they are
       committed in. */
    uint64_t seq;
    /* Autocapture does not restart the writer for this job before this frame. */
    uint64_t retry_frame;
    uint32_t retries;
    struct CaptureSnapshot* next;
} CaptureSnapshot;

static char s_capture_path[768];
/* s_active latches at the first recorded DMA block after the game has started. Until then the
   capture and autocapture paths do nothing. */
static int s_enabled, s_active;
static atomic_ullong s_snapshot_seq;
/* Read and written under s_commit_mutex, apart from the test reset, which runs after the writers
   are joined. */
static uint64_t s_latest_commit_seq;
static pthread_mutex_t s_commit_mutex = PTHREAD_MUTEX_INITIALIZER;

static int s_history_enabled;
static char s_history_persist_dir[600], s_history_addendum[600], s_history_game_id[64],
    s_history_session[64];
static unsigned s_history_sequence;
/* Means something only while s_history_written is set, so a signature of any value can be the
   first one. */
static uint64_t s_history_last_sig;
static int s_history_written;

/* One entry for each start address, holding its own copy of the last block loaded there. Entries
   below s_count are valid. */
static struct {
    uint32_t address, length;
    uint8_t* bytes;
} s_entries[MAX_BLOCKS];
static int s_count;

/* The list and s_preserve_stop are shared with the writer thread under s_preserve_mutex. */
static CaptureSnapshot *s_preserve_head, *s_preserve_tail;
static pthread_mutex_t s_preserve_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_preserve_cond = PTHREAD_COND_INITIALIZER;
static pthread_t s_preserve_thread;
static int s_preserve_live, s_preserve_stop;

static int s_autocap_enabled;
/* 0 is idle, 1 a running writer, 2 a finished writer that still has to be joined. The writer makes
   the step to 2. */
static atomic_int s_autocap_write_state;
/* Stays set after a failed write, so a job together with state 0 means a retry is due. */
static CaptureSnapshot* s_autocap_write_job;
static pthread_t s_autocap_write_thread;
static uint64_t s_autocap_last_check, s_autocap_last_check_ms, s_autocap_last_disp,
    s_autocap_last_insns;
static uint64_t s_autocap_last_delta, s_autocap_next_ok, s_autocap_next_ok_ms;
static uint64_t s_autocap_provider_sig_pending, s_autocap_provider_retry_frame,
    s_autocap_sig_at_req;
static unsigned s_autocap_provider_attempts, s_autocap_triggers, s_autocap_futile;
/* Starts at -1, before any request has recorded a count to compare with. */
static int s_autocap_reg_at_req = -1;
/* Multiplies the waiting time after a futile capture: it doubles from 1 up to 64 and returns to 1
   when a request is accepted. */
static unsigned s_autocap_backoff = 1;
static uint64_t s_autocap_last_insns_delta, s_autocap_last_sample_ms;
/* The last gate of the tick that held autocapture back (0 none: a sample was taken). */
static int s_autocap_gate_hit;

/* Uses the monotonic clock, so a change of the wall clock cannot stretch or shorten the waiting
   times. */
static uint64_t mono_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

/* Takes a word index, the RAM offset divided by 4, lowest bit first. Offset 0x1004 is word 1025,
   which is bit 1 of byte 128; page 1 starts at that byte. */
static int bit(const uint8_t* bm, uint32_t word) { return (bm[word >> 3] >> (word & 7u)) & 1; }

/* ---- Snapshots ---- */

static void snapshot_free(CaptureSnapshot* s) {
    /* Also takes a half-built snapshot: calloc left the missing buffers null, and free ignores
       null. */
    if (!s) return;
    free(s->ram);
    free(s->dispatch_pcs);
    free(s->dispatch_segs);
    free(s->exec_pcs);
    free(s->pages);
    free(s);
}

/* Pages from s to e (clipped to RAM), with the neighbours when extending, that hold an executed word. */
static void select_pages(const uint8_t* exec, uint32_t* pages, uint32_t s, uint32_t e, int extend) {
    const uint32_t end = e < g_psx_ram_size ? e : g_psx_ram_size;
    if (s >= end) return;
    uint32_t first = s >> 12, last = (end - 1) >> 12;
    /* For 0x5000 to 0x6000 the range of page 5 grows to pages 4 to 6. The tests keep page 0 from
       wrapping below zero and the last page inside RAM. */
    if (extend && s >= 4096) --first;
    if (extend && ((last + 1) << 12) < g_psx_ram_size) ++last;
    /* The 128 bitmap bytes cover the 1024 words of one page. A page without an executed word stays
       unselected even inside the range. */
    for (uint32_t p = first; p <= last; ++p) {
        int any = 0;
        for (uint32_t b = 0; b < 128 && !any; ++b) any = exec[p * 128u + b] != 0;
        if (any) pages[p >> 5] |= 1u << (p & 31u);
    }
}

/* Copies all of RAM and the bitmaps; the range s to e decides only which pages are marked for
   writing. Returns null when a buffer cannot be had, and the caller owns the result. */
static CaptureSnapshot* snapshot_create(uint32_t s, uint32_t e) {
    CaptureSnapshot* snap = (CaptureSnapshot*)calloc(1, sizeof *snap);
    const uint8_t* ram = memory_get_ram_ptr();
    if (!snap || !ram) {
        free(snap);
        return NULL;
    }
    snap->page_words = dirty_ram_get_bitmap_word_count();
    snap->ram = (uint8_t*)malloc(g_psx_ram_size);
    snap->dispatch_pcs = (uint8_t*)malloc(BITMAP_BYTES);
    snap->dispatch_segs = (uint8_t*)malloc(3u * BITMAP_BYTES);
    snap->exec_pcs = (uint8_t*)malloc(BITMAP_BYTES);
    snap->pages = (uint32_t*)calloc(snap->page_words ? snap->page_words : 1, 4);
    if (!snap->ram || !snap->dispatch_pcs || !snap->dispatch_segs || !snap->exec_pcs ||
        !snap->pages) {
        snapshot_free(snap);
        return NULL;
    }
    memcpy(snap->ram, ram, g_psx_ram_size);
    memcpy(snap->dispatch_pcs, g_dirty_ram_dispatch_pc_bitmap, BITMAP_BYTES);
    memcpy(snap->dispatch_segs, g_dirty_ram_dispatch_seg_bitmap, 3u * BITMAP_BYTES);
    memcpy(snap->exec_pcs, g_dirty_ram_exec_pc_bitmap, BITMAP_BYTES);
    /* Selects from the copied bitmap, so the pages agree with the evidence that is written with
       them. */
    select_pages(snap->exec_pcs, snap->pages, s, e, 1);
    /* The fetch returns the old value; adding 1 makes the first number 1, above the 0 that
       s_latest_commit_seq starts from. */
    snap->seq = atomic_fetch_add(&s_snapshot_seq, 1) + 1;
    return snap;
}

/* ---- The capture file ---- */

static const char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Packs three bytes into 24 bits and emits four characters, padding a short last group with '='.
   The single byte 0x41 becomes "QQ==". */
static void write_b64(FILE* f, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 3) {
        const uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0) |
                           (i + 2 < n ? p[i + 2] : 0);
        fputc(k_b64[(v >> 18) & 63], f);
        fputc(k_b64[(v >> 12) & 63], f);
        fputc(i + 1 < n ? k_b64[(v >> 6) & 63] : '=', f);
        fputc(i + 2 < n ? k_b64[v & 63] : '=', f);
    }
}

/* The bitmap is indexed by RAM offset and the segment base is merged in for printing: offset
   0x10000 appears as 0x80010000 or as 0xA0010000, depending on the base. */
static void write_list(FILE* f, const uint8_t* bm, uint32_t off, uint32_t end, uint32_t base) {
    const char* sep = "";
    for (uint32_t a = off; a < end; a += 4)
        if (bit(bm, a >> 2)) {
            fprintf(f, "%s\"0x%08X\"", sep, base | a);
            sep = ", ";
        }
}

static int any_bit(const uint8_t* bm, uint32_t off, uint32_t end) {
    for (uint32_t a = off; a < end; a += 4)
        if (bit(bm, a >> 2)) return 1;
    return 0;
}

static void write_window(FILE* f, const uint8_t* ram, const uint8_t* exec, const uint8_t* disp,
                         const uint8_t* segs, uint32_t off, uint32_t end, int* first) {
    uint32_t guard = 0;
    /* Adds the word after the window as a guard, unless the window ends at the end of RAM. A
       window from 0x10000 to 0x11000 gets size 4100 and guard_bytes 4. The lists below cover the
       guard word too. */
    if (end <= g_psx_ram_size - 4u) {
        guard = 4;
        end += 4;
    }
    /* Returning before the separator is written keeps the commas right when a window is left out. */
    if (!any_bit(exec, off, end) && !any_bit(disp, off, end)) return;
    fputs(*first ? "" : ",\n", f);
    *first = 0;
    fputs("  {\n    \"schema\": \"zandrel overlay capture v3\",\n", f);
    /* Whatever segment the code ran in, the window is named by its 0x80000000 address; the
       per-segment lists below keep the difference. */
    fprintf(f, "    \"load_addr\": \"0x%08X\",\n",
            0x80000000u | (off & g_psx_ram_mask & 0x7FFFFFu));
    fprintf(f, "    \"size\": %u,\n", end - off);
    fprintf(f, "    \"guard_bytes\": %u,\n", guard);
    fputs("    \"bytes_b64\": \"", f);
    write_b64(f, ram + off, end - off);
    fputs("\",\n    \"executed_pcs\": [", f);
    write_list(f, exec, off, end, 0x80000000u);
    fputs("],\n    \"dispatch_entry_pcs\": [", f);
    write_list(f, disp, off, end, 0x80000000u);
    fputs("],\n    \"dispatch_entry_segments\": {", f);
    static const char* const k_names[3] = {"kuseg", "kseg0", "kseg1"};
    static const uint32_t k_bases[3] = {0x00000000u, 0x80000000u, 0xA0000000u};
    for (int plane = 0; plane < 3; ++plane) {
        fprintf(f, "%s\"%s\": [", plane ? ", " : "", k_names[plane]);
        write_list(f, segs + (size_t)plane * BITMAP_BYTES, off, end, k_bases[plane]);
        fputs("]", f);
    }
    /* The seeds repeat the dispatch entries, and the function entry list is written empty. */
    fputs("},\n    \"function_entry_pcs\": [],\n    \"seeds\": [", f);
    write_list(f, disp, off, end, 0x80000000u);
    fputs("]\n  }", f);
}

/* Joins neighbouring selected pages into one window, so a window is as long as its run allows
   within one of the three ranges. */
static void write_capture(FILE* f, const uint32_t* pages, uint32_t page_words, const uint8_t* ram,
                          const uint8_t* exec, const uint8_t* disp, const uint8_t* segs) {
    fputs("[\n", f);
    int first = 1;
    const uint32_t npages = page_words * 32u;
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    /* Runs are cut at page 16 (0x10000) and at the region floor. With pages 14 to 17 selected, two
       windows result: 0xE000 to 0x10000 and 0x10000 to 0x12000. A floor at or below 0x10000 leaves
       the middle range empty. */
    const uint32_t bounds[4] = {0, 16, floor_page > 16 ? floor_page : 16, npages};
    for (int r = 0; r < 3; ++r) {
        uint32_t p = bounds[r];
        const uint32_t stop = bounds[r + 1] < npages ? bounds[r + 1] : npages;
        while (p < stop) {
            if (!((pages[p >> 5] >> (p & 31u)) & 1u)) {
                ++p;
                continue;
            }
            const uint32_t start = p;
            while (p < stop && ((pages[p >> 5] >> (p & 31u)) & 1u)) ++p;
            write_window(f, ram, exec, disp, segs, start << 12, p << 12, &first);
        }
    }
    fputs("\n]\n", f);
}

/* ---- Commit ---- */

static int sync_close(FILE* f) {
    /* fflush hands the C buffer to the system and fsync pushes it to the disk, in that order. The
       file is closed even when one of them fails. */
    int ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

/* Writes the copy under a temporary name and renames it, so the target holds either its old
   content or the complete new one. Both names must lie on the same file system, or the rename
   fails. */
static int copy_atomic(const char* from, const char* to, const char* tmp) {
    FILE* in = fopen(from, "rb");
    FILE* out = in ? fopen(tmp, "wb") : NULL;
    int ok = in && out;
    char buf[65536];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
    if (in) {
        /* fread returns 0 at the end of the file and on an error alike; ferror tells them apart. */
        ok = ok && !ferror(in);
        fclose(in);
    }
    /* sync_close comes first in the expression, so the output is closed even after an earlier
       failure. */
    if (out) ok = sync_close(out) && ok;
    if (ok) ok = rename(tmp, to) == 0;
    if (!ok) unlink(tmp);
    return ok;
}

/* Hands the caller a malloc'd buffer that is not NUL-terminated. On failure nothing is left to
   free, and out and len are untouched. */
static int read_file(const char* path, char** out, size_t* len) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    size_t cap = 1 << 16, n = 0;
    char* buf = (char*)malloc(cap);
    while (buf) {
        n += fread(buf + n, 1, cap - n, f);
        /* A short read ends the loop. A file of exactly 65536 bytes fills the first buffer, so it
           is grown once and the next read of 0 bytes stops. */
        if (n < cap) break;
        char* grown = (char*)realloc(buf, cap *= 2);
        /* A failed realloc leaves the old block allocated, so it is freed here; the null buf then
           ends the loop. */
        if (!grown) free(buf);
        buf = grown;
    }
    const int ok = buf && !ferror(f);
    fclose(f);
    if (!ok) {
        free(buf);
        return 0;
    }
    *out = buf;
    *len = n;
    return 1;
}

static void json_string(FILE* f, const char* s) {
    fputc('"', f);
    for (; *s; ++s) {
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\')
            fprintf(f, "\\%c", c);
        else if (c < 0x20)
            fprintf(f, "\\u%04X", c);
        else
            fputc(c, f);
    }
    fputc('"', f);
}

/* The JSON text with every blank outside string literals removed. */
static void write_compact(FILE* f, const char* text, size_t n) {
    int in_string = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (in_string) {
            fputc(c, f);
            /* Copies an escaped character along with its backslash, so that an escaped quote does
               not end the string. */
            if (c == '\\' && i + 1 < n)
                fputc(text[++i], f);
            else if (c == '"')
                in_string = 0;
        } else if (c == '"') {
            in_string = 1;
            fputc(c, f);
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            fputc(c, f);
        }
    }
}

/* Runs under s_commit_mutex, which guards the sequence and the last signature. Adds one line for a
   capture that differs from the last recorded one: with a persistent folder the line names a copy
   there, without one it embeds the capture itself. */
static void history_append(const char* store_name, uint64_t sig, const char* reason) {
    if (!s_history_enabled || (s_history_written && sig == s_history_last_sig)) return;
    ++s_history_sequence;
    char persisted[1400] = "";
    int persist_failed = 0;
    if (s_history_persist_dir[0]) {
        snprintf(persisted, sizeof persisted, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir,
                 s_history_game_id, s_history_session, s_history_sequence, (unsigned long long)sig);
        char tmp[1500];
        snprintf(tmp, sizeof tmp, "%s.tmp-p%d", persisted, (int)getpid());
        if (!copy_atomic(store_name, persisted, tmp)) {
            fprintf(stderr, "zandrel: failed to persist overlay capture snapshot %s\n", persisted);
            persisted[0] = '\0';
            /* The line below falls back to embedding the capture. The signature is not remembered,
               so an identical capture tries the persistent copy again. */
            persist_failed = 1;
        }
    }
    int need_newline = 0;
    {
        FILE* r = fopen(s_history_addendum, "rb");
        if (r) {
            /* If an interrupted append left a line without its end, the new record still starts on
               a line of its own. In an empty file the seek fails and nothing is added. */
            if (fseek(r, -1, SEEK_END) == 0) need_newline = fgetc(r) != '\n';
            fclose(r);
        }
    }
    FILE* f = fopen(s_history_addendum, "ab");
    int ok = f != NULL;
    if (ok) {
        if (need_newline) fputc('\n', f);
        if (persisted[0]) {
            fprintf(f,
                    "{\"schema\":\"zandrel overlay capture addendum "
                    "v2\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,"
                    "\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"snapshot\":",
                    s_history_game_id, s_history_session, s_history_sequence, reason,
                    (unsigned long long)sig);
            json_string(f, persisted);
        } else {
            fprintf(f,
                    "{\"schema\":\"zandrel overlay capture addendum "
                    "v1\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,"
                    "\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"captures\":",
                    s_history_game_id, s_history_session, s_history_sequence, reason,
                    (unsigned long long)sig);
            char* text = NULL;
            size_t n = 0;
            if (read_file(store_name, &text, &n)) {
                /* The addendum holds one record per line, so the line breaks of the capture file
                   have to go. */
                write_compact(f, text, n);
                free(text);
            } else {
                fputs("null", f);
                /* The record is closed as valid JSON with null, yet the append counts as failed
                   and the signature is not remembered. */
                ok = 0;
            }
        }
        fputs("}\n", f);
        ok = sync_close(f) && ok;
    }
    if (!ok) {
        fprintf(stderr, "zandrel: failed to append overlay capture history %s\n",
                s_history_addendum);
        return;
    }
    if (!persist_failed) {
        s_history_last_sig = sig;
        s_history_written = 1;
    }
}

/* Writes the capture to a temporary file, files a copy in the store under its signature, then
   moves the temporary file over the capture path. Returns the signature once the store holds the
   content, or 0, which callers take as a reason to retry or report. */
static uint64_t write_and_commit(const uint32_t* pages, uint32_t page_words, const uint8_t* exec,
                                 const uint8_t* disp, const uint8_t* segs, const uint8_t* ram,
                                 const char* reason, uint64_t seq) {
    char tmp[900];
    /* The process id and the snapshot number keep concurrent commits from writing to the same
       temporary file. */
    snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", s_capture_path, (unsigned long)getpid(),
             (unsigned long long)seq);
    FILE* f = fopen(tmp, "wb");
    if (!f) return 0;
    write_capture(f, pages, page_words, ram, exec, disp, segs);
    if (ferror(f) | !sync_close(f)) {
        unlink(tmp);
        return 0;
    }
    char* text = NULL;
    size_t n = 0;
    if (!read_file(tmp, &text, &n)) {
        unlink(tmp);
        return 0;
    }
    uint64_t sig = 0x14650FB0739D0383ull;
    /* The signature is computed from the bytes as written, so equal captures lead to the same
       store name. */
    for (size_t i = 0; i < n; ++i) sig = (sig ^ (uint8_t)text[i]) * 0x100000001B3ull;
    /* Writing, reading back and hashing happen before the lock; other commits wait only for the
       steps that touch shared files and state. */
    pthread_mutex_lock(&s_commit_mutex);
    char folder[800], store[900];
    snprintf(folder, sizeof folder, "%s.d", s_capture_path);
    /* The result is ignored because the folder usually exists already. If it cannot be made, the
       copy into it fails and is reported there. */
    mkdir(folder, 0755);
    int store_ok = 1;
    /* Equal content under the name is reused. Different content with the same signature moves on
       to "-1", "-2" and so on, so a stored capture is not overwritten by another. A name that
       cannot be read is taken as free. */
    for (unsigned k = 0;; ++k) {
        if (k == 0)
            snprintf(store, sizeof store, "%s/%016llX.json", folder, (unsigned long long)sig);
        else
            snprintf(store, sizeof store, "%s/%016llX-%u.json", folder, (unsigned long long)sig, k);
        char* existing = NULL;
        size_t elen = 0;
        if (!read_file(store, &existing, &elen)) {
            char stmp[1000];
            snprintf(stmp, sizeof stmp, "%s.%lu.%llu.tmp", store, (unsigned long)getpid(),
                     (unsigned long long)seq);
            if (!copy_atomic(tmp, store, stmp)) {
                fprintf(stderr, "zandrel: ERROR: additive capture history write failed: %s\n",
                        store);
                store_ok = 0;
            }
            break;
        }
        const int same = elen == n && memcmp(existing, text, n) == 0;
        free(existing);
        if (same) break;
    }
    free(text);
    /* An older snapshot may finish late, say number 5 after number 7. It is still stored and
       recorded, but it must not replace the newer capture file. */
    if (seq < s_latest_commit_seq) {
        unlink(tmp);
    } else if (rename(tmp, s_capture_path) == 0) {
        s_latest_commit_seq = seq;
    } else {
        unlink(tmp);
        fprintf(stderr, "zandrel: ERROR: latest capture write failed: %s\n", s_capture_path);
    }
    /* Comes after the store copy, since the history reads the capture from there. */
    if (store_ok) history_append(store, sig, reason);
    pthread_mutex_unlock(&s_commit_mutex);
    /* A failed rename of the latest file does not count as failure here, because the store already
       holds the capture. */
    return store_ok ? sig : 0;
}

/* Leaves the snapshot with the caller, who needs it again if the commit fails. */
static uint64_t commit_snapshot(CaptureSnapshot* s, const char* reason) {
    return write_and_commit(s->pages, s->page_words, s->exec_pcs, s->dispatch_pcs, s->dispatch_segs,
                            s->ram, reason, s->seq);
}

/* ---- Preserve writer ---- */

static void* preserve_writer(void* arg) {
    (void)arg;
    pthread_mutex_lock(&s_preserve_mutex);
    for (;;) {
        /* Stopping is honoured only with an empty queue, so whatever was queued before the stop is
           still written. */
        while (!s_preserve_head && !s_preserve_stop)
            pthread_cond_wait(&s_preserve_cond, &s_preserve_mutex);
        if (!s_preserve_head) break;
        CaptureSnapshot* s = s_preserve_head;
        s_preserve_head = s->next;
        if (!s_preserve_head) s_preserve_tail = NULL;
        /* The lock is released during the disk work, so queue_preserve does not hold up its caller
           for a whole commit. */
        pthread_mutex_unlock(&s_preserve_mutex);
        const uint64_t sig = commit_snapshot(s, "preserve-outgoing");
        pthread_mutex_lock(&s_preserve_mutex);
        if (sig) {
            snapshot_free(s);
            continue;
        }
        ++s->retries;
        /* The limit of five failures applies only once stopping was asked for. Before that a
           snapshot is retried for as long as it takes. */
        if (s_preserve_stop && s->retries >= 5) {
            fprintf(stderr,
                    "zandrel: ERROR: outgoing overlay snapshot could not be retained after "
                    "shutdown retries\n");
            snapshot_free(s);
            continue;
        }
        /* A failed snapshot goes to the back of the queue and lets others pass; its number still
           keeps it from replacing a newer capture file. */
        s->next = NULL;
        if (s_preserve_tail)
            s_preserve_tail->next = s;
        else
            s_preserve_head = s;
        s_preserve_tail = s;
        /* Waits 100, 200 and 300 ms after the first three failures, then a full second each time. */
        const unsigned ms = s->retries >= 4 ? 1000u : s->retries * 100u;
        pthread_mutex_unlock(&s_preserve_mutex);
        usleep(ms * 1000u);
        pthread_mutex_lock(&s_preserve_mutex);
    }
    pthread_mutex_unlock(&s_preserve_mutex);
    return NULL;
}

static void start_preserve_writer(void) {
    /* Setting the path again must not start a second writer. */
    if (s_preserve_live) return;
    s_preserve_stop = 0;
    s_preserve_live = pthread_create(&s_preserve_thread, NULL, preserve_writer, NULL) == 0;
}

/* On 1 the queue owns the snapshot and the writer frees it. On 0, when no writer runs, it still
   belongs to the caller. */
static int queue_preserve(CaptureSnapshot* s) {
    if (!s_preserve_live) return 0;
    pthread_mutex_lock(&s_preserve_mutex);
    s->next = NULL;
    if (s_preserve_tail)
        s_preserve_tail->next = s;
    else
        s_preserve_head = s;
    s_preserve_tail = s;
    pthread_cond_signal(&s_preserve_cond);
    pthread_mutex_unlock(&s_preserve_mutex);
    return 1;
}

/* ---- Set-up ---- */

int overlay_capture_set_path(const char* path) {
    const char* p = (path && *path) ? path : "overlay_captures.json";
    /* A refused path leaves the earlier one in force. The >= keeps room for the terminating NUL. */
    if (strlen(p) >= sizeof s_capture_path) {
        fprintf(stderr, "zandrel: overlay capture path is too long (%zu bytes)\n", strlen(p));
        return 0;
    }
    snprintf(s_capture_path, sizeof s_capture_path, "%s", p);
    start_preserve_writer();
    return 1;
}

/* The capture file "overlay_captures.json" in a folder ("." for none). An over-long path is
 * refused like one given whole: nothing changes. */
int overlay_capture_set_out_dir(const char* folder) {
    const char* f = (folder && *folder) ? folder : ".";
    char path[sizeof s_capture_path + 32];
    const int n = snprintf(path, sizeof path, "%s/overlay_captures.json", f);
    if (n < 0 || (size_t)n >= sizeof s_capture_path) {
        fprintf(stderr, "zandrel: overlay capture path is too long (%zu bytes)\n",
                strlen(f) + sizeof "/overlay_captures.json" - 1);
        return 0;
    }
    return overlay_capture_set_path(path);
}

int overlay_capture_init(const char* folder) { return overlay_capture_set_out_dir(folder); }

void overlay_capture_set_enabled(int on) { s_enabled = on ? 1 : 0; }
void overlay_autocapture_set_enabled(int on) { s_autocap_enabled = on ? 1 : 0; }

/* Takes the addendum's folder from the current capture path, so the path has to be set first.
   Numbering and the last signature start anew with each call. */
void overlay_capture_configure_history(int enable, const char* persist_dir, const char* game_id) {
    s_history_enabled = enable ? 1 : 0;
    s_history_sequence = 0;
    s_history_written = 0;
    s_history_last_sig = 0;
    const char* id = (game_id && *game_id) ? game_id : "UNKNOWN";
    size_t i = 0;
    for (; id[i] && i < sizeof s_history_game_id - 1; ++i) {
        const char c = id[i];
        const int keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        /* The id goes into file names and, unescaped, into JSON strings, so other characters
           become '_': "AB.12" turns into "AB_12". */
        s_history_game_id[i] = keep ? c : '_';
    }
    s_history_game_id[i] = '\0';
    snprintf(s_history_persist_dir, sizeof s_history_persist_dir, "%s",
             persist_dir ? persist_dir : "");
    const char* slash = strrchr(s_capture_path, '/');
    /* At most 511 bytes of the folder are used, which leaves room for the fixed file name in the
       buffer. */
    if (slash)
        snprintf(
            s_history_addendum, sizeof s_history_addendum, "%.*s/overlay_captures.addendum.jsonl",
            (int)((slash - s_capture_path) < 511 ? (slash - s_capture_path) : 511), s_capture_path);
    else
        snprintf(s_history_addendum, sizeof s_history_addendum,
                 "./overlay_captures.addendum.jsonl");
    const time_t now = time(NULL);
    struct tm tm;
    gmtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    snprintf(s_history_session, sizeof s_history_session, "%s-p%d", stamp, (int)getpid());
    if (s_history_enabled)
        printf("zandrel: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum,
               s_history_persist_dir[0] ? "; immutable dir=" : "", s_history_persist_dir);
}

/* ---- DMA hooks ---- */

void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host) {
    if (!s_enabled || length == 0 || !host) return;
    if (!s_active) {
        if (!fntrace_is_game_started()) return;
        s_active = 1;
    }
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].address != address) continue;
        /* The same block loaded again changes nothing, so the loader is not asked a second time. */
        if (s_entries[i].length == length && memcmp(s_entries[i].bytes, host, length) == 0) return;
        /* The new copy is made before the old one is freed, so running out of memory leaves the
           entry as it was. */
        uint8_t* copy = (uint8_t*)malloc(length);
        if (!copy) return;
        memcpy(copy, host, length);
        free(s_entries[i].bytes);
        s_entries[i].bytes = copy;
        s_entries[i].length = length;
        overlay_loader_check_cache(address, length);
        return;
    }
    /* A full table ignores new addresses, while known ones are still updated above. */
    if (s_count >= MAX_BLOCKS) return;
    uint8_t* copy = (uint8_t*)malloc(length);
    if (!copy) return;
    memcpy(copy, host, length);
    s_entries[s_count].address = address;
    s_entries[s_count].length = length;
    s_entries[s_count].bytes = copy;
    ++s_count;
    overlay_loader_check_cache(address, length);
}

/* Clears both ends of the range inclusively. Execution, dispatch and page bits go together, so no
   page keeps part of its evidence; the 2048 is the number of pages in the bitmaps. */
static void clear_evidence(uint32_t first_page, uint32_t last_page) {
    for (uint32_t p = first_page; p <= last_page && p < 2048; ++p) {
        memset(g_dirty_ram_exec_pc_bitmap[p], 0, 128);
        memset(g_dirty_ram_dispatch_pc_bitmap[p], 0, 128);
        for (int plane = 0; plane < 3; ++plane)
            memset(g_dirty_ram_dispatch_seg_bitmap[plane][p], 0, 128);
        g_dirty_ram_exec_page_bitmap[p >> 3] &= (uint8_t) ~(1u << (p & 7u));
    }
}

/* Has to run before the transfer writes to RAM, because the snapshot copies the code that is about
   to be replaced. */
void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    if (!s_enabled || !s_active || length == 0) return;
    const uint32_t target = address & g_psx_ram_mask & 0x7FFFFFu;
    if (target >= g_psx_ram_size) return;
    uint32_t end = target + length;
    /* Cuts a transfer off at the end of RAM, also when the sum wraps. With 2 MiB of RAM, 0x1F0000
       plus 0x20000 ends at 0x200000. */
    if (end < target || end > g_psx_ram_size) end = g_psx_ram_size;
    const uint32_t first = target >> 12, last = (end - 1) >> 12;
    int any = 0;
    for (uint32_t p = first; p <= last && !any; ++p)
        for (uint32_t b = 0; b < 128 && !any; ++b) any = g_dirty_ram_exec_pc_bitmap[p][b] != 0;
    /* Where nothing has run there is no evidence to save or to clear, so ordinary data loads cost
       only this check. */
    if (!any) return;
    CaptureSnapshot* s = snapshot_create(first << 12, (last + 1) << 12);
    /* Without memory for a copy, or without a writer thread, the capture is committed right here
       from live RAM, before the caller can overwrite it. This needs just the small page bitmap but
       makes the caller wait for the disk. */
    if (!s || !queue_preserve(s)) {
        snapshot_free(s);
        const uint32_t words = dirty_ram_get_bitmap_word_count();
        uint32_t* pages = (uint32_t*)calloc(words ? words : 1, 4);
        uint64_t sig = 0;
        if (pages) {
            select_pages(&g_dirty_ram_exec_pc_bitmap[0][0], pages, first << 12, (last + 1) << 12,
                         1);
            sig = write_and_commit(pages, words, &g_dirty_ram_exec_pc_bitmap[0][0],
                                   &g_dirty_ram_dispatch_pc_bitmap[0][0],
                                   &g_dirty_ram_dispatch_seg_bitmap[0][0][0], memory_get_ram_ptr(),
                                   "preserve-sync-fallback",
                                   atomic_fetch_add(&s_snapshot_seq, 1) + 1);
            free(pages);
        }
        if (!sig)
            fprintf(stderr,
                    "zandrel: ERROR: could not preserve outgoing overlay evidence; discarding "
                    "stale epoch\n");
    }
    /* Cleared even if saving failed: the bits describe code that is about to vanish and would
       otherwise be credited to the new bytes. Neighbouring pages added to the snapshot keep their
       bits. */
    clear_evidence(first, last);
}

/* ---- Autocapture ---- */

static void* autocap_writer(void* arg) {
    CaptureSnapshot* s = (CaptureSnapshot*)arg;
    s->result = commit_snapshot(s, "autocap");
    /* Stored after the result, so a tick that sees 2 finds the result in place. */
    atomic_store(&s_autocap_write_state, 2);
    return NULL;
}

/* Offers the pending signature to the code provider. It stays pending while the provider is busy
   or refuses, and is dropped once a request is accepted or judged futile. */
static void provider_try(uint64_t frame) {
    const PsxCodeProvider* provider = code_provider_active();
    if (!s_autocap_provider_sig_pending || frame < s_autocap_provider_retry_frame || !provider)
        return;
    if (provider->busy && provider->busy()) return;
    /* The same capture as at the last accepted request, with no change in the registered count
       since, would ask for the same work again. */
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req &&
        overlay_loader_registered_count() == s_autocap_reg_at_req) {
        ++s_autocap_futile;
        /* The first futile round raises the factor to 2, giving 600 frames or 10 seconds of rest;
           at the limit of 64 it is 19200 frames or 320 seconds. */
        if (s_autocap_backoff <= 63) s_autocap_backoff *= 2;
        s_autocap_next_ok = frame + 300u * s_autocap_backoff;
        s_autocap_next_ok_ms = mono_ms() + 5000u * s_autocap_backoff;
        s_autocap_provider_sig_pending = 0;
        return;
    }
    if (provider->request && provider->request()) {
        ++s_autocap_triggers;
        s_autocap_backoff = 1;
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_reg_at_req = overlay_loader_registered_count();
        s_autocap_provider_sig_pending = 0;
        s_autocap_provider_attempts = 0;
    } else {
        ++s_autocap_provider_attempts;
        /* Refusals wait 6, 12, 18 frames and so on, up to 60 from the tenth on. */
        const unsigned wait = 6u * s_autocap_provider_attempts;
        s_autocap_provider_retry_frame = frame + (wait < 60u ? wait : 60u);
    }
}

static int start_writer(CaptureSnapshot* job) {
    /* Set before the thread exists: a fast writer could store 2 before pthread_create returns, and
       a later store of 1 would wipe that out. */
    atomic_store(&s_autocap_write_state, 1);
    if (pthread_create(&s_autocap_write_thread, NULL, autocap_writer, job) != 0) {
        atomic_store(&s_autocap_write_state, 0);
        return 0;
    }
    return 1;
}

/* Advances autocapture by at most one stage per call: join a finished writer, retry a failed
   write, deliver a pending signature, or else consider a new sample. Without an active provider it
   does nothing at all. */
void overlay_autocapture_tick(void) {
    if (!code_provider_active()) return;
    const uint64_t frame = s_frame_count;
    const int state = atomic_load(&s_autocap_write_state);
    if (state == 2) {
        s_autocap_gate_hit = 1;
        /* The writer's last act before returning was to store 2, so this join hardly waits. */
        pthread_join(s_autocap_write_thread, NULL);
        atomic_store(&s_autocap_write_state, 0);
        CaptureSnapshot* job = s_autocap_write_job;
        if (job && job->result) {
            /* Only the signature is needed from here on, so the job with its copy of RAM can be
               freed. */
            s_autocap_provider_sig_pending = job->result;
            s_autocap_provider_retry_frame = frame;
            s_autocap_provider_attempts = 0;
            provider_try(frame);
            snapshot_free(job);
            s_autocap_write_job = NULL;
        } else if (job) {
            /* The job is kept, because its evidence was already cleared from the live bitmaps and
               exists nowhere else in memory. */
            ++job->retries;
            job->retry_frame = frame + (6u * job->retries < 60u ? 6u * job->retries : 60u);
        }
        return;
    }
    /* Writing the old job again comes before any new sample, since there is room for a single job. */
    if (s_autocap_write_job && state == 0) {
        s_autocap_gate_hit = 2;
        if (frame >= s_autocap_write_job->retry_frame && !start_writer(s_autocap_write_job)) {
            ++s_autocap_write_job->retries;
            s_autocap_write_job->retry_frame = frame + 60u;
        }
        return;
    }
    /* No new sample is taken while the provider still has to be told about the last one. */
    if (s_autocap_provider_sig_pending) {
        s_autocap_gate_hit = 3;
        provider_try(frame);
        return;
    }
    if (!s_autocap_enabled || !s_active) {
        s_autocap_gate_hit = 4;
        return;
    }
    if (state != 0) {
        s_autocap_gate_hit = 5;
        return;
    }
    const uint64_t now = mono_ms();
    /* Holds back only while both limits are unmet: 120 frames or 2 seconds, whichever comes first,
       lets a sample through. */
    if (frame - s_autocap_last_check < 120u && now - s_autocap_last_check_ms < 2000u) {
        s_autocap_gate_hit = 6;
        return;
    }
    s_autocap_gate_hit = 0;
    const uint64_t disp = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
    /* Measured from the previous sample, not from the previous capture. The baselines move on even
       if the checks below decide against a capture. */
    s_autocap_last_delta = disp - s_autocap_last_disp;
    const uint64_t insns_delta = insns - s_autocap_last_insns;
    s_autocap_last_insns_delta = insns_delta;
    s_autocap_last_sample_ms = now;
    s_autocap_last_disp = disp;
    s_autocap_last_insns = insns;
    s_autocap_last_check = frame;
    s_autocap_last_check_ms = now;
    const PsxCodeProvider* provider = code_provider_active();
    /* Captures only if at least 128 dispatches or 100000 instructions ran since the last sample,
       with no disc load in progress, an idle provider and the rest period over in frames or in
       time. These refusals leave the gate at "none". */
    if ((s_autocap_last_delta < 128u && insns_delta < 100000u) || cdrom_load_in_progress() ||
        (provider->busy && provider->busy()) ||
        (frame < s_autocap_next_ok && now < s_autocap_next_ok_ms))
        return;
    /* Set before the snapshot is attempted, so a failed allocation also waits out the rest period
       instead of trying at each sample. */
    s_autocap_next_ok = frame + 300u;
    s_autocap_next_ok_ms = now + 5000u;
    CaptureSnapshot* job = snapshot_create(0, g_psx_ram_size);
    if (!job) return;
    s_autocap_write_job = job;
    if (!start_writer(job)) {
        /* The job is dropped rather than retried, which loses nothing, as the live evidence has
           not been cleared yet. */
        s_autocap_write_job = NULL;
        snapshot_free(job);
        return;
    }
    /* Comes after the writer has started, which works on its own copies. The next capture then
       holds only what runs from now on. */
    clear_evidence(0, (g_psx_ram_size >> 12) - 1);
}

/* Commits from live memory on the calling thread and leaves the evidence in place. The range is
   the whole of RAM, so there are no neighbours to add. */
void overlay_capture_write_json(void) {
    if (!s_active) return;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t* pages = (uint32_t*)calloc(words ? words : 1, 4);
    if (!pages) return;
    select_pages(&g_dirty_ram_exec_pc_bitmap[0][0], pages, 0, g_psx_ram_size, 0);
    write_and_commit(pages, words, &g_dirty_ram_exec_pc_bitmap[0][0],
                     &g_dirty_ram_dispatch_pc_bitmap[0][0],
                     &g_dirty_ram_dispatch_seg_bitmap[0][0][0], memory_get_ram_ptr(),
                     "shutdown-or-manual", atomic_fetch_add(&s_snapshot_seq, 1) + 1);
    free(pages);
}

/* Waits for a running writer. A job whose write failed stays in s_autocap_write_job for
   overlay_capture_wait_pending to pick up. */
void overlay_autocapture_shutdown(void) {
    if (atomic_load(&s_autocap_write_state) != 0) {
        pthread_join(s_autocap_write_thread, NULL);
        atomic_store(&s_autocap_write_state, 0);
        if (s_autocap_write_job && s_autocap_write_job->result) {
            snapshot_free(s_autocap_write_job);
            s_autocap_write_job = NULL;
        }
    }
}

void overlay_capture_wait_pending(void) {
    /* Queued before the stop flag is set, so the preserve writer still gets to it. The autocapture
       writer must be joined by now, or two threads would use the same job. */
    if (s_autocap_write_job) {
        if (!queue_preserve(s_autocap_write_job)) {
            fprintf(stderr,
                    "zandrel: ERROR: periodic overlay snapshot could not be queued for shutdown "
                    "retry\n");
            snapshot_free(s_autocap_write_job);
        }
        s_autocap_write_job = NULL;
    }
    if (!s_preserve_live) return;
    pthread_mutex_lock(&s_preserve_mutex);
    s_preserve_stop = 1;
    pthread_cond_signal(&s_preserve_cond);
    pthread_mutex_unlock(&s_preserve_mutex);
    /* Returns once the queue is drained or its snapshots have used up their shutdown retries. */
    pthread_join(s_preserve_thread, NULL);
    /* Lets a later overlay_capture_set_path start a new writer. */
    s_preserve_live = 0;
}

int overlay_capture_count(void) { return s_count; }

/* Rebuilds the region from the recorded blocks and takes the CRC of that image, not of live RAM.
   Gaps count as zero bytes, and where blocks overlap the one later in the table wins. */
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    uint8_t* buf = (uint8_t*)calloc(size ? size : 1u, 1);
    if (!buf) return 0;
    /* Computed in 64 bits, so a region that reaches the top of the address space does not wrap to
       a small end. */
    const uint64_t end = (uint64_t)address + size;
    for (int i = 0; i < s_count; ++i) {
        const uint32_t a = s_entries[i].address;
        /* Only blocks that start inside the region contribute. For a region at 0x80010000 of
           0x1000 bytes, a block at 0x80010800 of the same length gives off 0x800 and is cut to
           0x800 bytes. */
        if (a < address || a >= end) continue;
        const uint32_t off = a - address;
        const uint32_t n = s_entries[i].length < size - off ? s_entries[i].length : size - off;
        memcpy(buf + off, s_entries[i].bytes, n);
    }
    const uint32_t crc = crc32_compute(buf, size);
    free(buf);
    return crc;
}

/* The pressure is the number of dispatches between the last two samples. Null pointers are
   skipped, here and in the other status getters. */
void overlay_autocapture_get_status(int* enabled, unsigned* triggers, uint64_t* last_pressure) {
    if (enabled) *enabled = s_autocap_enabled;
    if (triggers) *triggers = s_autocap_triggers;
    if (last_pressure) *last_pressure = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(unsigned* backoff, unsigned* futile) {
    if (backoff) *backoff = s_autocap_backoff;
    if (futile) *futile = s_autocap_futile;
}

const char* overlay_autocapture_gate_name(void) {
    /* The order must match the numbers that overlay_autocapture_tick stores in s_autocap_gate_hit. */
    static const char* const names[7] = {
        "none",     "write-join", "write-retry", "provider-pending",
        "disabled", "write-busy", "interval"};
    return s_autocap_gate_hit >= 0 && s_autocap_gate_hit < 7 ? names[s_autocap_gate_hit] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    /* 0 stands for "no sample yet" as well as for a sample within the current millisecond. */
    if (!s_autocap_last_sample_ms) return 0;
    const uint64_t now = mono_ms();
    return now > s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_pending,
                                   unsigned* job_retries, int* provider_pending,
                                   unsigned* provider_attempts) {
    if (capture_active) *capture_active = s_active;
    if (write_state) *write_state = atomic_load(&s_autocap_write_state);
    if (job_pending) *job_pending = s_autocap_write_job != NULL;
    if (job_retries)
        *job_retries = s_autocap_write_job ? (unsigned)s_autocap_write_job->retries : 0u;
    if (provider_pending) *provider_pending = s_autocap_provider_sig_pending != 0;
    if (provider_attempts) *provider_attempts = s_autocap_provider_attempts;
}

/* Skips the wait for a first DMA block in a started game. */
void overlay_capture_activate_for_tests(void) { s_active = 1; }

void overlay_capture_reset_for_tests(void) {
    /* Both writers are stopped first, in this order, so no thread still uses the state that is
       reset below. */
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    for (int i = 0; i < s_count; ++i) free(s_entries[i].bytes);
    s_count = 0;
    s_enabled = s_active = 0;
    s_autocap_enabled = 0;
    s_latest_commit_seq = 0;
    s_history_enabled = 0;
    s_autocap_provider_sig_pending = 0;
    s_autocap_last_check = 0;
    s_autocap_last_check_ms = 0;
    s_autocap_next_ok = s_autocap_next_ok_ms = 0;
    s_autocap_backoff = 1;
    s_autocap_futile = 0;
    s_autocap_gate_hit = 0;
    s_autocap_last_insns_delta = s_autocap_last_sample_ms = 0;
    /* The next sample measures only what runs from here. */
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
}
