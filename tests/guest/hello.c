/* Smallest guest program: one report line through the guest console, then a return from the
   entry, which ends the run with exit status 0. */
#include "guest.h"

int main(void) {
    guest_pass("hello");
    return 0;
}
