/* SYSCALL: entering a critical section reports and clears the interrupt enable, leaving it sets
   the enable again. */
#include "cg_platform.h"

int main(void) {
    cg_set_sr(0x401u);
    const uint32_t was_enabled = cg_syscall(1);
    const uint32_t sr_inside = cg_get_sr();
    cg_syscall(2);
    const uint32_t sr_after = cg_get_sr();
    guest_printf("enter critical %u sr %08X after %08X\n", was_enabled, sr_inside, sr_after);
    guest_check("syscall_enter_critical", was_enabled == 1 && (sr_inside & 1u) == 0);
    guest_check("syscall_exit_critical", (sr_after & 0x401u) == 0x401u);
    cg_set_sr(0);
    return 0;
}
