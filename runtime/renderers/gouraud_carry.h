/* The record both hardware renderers hand their fragment stage for a Gouraud triangle drawn whole
 * at 1x, whose pixels then take the software edge walker's colours: the vertices sorted by row
 * (the given order kept among equal rows, as the walker sorts them), each x | y << 16, then the
 * top and middle colours (15 bits each) and the bottom one with bit 15 set, the carried flag. */
#ifndef GOURAUD_CARRY_H
#define GOURAUD_CARRY_H

#include <stdint.h>

static inline void gouraud_carry_pack(const int32_t x[3], const int32_t y[3], const uint16_t c[3],
                                      int32_t tri[4], int32_t* tri2) {
    int o[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && y[o[j]] < y[o[j - 1]]; --j) {
            const int t = o[j];
            o[j] = o[j - 1];
            o[j - 1] = t;
        }
    for (int i = 0; i < 3; ++i)
        tri[i] = (int32_t)((uint32_t)(x[o[i]] & 0xFFFF) | (uint32_t)y[o[i]] << 16);
    tri[3] = (int32_t)((uint32_t)(c[o[0]] & 0x7FFF) | (uint32_t)(c[o[1]] & 0x7FFF) << 15);
    *tri2 = (int32_t)((c[o[2]] & 0x7FFF) | 0x8000);
}

#endif /* GOURAUD_CARRY_H */
