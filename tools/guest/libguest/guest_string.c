/* Memory functions for freestanding guest code; gcc emits calls to these for block copies and
   clears. Built with -fno-tree-loop-distribute-patterns so the loops are not turned back into
   calls to themselves. */
#include "guest.h"

void* memcpy(void* dst, const void* src, size_t n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    if ((((uintptr_t)d | (uintptr_t)s) & 3) == 0) {
        for (; n >= 4; n -= 4, d += 4, s += 4) *(uint32_t*)d = *(const uint32_t*)s;
    }
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    uint8_t* d = dst;
    const uint8_t* s = src;
    if (d == s || n == 0) return dst;
    if (d < s || d >= s + n) return memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    uint8_t* d = dst;
    const uint8_t b = (uint8_t)c;
    if (((uintptr_t)d & 3) == 0) {
        const uint32_t w = b * 0x01010101u;
        for (; n >= 4; n -= 4, d += 4) *(uint32_t*)d = w;
    }
    while (n--) *d++ = b;
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* x = a;
    const uint8_t* y = b;
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
