/* ROM-resident start of the open BIOS (runs in place at 0xBFC00000): memory-control set-up,
 * the copy of the kernel image from ROM into low RAM, the kernel BSS cleared, then the kernel's
 * main on the kernel stack. When main returns (the booted program's entry returned, or there
 * was nothing to boot) the reset routine returns to its caller, so the top-level dispatch ends. */
    .set noreorder
    .set noat
    .section .text.reset, "ax", @progbits

    .globl ob_reset
    .type ob_reset, @function
ob_reset:
    j       ob_reset_main           /* over the ROM header at 0xBFC00100 */
    nop
    .size ob_reset, . - ob_reset

    .section .text.rom, "ax", @progbits
    .globl ob_reset_main
    .type ob_reset_main, @function
ob_reset_main:
    mtc0    $zero, $12              /* SR: kernel mode, interrupts off, RAM exception vector */
    mtc0    $zero, $13
    /* Memory control: expansion bases, bus delays and the RAM size register. */
    lui     $t0, 0x1F80
    lui     $t1, 0x1F00
    sw      $t1, 0x1000($t0)        /* expansion 1 base */
    lui     $t1, 0x1F80
    ori     $t1, $t1, 0x2000
    sw      $t1, 0x1004($t0)        /* expansion 2 base */
    lui     $t1, 0x0013
    ori     $t1, $t1, 0x243F
    sw      $t1, 0x1008($t0)        /* expansion 1 delay */
    sw      $t1, 0x1010($t0)        /* BIOS ROM delay */
    ori     $t1, $zero, 0x3022
    sw      $t1, 0x100C($t0)        /* expansion 3 delay */
    lui     $t1, 0x2009
    ori     $t1, $t1, 0x31E1
    sw      $t1, 0x1014($t0)        /* SPU delay */
    lui     $t1, 0x0002
    ori     $t1, $t1, 0x0843
    sw      $t1, 0x1018($t0)        /* CD-ROM delay */
    lui     $t1, 0x0007
    ori     $t1, $t1, 0x0777
    sw      $t1, 0x101C($t0)        /* expansion 2 delay */
    lui     $t1, 0x0003
    ori     $t1, $t1, 0x1125
    sw      $t1, 0x1020($t0)        /* common delay */
    ori     $t1, $zero, 0x0B88
    sw      $t1, 0x1060($t0)        /* RAM size: 2 MiB */
    sw      $zero, 0x1074($t0)      /* I_MASK: nothing enabled */
    sw      $zero, 0x1070($t0)      /* I_STAT: acknowledge everything */

    /* Kernel image: ROM [__kernel_lma, +size) -> RAM [__kernel_vma, __kernel_vma_end). */
    lui     $t0, %hi(__kernel_lma)
    addiu   $t0, $t0, %lo(__kernel_lma)
    lui     $t1, %hi(__kernel_vma)
    addiu   $t1, $t1, %lo(__kernel_vma)
    lui     $t2, %hi(__kernel_vma_end)
    addiu   $t2, $t2, %lo(__kernel_vma_end)
1:  lw      $t3, 0($t0)
    addiu   $t0, $t0, 4
    sw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 1b
    nop

    /* Kernel BSS (stacks and tables included). */
    lui     $t1, %hi(__kernel_bss_start)
    addiu   $t1, $t1, %lo(__kernel_bss_start)
    lui     $t2, %hi(__kernel_bss_end)
    addiu   $t2, $t2, %lo(__kernel_bss_end)
    beq     $t1, $t2, 3f
    nop
2:  sw      $zero, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 2b
    nop
3:
    /* The caller's sp and ra live in the kernel frame; main runs on the kernel stack. */
    move    $t4, $sp
    lui     $sp, %hi(ob_kernel_stack+8176)
    addiu   $sp, $sp, %lo(ob_kernel_stack+8176)
    addiu   $sp, $sp, -24
    sw      $ra, 16($sp)
    sw      $t4, 20($sp)
    lui     $t0, %hi(ob_kernel_main)
    addiu   $t0, $t0, %lo(ob_kernel_main)
    jalr    $t0
    nop
    lw      $ra, 16($sp)
    lw      $sp, 20($sp)
    jr      $ra
    nop
    .size ob_reset_main, . - ob_reset_main

/* ROM header: kernel date and maker/version strings at 0xBFC00100. */
    .section .text.romhdr, "a", @progbits
    .word   0x20261217
    .word   0x00000003
    .asciz  "OpenBIOS kernel (Zandrel project)"
    .asciz  "Open-source PlayStation kernel"
