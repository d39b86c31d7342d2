// Whole-image function discovery on small assembled images: starts from every source (returns,
// calls, continuations, BIOS call stubs, code pointers, forced entries), their ends, data flags,
// counters and the printed phase lines; plus the start and data heuristics on their own.
#include "function_discovery.h"

#include "mips_assembler.h"

#include <gtest/gtest.h>

namespace {

using analysis_test::Assembled;
using analysis_test::Capture;
using Zandrel::Function;
using Zandrel::FunctionAnalysisResult;
using Zandrel::FunctionAnalyzer;

constexpr std::uint32_t kBase = 0x80010000;

struct Expected {
    const char* start;
    const char* end;
    bool is_data;
    bool has_prologue;
    bool has_jr_ra;
    int end_offset = 0;  // added to the end label's address
    int start_offset = 0;
};

void expect_functions(const Assembled& code, const FunctionAnalysisResult& result,
                      const std::vector<Expected>& expected) {
    ASSERT_EQ(result.functions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Function& f = result.functions[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.start);
        const std::uint32_t start = code.at(e.start) + e.start_offset;
        const std::uint32_t end = code.at(e.end) + e.end_offset;
        EXPECT_EQ(f.start, start);
        EXPECT_EQ(f.end, end);
        EXPECT_EQ(f.size, end - start);
        EXPECT_EQ(f.is_data, e.is_data);
        EXPECT_EQ(f.has_prologue, e.has_prologue);
        EXPECT_EQ(f.has_jr_ra, e.has_jr_ra);
        EXPECT_EQ(f.name, fmt::format("func_{:08X}", start));
        EXPECT_EQ(f.alias_host, 0u);
        EXPECT_TRUE(f.group_entries.empty());
    }
}

std::vector<std::uint32_t> starts_of(const FunctionAnalysisResult& r) {
    std::vector<std::uint32_t> s;
    for (const auto& f : r.functions) s.push_back(f.start);
    return s;
}

TEST(WholeImageDiscovery, StartsFromEverySource) {
    ASSEMBLE_OR_SKIP(code, R"(
f1:
  addiu $sp, $sp, -24
  sw $ra, 16($sp)
  jal f2
  nop
  jal cont_target
  nop
cont_ret:
  lw $ra, 16($sp)
  jr $ra
  addiu $sp, $sp, 24
  .word 0, 0, 0, 0, 0
f2:
  addu $v0, $a0, $a1
  jr $ra
  nop
cont_target:
  sw $ra, 0($a0)
  jr $ra
  addiu $v0, $zero, 0
bios_stub:
  addiu $t2, $zero, 0xB0
  jr $t2
  addiu $t1, $zero, 0x3D
f3:
  addu $v0, $a0, $zero
  jr $ra
  nop
ptr_target:
  lui $t0, 0x8001
  lw $t1, 0($t0)
  addiu $sp, $sp, -8
  sw $s0, 0($sp)
  j f3
  addiu $sp, $sp, 8
data:
  .word ptr_target
  .word 0xFFFFFFFF, 0xFFFFFFFF
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze();
    expect_functions(
        code, r,
        {
            {"f1", "cont_ret", false, true, false},
            {"cont_ret", "cont_ret", false, false, true, 12},  // the continuation after jal
            {"f2", "f2", false, false, true, 12},
            {"cont_target", "bios_stub", false, false, true},
            {"bios_stub", "f3", false, false, false},
            {"f3", "ptr_target", false, false, true},
            {"ptr_target", "data", false, false, false},
        });
    EXPECT_EQ(r.functions[0].frame_size, 24u);
    EXPECT_EQ(r.instructions_scanned, code.words.size());
    EXPECT_EQ(r.jr_ra_count, 4u);
    EXPECT_EQ(r.prologue_count, 2u);
    EXPECT_EQ(r.call_discovered_count, 0u);
    EXPECT_EQ(r.strong_prologue_count, 0u);
    EXPECT_EQ(r.bios_thunk_count, 1u);
    EXPECT_EQ(r.continuation_count, 1u);
    EXPECT_EQ(r.pointer_table_count, 1u);
    EXPECT_TRUE(r.absorbed_aliases.empty());
    EXPECT_TRUE(r.owned_addresses.empty());
    EXPECT_EQ(log.text(),
              "\n=== Function Boundary Detection ===\n\n"
              "Scanning 0 KB of code for function returns...\n"
              "✓ Found 4 jr $ra instructions\n"
              "✓ Found 2 function prologues\n"
              "✓ Scanned 35 total instructions\n\n"
              "Analyzing function boundaries...\n"
              "✓ Identified 4 unique functions from jr $ra scan\n"
              "Following JAL call targets to discover additional functions...\n"
              "✓ Identified 4 unique functions (0 call-discovered)\n\n"
              "Finding strong standalone prologue entries...\n"
              "Identified 0 strong prologue entries\n\n"
              "Finding packed BIOS dispatch thunk entries...\n"
              "Identified 1 packed BIOS dispatch thunk entries (0 candidates skipped: already "
              "discovered / "
              "inside a function)\n\n"
              "Finding SaveState-style continuation entries...\n"
              "Identified 1 SaveState continuation entries\n\n"
              "Finding executable pointer-table function entries...\n"
              "Identified 1 pointer-table function entries\n\n");

    // One call is one complete pass: asking again (silently, with no log) gives the same functions.
    FunctionAnalyzer second(exe, nullptr);
    const FunctionAnalysisResult again = second.analyze();
    ASSERT_EQ(again.functions.size(), r.functions.size());
    for (std::size_t i = 0; i < r.functions.size(); ++i)
        EXPECT_EQ(again.functions[i].end, r.functions[i].end);
    EXPECT_EQ(
        FunctionAnalyzer(exe, nullptr).analyze_exact_entries({kBase}, {}, {}).functions.size(), 3u);
}

TEST(WholeImageDiscovery, PaddingSetupAndDelaySlotPrologues) {
    ASSEMBLE_OR_SKIP(code, R"(
a:
  jr $ra
  nop
  .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
b:
  addu $v0, $a0, $a1
  jr $ra
  nop
c:
  jal g_prologue
  nop
  beq $a0, $zero, c_skip
  addiu $sp, $sp, -32
  sw $ra, 0($sp)
c_skip:
  jr $ra
  nop
g:
  lui $t0, 0x8001
  lw $t1, 0($t0)
g_prologue:
  addiu $sp, $sp, -16
  j a
  addiu $sp, $sp, 16
g_end:
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze();
    expect_functions(
        code, r,
        {
            {"a", "a", false, false, true, 8},
            // Ten padding words: the start skips eight and lands two words before b.
            {"b", "b", false, false, true, 12, -8},
            {"c", "c_skip", false, false, true,
             8},  // the prologue in the beq delay slot starts nothing
            {"g", "g_end", false, false, false},  // the jal named the prologue; setup comes first
        });
    EXPECT_EQ(r.call_discovered_count, 1u);
}

TEST(WholeImageDiscovery, JumpTablesForcedEntriesAndData) {
    ASSEMBLE_OR_SKIP(code, analysis_test::k_three_case_switch + R"(
blob:
  .word 0xFFFFFFFF, 0xFC000000, 0xFFFFFFFF, 0
blob_end:
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    analyzer.add_forced_entry(code.at("blob"));
    analyzer.add_forced_entry(code.at("func"));
    analyzer.add_forced_entry(code.at("blob_end"));  // the analysis end: dropped
    analyzer.add_forced_entry(kBase - 4);            // before the image: dropped
    EXPECT_EQ(analyzer.forced_entries().size(), 2u);
    const FunctionAnalysisResult r = analyzer.analyze();
    expect_functions(
        code, r,
        {
            {"func", "deflt", false, false, true, 8},  // every case reached through the table
            {"blob", "blob_end", true, false, false},  // invalid opcodes, nothing resolved
        });
    const std::string text = log.text();
    EXPECT_NE(
        text.find(fmt::format(
            "Adding 2 forced entry point(s)...\n  Forced entry 0x{:08X} added\n  Forced entry "
            "0x{:08X} already present (skipped)\n\n",
            code.at("blob"), code.at("func"))),
        std::string::npos)
        << text;
}

TEST(WholeImageDiscovery, StubsAndPointersCountedOnce) {
    ASSEMBLE_OR_SKIP(code, R"(
x:
  jal called_stub
  nop
  jr $ra
  nop
called_stub:
  addiu $t2, $zero, 0xB0
  jr $t2
  addiu $t1, $zero, 0x17
free_stub:
  addiu $t2, $zero, 0xA0
  jr $t2
  addiu $t1, $zero, 0x3F
handler:
  addiu $sp, $sp, -16
  sw $s0, 0($sp)
handler_mid:
  addiu $s0, $zero, 1
  j x
  addiu $sp, $sp, 16
table:
  .word handler, handler, handler, handler_mid
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze();
    // The stub a jal already named is skipped; the one behind the last return becomes a start.
    // The handler is named four times and starts once; a pointer into its middle adds nothing.
    EXPECT_EQ(starts_of(r), (std::vector<std::uint32_t>{code.at("x"), code.at("called_stub"),
                                                        code.at("free_stub"), code.at("handler")}));
    EXPECT_EQ(r.bios_thunk_count, 1u);
    EXPECT_EQ(r.pointer_table_count, 1u);
    EXPECT_NE(
        log.text().find("Identified 1 packed BIOS dispatch thunk entries (1 candidates skipped"),
        std::string::npos);
}

// Threaded-interpreter handlers: leaves without a prologue, each ending in a jump through the
// table to the next, reached only through that table. Each is a function of its own; a switch's
// table, whose first case alone follows the dispatch's jr, splits nothing.
TEST(WholeImageDiscovery, TailJumpingTableHandlersStartFunctions) {
    ASSEMBLE_OR_SKIP(code, R"(
run:
  lui $t0, %hi(handlers)
  lw $t9, %lo(handlers)($t0)
  jr $t9
  nop
h_add:
  addiu $v0, $v0, 1
  lw $t9, 4($t0)
  jr $t9
  nop
h_xor:
  xori $v0, $v0, 5
  lw $t9, 8($t0)
  jr $t9
  nop
h_halt:
  jr $ra
  nop
)" + analysis_test::k_three_case_switch +
                               R"(
handlers:
  .word h_add, h_xor, h_halt
)");
    const auto exe = analysis_test::make_image(code.words, kBase);
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze();
    const std::vector<std::uint32_t> starts = starts_of(r);
    for (const char* name : {"run", "h_add", "h_xor", "h_halt", "func"})
        EXPECT_NE(std::find(starts.begin(), starts.end(), code.at(name)), starts.end()) << name;
    for (const char* name : {"case0", "case1", "case2"})
        EXPECT_EQ(std::find(starts.begin(), starts.end(), code.at(name)), starts.end()) << name;
    EXPECT_EQ(r.pointer_table_count, 3u);
}

TEST(WholeImageDiscovery, GuardBytesAndEmptyImage) {
    // The trailing guard word is readable but never scanned as code.
    auto exe = analysis_test::make_image({0x03E00008, 0, 0x03E00008});
    exe.analysis_guard_bytes = 4;
    Capture log;
    FunctionAnalyzer analyzer(exe, log.file());
    const FunctionAnalysisResult r = analyzer.analyze();
    EXPECT_EQ(r.instructions_scanned, 2u);
    EXPECT_EQ(r.jr_ra_count, 1u);
    ASSERT_EQ(r.functions.size(), 1u);
    EXPECT_EQ(r.functions[0].end, kBase + 8);

    const auto empty = analysis_test::make_image({});
    Capture quiet;
    FunctionAnalyzer none(empty, quiet.file());
    const FunctionAnalysisResult n = none.analyze();
    EXPECT_TRUE(n.functions.empty());
    EXPECT_EQ(n.instructions_scanned, 0u);
    EXPECT_NE(quiet.text().find("Scanning 0 KB of code for function returns...\n"),
              std::string::npos);
}

TEST(WholeImageDiscovery, DataSectionHeuristic) {
    // 25 words (100 bytes) of invalid opcodes: too short to be judged by opcodes alone (needs 400).
    std::vector<std::uint32_t> words(25, 0xFC000000);
    auto exe = analysis_test::make_image(words);
    FunctionAnalyzer a(exe, nullptr);
    EXPECT_FALSE(a.is_likely_data_section(kBase, kBase + 100));
    words.assign(101, 0xFC000000);
    exe = analysis_test::make_image(words);
    FunctionAnalyzer b(exe, nullptr);
    EXPECT_TRUE(b.is_likely_data_section(kBase, kBase + 404));
    EXPECT_FALSE(b.is_likely_data_section(kBase, kBase + 96));  // 99 bytes or fewer: never data

    // Far calls (targets beyond 2 MiB): above 60 % makes any range of 100 bytes or more data.
    words.assign(25, 0);
    for (int i = 0; i < 16; ++i) words[i] = 0x0C800000;  // jal 0x82000000
    exe = analysis_test::make_image(words);
    FunctionAnalyzer c(exe, nullptr);
    EXPECT_TRUE(c.is_likely_data_section(kBase, kBase + 100));
    for (int i = 15; i >= 14; --i) words[i] = 0;  // 14 of 25 = 56 %
    exe = analysis_test::make_image(words);
    FunctionAnalyzer d(exe, nullptr);
    EXPECT_FALSE(d.is_likely_data_section(kBase, kBase + 100));
}

TEST(WholeImageDiscovery, BiosStubAndStartSearch) {
    // li $t2, 0xC0 / jr $t2 / li $t1, 0x12, then a function whose start follows the stub.
    const auto exe =
        analysis_test::make_image({0x240A00C0, 0x01400008, 0x24090012, 0x00801021, 0x03E00008, 0});
    FunctionAnalyzer a(exe, nullptr);
    std::uint32_t jr = 0;
    EXPECT_TRUE(a.is_bios_dispatch_thunk(kBase, jr));
    EXPECT_EQ(jr, kBase + 4);
    EXPECT_FALSE(a.is_bios_dispatch_thunk(kBase + 4, jr));
    EXPECT_EQ(a.find_function_start(kBase + 16), kBase + 12);

    // A jr $t3 that does not use the loaded register is no stub.
    const auto other = analysis_test::make_image({0x240A00C0, 0x01600008, 0x24090012});
    FunctionAnalyzer b(other, nullptr);
    EXPECT_FALSE(b.is_bios_dispatch_thunk(kBase, jr));
}

}  // namespace
