/* The RAM interpreter's decoded instructions: one record per guest word (its kind, register fields,
 * prepared immediate and register-use mask) and the decode-once cache that holds one record per
 * word of main RAM. A record keeps the raw word it was decoded from; a fetch compares it with the
 * word now in RAM and decodes again on a mismatch, so stores, DMA, host writes and state loads
 * need no notice. Private to runtime/codeload. */
#ifndef PSX_INTERP_DECODE_H
#define PSX_INTERP_DECODE_H

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What an instruction word does. SLL is 0 so that an all-zero record is exactly the decode of
 * the word 0 (SLL r0, r0, 0): a freshly zeroed page of the cache is already valid for zeroed RAM
 * and needs no "empty" state to test on the hot path. The seven loads with a load-delay slot are
 * contiguous (LB .. LWR). */
typedef enum InterpKind {
    IK_SLL = 0,
    IK_SRL,
    IK_SRA,
    IK_SLLV,
    IK_SRLV,
    IK_SRAV,
    IK_JR,
    IK_JALR,
    IK_SYSCALL,
    IK_BREAK,
    IK_MFHI,
    IK_MTHI,
    IK_MFLO,
    IK_MTLO,
    IK_MULT,
    IK_MULTU,
    IK_DIV,
    IK_DIVU,
    IK_ADD,
    IK_ADDU,
    IK_SUB,
    IK_AND,
    IK_OR,
    IK_XOR,
    IK_NOR,
    IK_SLT,
    IK_SLTU,
    IK_BLTZ,
    IK_BGEZ,
    IK_BLTZAL,
    IK_BGEZAL,
    IK_J,
    IK_JAL,
    IK_BEQ,
    IK_BNE,
    IK_BLEZ,
    IK_BGTZ,
    IK_ADDI,
    IK_ADDIU,
    IK_SLTI,
    IK_SLTIU,
    IK_ANDI,
    IK_ORI,
    IK_XORI,
    IK_LUI,
    IK_MFC0,
    IK_MTC0,
    IK_RFE,
    IK_GTE_CMD,
    IK_MFC2,
    IK_CFC2,
    IK_MTC2,
    IK_CTC2,
    IK_LB,
    IK_LH,
    IK_LWL,
    IK_LW,
    IK_LBU,
    IK_LHU,
    IK_LWR,
    IK_LWC2,
    IK_SB,
    IK_SH,
    IK_SWL,
    IK_SW,
    IK_SWR,
    IK_SWC2,
    /* Words that raise the reserved-instruction exception, one kind per reported reason. */
    IK_RES_SPECIAL,
    IK_RES_COP0,
    IK_RES_COP2,
    IK_RES_PRIMARY,
    /* A coprocessor word the console refuses with the coprocessor-unusable exception (COP1 and
     * COP3, their loads and stores, LWC0/SWC0, BC0F/BC0T). */
    IK_COP_UNUSABLE,
    /* BC2T: the GTE's condition line is never true, so the branch is never taken. */
    IK_BC2T,
    IK_COUNT
} InterpKind;

/* What the steps around an instruction's handler need to know of its kind. */
enum { INTERP_KF_DELAY_LOAD = 1, INTERP_KF_BACKDROP = 2, INTERP_KF_MFC0 = 4 };

/* One decoded word. imm holds what the kind uses: the shift amount (SLL, SRL, SRA), the
 * sign-extended immediate (ADDI, ADDIU, SLTI, SLTIU, loads, stores), the zero-extended one (ANDI,
 * ORI, XORI), LUI's value, a branch's byte offset, or a jump's target bits. clr names the
 * registers of the load-timing step's register-use mask (see interp_clear_regs); flags are the
 * kind's INTERP_KF_ bits. Nothing here depends on the address. */
typedef struct InterpOp {
    uint32_t word;
    uint8_t kind, rs, rt, rd;
    uint32_t imm;
    uint8_t clr[3];
    uint8_t flags;
} InterpOp;

/* Fills op with the decode of word. */
void interp_decode_word(InterpOp* op, uint32_t word);

/* The registers of a register-use mask (r0 never counts, at most three named) as three indices:
 * clr[0] is 0 when there are none, and unused entries repeat clr[0], so clearing the countdowns
 * of all three clears exactly the mask's. */
void interp_clear_regs(uint32_t mask, uint8_t clr[3]);

/* The cache: one page of 1024 records per 4 KiB of RAM, allocated on first execution there. */
#define INTERP_OP_PAGE_WORDS 1024u
#define INTERP_OP_PAGES (PSX_RAM_ARRAY_BYTES >> 12)
extern InterpOp* g_interp_op_pages[INTERP_OP_PAGES];
/* The record of a RAM word whose page has none yet (or scratch when none can be allocated). */
const InterpOp* interp_decode_cold(uint32_t offset, uint32_t word, InterpOp* scratch);
/* The decode of a word outside main RAM (scratchpad, BIOS ROM), never cached. */
const InterpOp* interp_decode_uncached(uint32_t pc, InterpOp* scratch);

/* The decoded instruction at guest address pc: the cached record when it still matches RAM,
 * else a fresh decode. scratch holds the result when it cannot be cached. The record may be
 * decoded again by any later fetch of the same word: callers copy what they keep. */
static inline const InterpOp* interp_op_at(uint32_t pc, InterpOp* scratch) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) != 0u) return interp_decode_uncached(pc, scratch);
    const uint32_t offset = p & g_psx_ram_mask & ~3u;
    uint32_t w;
    memcpy(&w, g_psx_ram + offset, 4);
    InterpOp* page = g_interp_op_pages[offset >> 12];
    if (page) {
        InterpOp* op = &page[(offset >> 2) & (INTERP_OP_PAGE_WORDS - 1u)];
        if (op->word == w) return op;
        interp_decode_word(op, w);
        return op;
    }
    return interp_decode_cold(offset, w, scratch);
}

#ifdef __cplusplus
}
#endif

#endif
