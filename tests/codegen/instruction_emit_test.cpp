// Instruction templates as text: the special forms (nop, moves, $zero elision), address and
// immediate printing, store attribution in the link segment, GTE register routing, the comment
// placement after a preprocessor line, and the reserved-instruction raise for undefined words.
#include "codegen_test_support.h"
#include "instruction_emit_fields.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;

namespace {

constexpr std::uint32_t kPc = 0x80010010u;

std::uint32_t special(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa,
                      std::uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
std::uint32_t itype(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

}  // namespace

TEST(InstructionEmit, TemplateTextTable) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    struct Case {
        std::uint32_t word;
        const char* text;  // without the indent
    };
    const Case cases[] = {
        {0, "/* nop */"},
        {special(0, 0, 0, 0, 0x21) | (7u << 21), ""},  // addu $zero, ... elided
        {special(0, 4, 2, 0, 0x21), "cpu->gpr[2] = cpu->gpr[4];  /* move */"},  // addu v0, zero, a0
        {special(0, 0, 2, 0, 0x25), "cpu->gpr[2] = 0u;  /* move */"},           // or v0, zero, zero
        {special(0, 5, 6, 0, 0x23), "cpu->gpr[6] = 0u - cpu->gpr[5];"},         // negu a2, a1
        {itype(43, 4, 0, 8),
         "psx_store_word(cpu, cpu->gpr[4] + 8, 0u, 0x80010010u);"},  // sw zero, 8(a0)
        {special(4, 0, 2, 0, 0x27), "cpu->gpr[2] = ~cpu->gpr[4];  /* not */"},
        {special(0, 5, 6, 0, 0x00), "cpu->gpr[6] = cpu->gpr[5];  /* no shift */"},
        {special(0, 5, 6, 3, 0x03), "cpu->gpr[6] = (int32_t)cpu->gpr[5] >> 3;"},
        {itype(9, 0, 0, 5), ""},
        {itype(9, 0, 3, 0xFFFB), "cpu->gpr[3] = -5;"},
        {itype(9, 29, 29, 0xFFE8), "cpu->gpr[29] = cpu->gpr[29] + -24;"},
        {itype(35, 4, 0, 0), "(void)psx_cyc_load_word(cpu, cpu->gpr[4], 0, 0x10u);"},
        {itype(35, 29, 2, 0xFFF8),
         "cpu->gpr[2] = psx_cyc_load_word(cpu, cpu->gpr[29] + -8, 2, 0x20000000u);"},
        {itype(33, 4, 5, 2),
         "cpu->gpr[5] = (int32_t)(int16_t)psx_cyc_load_half(cpu, cpu->gpr[4] + 2, 5, 0x10u);"},
        {itype(36, 4, 5, 1), "cpu->gpr[5] = psx_cyc_load_byte(cpu, cpu->gpr[4] + 1, 5, 0x10u);"},
        {itype(34, 4, 0, 1), "/* nop: load to $zero */"},
        {itype(15, 0, 1, 0x8001), "cpu->gpr[1] = 0x8001u << 16;  /* 0x80010000 */"},
        {itype(13, 0, 8, 0x1F), "cpu->gpr[8] = 0x001F;"},
        {itype(15, 0, 0, 0x1234), "/* nop: write to $zero */"},
        {(0x12u << 26) | (1u << 25) | 0x0180001u,
         "gte_execute(cpu, 0x0180001);  /* gte cmd 0x01 */"},
        {(0x10u << 26) | (4u << 21) | (8u << 16) | (12u << 11),
         "cpu->cop0[12] = cpu->gpr[8];  /* mtc0 */"},
        // A write of CAUSE (its software-interrupt bits only) may request a software interrupt:
        // quiet block edges check again.
        {(0x10u << 26) | (4u << 21) | (8u << 16) | (13u << 11),
         "cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (cpu->gpr[8] & 0x300u); "
         "psx_irq_quiet_forget();  /* mtc0 */"},
        {0x42000010u,
         "{ uint32_t sr = cpu->cop0[12]; cpu->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0x0Fu); "
         "} "
         "psx_rfe_mark_escape();  /* rfe */"},
        // The exception's EPC is the SYSCALL, CAUSE.BD clear outside a delay slot.
        {special(0, 0, 0, 0, 0x0C) | (0x123u << 6),
         "cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFFFFu);  cpu->pc = 0x80010010u;  "
         "psx_syscall(cpu, 291);  /* syscall 291 */"},
        {special(9, 0, 9, 0, 0x09),
         "{ uint32_t _jt_80010010 = cpu->gpr[9];  cpu->gpr[9] = 0x80010018;  cpu->pc = "
         "_jt_80010010; }  /* jalr */"},
    };
    // An elided write leaves the indent alone; other texts may be wrapped by their PGXP hook.
    for (const Case& c : cases) {
        const std::string text = gen->translate_instruction_core(kPc, c.word);
        if (*c.text == '\0')
            EXPECT_EQ(text, "    ") << fmt::format("word 0x{:08X}", c.word);
        else
            EXPECT_NE(text.find(c.text), std::string::npos)
                << fmt::format("word 0x{:08X}: ", c.word) << text;
    }
}

TEST(InstructionEmit, StoresCarryTheirAddressInTheLinkSegment) {
    CodeGenConfig config;
    config.emit_comments = false;
    const std::uint32_t sw = itype(43, 29, 31, 20);
    const auto kseg0 = make_image({0}, 0x80010000);
    EXPECT_EQ(make_generator(kseg0, config)->translate_sw(0x00010010u, sw),
              "psx_store_cycle_barrier(); psx_store_word(cpu, cpu->gpr[29] + 20, cpu->gpr[31], "
              "0x80010010u);");
    const auto kuseg = make_image({0}, 0x00010000);
    EXPECT_EQ(make_generator(kuseg, config)->translate_sb(0x80010010u, itype(40, 4, 5, 0)),
              "psx_store_cycle_barrier(); psx_store_byte(cpu, cpu->gpr[4], (uint8_t)cpu->gpr[5], "
              "0x00010010u);");
}

TEST(InstructionEmit, GteRegistersRouteThroughTheRuntimeWhereTheHardwareExtendsOrComputes) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    const auto cop2 = [](std::uint32_t rs, std::uint32_t rt, std::uint32_t rd) {
        return (0x12u << 26) | (rs << 21) | (rt << 16) | (rd << 11);
    };
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(0, 2, 15))
                  .find("cpu->gpr[2] = gte_read_data(cpu, 15);  /* mfc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(0, 2, 12))
                  .find("cpu->gpr[2] = cpu->gte_data[12];  /* mfc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(4, 2, 12))
                  .find("gte_write_data(cpu, 12, cpu->gpr[2]);  /* mtc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(4, 2, 15))
                  .find("gte_write_data(cpu, 15, cpu->gpr[2]);"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(4, 2, 0))
                  .find("cpu->gte_data[0] = cpu->gpr[2];  /* mtc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(2, 2, 31))
                  .find("cpu->gpr[2] = gte_read_ctrl(cpu, 31);  /* cfc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(6, 2, 0))
                  .find("cpu->gte_ctrl[0] = cpu->gpr[2];  /* ctc2 */"),
              std::string::npos);
    EXPECT_NE(gen->translate_instruction_core(kPc, cop2(0, 0, 7))
                  .find("(void)gte_read_data(cpu, 7);  /* mfc2 to $zero"),
              std::string::npos);
}

TEST(InstructionEmit, AddressCommentNeverSharesALineWithADirective) {
    const auto image = make_image({0});
    auto gen = make_generator(image);
    const std::uint32_t mfc0 = (0x10u << 26) | (2u << 16) | (12u << 11);
    const std::string text = gen->translate_instruction_core(kPc, mfc0);
    EXPECT_NE(text.find("#endif  /* mfc0 (delayed load) */\n      /* 0x80010010: 0x40026000 */"),
              std::string::npos)
        << "[" << text << "]";
    EXPECT_EQ(gen->translate_instruction_core(kPc, 0),
              "    /* nop */  /* 0x80010010: 0x00000000 */");
    // MFC0 into $zero reads and keeps the load-delay lines but writes no register.
    const std::string zero = gen->translate_instruction_core(kPc, (0x10u << 26) | (12u << 11));
    EXPECT_EQ(zero.find("cpu->gpr[0] ="), std::string::npos);
    EXPECT_NE(zero.find("cpu->cop0[12]"), std::string::npos);
    EXPECT_NE(zero.find("cpu->ld_absorb = 0u"), std::string::npos);
}

TEST(InstructionEmit, UndefinedWordsRaiseTheReservedInstructionException) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    struct Case {
        std::uint32_t word;
        const char* marker;
    };
    const Case cases[] = {
        {special(0, 0, 0, 0, 0x01), "/* TODO: SPECIAL funct=0x01 */"},
        {0xFC000000u, "/* TODO: opcode=0x3F */"},
        {0xBC000000u, "/* TODO: opcode=0x2F */"},         // CACHE: not an R3000A instruction
        {0x0000000Fu, "/* TODO: SPECIAL funct=0x0F */"},  // SYNC, likewise
        {0x42000001u, "/* cop0: 0x42000001 */"},          // TLBR: no PS1 word
        {0x42000008u, "/* cop0: 0x42000008 */"},          // TLBP
        {0x40400000u, "/* cop0: 0x40400000 */"},          // CFC0: COP0 has no control registers
        {0x49000002u, "/* cop2: 0x49000002 */"},          // BC2F: always taken, not translated
        {0x48200000u, "/* cop2: 0x48200000 */"},          // COP2 with rs 1
        {0x40025000u, "/* mfc0 of cop0r10 */"},  // a virtual-memory register the console has not
        {0x40020800u, "/* mfc0 of cop0r1 */"},
    };
    const std::uint32_t sites = Zandrel::codegen::reserved_instruction_sites();
    StdoutCapture out;
    for (const Case& c : cases) {
        const std::string text = gen->translate_instruction_core(0x80010020u, c.word);
        EXPECT_EQ(text.rfind(std::string("    ") + c.marker, 0), 0u) << text;
        EXPECT_NE(text.find("cpu->cop0[14] = 0x80010020u;  /* EPC = faulting PC, BD=0 */"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("(10u << 2);  /* Cause: RI */"), std::string::npos) << text;
        EXPECT_NE(text.find("return; }"), std::string::npos) << text;
    }
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("  WARNING: reserved opcode 0x00000001 at 0x80010020 — emitting guest "
                           "RI exception raise\n"),
              std::string::npos)
        << printed;
    // One warning line per address; every raise is counted in the sites the run reports.
    EXPECT_EQ(Zandrel::codegen::reserved_instruction_sites(), sites + std::size(cases));
    // In a delay slot the exception names the branch and sets CAUSE.BD.
    gen->slot_branch = 0x8001001Cu;
    const std::string slot = gen->translate_instruction_core(0x80010020u, 0x00000001u);
    gen->slot_branch = 0;
    EXPECT_NE(slot.find("cpu->cop0[14] = 0x8001001Cu;  /* EPC = the branch"), std::string::npos)
        << slot;
    EXPECT_NE(slot.find("(10u << 2) | 0x80000000u;  /* Cause: RI */"), std::string::npos) << slot;
}

// The tests before an access: alignment for half-word and word loads and stores (LWC2 and SWC2
// too: AdEL 4 or AdES 5 with BadVaddr the address), SR.CU2 before every COP2 word (CpU with CE 2);
// nothing for bytes, the unaligned-access words or a constant aligned address. In a delay slot
// EPC names the branch and BD is set; with nested calls the callers unwind.
TEST(InstructionEmit, ExceptionGuardsComeBeforeTheAccess) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    struct Case {
        std::uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {itype(35, 4, 2, 8),
         "    if (PSX_CYC_UNLIKELY((cpu->gpr[4] + 8) & 3u)) { psx_raise_guest_exception(cpu, "
         "0x00000010u, 0x80010010u, cpu->gpr[4] + 8); return; }  /* misaligned: AdEL */\n"},
        {itype(33, 29, 2, 0xFFFE),
         "    if (PSX_CYC_UNLIKELY((cpu->gpr[29] + -2) & 1u)) { psx_raise_guest_exception(cpu, "
         "0x00000010u, 0x80010010u, cpu->gpr[29] + -2); return; }  /* misaligned: AdEL */\n"},
        {itype(41, 5, 6, 0),
         "    if (PSX_CYC_UNLIKELY((cpu->gpr[5]) & 1u)) { psx_raise_guest_exception(cpu, "
         "0x00000014u, 0x80010010u, cpu->gpr[5]); return; }  /* misaligned: AdES */\n"},
        {(0x12u << 26) | (2u << 16) | (9u << 11),
         "    if (PSX_CYC_UNLIKELY(!(cpu->cop0[12] & 0x40000000u))) { "
         "psx_raise_guest_exception(cpu, "
         "0x2000002Cu, 0x80010010u, 0u); return; }  /* SR.CU2 clear: CpU */\n"},
        {itype(40, 4, 2, 1), ""},      // SB
        {itype(34, 4, 2, 1), ""},      // LWL
        {itype(43, 0, 2, 0x100), ""},  // SW to a constant aligned address
    };
    for (const Case& c : cases)
        EXPECT_EQ(gen->exception_guard(0x80010010u, c.word, {}), c.text)
            << fmt::format("word 0x{:08X}", c.word);
    const std::string lwc2 = gen->exception_guard(0x80010010u, itype(50, 4, 9, 2), {});
    EXPECT_LT(lwc2.find("SR.CU2 clear"), lwc2.find("misaligned: AdEL")) << lwc2;
    gen->slot_branch = 0x8001000Cu;
    gen->cps_mode = false;
    const std::string slot = gen->exception_guard(0x80010010u, itype(43, 4, 2, 2), "SETTLE\n");
    EXPECT_EQ(slot,
              "    if (PSX_CYC_UNLIKELY((cpu->gpr[4] + 2) & 3u)) {  /* misaligned: AdES */\n"
              "        const uint32_t psx_bad = cpu->gpr[4] + 2;\nSETTLE\n"
              "        psx_raise_guest_exception(cpu, 0x80000014u, 0x8001000Cu, psx_bad); "
              "g_psx_call_bail = 1; return;\n    }\n");
}

// Coprocessor words the console refuses with coprocessor-unusable raise that exception, with the
// coprocessor's number in CAUSE.CE; BC2T, which never branches on the console, compiles to nothing.
TEST(InstructionEmit, CoprocessorWordsDoWhatTheConsoleDoes) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    struct Case {
        std::uint32_t word;
        std::uint32_t ce;
    };
    const Case cases[] = {
        {0x41000000u, 0},  // BC0F
        {0x41010000u, 0},  // BC0T
        {0x44000000u, 1},  // COP1 (mfc1)
        {0x4C000000u, 3},  // COP3
        {0xC0000000u, 0},  // LWC0
        {0xC4000000u, 1},  // LWC1
        {0xE0000000u, 0},  // SWC0
        {0xEC000000u, 3},  // SWC3
    };
    const std::uint32_t sites = Zandrel::codegen::reserved_instruction_sites();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string text = gen->translate_instruction_core(0x80010020u, c.word);
        EXPECT_NE(text.find(fmt::format("coprocessor {} unusable (CpU)", c.ce)), std::string::npos)
            << text;
        EXPECT_NE(
            text.find(fmt::format("| (11u << 2) | 0x{:08X}u;  /* Cause: CpU, CE */", c.ce << 28)),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("cpu->cop0[14] = 0x80010020u;"), std::string::npos) << text;
        EXPECT_NE(text.find("return; }"), std::string::npos) << text;
    }
    EXPECT_EQ(Zandrel::codegen::reserved_instruction_sites(), sites);
    EXPECT_EQ(gen->translate_instruction_core(kPc, 0x49010002u),
              "    /* bc2t: the GTE's condition is never true, never taken */");
}

// BREAK goes to the runtime's trap with its code and address, which raises the breakpoint
// exception (or stops the run without a handler); the function then leaves for the vector.
TEST(InstructionEmit, BreakGoesThroughTheRuntimeTrapWithItsCodeAndAddress) {
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    const std::uint32_t brk = special(0, 0, 0, 0, 0x0D) | (7u << 16);
    EXPECT_EQ(gen->translate_instruction_core(kPc, brk),
              "    psx_break(cpu, 0x1C00u, 0x80010010u);  /* break(7168) */ return;");
    gen->slot_branch = 0x8001000Cu;
    gen->cps_mode = false;
    EXPECT_EQ(gen->translate_instruction_core(kPc, brk),
              "    psx_break(cpu, 0x1C00u, 0x8001000Cu);  /* break(7168) */ cpu->cop0[13] |= "
              "0x80000000u;  /* BD */ g_psx_call_bail = 1; return;");
}
