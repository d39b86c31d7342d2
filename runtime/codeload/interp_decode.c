/* Decoding of guest words for the RAM interpreter and the decode-once cache of main RAM: the
 * kind of each word, its fields and register-use mask, worked out once per word and kept until
 * the word in RAM changes. The executor (interp_exec.c) fetches through interp_op_at. */
#include <stdlib.h>

#include "interp_decode.h"
#include "mips_insn.h"
#include "mips_insn_class.h"

InterpOp* g_interp_op_pages[INTERP_OP_PAGES];

/* The interpreter's kind of each classifier kind; the refused words are split below. */
static const uint8_t k_kind_of_class[MIPS_K_COUNT] = {
    [MIPS_K_RESERVED] = IK_RES_PRIMARY,
    [MIPS_K_COP_UNUSABLE] = IK_COP_UNUSABLE,
    [MIPS_K_SLL] = IK_SLL,
    [MIPS_K_SRL] = IK_SRL,
    [MIPS_K_SRA] = IK_SRA,
    [MIPS_K_SLLV] = IK_SLLV,
    [MIPS_K_SRLV] = IK_SRLV,
    [MIPS_K_SRAV] = IK_SRAV,
    [MIPS_K_JR] = IK_JR,
    [MIPS_K_JALR] = IK_JALR,
    [MIPS_K_SYSCALL] = IK_SYSCALL,
    [MIPS_K_BREAK] = IK_BREAK,
    [MIPS_K_MFHI] = IK_MFHI,
    [MIPS_K_MTHI] = IK_MTHI,
    [MIPS_K_MFLO] = IK_MFLO,
    [MIPS_K_MTLO] = IK_MTLO,
    [MIPS_K_MULT] = IK_MULT,
    [MIPS_K_MULTU] = IK_MULTU,
    [MIPS_K_DIV] = IK_DIV,
    [MIPS_K_DIVU] = IK_DIVU,
    [MIPS_K_ADD] = IK_ADD,
    [MIPS_K_ADDU] = IK_ADDU,
    [MIPS_K_SUB] = IK_SUB, /* SUB, SUBU: no overflow exception */
    [MIPS_K_SUBU] = IK_SUB,
    [MIPS_K_AND] = IK_AND,
    [MIPS_K_OR] = IK_OR,
    [MIPS_K_XOR] = IK_XOR,
    [MIPS_K_NOR] = IK_NOR,
    [MIPS_K_SLT] = IK_SLT,
    [MIPS_K_SLTU] = IK_SLTU,
    [MIPS_K_BLTZ] = IK_BLTZ,
    [MIPS_K_BGEZ] = IK_BGEZ,
    [MIPS_K_BLTZAL] = IK_BLTZAL,
    [MIPS_K_BGEZAL] = IK_BGEZAL,
    [MIPS_K_J] = IK_J,
    [MIPS_K_JAL] = IK_JAL,
    [MIPS_K_BEQ] = IK_BEQ,
    [MIPS_K_BNE] = IK_BNE,
    [MIPS_K_BLEZ] = IK_BLEZ,
    [MIPS_K_BGTZ] = IK_BGTZ,
    [MIPS_K_ADDI] = IK_ADDI,
    [MIPS_K_ADDIU] = IK_ADDIU,
    [MIPS_K_SLTI] = IK_SLTI,
    [MIPS_K_SLTIU] = IK_SLTIU,
    [MIPS_K_ANDI] = IK_ANDI,
    [MIPS_K_ORI] = IK_ORI,
    [MIPS_K_XORI] = IK_XORI,
    [MIPS_K_LUI] = IK_LUI,
    [MIPS_K_MFC0] = IK_MFC0,
    [MIPS_K_MTC0] = IK_MTC0,
    [MIPS_K_RFE] = IK_RFE,
    [MIPS_K_MFC2] = IK_MFC2,
    [MIPS_K_CFC2] = IK_CFC2,
    [MIPS_K_MTC2] = IK_MTC2,
    [MIPS_K_CTC2] = IK_CTC2,
    /* BC2F would always branch (the GTE's condition line is never true): refused as the
     * recompilers refuse it. BC2T never branches. */
    [MIPS_K_BC2F] = IK_RES_COP2,
    [MIPS_K_BC2T] = IK_BC2T,
    [MIPS_K_GTE_CMD] = IK_GTE_CMD,
    [MIPS_K_LB] = IK_LB,
    [MIPS_K_LH] = IK_LH,
    [MIPS_K_LWL] = IK_LWL,
    [MIPS_K_LW] = IK_LW,
    [MIPS_K_LBU] = IK_LBU,
    [MIPS_K_LHU] = IK_LHU,
    [MIPS_K_LWR] = IK_LWR,
    [MIPS_K_SB] = IK_SB,
    [MIPS_K_SH] = IK_SH,
    [MIPS_K_SWL] = IK_SWL,
    [MIPS_K_SW] = IK_SW,
    [MIPS_K_SWR] = IK_SWR,
    [MIPS_K_LWC2] = IK_LWC2,
    [MIPS_K_SWC2] = IK_SWC2,
};

static uint32_t kind_of(uint32_t w) {
    const uint32_t kind = k_kind_of_class[mips_insn_kind(w)];
    if (kind != IK_RES_PRIMARY) return kind;
    /* A reserved word's kind names where the decode refused it, for the report. */
    switch (mips_op(w)) {
    case 0x00: return IK_RES_SPECIAL;
    case 0x10: return IK_RES_COP0;
    case 0x12: return IK_RES_COP2;
    default: return IK_RES_PRIMARY;
    }
}

void interp_clear_regs(uint32_t mask, uint8_t clr[3]) {
    uint32_t n = 0;
    mask &= ~1u;
    clr[0] = clr[1] = clr[2] = 0;
    for (; mask != 0u && n < 3u; mask &= mask - 1u) clr[n++] = (uint8_t)__builtin_ctz(mask);
    for (; n < 3u; ++n) clr[n] = clr[0];
}

void interp_decode_word(InterpOp* op, uint32_t w) {
    const uint32_t kind = kind_of(w);
    uint32_t imm;
    switch (kind) {
    case IK_SLL:
    case IK_SRL:
    case IK_SRA: imm = mips_shamt(w); break;
    case IK_ANDI:
    case IK_ORI:
    case IK_XORI: imm = mips_imm(w); break;
    case IK_LUI: imm = mips_imm(w) << 16; break;
    case IK_BLTZ:
    case IK_BGEZ:
    case IK_BLTZAL:
    case IK_BGEZAL:
    case IK_BEQ:
    case IK_BNE:
    case IK_BLEZ:
    case IK_BGTZ: imm = mips_simm_u32(w) << 2; break;
    case IK_J:
    case IK_JAL: imm = mips_target26(w) << 2; break;
    default: imm = mips_simm_u32(w); break;
    }
    /* The SLL fields of a zero word are all zero: see InterpKind. */
    op->kind = (uint8_t)kind;
    op->rs = (uint8_t)mips_rs(w);
    op->rt = (uint8_t)mips_rt(w);
    op->rd = (uint8_t)mips_rd(w);
    op->imm = imm;
    interp_clear_regs(mips_insn_use_mask(w), op->clr);
    op->flags = (kind >= IK_LB && kind <= IK_LWR) ? INTERP_KF_DELAY_LOAD
                : (kind == IK_ADDI || kind == IK_ADDIU || kind == IK_ADDU || kind == IK_OR)
                    ? INTERP_KF_BACKDROP
                : kind == IK_MFC0 ? INTERP_KF_MFC0
                                  : 0u;
    op->word = w;
}

const InterpOp* interp_decode_cold(uint32_t offset, uint32_t word, InterpOp* scratch) {
    InterpOp** slot = &g_interp_op_pages[offset >> 12];
    if (!*slot) *slot = (InterpOp*)calloc(INTERP_OP_PAGE_WORDS, sizeof(InterpOp));
    /* Without memory for the page the interpreter still runs, decoding every time. */
    InterpOp* op = *slot ? &(*slot)[(offset >> 2) & (INTERP_OP_PAGE_WORDS - 1u)] : scratch;
    interp_decode_word(op, word);
    return op;
}

const InterpOp* interp_decode_uncached(uint32_t pc, InterpOp* scratch) {
    /* Scratchpad, BIOS ROM and the rest: the bus decides, never outside the host RAM view. */
    interp_decode_word(scratch, psx_read_word_raw(pc & ~3u));
    return scratch;
}
