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
