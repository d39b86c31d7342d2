/* The guest-time fixture of the black-box tests: reads root counter 1 (counting horizontal
 * blanks) around a long loop of plain arithmetic with interrupts masked, and prints the count
 * and whether the VBlank request was raised meanwhile. Recompiled and interpreted runs must
 * print the same figures: guest time advances with every instruction, not only with loads.
 * Its last line goes through the BIOS console (puts, entered through the A0 call vector), so a
 * text the guest hands to the kernel can be seen on its way. */
#include "guest.h"

/* A0 function 3Eh, puts: the text and a line feed on the BIOS console. */
void bios_puts(const char* text);
__asm__(
    ".pushsection .text\n.set push\n.set noreorder\n.globl bios_puts\n.type bios_puts, "
    "@function\nbios_puts:\n"
    "    addiu $t2, $zero, 0xA0\n    jr $t2\n    addiu $t1, $zero, 0x3E\n"
    ".size bios_puts, . - bios_puts\n.set pop\n.popsection\n");

#define T1_VALUE (*(volatile uint32_t*)0x1F801110u)
#define T1_MODE (*(volatile uint32_t*)0x1F801114u)
#define I_STAT (*(volatile uint32_t*)0x1F801070u)

static uint32_t read_sr(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return sr;
}

static void write_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }

/* About 15 million instructions of register arithmetic: no load, no store in the loop. */
static uint32_t __attribute__((noinline)) spin(uint32_t rounds, uint32_t x) {
    for (uint32_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        x += i;
    }
    return x;
}

int main(void) {
    const uint32_t sr = read_sr();
    write_sr(sr & ~1u); /* interrupts off: no handler runs inside the measured span */
    T1_MODE = 0x100u;   /* clock source: horizontal blank; counting restarts at 0 */
    I_STAT = ~1u;       /* acknowledge a pending VBlank request */
    const uint32_t before = T1_VALUE & 0xFFFFu;
    /* The loop is pure: these fences keep it between the two counter reads. */
    uint32_t seed = 0x2545F491u;
    __asm__ volatile("" : "+r"(seed) : "r"(before));
    const uint32_t x = spin(1500000u, seed);
    __asm__ volatile("" : : "r"(x) : "memory");
    const uint32_t after = T1_VALUE & 0xFFFFu;
    const uint32_t vblank = I_STAT & 1u;
    I_STAT = ~1u;
    write_sr(sr);
    guest_printf("cycle guest: hblank delta %u vblank %u result %08X\n", (after - before) & 0xFFFFu,
                 vblank, x);
    bios_puts("the fixture hands this text to the BIOS");
    return 0;
}
