/* Guest exceptions raised by single instructions: misaligned loads and stores (LW, LH, LHU, SW,
   SH, LWC2, SWC2; one in a branch delay slot, one after a load whose value must still land),
   BREAK and SYSCALL (each also in a delay slot), a COP2 word with SR.CU2 clear, a COP1 word, an
   MFC0 of a register the console has not, a reserved word in a delay slot, GTE function 0 (no
   exception), and an MTC0 to CAUSE (only bits 8-9 change). Each routine takes the test buffer in $a0 and
   returns in $v0. The word after each faulting one is a branch target, so the handler's return
   to EPC + 4 lands on a block start. The exception handler records CAUSE, EPC and BadVaddr and
   resumes at cg_exc_resume (when set, for a fault in a delay slot) or at EPC + 4. */
    .set noreorder
    .set noat
    .text

    .macro SITE name
    .globl \name
\name:
    .endm

    .macro ROUTINE name
    .globl \name
    .type \name, @function
\name:
    .endm

/* uint32_t cg_exc_lw(buf): $v0 stays 0x5A5A. */
ROUTINE cg_exc_lw
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_lw_site
    lw      $v0, 3($a0)
1:  jr      $ra
    nop

ROUTINE cg_exc_lh
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_lh_site
    lh      $v0, 1($a0)
1:  jr      $ra
    nop

ROUTINE cg_exc_lhu
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_lhu_site
    lhu     $v0, 5($a0)
1:  jr      $ra
    nop

/* The store after a load of the same block: returns the loaded word; memory stays. */
ROUTINE cg_exc_sw
    li      $t0, 0x7777
    bne     $zero, $zero, 1f
    nop
    lw      $v0, 0($a0)
SITE cg_exc_sw_site
    sw      $t0, 2($a0)
1:  jr      $ra
    nop

ROUTINE cg_exc_sh
    li      $t0, 0x7777
    li      $v0, 3
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_sh_site
    sh      $t0, 7($a0)
1:  jr      $ra
    nop

/* A load whose delay slot faults: its value lands all the same ($v0 = buf[0]), the faulting
   load's base is the old $v0. */
ROUTINE cg_exc_pair
    move    $v0, $a0
    li      $v1, 0x5A5A
    bne     $zero, $zero, 1f
    nop
    lw      $v0, 0($a0)
SITE cg_exc_pair_site
    lw      $v1, 1($v0)
1:  jr      $ra
    nop

/* SW in the delay slot of a taken branch: EPC names the branch, BD is set. */
ROUTINE cg_exc_sw_slot
    li      $t0, 0x7777
    lui     $t1, %hi(1f)
    addiu   $t1, $t1, %lo(1f)
    lui     $t2, %hi(cg_exc_resume)
    sw      $t1, %lo(cg_exc_resume)($t2)
    li      $v0, 3
SITE cg_exc_sw_slot_site
    beq     $zero, $zero, 1f
    sw      $t0, 2($a0)
    li      $v0, 1
1:  jr      $ra
    nop

ROUTINE cg_exc_lwc2
    li      $v0, 3
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_lwc2_site
    lwc2    $9, 1($a0)
1:  jr      $ra
    nop

ROUTINE cg_exc_swc2
    li      $v0, 3
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_swc2_site
    swc2    $9, 6($a0)
1:  jr      $ra
    nop

ROUTINE cg_exc_break
    li      $v0, 3
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_break_site
    break   0x123
1:  jr      $ra
    nop

ROUTINE cg_exc_break_slot
    lui     $t1, %hi(1f)
    addiu   $t1, $t1, %lo(1f)
    lui     $t2, %hi(cg_exc_resume)
    sw      $t1, %lo(cg_exc_resume)($t2)
    li      $v0, 3
SITE cg_exc_break_slot_site
    beq     $zero, $zero, 1f
    break   0x45
    li      $v0, 1
1:  jr      $ra
    nop

/* SYSCALL of a function the kernel has not ($a0 = 10h): EPC names the SYSCALL. */
ROUTINE cg_exc_syscall
    li      $v0, 3
    li      $a0, 0x10
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_syscall_site
    syscall
1:  jr      $ra
    nop

/* SYSCALL in the delay slot of a taken branch: EPC names the branch, BD is set. */
ROUTINE cg_exc_syscall_slot
    lui     $t1, %hi(1f)
    addiu   $t1, $t1, %lo(1f)
    lui     $t2, %hi(cg_exc_resume)
    sw      $t1, %lo(cg_exc_resume)($t2)
    li      $a0, 0x10
    li      $v0, 3
SITE cg_exc_syscall_slot_site
    beq     $zero, $zero, 1f
    syscall
    li      $v0, 1
1:  jr      $ra
    nop

/* MFC2 with SR.CU2 clear: coprocessor unusable, CE 2; $v0 stays. SR is restored after. */
ROUTINE cg_exc_cu2
    mfc0    $t0, $12
    lui     $t1, 0x4000
    nor     $t1, $t1, $zero
    and     $t1, $t0, $t1
    mtc0    $t1, $12
    nop
    nop
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_cu2_site
    mfc2    $v0, $9
1:  mtc0    $t0, $12
    nop
    jr      $ra
    nop

/* MFC1 $v0, $0: the console has no coprocessor 1 (CpU, CE 1). */
ROUTINE cg_exc_cop1
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_cop1_site
    .word   0x44020000
1:  jr      $ra
    nop

/* MFC0 of cop0r10, a register the console has not: RI. */
ROUTINE cg_exc_mfc0
    li      $v0, 0x5A5A
    bne     $zero, $zero, 1f
    nop
SITE cg_exc_mfc0_site
    mfc0    $v0, $10
1:  jr      $ra
    nop

/* A reserved SPECIAL word in a delay slot: RI with BD. */
ROUTINE cg_exc_ri_slot
    lui     $t1, %hi(1f)
    addiu   $t1, $t1, %lo(1f)
    lui     $t2, %hi(cg_exc_resume)
    sw      $t1, %lo(cg_exc_resume)($t2)
    li      $v0, 3
SITE cg_exc_ri_slot_site
    beq     $zero, $zero, 1f
    .word   0x00000001
    li      $v0, 1
1:  jr      $ra
    nop

/* GTE function 0 changes nothing: IR1 reads back as written. */
ROUTINE cg_exc_gte0
    lui     $t0, 0x0000
    ori     $t0, $t0, 0x1234
    mtc2    $t0, $9
    nop
    nop
    .word   0x4A000000
    nop
    nop
    mfc2    $v0, $9
    nop
    jr      $ra
    nop

/* MTC0 of all ones to CAUSE, then of zero: the bits 0-9 that changed with the first, and (<< 16)
   the software-interrupt bits left after the second. */
ROUTINE cg_exc_cause
    mfc0    $t0, $13
    li      $t1, -1
    nop
    mtc0    $t1, $13
    nop
    mfc0    $v0, $13
    nop
    mtc0    $zero, $13
    nop
    mfc0    $v1, $13
    nop
    xor     $v0, $v0, $t0
    andi    $v0, $v0, 0x3FF
    andi    $v1, $v1, 0x300
    sll     $v1, $v1, 16
    jr      $ra
    or      $v0, $v0, $v1

/* The exception vector's handler: records CAUSE, EPC and BadVaddr and returns. */
ROUTINE cg_exc_handler
    mfc0    $k0, $13
    lui     $k1, %hi(cg_exc_cause_seen)
    sw      $k0, %lo(cg_exc_cause_seen)($k1)
    mfc0    $k0, $8
    lui     $k1, %hi(cg_exc_bad_seen)
    sw      $k0, %lo(cg_exc_bad_seen)($k1)
    mfc0    $k0, $14
    lui     $k1, %hi(cg_exc_epc_seen)
    sw      $k0, %lo(cg_exc_epc_seen)($k1)
    lui     $k1, %hi(cg_exc_count)
    lw      $k0, %lo(cg_exc_count)($k1)
    nop
    addiu   $k0, $k0, 1
    sw      $k0, %lo(cg_exc_count)($k1)
    lui     $k1, %hi(cg_exc_resume)
    lw      $k0, %lo(cg_exc_resume)($k1)
    nop
    bne     $k0, $zero, 2f
    sw      $zero, %lo(cg_exc_resume)($k1)
    mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
2:  jr      $k0
    rfe
