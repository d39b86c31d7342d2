/* A leaf whose code the program rewrites while it runs: "jr $ra; addiu $v0, $a0, imm", the
   immediate in the low half of its second word. */
    .set noreorder
    .text
    .globl cg_patch_leaf
    .type cg_patch_leaf, @function
cg_patch_leaf:
    jr      $ra
    addiu   $v0, $a0, 5
    .size cg_patch_leaf, . - cg_patch_leaf

/* A caller whose continuation its callee rewrites: it returns x + imm, the immediate of the word
   at cg_patch_cont, after cg_rewrite_continuation (a0 = the new immediate) has run. The caller's
   frame is still waiting when the callee returns, but its code is not what was compiled. */
    .globl cg_patch_caller
    .type cg_patch_caller, @function
cg_patch_caller:
    addiu   $sp, $sp, -24
    sw      $ra, 16($sp)
    sw      $a0, 20($sp)
    jal     cg_rewrite_continuation
    move    $a0, $a1
    lw      $a0, 20($sp)
    lw      $ra, 16($sp)
    .globl cg_patch_cont
cg_patch_cont:
    addiu   $v0, $a0, 5
    jr      $ra
    addiu   $sp, $sp, 24
    .size cg_patch_caller, . - cg_patch_caller
