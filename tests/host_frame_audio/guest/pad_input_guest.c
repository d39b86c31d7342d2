/* Guest program of the pad input test: polls the pad in port 1 through the serial port, prints
   the bytes it got, then drives the pad's motors from them (small motor on while Cross is held,
   large motor at how far the left stick leans right) through the configuration commands and a second
   poll. The runner sets the host gamepad and keyboard before each run and reads the motors back. */
#include "guest.h"

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

#define JOY_DATA 0x1F801040u
#define JOY_STAT 0x1F801044u
#define JOY_CTRL 0x1F80104Au

static uint8_t xchg(uint8_t b) {
    REG8(JOY_DATA) = b;
    for (int i = 0; i < 100000 && !(REG16(JOY_STAT) & 2u); ++i) {}
    uint8_t r = REG8(JOY_DATA);
    for (int i = 0; i < 400 && !(REG16(JOY_STAT) & 0x80u); ++i) {}
    REG16(JOY_CTRL) = 0x0013u;
    return r;
}

/* One transaction with port 1; rx gets n answer bytes. */
static void transact(const uint8_t* tx, uint8_t* rx, int n) {
    REG16(JOY_CTRL) = 0x0003u;
    for (int i = 0; i < 400; ++i) {}
    for (int i = 0; i < n; ++i) rx[i] = xchg(tx[i]);
    REG16(JOY_CTRL) = 0x0000u;
    for (int i = 0; i < 400; ++i) {}
}

int main(void) {
    uint8_t rx[9];
    const uint8_t poll[9] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    transact(poll, rx, 9);
    const uint16_t buttons = (uint16_t)(rx[3] | rx[4] << 8);
    if (rx[1] == 0x73)
        guest_printf("pad id=%x buttons=%x rx=%u ry=%u lx=%u ly=%u\n", rx[1], buttons, rx[5], rx[6],
                     rx[7], rx[8]);
    else
        guest_printf("pad id=%x buttons=%x\n", rx[1], buttons);

    const uint8_t small = (buttons & 0x4000u) ? 0x00 : 0xFF;
    const uint8_t large = (rx[1] == 0x73 && rx[7] > 128) ? (uint8_t)(rx[7] - 128) : 0;
    const uint8_t enter[9] = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const uint8_t map[9] = {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t leave[9] = {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const uint8_t motors[9] = {0x01, 0x42, 0x00, small, large, 0x00, 0x00, 0x00, 0x00};
    transact(enter, rx, 9);
    transact(map, rx, 9);
    transact(leave, rx, 9);
    transact(motors, rx, 9);
    guest_printf("motors small=%u large=%u\n", small, large);
    return 0;
}
