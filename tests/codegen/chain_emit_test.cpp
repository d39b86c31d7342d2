// Direct chaining of CPS transfers: a jal, a split jump and a jump-table case whose target is a
// known entry call it under the runtime's chain test and still return to the dispatcher after it;
// return points, unknown targets, the nested call mode and overlay code never chain.
#include "codegen_test_support.h"

#include "../recompiler/mips_assembler.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;
using Zandrel::ControlFlowAnalyzer;
using Zandrel::ControlFlowGraph;

namespace {

constexpr std::uint32_t kBase = 0x80010000u;
constexpr std::uint32_t kNop = 0;
constexpr std::uint32_t kJrRa = 0x03E00008u;

std::uint32_t jal(std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFFu); }
std::uint32_t j(std::uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFFu); }

struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    std::uint32_t function_end;  // the analysed function is [kBase, function_end)
    std::set<std::uint32_t> entries;
    bool cps;
    bool overlay;
    std::uint32_t target;
    bool chained;
    std::uint32_t split_at =
        0;  // a piece split off the function here (its blocks are not the function's)
};

std::string emit_function(const Case& c) {
    const auto image = make_image(c.words);
    ControlFlowGraph graph =
        ControlFlowAnalyzer(image).analyze_function(make_function(kBase, c.function_end));
    if (c.split_at != 0) {
        for (auto it = graph.blocks.begin(); it != graph.blocks.end();)
            it = it->first >= c.split_at ? graph.blocks.erase(it) : std::next(it);
        std::erase_if(graph.block_starts, [&](std::uint32_t a) { return a >= c.split_at; });
    }
    CodeGenConfig config;
    config.overlay_mode = c.overlay;
    auto gen = make_generator(image, config, c.cps);
    gen->known_entries = c.entries;
    std::string text;
    for (std::uint32_t start : graph.block_starts)
        text += gen->translate_basic_block(graph.blocks.at(start), graph);
    return text;
}

}  // namespace

TEST(ChainEmit, KnownEntriesChainAndEverythingElseReturnsToTheDispatcher) {
    // (0) jal 0x80010010; nop; jr ra; nop; (4) callee: jr ra; nop
    const std::vector<std::uint32_t> call = {jal(kBase + 0x10), kNop, kJrRa, kNop, kJrRa, kNop};
    // (0) j 0x80010010; nop; jr ra; nop; (4) next piece: jr ra; nop
    const std::vector<std::uint32_t> jump = {j(kBase + 0x10), kNop, kJrRa, kNop, kJrRa, kNop};
    // (0) jal 0x80010008: its target is the call's own return point
    const std::vector<std::uint32_t> to_return_point = {jal(kBase + 8), kNop, kJrRa, kNop};
    const std::uint32_t callee = kBase + 0x10;
    const Case cases[] = {
        {"jal to a known entry", call, kBase + 0x10, {kBase, callee}, true, false, callee, true},
        {"split j to a known entry",
         jump,
         kBase + 0x10,
         {kBase, callee},
         true,
         false,
         callee,
         true},
        {"jal to an unknown target", call, kBase + 0x10, {kBase}, true, false, callee, false},
        {"jal to a return point",
         to_return_point,
         kBase + 0x10,
         {kBase, kBase + 8},
         true,
         false,
         kBase + 8,
         false},
        {"nested call mode", call, kBase + 0x10, {kBase, callee}, false, false, callee, false},
        {"overlay code", call, kBase + 0x10, {kBase, callee}, true, true, callee, false},
    };
    for (const Case& c : cases) {
        const std::string text = emit_function(c);
        // A chained call or jump makes its block edge in the same call as its chain test, and no
        // other edge comes before it.
        const std::string chain =
            fmt::format("if (psx_block_edge_chain_at(cpu, 0x{0:08X}u)) {{ ", c.target);
        const std::string edge = fmt::format("psx_block_edge(cpu, 0x{:08X}u);", c.target);
        const std::size_t at = text.find(chain);
        EXPECT_EQ(at != std::string::npos, c.chained) << c.what << "\n" << text;
        if (!c.chained || at == std::string::npos) {
            if (c.cps) {
                EXPECT_NE(text.find(edge), std::string::npos)
                    << c.what << ": no interrupt check before the transfer\n"
                    << text;
            }
            continue;
        }
        // The dispatcher's way follows the chained call for a refused transfer, after the edge check.
        const std::string back = fmt::format("cpu->pc = 0x{:08X}u; return;", c.target);
        EXPECT_NE(text.find(back, at), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find(edge), std::string::npos)
            << c.what << ": a second interrupt check besides the chained transfer's\n"
            << text;
    }
}

// A chained call whose continuation is a block of the function notes it and goes on there in
// its own frame when the callee's return is handed back and the way there is open; a jump
// leaves nothing to go back to. The function's own return offers itself to a waiting caller
// before it takes the dispatcher's way.
TEST(ChainEmit, ChainedCallsGoOnAtTheirContinuationWhenTheReturnIsHandedBack) {
    const std::vector<std::uint32_t> call = {jal(kBase + 0x10), kNop, kJrRa, kNop, kJrRa, kNop};
    const std::vector<std::uint32_t> jump = {j(kBase + 0x10), kNop, kJrRa, kNop, kJrRa, kNop};
    const std::uint32_t callee = kBase + 0x10;
    const std::string record = fmt::format(
        "func_{0:08X}(cpu); psx_chain_back(); if (psx_ret_back(_re) && "
        "psx_ret_resume_at(0x{2:08X}u, 0x{1:08X}u)) {{ "
        "cpu->pc = 0; goto block_{2:08X}; }} }} return; }}",
        callee, kBase, kBase + 8);
    const std::string push = fmt::format("psx_ret_expect(0x{:08X}u);", kBase + 8);
    const std::string take =
        fmt::format("if (psx_block_edge_ret(cpu, _jt_{:08X})) return;", kBase + 8);

    const std::string called =
        emit_function({"jal", call, kBase + 0x10, {kBase, callee}, true, false, callee, true});
    EXPECT_NE(called.find(push), std::string::npos) << called;
    EXPECT_NE(called.find(record), std::string::npos) << called;
    const std::size_t take_at = called.find(take);
    ASSERT_NE(take_at, std::string::npos) << called;
    // The offer makes the return's interrupt check: no second one before it.
    EXPECT_EQ(called.find(fmt::format("psx_block_edge(cpu, _jt_{:08X});", kBase + 8)),
              std::string::npos)
        << called;
    EXPECT_LT(take_at,
              called.find(fmt::format("psx_chain_may_indirect(cpu, _jt_{:08X})", kBase + 8)));

    const std::string jumped =
        emit_function({"j", jump, kBase + 0x10, {kBase, callee}, true, false, callee, true});
    EXPECT_EQ(jumped.find("psx_ret_expect"), std::string::npos) << jumped;
    for (const bool overlay : {false, true}) {
        const std::string other = emit_function(
            {"other mode", call, kBase + 0x10, {kBase, callee}, overlay, overlay, callee, false});
        EXPECT_EQ(other.find("psx_ret_"), std::string::npos) << other;
        // Its returns make the interrupt check on their own.
        EXPECT_EQ(other.find("psx_block_edge_ret"), std::string::npos) << other;
        EXPECT_NE(other.find(fmt::format("psx_block_edge(cpu, _jt_{:08X});", kBase + 8)),
                  std::string::npos)
            << other;
    }
}

TEST(ChainEmit, JumpTableEntriesOutsideTheFunctionChainOnTheLatchedTarget) {
    if (!analysis_test::mips_binutils_available())
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed";
    const auto code = analysis_test::assemble(R"(
func:
  lui $v1, %hi(table)
  addiu $v1, $v1, %lo(table)
  sltiu $v0, $a0, 2
  beq $v0, $zero, deflt
  nop
  sll $v0, $a0, 2
  addu $v0, $v0, $v1
  lw $v0, 0($v0)
  nop
jr_at:
  jr $v0
  nop
case0:
  j deflt
  addiu $a1, $a1, 1
deflt:
  jr $ra
  nop
table:
  .word case0, other
  nop
  nop
other:
  jr $ra
  addiu $a1, $a1, 2
)",
                                              kBase);
    ASSERT_TRUE(code.has_value());
    const std::uint32_t other = code->at("other");
    // The function was split at "other": that case is the entry of another piece.
    const std::uint32_t whole_end = kBase + 4 * static_cast<std::uint32_t>(code->words.size());
    const Case c{"table", code->words, whole_end, {kBase, other}, true, false, other, true, other};
    const std::string text = emit_function(c);
    const std::string jt = fmt::format("_jt_{:08X}", code->at("jr_at"));
    const std::size_t at = text.find(fmt::format("    case 0x{:08X}u:\n", other));
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t chain =
        text.find(fmt::format("if (psx_block_edge_chain_at(cpu, 0x{0:08X}u)) {{ "
                              "func_{0:08X}(cpu); psx_chain_back(); return; }}",
                              other),
                  at);
    ASSERT_NE(chain, std::string::npos) << text;
    // The chain test makes the case's block edge: none before it.
    EXPECT_EQ(text.substr(at, chain - at).find("psx_block_edge"), std::string::npos) << text;
    EXPECT_NE(
        text.find("cpu->pc = " + jt + "; return;  /* CPS: jr table entry outside the function */",
                  chain),
        std::string::npos)
        << text;
    // Without the entry known, the entry stays with the table's default.
    const Case unknown{"table", code->words, whole_end, {kBase}, true, false, other, false, other};
    EXPECT_EQ(emit_function(unknown).find(fmt::format("    case 0x{:08X}u:\n", other)),
              std::string::npos);
}

// A transfer to a register's value in CPS game code makes its block edge in the same call as its
// chain test, which tells the entry whether that edge was quiet: a jalr (which then notes its
// continuation) and a jr alike. An exception return (jr; rfe) never chains, and code that does not
// chain (the nested call mode, overlay code) makes the edge alone.
TEST(ChainEmit, IndirectTransfersMakeTheirEdgeInTheirChainTest) {
    constexpr std::uint32_t kJalrT9 = 0x0320F809u, kJrT0 = 0x01000008u, kJrK0 = 0x03400008u;
    constexpr std::uint32_t kRfe = 0x42000010u;
    const std::vector<std::uint32_t> call = {kJalrT9, kNop, kJrRa, kNop};
    const std::vector<std::uint32_t> jump = {kJrT0, kNop};
    const std::vector<std::uint32_t> rfe = {kJrK0, kRfe};
    const Case cases[] = {
        {"jalr", call, kBase + 0x10, {kBase}, true, false, 0, true},
        {"jr", jump, kBase + 8, {kBase}, true, false, 0, true},
        {"jr; rfe", rfe, kBase + 8, {kBase}, true, false, 0, false},
        {"nested call mode", call, kBase + 0x10, {kBase}, false, false, 0, false},
        {"overlay code", call, kBase + 0x10, {kBase}, true, true, 0, false},
    };
    const std::string jt = fmt::format("_jt_{:08X}", kBase);
    for (const Case& c : cases) {
        const std::string text = emit_function(c);
        const std::string fused = fmt::format(
            "{{ int _q; const void* _ce = psx_block_edge_indirect(cpu, {0}, &_q); if (_ce) {{ ",
            jt);
        const std::string edge = fmt::format("psx_block_edge(cpu, {});", jt);
        EXPECT_EQ(text.find(fused) != std::string::npos, c.chained) << c.what << "\n" << text;
        EXPECT_EQ(text.find(edge) == std::string::npos, c.chained)
            << c.what << ": one interrupt check before the transfer\n"
            << text;
        if (!c.chained) {
            EXPECT_EQ(text.find("psx_chain_run_indirect"), std::string::npos) << c.what;
            continue;
        }
        EXPECT_NE(text.find(fmt::format("psx_chain_run_indirect_after(cpu, {}, _ce, _q);", jt)),
                  std::string::npos)
            << c.what << "\n"
            << text;
        EXPECT_EQ(
            text.find(fmt::format("psx_ret_expect(0x{:08X}u);", kBase + 8)) != std::string::npos,
            c.words == call)
            << c.what << ": only the call notes its continuation\n"
            << text;
    }
}
