/* A guest program that loads code at run time: it reads OVL.BIN from its disc into RAM above
 * its own image by CD-ROM DMA and calls it as a function, then checks the answers against the same routine
 * compiled into the program. Then it rewrites the routine's first words, calls it, and puts them
 * back: a shard of the old bytes must not answer for the new ones. Interpreted, from a shard, or
 * mixed, the lines must be the same. */
#include "guest.h"

int bios_cd_get_lbn(const char* name);

/* FlushCache (A0h:44h), which code rewritten in RAM needs before it runs. */
static void bios_flush_cache(void) {
    register uint32_t function __asm__("$9") = 0x44u;
    __asm__ volatile("jalr %1\n\tnop"
                     : "+r"(function)
                     : "r"(0xA0u)
                     : "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$10", "$11", "$12", "$13", "$14",
                       "$15", "$24", "$25", "$31", "memory");
}

#define IO8(a) (*(volatile uint8_t*)(a))
#define IO32(a) (*(volatile uint32_t*)(a))
#define CD_HSTS 0x1F801800u
#define CD_REG1 0x1F801801u
#define CD_REG2 0x1F801802u
#define CD_REG3 0x1F801803u
#define SPIN 0x800000u

static void cd_ack(void) {
    IO8(CD_HSTS) = 1;
    IO8(CD_REG3) = 0x1F;
    IO8(CD_HSTS) = 0;
}

/* The next controller interrupt's type (0: none came), its response drained. */
static int cd_wait(void) {
    int type = 0;
    IO8(CD_HSTS) = 1;
    for (uint32_t n = 0; n < SPIN && !type; n++) type = IO8(CD_REG3) & 7;
    while (IO8(CD_HSTS) & 0x20u) (void)IO8(CD_REG1);
    IO8(CD_HSTS) = 0;
    return type;
}

static int cd_command(uint8_t cmd, const uint8_t* params, int n) {
    cd_ack();
    IO8(CD_HSTS) = 1;
    IO8(CD_REG3) = 0x40;
    IO8(CD_HSTS) = 0;
    for (int i = 0; i < n; i++) IO8(CD_REG2) = params[i];
    IO8(CD_REG1) = cmd;
    const int type = cd_wait();
    cd_ack();
    return type;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }

/* Reads one 2048-byte sector into dst through CD-ROM DMA (channel 3), the way games load their
 * overlays; 1 on success. */
static int cd_read_sector_dma(uint32_t lba, void* dst) {
    const uint32_t f = lba + 150u;
    const uint8_t loc[3] = {bcd(f / 4500u), bcd((f / 75u) % 60u), bcd(f % 75u)};
    if (cd_command(0x02, loc, 3) != 3 || cd_command(0x06, 0, 0) != 3) return 0;
    if (cd_wait() != 1) {
        cd_ack();
        return 0;
    }
    IO8(CD_REG3) = 0x80; /* BFRD: the sector goes to the data FIFO */
    for (uint32_t n = 0; n < SPIN && !(IO8(CD_HSTS) & 0x40u); n++) {}
    IO32(0x1F8010F0u) |= 0x8000u;      /* DPCR: channel 3 on */
    IO32(0x1F8010B0u) = (uint32_t)dst; /* MADR */
    IO32(0x1F8010B4u) = 512u;          /* BCR: 512 words */
    IO32(0x1F8010B8u) = 0x11000000u;   /* CHCR: start, to RAM */
    for (uint32_t n = 0; n < SPIN && (IO32(0x1F8010B8u) & 0x01000000u); n++) {}
    IO8(CD_REG3) = 0x00;
    cd_ack();
    IO8(CD_REG1) = 0x09; /* pause */
    for (int tries = 0; tries < 16; tries++) {
        const int t = cd_wait();
        cd_ack();
        if (t == 2 || t == 5 || t == 0) break;
    }
    return (IO32(0x1F8010B8u) & 0x01000000u) == 0;
}

#define OVL_ADDRESS 0x80100000u
#ifndef OVL_ROUNDS
#define OVL_ROUNDS 64u
#endif

typedef uint32_t (*MixFn)(uint32_t rounds, uint32_t seed);

/* The routine as the program knows it: the loaded bytes must compute the same. Kept a call of
 * its own, so that the ahead-of-time pass times calls as the loaded pass does. */
__attribute__((noinline)) static uint32_t reference_mix(uint32_t rounds, uint32_t seed) {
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
    const int lba = bios_cd_get_lbn(path);
    if (lba <= 0 || !cd_read_sector_dma((uint32_t)lba, (void*)OVL_ADDRESS)) {
        guest_printf("FAIL overlay_read %s at %d\n", path, lba);
        return 1;
    }
    const int got = 2048;
    guest_printf("overlay: %d bytes at %08x\n", got, OVL_ADDRESS);
    const MixFn mix = (MixFn)OVL_ADDRESS;
    /* First the routine as compiled into the program, then the loaded one, with the same
     * arguments. The benchmark times each pass between its console lines. */
    static uint32_t ahead_answers[OVL_ROUNDS];
    guest_printf("overlay: ahead-of-time calls\n");
    for (uint32_t round = 0; round < OVL_ROUNDS; ++round)
        ahead_answers[round] =
            reference_mix(2000u + (round & 63u), 0x12345678u + round * 0x01000193u);
    guest_printf("overlay: loaded calls\n");
    uint32_t failures = 0, total = 0;
    for (uint32_t round = 0; round < OVL_ROUNDS; ++round) {
        const uint32_t have = mix(2000u + (round & 63u), 0x12345678u + round * 0x01000193u);
        total ^= have;
        if (have != ahead_answers[round]) ++failures;
    }
    guest_printf("overlay: digest %08x\n", total);
    guest_printf("%s overlay_routine\n", failures ? "FAIL" : "PASS");

    /* The routine becomes "return seed + 1" (jr $ra; addiu $v0, $a1, 1), then its own bytes again. */
    volatile uint32_t* code = (volatile uint32_t*)OVL_ADDRESS;
    const uint32_t word0 = code[0], word1 = code[1];
    code[0] = 0x03E00008u;
    code[1] = 0x24A20001u;
    bios_flush_cache();
    const uint32_t rewritten = mix(2000u, 0x12345678u);
    code[0] = word0;
    code[1] = word1;
    bios_flush_cache();
    const uint32_t restored = mix(2000u, 0x12345678u);
    const int rewrite_ok =
        rewritten == 0x12345679u && restored == reference_mix(2000u, 0x12345678u);
    guest_printf("overlay: rewritten %08x restored %08x\n", rewritten, restored);
    guest_printf("%s overlay_rewrite\n", rewrite_ok ? "PASS" : "FAIL");
    return failures || !rewrite_ok ? 1 : 0;
}
