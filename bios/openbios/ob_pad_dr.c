/* PAD_dr's reading of one pad's reply in the kernel's pad buffer (status, ID, two button bytes,
 * then the analogue bytes), kept apart from the serial code so the host tests can run it. */
#include "ob_pad_dr.h"

uint32_t ob_pad_dr_halfword(const uint8_t* reply) {
    if (reply[0] != 0) return 0xFFFFu; /* no pad answered */
    const uint32_t h = ((uint32_t)reply[2] << 8) | reply[3];
    if (reply[1] == 0x41u) return h;
    if (reply[1] != 0x23u) return 0xFFFFu;
    /* The twist pad: the bits it has no button for read as released, and its analogue I and II
     * (bytes 5 and 6) press the buttons of bits 6 and 7 when past 10h. */
    uint32_t r = h | 0x07C7u;
    if (reply[5] > 0x10u) r &= ~0x40u;
    if (reply[6] > 0x10u) r &= ~0x80u;
    return r;
}
