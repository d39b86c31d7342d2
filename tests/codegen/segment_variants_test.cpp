// Segment variants: planning the functions to compile again for another segment from variant seeds
// (closure over direct edges and alias groups, refusals with their reasons), the image view, and
// re-keying the configured sites for a variant or an overlay compile.
#include "segment_variants.h"

#include "site_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace Zandrel;
using namespace site_test;

constexpr u32 A = 0x80010000;
enum Reg : u32 { zero = 0, a0 = 4, ra = 31 };

// F1 calls F2, branches into the body of F4 and tail-jumps to F3; F5 hosts the alias group M1, M2.
struct Program {
    PS1Executable image;
    std::vector<Function> functions;
    std::map<u32, ControlFlowGraph> graphs;
    Program() {
        std::vector<u32> w(0x40, 0);
        auto at = [&](u32 address, u32 word) { w[(address - A) / 4] = word; };
        at(A + 0x00, jal(A + 0x20));
        at(A + 0x08, beq(a0, zero, (0x64 - 0x0C) / 4));
        at(A + 0x10, j(A + 0x40));
        at(A + 0x20, jr(ra));
        at(A + 0x40, jr(ra));
        at(A + 0x64, jr(ra));
        at(A + 0xB8, jr(ra));
        image = make_image(w);
        // Each function ends with its delay slot, so no block falls into the next function.
        functions = {make_function(A, A + 0x18),
                     make_function(A + 0x20, A + 0x28),
                     make_function(A + 0x40, A + 0x48),
                     make_function(A + 0x60, A + 0x6C),
                     make_function(A + 0x80, A + 0xC0),
                     make_function(A + 0x90, A + 0xC0, A + 0x80, {A + 0x90, A + 0xA0}),
                     make_function(A + 0xA0, A + 0xC0, A + 0x80, {A + 0x90, A + 0xA0})};
        functions[0].producer_lo = A;
        functions[0].producer_hi = A + 0x18;
        ControlFlowAnalyzer analyzer(image);
        for (const Function& f : functions) graphs[f.start] = analyzer.analyze_function(f);
    }
    std::vector<SegmentVariantPlan> plan(const std::vector<u32>& seeds,
                                         const std::map<u32, u32>& owners = {}) const {
        return plan_segment_variants(image, functions, graphs, owners, seeds);
    }
};

std::vector<u32> starts(const SegmentVariantPlan& plan) {
    std::vector<u32> s;
    for (const Function& f : plan.functions) s.push_back(f.start);
    return s;
}

TEST(SegmentVariants, Kseg1SeedCompilesTheClosureOfItsFunction) {
    const Program p;
    const auto plans = p.plan({0xA0010000});
    ASSERT_EQ(plans.size(), 1u);
    const SegmentVariantPlan& plan = plans[0];
    EXPECT_EQ(plan.segment, 0xA0000000u);
    EXPECT_EQ(plan.seeds, std::vector<u32>{0xA0010000});
    EXPECT_TRUE(plan.rejected.empty());
    // The call and the tail jump pull F2 and F3 in; the branch into F4's body does not.
    EXPECT_EQ(starts(plan), (std::vector<u32>{0xA0010000, 0xA0010020, 0xA0010040}));
    const Function& root = plan.functions[0];
    EXPECT_EQ(root.name, "func_A0010000");
    EXPECT_EQ(root.end, 0xA0010018u);
    EXPECT_EQ(root.producer_lo, 0xA0010000u);
    EXPECT_EQ(root.producer_hi, 0xA0010018u);
    EXPECT_EQ(root.size, 0x18u);
    EXPECT_EQ(root.alias_host, 0u);
}

TEST(SegmentVariants, AliasGroupsMoveTogether) {
    const Program p;
    const auto plans = p.plan({0x000100A0});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].segment, 0u);
    ASSERT_EQ(starts(plans[0]), (std::vector<u32>{0x00010090, 0x000100A0}));
    for (const Function& f : plans[0].functions) {
        EXPECT_EQ(f.alias_host, 0x00010080u);
        EXPECT_EQ(f.group_entries, (std::vector<u32>{0x00010090, 0x000100A0}));
    }
}

TEST(SegmentVariants, SeedsPerSegmentAndRefusals) {
    const Program p;
    const auto plans = p.plan(
        {0xA0010040, 0x00010020, 0xA0010020, 0x20010000, 0xC0010000, 0xE0010000, 0xA0010004});
    ASSERT_EQ(plans.size(), 5u);
    // Ascending by segment: KUSEG, the high KUSEG, KSEG1, KSEG2, KSEG3.
    EXPECT_EQ(plans[0].segment, 0x00000000u);
    EXPECT_EQ(starts(plans[0]), std::vector<u32>{0x00010020});
    EXPECT_EQ(plans[2].segment, 0xA0000000u);
    EXPECT_EQ(plans[2].seeds, (std::vector<u32>{0xA0010040, 0xA0010020, 0xA0010004}));
    EXPECT_EQ(starts(plans[2]), (std::vector<u32>{0xA0010020, 0xA0010040}));
    ASSERT_EQ(plans[2].rejected.size(), 1u);
    EXPECT_EQ(plans[2].rejected[0].first, 0xA0010004u);
    EXPECT_EQ(plans[2].rejected[0].second,
              "its home PC 0x80010004 is not a dispatch entry of the home compile (no function "
              "starts there and it is no CPS continuation)");
    const struct {
        std::size_t plan;
        u32 seed, segment;
    } unmapped[] = {
        {1, 0x20010000, 0x20000000}, {3, 0xC0010000, 0xC0000000}, {4, 0xE0010000, 0xE0000000}};
    for (const auto& u : unmapped) {
        EXPECT_EQ(plans[u.plan].segment, u.segment);
        EXPECT_TRUE(plans[u.plan].functions.empty());
        ASSERT_EQ(plans[u.plan].rejected.size(), 1u);
        EXPECT_EQ(plans[u.plan].rejected[0].first, u.seed);
        EXPECT_EQ(plans[u.plan].rejected[0].second,
                  fmt::format("segment 0x{:08X} does not map physical memory (only KUSEG below "
                              "0x20000000, KSEG0 and KSEG1 do), "
                              "so it is no alias of the home PC 0x80010000",
                              u.segment));
    }
}

TEST(SegmentVariants, ContinuationSeedsResolveToTheirOwner) {
    const Program p;
    const auto owned = p.plan({0xA0010008}, {{0x80010008, A}});
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_TRUE(owned[0].rejected.empty());
    EXPECT_EQ(starts(owned[0]).front(), 0xA0010000u);
    // Without continuations (nested-call mode) the same seed has nothing to resolve to.
    const auto nested = p.plan({0xA0010008});
    ASSERT_EQ(nested[0].rejected.size(), 1u);
    EXPECT_TRUE(nested[0].functions.empty());
}

TEST(SegmentVariants, FallThroughIntoTheNextFunctionJoinsTheClosure) {
    // G0 ends without a terminator and falls into G1.
    const PS1Executable image = make_image({nop(), nop(), jr(ra), nop()});
    const std::vector<Function> functions{make_function(A, A + 8), make_function(A + 8, A + 16)};
    std::map<u32, ControlFlowGraph> graphs;
    for (const Function& f : functions)
        graphs[f.start] = ControlFlowAnalyzer(image).analyze_function(f);
    EXPECT_EQ(direct_successors(graphs[A]), std::vector<u32>{A + 8});
    const auto plans = plan_segment_variants(image, functions, graphs, {}, {0x00010000});
    EXPECT_EQ(starts(plans.at(0)), (std::vector<u32>{0x00010000, 0x00010008}));
}

TEST(SegmentVariants, DirectSuccessorsByTerminatorType) {
    ControlFlowGraph g;
    auto add = [&](u32 start, u32 end, ControlFlowType type, u32 address, u32 target,
                   std::vector<u32> successors = {}) {
        BasicBlock b;
        b.start = start;
        b.end = end;
        b.terminator.type = type;
        b.terminator.address = address;
        b.terminator.target = target;
        b.successors = std::move(successors);
        g.blocks[start] = b;
        g.block_starts.push_back(start);
    };
    add(A, A + 4, ControlFlowType::Branch, A, A + 0x100);               // target, A+8 (own block)
    add(A + 8, A + 12, ControlFlowType::Call, A + 8, A + 0x200);        // target, A+16 (own block)
    add(A + 16, A + 20, ControlFlowType::CallRegister, A + 16, 0);      // A+24
    add(A + 28, A + 32, ControlFlowType::Jump, A + 28, A + 0x300);      // target only
    add(A + 36, A + 40, ControlFlowType::JumpRegister, A + 36, 0);      // nothing
    add(A + 44, A + 48, ControlFlowType::Return, A + 44, 0);            // nothing
    add(A + 52, A + 52, ControlFlowType::None, 0, 0, {A + 56});         // has a successor: nothing
    add(A + 56, A + 60, ControlFlowType::None, 0, 0);                   // A+64
    add(0xFFFFFFF8, 0xFFFFFFFC, ControlFlowType::None, 0, 0);           // wraps to 0: nothing
    add(0xFFFFFFF0, 0xFFFFFFF0, ControlFlowType::Jump, 0xFFFFFFF0, 0);  // no target
    EXPECT_EQ(direct_successors(g),
              (std::vector<u32>{A + 24, A + 64, A + 0x100, A + 0x200, A + 0x300}));
}

TEST(SegmentVariants, SegmentViewMovesOnlyTheAddresses) {
    PS1Executable image = make_image({nop(), jr(ra), nop()});
    image.header.entry_pc = A + 4;
    image.analysis_guard_bytes = 4;
    const PS1Executable view = segment_view(image, 0xA0001234);
    EXPECT_EQ(view.header.load_address, 0xA0010000u);
    EXPECT_EQ(view.header.entry_pc, 0xA0010004u);
    EXPECT_EQ(view.text, image.text);
    EXPECT_EQ(view.analysis_guard_bytes, 4u);
    EXPECT_EQ(view.header.text_size, image.header.text_size);
    EXPECT_EQ(image.header.load_address, A);  // the original is untouched
}

CodeGenConfig site_config() {
    CodeGenConfig c;
    c.cull_vxrange_sites = {A + 0x10, 0x00010014, 0xA0010018, 0x80020000};
    c.hot_funcs = {A, 0xA0010000};
    c.vsync_query_funcs = {{A + 0x20, {1, 2, 3, 4}}, {0xA0010020, {5, 6, 7, 8}}};
    c.bg2d_count_site = A + 0x30;
    c.bg2d_cap_site = 0;
    c.persist_init_store_sites = {0xC0010010};
    c.signed_x_bounds.push_back({A + 0x10, 0x3C020001});
    c.emit_comments = false;
    return c;
}

TEST(SegmentVariants, RebasedConfigurationMovesHomeSegmentSites) {
    const PS1Executable image = make_image(std::vector<u32>(0x40, 0));
    const CodeGenConfig rebased = rebase_codegen_config(site_config(), image, 0xA0000000);
    // KSEG0 text sites move to KSEG1; the KUSEG one and the one outside the text stay.
    EXPECT_EQ(rebased.cull_vxrange_sites,
              (CodeGenSiteSet{0x00010014, 0x80020000, 0xA0010010, 0xA0010018}));
    // Two sites moving onto one merge; colliding keys keep the value of the later key.
    EXPECT_EQ(rebased.hot_funcs, CodeGenSiteSet{0xA0010000});
    ASSERT_EQ(rebased.vsync_query_funcs.size(), 1u);
    EXPECT_EQ(rebased.vsync_query_funcs.at(0xA0010020), (std::array<u32, 4>{5, 6, 7, 8}));
    EXPECT_EQ(rebased.bg2d_count_site, 0xA0010030u);
    EXPECT_EQ(rebased.bg2d_cap_site, 0u);
    EXPECT_EQ(rebased.persist_init_store_sites, CodeGenSiteSet{0xC0010010});
    // Record lists and switches are copied; a variant runs no split pre-pass.
    EXPECT_EQ(rebased.signed_x_bounds.at(0).address, A + 0x10);
    EXPECT_FALSE(rebased.emit_comments);
    EXPECT_FALSE(rebased.split_mid_function_targets);
}

TEST(SegmentVariants, OverlayConfigurationWritesSitesInTheImageSegment) {
    const PS1Executable image = make_image(std::vector<u32>(0x40, 0));
    const CodeGenConfig overlay = overlay_codegen_config(site_config(), image);
    EXPECT_EQ(overlay.cull_vxrange_sites,
              (CodeGenSiteSet{A + 0x10, A + 0x14, A + 0x18, 0x80020000}));
    EXPECT_EQ(overlay.hot_funcs, CodeGenSiteSet{A});
    EXPECT_EQ(overlay.vsync_query_funcs.at(A + 0x20), (std::array<u32, 4>{5, 6, 7, 8}));
    EXPECT_EQ(overlay.persist_init_store_sites,
              CodeGenSiteSet{0xC0010010});  // KSEG2 maps no physical memory
    EXPECT_TRUE(overlay.split_mid_function_targets);
    EXPECT_FALSE(overlay.emit_comments);
}

}  // namespace
