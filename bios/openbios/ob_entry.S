/* RAM-resident assembly of the open BIOS kernel: the exception entry that saves the interrupted
 * context into the current TCB and ReturnFromException that restores it, the A0/B0/C0 call
 * dispatchers, the event-handler call whose return address is the DeliverEvent anchor, the
 * thread-switch and critical-section system calls, Exec's entry into a program, setjmp/longjmp
 * and the instruction-cache flush. */
    .set noreorder
    .set noat
    .text

/* ------------------------------------------------------------------ exception entry */
    .globl ob_exception_entry
    .type ob_exception_entry, @function
ob_exception_entry:
    lui     $k0, %hi(g_ob_pcb)
    lw      $k0, %lo(g_ob_pcb)($k0)
    nop
    sw      $1, 12($k0)
    sw      $2, 16($k0)
    sw      $3, 20($k0)
    sw      $4, 24($k0)
    sw      $5, 28($k0)
    sw      $6, 32($k0)
    sw      $7, 36($k0)
    sw      $8, 40($k0)
    sw      $9, 44($k0)
    sw      $10, 48($k0)
    sw      $11, 52($k0)
    sw      $12, 56($k0)
    sw      $13, 60($k0)
    sw      $14, 64($k0)
    sw      $15, 68($k0)
    sw      $16, 72($k0)
    sw      $17, 76($k0)
    sw      $18, 80($k0)
    sw      $19, 84($k0)
    sw      $20, 88($k0)
    sw      $21, 92($k0)
    sw      $22, 96($k0)
    sw      $23, 100($k0)
    sw      $24, 104($k0)
    sw      $25, 108($k0)
    sw      $27, 116($k0)
    sw      $28, 120($k0)
    sw      $29, 124($k0)
    sw      $30, 128($k0)
    sw      $31, 132($k0)
    mfhi    $t0
    mflo    $t1
    sw      $t0, 140($k0)
    sw      $t1, 144($k0)
    mfc0    $t0, $12
    mfc0    $t1, $13
    mfc0    $t2, $14
    nop
    sw      $t0, 148($k0)
    sw      $t1, 152($k0)
    sw      $t2, 136($k0)
    lui     $sp, %hi(ob_exc_stack+4080)
    addiu   $sp, $sp, %lo(ob_exc_stack+4080)
    jal     ob_exception_dispatch
    nop
    /* A handled interrupt continues at the exit hook (B(19h)/B(18h)): its ra, sp, fp, s0-s7 and
     * gp are loaded as longjmp does and it is entered with $v0 = 1; by default that is
     * ReturnFromException. Other exceptions return to the interrupted code at once. */
    beq     $v0, $zero, 1f
    lui     $a0, %hi(g_ob_exit_hook)
    lw      $a0, %lo(g_ob_exit_hook)($a0)
    j       ob_longjmp
    addiu   $a1, $zero, 1
1:  j       ob_return_from_exception
    nop
    .size ob_exception_entry, . - ob_exception_entry

/* B(17h): restores R1-R31 (not k0), HI, LO and SR from the current TCB, returns to its PC. */
    .globl ob_return_from_exception
    .type ob_return_from_exception, @function
ob_return_from_exception:
    lui     $k0, %hi(g_ob_pcb)
    lw      $k0, %lo(g_ob_pcb)($k0)
    nop
    lw      $t0, 140($k0)
    lw      $t1, 144($k0)
    lw      $t2, 148($k0)
    mthi    $t0
    mtlo    $t1
    mtc0    $t2, $12
    lw      $1, 12($k0)
    lw      $2, 16($k0)
    lw      $3, 20($k0)
    lw      $4, 24($k0)
    lw      $5, 28($k0)
    lw      $6, 32($k0)
    lw      $7, 36($k0)
    lw      $8, 40($k0)
    lw      $9, 44($k0)
    lw      $10, 48($k0)
    lw      $11, 52($k0)
    lw      $12, 56($k0)
    lw      $13, 60($k0)
    lw      $14, 64($k0)
    lw      $15, 68($k0)
    lw      $16, 72($k0)
    lw      $17, 76($k0)
    lw      $18, 80($k0)
    lw      $19, 84($k0)
    lw      $20, 88($k0)
    lw      $21, 92($k0)
    lw      $22, 96($k0)
    lw      $23, 100($k0)
    lw      $24, 104($k0)
    lw      $25, 108($k0)
    lw      $27, 116($k0)
    lw      $28, 120($k0)
    lw      $29, 124($k0)
    lw      $30, 128($k0)
    lw      $31, 132($k0)
    lw      $k0, 136($k0)
    nop
    jr      $k0
    rfe
    .size ob_return_from_exception, . - ob_return_from_exception

/* ------------------------------------------------------------------ A0/B0/C0 dispatchers */
/* Reports a call this kernel does not provide: ob_bad_call (C) gets the vector tag and the
 * function number in $a0, prints them and returns 0 to the caller. */
    .macro OB_BAD_CALL tag
    lui     $t0, %hi(ob_bad_call)
    addiu   $t0, $t0, %lo(ob_bad_call)
    jr      $t0
    ori     $a0, $t1, \tag
    .endm

/* $t1 holds the function number; numbers past the table go to ob_bad_call. */
    .macro OB_VECTOR_DISPATCH name, table, count, tag
    .globl \name
    .type \name, @function
\name:
    sltiu   $t0, $t1, \count
    beq     $t0, $zero, 1f
    lui     $t0, %hi(\table)
    addiu   $t0, $t0, %lo(\table)
    sll     $t2, $t1, 2
    addu    $t0, $t0, $t2
    lw      $t0, 0($t0)
    nop
    jr      $t0
    nop
1:  OB_BAD_CALL \tag
    .size \name, . - \name
    .endm

    OB_VECTOR_DISPATCH ob_a0_dispatch, ob_a0_table, 0xB5, 0xA000
    OB_VECTOR_DISPATCH ob_b0_dispatch, ob_b0_table, 0x5E, 0xB000
    OB_VECTOR_DISPATCH ob_c0_dispatch, ob_c0_table, 0x1E, 0xC000

/* ------------------------------------------------------------------ event handler call */
/* uint32_t ob_call_event_handler(uint32_t handler): the handler returns to ob_deliver_event_ret,
 * the anchor the runtime's kernel-call tier uses to run handlers itself. */
    .globl ob_call_event_handler
    .type ob_call_event_handler, @function
ob_call_event_handler:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jalr    $a0
    nop
    .globl ob_deliver_event_ret
ob_deliver_event_ret:
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size ob_call_event_handler, . - ob_call_event_handler

/* ------------------------------------------------------------------ system calls */
/* uint32_t ob_syscall_change_thread(uint32_t tcb): SYS(03h). $v0 = 1 is in the saved context,
 * so the old thread sees 1 when it is resumed. */
    .globl ob_syscall_change_thread
    .type ob_syscall_change_thread, @function
ob_syscall_change_thread:
    move    $a1, $a0
    addiu   $a0, $zero, 3
    addiu   $v0, $zero, 1
    syscall
    jr      $ra
    addiu   $v0, $zero, 1
    .size ob_syscall_change_thread, . - ob_syscall_change_thread

    .globl ob_enter_critical
    .type ob_enter_critical, @function
ob_enter_critical:
    addiu   $a0, $zero, 1
    syscall
    jr      $ra
    nop
    .size ob_enter_critical, . - ob_enter_critical

    .globl ob_exit_critical
    .type ob_exit_critical, @function
ob_exit_critical:
    addiu   $a0, $zero, 2
    syscall
    jr      $ra
    nop
    .size ob_exit_critical, . - ob_exit_critical

/* ------------------------------------------------------------------ Exec */
/* uint32_t ob_exec_enter(uint32_t entry, uint32_t* ctx); ctx: [0] sp (0 = keep), [1] gp, [2] a0,
 * [3] a1, [4..15] save area (ra, sp, gp, fp, s0-s7). Calls entry(a0, a1) with gp and sp set;
 * when the program returns, the caller's registers come back and the result is 1. */
    .globl ob_exec_enter
    .type ob_exec_enter, @function
ob_exec_enter:
    sw      $ra, 16($a1)
    sw      $sp, 20($a1)
    sw      $gp, 24($a1)
    sw      $fp, 28($a1)
    sw      $s0, 32($a1)
    sw      $s1, 36($a1)
    sw      $s2, 40($a1)
    sw      $s3, 44($a1)
    sw      $s4, 48($a1)
    sw      $s5, 52($a1)
    sw      $s6, 56($a1)
    sw      $s7, 60($a1)
    move    $s0, $a1
    lw      $t0, 0($a1)
    lw      $gp, 4($a1)
    beq     $t0, $zero, 1f
    move    $t1, $a0
    move    $sp, $t0
    move    $fp, $t0
1:  lw      $a0, 8($s0)
    lw      $a1, 12($s0)
    jalr    $t1
    nop
    move    $a1, $s0
    lw      $ra, 16($a1)
    lw      $sp, 20($a1)
    lw      $gp, 24($a1)
    lw      $fp, 28($a1)
    lw      $s0, 32($a1)
    lw      $s1, 36($a1)
    lw      $s2, 40($a1)
    lw      $s3, 44($a1)
    lw      $s4, 48($a1)
    lw      $s5, 52($a1)
    lw      $s6, 56($a1)
    lw      $s7, 60($a1)
    jr      $ra
    addiu   $v0, $zero, 1
    .size ob_exec_enter, . - ob_exec_enter

/* ------------------------------------------------------------------ setjmp / longjmp */
/* buf: ra, sp, fp, s0-s7, gp (the layout HookEntryInt reads). */
    .globl ob_setjmp
    .type ob_setjmp, @function
ob_setjmp:
    sw      $ra, 0($a0)
    sw      $sp, 4($a0)
    sw      $fp, 8($a0)
    sw      $s0, 12($a0)
    sw      $s1, 16($a0)
    sw      $s2, 20($a0)
    sw      $s3, 24($a0)
    sw      $s4, 28($a0)
    sw      $s5, 32($a0)
    sw      $s6, 36($a0)
    sw      $s7, 40($a0)
    sw      $gp, 44($a0)
    jr      $ra
    move    $v0, $zero
    .size ob_setjmp, . - ob_setjmp

    .globl ob_longjmp
    .type ob_longjmp, @function
ob_longjmp:
    lw      $ra, 0($a0)
    lw      $sp, 4($a0)
    lw      $fp, 8($a0)
    lw      $s0, 12($a0)
    lw      $s1, 16($a0)
    lw      $s2, 20($a0)
    lw      $s3, 24($a0)
    lw      $s4, 28($a0)
    lw      $s5, 32($a0)
    lw      $s6, 36($a0)
    lw      $s7, 40($a0)
    lw      $gp, 44($a0)
    jr      $ra
    move    $v0, $a1
    .size ob_longjmp, . - ob_longjmp

/* ------------------------------------------------------------------ FlushCache */
/* Invalidates the 4 KiB instruction cache: tags with the cache isolated in tag-test mode,
 * then the lines, with interrupts off; SR and the cache control word come back afterwards. */
    .globl ob_flush_icache
    .type ob_flush_icache, @function
ob_flush_icache:
    mfc0    $t3, $12
    nop
    mtc0    $zero, $12
    lui     $t4, 0xFFFE
    lw      $t5, 0x130($t4)
    addiu   $t0, $zero, 0x804
    sw      $t0, 0x130($t4)
    lui     $t0, 1
    mtc0    $t0, $12
    nop
    move    $t1, $zero
    addiu   $t2, $zero, 0x1000
1:  sw      $zero, 0($t1)
    addiu   $t1, $t1, 16
    bne     $t1, $t2, 1b
    nop
    mtc0    $zero, $12
    addiu   $t0, $zero, 0x800
    sw      $t0, 0x130($t4)
    lui     $t0, 1
    mtc0    $t0, $12
    nop
    move    $t1, $zero
2:  sw      $zero, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 2b
    nop
    mtc0    $zero, $12
    sw      $t5, 0x130($t4)
    mtc0    $t3, $12
    jr      $ra
    nop
    .size ob_flush_icache, . - ob_flush_icache

/* ------------------------------------------------------------------ calls not provided */
/* Table entries of calls this kernel does not provide. */
    .macro OB_NOT_PROVIDED name, tag
    .globl \name
    .type \name, @function
\name:
    OB_BAD_CALL \tag
    .size \name, . - \name
    .endm

    OB_NOT_PROVIDED ob_a0_unimpl, 0xA000
    OB_NOT_PROVIDED ob_b0_unimpl, 0xB000
    OB_NOT_PROVIDED ob_c0_unimpl, 0xC000
