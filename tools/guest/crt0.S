/* Start-up of guest test programs: entered with the caller's ra and sp (the BIOS loader's),
   clears the BSS, sets gp, calls main and returns main's result to the caller by jr ra, so a
   program ends by returning from its entry. */
    .set noreorder
    .set noat
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    /* o32 frame: the callee may spill its register arguments into 0..15(sp) of this frame,
       so the saved ra and gp sit above that home area. */
    addiu   $sp, $sp, -24
    sw      $ra, 16($sp)
    sw      $gp, 20($sp)

    la      $t0, __bss_start
    la      $t1, __bss_end
    beq     $t0, $t1, 2f
    nop
1:  sw      $zero, 0($t0)
    addiu   $t0, $t0, 4
    bne     $t0, $t1, 1b
    nop
2:
    la      $gp, _gp
    move    $a0, $zero          /* argc */
    jal     main
    move    $a1, $zero          /* argv (delay slot) */

    lw      $ra, 16($sp)
    lw      $gp, 20($sp)        /* also fills ra's load-delay slot */
    jr      $ra
    addiu   $sp, $sp, 24        /* delay slot */
    .size _start, . - _start
