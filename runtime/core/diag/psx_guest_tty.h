/* Guest TTY capture: the characters the guest writes to its console, kept in a 64 KiB history
 * ring and echoed line by line to standard error as "tty: " lines. */
#ifndef PSX_GUEST_TTY_H
#define PSX_GUEST_TTY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GUEST_TTY_RING_BYTES 65536u
#define PSX_GUEST_TTY_LINE_MAX 256u

void psx_guest_tty_putchar(int ch);
size_t psx_guest_tty_snapshot(uint8_t* buffer, size_t size, uint64_t* total_out);
void psx_guest_tty_reset(void);

#ifdef __cplusplus
}
#endif

#endif
