// Polling-loop skip: a loop that polls a register until a device event shows in it ends at the
// same cycle, with its counting register at the same value, whether its quiet iterations run or
// are skipped; a loop that stores, changes another register or was left is never skipped.
#include "machine_fixture.h"

#include <vector>

extern "C" {
#include "psx_poll_skip.h"
}

namespace {

constexpr uint32_t kTimer2Mode = 0x1F801124u;
constexpr uint32_t kTimer2Target = 0x1F801128u;
constexpr uint32_t kIstat = 0x1F801070u;
constexpr uint32_t kImask = 0x1F801074u;
constexpr uint32_t kHead = 0x80001000u, kEnd = 0x80001018u;
constexpr uint32_t kCounter = 3;

enum class Disturb { None, Store, OtherRegister, Leave };

struct LoopRun {
    uint64_t end_cycle;
    uint32_t counter;
    uint64_t skips;
};

class PollSkip : public MachineFixture {
protected:
    void TearDown() override { g_poll_skip_enabled = -1; }

    // Root counter 2 raises its interrupt `event_in` cycles after cycle 1000; the loop polls
    // I_STAT (42 - after cycles to the load, `after` cycles after it, visit on the back edge) and
    // counts a register down, leaving when the counter's flag shows or the counter reaches 0.
    LoopRun run(bool skip, uint32_t event_in, uint32_t counter, Disturb disturb, uint32_t after = 4) {
        SetUp();
        g_poll_skip_enabled = skip ? 1 : 0;
        psx_poll_loop_leave();
        settle(1000, 0);
        psx_write_word(kTimer2Target, event_in);
        psx_write_word(kTimer2Mode, 0x08u | 0x10u | 0x40u);
        (void)psx_read_word(kImask);  // catches up after the writes; later reads may defer
        cpu.gpr[kCounter] = counter;
        const uint64_t skips = g_poll_skip_count;
        for (int guard = 0; guard < 1000000; ++guard) {
            psx_advance_cycles(42 - after);
            const uint32_t stat = psx_read_word(kIstat);
            cpu.gpr[kCounter] -= 1;
            if ((stat & 0x40u) || cpu.gpr[kCounter] == 0) break;
            psx_advance_cycles(after);
            if (disturb == Disturb::Store) psx_write_word(0x80000100u, uint32_t(guard));
            if (disturb == Disturb::OtherRegister) cpu.gpr[9] += 2;
            if (disturb == Disturb::Leave) psx_poll_loop_leave();
            psx_poll_loop_visit(&cpu, kHead, kEnd, 1u << kCounter);
        }
        return {psx_cycle_count, cpu.gpr[kCounter], g_poll_skip_count - skips};
    }
};

TEST_F(PollSkip, SkippedLoopEndsWhereTheRunLoopEnds) {
    struct Case {
        uint32_t event_in, counter, after;
    };
    std::vector<Case> cases = {{5000, 100000, 4}, {5000, 30, 4}, {200000, 1000000, 4}, {100, 1000, 4}};
    // Events on every cycle of one iteration: one of them falls on a load's own cycle, which
    // then sees it, also when the load is the iteration's last cycle (after 0).
    for (uint32_t e = 4940; e < 4990; ++e) {
        cases.push_back({e, 100000, 0});
        cases.push_back({e, 100000, 4});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event in " << c.event_in << ", counter " << c.counter
                                        << ", load " << c.after << " cycles before the back edge");
        const LoopRun ran = run(false, c.event_in, c.counter, Disturb::None, c.after);
        const LoopRun skipped = run(true, c.event_in, c.counter, Disturb::None, c.after);
        EXPECT_EQ(ran.skips, 0u);
        EXPECT_EQ(skipped.end_cycle, ran.end_cycle);
        EXPECT_EQ(skipped.counter, ran.counter);
        if (c.event_in >= 4940u) {
            EXPECT_GT(skipped.skips, 0u) << "quiet iterations were skipped";
        }
    }
}

TEST_F(PollSkip, LoopThatStoresChangesAnotherRegisterOrWasLeftIsNotSkipped) {
    for (const Disturb d : {Disturb::Store, Disturb::OtherRegister, Disturb::Leave}) {
        SCOPED_TRACE(static_cast<int>(d));
        const LoopRun ran = run(false, 5000, 100000, d);
        const LoopRun skipped = run(true, 5000, 100000, d);
        EXPECT_EQ(skipped.skips, 0u);
        EXPECT_EQ(skipped.end_cycle, ran.end_cycle);
        EXPECT_EQ(skipped.counter, ran.counter);
    }
}

TEST_F(PollSkip, IterationsAndCounterRoom) {
    // Whole iterations of q cycles from now that end before the event.
    EXPECT_EQ(psx_poll_whole_iterations(1000, 2000, 40), 24u) << "1000 + 24*40 = 1960; 25 would reach 2000";
    EXPECT_EQ(psx_poll_whole_iterations(1000, 2001, 40), 25u);
    EXPECT_EQ(psx_poll_whole_iterations(1000, 1001, 40), 0u);
    EXPECT_EQ(psx_poll_whole_iterations(1000, 1000, 40), 0u);
    EXPECT_EQ(psx_poll_whole_iterations(1000, 5000, 0), 0u);
    // Steps that keep the counting register as zero, negative or positive as it is now.
    EXPECT_EQ(psx_poll_counter_room(10, -1), 9u);
    EXPECT_EQ(psx_poll_counter_room(1, -1), 0u);
    EXPECT_EQ(psx_poll_counter_room(0, -1), 0u);
    EXPECT_EQ(psx_poll_counter_room(0xFFFFFFF0u, -1), 0x7FFFFFF0u);
    EXPECT_EQ(psx_poll_counter_room(0x7FFFFFF0u, 1), 15u);
    EXPECT_EQ(psx_poll_counter_room(0xFFFFFFF0u, 1), 15u);
    EXPECT_EQ(psx_poll_counter_room(1, 1), 0u) << "it was 0 before its last step";
    EXPECT_EQ(psx_poll_counter_room(0x80000000u, 1), 0u) << "it was positive before its last step";
}

}  // namespace
