/* Exception handler of the timer test: counts the interrupt, acknowledges every I_STAT line and
   returns to the interrupted code through EPC with RFE in the jump's delay slot. Uses only $k0
   and $k1, which the interrupted code never holds live. */
    .set noreorder
    .set noat
    .text
    .globl cg_irq_handler
    .type cg_irq_handler, @function
cg_irq_handler:
    lui     $k0, %hi(cg_irq_count)
    lw      $k1, %lo(cg_irq_count)($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, %lo(cg_irq_count)($k0)
    lui     $k0, 0x1F80
    sw      $zero, 0x1070($k0)
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
    .size cg_irq_handler, . - cg_irq_handler
