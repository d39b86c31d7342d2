/* Guest program for the peripheral devices: reads the pad in port 1, writes a memory-card sector
   and reads it back through the serial port, and clears an ordering table by DMA channel 6. It
   reports "PASS name" / "FAIL name ..." lines; the runner connects a pad holding X and a card. */
#include "guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

#define JOY_DATA 0x1F801040u
#define JOY_STAT 0x1F801044u
#define JOY_CTRL 0x1F80104Au
#define DPCR 0x1F8010F0u
#define OTC_MADR 0x1F8010E0u
#define OTC_BCR 0x1F8010E4u
#define OTC_CHCR 0x1F8010E8u

/* Sends one byte, returns the answer; *ack tells whether the device acknowledged it. */
static uint8_t xchg(uint8_t b, int* ack) {
    REG8(JOY_DATA) = b;
    /* Bit 1 says an answer byte has arrived. The bound keeps a silent port from hanging the
       program. */
    for (int i = 0; i < 100000 && !(REG16(JOY_STAT) & 2u); ++i) {}
    uint8_t r = REG8(JOY_DATA);
    *ack = 0;
    /* Bit 7 shows the acknowledge line, which is low only briefly, so it is polled right after the
       byte. Running out of tries is normal for a device's last byte. */
    for (int i = 0; i < 400; ++i) {
        if (REG16(JOY_STAT) & 0x80u) {
            *ack = 1;
            break;
        }
    }
    /* Bit 4 resets the port's latched interrupt; bits 0 and 1 are repeated so the device stays
       selected between bytes. */
    REG16(JOY_CTRL) = 0x0013u;
    return r;
}

static void select_port1(void) { REG16(JOY_CTRL) = 0x0003u; }
static void deselect(void) { REG16(JOY_CTRL) = 0x0000u; }

static void pad_poll(void) {
    int ack, acks = 0;
    uint8_t r[5];
    const uint8_t tx[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    select_port1();
    for (int i = 0; i < 5; ++i) {
        r[i] = xchg(tx[i], &ack);
        acks += ack;
    }
    deselect();
    /* Buttons are active low, low byte first: only bit 14 clear, 0xBFFF, means X alone is held.
       Four acknowledges are expected for five bytes because the pad leaves the last one
       unanswered. */
    uint16_t buttons = (uint16_t)(r[3] | r[4] << 8);
    if (!guest_check("pad_poll", r[0] == 0xFF && r[1] == 0x41 && r[2] == 0x5A &&
                                     buttons == 0xBFFFu && acks == 4))
        guest_printf("pad answered %x %x %x buttons %x acks %d\n", r[0], r[1], r[2], buttons, acks);
}

static uint8_t sector_data[128];
static uint8_t read_back[128];

static int card_write(uint16_t sector) {
    int ack;
    /* The checksum is the XOR of both sector number bytes and all data bytes; for sector 16 it
       starts at 0x10. */
    uint8_t chk = (uint8_t)((sector >> 8) ^ (sector & 0xFF));
    const uint8_t head[6] = {0x81, 0x57, 0x00, 0x00, (uint8_t)(sector >> 8), (uint8_t)sector};
    select_port1();
    for (int i = 0; i < 6; ++i) xchg(head[i], &ack);
    for (int i = 0; i < 128; ++i) {
        xchg(sector_data[i], &ack);
        chk ^= sector_data[i];
    }
    xchg(chk, &ack);
    /* Two filler exchanges collect the card's acknowledge bytes; the status comes only with the
       one after them. */
    xchg(0, &ack);
    xchg(0, &ack);
    uint8_t status = xchg(0, &ack);
    deselect();
    return status;
}

static int card_read(uint16_t sector) {
    int ack;
    const uint8_t head[6] = {0x81, 0x52, 0x00, 0x00, (uint8_t)(sector >> 8), (uint8_t)sector};
    select_port1();
    for (int i = 0; i < 6; ++i) xchg(head[i], &ack);
    /* Skips the card's two acknowledge bytes and its echo of the sector number, so the next
       exchange returns the first data byte. */
    for (int i = 0; i < 4; ++i) xchg(0, &ack);
    uint8_t chk = (uint8_t)((sector >> 8) ^ (sector & 0xFF));
    for (int i = 0; i < 128; ++i) {
        read_back[i] = xchg(0, &ack);
        chk ^= read_back[i];
    }
    uint8_t got_chk = xchg(0, &ack);
    uint8_t end = xchg(0, &ack);
    deselect();
    return got_chk == chk && end == 'G';
}

static void card_roundtrip(void) {
    /* The runner looks for this same pattern at byte 16 * 128 of the card file, so formula and
       sector number must change in both places. */
    for (int i = 0; i < 128; ++i) sector_data[i] = (uint8_t)(i * 7 + 3);
    int status = card_write(16);
    guest_check("card_write", status == 'G');
    int ok = card_read(16);
    int same = 1;
    for (int i = 0; i < 128; ++i) same &= read_back[i] == sector_data[i];
    if (!guest_check("card_readback", ok && same)) guest_printf("read ok %d same %d\n", ok, same);
}

static volatile uint32_t ot[16];

static void dma_otc(void) {
    REG32(DPCR) = REG32(DPCR) | 0x08000000u;
    /* The clear runs downwards, so it starts at the last entry and leaves the end marker in ot[0]. */
    REG32(OTC_MADR) = (uint32_t)&ot[15];
    REG32(OTC_BCR) = 16;
    REG32(OTC_CHCR) = 0x11000002u;
    for (int i = 0; i < 1000 && (REG32(OTC_CHCR) & 0x01000000u); ++i) {}
    int ok = (ot[0] == 0x00FFFFFFu) && !(REG32(OTC_CHCR) & 0x01000000u);
    /* Links hold 24-bit addresses, so the pointer's top byte is masked off: 0x80010004 would be
       stored as 0x010004. */
    for (int i = 1; i < 16; ++i) ok &= ot[i] == (((uint32_t)&ot[i - 1]) & 0x00FFFFFFu);
    guest_check("dma_otc", ok);
}

int main(void) {
    pad_poll();
    card_roundtrip();
    dma_otc();
    guest_puts("devices done");
    return 0;
}
