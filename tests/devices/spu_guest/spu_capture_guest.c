/* Guest program: uploads one looping ADPCM block through the SPU's transfer FIFO, plays it on
   voice 1, waits until the capture buffers have filled their first half, checks the interrupt
   that the voice's block fetch raised, and reads voice 1's capture buffer back through DMA
   channel 4. Reports PASS/FAIL lines on the console. */
#include "guest.h"

#define SPU(off) (*(volatile uint16_t*)(0x1F801C00u + (off)))
#define IO32(addr) (*(volatile uint32_t*)(addr))

#define I_STAT 0x1F801070u
#define DPCR 0x1F8010F0u
#define MADR4 0x1F8010C0u
#define BCR4 0x1F8010C4u
#define CHCR4 0x1F8010C8u

#define SPUCNT 0x1AA
#define SPUSTAT 0x1AE
#define VOICE1 0x10

#define BLOCK_ADDR 0x1000u
#define WAIT_LIMIT 2000000

/* A constant 4096 signal interpolates to 4080; at full envelope voice 1's output is 4079. */
#define STEADY_OUTPUT 4079

static uint32_t s_words[32];

/* Reads n words of sound RAM from byte address addr through DMA channel 4. */
static int dma_read_sound_ram(uint32_t addr, uint32_t* dst, uint32_t n) {
    int i;
    SPU(0x1A6) = (uint16_t)(addr >> 3);
    IO32(DPCR) |= 0x00080000u; /* channel 4 enable */
    IO32(MADR4) = (uint32_t)dst & 0x00FFFFFFu;
    IO32(BCR4) = 0x00010000u | n; /* one block of n words */
    IO32(CHCR4) = 0x01000200u;    /* to RAM, block mode, start */
    for (i = 0; i < WAIT_LIMIT && (IO32(CHCR4) & 0x01000000u); ++i) {}
    return i < WAIT_LIMIT;
}

int main(void) {
    int i, n, steady;

    SPU(SPUCNT) = 0;
    SPU(0x180) = 0x3FFF; /* main volume */
    SPU(0x182) = 0x3FFF;

    /* Header 0 (filter 0, shift 0), flags 7 (loop start, end, repeat): plays forever. */
    SPU(0x1A6) = BLOCK_ADDR >> 3;
    SPU(0x1A8) = 0x0700;
    for (i = 0; i < 7; ++i) SPU(0x1A8) = 0x1111;

    SPU(VOICE1 + 0x0) = 0x3FFF; /* volume left, right */
    SPU(VOICE1 + 0x2) = 0x3FFF;
    SPU(VOICE1 + 0x4) = 0x1000;          /* one sample per output frame */
    SPU(VOICE1 + 0x6) = BLOCK_ADDR >> 3; /* start */
    SPU(VOICE1 + 0x8) = 0x00FF;          /* attack rate 0, slow decay, sustain at full */
    SPU(VOICE1 + 0xA) = 0x0000;
    SPU(VOICE1 + 0xE) = BLOCK_ADDR >> 3; /* repeat */

    SPU(0x1A4) = BLOCK_ADDR >> 3; /* IRQ when the voice fetches its block */
    IO32(I_STAT) = ~0x200u;
    SPU(SPUCNT) = 0xC040; /* enable, unmute, IRQ enable */
    SPU(0x188) = 0x0002;  /* key on voice 1 */

    for (n = 0; n < WAIT_LIMIT && !(SPU(SPUSTAT) & 0x800); ++n) {}
    guest_check("spu_capture_progress", n < WAIT_LIMIT);
    guest_check("spu_irq_flag", (SPU(SPUSTAT) & 0x40) != 0);
    guest_check("spu_irq_line", (IO32(I_STAT) & 0x200u) != 0);
    guest_check("spu_envelope_full", SPU(VOICE1 + 0xC) == 0x7FFF);
    guest_check("spu_endx", (SPU(0x19C) & 0x2) != 0);

    SPU(SPUCNT) = 0xC000; /* acknowledge */
    IO32(I_STAT) = ~0x200u;
    guest_check("spu_irq_acknowledged", (SPU(SPUSTAT) & 0x40) == 0);

    /* Voice 1's capture buffer, frames 128 to 191: long after the attack. */
    if (!guest_check("spu_dma_voice1", dma_read_sound_ram(0x800u + 0x100u, s_words, 32))) return 0;
    steady = 0;
    for (i = 0; i < 32; ++i) {
        int16_t lo = (int16_t)(s_words[i] & 0xFFFFu), hi = (int16_t)(s_words[i] >> 16);
        steady += (lo == STEADY_OUTPUT) + (hi == STEADY_OUTPUT);
    }
    if (steady != 64)
        guest_printf("voice 1 capture: %d of 64 samples at %d, first 0x%08x\n", steady,
                     STEADY_OUTPUT, (unsigned)s_words[0]);
    guest_check("spu_capture_voice1", steady == 64);

    /* No CD audio plays: the CD-left buffer holds silence. */
    if (!guest_check("spu_dma_cd_left", dma_read_sound_ram(0x100u, s_words, 32))) return 0;
    for (i = 0, n = 0; i < 32; ++i) n |= (int)s_words[i];
    guest_check("spu_capture_cd_silent", n == 0);
    guest_puts("spu guest done");
    return 0;
}
