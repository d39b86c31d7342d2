/* R3000A primitives of the recompiler's differential test programs: on the guest, the exact
   instructions under test (inline assembly); on the host (ZANDREL_GUEST_HOST), a C model of the
   same instruction semantics, so both builds print the same console lines. */
#ifndef CG_PLATFORM_H
#define CG_PLATFORM_H

#include "guest.h"

#define CG_NOINLINE __attribute__((noinline))

/* Hides a value from the optimiser so the compiled code computes with it at run time. */
static inline uint32_t cg_opaque(uint32_t v) {
    /* The empty assembly emits no instruction but claims to read and change v, so the compiler
       can't fold a constant through it. */
    __asm__ volatile("" : "+r"(v));
    return v;
}

#ifdef ZANDREL_GUEST_HOST

/* Operands carry signed values in unsigned types. Zero divisors and the one overflowing quotient
   are handled first because C leaves both undefined. Otherwise the quotient truncates toward zero:
   -7 by 2 gives lo -3 and hi -1. */
static inline void cg_div(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    if (b == 0) {
        *lo = (int32_t)a >= 0 ? 0xFFFFFFFFu : 1u;
        *hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        *lo = 0x80000000u;
        *hi = 0;
    } else {
        *lo = (uint32_t)((int32_t)a / (int32_t)b);
        *hi = (uint32_t)((int32_t)a % (int32_t)b);
    }
}
/* A zero divisor yields an all-ones quotient and leaves the dividend as the remainder, with no C
   division performed. */
static inline void cg_divu(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    *lo = b ? a / b : 0xFFFFFFFFu;
    *hi = b ? a % b : a;
}
static inline void cg_mult(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    /* Going through int32_t sign-extends each operand before the 64-bit product: 0xFFFFFFFF times
       2 is -2 here, so hi is 0xFFFFFFFF, while cg_multu gives hi 1. */
    int64_t p = (int64_t)(int32_t)a * (int32_t)b;
    *lo = (uint32_t)p;
    *hi = (uint32_t)((uint64_t)p >> 32);
}
static inline void cg_multu(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    uint64_t p = (uint64_t)a * b;
    *lo = (uint32_t)p;
    *hi = (uint32_t)(p >> 32);
}
/* Little-endian unaligned word halves, as the R3000A merges them. */
static inline uint32_t cg_lwl(const void* p, uint32_t rt) {
    uintptr_t a = (uintptr_t)p;
    /* Only the aligned word containing p is read, so one call never crosses into the next word.
       Assembling it from bytes keeps the result independent of host byte order. */
    const uint8_t* w = (const uint8_t*)(a & ~(uintptr_t)3);
    uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    /* Memory bytes from the word's start up to p fill the register from the top. With bytes 11 22
       33 44 and rt 0xAABBCCDD, offset 1 gives 0x2211CCDD. */
    switch (a & 3) {
    case 0: return (rt & 0x00FFFFFFu) | (word << 24);
    case 1: return (rt & 0x0000FFFFu) | (word << 16);
    case 2: return (rt & 0x000000FFu) | (word << 8);
    default: return word;
    }
}
static inline uint32_t cg_lwr(const void* p, uint32_t rt) {
    uintptr_t a = (uintptr_t)p;
    const uint8_t* w = (const uint8_t*)(a & ~(uintptr_t)3);
    uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    /* The mirror of cg_lwl: bytes from p to the word's end fill the register from the bottom. The
       same data at offset 1 gives 0xAA443322. Using cg_lwr at p and cg_lwl at p + 3 therefore
       covers all four bytes of an unaligned word. */
    switch (a & 3) {
    case 0: return word;
    case 1: return (rt & 0xFF000000u) | (word >> 8);
    case 2: return (rt & 0xFFFF0000u) | (word >> 16);
    default: return (rt & 0xFFFFFF00u) | (word >> 24);
    }
}
static inline void cg_put_word(uint8_t* w, uint32_t v) {
    w[0] = (uint8_t)v;
    w[1] = (uint8_t)(v >> 8);
    w[2] = (uint8_t)(v >> 16);
    w[3] = (uint8_t)(v >> 24);
}
static inline void cg_swl(void* p, uint32_t rt) {
    uintptr_t a = (uintptr_t)p;
    uint8_t* w = (uint8_t*)(a & ~(uintptr_t)3);
    uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    /* The register's top bytes land at the word's start up to p. Storing 0xAABBCCDD at offset 1
       writes BB then AA, and the other two bytes are written back with their old values. */
    switch (a & 3) {
    case 0: word = (word & 0xFFFFFF00u) | (rt >> 24); break;
    case 1: word = (word & 0xFFFF0000u) | (rt >> 16); break;
    case 2: word = (word & 0xFF000000u) | (rt >> 8); break;
    default: word = rt; break;
    }
    cg_put_word(w, word);
}
static inline void cg_swr(void* p, uint32_t rt) {
    uintptr_t a = (uintptr_t)p;
    uint8_t* w = (uint8_t*)(a & ~(uintptr_t)3);
    uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    /* The register's low bytes go from p to the word's end: 0xAABBCCDD at offset 1 writes DD, CC,
       BB and keeps the first byte. */
    switch (a & 3) {
    case 0: word = rt; break;
    case 1: word = (word & 0x000000FFu) | (rt << 8); break;
    case 2: word = (word & 0x0000FFFFu) | (rt << 16); break;
    default: word = (word & 0x00FFFFFFu) | (rt << 24); break;
    }
    cg_put_word(w, word);
}

/* SYSCALL 1 (enter critical section) and 2 (leave it) on a modelled status register. */
static uint32_t cg_host_sr = 0x401u;
/* Function 1 returns the old bit 0, so a second entry in a row returns 0. Any value other than 1
   or 2 changes nothing and returns 0. */
static inline uint32_t cg_syscall(uint32_t function) {
    uint32_t v0 = 0;
    if (function == 1) {
        v0 = cg_host_sr & 1u;
        cg_host_sr &= ~1u;
    } else if (function == 2) {
        /* Bit 10 is set along with bit 0, so leaving gives both bits even after cg_set_sr(0). */
        cg_host_sr |= 0x401u;
    }
    return v0;
}
static inline uint32_t cg_get_sr(void) { return cg_host_sr; }
static inline void cg_set_sr(uint32_t v) { cg_host_sr = v; }

#else

static inline void cg_div(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    uint32_t l, h;
    /* Naming $zero as the destination makes the assembler emit the bare divide, without the zero
       and overflow checks of its macro form. The clobbers tell the compiler that its own values in
       hi and lo are lost. */
    __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(l), "=r"(h)
                     : "r"(a), "r"(b)
                     : "hi", "lo");
    *lo = l;
    *hi = h;
}
static inline void cg_divu(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    uint32_t l, h;
    __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(l), "=r"(h)
                     : "r"(a), "r"(b)
                     : "hi", "lo");
    *lo = l;
    *hi = h;
}
static inline void cg_mult(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    uint32_t l, h;
    __asm__ volatile("mult %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(l), "=r"(h)
                     : "r"(a), "r"(b)
                     : "hi", "lo");
    *lo = l;
    *hi = h;
}
static inline void cg_multu(uint32_t a, uint32_t b, uint32_t* lo, uint32_t* hi) {
    uint32_t l, h;
    __asm__ volatile("multu %2, %3\n\tmflo %0\n\tmfhi %1"
                     : "=r"(l), "=r"(h)
                     : "r"(a), "r"(b)
                     : "hi", "lo");
    *lo = l;
    *hi = h;
}
static inline uint32_t cg_lwl(const void* p, uint32_t rt) {
    /* rt is both input and output because the load replaces only some of its bytes. The nop fills
       the load delay slot, and the memory clobber makes pending stores reach memory first. */
    __asm__ volatile("lwl %0, 0(%1)\n\tnop" : "+r"(rt) : "r"(p) : "memory");
    return rt;
}
static inline uint32_t cg_lwr(const void* p, uint32_t rt) {
    __asm__ volatile("lwr %0, 0(%1)\n\tnop" : "+r"(rt) : "r"(p) : "memory");
    return rt;
}
static inline void cg_swl(void* p, uint32_t rt) {
    /* The operands give only an address, so the memory clobber is what tells the compiler that
       stored bytes have changed. */
    __asm__ volatile("swl %0, 0(%1)" : : "r"(rt), "r"(p) : "memory");
}
static inline void cg_swr(void* p, uint32_t rt) {
    __asm__ volatile("swr %0, 0(%1)" : : "r"(rt), "r"(p) : "memory");
}

static inline uint32_t cg_syscall(uint32_t function) {
    register uint32_t a0 __asm__("$4") = function;
    /* Presetting $2 to zero gives a defined result of 0 when the call leaves that register alone,
       as the host model does. */
    register uint32_t v0 __asm__("$2") = 0;
    __asm__ volatile("syscall 0" : "+r"(v0), "+r"(a0) : : "memory");
    return v0;
}
static inline uint32_t cg_get_sr(void) {
    uint32_t v;
    /* The nop is needed because a value moved from coprocessor 0 isn't available to the very next
       instruction. */
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static inline void cg_set_sr(uint32_t v) {
    /* The memory clobber stops the compiler from moving memory accesses across the status change. */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v) : "memory");
}

#endif

#endif
