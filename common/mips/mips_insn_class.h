/* R3000A instruction classes: one table of what each word is (its kind), what it does (branch,
 * jump, load, store, link, delay slot, exception) and which register fields it names, for the
 * game recompiler, the BIOS recompiler and the interpreter. Decided as the console's CPU decodes:
 * the opcodes the CPU lacks (the MIPS II likely branches among them) raise the reserved-instruction
 * exception, COP1 and COP3 and the cop0 loads, stores and branches the coprocessor-unusable one,
 * and every REGIMM word is a branch (bit 16 chooses >= 0, rt 16/17 link). Header only, C and C++;
 * the tables are function-local so a file that classifies nothing pays nothing. */
#ifndef ZANDREL_MIPS_INSN_CLASS_H
#define ZANDREL_MIPS_INSN_CLASS_H

#include <stdint.h>

#include "mips_insn.h"

/* One kind per R3000A instruction, and two for the words the CPU refuses. */
typedef enum MipsKind {
  MIPS_K_RESERVED = 0, /* raises the reserved-instruction exception */
  MIPS_K_COP_UNUSABLE, /* raises the coprocessor-unusable exception */
  MIPS_K_SLL,
  MIPS_K_SRL,
  MIPS_K_SRA,
  MIPS_K_SLLV,
  MIPS_K_SRLV,
  MIPS_K_SRAV,
  MIPS_K_JR,
  MIPS_K_JALR,
  MIPS_K_SYSCALL,
  MIPS_K_BREAK,
  MIPS_K_MFHI,
  MIPS_K_MTHI,
  MIPS_K_MFLO,
  MIPS_K_MTLO,
  MIPS_K_MULT,
  MIPS_K_MULTU,
  MIPS_K_DIV,
  MIPS_K_DIVU,
  MIPS_K_ADD,
  MIPS_K_ADDU,
  MIPS_K_SUB,
  MIPS_K_SUBU,
  MIPS_K_AND,
  MIPS_K_OR,
  MIPS_K_XOR,
  MIPS_K_NOR,
  MIPS_K_SLT,
  MIPS_K_SLTU,
  MIPS_K_BLTZ,
  MIPS_K_BGEZ,
  MIPS_K_BLTZAL,
  MIPS_K_BGEZAL,
  MIPS_K_J,
  MIPS_K_JAL,
  MIPS_K_BEQ,
  MIPS_K_BNE,
  MIPS_K_BLEZ,
  MIPS_K_BGTZ,
  MIPS_K_ADDI,
  MIPS_K_ADDIU,
  MIPS_K_SLTI,
  MIPS_K_SLTIU,
  MIPS_K_ANDI,
  MIPS_K_ORI,
  MIPS_K_XORI,
  MIPS_K_LUI,
  MIPS_K_MFC0,
  MIPS_K_MTC0,
  MIPS_K_RFE,
  MIPS_K_MFC2,
  MIPS_K_CFC2,
  MIPS_K_MTC2,
  MIPS_K_CTC2,
  MIPS_K_BC2F,
  MIPS_K_BC2T,
  MIPS_K_GTE_CMD, /* COP2 with bit 25 set: a GTE command */
  MIPS_K_LB,
  MIPS_K_LH,
  MIPS_K_LWL,
  MIPS_K_LW,
  MIPS_K_LBU,
  MIPS_K_LHU,
  MIPS_K_LWR,
  MIPS_K_SB,
  MIPS_K_SH,
  MIPS_K_SWL,
  MIPS_K_SW,
  MIPS_K_SWR,
  MIPS_K_LWC2,
  MIPS_K_SWC2,
  MIPS_K_COUNT
} MipsKind;

/* What a kind does. */
enum {
  MIPS_F_BRANCH = 1u << 0,     /* conditional, PC-relative (REGIMM, BEQ..BGTZ, BC2F/BC2T) */
  MIPS_F_JUMP = 1u << 1,       /* unconditional: J, JAL, JR, JALR */
  MIPS_F_INDIRECT = 1u << 2,   /* the destination is a register: JR, JALR */
  MIPS_F_LINK = 1u << 3,       /* writes a return address: JAL, JALR, BLTZAL, BGEZAL */
  MIPS_F_DELAY_SLOT = 1u << 4, /* the next word runs before the transfer */
  MIPS_F_LOAD = 1u << 5,       /* reads memory (LWC2 included) */
  MIPS_F_STORE = 1u << 6,      /* writes memory (SWC2 included) */
  MIPS_F_LOAD_DELAY = 1u << 7, /* the general register it writes arrives one word late */
  MIPS_F_EXCEPTION = 1u << 8,  /* always raises: SYSCALL, BREAK and the two refused kinds */
  MIPS_F_ALU = 1u << 9,        /* arithmetic, logic, shift or LUI on general registers */
  MIPS_F_MULDIV = 1u << 10,    /* uses HI/LO */
  MIPS_F_COP0 = 1u << 11,
  MIPS_F_COP2 = 1u << 12,
  MIPS_F_WRITES_RT = 1u << 13, /* the general register written is rt */
  MIPS_F_WRITES_RD = 1u << 14, /* the general register written is rd */
  MIPS_F_WRITES_RA = 1u << 15, /* the general register written is $ra */
  MIPS_F_READS_RS = 1u << 16,  /* reads general register rs */
  MIPS_F_READS_RT = 1u << 17   /* reads general register rt (LWL and LWR merge into it) */
};

/* The register fields a word names for the load-timing step (its register-use mask): rs, rt,
 * rd, and $ra for the linking forms. JR's and JALR's rd count; a field an instruction ignores
 * does not. */
enum { MIPS_U_RS = 1u, MIPS_U_RT = 2u, MIPS_U_RD = 4u, MIPS_U_RA = 8u };

typedef struct MipsInsnClass {
  uint8_t kind;   /* MipsKind */
  uint8_t uses;   /* MIPS_U_ bits */
  uint32_t flags; /* MIPS_F_ bits */
} MipsInsnClass;

/* The flags and the register fields of a kind. */
static inline MipsInsnClass mips_kind_class(uint32_t kind) {
#define MC_BR (MIPS_F_BRANCH | MIPS_F_DELAY_SLOT)
#define MC_JMP (MIPS_F_JUMP | MIPS_F_DELAY_SLOT)
#define MC_LD (MIPS_F_LOAD | MIPS_F_LOAD_DELAY | MIPS_F_WRITES_RT)
#define MC_ST MIPS_F_STORE
#define MC_ALU_RD (MIPS_F_ALU | MIPS_F_WRITES_RD)
#define MC_ALU_RT (MIPS_F_ALU | MIPS_F_WRITES_RT)
#define MC_S MIPS_U_RS
#define MC_T MIPS_U_RT
#define MC_D MIPS_U_RD
#define MC_A MIPS_U_RA
#define MC_RRS MIPS_F_READS_RS
#define MC_RRT MIPS_F_READS_RT
  static const MipsInsnClass table[MIPS_K_COUNT] = {
      {MIPS_K_RESERVED, 0, MIPS_F_EXCEPTION},
      {MIPS_K_COP_UNUSABLE, 0, MIPS_F_EXCEPTION},
      {MIPS_K_SLL, MC_T | MC_D, MC_ALU_RD | MC_RRT},
      {MIPS_K_SRL, MC_T | MC_D, MC_ALU_RD | MC_RRT},
      {MIPS_K_SRA, MC_T | MC_D, MC_ALU_RD | MC_RRT},
      {MIPS_K_SLLV, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SRLV, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SRAV, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_JR, MC_S | MC_D, MC_JMP | MIPS_F_INDIRECT | MC_RRS},
      {MIPS_K_JALR, MC_S | MC_D,
       MC_JMP | MIPS_F_INDIRECT | MIPS_F_LINK | MIPS_F_WRITES_RD | MC_RRS},
      {MIPS_K_SYSCALL, 0, MIPS_F_EXCEPTION},
      {MIPS_K_BREAK, 0, MIPS_F_EXCEPTION},
      {MIPS_K_MFHI, MC_D, MC_ALU_RD | MIPS_F_MULDIV},
      {MIPS_K_MTHI, MC_S, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS},
      {MIPS_K_MFLO, MC_D, MC_ALU_RD | MIPS_F_MULDIV},
      {MIPS_K_MTLO, MC_S, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS},
      {MIPS_K_MULT, MC_S | MC_T, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS | MC_RRT},
      {MIPS_K_MULTU, MC_S | MC_T, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS | MC_RRT},
      {MIPS_K_DIV, MC_S | MC_T, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS | MC_RRT},
      {MIPS_K_DIVU, MC_S | MC_T, MIPS_F_ALU | MIPS_F_MULDIV | MC_RRS | MC_RRT},
      {MIPS_K_ADD, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_ADDU, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SUB, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SUBU, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_AND, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_OR, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_XOR, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_NOR, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SLT, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_SLTU, MC_S | MC_T | MC_D, MC_ALU_RD | MC_RRS | MC_RRT},
      {MIPS_K_BLTZ, MC_S, MC_BR | MC_RRS},
      {MIPS_K_BGEZ, MC_S, MC_BR | MC_RRS},
      {MIPS_K_BLTZAL, MC_S | MC_A, MC_BR | MIPS_F_LINK | MIPS_F_WRITES_RA | MC_RRS},
      {MIPS_K_BGEZAL, MC_S | MC_A, MC_BR | MIPS_F_LINK | MIPS_F_WRITES_RA | MC_RRS},
      {MIPS_K_J, 0, MC_JMP},
      {MIPS_K_JAL, MC_A, MC_JMP | MIPS_F_LINK | MIPS_F_WRITES_RA},
      {MIPS_K_BEQ, MC_S | MC_T, MC_BR | MC_RRS | MC_RRT},
      {MIPS_K_BNE, MC_S | MC_T, MC_BR | MC_RRS | MC_RRT},
      {MIPS_K_BLEZ, MC_S, MC_BR | MC_RRS},
      {MIPS_K_BGTZ, MC_S, MC_BR | MC_RRS},
      {MIPS_K_ADDI, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_ADDIU, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_SLTI, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_SLTIU, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_ANDI, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_ORI, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_XORI, MC_S | MC_T, MC_ALU_RT | MC_RRS},
      {MIPS_K_LUI, MC_T, MC_ALU_RT},
      {MIPS_K_MFC0, 0, MIPS_F_COP0 | MIPS_F_LOAD_DELAY | MIPS_F_WRITES_RT},
      {MIPS_K_MTC0, 0, MIPS_F_COP0 | MC_RRT},
      {MIPS_K_RFE, 0, MIPS_F_COP0},
      {MIPS_K_MFC2, 0, MIPS_F_COP2 | MIPS_F_LOAD_DELAY | MIPS_F_WRITES_RT},
      {MIPS_K_CFC2, 0, MIPS_F_COP2 | MIPS_F_LOAD_DELAY | MIPS_F_WRITES_RT},
      {MIPS_K_MTC2, 0, MIPS_F_COP2 | MC_RRT},
      {MIPS_K_CTC2, 0, MIPS_F_COP2 | MC_RRT},
      {MIPS_K_BC2F, 0, MC_BR | MIPS_F_COP2},
      {MIPS_K_BC2T, 0, MC_BR | MIPS_F_COP2},
      {MIPS_K_GTE_CMD, 0, MIPS_F_COP2},
      {MIPS_K_LB, MC_S, MC_LD | MC_RRS},
      {MIPS_K_LH, MC_S, MC_LD | MC_RRS},
      {MIPS_K_LWL, MC_S, MC_LD | MC_RRS | MC_RRT},
      {MIPS_K_LW, MC_S, MC_LD | MC_RRS},
      {MIPS_K_LBU, MC_S, MC_LD | MC_RRS},
      {MIPS_K_LHU, MC_S, MC_LD | MC_RRS},
      {MIPS_K_LWR, MC_S, MC_LD | MC_RRS | MC_RRT},
      {MIPS_K_SB, MC_S | MC_T, MC_ST | MC_RRS | MC_RRT},
      {MIPS_K_SH, MC_S | MC_T, MC_ST | MC_RRS | MC_RRT},
      {MIPS_K_SWL, MC_S | MC_T, MC_ST | MC_RRS | MC_RRT},
      {MIPS_K_SW, MC_S | MC_T, MC_ST | MC_RRS | MC_RRT},
      {MIPS_K_SWR, MC_S | MC_T, MC_ST | MC_RRS | MC_RRT},
      {MIPS_K_LWC2, 0, MIPS_F_LOAD | MIPS_F_COP2 | MC_RRS},
      {MIPS_K_SWC2, 0, MIPS_F_STORE | MIPS_F_COP2 | MC_RRS},
  };
#undef MC_BR
#undef MC_JMP
#undef MC_LD
#undef MC_ST
#undef MC_ALU_RD
#undef MC_ALU_RT
#undef MC_S
#undef MC_T
#undef MC_D
#undef MC_A
#undef MC_RRS
#undef MC_RRT
  return table[kind < (uint32_t)MIPS_K_COUNT ? kind : 0u];
}

/* The kind of a word. SPECIAL and the primary opcodes come from tables; REGIMM, COP0 and COP2
 * from their sub-fields. */
static inline uint32_t mips_insn_kind(uint32_t w) {
  enum { R = MIPS_K_RESERVED, U = MIPS_K_COP_UNUSABLE, SUB = 0xFF };
  /* clang-format off */
  static const uint8_t special[64] = {
    MIPS_K_SLL,     R,              MIPS_K_SRL,     MIPS_K_SRA,       /* 00h */
    MIPS_K_SLLV,    R,              MIPS_K_SRLV,    MIPS_K_SRAV,      /* 04h */
    MIPS_K_JR,      MIPS_K_JALR,    R,              R,                /* 08h */
    MIPS_K_SYSCALL, MIPS_K_BREAK,   R,              R,                /* 0Ch */
    MIPS_K_MFHI,    MIPS_K_MTHI,    MIPS_K_MFLO,    MIPS_K_MTLO,      /* 10h */
    R,              R,              R,              R,                /* 14h */
    MIPS_K_MULT,    MIPS_K_MULTU,   MIPS_K_DIV,     MIPS_K_DIVU,      /* 18h */
    R,              R,              R,              R,                /* 1Ch */
    MIPS_K_ADD,     MIPS_K_ADDU,    MIPS_K_SUB,     MIPS_K_SUBU,      /* 20h */
    MIPS_K_AND,     MIPS_K_OR,      MIPS_K_XOR,     MIPS_K_NOR,       /* 24h */
    R,              R,              MIPS_K_SLT,     MIPS_K_SLTU,      /* 28h */
    R,              R,              R,              R,                /* 2Ch */
    R,              R,              R,              R,                /* 30h */
    R,              R,              R,              R,                /* 34h */
    R,              R,              R,              R,                /* 38h */
    R,              R,              R,              R                 /* 3Ch */
  };
  /* SUB: decided by a sub-field below. 14h-17h are MIPS II's likely branches: reserved here. */
  static const uint8_t primary[64] = {
    SUB,            SUB,            MIPS_K_J,       MIPS_K_JAL,       /* 00h */
    MIPS_K_BEQ,     MIPS_K_BNE,     MIPS_K_BLEZ,    MIPS_K_BGTZ,      /* 04h */
    MIPS_K_ADDI,    MIPS_K_ADDIU,   MIPS_K_SLTI,    MIPS_K_SLTIU,     /* 08h */
    MIPS_K_ANDI,    MIPS_K_ORI,     MIPS_K_XORI,    MIPS_K_LUI,       /* 0Ch */
    SUB,            U,              SUB,            U,                /* 10h */
    R,              R,              R,              R,                /* 14h */
    R,              R,              R,              R,                /* 18h */
    R,              R,              R,              R,                /* 1Ch */
    MIPS_K_LB,      MIPS_K_LH,      MIPS_K_LWL,     MIPS_K_LW,        /* 20h */
    MIPS_K_LBU,     MIPS_K_LHU,     MIPS_K_LWR,     R,                /* 24h */
    MIPS_K_SB,      MIPS_K_SH,      MIPS_K_SWL,     MIPS_K_SW,        /* 28h */
    R,              R,              MIPS_K_SWR,     R,                /* 2Ch */
    U,              U,              MIPS_K_LWC2,    U,                /* 30h */
    R,              R,              R,              R,                /* 34h */
    U,              U,              MIPS_K_SWC2,    U,                /* 38h */
    R,              R,              R,              R                 /* 3Ch */
  };
  /* clang-format on */
  const uint32_t op = mips_op(w);
  const uint32_t k = primary[op];
  if (k != SUB) return k;
  const uint32_t rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
  switch (op) {
    case 0: return special[mips_funct(w)];
    case 1: {
      /* The CPU looks at rt bit 0 (>= 0 or < 0) and whether rt is 16 or 17 (link); every
         * other rt, the MIPS II forms included, is the plain branch of its bit 0. */
      const int link = (rt & 0x1Eu) == 0x10u;
      if (rt & 1u) return link ? MIPS_K_BGEZAL : MIPS_K_BGEZ;
      return link ? MIPS_K_BLTZAL : MIPS_K_BLTZ;
    }
    case 16:
      switch (rs) {
        /* cop0r0-2, r4 and r10 (virtual memory) do not exist: reading one is RI. */
        case 0: return (rd <= 2u || rd == 4u || rd == 10u) ? MIPS_K_RESERVED : MIPS_K_MFC0;
        case 4: return MIPS_K_MTC0;
        case 8:
          return MIPS_K_COP_UNUSABLE; /* BC0F, BC0T */
        /* The CPU has one cop0 command, RFE; the TLB commands and the rest are RI, as are
         * CFC0 and CTC0 (cop0 has no control registers). */
        case 16: return mips_funct(w) == 0x10u ? MIPS_K_RFE : MIPS_K_RESERVED;
        default: return MIPS_K_RESERVED;
      }
    default: /* 18: COP2 */
      if (rs & 0x10u) return MIPS_K_GTE_CMD;
      switch (rs) {
        case 0: return MIPS_K_MFC2;
        case 2: return MIPS_K_CFC2;
        case 4: return MIPS_K_MTC2;
        case 6: return MIPS_K_CTC2;
        case 8: return rt == 0 ? MIPS_K_BC2F : rt == 1 ? MIPS_K_BC2T : MIPS_K_RESERVED;
        default: return MIPS_K_RESERVED;
      }
  }
}

static inline MipsInsnClass mips_insn_class(uint32_t w) {
  return mips_kind_class(mips_insn_kind(w));
}

/* Whether a word is a conditional branch on general registers (REGIMM, BEQ, BNE, BLEZ, BGTZ),
 * BC2F and BC2T left out. */
static inline int mips_insn_is_gpr_branch(uint32_t w) {
  const uint32_t f = mips_insn_class(w).flags;
  return (f & MIPS_F_BRANCH) && !(f & MIPS_F_COP2);
}

/* The register-use mask of a word: bit n for each register field it names (see MIPS_U_), bit 31
 * for $ra of the linking forms. Register 0 is left in: callers that ignore it clear bit 0. */
static inline uint32_t mips_insn_use_mask(uint32_t w) {
  const uint32_t uses = mips_insn_class(w).uses;
  uint32_t m = 0;
  if (uses & MIPS_U_RS) m |= 1u << mips_rs(w);
  if (uses & MIPS_U_RT) m |= 1u << mips_rt(w);
  if (uses & MIPS_U_RD) m |= 1u << mips_rd(w);
  if (uses & MIPS_U_RA) m |= 0x80000000u;
  return m;
}

/* The general register a word writes (0 when none, or when it names $zero). */
static inline uint32_t mips_insn_gpr_written(uint32_t w) {
  const uint32_t f = mips_insn_class(w).flags;
  if (f & MIPS_F_WRITES_RT) return mips_rt(w);
  if (f & MIPS_F_WRITES_RD) return mips_rd(w);
  if (f & MIPS_F_WRITES_RA) return 31u;
  return 0u;
}

/* Whether a word reads general register r as an operand (r 0 included). */
static inline int mips_insn_reads_gpr(uint32_t w, uint32_t r) {
  const uint32_t f = mips_insn_class(w).flags;
  return ((f & MIPS_F_READS_RS) && mips_rs(w) == r) || ((f & MIPS_F_READS_RT) && mips_rt(w) == r);
}

/* Whether a word looks like compiled code, for telling code from data: a defined SPECIAL funct,
 * one of the four named REGIMM forms (the other rt decode as branches, but no compiler emits
 * them), any COP0 or COP2 word, LWC0 and SWC0, or any other primary opcode the CPU defines. */
static inline int mips_insn_looks_like_code(uint32_t w) {
  const uint32_t op = mips_op(w), rt = mips_rt(w);
  if (op == 0) return mips_insn_kind(w) != MIPS_K_RESERVED;
  if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  if (op == 16 || op == 18 || op == 0x30 || op == 0x38) return 1;
  return mips_insn_kind(w) > MIPS_K_COP_UNUSABLE;
}

/* The MIPS II likely-branch opcodes (BEQL, BNEL, BLEZL, BGTZL): reserved on this CPU, but
 * code analysis still reads them as the branches they encode. */
static inline int mips_is_likely_opcode(uint32_t w) {
  return mips_op(w) >= 20u && mips_op(w) <= 23u;
}

#endif
