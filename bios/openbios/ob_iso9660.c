/* ISO9660 directory walk on 2048-byte sectors. Every record is bounds-checked against its
 * sector and the directory extent, so a damaged disc yields an error, never a stray read. */
#include "ob_iso9660.h"

/* Limits the reads a damaged size field can cause; entries past the first 256 sectors of a
   directory are not searched. */
#define OB_ISO_MAX_DIR_SECTORS 256u
#define OB_ISO_MAX_DEPTH 8u

/* Built from bytes because the fields can lie at unaligned addresses, where a MIPS word load
   traps. */
static uint32_t ob_le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint8_t ob_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }

int ob_iso_name_matches(const uint8_t* rec_name, uint32_t rec_len, const char* q, uint32_t q_len) {
    int q_has_version = 0;
    for (uint32_t i = 0; i < q_len; i++)
        if (q[i] == ';') q_has_version = 1;
    uint32_t n = rec_len;
    /* The version is cut first, then a final dot: "README.;1" becomes "README." and then "README",
       which matches the query "readme". A query that ends in a dot keeps the dot in the record. */
    if (!q_has_version) {
        for (uint32_t i = 0; i < rec_len; i++)
            if (rec_name[i] == ';') {
                n = i;
                break;
            }
        /* "NAME." is how some mastering tools write a name without extension. */
        if (n > 0 && rec_name[n - 1] == '.' && (q_len == 0 || q[q_len - 1] != '.')) n--;
    }
    if (n != q_len) return 0;
    for (uint32_t i = 0; i < n; i++)
        if (ob_upper(rec_name[i]) != ob_upper((uint8_t)q[i])) return 0;
    return 1;
}

/* Searches one directory extent for a component; fills out on a hit. */
static int ob_iso_search_dir(ObIsoReadFn rd, void* ctx, const ObIsoFile* dir, const char* q,
                             uint32_t q_len, ObIsoFile* out, uint8_t* buf) {
    uint32_t sectors = (dir->size + OB_ISO_SECTOR - 1u) / OB_ISO_SECTOR;
    if (sectors > OB_ISO_MAX_DIR_SECTORS) sectors = OB_ISO_MAX_DIR_SECTORS;
    for (uint32_t s = 0; s < sectors; s++) {
        if (rd(ctx, dir->lba + s, buf) != 0) return OB_ISO_READ_ERROR;
        /* Bytes of the extent in this sector: for a size of 5000, three sectors are read and the
           last has 904 valid bytes. */
        uint32_t end = dir->size - s * OB_ISO_SECTOR;
        if (end > OB_ISO_SECTOR) end = OB_ISO_SECTOR;
        uint32_t off = 0;
        while (off < end) {
            uint32_t len = buf[off];
            /* Records do not cross sectors, so the search goes on with the next sector instead of
               ending. */
            if (len == 0) break; /* the rest of this sector is padding */
            /* 33 fixed bytes and at least one name byte; once this holds, the fixed fields read
               below lie inside the sector. */
            if (len < 34u || off + len > end) return OB_ISO_BAD_RECORD;
            uint32_t name_len = buf[off + 32];
            if (33u + name_len > len) return OB_ISO_BAD_RECORD;
            const uint8_t* name = &buf[off + 33];
            /* The names 00h and 01h are the directory itself and its parent. They are skipped, so
               ".." in a path is compared as an ordinary name. */
            int special = name_len == 1 && (name[0] == 0 || name[0] == 1);
            if (!special && ob_iso_name_matches(name, name_len, q, q_len)) {
                out->lba = ob_le32(&buf[off + 2]);
                out->size = ob_le32(&buf[off + 10]);
                out->is_dir = (buf[off + 25] & 0x02u) ? 1u : 0u;
                return OB_ISO_OK;
            }
            off += len;
        }
    }
    return OB_ISO_NOT_FOUND;
}

/* Walks from the root, one component at a time. scratch is reused for the descriptor and each
   directory sector, so positions are copied into cur before the next read overwrites them. out is
   written only on success. */
int ob_iso_find(ObIsoReadFn rd, void* ctx, const char* path, ObIsoFile* out, uint8_t* scratch) {
    if (rd(ctx, 16u, scratch) != 0) return OB_ISO_READ_ERROR;
    if (scratch[0] != 1 || scratch[1] != 'C' || scratch[2] != 'D' || scratch[3] != '0' ||
        scratch[4] != '0' || scratch[5] != '1')
        return OB_ISO_NO_VOLUME;
    const uint8_t* root = &scratch[156];
    ObIsoFile cur = {ob_le32(&root[2]), ob_le32(&root[10]), 1u};

    const char* p = path;
    uint32_t depth = 0;
    for (;;) {
        while (*p == '\\' || *p == '/') p++;
        /* Runs of separators count as one and a trailing one is ignored, even after a file name. */
        if (*p == 0) break;
        const char* start = p;
        while (*p != 0 && *p != '\\' && *p != '/') p++;
        uint32_t q_len = (uint32_t)(p - start);
        /* Checked before the directory is read; a ninth component is refused. */
        if (q_len > 64u || ++depth > OB_ISO_MAX_DEPTH) return OB_ISO_BAD_PATH;
        /* Reached only if another component follows, so a file in the middle of a path ends the
           walk. */
        if (!cur.is_dir) return OB_ISO_NOT_FOUND;
        ObIsoFile next;
        int r = ob_iso_search_dir(rd, ctx, &cur, start, q_len, &next, scratch);
        if (r != OB_ISO_OK) return r;
        cur = next;
    }
    /* An empty path or one of separators only is an error: the root itself is not returned. */
    if (depth == 0) return OB_ISO_BAD_PATH;
    *out = cur;
    return OB_ISO_OK;
}
