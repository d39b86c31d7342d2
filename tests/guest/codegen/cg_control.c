/* Control flow: every conditional branch form, loops, switch statements (as compare chains),
   calls through function pointers, recursion and a tail-called helper chain. */
#include "cg_platform.h"

/* Reduces the path taken through branches, switches, loops, recursion and indirect calls to
   numbers that main prints. Inputs pass through cg_opaque first, and mix chains the branch and
   switch results, so their order matters. */
static uint32_t mix(uint32_t h, uint32_t v) { return (h ^ v) * 16777619u; }

/* Each comparison owns one bit, so the result shows which ones held: a = -1, b = 1 sets 2, 4, 16,
   64 and 512, giving 598. */
CG_NOINLINE static uint32_t branches(int32_t a, int32_t b) {
    uint32_t r = 0;
    if (a == b) r |= 1;
    if (a != b) r |= 2;
    if (a < 0) r |= 4;
    if (a >= 0) r |= 8;
    if (a <= 0) r |= 16;
    if (a > 0) r |= 32;
    if (a < b) r |= 64;
    if ((uint32_t)a < (uint32_t)b) r |= 128;
    if (a > b) r |= 256;
    if ((uint32_t)a >= (uint32_t)b) r |= 512;
    return r;
}

CG_NOINLINE static uint32_t classify(uint32_t v) {
    switch (v) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 5: return 55;
    case 9: return 99;
    case 100: return 1000;
    case 0xFFFFFFFFu: return 7;
    default: return v * 3;
    }
}

CG_NOINLINE static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Ends because each call lowers m, or keeps m and lowers n; depth grows very fast, so keep the
   arguments small. */
CG_NOINLINE static uint32_t ackermann(uint32_t m, uint32_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

typedef uint32_t (*Op)(uint32_t, uint32_t);
CG_NOINLINE static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
CG_NOINLINE static uint32_t op_sub(uint32_t a, uint32_t b) { return a - b; }
CG_NOINLINE static uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
CG_NOINLINE static uint32_t op_rot(uint32_t a, uint32_t b) {
    /* Masking the right count avoids an undefined shift by 32: with b = 0 both shifts are by 0 and
       a comes back unchanged. */
    return (a << (b & 31)) | (a >> ((32 - b) & 31));
}
static Op const k_ops[] = {op_add, op_sub, op_mul, op_rot};

CG_NOINLINE static uint32_t apply_all(uint32_t seed) {
    uint32_t h = seed;
    for (int round = 0; round < 8; ++round) {
        /* The low two bits of round pick the entry, so eight rounds run the four operations twice
           in table order; the mask must match the table size. */
        Op op = k_ops[cg_opaque((uint32_t)round) & 3u];
        h = op(h, (uint32_t)round * 0x9E3779B9u + 1u);
    }
    return h;
}

/* n must not be 0, which halves to 0 forever. From 27 the values peak at 9232, far from overflow,
   and reach 1 after 111 steps. */
CG_NOINLINE static uint32_t collatz_steps(uint32_t n) {
    uint32_t steps = 0;
    while (n != 1) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        ++steps;
    }
    return steps;
}

int main(void) {
    static const int32_t values[] = {0, 1, -1, 5, -5, 0x7FFFFFFF, (int32_t)0x80000000};
    uint32_t h = 2166136261u;
    for (unsigned i = 0; i < 7; ++i)
        for (unsigned j = 0; j < 7; ++j)
            h = mix(h, branches((int32_t)cg_opaque((uint32_t)values[i]),
                                (int32_t)cg_opaque((uint32_t)values[j])));
    guest_printf("branches %08X\n", h);
    h = 0;
    /* 0 to 11 covers the small cases and the gaps between them, which take the default: 3 gives 9.
       The two distant cases follow separately. */
    for (uint32_t v = 0; v < 12; ++v) h = mix(h, classify(cg_opaque(v)));
    h = mix(h, classify(cg_opaque(100)));
    h = mix(h, classify(cg_opaque(0xFFFFFFFFu)));
    guest_printf("switch %08X\n", h);
    guest_printf("fib(20) %u\n", fib(cg_opaque(20)));
    guest_printf("ackermann(2,3) %u\n", ackermann(cg_opaque(2), cg_opaque(3)));
    guest_printf("function pointers %08X\n", apply_all(cg_opaque(12345)));
    guest_printf("collatz(27) %u\n", collatz_steps(cg_opaque(27)));
    guest_check("recursion", fib(cg_opaque(15)) == 610);
    return 0;
}
