// Polling-loop skip: a loop that polls a register until a device event shows in it ends at the
// same cycle, with its counting register at the same value, whether its quiet iterations run or
// are skipped; a loop that stores, changes another register or was left is never skipped.
#include "machine_fixture.h"

#include <iterator>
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
constexpr uint32_t kLimit = 6;

// lw $v0,0x1070($a1); nop; andi $v0,$v0,0x40; bne $v0,$zero,out; addiu $v1,$v1,1;
// bne $v1,$a2,head; nop (seven words, kHead to kEnd)
constexpr uint32_t kCountUpLoop[] = {0x8CA21070u, 0x00000000u, 0x30420040u, 0x14400003u,
                                     0x24630001u, 0x1466FFFBu, 0x00000000u};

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
    // With up_to set, the register counts up instead and the loop also leaves when it reaches
    // up_to, held in a register the loop only compares with: the loop's words are in RAM, and
    // the register is not marked as a counter.
    LoopRun run(bool skip, uint32_t event_in, uint32_t counter, Disturb disturb, uint32_t after = 4,
                uint32_t up_to = 0) {
        SetUp();
        g_poll_skip_enabled = skip ? 1 : 0;
        psx_poll_loop_leave();
        settle(1000, 0);
        psx_write_word(kTimer2Target, event_in);
        psx_write_word(kTimer2Mode, 0x08u | 0x10u | 0x40u);
        (void)psx_read_word(kImask);  // catches up after the writes; later reads may defer
        if (up_to != 0) {
            for (size_t i = 0; i < std::size(kCountUpLoop); ++i)
                psx_write_word(kHead + 4u * uint32_t(i), kCountUpLoop[i]);
            cpu.gpr[kLimit] = up_to;
        }
        cpu.gpr[kCounter] = counter;
        const uint64_t skips = g_poll_skip_count;
        for (int guard = 0; guard < 1000000; ++guard) {
            psx_advance_cycles(42 - after);
            const uint32_t stat = psx_read_word(kIstat);
            cpu.gpr[kCounter] += up_to != 0 ? 1u : 0xFFFFFFFFu;
            if ((stat & 0x40u) || cpu.gpr[kCounter] == (up_to != 0 ? up_to : 0u)) break;
            psx_advance_cycles(after);
            if (disturb == Disturb::Store) psx_write_word(0x80000100u, uint32_t(guard));
            if (disturb == Disturb::OtherRegister) cpu.gpr[9] += 2;
            if (disturb == Disturb::Leave) psx_poll_loop_leave();
            psx_poll_loop_visit(&cpu, kHead, kEnd, up_to != 0 ? 0u : 1u << kCounter);
        }
        return {psx_cycle_count, cpu.gpr[kCounter], g_poll_skip_count - skips};
    }
};

TEST_F(PollSkip, SkippedLoopEndsWhereTheRunLoopEnds) {
    struct Case {
        uint32_t event_in, counter, after;
    };
    std::vector<Case> cases = {
        {5000, 100000, 4}, {5000, 30, 4}, {200000, 1000000, 4}, {100, 1000, 4}};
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

TEST_F(PollSkip, UnmarkedCounterComparedWithARegisterEndsWhereTheRunLoopEnds) {
    struct Case {
        uint32_t event_in, counter, up_to;
    };
    // The event ends the loop, the limit ends it long before the event, or just before it.
    std::vector<Case> cases = {
        {5000, 10, 100000}, {200000, 100, 130}, {200000, 7, 4007}, {5000, 0xFFFFFFF0u, 100}};
    for (uint32_t e = 4940; e < 4990; e += 7) cases.push_back({e, 3880, 4000});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event in " << c.event_in << ", counter " << c.counter
                                        << " up to " << c.up_to);
        const LoopRun ran = run(false, c.event_in, c.counter, Disturb::None, 4, c.up_to);
        const LoopRun skipped = run(true, c.event_in, c.counter, Disturb::None, 4, c.up_to);
        EXPECT_EQ(skipped.end_cycle, ran.end_cycle);
        EXPECT_EQ(skipped.counter, ran.counter);
        EXPECT_GT(skipped.skips, 0u) << "quiet iterations were skipped";
    }
}

TEST_F(PollSkip, CompareRoomOnlyForACounterTheLoopSolelyStepsAndCompares) {
    uint32_t gpr[32] = {};
    gpr[4] = 100;                          // the counter
    gpr[6] = 4000;                         // what it is compared with
    const uint32_t lhu = 0x94A31044u;      // lhu $v1,0x1044($a1)
    const uint32_t andi = 0x30630080u;     // andi $v1,$v1,0x80
    const uint32_t exit_v1 = 0x14600009u;  // bne $v1,$zero,out
    const uint32_t inc = 0x24840001u;      // addiu $a0,$a0,1
    const uint32_t back = 0x1486FFF4u;     // bne $a0,$a2,head
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        int32_t step;
        uint32_t room;
    };
    const std::vector<Case> cases = {
        {"steps and compares", {lhu, 0, andi, exit_v1, 0, inc, back, 0}, 1, 3899},
        {"compares with zero", {lhu, 0, andi, exit_v1, 0x2484FFFFu, 0x1480FFF4u, 0}, -1, 99},
        {"the step disagrees", {lhu, 0, andi, exit_v1, inc, back, 0}, -1, 0},
        {"stepped twice", {inc, lhu, inc, back, 0}, 1, 0},
        {"never compared", {lhu, inc, exit_v1, 0}, 1, 0},
        {"a load's base", {0x94831044u, inc, back, 0}, 1, 0},
        {"also tested by sign", {lhu, inc, 0x1C80FFFDu, back, 0}, 1, 0},
        {"the limit is loaded", {0x94A61044u, inc, back, 0}, 1, 0},
        {"the limit is computed", {0x00C63021u, inc, back, 0}, 1, 0},
        {"a call", {0x0C000400u, inc, back, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_poll_compare_room(c.words.data(), uint32_t(c.words.size()), gpr, 4, c.step),
                  c.room)
            << c.what;
    }
    gpr[4] = 4000;
    const uint32_t at_limit[] = {lhu, inc, back, 0};
    EXPECT_EQ(psx_poll_compare_room(at_limit, 4, gpr, 4, 1), 0u) << "the counter equals the limit";
    gpr[4] = 3999;
    EXPECT_EQ(psx_poll_compare_room(at_limit, 4, gpr, 4, 1), 0u) << "one step from the limit";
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
    EXPECT_EQ(psx_poll_whole_iterations(1000, 2000, 40), 24u)
        << "1000 + 24*40 = 1960; 25 would reach 2000";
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
