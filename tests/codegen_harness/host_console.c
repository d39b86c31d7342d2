/* Console of host builds of guest programs: the guest's console bytes go to standard output. */
#include <stdio.h>

void zandrel_guest_host_putchar(char c) { putchar(c); }
