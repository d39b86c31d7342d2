/* Overlay and code-loading controls over what the code-loading subsystem exports: native
 * execution, the shadow diff, the native-block list, rescans, the capture and fingerprint files,
 * the background compile request, and the dump of dirty RAM regions. Every file goes into
 * debug_out/, written atomically; one that cannot be written is an error. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "overlay_fp_log.h"
#include "psx_autocompile.h"
#include "psx_crc32.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

/* Answers debug requests by calling the overlay loader, the capture code, the active code provider
   or the dirty-page bitmap, and replies in JSON under the request's id. The switches act at once;
   the native-execution replies read the setting back from the loader, while the diff replies carry
   a constant. The longest path is h_overlay_dump: dump_folder settles where the files go, runs of
   dirty pages become regions, write_region stores each one, and the reply is built from the
   finished table. */
void h_overlay_native_on(int id, const char* req) {
    (void)req;
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id,
                          overlay_loader_get_native_exec());
}

void h_overlay_native_off(int id, const char* req) {
    (void)req;
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id,
                          overlay_loader_get_native_exec());
}

void h_overlay_diff_on(int id, const char* req) {
    (void)req;
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

void h_overlay_diff_off(int id, const char* req) {
    (void)req;
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}

void h_overlay_rescan(int id, const char* req) {
    (void)req;
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* This program links no static overlay dispatcher: its overlays are loaded shards. */
void h_overlay_static_entries(int id, const char* req) {
    (void)req;
    dbg_refuse(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

/* The capture file is the code-loading subsystem's own (its path is a setting of that subsystem). */
void h_overlay_capture_dump(int id, const char* req) {
    (void)req;
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id,
                          overlay_capture_count());
}

void h_overlay_fp_dump(int id, const char* req) {
    /* The default name is in the buffer before the request is read, and is meant to stand when the
       request gives no path. */
    char name[512] = "overlay_fp.json";
    json_get_str(req, "path", name, sizeof name);
    /* Checks the name and, if the target exists, that it is a regular file, before the loader is
       given a path to write. */
    const char* bad = dbg_out_check_target(name);
    char path[4096];
    if (!bad && !dbg_out_path(name, path, sizeof path)) bad = "output path too long";
    if (bad) {
        dbg_refuse(id, bad);
        return;
    }
    const int entries = overlay_loader_write_fp_file(path);
    if (entries < 0) {
        char why[320];
        /* A failure that left errno at 0 is reported as EIO, since strerror(0) would not describe
           an error. */
        snprintf(why, sizeof why, "%s not written: %s", name, strerror(errno ? errno : EIO));
        dbg_refuse(id, why);
        return;
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, esc,
                          entries);
}

void h_autocompile_run(int id, const char* req) {
    (void)req;
    const PsxCodeProvider* p = code_provider_active();
    /* There may be no active provider, or one without a request function. Both give started 0, and
       a missing provider or name is reported as "none". */
    const int started = p && p->request ? p->request() : 0;
    char esc[128];
    json_escape_string(esc, sizeof esc, p && p->name ? p->name : "none");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started,
                          esc);
}

/* One region file inside the dump folder: a unique temporary, flushed and closed, then renamed. */
static int write_region(const char* folder, const char* name, const uint8_t* bytes, size_t len) {
    char tmp[4096], dst[4096];
    /* snprintf returns the length it needed, so a result of at least the buffer size means the
       path was cut. Giving up here keeps a shortened path from being used. */
    if (snprintf(tmp, sizeof tmp, "%s/.%s.XXXXXX", folder, name) >= (int)sizeof tmp ||
        snprintf(dst, sizeof dst, "%s/%s", folder, name) >= (int)sizeof dst)
        return 0;
    /* mkstemp replaces the six X characters in tmp itself, so tmp names the real file for the
       rename or unlink below. */
    const int fd = mkstemp(tmp);
    if (fd < 0) return 0;
    size_t done = 0;
    /* write may take fewer bytes than asked, so the loop continues from done until the whole
       region is out. */
    while (done < len) {
        const ssize_t w = write(fd, bytes + done, len - done);
        if (w <= 0) break;
        done += (size_t)w;
    }
    const int ok = done == len && fsync(fd) == 0;
    /* close comes first in the condition so that the descriptor is released on every path. The
       rename is reached only when all bytes were written, synced and closed without error. */
    if (close(fd) != 0 || !ok || rename(tmp, dst) != 0) {
        unlink(tmp);
        return 0;
    }
    return 1;
}

/* The dump folder: a plain name inside debug_out/, made when absent, never a link. */
static const char* dump_folder(const char* dir, char* path, size_t size) {
    const char* bad = dbg_out_check_name(dir);
    if (bad) return bad;
    if (!dbg_out_path(dir, path, size)) return "output path too long";
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return "the dump folder cannot be made";
    struct stat st;
    /* EEXIST from mkdir says only that the name is taken. lstat looks at the name itself, so a
       link to a folder fails this test as a plain file does. */
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return "the dump folder is not a folder";
    return NULL;
}

void h_overlay_dump(int id, const char* req) {
    char lo_text[32], dir[512] = "";
    uint32_t first = 152; /* 0x98000 */
    /* lo is a byte offset from the start of RAM and is rounded down to its page: 0x98010 gives
       page 152, the same as the default. */
    if (json_get_str(req, "lo", lo_text, sizeof lo_text))
        first = (uint32_t)(dbg_parse_prefixed(lo_text) / 4096);
    if (!json_get_str(req, "dir", dir, sizeof dir) || !dir[0])
        snprintf(dir, sizeof dir, "overlays");
    char folder[4096];
    const char* bad = dump_folder(dir, folder, sizeof folder);
    if (bad) {
        dbg_refuse(id, bad);
        return;
    }
    const uint32_t pages = 32u * dirty_ram_get_bitmap_word_count();
    const uint32_t ram_pages = g_psx_ram_size / 4096u;
    /* The bitmap has one bit per 4096-byte page, 32 to a word. Taking the smaller count keeps the
       walk inside both the bitmap and RAM. */
    const uint32_t last = pages < ram_pages ? pages : ram_pages;
    const uint8_t* ram = memory_get_ram_ptr();
    /* Every region is written before the reply starts, so a failure answers an error alone. */
    typedef struct Region {
        uint32_t addr, size, crc;
    } Region;
    /* Regions are separated by at least one clean page, so last/2 + 1 slots always suffice: with 5
       pages, dirty pages 0, 2 and 4 make 3 regions. The added 1 also avoids a zero-sized
       allocation. */
    Region* regions = calloc(last / 2 + 1, sizeof *regions);
    if (!regions) {
        dbg_refuse(id, "oom");
        return;
    }
    uint32_t n = 0;
    for (uint32_t p = first; p < last;) {
        /* Page p is bit p % 32 of word p / 32, counted from the lowest bit: page 152 is bit 24 of
           word 4. */
        if (!(dirty_ram_get_bitmap_word(p / 32) >> (p % 32) & 1u)) {
            ++p;
            continue;
        }
        /* q ends on the first clean page or on last. With pages 152 to 154 dirty, q becomes 155
           and the region is 12288 bytes from 0x98000. */
        uint32_t q = p;
        while (q < last && (dirty_ram_get_bitmap_word(q / 32) >> (q % 32) & 1u)) ++q;
        Region* r = &regions[n++];
        r->addr = p * 4096u;
        r->size = (q - p) * 4096u;
        /* The checksum also names the file, so regions with identical contents share one file in
           the folder while each keeps its own entry in the reply. */
        r->crc = crc32_compute(ram + r->addr, r->size);
        char name[16];
        snprintf(name, sizeof name, "%08X.bin", r->crc);
        /* The first failure ends the dump; files already written for earlier regions stay in the
           folder. */
        if (!write_region(folder, name, ram + r->addr, r->size)) {
            char why[600];
            snprintf(why, sizeof why, "%s/%s not written: %s", dir, name,
                     strerror(errno ? errno : EIO));
            free(regions);
            dbg_refuse(id, why);
            return;
        }
        p = q;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    for (uint32_t i = 0; i < n; ++i)
        debug_server_send_fmt(
            "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%08X.bin\"}",
            i ? "," : "", regions[i].addr, regions[i].size, regions[i].crc, regions[i].crc);
    debug_server_send_line("]}");
    free(regions);
}
