/* The break fixture of the black-box tests: prints one line through the BIOS console and stops
 * with a BREAK, the guest's deliberate fatal stop; the line after it must never appear. */
#include "guest.h"

int main(void) {
    guest_puts("break guest: before");
    __asm__ volatile("break 0x1ab");
    guest_puts("break guest: after");
    return 0;
}
