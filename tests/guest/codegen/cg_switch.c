/* Dense switch statements compiled with jump tables: the recompiler resolves the bounded table
   and emits a C switch over the loaded target. The second is a byte-code loop around its switch,
   whose cases the table's words make entries of their own: the switch reaches them all the same. */
#include "cg_platform.h"

CG_NOINLINE static uint32_t dense(uint32_t v) {
    switch (v) {
    case 0: return 0x10;
    case 1: return cg_opaque(0x21) + v;
    case 2: return 0x32 ^ v;
    case 3: return 0x43;
    case 4: return v * 9;
    case 5: return 0x65;
    case 6: return 0x76 - v;
    case 7: return 0x87;
    case 8: return 0x98 << 1;
    case 9: return 0xA9;
    default: return 0xFFFF;
    }
}

static const uint8_t k_program[] = {1, 7, 2, 3, 1, 9, 4, 5, 6, 2, 7, 8, 1, 3, 9, 0, 10, 0};

/* The loop keeps the table's address in a register across its iterations, and the bound check's
   delay slot does the loop's own work. */
CG_NOINLINE static uint32_t run_program(uint32_t seed, uint32_t rounds) {
    uint32_t acc = seed, aux = 0;
    unsigned pc = 0;
    for (;;) {
        const uint8_t op = k_program[pc++];
        switch (op) {
        case 0: return acc ^ aux;
        case 1: acc += k_program[pc++]; break;
        case 2: acc ^= acc >> 3; break;
        case 3: aux += acc & 0xFF; break;
        case 4: acc *= 3; break;
        case 5: aux ^= acc << 2; break;
        case 6: acc = ~acc; break;
        case 7: aux -= 7; break;
        case 8: acc = (acc << 5) | (acc >> 27); break;
        case 9: aux += acc | 0x10; break;
        case 10:
            if (--rounds)
                pc = k_program[pc];
            else
                ++pc;
            break;
        default: return 0xDEADu;
        }
    }
}

int main(void) {
    uint32_t h = 0;
    for (uint32_t v = 0; v < 14; ++v) {
        const uint32_t r = dense(cg_opaque(v));
        guest_printf("case %u -> %X\n", v, r);
        h = h * 31 + r;
    }
    guest_printf("switch table digest %08X\n", h);
    guest_printf("byte-code loop %08X\n", run_program(cg_opaque(0x1234), cg_opaque(40)));
    return 0;
}
