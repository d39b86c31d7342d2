/* R3000A instruction words: the field extractors and the branch and jump destinations, one
 * definition for the game recompiler, the BIOS recompiler and the interpreter. Header only, C and
 * C++, no state: each function is a shift and a mask that inlines into the interpreter's hot
 * decode as the written-out masks did. */
#ifndef ZANDREL_MIPS_INSN_H
#define ZANDREL_MIPS_INSN_H

#include <stdint.h>

/* constexpr in C++ so tables and constant expressions there can use them too. */
#ifdef __cplusplus
#define MIPS_INSN_FN static constexpr inline
#else
#define MIPS_INSN_FN static inline
#endif

MIPS_INSN_FN uint32_t mips_op(uint32_t w) { return w >> 26; }
MIPS_INSN_FN uint32_t mips_rs(uint32_t w) { return (w >> 21) & 31u; }
MIPS_INSN_FN uint32_t mips_rt(uint32_t w) { return (w >> 16) & 31u; }
MIPS_INSN_FN uint32_t mips_rd(uint32_t w) { return (w >> 11) & 31u; }
MIPS_INSN_FN uint32_t mips_shamt(uint32_t w) { return (w >> 6) & 31u; }
MIPS_INSN_FN uint32_t mips_funct(uint32_t w) { return w & 63u; }
MIPS_INSN_FN uint32_t mips_imm(uint32_t w) { return w & 0xFFFFu; }
/* The immediate sign-extended, as a signed value and as the 32-bit pattern the ALU adds. */
MIPS_INSN_FN int32_t mips_simm(uint32_t w) { return (int32_t)(int16_t)(w & 0xFFFFu); }
MIPS_INSN_FN uint32_t mips_simm_u32(uint32_t w) {
  return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu);
}
MIPS_INSN_FN uint32_t mips_target26(uint32_t w) { return w & 0x03FFFFFFu; }
/* SYSCALL's and BREAK's 20-bit code. */
MIPS_INSN_FN uint32_t mips_code20(uint32_t w) { return (w >> 6) & 0xFFFFFu; }
/* COPz and LWCz/SWCz: the coprocessor number, and a COPz word's 25-bit command (bit 25 set). */
MIPS_INSN_FN uint32_t mips_cop_number(uint32_t w) { return (w >> 26) & 3u; }
MIPS_INSN_FN uint32_t mips_cop_command(uint32_t w) { return w & 0x01FFFFFFu; }

/* A conditional branch at pc goes to its delay slot's address plus the word offset. */
MIPS_INSN_FN uint32_t mips_branch_target(uint32_t pc, uint32_t w) {
  return pc + 4u + (mips_simm_u32(w) << 2);
}
/* J and JAL keep the top four bits of the delay slot's address, not the jump's: a jump in the
 * last word of a 256 MiB segment lands in the next one. */
MIPS_INSN_FN uint32_t mips_jump_segment(uint32_t delay_slot_pc) {
  return delay_slot_pc & 0xF0000000u;
}
MIPS_INSN_FN uint32_t mips_jump_target(uint32_t pc, uint32_t w) {
  return mips_jump_segment(pc + 4u) | (mips_target26(w) << 2);
}

#undef MIPS_INSN_FN

#endif
