// Segment-miss ledger: ring and distinct-PC table, summary order, the home search.
#include <gtest/gtest.h>

#include <set>

extern "C" {
#include "psx_segment_miss.h"
}

namespace {

// The ledger is global state in the runtime, and the tests check exact totals such as 4 and 4097,
// so each test has to start from the reset in SetUp.
class SegmentMiss : public ::testing::Test {
  protected:
    void SetUp() override { psx_segment_miss_reset(); }
};

TEST_F(SegmentMiss, RepeatedPcIsOneDistinctEntry) {
    for (int i = 0; i < 3; ++i)
        psx_segment_miss_record_kind(0x00001230, 0x80001230, 1, 2, 3, PSX_SEGMENT_MISS_BIOS);
    psx_segment_miss_record(0, 0x80000000, 0, 0, 0);  // pc 0: ring only
    EXPECT_EQ(psx_segment_miss_total(), 4u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    uint32_t pc[4], home[4], kind[4];
    uint64_t count[4];
    ASSERT_EQ(psx_segment_miss_summary(pc, home, count, kind, 4), 1);
    EXPECT_EQ(pc[0], 0x00001230u);
    EXPECT_EQ(home[0], 0x80001230u);
    EXPECT_EQ(count[0], 3u);
    EXPECT_STREQ(psx_segment_miss_kind_name((int)kind[0]), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
    // Kind 7 is not one of the kinds used here, and its name falls back to "game" as for kind 0.
    EXPECT_STREQ(psx_segment_miss_kind_name(7), "game");
}

TEST_F(SegmentMiss, RingWrapsAndTableFillsAt1024) {
    // The PCs step by 4, so all 4097 are distinct. The return address is set to i, so reading 4096
    // back shows that the entry is the newest record and not an older one with a matching sequence
    // number.
    for (uint32_t i = 0; i < 4097; ++i)
        psx_segment_miss_record(0x1000 + 4 * i, 0x80000000 | (0x1000 + 4 * i), i, 0, 0);
    PsxSegmentMissEntry e;
    psx_segment_miss_get(&e, 4096);
    EXPECT_EQ(e.seq, 4096u);
    EXPECT_EQ(e.ra, 4096u);
    EXPECT_EQ(psx_segment_miss_unique(), 1024u);
    EXPECT_EQ(psx_segment_miss_total(), 4097u);
    // Every probed slot is taken: a new PC stays in the ring only.
    psx_segment_miss_record(0xDEAD0000, 0x8EAD0000, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), 1024u);
}

TEST_F(SegmentMiss, SummaryOrdersByCountThenPc) {
    // The PCs go in from high to low. 0x300 wins with two hits, while 0x100 and 0x200 tie at one,
    // so their ascending order must come from the sort and not from insertion.
    psx_segment_miss_record(0x300, 0x80000300, 0, 0, 0);
    psx_segment_miss_record(0x200, 0x80000200, 0, 0, 0);
    psx_segment_miss_record(0x100, 0x80000100, 0, 0, 0);
    psx_segment_miss_record(0x300, 0x80000300, 0, 0, 0);
    uint32_t pc[8];
    uint64_t count[8];
    ASSERT_EQ(psx_segment_miss_summary(pc, nullptr, count, nullptr, 8), 3);
    EXPECT_EQ(pc[0], 0x300u);
    EXPECT_EQ(count[0], 2u);
    EXPECT_EQ(pc[1], 0x100u);
    EXPECT_EQ(pc[2], 0x200u);
    // The limit caps the result at 2 of the 3 entries, and output arrays the caller does not want
    // may be null.
    EXPECT_EQ(psx_segment_miss_summary(pc, nullptr, nullptr, nullptr, 2), 2);
}

std::set<uint32_t> g_compiled;
// The search takes a plain function pointer with no context argument, so the set of compiled
// addresses has to be a global that the test fills first.
int has_code(uint32_t address) { return g_compiled.count(address) ? 1 : 0; }

TEST_F(SegmentMiss, NoteFindsTheHomeSegment) {
    g_compiled = {0x80012340u, 0xA0050000u};
    EXPECT_EQ(psx_segment_miss_note(0x00012340, has_code, 7, 8, 9), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_note(0x80012340, has_code, 7, 8, 9), 0u);  // own address has code
    EXPECT_EQ(psx_segment_miss_note(0x80050000, has_code, 7, 8, 9), 0xA0050000u);
    EXPECT_EQ(psx_segment_miss_note(0x80060000, has_code, 7, 8, 9), 0u);  // nowhere
    EXPECT_EQ(psx_segment_miss_note(0x00012340, nullptr, 7, 8, 9), 0u);
    // Of the five calls above, just the two that found a home were recorded. A PC with its own
    // code, a PC with no home and a null callback add nothing.
    EXPECT_EQ(psx_segment_miss_total(), 2u);
    PsxSegmentMissEntry e;
    psx_segment_miss_get(&e, 0);
    EXPECT_EQ(e.pc, 0x00012340u);
    EXPECT_EQ(e.home, 0x80012340u);
    EXPECT_EQ(e.kind, PSX_SEGMENT_MISS_GAME);
    EXPECT_EQ(psx_segment_miss_home(0x00012340, has_code), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_total(), 2u);  // the plain search records nothing
}

}  // namespace
