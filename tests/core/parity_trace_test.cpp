// Parity and device traces: thread filtering and the trigger freeze, the write watch's overlap
// rule, ring windows oldest first, the name tables, the device ring, and the range-list parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include "cpu_state.h"
#include "psx_parity_trace.h"
}

namespace {

// Guest words the trace reads through its callback.
std::map<uint32_t, uint32_t> g_words;
// A word that was not set reads as 0. Addresses are matched exactly, so 0x108 and 0x80000108 are
// different keys.
uint32_t read_word(CPUState*, uint32_t address) {
    auto it = g_words.find(address);
    return it == g_words.end() ? 0u : it->second;
}

class ParityTraceTest : public ::testing::Test {
  protected:
    const uint32_t watch[3] = {0x80001000u, 0x80001010u, 0};
    void SetUp() override {
        g_words.clear();
        parity_trace_reset();
        // The first argument, 0, means that no thread is singled out; the second is the trigger
        // value. 136 and 8 are the offsets in the thread block from which an entry's epc and state
        // are read.
        parity_trace_config(0, 0xDEAD0000u, 136, 8, watch, 3);
        parity_trace_arm(1);
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_reset();
    }
    // The default value of 1 differs from the trigger, so an ordinary dispatch does not freeze the
    // trace.
    static void dispatch(uint32_t pc, uint32_t value = 1) {
        parity_trace_record(PARITY_DISPATCH, pc, 0x80000100u, 0x801FFF00u, value, read_word,
                            nullptr);
    }
    // Returns the newest n entries, or fewer if the trace holds fewer; entries(1)[0] is therefore
    // the latest one.
    static std::vector<ParityTraceEntry> entries(uint32_t n) {
        std::vector<ParityTraceEntry> v(n);
        v.resize(parity_trace_get(v.data(), n));
        return v;
    }
};

TEST_F(ParityTraceTest, ThreadFilterAndWatchedWords) {
    g_words[0x80001000u] = 0x11;
    g_words[0x80001010u] = 0x22;
    dispatch(0x80020000u);  // no current-thread pointer, no thread watched: recorded
    ASSERT_EQ(parity_trace_total(), 1u);
    EXPECT_EQ(entries(1)[0].watch[0], 0x11u);
    EXPECT_EQ(entries(1)[0].watch[1], 0x22u);
    EXPECT_EQ(entries(1)[0].current_tcb, 0u);

    parity_trace_config(0x8000E000u, 0, 136, 8, watch, 2);
    dispatch(0x80020004u);  // a watched thread but no current thread: dropped
    // The current thread is found through two reads: the word at 0x108 points to 0x80000400, and
    // the word there is the thread block.
    g_words[0x108] = 0x80000400u;
    g_words[0x80000400u] = 0x8000F000u;
    dispatch(0x80020008u);  // another thread: dropped
    EXPECT_EQ(parity_trace_total(), 1u);
    g_words[0x80000400u] = 0x8000E000u;
    // With the thread block at 0x8000E000, epc comes from 0x8000E088 and state from 0x8000E008.
    g_words[0x8000E000u + 136] = 0x80030000u;
    g_words[0x8000E000u + 8] = 4;
    dispatch(0x8002000Cu);
    ASSERT_EQ(parity_trace_total(), 2u);
    const ParityTraceEntry e = entries(1)[0];
    EXPECT_EQ(e.current_tcb, 0x8000E000u);
    EXPECT_EQ(e.epc, 0x80030000u);
    EXPECT_EQ(e.state, 4u);
    EXPECT_EQ(e.pc, 0x8002000Cu);
}

TEST_F(ParityTraceTest, TriggerFreezesUntilReset) {
    // The entry that carries the trigger value is itself recorded, with its kind changed to
    // PARITY_TRIGGER; only what follows is dropped.
    dispatch(0x80020000u, 0xDEAD0000u);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    EXPECT_EQ(entries(1)[0].kind, uint32_t(PARITY_TRIGGER));
    dispatch(0x80020004u);
    parity_trace_note_write(0x80001000u, 4, 0x80099999u);
    EXPECT_EQ(parity_trace_total(), 1u);
    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    dispatch(0x80020004u);
    EXPECT_EQ(entries(1)[0].wpc[0], 0u) << "the write after the freeze was ignored";
}

TEST_F(ParityTraceTest, WriteWatchOverlap) {
    // A write hits if any byte falls in a watched word, here 0x80001000 to 0x80001003. Two bytes
    // at 0x80000FFF reach its first byte, while four at 0x80000FFC stop just short. Size 0 counts
    // as at least one byte, and segment bits are ignored, so 0x00001003 and 0xA0001000 hit too.
    struct Case {
        uint32_t address, size;
        bool hits;
    } cases[] = {
        {0x80001003u, 1, true}, {0x80001004u, 1, false}, {0x00001003u, 0, true},
        {0x80000FFFu, 2, true}, {0x80000FFCu, 4, false}, {0xA0001000u, 4, true},
    };
    for (const Case& c : cases) {
        // Configuring again also has to forget the last writer: the second case is a miss straight
        // after a hit and would otherwise still show the old PC.
        parity_trace_config(0, 0, 136, 8, watch, 3);
        parity_trace_note_write(c.address, c.size, 0x80077777u);
        dispatch(0x80020000u);
        EXPECT_EQ(entries(1)[0].wpc[0] == 0x80077777u, c.hits) << std::hex << c.address;
    }
}

TEST_F(ParityTraceTest, RingReturnsTheNewestOldestFirst) {
    for (uint32_t i = 0; i < 5; ++i) dispatch(0x80020000u + 4 * i);
    auto v = entries(10);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].seq, 0u);
    EXPECT_EQ(v[4].pc, 0x80020010u);
    // Brings the total to PARITY_RING_SIZE + 3, so entries 0, 1 and 2 are overwritten and the
    // oldest one left is seq 3.
    for (uint32_t i = 5; i < PARITY_RING_SIZE + 3; ++i) dispatch(0x80020000u + 4 * i);
    v = entries(PARITY_RING_SIZE);
    ASSERT_EQ(v.size(), size_t(PARITY_RING_SIZE));
    EXPECT_EQ(v.front().seq, 3u);
    EXPECT_EQ(v.back().seq, PARITY_RING_SIZE + 2u);
}

TEST_F(ParityTraceTest, ReadWatchFillsTheReadRing) {
    parity_trace_note_read(0x80002000u, 5, 0x80010000u);  // no watched word
    EXPECT_EQ(parity_trace_reads_total(), 0u);
    // 0x80001012 lies inside the second watched word, 0x80001010, hence index 1. A read entry
    // reuses the common fields: value and watch[1] hold the value read, and epc holds the address
    // read.
    parity_trace_note_read(0x80001012u, 0x77, 0x80010004u);
    ParityTraceEntry e;
    ASSERT_EQ(parity_trace_reads_get(&e, 1), 1u);
    EXPECT_EQ(e.watch[1], 0x77u);
    EXPECT_EQ(e.value, 0x77u);
    EXPECT_EQ(e.ra, 0x80010004u);
    EXPECT_EQ(e.epc, 0x80001012u);
}

// Numbers without a name, negative ones included, give "?" instead of indexing outside the table.
TEST(ParityNames, Tables) {
    EXPECT_STREQ(parity_kind_str(3), "yield");
    EXPECT_STREQ(parity_kind_str(7), "?");
    EXPECT_STREQ(parity_kind_str(-1), "?");
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    device_trace_note(2, 5);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    device_trace_note(2, 5);
    device_trace_note(0, 0);
    device_trace_arm(0);
    DeviceTraceEntry e[4];
    // Disarming stops recording but keeps the entries. The note made before arming used no
    // sequence number, so the two kept are 0 and 1.
    ASSERT_EQ(device_trace_get(e, 4), 2u);
    EXPECT_EQ(e[0].source, 2u);
    EXPECT_EQ(e[0].detail, 5u);
    EXPECT_EQ(e[1].seq, 1u);
    device_trace_reset();
}

TEST(TraceRanges, Parser) {
    PsxTraceRange r[3];
    EXPECT_EQ(
        psx_debug_parse_trace_ranges(" 0x80010000 , 0x80010100 ; 0x80020000,0x80020010 ", r, 3), 2);
    // Bounds are stored without their segment bits: 0x80010000 becomes 0x10000.
    EXPECT_EQ(r[0].lo, 0x10000u);
    EXPECT_EQ(r[0].hi, 0x10100u);
    EXPECT_EQ(r[1].lo, 0x20000u);
    EXPECT_EQ(psx_debug_parse_trace_ranges("16,0x20", r, 3), 1);
    EXPECT_EQ(r[0].lo, 16u);
    // A leading 0 means octal, as in C: 010 is 8 and 011 is 9.
    EXPECT_EQ(psx_debug_parse_trace_ranges("010,011", r, 3), 1);
    EXPECT_EQ(r[0].lo, 8u);
    // The result is the number of ranges, -1 for bad input or -2 when there are more ranges than
    // room. Blank text is valid and gives 0. The upper bound must exceed the lower, so "1,1"
    // fails; a minus sign and values past 32 bits are refused rather than wrapped.
    struct Case {
        const char* text;
        int capacity, result;
    } cases[] = {
        {"   \t", 3, 0},
        {"", 3, 0},
        {"1,1", 3, -1},
        {"2,1", 3, -1},
        {"1,2;", 3, -1},
        {"1,2;3", 3, -1},
        {"-1,2", 3, -1},
        {"1 2", 3, -1},
        {"1,0x100000000", 3, -1},
        {"1,2x", 3, -1},
        {"1,2;3,4;5,6", 2, -2},
        {"1,2", -1, -1},
        {"1,", 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.capacity), c.result) << c.text;
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 3), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 3), -1);
}

}  // namespace

namespace {

TEST(ParityTraceEnv, ArmsFromTheEnvironment) {
    setenv("PSX_PARITY_TRACE", "1", 1);
    // With 0 no thread is singled out, so the record below is kept although no current thread is
    // set up in g_words.
    setenv("PSX_PARITY_TCB", "0", 1);
    setenv("PSX_PARITY_TRIGGER", "0x1234", 1);
    setenv("PSX_PARITY_WATCH", "0x80001000, 0x80001010", 1);
    parity_trace_reset();
    testing::internal::CaptureStderr();
    parity_trace_arm_from_env();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zandrel: parity trace ARMED tcb=0x00000000 trigger=0x00001234 (2 watch)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("zandrel: device-event trace ARMED\n"), std::string::npos);
    EXPECT_EQ(parity_trace_is_armed(), 1);
    EXPECT_EQ(device_trace_is_armed(), 1);
    g_words.clear();
    g_words[0x80001010u] = 9;
    // The value equals the trigger from the environment, so the entry is stored as PARITY_TRIGGER
    // and not as PARITY_YIELD.
    parity_trace_record(PARITY_YIELD, 1, 2, 3, 0x1234, read_word, nullptr);
    ParityTraceEntry e;
    ASSERT_EQ(parity_trace_get(&e, 1), 1u);
    EXPECT_EQ(e.watch[1], 9u);
    EXPECT_EQ(e.kind, uint32_t(PARITY_TRIGGER));
    // Environment and armed state belong to the whole process; left set, they would leak into
    // tests that run later.
    for (const char* v :
         {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH"})
        unsetenv(v);
    parity_trace_arm(0);
    device_trace_arm(0);
    parity_trace_reset();
    device_trace_reset();
}

}  // namespace
