// Leaf copies: a direct chained call to a small function that calls nothing and leaves only by
// its returns runs a static inline copy of that function in the caller's frame, whose return
// goes on at the call's continuation; any other callee keeps the host call and the hand-back.
#include "codegen_test_support.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;
using Zandrel::ControlFlowAnalyzer;
using Zandrel::ControlFlowGraph;

namespace {

constexpr std::uint32_t kBase = 0x80010000u, kCallee = kBase + 0x10u;
constexpr std::uint32_t kNop = 0, kJrRa = 0x03E00008u;
constexpr std::uint32_t kAddiuV0A0 = 0x24820001u;  // addiu v0, a0, 1
constexpr std::uint32_t kLwRa = 0x8FBF0010u;       // lw ra, 16(sp)
constexpr std::uint32_t kJrT0 = 0x01000008u;       // jr t0

std::uint32_t jal(std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFFu); }

struct Generated {
    std::string caller, copies;
};

// The caller (jal callee; nop; jr ra; nop) and the callee's words, generated as one image.
Generated generate(const std::vector<std::uint32_t>& callee) {
    std::vector<std::uint32_t> words = {jal(kCallee), kNop, kJrRa, kNop};
    words.insert(words.end(), callee.begin(), callee.end());
    const auto image = make_image(words);
    const std::vector<Zandrel::Function> functions = {
        make_function(kBase, kCallee),
        make_function(kCallee, kCallee + 4u * static_cast<std::uint32_t>(callee.size()))};
    std::map<std::uint32_t, ControlFlowGraph> graphs;
    for (const Zandrel::Function& f : functions)
        graphs[f.start] = ControlFlowAnalyzer(image).analyze_function(f);
    auto gen = make_generator(image, CodeGenConfig{});
    gen->known_entries = {kBase, kCallee};
    const auto records = gen->generate_all_functions(functions, graphs);
    return {records.at(0).text, gen->leaf_copies};
}

}  // namespace

TEST(LeafCopy, ACallToALeafRunsItsCopyAndGoesOnInTheCallersFrame) {
    const Generated g = generate({kAddiuV0A0, kJrRa, kNop});
    // The caller's block ends in the usual state (its first run's flag), so the leaf's head is
    // entered warm after a quiet edge.
    EXPECT_NE(
        g.caller.find(fmt::format("{{ int _lw = 0; if (psx_block_edge_chain_leaf_at(cpu, "
                                  "0x{0:08X}u, _rf_{2:08X}, &_lw)) {{ int _lb = 0; "
                                  "leaf_{0:08X}(cpu, 0x{1:08X}u, &_lb, _lw); if (_lb && "
                                  "psx_ret_resume_at(0x{1:08X}u, 0x{2:08X}u)) {{ cpu->pc = 0; goto "
                                  "block_{1:08X}; }} return; }} }}",
                                  kCallee, kBase + 8u, kBase)),
        std::string::npos)
        << g.caller;
    EXPECT_EQ(g.caller.find("psx_ret_expect"), std::string::npos) << g.caller;
    EXPECT_NE(g.copies.find(fmt::format("static inline void leaf_{:08X}(CPUState* cpu, uint32_t "
                                        "_leaf_ret, int* _leaf_back, int _leaf_warm)",
                                        kCallee)),
              std::string::npos)
        << g.copies;
    EXPECT_NE(g.copies.find("int _warm = _leaf_warm;"), std::string::npos) << g.copies;
    EXPECT_NE(g.copies.find(fmt::format("if (psx_block_edge_leaf_ret(cpu, _jt_{:08X}, _leaf_ret)) "
                                        "{{ *_leaf_back = 1; return; }}",
                                        kCallee + 4u)),
              std::string::npos)
        << g.copies;
    // Its other ways out are the function's own: the dispatcher's way after a return elsewhere.
    EXPECT_NE(g.copies.find(fmt::format("cpu->pc = _jt_{:08X}; return;", kCallee + 4u)),
              std::string::npos);
    EXPECT_EQ(g.copies.find("psx_block_edge_ret"), std::string::npos) << g.copies;
    EXPECT_EQ(g.copies.find("bb_defer"), std::string::npos) << "the caller's guard defers";
}

TEST(LeafCopy, CalleesThatCallLeaveOtherwiseOrAreLongKeepTheHostCall) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> callee;
    };
    std::vector<std::uint32_t> long_one(33, kAddiuV0A0);
    long_one.insert(long_one.end(), {kJrRa, kNop});
    const Case cases[] = {
        {"a call inside", {jal(kBase), kNop, kJrRa, kNop}},
        {"a jump through another register", {kJrT0, kNop}},
        {"a return through a loaded $ra", {kLwRa, kNop, kJrRa, kNop}},
        {"more than 32 instructions", long_one},
    };
    for (const Case& c : cases) {
        const Generated g = generate(c.callee);
        EXPECT_TRUE(g.copies.empty()) << c.what << "\n" << g.copies;
        EXPECT_NE(g.caller.find(fmt::format("func_{:08X}(cpu); psx_chain_back();", kCallee)),
                  std::string::npos)
            << c.what << "\n"
            << g.caller;
    }
}
