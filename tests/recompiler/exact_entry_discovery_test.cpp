// Exact-entry discovery on assembled images: the direct-call closure, interior call targets and
// absorbed aliases, pointer-table targets, proven constant jumps, producer ranges with their
// cross-call allowances, jump tables bounded by the next entry, and the printed counts.
#include "function_discovery.h"

#include "mips_assembler.h"

#include <gtest/gtest.h>

namespace {

using analysis_test::Assembled;
using analysis_test::Capture;
using Zandrel::FunctionAnalysisResult;
using Zandrel::FunctionAnalyzer;

constexpr std::uint32_t kBase = 0x80010000;

std::vector<std::uint32_t> starts_of(const FunctionAnalysisResult& r) {
    std::vector<std::uint32_t> s;
    for (const auto& f : r.functions) s.push_back(f.start);
    return s;
}

TEST(ExactEntryDiscovery, CallClosureAliasesAndConstantJumps) {
    ASSEMBLE_OR_SKIP(code, R"(
main:
  addiu $sp, $sp, -24
  sw $ra, 16($sp)
  jal helper
  nop
call_inner:
  jal inner
  nop
  jal ptrs
  nop
inner:
  lw $ra, 16($sp)
  jr $ra
  addiu $sp, $sp, 24
main_end:
helper:
  lui $t8, %hi(h_in)
  addiu $t8, $t8, %lo(h_in)
  jr $t8
  nop
skipped:
  .word 0xFFFFFFFF
h_in:
  lui $t9, %hi(far)
  addiu $t9, $t9, %lo(far)
tail_jr:
  jr $t9
  nop
helper_end:
ptrs:
  .word main, helper, main
far:
  jr $ra
  nop
far_end:
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    analyzer.add_forced_entry(code.at("ptrs"));  // forced entries play no part in this mode
    const FunctionAnalysisResult r = analyzer.analyze_exact_entries(
        {code.at("main"), code.at("far"), kBase - 4, code.at("main") + 2}, {}, {});

    EXPECT_EQ(starts_of(r),
              (std::vector<std::uint32_t>{code.at("main"), code.at("helper"), code.at("far")}));
    ASSERT_EQ(r.functions.size(), 3u);
    EXPECT_EQ(r.functions[0].end, code.at("main_end"));
    EXPECT_TRUE(r.functions[0].has_prologue);
    EXPECT_EQ(r.functions[0].frame_size, 24u);
    EXPECT_TRUE(r.functions[0].has_jr_ra);
    // The constant jr continues at h_in; the second one leaves for another function.
    EXPECT_EQ(r.functions[1].end, code.at("helper_end"));
    EXPECT_FALSE(r.functions[1].has_jr_ra);
    EXPECT_FALSE(r.owned_addresses.count(code.at("skipped")));
    EXPECT_TRUE(r.owned_addresses.count(code.at("h_in")));
    EXPECT_EQ(r.functions[2].end, code.at("far_end"));
    EXPECT_EQ(r.call_discovered_count, 1u);
    EXPECT_EQ(r.prologue_count, 1u);
    EXPECT_EQ(r.jr_ra_count, 2u);
    EXPECT_EQ(r.instructions_scanned, r.owned_addresses.size());

    // main calls into its own body: an alias of main, found through the call site.
    ASSERT_EQ(r.absorbed_aliases.size(), 1u);
    const auto& alias = r.absorbed_aliases[0];
    EXPECT_EQ(alias.entry, code.at("inner"));
    EXPECT_EQ(alias.host_start, code.at("main"));
    EXPECT_EQ(alias.host_end, code.at("main_end"));
    EXPECT_EQ(alias.call_site, code.at("call_inner"));
    EXPECT_FALSE(alias.via_register);

    EXPECT_EQ(log.text(),
              "\n=== Exact-Entry Function Analysis ===\n\n"
              "Explicit entries: 2\n"
              "Direct-JAL entries: 1\n"
              "Total exact entries: 3\n\n");
}

TEST(ExactEntryDiscovery, ProducerRangesConfineCalls) {
    ASSEMBLE_OR_SKIP(code, R"(
a_start:
  jal a_callee
  nop
  jal b_callee
  nop
  jal b_allowed
  nop
  jr $ra
  nop
a_callee:
  jr $ra
  nop
b_start:
  jr $ra
  nop
b_callee:
  jr $ra
  nop
b_allowed:
  jr $ra
  nop
b_end:
  jr $ra
  nop
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {code.at("a_start"), code.at("b_start")}, {code.at("b_start"), code.at("b_end")}};
    // b_end lies in no range: dropped as a root.
    const FunctionAnalysisResult r = analyzer.analyze_exact_entries(
        {code.at("a_start"), code.at("b_start"), code.at("b_end")}, ranges, {code.at("b_allowed")});
    EXPECT_EQ(starts_of(r), (std::vector<std::uint32_t>{code.at("a_start"), code.at("a_callee"),
                                                        code.at("b_start"), code.at("b_allowed")}));
    ASSERT_EQ(r.functions.size(), 4u);
    EXPECT_EQ(r.functions[1].producer_lo, code.at("a_start"));
    EXPECT_EQ(r.functions[1].producer_hi, code.at("b_start"));
    EXPECT_EQ(r.functions[3].producer_lo, code.at("b_start"));
    EXPECT_EQ(r.functions[3].producer_hi, code.at("b_end"));
    EXPECT_EQ(r.functions[2].end, code.at("b_start") + 8);  // ends before the next entry's walk
}

TEST(ExactEntryDiscovery, JumpTableCasesStayInsideTheEntry) {
    const std::string source = analysis_test::k_three_case_switch;
    ASSEMBLE_OR_SKIP(code, source);
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult whole = analyzer.analyze_exact_entries({code.at("func")}, {}, {});
    ASSERT_EQ(whole.functions.size(), 1u);
    EXPECT_EQ(whole.functions[0].end, code.at("table"));
    EXPECT_TRUE(whole.owned_addresses.count(code.at("case1")));
    EXPECT_FALSE(whole.owned_addresses.count(code.at("table")));

    // A second root at case1 bounds the switch: a case beyond the bound means no case is followed.
    const FunctionAnalysisResult split =
        analyzer.analyze_exact_entries({code.at("func"), code.at("case1")}, {}, {});
    ASSERT_EQ(split.functions.size(), 2u);
    EXPECT_FALSE(split.owned_addresses.count(code.at("case0")));
    EXPECT_EQ(split.functions[0].end, code.at("case0"));
}

TEST(ExactEntryDiscovery, NoRoots) {
    const auto exe = analysis_test::make_image({0x03E00008, 0});
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze_exact_entries({}, {}, {});
    EXPECT_TRUE(r.functions.empty());
    EXPECT_EQ(log.text(),
              "\n=== Exact-Entry Function Analysis ===\n\n"
              "Explicit entries: 0\n"
              "Direct-JAL entries: 0\n"
              "Total exact entries: 0\n\n");
}

}  // namespace
