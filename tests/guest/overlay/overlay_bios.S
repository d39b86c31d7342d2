/* The BIOS calls of the overlay guest: each stub enters the kernel through the A0 call vector
 * with the function number in $t1. */
    .set noreorder
    .set noat
    .text

    .macro BIOS_STUB name, number
    .globl \name
    .type \name, @function
\name:
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, \number
    .size \name, . - \name
    .endm

    BIOS_STUB bios_open, 0x00
    BIOS_STUB bios_lseek, 0x01
    BIOS_STUB bios_read, 0x02
    BIOS_STUB bios_close, 0x04
