// Alias-group materialisation: one record per alias entry, grouped by host in ascending order,
// each listing its whole group, with the host's producer window.
#include "alias_groups.h"

#include <gtest/gtest.h>

namespace {

using namespace Zandrel;

// Builds a host whose prologue, return and frame fields are all set, so an alias record that
// merely copied its host would fail the checks for cleared fields.
Function host_function(std::uint32_t start, std::uint32_t end, std::uint32_t producer_lo = 0,
                       std::uint32_t producer_hi = 0) {
    Function f;
    f.start = start;
    f.end = end;
    f.size = end - start;
    f.has_prologue = true;
    f.has_jr_ra = true;
    f.frame_size = 24;
    f.name = "host";
    f.producer_lo = producer_lo;
    f.producer_hi = producer_hi;
    return f;
}

// The host must not gain a group of its own when there are no aliases.
TEST(AliasGroups, EmptyListLeavesTheResultUntouched) {
    FunctionAnalysisResult result;
    result.functions.push_back(host_function(0x80010000, 0x80010100));
    materialize_alias_groups(result, {});
    ASSERT_EQ(result.functions.size(), 1u);
    EXPECT_TRUE(result.functions[0].group_entries.empty());
}

TEST(AliasGroups, GroupsByHostInAscendingOrderKeepingCollectionOrder) {
    const std::uint32_t A = 0x80010000, B = 0x80020000;
    FunctionAnalysisResult result;
    result.functions.push_back(host_function(A, A + 0x100));
    // Only this host gets a producer window, which shows that the window is taken from the
    // matching host and not from a neighbour.
    result.functions.push_back(host_function(B, B + 0x200, 0x80020000, 0x80030000));
    // B's entry first, then A's, then B's again; plus an entry of a host without a record.
    const std::vector<AliasEntry> aliases = {{B + 0x40, B, B + 0x200},
                                             {A + 0x10, A, A + 0x80},
                                             {B + 0x20, B, B + 0x200},
                                             {0x80050010, 0x80050000, 0x80050040}};
    materialize_alias_groups(result, aliases);

    // Two hosts plus four alias entries. The assertion stops the test here, since the loop below
    // indexes up to element 5.
    ASSERT_EQ(result.functions.size(), 6u);
    // The hosts are unchanged.
    EXPECT_EQ(result.functions[0].alias_host, 0u);
    // Two aliases name this host, yet the group is listed in their records and not in the host's.
    EXPECT_TRUE(result.functions[1].group_entries.empty());

    struct Expected {
        std::uint32_t start, end, host, lo, hi;
        std::vector<std::uint32_t> group;
        const char* name;
    };
    // Hosts ascend, but entries within a group keep their input order: B + 0x40 stays ahead of B +
    // 0x20. Both records of B carry the full group. The host without a record still yields an
    // alias, with a window of 0, 0.
    const Expected expected[] = {
        {A + 0x10, A + 0x80, A, 0, 0, {A + 0x10}, "func_80010010"},
        {B + 0x40, B + 0x200, B, 0x80020000, 0x80030000, {B + 0x40, B + 0x20}, "func_80020040"},
        {B + 0x20, B + 0x200, B, 0x80020000, 0x80030000, {B + 0x40, B + 0x20}, "func_80020020"},
        {0x80050010, 0x80050040, 0x80050000, 0, 0, {0x80050010}, "func_80050010"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The new records are appended, so they start behind the two hosts.
        const Function& f = result.functions[2 + i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(f.start, e.start);
        EXPECT_EQ(f.end, e.end);
        // The size is measured from the alias's own start: 0x80 - 0x10 = 0x70 for the first
        // record.
        EXPECT_EQ(f.size, e.end - e.start);
        EXPECT_EQ(f.alias_host, e.host);
        EXPECT_EQ(f.group_entries, e.group);
        EXPECT_EQ(f.producer_lo, e.lo);
        EXPECT_EQ(f.producer_hi, e.hi);
        EXPECT_EQ(f.name, e.name);
        // These describe the host's start and are not inherited by an entry in its middle.
        EXPECT_FALSE(f.has_prologue);
        EXPECT_FALSE(f.has_jr_ra);
        EXPECT_EQ(f.frame_size, 0u);
        EXPECT_FALSE(f.is_data);
    }
}

}  // namespace
