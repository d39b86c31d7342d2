// The strict translator, table-driven: words to their C text, assembler text and terminator
// fields; refusals to their exact reasons; the post-processing of deferred loads; and the
// decode-address/pc split.
#include <gtest/gtest.h>

#include <string>

#include "mips_decoder.h"
#include "translator.h"

using ZandrelV4::StrictTranslator;
using ZandrelV4::TranslateResult;

namespace {

// Calls the template stage directly, with one address as both decode address and pc. The text
// tables therefore compare bare instruction templates; the deferred-load fields that translate
// fills in are tested separately below.
TranslateResult impl(uint32_t word, uint32_t pc = 0xBFC00100u) {
    return StrictTranslator::translate_impl(Zandrel::MipsDecoder::decode(word, pc), pc);
}

// Each row pins one word to its complete output, so a change of spacing in a template fails as
// surely as a change of meaning. Writes to $zero are dropped but their side effects stay: add to
// $zero still checks for overflow, and lw to $zero still checks alignment and performs the read.
struct TextCase {
    // Immediates are sign-extended before use even where the comparison is unsigned: 0x2C82FFFF is
    // sltiu with -1, so $a0 is compared with 0xFFFFFFFF. The logical andi extends with zeros
    // instead and keeps 0xFF as it stands.
    uint32_t word;
    // The swl row merges into an aligned word. For an address ending in binary 01, psx_shift_bits
    // is (3 - 1) * 8 = 16 and psx_keep_mask is 0xFFFFFF00 << 8 = 0xFFFF0000, so memory keeps its
    // upper half and takes the register's upper half as its lower one. In the load rows the last
    // argument of the read call has the base register's bit set: $sp gives 1 << 29 = 0x20000000,
    // $a0 gives 1 << 4 = 0x10.
    const char* c_code;
    // Operands follow assembler order, not field order: in 0x00A41006 the shift amount comes from
    // rs, yet srlv prints it last.
    const char* asm_text;
};

// Expected texts written out from the instruction templates; decode address 0xBFC00100.
const TextCase k_text_cases[] = {
    {0x00000000u, "/* nop */", "nop"},
    {0x00000040u, "/* discarded write to $zero (cpu->gpr[0] << 1u) */", "sll $zero, $zero, 1"},
    {0x00A41021u, "cpu->gpr[2] = cpu->gpr[5] + cpu->gpr[4];", "addu $v0, $a1, $a0"},
    {0x00A41022u, "cpu->gpr[2] = cpu->gpr[5] - cpu->gpr[4];", "subu $v0, $a1, $a0"},
    {0x00A41027u, "cpu->gpr[2] = ~(cpu->gpr[5] | cpu->gpr[4]);", "nor $v0, $a1, $a0"},
    {0x00A4102Au, "cpu->gpr[2] = (uint32_t)((int32_t)cpu->gpr[5] < (int32_t)cpu->gpr[4] ? 1 : 0);",
     "slt $v0, $a1, $a0"},
    {0x00041083u, "cpu->gpr[2] = (uint32_t)((int32_t)cpu->gpr[4] >> 2u);", "sra $v0, $a0, 2"},
    {0x00A41006u, "cpu->gpr[2] = cpu->gpr[4] >> (cpu->gpr[5] & 0x1Fu);", "srlv $v0, $a0, $a1"},
    {0x27BDFFE8u, "cpu->gpr[29] = (uint32_t)((int32_t)cpu->gpr[29] + (-24));",
     "addiu $sp, $sp, -24"},
    {0x2C82FFFFu, "cpu->gpr[2] = (uint32_t)(cpu->gpr[4] < 0xFFFFFFFFu ? 1 : 0);",
     "sltiu $v0, $a0, -1"},
    {0x308200FFu, "cpu->gpr[2] = cpu->gpr[4] & 0xFFu;", "andi $v0, $a0, 0xFF"},
    {0x3C01BFC0u, "cpu->gpr[1] = 0xBFC00000u;", "lui $at, 0xBFC0"},
    {0x00A00020u,
     "{ int32_t psx_a = (int32_t)cpu->gpr[5]; int32_t psx_b = (int32_t)cpu->gpr[0]; int64_t psx_r "
     "= (int64_t)psx_a + "
     "(int64_t)psx_b; if (psx_r < (int64_t)INT32_MIN || psx_r > (int64_t)INT32_MAX) { "
     "psx_arith_overflow(cpu); return; } "
     "/* discarded write to $zero */ }",
     "add $zero, $a1, $zero"},
    {0x20A2FFFFu,
     "{ int32_t psx_a = (int32_t)cpu->gpr[5]; int32_t psx_b = (-1); int64_t psx_r = (int64_t)psx_a "
     "+ (int64_t)psx_b; if "
     "(psx_r < (int64_t)INT32_MIN || psx_r > (int64_t)INT32_MAX) { psx_arith_overflow(cpu); "
     "return; } cpu->gpr[2] = "
     "(uint32_t)(int32_t)psx_r; }",
     "addi $v0, $a1, -1"},
    {0x00000010u,
     "/* discarded write to $zero (cpu->hi) */\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    "
     "psx_muldiv_stall(cpu);\n#endif",
     "mfhi $zero"},
    {0x00800013u, "cpu->lo = cpu->gpr[4];", "mtlo $a0"},
    {0x0085001Bu,
     "{ uint32_t psx_n = cpu->gpr[4]; uint32_t psx_d = cpu->gpr[5]; if (psx_d == 0) { cpu->lo = "
     "0xFFFFFFFFu; cpu->hi = psx_n; } "
     "else { uint32_t psx_q = psx_n / psx_d; uint32_t psx_r = psx_n - (psx_q * psx_d); cpu->lo = "
     "psx_q; cpu->hi = psx_r; } }\n"
     "#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, 37u);\n#endif",
     "divu $a0, $a1"},
    {0x00850018u,
     "{ int64_t psx_p = (int64_t)(int32_t)cpu->gpr[4] * (int64_t)(int32_t)cpu->gpr[5]; cpu->lo = "
     "(uint32_t)((uint64_t)psx_p & "
     "0xFFFFFFFFu); cpu->hi = (uint32_t)((uint64_t)psx_p >> 32); }\n#ifdef "
     "PSX_ENABLE_BLOCK_CYCLES\n    psx_muldiv_set(cpu, "
     "psx_mult_latency_s(cpu->gpr[4]));\n#endif",
     "mult $a0, $a1"},
    {0x03FFFFCDu, "psx_break(cpu, 0xFFFFFu, 0xBFC00100u); return;", "break 0xFFFFF"},
    {0x83A2FFFFu,
     "cpu->gpr[2] = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, "
     "(uint32_t)((int32_t)cpu->gpr[29] + (-1)), 2, 0x20000000u);",
     "lb $v0, -1($sp)"},
    {0x8C800004u,
     "{ uint32_t psx_addr = (uint32_t)((int32_t)cpu->gpr[4] + (4)); if (psx_addr & 3u) { "
     "psx_unaligned_access(cpu, psx_addr, "
     "0xBFC00100u); return; } (void)psx_cyc_load_word(cpu, psx_addr, 0, 0x10u); }",
     "lw $zero, 4($a0)"},
    {0xA4A40002u,
     "{ psx_store_cycle_barrier(); uint32_t psx_addr = (uint32_t)((int32_t)cpu->gpr[5] + (2)); if "
     "(psx_addr & 1u) { "
     "psx_unaligned_access(cpu, psx_addr, 0xBFC00100u); return; } g_debug_last_store_pc = "
     "0xBFC00100u; "
     "cpu->write_half(psx_addr, (uint16_t)(cpu->gpr[4] & 0xFFFFu)); }",
     "sh $a0, 2($a1)"},
    {0xA8A40001u,
     "{ psx_store_cycle_barrier(); uint32_t psx_addr  = (uint32_t)((int32_t)cpu->gpr[5] + (1)); "
     "uint32_t psx_aligned = psx_addr & "
     "~3u; uint32_t psx_shift_bytes = psx_addr & 3u; uint32_t psx_shift_bits  = (3u - "
     "psx_shift_bytes) * 8u; uint32_t "
     "psx_keep_mask   = 0xFFFFFF00u << (psx_shift_bytes * 8u); uint32_t psx_mem = "
     "cpu->read_word(psx_aligned); uint32_t psx_new "
     "= (psx_mem & psx_keep_mask) | (cpu->gpr[4] >> psx_shift_bits); g_debug_last_store_pc = "
     "0xBFC00100u; "
     "cpu->write_word(psx_aligned, psx_new); }",
     "swl $a0, 1($a1)"},
    {0x40026000u,
     "cpu->gpr[2] = cpu->cop0[12];\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    cpu->ld_absorb = 0u; "
     "cpu->ld_which_t = 2u;\n#endif",
     "mfc0 $v0, cop0[12]"},
    {0x4882E800u,
     "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_stall(cpu);\n#endif\n    gte_write_data(cpu, "
     "29, cpu->gpr[2]);",
     "mtc2 $v0, gte_data[29]"},
    {0x4882D800u,
     "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_stall(cpu);\n#endif\n    cpu->gte_data[27] = "
     "cpu->gpr[2];",
     "mtc2 $v0, gte_data[27]"},
    {0x4802F800u,
     "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_read(cpu, 2);\n#endif\n    cpu->gpr[2] = "
     "gte_read_data(cpu, 31);",
     "mfc2 $v0, gte_data[31]"},
    {0x4802F000u,
     "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_read(cpu, 2);\n#endif\n    cpu->gpr[2] = "
     "cpu->gte_data[30];",
     "mfc2 $v0, gte_data[30]"},
    {0x4BE80012u, "gte_execute(cpu, 0x1E80012);", "gte cmd 0x12"},
    {0xC8A40000u,
     "\n#ifdef PSX_ENABLE_BLOCK_CYCLES\n    psx_gte_stall(cpu);\n#endif\n    { uint32_t _pgxa = "
     "cpu->gpr[5]; uint32_t _pgxv = "
     "psx_cyc_lwc2_read(cpu, _pgxa); cpu->gte_data[4] = _pgxv; PGXP_COP2(0xC8A40000u, _pgxv, "
     "_pgxa); }",
     "lwc2 gte[4], 0($a1)"},
};

}  // namespace

TEST(StrictTranslator, TemplatesProduceTheirExactText) {
    for (const TextCase& c : k_text_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const TranslateResult r = impl(c.word);
        // Stops at a refused word and prints its reason, instead of reporting two misleading text
        // differences.
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.c_code, c.c_code);
        EXPECT_EQ(r.asm_text, c.asm_text);
        // Holds for the break row too: its code ends in a return, but it is not reported as a
        // terminator and so has no kind.
        EXPECT_FALSE(r.is_terminator);
        EXPECT_EQ(r.terminator_kind, nullptr);
        EXPECT_TRUE(r.reason.empty());
    }
}

namespace {

// A terminator's code comes in two parts, because the delay slot runs between them: snapshot
// belongs before the slot and c_code after it. Latching the operands first keeps a delay slot that
// writes a compared or jumped-to register from changing the branch.
struct TerminatorCase {
    uint32_t word;
    // Rows use their own addresses because the address becomes part of the latch names, such as
    // psx_brA_BFC00200, and is the base for targets and links.
    uint32_t pc;
    const char* kind;
    // Branch targets are pc + 4 plus four times the offset: bgtz at 0xBFC00200 with offset 3 gives
    // 0xBFC00210, and beq with offset -1 gives its own address. For j at 0x8FFFFFFC, pc + 4 is
    // 0x90000000, so the target is 0x90000010. Zero is expected where the word itself holds no
    // target, as for jr, jalr and rfe.
    uint32_t target;
    // Empty for j, jal and rfe, which have no operand to latch. The jalr texts end in a space,
    // which is part of the expected string.
    const char* snapshot;
    // An untaken branch continues at pc + 8, past the delay slot, and jal links to the same place:
    // 0xBFC00400 gives 0xBFC00408.
    const char* c_code;
    const char* asm_text;
};

// The rfe row moves the status register's low bits down by two while bits 4 and 5 keep their
// value: 0x14 becomes 0x10 | 0x05 = 0x15.
const TerminatorCase k_terminators[] = {
    {0x1085FFFFu, 0xBFC00100u, "branch_beq", 0xBFC00100u,
     "uint32_t psx_brA_BFC00100 = cpu->gpr[4]; uint32_t psx_brB_BFC00100 = cpu->gpr[5];",
     "if (psx_brA_BFC00100 == psx_brB_BFC00100) { cpu->pc = 0xBFC00100u; return; } cpu->pc = "
     "0xBFC00108u; return;",
     "beq $a0, $a1, 0xBFC00100"},
    {0x1C800003u, 0xBFC00200u, "branch_bgtz", 0xBFC00210u,
     "uint32_t psx_brA_BFC00200 = cpu->gpr[4];",
     "if ((int32_t)psx_brA_BFC00200 > 0) { cpu->pc = 0xBFC00210u; return; } cpu->pc = 0xBFC00208u; "
     "return;",
     "bgtz $a0, 0xBFC00210"},
    {0x04810002u, 0xBFC00300u, "branch_bgez", 0xBFC0030Cu,
     "uint32_t psx_brA_BFC00300 = cpu->gpr[4];",
     "if ((int32_t)psx_brA_BFC00300 >= 0) { cpu->pc = 0xBFC0030Cu; return; } cpu->pc = "
     "0xBFC00308u; return;",
     "bgez $a0, 0xBFC0030C"},
    // J in the last slot of a 256 MiB region takes the top bits of pc + 4.
    {0x08000004u, 0x8FFFFFFCu, "j", 0x90000010u, "",
     "cpu->pc = 0x90000010u; /* j 0x90000010 -- slice terminator (direct) */ return;",
     "j 0x90000010"},
    {0x0FF00040u, 0xBFC00400u, "jal", 0xBFC00100u, "",
     "cpu->gpr[31] = 0xBFC00408u; /* link $ra */ cpu->pc = 0xBFC00100u; /* jal 0xBFC00100 -- slice "
     "terminator (direct) */ return;",
     "jal 0xBFC00100"},
    {0x03E00008u, 0xBFC00500u, "jr", 0, "uint32_t psx_jt_BFC00500 = cpu->gpr[31];",
     "cpu->pc = psx_jt_BFC00500; /* jr $ra -- slice terminator (latched indirect) */ return;",
     "jr $ra"},
    {0x00400009u, 0xBFC00600u, "jalr", 0, "uint32_t psx_jt_BFC00600 = cpu->gpr[2]; ",
     "cpu->pc = psx_jt_BFC00600; /* jalr $zero, $v0 -- slice terminator (latched indirect) */ "
     "return;",
     "jalr $zero, $v0"},
    // JALR with rs = rd latches the old register value before the link overwrites it.
    {0x0040F809u, 0xBFC00700u, "jalr", 0,
     "uint32_t psx_jt_BFC00700 = cpu->gpr[2]; cpu->gpr[31] = 0xBFC00708u; /* link */ ",
     "cpu->pc = psx_jt_BFC00700; /* jalr $ra, $v0 -- slice terminator (latched indirect) */ "
     "return;",
     "jalr $ra, $v0"},
    {0x42000010u, 0xBFC00800u, "rfe", 0, "",
     "{ uint32_t sr = cpu->cop0[12]; cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0x0Fu); } "
     "/* rfe -- slice terminator */ return;",
     "rfe"},
};

}  // namespace

TEST(StrictTranslator, TerminatorsCarrySnapshotTargetAndKind) {
    for (const TerminatorCase& c : k_terminators) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const TranslateResult r = impl(c.word, c.pc);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_TRUE(r.is_terminator);
        ASSERT_NE(r.terminator_kind, nullptr);
        EXPECT_STREQ(r.terminator_kind, c.kind);
        EXPECT_EQ(r.terminator_target, c.target);
        EXPECT_EQ(r.pre_delay_snapshot, c.snapshot);
        EXPECT_EQ(r.c_code, c.c_code);
        EXPECT_EQ(r.asm_text, c.asm_text);
        // A terminator never asks for a deferred register write; -1 marks that, since 0 is itself
        // a register number.
        EXPECT_EQ(r.load_delay_reg, -1);
    }
}

namespace {

// The rows cover refusals at each level of decoding: the top-level opcode, then the funct field of
// opcode 0, the rt field of opcode 1 and the rs field of the coprocessor opcodes.
struct RefusalCase {
    uint32_t word;
    // The text starts with the address, the raw word and its top six bits, so 0xC4000000 reports
    // opcode 0x31. The part after the colon names the field that had no match.
    const char* reason;
};

// A near miss matters as much as an unknown opcode: 0x42000011 differs from the accepted rfe word
// 0x42000010 in its lowest bit alone, and its message names the rs field, 0x10, although the last
// bits decide.
const RefusalCase k_refusals[] = {
    {0x04900001u,
     "addr=0x80001000 raw=0x04900001 opcode=0x01: REGIMM rt 0x10 not implemented (only BLTZ/BGEZ "
     "have inventory hits in this BIOS)"},
    {0x04910001u,
     "addr=0x80001000 raw=0x04910001 opcode=0x01: REGIMM rt 0x11 not implemented (only BLTZ/BGEZ "
     "have inventory hits in this BIOS)"},
    {0x42000011u,
     "addr=0x80001000 raw=0x42000011 opcode=0x10: COP0 rs 0x10 not implemented (only MFC0/MTC0/RFE "
     "in Phase 1b)"},
    {0x40400000u,
     "addr=0x80001000 raw=0x40400000 opcode=0x10: COP0 rs 0x02 not implemented (only MFC0/MTC0/RFE "
     "in Phase 1b)"},
    {0x48200000u, "addr=0x80001000 raw=0x48200000 opcode=0x12: COP2 rs 0x01 not implemented"},
    {0x0000000Fu,
     "addr=0x80001000 raw=0x0000000F opcode=0x00: SPECIAL funct 0x0F not implemented in Phase 1a "
     "strict translator"},
    {0x44000000u,
     "addr=0x80001000 raw=0x44000000 opcode=0x11: top-level opcode 0x11 not implemented in Phase "
     "1a"},
    {0xC4000000u,
     "addr=0x80001000 raw=0xC4000000 opcode=0x31: top-level opcode 0x31 not implemented in Phase "
     "1a"},
    {0xEC000000u,
     "addr=0x80001000 raw=0xEC000000 opcode=0x3B: top-level opcode 0x3B not implemented in Phase "
     "1a"},
    {0xFFFFFFFFu,
     "addr=0x80001000 raw=0xFFFFFFFF opcode=0x3F: top-level opcode 0x3F not implemented in Phase "
     "1a"},
};

}  // namespace

TEST(StrictTranslator, RefusedWordsCarryTheirReasonAndNothingElse) {
    for (const RefusalCase& c : k_refusals) {
        SCOPED_TRACE(c.reason);
        // Goes through translate, not impl, so that the later stage is also shown to add nothing
        // to a refused word.
        const TranslateResult r =
            StrictTranslator::translate(Zandrel::MipsDecoder::decode(c.word, 0x80001000u));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.reason);
        // A refusal must leave no partial code behind that a caller could emit by mistake; the
        // reason is the sole text it carries.
        EXPECT_TRUE(r.c_code.empty());
        EXPECT_TRUE(r.asm_text.empty());
        EXPECT_FALSE(r.is_terminator);
        EXPECT_EQ(r.terminator_kind, nullptr);
        EXPECT_EQ(r.load_delay_reg, -1);
        EXPECT_TRUE(r.load_delay_code.empty());
    }
}

// On this processor the instruction after a load still sees the old register value. The deferred
// form therefore puts the result in a local, psx_ldd_ plus the address, and reports the
// destination in load_delay_reg so that the register write can follow later.
TEST(StrictTranslator, DeferredLoadsAreWrappedWithTheirPgxpLoad) {
    // lh $t0, -16($sp) at 0xBFC01000
    const TranslateResult r =
        StrictTranslator::translate(Zandrel::MipsDecoder::decode(0x87A8FFF0u, 0xBFC01000u));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.load_delay_reg, 8);
    // The address is saved in _pgxa before the load, and PGXP_LOAD receives the local, not the
    // register, which does not hold the new value yet. A misaligned address returns from inside
    // the inner block, so neither the local nor the PGXP call is reached.
    EXPECT_EQ(r.load_delay_code,
              "{ uint32_t _pgxa = cpu->gpr[29] + -16; { uint32_t psx_addr = "
              "(uint32_t)((int32_t)cpu->gpr[29] + (-16)); if "
              "(psx_addr & 1u) { psx_unaligned_access(cpu, psx_addr, 0xBFC01000u); return; } "
              "psx_ldd_BFC01000 = "
              "(uint32_t)(int32_t)(int16_t)psx_cyc_load_half(cpu, psx_addr, 8, 0x20000000u); }\n"
              "    PGXP_LOAD(0x87A8FFF0u, _pgxa, psx_ldd_BFC01000); }");
    // LWL, LWR and loads into $zero have no deferred form.
    for (uint32_t word : {0x88A80000u, 0x98A80000u, 0x80A00000u, 0x8CA00000u}) {
        const TranslateResult n =
            StrictTranslator::translate(Zandrel::MipsDecoder::decode(word, 0xBFC01000u));
        ASSERT_TRUE(n.ok);
        // These words do translate, through c_code alone. For a load into $zero the value -1
        // matters, as a plain 0 would look like a request to write register 0.
        EXPECT_EQ(n.load_delay_reg, -1) << std::hex << word;
        EXPECT_TRUE(n.load_delay_code.empty());
    }
    // LWC2 carries its own PGXP call and is not passed to the hook emitter.
    const TranslateResult lwc2 =
        StrictTranslator::translate(Zandrel::MipsDecoder::decode(0xC8A40000u, 0xBFC01000u));
    // Equality with the bare template shows that PGXP_COP2 appears once and that no second PGXP
    // call is wrapped around it.
    EXPECT_EQ(lwc2.c_code, impl(0xC8A40000u, 0xBFC01000u).c_code);
}

// Kernel code is decoded at its ROM address but runs from a RAM copy. The two addresses differ
// here so that each use shows which one it takes; with equal addresses a mix-up would pass unseen.
TEST(StrictTranslator, RuntimePcFeedsTrapsAndStoresWhileControlFlowFollowsTheDecodeAddress) {
    const auto at_rom = [](uint32_t word) {
        return Zandrel::MipsDecoder::decode(word, 0xBFC10000u);
    };
    const TranslateResult sys = StrictTranslator::translate(at_rom(0x0000000Cu), 0x80000500u);
    // In both modes cpu->pc is set to the RAM address before the call. With
    // strict_translator_cps() on, the function returns only when psx_syscall gives nonzero and
    // otherwise runs on into the following code; with it off, it returns unconditionally.
    EXPECT_EQ(sys.c_code, ZandrelV4::strict_translator_cps()
                              ? "cpu->pc = 0x80000500u; if (psx_syscall(cpu, cpu->gpr[2])) return;"
                              : "cpu->pc = 0x80000500u; psx_syscall(cpu, cpu->gpr[2]); return;");
    const TranslateResult sb = StrictTranslator::translate(at_rom(0xA0A40000u), 0x80000500u);
    EXPECT_NE(sb.c_code.find("g_debug_last_store_pc = 0x80000500u;"), std::string::npos);
    const TranslateResult beq = StrictTranslator::translate(at_rom(0x10000003u), 0x80000500u);
    // Computed from the decode address: 0xBFC10000 + 4 + 3 * 4 = 0xBFC10010. The runtime pc would
    // have given 0x80000510.
    EXPECT_EQ(beq.terminator_target, 0xBFC10010u);
    // The latch name follows the decode address as well, so the snapshot and the comparison that
    // reads it after the delay slot must both take their suffix from there.
    EXPECT_NE(beq.pre_delay_snapshot.find("psx_brA_BFC10000"), std::string::npos);
}
