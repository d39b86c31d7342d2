/* Decoding of guest words for the RAM interpreter and the decode-once cache of main RAM: the
 * kind of each word, its fields and register-use mask, worked out once per word and kept until
 * the word in RAM changes. The executor (interp_exec.c) fetches through interp_op_at. */
#include <stdlib.h>

#include "interp_decode.h"
#include "mips_insn.h"

InterpOp* g_interp_op_pages[INTERP_OP_PAGES];

/* Which registers an instruction names, for the load-timing step; r0 never counts. */
static uint32_t use_mask(uint32_t w) {
    const uint32_t op = mips_op(w), s = 1u << mips_rs(w), t = 1u << mips_rt(w),
                   d = 1u << mips_rd(w);
    uint32_t m = 0;
    switch (op) {
    case 0x00:
        switch (mips_funct(w)) {
        case 0x00:
        case 0x02:
        case 0x03: m = t | d; break;
        case 0x04:
        case 0x06:
        case 0x07: m = s | t | d; break;
        case 0x08:
        case 0x09: m = s | d; break;
        case 0x10:
        case 0x12: m = d; break;
        case 0x11:
        case 0x13: m = s; break;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B: m = s | t; break;
        default:
            m = (mips_funct(w) >= 0x20 && mips_funct(w) <= 0x2B && mips_funct(w) != 0x28 &&
                 mips_funct(w) != 0x29)
                    ? (s | t | d)
                    : 0;
        }
        break;
    case 0x01: m = (mips_rt(w) == 16 || mips_rt(w) == 17) ? (s | 0x80000000u) : s; break;
    case 0x02: m = 0; break;
    case 0x03: m = 0x80000000u; break;
    case 0x04:
    case 0x05: m = s | t; break;
    case 0x06:
    case 0x07: m = s; break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E: m = s | t; break;
    case 0x0F: m = t; break;
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26: m = s; break;
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2E: m = s | t; break;
    default: m = 0;
    }
    return m & ~1u;
}

static uint32_t special_kind(uint32_t fn) {
    switch (fn) {
    case 0x00: return IK_SLL;
    case 0x02: return IK_SRL;
    case 0x03: return IK_SRA;
    case 0x04: return IK_SLLV;
    case 0x06: return IK_SRLV;
    case 0x07: return IK_SRAV;
    case 0x08: return IK_JR;
    case 0x09: return IK_JALR;
    case 0x0C: return IK_SYSCALL;
    case 0x0D: return IK_BREAK;
    case 0x0F: return IK_SYNC;
    case 0x10: return IK_MFHI;
    case 0x11: return IK_MTHI;
    case 0x12: return IK_MFLO;
    case 0x13: return IK_MTLO;
    case 0x18: return IK_MULT;
    case 0x19: return IK_MULTU;
    case 0x1A: return IK_DIV;
    case 0x1B: return IK_DIVU;
    case 0x20: return IK_ADD;
    case 0x21: return IK_ADDU;
    case 0x22:
    case 0x23: return IK_SUB; /* SUB, SUBU: no overflow exception */
    case 0x24: return IK_AND;
    case 0x25: return IK_OR;
    case 0x26: return IK_XOR;
    case 0x27: return IK_NOR;
    case 0x2A: return IK_SLT;
    case 0x2B: return IK_SLTU;
    default: return IK_RES_SPECIAL;
    }
}

/* Primary opcodes other than SPECIAL, REGIMM, COP0 and COP2 (decoded by their sub-fields). */
static uint32_t primary_kind(uint32_t op) {
    switch (op) {
    case 0x02: return IK_J;
    case 0x03: return IK_JAL;
    case 0x04: return IK_BEQ;
    case 0x05: return IK_BNE;
    case 0x06: return IK_BLEZ;
    case 0x07: return IK_BGTZ;
    case 0x08: return IK_ADDI;
    case 0x09: return IK_ADDIU;
    case 0x0A: return IK_SLTI;
    case 0x0B: return IK_SLTIU;
    case 0x0C: return IK_ANDI;
    case 0x0D: return IK_ORI;
    case 0x0E: return IK_XORI;
    case 0x0F: return IK_LUI;
    case 0x20: return IK_LB;
    case 0x21: return IK_LH;
    case 0x22: return IK_LWL;
    case 0x23: return IK_LW;
    case 0x24: return IK_LBU;
    case 0x25: return IK_LHU;
    case 0x26: return IK_LWR;
    case 0x28: return IK_SB;
    case 0x29: return IK_SH;
    case 0x2A: return IK_SWL;
    case 0x2B: return IK_SW;
    case 0x2E: return IK_SWR;
    case 0x32: return IK_LWC2;
    case 0x3A: return IK_SWC2;
    default: return IK_RES_PRIMARY;
    }
}

static uint32_t kind_of(uint32_t w) {
    const uint32_t op = mips_op(w);
    switch (op) {
    case 0x00: return special_kind(mips_funct(w));
    case 0x01:
        switch (mips_rt(w)) {
        case 0: return IK_BLTZ;
        case 1: return IK_BGEZ;
        case 16: return IK_BLTZAL;
        case 17: return IK_BGEZAL;
        default: return IK_RES_REGIMM;
        }
    case 0x10:
        switch (mips_rs(w)) {
        /* The virtual-memory registers 0-2, 4 and 10, which the console has not: RI. */
        case 0:
            return (mips_rd(w) <= 2u || mips_rd(w) == 4u || mips_rd(w) == 10u) ? IK_RES_COP0
                                                                               : IK_MFC0;
        case 4: return IK_MTC0;
        /* CFC0 and CTC0 name control registers, which COP0 has none of: RI, as MFC0 of a missing
         * register would be on the console. */
        case 8: return IK_COP_UNUSABLE; /* BC0F, BC0T */
        case 16:
            return mips_funct(w) == 0x10 ? IK_RFE : IK_RES_COP0; /* TLBR, TLBWI, TLBWR, TLBP: RI */
        default: return IK_RES_COP0;
        }
    case 0x12:
        if (mips_rs(w) & 0x10u) return IK_GTE_CMD;
        switch (mips_rs(w)) {
        case 0: return IK_MFC2;
        case 2: return IK_CFC2;
        case 4: return IK_MTC2;
        case 6: return IK_CTC2;
        /* BC2T never branches; BC2F always would, and is refused as untranslatable (the
         * recompiler does the same). */
        case 8: return mips_rt(w) == 1 ? IK_BC2T : IK_RES_COP2;
        default: return IK_RES_COP2;
        }
    case 0x11:
    case 0x13:
    case 0x30:
    case 0x31:
    case 0x33:
    case 0x38:
    case 0x39:
    case 0x3B: return IK_COP_UNUSABLE;
    default: return primary_kind(op);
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
    interp_clear_regs(use_mask(w), op->clr);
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
