/* BREAK is a deliberate fatal stop: the lines before it are printed, nothing after it runs. */
#include "cg_platform.h"

int main(void) {
    guest_pass("before_break");
#ifndef ZANDREL_GUEST_HOST
    __asm__ volatile("break 0x1CE");
    guest_fail("after_break", "BREAK did not stop the program");
#endif
    return 0;
}
