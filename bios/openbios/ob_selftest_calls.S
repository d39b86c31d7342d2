/* Call stubs of the kernel self-test (test ROM only): each enters the kernel the way a program
 * does, through the A0/B0 call vectors in low RAM with the function number in $t1. */
    .set noreorder
    .set noat
    .text

    .macro OB_STUB name, vector, number
    .globl \name
    .type \name, @function
\name:
    addiu   $t2, $zero, \vector
    jr      $t2
    addiu   $t1, $zero, \number
    .size \name, . - \name
    .endm

    OB_STUB st_strlen, 0xA0, 0x1B
    OB_STUB st_strcmp, 0xA0, 0x17
    OB_STUB st_memcpy, 0xA0, 0x2A
    OB_STUB st_init_heap, 0xA0, 0x39
    OB_STUB st_malloc, 0xA0, 0x33
    OB_STUB st_free, 0xA0, 0x34
    OB_STUB st_printf, 0xA0, 0x3F
    OB_STUB st_init_timer, 0xB0, 0x02
    OB_STUB st_enable_timer_irq, 0xB0, 0x04
    OB_STUB st_disable_timer_irq, 0xB0, 0x05
    OB_STUB st_deliver_event, 0xB0, 0x07
    OB_STUB st_open_event, 0xB0, 0x08
    OB_STUB st_close_event, 0xB0, 0x09
    OB_STUB st_wait_event, 0xB0, 0x0A
    OB_STUB st_test_event, 0xB0, 0x0B
    OB_STUB st_enable_event, 0xB0, 0x0C
    OB_STUB st_open_thread, 0xB0, 0x0E
    OB_STUB st_close_thread, 0xB0, 0x0F
    OB_STUB st_change_thread, 0xB0, 0x10
    OB_STUB st_free_evcb_slot, 0xC0, 0x04

    OB_STUB st_init_pad2, 0xB0, 0x12
    OB_STUB st_start_pad2, 0xB0, 0x13
    OB_STUB st_stop_pad2, 0xB0, 0x14
    OB_STUB st_card_write, 0xB0, 0x4E
    OB_STUB st_card_read, 0xB0, 0x4F

    OB_STUB st_unresolved_exception, 0xA0, 0x40
    OB_STUB st_return_from_exception, 0xB0, 0x17
    OB_STUB st_reset_entry_int, 0xB0, 0x18
    OB_STUB st_hook_entry_int, 0xB0, 0x19
    OB_STUB st_change_clear_rcnt, 0xC0, 0x0A
