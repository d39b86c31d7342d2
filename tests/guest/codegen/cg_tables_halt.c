/* The stop of the tables program, linked after it: the endless loop is the last code of the
   image and the program's tables follow it. */
#include "cg_platform.h"

CG_NOINLINE __attribute__((noreturn)) void cg_tables_halt(void);

void cg_tables_halt(void) {
    guest_puts("halt");
    for (;;) cg_opaque(0);
}
