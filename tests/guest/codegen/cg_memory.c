/* Every load and store width with sign and zero extension, the unaligned word halves
   (LWL/LWR/SWL/SWR) at every byte offset, packed-structure accesses and block copies. */
#include "cg_platform.h"

/* The alignment makes an index's low two bits equal the address's. unaligned() fills bytes 0 to
   15, and main reads bytes 5 to 8 afterwards, so that call must come first for the final check to
   see nonzero data. */
static uint8_t g_bytes[64] __attribute__((aligned(4)));
/* Packing puts word at offset 1, half at 5 and sword at 7, 11 bytes in all. The odd stride shifts
   each field's alignment from one array element to the next. */
struct __attribute__((packed)) Packed {
    uint8_t tag;
    uint32_t word;
    uint16_t half;
    int32_t sword;
};
static struct Packed g_packed[3];

static uint32_t mix(uint32_t h, uint32_t v) { return (h ^ v) * 16777619u; }

/* p must be word-aligned and hold 16 bytes. Byte 3 is 0x8B, so the signed read hashes 0xFFFFFF8B
   and the unsigned one 0x8B. */
CG_NOINLINE static uint32_t widths(volatile uint8_t* p) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < 16; ++i) p[i] = (uint8_t)(0x70 + i * 9);
    h = mix(h, *(volatile int8_t*)(p + 3));
    h = mix(h, *(volatile uint8_t*)(p + 3));
    h = mix(h, (uint32_t) * (volatile int16_t*)(p + 6));
    h = mix(h, *(volatile uint16_t*)(p + 6));
    h = mix(h, *(volatile uint32_t*)(p + 8));
    *(volatile uint16_t*)(p + 10) = 0xBEEF;
    *(volatile uint8_t*)(p + 12) = 0xC3;
    *(volatile uint32_t*)(p + 4) = 0xDEADBEEFu;
    /* Rereading all 16 bytes shows both what the narrower stores wrote and what they left alone. */
    for (int i = 0; i < 16; ++i) h = mix(h, p[i]);
    /* The star here is a dereference, not a product: 0xC3 is read as a signed byte and becomes
       0xFFFFFFC3. */
    h = mix(h, (uint32_t)(int32_t) * (volatile int8_t*)(p + 12));
    h = mix(h, (uint32_t)(int32_t) * (volatile int16_t*)(p + 10));
    return h;
}

CG_NOINLINE static uint32_t unaligned(void) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < 16; ++i) g_bytes[i] = (uint8_t)(0x11 * (i + 1));
    for (int off = 0; off < 4; ++off) {
        const uint8_t* p = g_bytes + 4 + off;
        /* The patterned register shows which bytes the merge keeps: at offset 0 memory holds 0x55,
           giving 0x55A5A5A5. */
        h = mix(h, cg_lwl(p, cg_opaque(0xA5A5A5A5u)));
        h = mix(h, cg_lwr(p, cg_opaque(0x5A5A5A5Au)));
        /* The usual pair: an unaligned word read. */
        h = mix(h, cg_lwl(p + 3, cg_lwr(p, 0)));
    }
    for (int off = 0; off < 4; ++off) {
        /* Each offset gets its own word (addresses 16, 21, 26, 31), so no store hides another's
           result. */
        cg_swl(g_bytes + 16 + 4 * off + off, cg_opaque(0x01234567u));
        cg_swr(g_bytes + 32 + 4 * off + off, cg_opaque(0x89ABCDEFu));
    }
    for (int i = 16; i < 48; ++i) h = mix(h, g_bytes[i]);
    return h;
}

CG_NOINLINE static uint32_t packed(void) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < 3; ++i) {
        g_packed[i].tag = (uint8_t)i;
        g_packed[i].word = cg_opaque(0x10203040u * (uint32_t)(i + 1));
        g_packed[i].half = (uint16_t)cg_opaque(0x8000u + (uint32_t)i);
        g_packed[i].sword = -(int32_t)cg_opaque((uint32_t)(i + 1) * 1000u);
    }
    for (int i = 0; i < 3; ++i)
        h = mix(mix(mix(h, g_packed[i].word), g_packed[i].half), (uint32_t)g_packed[i].sword);
    return h;
}

int main(void) {
    static uint8_t buffer[32] __attribute__((aligned(4)));
    guest_printf("widths %08X\n", widths(buffer));
    guest_printf("unaligned %08X\n", unaligned());
    guest_printf("packed %08X\n", packed());
    /* dst is zeroed: the bytes the copies leave alone are hashed too. */
    uint8_t src[40], dst[40] = {0};
    for (int i = 0; i < 40; ++i) src[i] = (uint8_t)(i * 7 + 1);
    memcpy(dst + 1, src + 3, 33);
    /* The destination overlaps the source from above, so a plain ascending byte copy would reread
       bytes it had already overwritten. */
    memmove(dst + 5, dst + 1, 20);
    uint32_t h = 2166136261u;
    for (int i = 0; i < 40; ++i) h = mix(h, dst[i]);
    guest_printf("copies %08X\n", h);
    guest_check("lwl_lwr_pair_reads_unaligned_word",
                cg_lwl(g_bytes + 5 + 3, cg_lwr(g_bytes + 5, 0)) ==
                    ((uint32_t)g_bytes[5] | (uint32_t)g_bytes[6] << 8 | (uint32_t)g_bytes[7] << 16 |
                     (uint32_t)g_bytes[8] << 24));
    return 0;
}
