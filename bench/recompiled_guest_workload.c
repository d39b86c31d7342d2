/* CPU-bound guest workload of the recompiled-code benchmark: integer arithmetic (a bitwise CRC-32
   and an xorshift generator with multiplies and divides), memory copies, and branchy sorting.
   Prints one checksum line, so a wrong translation shows as a changed result. */
#include "guest.h"

#define BUFFER_BYTES 16384
static uint8_t g_src[BUFFER_BYTES] __attribute__((aligned(4)));
static uint8_t g_dst[BUFFER_BYTES] __attribute__((aligned(4)));
static uint32_t g_sort[512];

static uint32_t crc32_bitwise(const uint8_t* p, uint32_t n, uint32_t crc) {
    crc = ~crc;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static uint32_t xorshift(uint32_t* s) {
    uint32_t x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *s = x;
}

static void insertion_sort(uint32_t* a, int n) {
    for (int i = 1; i < n; ++i) {
        const uint32_t v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int main(void) {
    uint32_t seed = 0x9E3779B9u, acc = 0;
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) g_src[i] = (uint8_t)xorshift(&seed);
    for (int round = 0; round < 24; ++round) {
        memcpy(g_dst, g_src + (round & 7), BUFFER_BYTES - 8);
        acc ^= crc32_bitwise(g_dst, 4096, (uint32_t)round);
        for (int i = 0; i < 512; ++i) g_sort[i] = xorshift(&seed) % 100000u;
        insertion_sort(g_sort, 512);
        for (int i = 0; i < 512; i += 64) acc = acc * 31u + g_sort[i] / 7u;
        for (uint32_t i = 0; i < 20000; ++i) {
            const uint32_t x = xorshift(&seed);
            acc += (x & 1u) ? x / 3u : x * 5u;
        }
    }
    guest_printf("workload checksum %08X\n", acc);
    return 0;
}
