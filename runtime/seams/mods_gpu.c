/* Stand-in for the GPU-facing services of mods (subsystem 14) until texture banks are built: no
 * texture-packet arena is registered. */
#include <stdint.h>

uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count) {
    (void)source;
    (void)words;
    (void)count;
    return 0;
}
int mod_texture_packet_precision(uint32_t source, float scales[3], float coords[6]) {
    (void)source;
    (void)scales;
    (void)coords;
    return 0;
}
