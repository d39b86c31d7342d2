/* Dense switch statements compiled with jump tables: the recompiler resolves the bounded table
   and emits a C switch over the loaded target. */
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

int main(void) {
    uint32_t h = 0;
    for (uint32_t v = 0; v < 14; ++v) {
        const uint32_t r = dense(cg_opaque(v));
        guest_printf("case %u -> %X\n", v, r);
        h = h * 31 + r;
    }
    guest_printf("switch table digest %08X\n", h);
    return 0;
}
