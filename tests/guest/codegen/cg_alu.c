/* Arithmetic, logic, shifts, set-on-less-than and multiply/divide edge cases, computed on operands
   the compiler cannot see, printed as values so the recompiled and host builds can be compared. */
#include "cg_platform.h"

/* Folds arithmetic, shift and multiply/divide results into three running digests, then checks
   single corner cases by name. main pairs the table with itself, so each value serves as left and
   as right operand, and passes both through cg_opaque before the digest functions see them. Table
   order, loop order and the order of mix calls all shape the printed values, so reordering changes
   the output although no result is different. */
static const uint32_t k_operands[] = {
    0u,          1u,          2u,          3u,          0x7FFFFFFFu, 0x80000000u, 0x80000001u,
    0xFFFFFFFFu, 0xFFFFFFFEu, 0x12345678u, 0x9ABCDEF0u, 0x0000FFFFu, 0xFFFF0000u, 31u,
    32u,         33u,         0x55555555u, 100u,        7u,
};
#define COUNT (sizeof k_operands / sizeof k_operands[0])

/* Xor and multiplication by an odd constant are both reversible modulo 2^32, so from equal h two
   different v give different hashes. */
static uint32_t mix(uint32_t h, uint32_t v) { return (h ^ v) * 16777619u; }

CG_NOINLINE static uint32_t alu_digest(uint32_t a, uint32_t b) {
    uint32_t h = 2166136261u;
    h = mix(h, a + b);
    h = mix(h, a - b);
    h = mix(h, a & b);
    h = mix(h, a | b);
    h = mix(h, a ^ b);
    h = mix(h, ~(a | b));
    h = mix(h, (int32_t)a < (int32_t)b);
    h = mix(h, a < b);
    h = mix(h, (uint32_t)((int32_t)a < -5));
    h = mix(h, (uint32_t)(a < 0xFFFFFFF0u));
    h = mix(h, a + 0x7FFF);
    h = mix(h, a - 0x8000);
    /* The mask has bit 15 set but must be zero-extended: 0xFFFF0000 gives 0 here, where a
       sign-extended mask would give 0xFFFF0000. */
    h = mix(h, a & 0xF0F0u);
    h = mix(h, a | 0x8001u);
    h = mix(h, a ^ 0xFFFFu);
    return h;
}

CG_NOINLINE static uint32_t shift_digest(uint32_t a, uint32_t b) {
    uint32_t h = 2166136261u;
    /* The mask keeps the count in 0..31, since C leaves larger shifts undefined; operands 32 and
       33 shift by 0 and 1. */
    h = mix(h, a << (b & 31));
    h = mix(h, a >> (b & 31));
    h = mix(h, (uint32_t)((int32_t)a >> (b & 31)));
    h = mix(h, a << 1);
    h = mix(h, a << 31);
    h = mix(h, a >> 1);
    h = mix(h, a >> 31);
    h = mix(h, (uint32_t)((int32_t)a >> 1));
    h = mix(h, (uint32_t)((int32_t)a >> 31));
    h = mix(h, (uint32_t)((int32_t)a >> 16));
    return h;
}

/* Zero divisors from the table come here too, so the divide helpers need a defined lo (quotient)
   and hi (remainder) for them. */
CG_NOINLINE static uint32_t muldiv_digest(uint32_t a, uint32_t b) {
    uint32_t lo, hi, h = 2166136261u;
    cg_mult(a, b, &lo, &hi);
    h = mix(mix(h, lo), hi);
    cg_multu(a, b, &lo, &hi);
    h = mix(mix(h, lo), hi);
    cg_div(a, b, &lo, &hi);
    h = mix(mix(h, lo), hi);
    cg_divu(a, b, &lo, &hi);
    h = mix(mix(h, lo), hi);
    return h;
}

int main(void) {
    uint32_t all_alu = 0, all_shift = 0, all_muldiv = 0;
    for (unsigned i = 0; i < COUNT; ++i) {
        for (unsigned j = 0; j < COUNT; ++j) {
            const uint32_t a = cg_opaque(k_operands[i]), b = cg_opaque(k_operands[j]);
            all_alu = mix(all_alu, alu_digest(a, b));
            all_shift = mix(all_shift, shift_digest(a, b));
            all_muldiv = mix(all_muldiv, muldiv_digest(a, b));
        }
    }
    guest_printf("alu digest %08X\n", all_alu);
    guest_printf("shift digest %08X\n", all_shift);
    guest_printf("muldiv digest %08X\n", all_muldiv);

    /* The named edge cases, one line each. */
    uint32_t lo, hi;
    /* The true quotient, 2^31, does not fit in int32_t; the expected result is the dividend again
       with remainder 0. */
    cg_div(cg_opaque(0x80000000u), cg_opaque(0xFFFFFFFFu), &lo, &hi);
    guest_check("div_min_by_minus_one", lo == 0x80000000u && hi == 0u);
    cg_div(cg_opaque((uint32_t)-7), cg_opaque(0), &lo, &hi);
    guest_check("div_negative_by_zero", lo == 1u && hi == (uint32_t)-7);
    cg_div(cg_opaque(7u), cg_opaque(0), &lo, &hi);
    guest_check("div_positive_by_zero", lo == 0xFFFFFFFFu && hi == 7u);
    cg_divu(cg_opaque(0xFFFFFFFFu), cg_opaque(0), &lo, &hi);
    guest_check("divu_by_zero", lo == 0xFFFFFFFFu && hi == 0xFFFFFFFFu);
    /* Rounding down would give -4 remainder 1 instead of -3 remainder -1. */
    cg_div(cg_opaque((uint32_t)-7), cg_opaque(2), &lo, &hi);
    guest_check("div_truncates_toward_zero", lo == (uint32_t)-3 && hi == (uint32_t)-1);
    cg_mult(cg_opaque(0x80000000u), cg_opaque(0x80000000u), &lo, &hi);
    guest_check("mult_min_squared", lo == 0 && hi == 0x40000000u);
    cg_multu(cg_opaque(0xFFFFFFFFu), cg_opaque(0xFFFFFFFFu), &lo, &hi);
    guest_check("multu_max_squared", lo == 1u && hi == 0xFFFFFFFEu);
    guest_check("add_wraps", cg_opaque(0x7FFFFFFFu) + cg_opaque(1u) == 0x80000000u);
    guest_check("sra_sign_fills",
                (uint32_t)((int32_t)cg_opaque(0x80000000u) >> cg_opaque(31)) == 0xFFFFFFFFu);
    /* 64-bit arithmetic through the project's own helpers. */
    {
        /* volatile forces run-time loads, so the division cannot be folded into constants. */
        volatile uint64_t x = 0x123456789ABCDEFull, y = 12345ull;
        guest_printf("u64 quotient %08X%08X\n", (uint32_t)((x / y) >> 32), (uint32_t)(x / y));
        guest_printf("u64 remainder %08X\n", (uint32_t)(x % y));
        int64_t s = -(int64_t)x;
        guest_printf("s64 product %08X%08X\n", (uint32_t)((uint64_t)(s * 3) >> 32),
                     (uint32_t)(s * 3));
    }
    return 0;
}
