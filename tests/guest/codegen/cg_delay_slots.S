/* Idioms the compiler does not emit: reads in load-delay slots (old value, and the LWL/LWR
   forwarding exception), branch delay slots that change the branch operand, and the linking
   REGIMM branches. Each routine follows the o32 convention and returns a value in $v0. */
    .set noreorder
    .set noat
    .text

/* $a0 = word pointer. $t0 = 111 before the load; the slot sees 111, the next instruction the
   loaded word; a store in a slot stores the old value. Returns old + new, stores old at 4($a0). */
    .globl cg_load_delay_old
    .type cg_load_delay_old, @function
cg_load_delay_old:
    li      $t0, 111
    lw      $t0, 0($a0)
    addu    $v0, $t0, $zero
    addu    $v0, $v0, $t0
    li      $t1, 222
    lw      $t1, 8($a0)
    sw      $t1, 4($a0)
    jr      $ra
    nop
    .size cg_load_delay_old, . - cg_load_delay_old

/* $a0 = word pointer (aligned). LWL in the delay slot of LW to the same register merges with
   the loaded word: (word0 & 0xFF) | (word1 << 8). */
    .globl cg_load_delay_lwl
    .type cg_load_delay_lwl, @function
cg_load_delay_lwl:
    li      $t0, 0x5555
    lw      $t0, 0($a0)
    lwl     $t0, 6($a0)
    nop
    move    $v0, $t0
    jr      $ra
    nop
    .size cg_load_delay_lwl, . - cg_load_delay_lwl

/* The delay slot always executes and the branch decides on the operand's value before it. */
    .globl cg_branch_slot
    .type cg_branch_slot, @function
cg_branch_slot:
    move    $t0, $a0
    li      $v0, 0
    bne     $t0, $zero, 1f
    li      $t0, 0          /* slot: changes the operand after the decision */
    addiu   $v0, $v0, 100
1:  addiu   $v0, $v0, 5
    addu    $v0, $v0, $t0
    jr      $ra
    nop
    .size cg_branch_slot, . - cg_branch_slot

/* bgezal/bltzal link $ra before the slot, taken or not; returns 1 per taken call plus the
   linked address's low bits check. */
    .globl cg_link_branches
    .type cg_link_branches, @function
cg_link_branches:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    li      $v0, 0
    bgezal  $a0, 2f
    nop
    bltzal  $a0, 2f
    nop
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
2:  addiu   $v0, $v0, 1
    jr      $ra
    nop
    .size cg_link_branches, . - cg_link_branches

/* $a0 = word pointer; word 0 is not a code address. JAL, JALR and BGEZAL each in the delay slot
   of a load of $ra: the link is what $ra keeps, so each call returns here. Returns 3. */
    .globl cg_link_in_load_slot
    .type cg_link_in_load_slot, @function
cg_link_in_load_slot:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    li      $v0, 0
    lw      $ra, 0($a0)
    jal     3f
    nop
    la      $t1, 3f
    lw      $ra, 0($a0)
    jalr    $t1
    nop
    lw      $ra, 0($a0)
    bgezal  $zero, 3f
    nop
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
3:  addiu   $v0, $v0, 1
    jr      $ra
    nop
    .size cg_link_in_load_slot, . - cg_link_in_load_slot

/* $a0 = x. JALR $ra, $ra: the R3000A reads the jump register before it writes the link, so the
   call goes to the register's old value (the callee) and returns after the delay slot.
   Returns 2x + 11 (a jump to the link instead would return 2x + 1). */
    .globl cg_jalr_own_link
    .type cg_jalr_own_link, @function
cg_jalr_own_link:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    la      $ra, cg_jalr_callee
    .word   0x03E0F809      /* jalr $ra, $ra (assemblers refuse rd = rs) */
    addu    $v0, $a0, $a0
    addiu   $v0, $v0, 1
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
    .size cg_jalr_own_link, . - cg_jalr_own_link

    .globl cg_jalr_callee
    .type cg_jalr_callee, @function
cg_jalr_callee:
    jr      $ra
    addiu   $v0, $v0, 10
    .size cg_jalr_callee, . - cg_jalr_callee

/* $a0 = word pointer (4 words), $a1 = rounds (at least 1). Each load's next instruction leads a
   run of plain instructions that absorbs the load's countdown until one of them names the loaded
   register; a store leads one run, a byte load and a load from a timer register precede others
   (the instruction after the timer load overwrites its value, and the countdown it starts runs
   past its short run into the next load), and the branch's slot leaves a load pending into the
   next block, whose first instruction loads the same register. Returns a sum of the loaded words
   and counters; stores the counter at 12($a0). */
    .globl cg_led_runs
    .type cg_led_runs, @function
cg_led_runs:
    li      $v0, 0
    li      $t1, 0
    lui     $a2, 0x1F80
    ori     $a2, $a2, 0x1120
1:  lw      $t0, 0($a0)
    addiu   $t1, $t1, 1
    addu    $t2, $t1, $t1
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t2
    lw      $t3, 4($a0)
    sw      $t1, 12($a0)
    addiu   $t1, $t1, 3
    addu    $v0, $v0, $t3
    lbu     $t4, 1($a0)
    xor     $t5, $t1, $t2
    addu    $v0, $v0, $t4
    lw      $t6, 0($a2)
    addiu   $t6, $t1, 7
    sll     $t7, $t1, 1
    lw      $t8, 0($a0)
    addu    $v0, $v0, $t5
    addu    $t7, $t7, $t6
    addu    $v0, $v0, $t8
    addiu   $a1, $a1, -1
    bne     $a1, $zero, 1b
    lw      $t0, 8($a0)
    addu    $v0, $v0, $t7
    jr      $ra
    addu    $v0, $v0, $t0
    .size cg_led_runs, . - cg_led_runs

/* A loop branch whose delay slot loads $t0, taken to a first instruction that loads again: the
   register is read three instructions after the second load, so it holds that load's value in
   every round. $a0 = word pointer (3 words), $a1 = rounds (at least 1). Each round adds the value
   and twice the remaining rounds; after the last round (branch not taken) the slot's value is
   added once. The slot form also precedes the loop, so the first round starts as the others. */
    .macro slot_reload name, slot, slot_off, target, target_off, reg
    .globl \name
    .type \name, @function
\name:
    \slot   $t0, \slot_off($a0)
    li      $v0, 0
1:  \target \reg, \target_off($a0)
    addiu   $a1, $a1, -1
    addu    $t2, $a1, $a1
    addu    $v0, $v0, \reg
    addu    $v0, $v0, $t2
    bne     $a1, $zero, 1b
    \slot   $t0, \slot_off($a0)
    jr      $ra
    addu    $v0, $v0, $t0
    .size \name, . - \name
    .endm

    slot_reload cg_slot_reload_lw, lw, 8, lw, 0, $t0
    slot_reload cg_slot_reload_other, lw, 8, lw, 0, $t1
    slot_reload cg_slot_reload_lb, lb, 8, lb, 0, $t0
    slot_reload cg_slot_reload_lh, lh, 8, lh, 0, $t0
    /* LWL merges with the slot's value, which it sees at once. */
    slot_reload cg_slot_reload_lwl, lw, 8, lwl, 1, $t0
    /* LWL at the word's last byte loads the whole word. */
    slot_reload cg_slot_reload_lwl_slot, lwl, 11, lw, 0, $t0
