/* Guest TTY capture: every character the guest writes to its console goes into a 64 KiB history
 * ring (read by the debug server) and is echoed to standard error one "tty: " line at a time.
 * Fed by the bus from byte stores to the expansion-2 serial transmit register. */
#include <stdio.h>
#include <string.h>

#include "psx_guest_tty.h"

static uint8_t s_guest_tty_ring[PSX_GUEST_TTY_RING_BYTES];
static uint64_t s_guest_tty_total;
static char s_guest_tty_line[PSX_GUEST_TTY_LINE_MAX + 1u];
static uint32_t s_guest_tty_line_len;

static void emit_line(void) {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0u;
}

void psx_guest_tty_putchar(int ch) {
    uint8_t c = (uint8_t)ch;
    s_guest_tty_ring[s_guest_tty_total % PSX_GUEST_TTY_RING_BYTES] = c;
    ++s_guest_tty_total;
    if (c == '\n') {
        emit_line();
        return;
    }
    if (s_guest_tty_line_len >= PSX_GUEST_TTY_LINE_MAX) emit_line();
    if (c != '\r') s_guest_tty_line[s_guest_tty_line_len++] = (char)c;
}

size_t psx_guest_tty_snapshot(uint8_t* buffer, size_t size, uint64_t* total_out) {
    uint64_t n = s_guest_tty_total;
    uint64_t i;
    if (n > PSX_GUEST_TTY_RING_BYTES) n = PSX_GUEST_TTY_RING_BYTES;
    if (n > size) n = size;
    if (total_out != NULL) *total_out = s_guest_tty_total;
    if (buffer != NULL)
        for (i = 0; i < n; ++i)
            buffer[i] = s_guest_tty_ring[(s_guest_tty_total - n + i) % PSX_GUEST_TTY_RING_BYTES];
    return (size_t)n;
}

void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0u;
    s_guest_tty_line_len = 0u;
}
