/* The routine the overlay guest loads from its disc at run time. Linked on its own at the address
 * it is loaded to and kept as raw bytes (OVL.BIN), so the game program has no compiled body for
 * it: the interpreter runs it first, and a shard built from its capture later. A leaf, so it
 * needs nothing from the program that loads it. */
#include <stdint.h>

uint32_t ovl_mix(uint32_t rounds, uint32_t seed);
uint32_t ovl_mix(uint32_t rounds, uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t i = 0; i < rounds; ++i) {
        x = x * 33u ^ i;
        x ^= x >> 7;
        if (x & 1u) x += 0x9E3779B9u;
    }
    return x;
}
