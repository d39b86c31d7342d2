/* Save-state payload cursor shared by every device section (GPU, DMA, MDEC, CD-ROM, SPU, serial
 * port) and the machine-state container. A writer runs twice: a sizing pass with cur and end null
 * only counts bytes, then the real pass fills a buffer of that size. Payloads are little-endian and
 * packed. Plain C, every helper static inline. */
#ifndef PST_CURSOR_H
#define PST_CURSOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PstCursor {
    uint8_t* cur;   /* next byte to write or read; null during a sizing pass */
    uint8_t* end;   /* one past the last usable byte */
    uint64_t count; /* bytes written, or that would be written, so far */
} PstCursor;

/* Sizing pass: nothing is stored, only count grows. */
static inline PstCursor pst_cursor_sizing(void) {
    PstCursor c;
    c.cur = NULL;
    c.end = NULL;
    c.count = 0;
    return c;
}

static inline PstCursor pst_cursor_over(uint8_t* buffer, size_t length) {
    PstCursor c;
    c.cur = buffer;
    c.end = buffer ? buffer + length : NULL;
    c.count = 0;
    return c;
}

static inline int pst_w_bytes(PstCursor* c, const void* src, size_t n) {
    if (c->cur) {
        if (!c->end || (size_t)(c->end - c->cur) < n) return 0;
        if (n) memcpy(c->cur, src, n);
        c->cur += n;
    }
    c->count += n;
    return 1;
}

static inline int pst_w_u32(PstCursor* c, uint32_t value) {
    uint8_t b[4];
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
    b[2] = (uint8_t)(value >> 16);
    b[3] = (uint8_t)(value >> 24);
    return pst_w_bytes(c, b, 4);
}

static inline int pst_w_u16(PstCursor* c, uint16_t value) {
    uint8_t b[2];
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
    return pst_w_bytes(c, b, 2);
}

/* A null destination or n of 0 skips the bytes. Reading never changes count. */
static inline int pst_r_bytes(PstCursor* c, void* dst, size_t n) {
    if (!c->cur || !c->end || (size_t)(c->end - c->cur) < n) return 0;
    if (dst && n) memcpy(dst, c->cur, n);
    c->cur += n;
    return 1;
}

static inline int pst_r_u16(PstCursor* c, uint16_t* out) {
    if (!c->cur || !c->end || c->end - c->cur < 2) return 0;
    *out = (uint16_t)(c->cur[0] | (uint16_t)c->cur[1] << 8);
    c->cur += 2;
    return 1;
}

static inline int pst_r_u32(PstCursor* c, uint32_t* out) {
    if (!c->cur || !c->end || c->end - c->cur < 4) return 0;
    *out = (uint32_t)c->cur[0] | (uint32_t)c->cur[1] << 8 | (uint32_t)c->cur[2] << 16 |
           (uint32_t)c->cur[3] << 24;
    c->cur += 4;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* PST_CURSOR_H */
