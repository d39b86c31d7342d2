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

    BIOS_STUB bios_cd_get_lbn, 0xA4
