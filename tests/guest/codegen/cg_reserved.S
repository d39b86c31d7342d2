/* Reserved-instruction recovery: a word the R3000A does not define raises the RI exception; the
   handler records the exception code and returns past the word. The word sits right before a
   branch target, so the return address is a block of its own. */
    .set noreorder
    .set noat
    .text

/* Returns 1 + 10 * (number of RI exceptions taken). */
    .globl cg_raise_reserved
    .type cg_raise_reserved, @function
cg_raise_reserved:
    li      $v0, 0
    .word   0x00000001          /* SPECIAL funct 0x01: reserved */
1:  addiu   $v0, $v0, 1
    bne     $zero, $zero, 1b    /* never taken: makes 1 a block start */
    nop
    lui     $t0, %hi(cg_ri_count)
    lw      $t1, %lo(cg_ri_count)($t0)
    nop
    sll     $t2, $t1, 3
    addu    $t2, $t2, $t1
    addu    $t2, $t2, $t1       /* 10 * count */
    jr      $ra
    addu    $v0, $v0, $t2
    .size cg_raise_reserved, . - cg_raise_reserved

/* Exception handler: counts RI exceptions (Cause.ExcCode 10), keeps the last code, and resumes at
   EPC + 4 with RFE in the jump's delay slot. */
    .globl cg_ri_handler
    .type cg_ri_handler, @function
cg_ri_handler:
    mfc0    $k0, $13
    nop
    srl     $k0, $k0, 2
    andi    $k0, $k0, 0x1F
    lui     $k1, %hi(cg_ri_last_code)
    sw      $k0, %lo(cg_ri_last_code)($k1)
    lui     $k1, %hi(cg_ri_count)
    lw      $k0, %lo(cg_ri_count)($k1)
    nop
    addiu   $k0, $k0, 1
    sw      $k0, %lo(cg_ri_count)($k1)
    mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe
    .size cg_ri_handler, . - cg_ri_handler
