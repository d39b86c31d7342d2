/* BIOS calls of the demo: each stub enters the kernel through its A0/B0/C0 call vector in low
 * RAM with the function number in $t1, the way console programs call the BIOS. */
    .set noreorder
    .set noat
    .text

    .macro BIOS_STUB name, vector, number
    .globl \name
    .type \name, @function
\name:
    addiu   $t2, $zero, \vector
    jr      $t2
    addiu   $t1, $zero, \number
    .size \name, . - \name
    .endm

    /* A0: files on the CD, console, raw CD sectors */
    BIOS_STUB bios_open, 0xA0, 0x00
    BIOS_STUB bios_lseek, 0xA0, 0x01
    BIOS_STUB bios_read, 0xA0, 0x02
    BIOS_STUB bios_close, 0xA0, 0x04
    BIOS_STUB bios_printf, 0xA0, 0x3F
    BIOS_STUB bios_cd_get_lbn, 0xA0, 0xA4
    BIOS_STUB bios_cd_read_sector, 0xA0, 0xA5

    /* B0: root counters, events, pads, memory cards */
    BIOS_STUB bios_init_timer, 0xB0, 0x02
    BIOS_STUB bios_get_timer, 0xB0, 0x03
    BIOS_STUB bios_enable_timer_irq, 0xB0, 0x04
    BIOS_STUB bios_disable_timer_irq, 0xB0, 0x05
    BIOS_STUB bios_open_event, 0xB0, 0x08
    BIOS_STUB bios_close_event, 0xB0, 0x09
    BIOS_STUB bios_wait_event, 0xB0, 0x0A
    BIOS_STUB bios_test_event, 0xB0, 0x0B
    BIOS_STUB bios_enable_event, 0xB0, 0x0C
    BIOS_STUB bios_disable_event, 0xB0, 0x0D
    BIOS_STUB bios_init_pad2, 0xB0, 0x12
    BIOS_STUB bios_start_pad2, 0xB0, 0x13
    BIOS_STUB bios_stop_pad2, 0xB0, 0x14
    BIOS_STUB bios_card_write, 0xB0, 0x4E
    BIOS_STUB bios_card_read, 0xB0, 0x4F
