/* Shard manifests (.ranges): the guest functions a shard exports, the CRC-32 of the bytes each
 * was compiled from and the RAM ranges they occupy, the segment, the pair id, the provenance and
 * the SHA-256 of the shard file. Accepted whole or not at all. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "overlay_internal.h"
#include "user_file.h"

/* Turns the line-based text of a manifest into an array of function records and refuses it
   entirely when a check fails. psx_overlay_manifest_parse reads the file into memory and hands it
   to psx_overlay_manifest_parse_text, which works line by line: an F line opens a record and the R
   lines after it add ranges to that record. An S line has to come before the first F line, because
   entries are checked against the segment. Once the lines are read, each record goes through
   man_structurally_valid. On success the caller owns funcs and releases it with
   psx_overlay_manifest_free. */
#define PROVENANCE_PREFIX "# zandrel overlay provenance "

static int is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Optional blanks, 1 to max_digits hex digits, then a blank or the end. */
static int hex_field(const char** p, const char* end, int max_digits, uint64_t* out) {
    const char* s = *p;
    while (s < end && is_blank(*s)) ++s;
    uint64_t v = 0;
    int n = 0;
    while (s < end && hex_digit(*s) >= 0) {
        /* Counting before shifting keeps the value in range: callers allow at most 16 digits,
           which just fill 64 bits, and a longer field is refused, not cut. */
        if (++n > max_digits) return 0;
        v = (v << 4) | (uint64_t)hex_digit(*s);
        ++s;
    }
    /* A digit run that stops at another character is refused, so 12G4 does not pass as 12. The
       caller's pointer moves only on success. */
    if (n == 0 || (s < end && !is_blank(*s))) return 0;
    *p = s;
    *out = v;
    return 1;
}

static int only_blanks(const char* s, const char* end) {
    while (s < end)
        if (!is_blank(*s++)) return 0;
    return 1;
}

int man_structurally_valid(const PsxOverlayManifestFunc* f) {
    if (!f || !f->valid || f->count < 1 || f->count > PSX_OVERLAY_MAX_RANGES) return 0;
    const uint32_t top = f->entry & 0xE0000000u;
    if (top != 0x00000000u && top != 0x80000000u && top != 0xA0000000u) return 0;
    /* The mask covers the two lowest bits and bits 23 to 28, so an entry must be word aligned and
       lie below 0x800000 within its segment: 0x8001F004 passes, 0x8001F002 and 0x80800000 do not. */
    if (f->entry & 0x1F800003u) return 0;
    const uint32_t entry = f->entry & 0x1FFFFFFFu;
    int entry_inside = 0;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t lo = f->lo[i], len = f->len[i];
        if ((lo & 0xFF800000u) != 0x80000000u) return 0;
        if ((lo & 3u) || (len & 3u) || len < 4u) return 0;
        const uint32_t p = lo & 0x1FFFFFFFu;
        /* Subtracting avoids the overflow that an address plus a huge length could cause. With p
           at 0x7FFFFC there is room for 4 bytes, so a length of 4 passes and 8 is refused. */
        if (0x800000u - p < len) return 0;
        for (int j = 0; j < i; ++j) {
            const uint32_t q = f->lo[j] & 0x1FFFFFFFu;
            /* Ranges are half open, so neighbours may touch: 0x100 bytes at 0x10000 end where a
               range at 0x10100 begins. */
            if (p < q + f->len[j] && q < p + len) return 0;
        }
        /* The whole four-byte instruction at the entry has to lie in one range: 8 bytes at 0x10000
           admit the entries 0x10000 and 0x10004. */
        if (p <= entry && entry <= p + len - 4u) entry_inside = 1;
    }
    return entry_inside;
}

static int parse_digest(const char* s, const char* end, uint8_t out[32]) {
    /* The length test comes first because the blank test starts 64 characters in. A trailing
       carriage return counts as a blank. */
    if (end - s < 64 || !only_blanks(s + 64, end)) return 0;
    for (int i = 0; i < 32; ++i) {
        const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return 1;
}

void psx_overlay_manifest_free(PsxOverlayManifest* m) {
    if (!m) return;
    free(m->funcs);
    m->funcs = NULL;
    m->count = 0;
}

/* After a refusal funcs is NULL and count is 0, but other fields keep what was read so far, so
   callers must go by the return value. */
static int refuse(PsxOverlayManifest* m) {
    psx_overlay_manifest_free(m);
    return 0;
}

int psx_overlay_manifest_parse_text(const char* text, size_t length, PsxOverlayManifest* m) {
    /* Old contents are overwritten, not freed, so a manifest that still owns funcs has to be
       released before it is passed in again. */
    memset(m, 0, sizeof *m);
    m->segment = 0x80000000u;
    int cap = 1024;
    m->funcs = (PsxOverlayManifestFunc*)malloc((size_t)cap * sizeof *m->funcs);
    if (!m->funcs) return 0;
    int seen_s = 0, seen_provenance = 0, malformed = 0;
    const char* p = text;
    const char* const file_end = text + length;
    while (p < file_end && !malformed) {
        const char* eol = memchr(p, '\n', (size_t)(file_end - p));
        const char* end = eol ? eol : file_end;
        const size_t len = (size_t)(end - p);
        /* Line checks: no NUL, no byte of 0x80 or above, at most 159 characters, at most 128
         * before the first carriage return. */
        const char* cr = memchr(p, '\r', len);
        if (len > 159 || (size_t)((cr ? cr : end) - p) > 128) malformed = 1;
        for (const char* c = p; c < end && !malformed; ++c)
            if (*c == '\0' || (unsigned char)*c >= 0x80) malformed = 1;
        if (malformed) break;

        const char* line_end = end;
        if (line_end > p && line_end[-1] == '\r') --line_end;
        const size_t plen = strlen(PROVENANCE_PREFIX);
        if ((size_t)(line_end - p) >= plen && memcmp(p, PROVENANCE_PREFIX, plen) == 0) {
            const char* rest = p + plen;
            const size_t rlen = (size_t)(line_end - rest);
            int value = -1;
            if (rlen == 9 && memcmp(rest, "hosted-v1", 9) == 0)
                value = 1;
            else if (rlen == 9 && memcmp(rest, "orphan-v1", 9) == 0)
                value = 2;
            /* Provenance ends as 0 without such a line, 1 or 2 for the known values, and -1 for an
               unknown value or a second line, even a repeat of the first. None of these refuses
               the manifest by itself. */
            m->provenance = seen_provenance ? -1 : value;
            seen_provenance = 1;
        }
        const size_t dlen = strlen(PSX_OVERLAY_DIGEST_PREFIX);
        if ((size_t)(end - p) >= dlen && memcmp(p, PSX_OVERLAY_DIGEST_PREFIX, dlen) == 0) {
            /* One digest line, well formed; anything else refuses the manifest. */
            if (m->has_digest || !parse_digest(p + dlen, end, m->digest)) malformed = 1;
            m->has_digest = 1;
        }

        const char* s = p;
        while (s < end && is_blank(*s)) ++s;
        const char kind = s < end ? *s : '\0';
        /* The letter counts only as a word of its own; a line that starts with anything else is
           passed over here. */
        if (!malformed && (kind == 'F' || kind == 'P' || kind == 'R' || kind == 'S') &&
            (s + 1 == end || is_blank(s[1]))) {
            const char* q = s + 1;
            uint64_t a = 0, b = 0;
            if (kind == 'S') {
                if (!hex_field(&q, end, 8, &a) || !only_blanks(q, end) || seen_s || m->count > 0)
                    malformed = 1;
                else {
                    const uint32_t v = (uint32_t)a;
                    if ((v & 0x1FFFFFFFu) != 0 || (v != 0u && v != 0x80000000u && v != 0xA0000000u))
                        malformed = 1;
                    m->segment = v;
                    seen_s = 1;
                }
            } else if (kind == 'P') {
                if (!hex_field(&q, end, 16, &a) || !only_blanks(q, end) || m->has_pair)
                    malformed = 1;
                m->pair_id = a;
                m->has_pair = 1;
            } else if (kind == 'F') {
                if (!hex_field(&q, end, 8, &a) || !hex_field(&q, end, 8, &b) ||
                    !only_blanks(q, end))
                    malformed = 1;
                else if (((uint32_t)a & 0xE0000000u) != (m->segment & 0xE0000000u))
                    malformed = 1;
                else {
                    if (m->count == cap) {
                        cap *= 2;
                        PsxOverlayManifestFunc* grown =
                            (PsxOverlayManifestFunc*)realloc(m->funcs, (size_t)cap * sizeof *grown);
                        /* When realloc fails, m->funcs still points to the old block, so refuse
                           can free it. */
                        if (!grown) return refuse(m);
                        m->funcs = grown;
                    }
                    PsxOverlayManifestFunc* f = &m->funcs[m->count++];
                    memset(f, 0, sizeof *f);
                    f->entry = (uint32_t)a;
                    f->crc = (uint32_t)b;
                    f->valid = 1;
                }
            } else { /* R */
                if (!hex_field(&q, end, 8, &a) || !hex_field(&q, end, 8, &b) ||
                    !only_blanks(q, end))
                    malformed = 1;
                else if (m->count > 0) {
                    /* A range belongs to the latest F line. One that precedes every F line has its
                       fields checked and is then dropped. */
                    PsxOverlayManifestFunc* f = &m->funcs[m->count - 1];
                    if (f->count >= PSX_OVERLAY_MAX_RANGES || b == 0)
                        malformed = 1;
                    else {
                        f->lo[f->count] = (uint32_t)a;
                        f->len[f->count] = (uint32_t)b;
                        ++f->count;
                    }
                }
            }
        }
        p = eol ? eol + 1 : file_end;
    }
    if (malformed || m->count == 0) return refuse(m);
    /* Every record passes the structural check, not only the last: one bad record refuses the
     * shard, which is loaded whole or not at all. */
    for (int i = 0; i < m->count; ++i) {
        const PsxOverlayManifestFunc* f = &m->funcs[i];
        /* An F line without an R line fails here, since its range count is still 0. */
        if (!man_structurally_valid(f)) return refuse(m);
        const uint32_t entry = f->entry & 0x1FFFFFFFu;
        for (int j = 0; j < i; ++j)
            if ((m->funcs[j].entry & 0x1FFFFFFFu) == entry) return refuse(m);
    }
    return 1;
}

int psx_overlay_manifest_parse(const char* path, PsxOverlayManifest* m) {
    memset(m, 0, sizeof *m);
    FILE* f = zandrel_user_file_fopen(path, NULL, 0);
    if (!f) return 0;
    size_t cap = 65536, len = 0;
    char* text = (char*)malloc(cap);
    for (;;) {
        if (!text) {
            fclose(f);
            return 0;
        }
        len += fread(text + len, 1, cap - len, f);
        /* A short read means end of file or an error, told apart by ferror below. A file that
           exactly fills the buffer takes one more round, in which fread adds nothing. */
        if (len < cap) break;
        if (cap >= (64u << 20)) { /* a manifest of 64 MiB is no manifest */
            free(text);
            fclose(f);
            return 0;
        }
        cap *= 2;
        char* grown = (char*)realloc(text, cap);
        /* A failed realloc leaves the old block allocated, so it is freed here; the NULL then
           stored in text makes the top of the loop close the file and return. */
        if (!grown) free(text);
        text = grown;
    }
    const int bad = ferror(f);
    fclose(f);
    const int ok = !bad && psx_overlay_manifest_parse_text(text, len, m);
    free(text);
    return ok;
}

/* Swaps the ending, so a/b.so gives a/b.ranges. Returns 0 for a null path, another ending, or a
   buffer too small for the name and its terminator. */
int psx_overlay_manifest_path(const char* shard_path, char* out, size_t size) {
    const size_t n = shard_path ? strlen(shard_path) : 0;
    if (n < 3 || strcmp(shard_path + n - 3, ".so") != 0) return 0;
    const int w = snprintf(out, size, "%.*s.ranges", (int)(n - 3), shard_path);
    return w > 0 && (size_t)w < size;
}
