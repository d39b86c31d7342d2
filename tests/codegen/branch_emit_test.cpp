// Branch conditions with and without configured cull sites, the fatal check of a configured
// branch site, and the interrupt-check texts.
#include "codegen_test_support.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;

namespace {

// Conditions are generated as if the branch stood at this address, so a site list holding it
// applies to the word under test.
constexpr std::uint32_t kPc = 0x80010100u;

// Packs an I-type word: op in bits 31-26, rs in 25-21, rt in 20-16, immediate in the low half.
// Only the immediate is masked, so rs and rt must stay below 32 or they spill into the next field.
// For example itype(1, 4, 0, 4) gives 0x04800004.
std::uint32_t itype(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Opcode 1 covers several branches that differ only in rt: 0 is bltz, 1 is bgez, 16 is bltzal and
// 17 is bgezal.
const std::uint32_t kBltz = itype(1, 4, 0, 4);
const std::uint32_t kBgez = itype(1, 4, 1, 4);
const std::uint32_t kBltzal = itype(1, 4, 16, 4);
const std::uint32_t kBeq = itype(4, 4, 0, 4);
// An unconditional jump, 0x08000040, for the case that needs a word with no condition.
const std::uint32_t kJ = (2u << 26) | 0x40;

}  // namespace

TEST(BranchEmit, ConditionTable) {
    // The branch word is passed to the generator as an argument, so one image with a single zero
    // word serves every case.
    const auto image = make_image({0});
    struct Case {
        const char* what;
        std::uint32_t word;
        // Null leaves the default configuration. The lambdas capture nothing, which lets them
        // convert to this plain function pointer.
        void (*configure)(CodeGenConfig&);
        // Compared as a whole string, so spacing and the trailing C comments count too.
        const char* condition;
    };
    const Case cases[] = {
        {"beq", kBeq, nullptr, "cpu->gpr[4] == 0u"},  // $zero reads as the constant
        {"b (beq zero, zero)", itype(4, 0, 0, 1), nullptr, "0u == 0u"},
        {"bne", itype(5, 3, 7, 1), nullptr, "cpu->gpr[3] != cpu->gpr[7]"},
        {"blez", itype(6, 4, 0, 1), nullptr, "(int32_t)cpu->gpr[4] <= 0"},
        {"bgtz", itype(7, 4, 0, 1), nullptr, "(int32_t)cpu->gpr[4] > 0"},
        {"bltz", kBltz, nullptr, "(int32_t)cpu->gpr[4] < 0"},
        {"bgez", kBgez, nullptr, "(int32_t)cpu->gpr[4] >= 0"},
        {"bltzal", kBltzal, nullptr, "(int32_t)cpu->gpr[4] < 0"},
        {"bgezal", itype(1, 4, 17, 4), nullptr, "(int32_t)cpu->gpr[4] >= 0"},
        {"not a branch", itype(9, 4, 4, 1), nullptr,
         "0 /* unknown branch condition: defaults to not-taken */"},
        {"bltz cull wins over nclip keep", kBltz,
         [](CodeGenConfig& c) {
             c.cull_bltz_sites = {kPc};
             c.cull_nclip_keep_sites = {kPc};
         },
         "psx_ws_cull_bltz(cpu->gpr[4]) /* ws cull (left edge) */"},
        {"screen x high half", kBltz, [](CodeGenConfig& c) { c.cull_screen_x_sites = {kPc}; },
         "psx_ws_cull_bltz_hi(cpu->gpr[4]) /* ws cull (left edge, X in the high half) */"},
        {"nclip keep", kBltz, [](CodeGenConfig& c) { c.cull_nclip_keep_sites = {kPc}; },
         "psx_ws_x_margin() > 0 ? 0 : ((int32_t)cpu->gpr[4] < 0) /* ws nclip keep */"},
        {"exact nclip bltz", kBltz, [](CodeGenConfig& c) { c.cull_nclip_exact_sites = {kPc}; },
         "psx_ws_x_margin() > 0 ? gte_nclip_precise_bltz((int32_t)cpu->gpr[4]) : "
         "((int32_t)cpu->gpr[4] < 0) /* ws exact nclip */"},
        {"exact nclip bgez beats bgez site", kBgez,
         [](CodeGenConfig& c) {
             // Both lists hold the same address, so the expected text shows which is consulted
             // first. It also carries the address and the raw word, here kBgez = 0x04810004.
             c.cull_nclip_exact_sites = {kPc};
             c.cull_bgez_sites = {kPc};
         },
         "psx_ws_nclip_branch(0x80010100u, 0x04810004u, (int32_t)cpu->gpr[4], "
         "((int32_t)cpu->gpr[4] >= 0)) /* guarded wide nclip */"},
        {"bgez keep", kBgez, [](CodeGenConfig& c) { c.cull_bgez_sites = {kPc}; },
         "psx_ws_cull_bgez(cpu->gpr[4]) /* ws cull (left keep) */"},
        {"branch keep wraps", kBeq, [](CodeGenConfig& c) { c.cull_branch_keep_sites = {kPc}; },
         "psx_ws_x_margin() > 0 ? 0 : (cpu->gpr[4] == 0u) /* ws branch keep */"},
        {"masked reject in another segment", itype(5, 4, 0, 4),
         [](CodeGenConfig& c) {
             // 0xA0010100 and kPc share the low 29 bits, 0x00010100, so the site must match
             // whatever the segment. The second member repeats the instruction word and the third
             // is the mask that reaches the emitted call.
             c.cull_masked_reject_sites = {{0xA0010100u, itype(5, 4, 0, 4), 0xFFu}};
         },
         "psx_ws_masked_reject(cpu->gpr[4], 0x000000FFu)"},
        {"bltzal at a bltz site in overlay mode keeps its own condition", kBltzal,
         [](CodeGenConfig& c) {
             c.cull_bltz_sites = {kPc};
             // Without overlay mode this same word and site end the process, as the next test
             // expects.
             c.overlay_mode = true;
         },
         "(int32_t)cpu->gpr[4] < 0"},
    };
    for (const Case& c : cases) {
        // A fresh configuration for each case keeps one case's sites from reaching the next.
        CodeGenConfig config;
        if (c.configure) c.configure(config);
        auto gen = make_generator(image, config);
        EXPECT_EQ(gen->generate_branch_condition(c.word, kPc), c.condition) << c.what;
    }
}

TEST(BranchEmit, ConfiguredSitesOfTheWrongKindStopTheCompile) {
    // This style runs the test binary again for each death check instead of only forking, so the
    // child does not depend on threads the parent may have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto image = make_image({0});
    struct Case {
        void (*configure)(CodeGenConfig&);
        std::uint32_t word;
        // A regular expression matched against the child's stderr, hence the escaped brackets and
        // parentheses.
        const char* message;
    };
    const Case cases[] = {
        {[](CodeGenConfig& c) { c.cull_bltz_sites = {kPc}; }, kBltzal,
         "ERROR: \\[widescreen.cull\\] bltz site 0x80010100 is not bltz \\(0x04900004\\)"},
        {[](CodeGenConfig& c) { c.cull_bgez_sites = {kPc}; }, kBltz,
         "ERROR: \\[widescreen.cull\\] bgez site 0x80010100 is not bgez \\(0x04800004\\)"},
        {[](CodeGenConfig& c) { c.cull_branch_keep_sites = {kPc}; }, kJ,
         "ERROR: \\[widescreen.cull\\] branch_keep site 0x80010100 is not a conditional branch "
         "\\(0x08000040\\)"},
        {[](CodeGenConfig& c) {
             // The address matches but the recorded word is a beq while the instruction is a bne
             // (0x14800004), so the word comparison alone must stop the compile.
             c.cull_masked_reject_sites = {{kPc, kBeq, 1}};
         },
         itype(5, 4, 0, 4), "ERROR: masked_reject instruction mismatch at 0x80010100"},
    };
    for (const Case& c : cases) {
        CodeGenConfig config;
        c.configure(config);
        auto gen = make_generator(image, config);
        // Only the condition call runs inside the check: the generator is built before it, so
        // accepting the configuration must not itself exit.
        EXPECT_EXIT(gen->generate_branch_condition(c.word, kPc), ::testing::ExitedWithCode(1),
                    c.message);
    }
}

// The batch fold and the interrupt check of an edge are one runtime call (psx_runtime.h).
TEST(BranchEmit, InterruptChecksAreOneBlockEdge) {
    const auto image = make_image({0}, 0x80010000u);
    auto gen = make_generator(image);
    // The target goes in without segment bits and must come out as 0x80012340u. The second
    // argument is the indentation put before the statement.
    EXPECT_EQ(gen->emit_interrupt_check(0x00012340u, "  "),
              "  psx_block_edge(cpu, 0x80012340u);\n");
    // The expression form takes the target as C text and places it in the call unchanged, for
    // targets known only at run time.
    EXPECT_EQ(gen->emit_interrupt_check_expr("_jt_80010000", ""),
              "psx_block_edge(cpu, _jt_80010000);\n");
}
