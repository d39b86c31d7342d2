/* A guest program that loads code at run time: it reads OVL.BIN from its disc into RAM above
 * its own image and calls it as a function, then checks the answers against the same routine
 * compiled into the program. Interpreted, from a shard, or mixed, the lines must be the same. */
#include "guest.h"

int bios_open(const char* name, uint32_t mode);
int bios_read(int fd, void* dst, uint32_t len);
int bios_close(int fd);
int bios_lseek(int fd, int offset, int whence);

#define OVL_ADDRESS 0x80100000u

typedef uint32_t (*MixFn)(uint32_t rounds, uint32_t seed);

/* The routine as the program knows it: the loaded bytes must compute the same. */
static uint32_t reference_mix(uint32_t rounds, uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t i = 0; i < rounds; ++i) {
        x = x * 33u ^ i;
        x ^= x >> 7;
        if (x & 1u) x += 0x9E3779B9u;
    }
    return x;
}

int main(void) {
    static const char path[] = "cdrom:\\OVL.BIN;1";
    const int fd = bios_open(path, 1);
    if (fd < 0) {
        guest_printf("FAIL overlay_open %s\n", path);
        return 1;
    }
    const int size = bios_lseek(fd, 0, 2);
    bios_lseek(fd, 0, 0);
    const int got = (size > 0 && size <= 0x10000) ? bios_read(fd, (void*)OVL_ADDRESS, (uint32_t)size) : -1;
    bios_close(fd);
    if (got <= 0) {
        guest_printf("FAIL overlay_read %d of %d\n", got, size);
        return 1;
    }
    guest_printf("overlay: %d bytes at %08x\n", got, OVL_ADDRESS);
    const MixFn mix = (MixFn)OVL_ADDRESS;
    uint32_t failures = 0, total = 0;
    for (uint32_t round = 0; round < 64; ++round) {
        const uint32_t seed = 0x12345678u + round * 0x01000193u;
        const uint32_t want = reference_mix(2000u + round, seed);
        const uint32_t have = mix(2000u + round, seed);
        total ^= have;
        if (have != want) ++failures;
    }
    guest_printf("overlay: digest %08x\n", total);
    guest_printf("%s overlay_routine\n", failures ? "FAIL" : "PASS");
    return failures ? 1 : 0;
}
