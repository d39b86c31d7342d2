// The discovery stage: code pointers found in data become alias entries only when paired, an
// unseeded candidate behind a return becomes a forced entry and starts another iteration, and the
// exact-entry root classification with its warnings.
#include "analysis_test_support.h"
#include "discovery_stage.h"
#include "driver_test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using namespace Zandrel;
using namespace driver_test::enc;
using analysis_test::Capture;
using analysis_test::make_image;

constexpr std::uint32_t L = 0x80010000;

// 00 leaf A | 08 leaf B (two words and a return) | 18.. data or undiscovered code.
std::vector<std::uint32_t> two_leaves(std::uint32_t w18, std::uint32_t w1c, std::uint32_t w20) {
    return {jr_ra, nop, addiu(v0, zero, 1), addiu(v0, v0, 1), jr_ra, nop, w18, w1c, w20, 0};
}

TEST(DiscoveryStage, PairedCodePointerIntoAFunctionBecomesAnAlias) {
    struct Case {
        std::uint32_t second_word;  // beside the pointer into B's middle
        std::size_t aliases;
    };
    for (const Case c : {Case{L + 8, 1}, Case{0, 0}}) {
        const auto exe = make_image(two_leaves(L + 12, c.second_word, 0));
        std::vector<AliasEntry> aliases;
        Capture capture;
        const FunctionAnalysisResult result =
            discover_whole_image(exe, initial_seed_lists(exe), aliases, capture.file());
        ASSERT_EQ(aliases.size(), c.aliases) << capture.text();
        if (c.aliases == 1) {
            EXPECT_EQ(aliases[0].entry, L + 12);
            EXPECT_EQ(aliases[0].host, L + 8);
            EXPECT_EQ(aliases[0].end, L + 0x18);
        }
        EXPECT_NE(capture.text().find(fmt::format(
                      "Discovery iteration 1: {} data pointers scanned, 1 forced entries, "
                      "{} alias entries\n",
                      c.second_word ? 2 : 1, c.aliases)),
                  std::string::npos)
            << capture.text();
        EXPECT_EQ(capture.text().find("Discovery iteration 2"), std::string::npos);
        EXPECT_EQ(result.functions.size(), 2u);
    }
}

TEST(DiscoveryStage, CandidateBehindAReturnStartsAnotherIteration) {
    // 18: an endless loop no scan finds; 20: a lone pointer to it.
    const auto exe = make_image(two_leaves(j(L + 0x18), nop, L + 0x18));
    std::vector<AliasEntry> aliases;
    Capture capture;
    const FunctionAnalysisResult result =
        discover_whole_image(exe, initial_seed_lists(exe), aliases, capture.file());
    const std::string log = capture.text();
    EXPECT_NE(
        log.find(
            "Discovery iteration 1: 1 data pointers scanned, 2 forced entries, 0 alias entries\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "Discovery iteration 2: 1 data pointers scanned, 2 forced entries, 0 alias entries\n"),
        std::string::npos)
        << log;
    ASSERT_EQ(result.functions.size(), 3u);
    EXPECT_EQ(result.functions[2].start, L + 0x18);
}

TEST(DiscoveryStage, ExactEntryRootClassification) {
    const auto exe = make_image(two_leaves(0, 0, 0), L, L + 12);
    SeedLists seeds = initial_seed_lists(exe);
    seeds.interior_seeds = {L + 0x20};
    seeds.hosted_interiors = {{L + 0x10, L + 8}};

    // "reachable" trusts the entry point although nothing marks a function boundary there.
    std::vector<AliasEntry> aliases;
    Capture reachable;
    const auto result = discover_exact_entries(exe, seeds, true, aliases, reachable.file());
    const std::string log = reachable.text();
    EXPECT_EQ(log.find("fails the boundary check"), std::string::npos) << log;
    EXPECT_NE(
        log.find(
            "  WARNING: interior seed 0x80010020 has no host function — left to the interpreter\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("  WARNING: hosted interior 0x80010010 rejected for host 0x80010008 "
                       "(host=no, rooted=no, "
                       "producer=no, block=no)\n"),
              std::string::npos)
        << log;
    ASSERT_FALSE(result.functions.empty());
    EXPECT_EQ(result.functions[0].start, L + 12);

    // An overlay compile judges the same root by its boundary evidence.
    Capture overlay;
    discover_exact_entries(exe, seeds, false, aliases, overlay.file());
    EXPECT_NE(
        overlay.text().find(
            "  seed 0x8001000C fails the boundary check — treating as interior alias candidate\n"),
        std::string::npos)
        << overlay.text();
}

}  // namespace
