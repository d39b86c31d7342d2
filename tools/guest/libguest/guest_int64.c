/* 64-bit integer helpers that gcc calls on a 32-bit MIPS I target. Debian's cross libgcc is
   MIPS32r2 with an FPU and cannot run on an R3000A, so these are written with 32-bit halves and
   constant one-bit shifts only, which gcc expands inline. */
#include "guest.h"

typedef union {
    uint64_t all;
    struct {
        uint32_t lo;
        uint32_t hi;
    } w;
} guest_u64;

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem);
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
uint64_t __ashldi3(uint64_t v, int s);
uint64_t __lshrdi3(uint64_t v, int s);
int64_t __ashrdi3(int64_t v, int s);

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) {
    if (d == 0) {
#ifdef ZANDREL_GUEST_HOST
        __builtin_trap();
#else
        __asm__ volatile("break 7"); /* the compiler's own divide-by-zero trap code */
#endif
    }
    guest_u64 num = {.all = n};
    uint64_t q = 0;
    uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        const uint32_t word = i >= 32 ? num.w.hi : num.w.lo;
        r = (r << 1) | ((word >> (i & 31)) & 1u);
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
    }
    if (rem) *rem = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, 0); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    __udivmoddi4(n, d, &r);
    return r;
}

static uint64_t magnitude(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

int64_t __divdi3(int64_t n, int64_t d) {
    const uint64_t q = __udivmoddi4(magnitude(n), magnitude(d), 0);
    return (int64_t)(((n < 0) != (d < 0)) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    __udivmoddi4(magnitude(n), magnitude(d), &r);
    return (int64_t)(n < 0 ? 0 - r : r); /* the remainder takes the dividend's sign */
}

uint64_t __ashldi3(uint64_t v, int s) {
    guest_u64 x = {.all = v};
    s &= 63;
    if (s == 0) return v;
    if (s >= 32) {
        x.w.hi = x.w.lo << (s - 32);
        x.w.lo = 0;
    } else {
        x.w.hi = (x.w.hi << s) | (x.w.lo >> (32 - s));
        x.w.lo <<= s;
    }
    return x.all;
}

uint64_t __lshrdi3(uint64_t v, int s) {
    guest_u64 x = {.all = v};
    s &= 63;
    if (s == 0) return v;
    if (s >= 32) {
        x.w.lo = x.w.hi >> (s - 32);
        x.w.hi = 0;
    } else {
        x.w.lo = (x.w.lo >> s) | (x.w.hi << (32 - s));
        x.w.hi >>= s;
    }
    return x.all;
}

int64_t __ashrdi3(int64_t v, int s) {
    guest_u64 x = {.all = (uint64_t)v};
    const int32_t hi = (int32_t)x.w.hi;
    s &= 63;
    if (s == 0) return v;
    if (s >= 32) {
        x.w.lo = (uint32_t)(hi >> (s - 32));
        x.w.hi = (uint32_t)(hi >> 31);
    } else {
        x.w.lo = (x.w.lo >> s) | (x.w.hi << (32 - s));
        x.w.hi = (uint32_t)(hi >> s);
    }
    return (int64_t)x.all;
}
