// A block timed at once: the recompiler's model of the load-delay state, written through the
// runtime's block helpers, leaves the clock and the state exactly as the per-instruction steps
// and timed loads do, at the block's end and wherever the block leaves the usual state. The clock
// is compared as it is read (the clock and the open batch) and as an escape would count it (the
// clock and the batch's carried part).
#include "machine_fixture.h"

#include "block_timing.h"
#include "psx_store_short.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Zandrel::codegen::BlockTiming;

// The PsxCycLeave the recompiler writes as an initializer.
PsxCycLeave parse_leave(const std::string& text) {
    std::vector<long> v;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
            char* end = nullptr;
            v.push_back(std::strtol(text.c_str() + i, &end, 0));
            i = static_cast<std::size_t>(end - text.c_str());
        } else {
            ++i;
        }
    }
    PsxCycLeave s{};
    EXPECT_GE(v.size(), 7u) << text;
    if (v.size() < 7) return s;
    s.charge = static_cast<uint32_t>(v[0]);
    s.live = static_cast<uint32_t>(v[1]);
    s.cur = static_cast<int16_t>(v[2]);
    s.absorb = static_cast<int16_t>(v[3]);
    s.prev = static_cast<int16_t>(v[4]);
    s.which_t = static_cast<uint8_t>(v[5]);
    for (std::size_t r = 6; r < v.size() && r - 6 < 32; ++r)
        s.delay[r - 6] = static_cast<uint8_t>(v[r]);
    return s;
}

enum class Op { Step, Store, Load, Byte };
struct Unit {
    Op op;
    uint32_t rt, mask;
};

class BlockTimingModel : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        settle(0, 0x4000);
        psx_cyc_bb_defer_begin();  // as inside a generated function: charges stay in the batch
        g_psx_load_delay = 1;
        g_psx_poll_proof = 0;
    }
    void TearDown() override { psx_cyc_set_bb_defer(0); }

    static void exact(CPUState* c, const Unit& u) {
        switch (u.op) {
        case Op::Step:
        case Op::Store: psx_cyc_step(c, u.mask); break;
        case Op::Load: psx_cyc_load_word(c, 0x80000100u, u.rt, u.mask); break;
        case Op::Byte: psx_cyc_load_byte(c, 0x80000101u, u.rt, u.mask); break;
        }
    }
};

struct Machine {
    CPUState cpu;
    uint64_t clock;
    uint32_t batch, kept;
};

void expect_same(const Machine& a, const Machine& b) {
    EXPECT_EQ(a.clock + a.batch, b.clock + b.batch) << "the clock as read";
    EXPECT_EQ(a.clock + a.kept, b.clock + b.kept) << "the clock an escape leaves";
    EXPECT_EQ(a.cpu.ld_live, b.cpu.ld_live);
    expect_same_load_state(a.cpu, b.cpu);
}

}  // namespace

// Random blocks of steps, stores, word and byte loads from random usual states (every countdown
// zero, nothing pending, the other fields anything): run through the block helpers up to a point
// where the block leaves the usual state (or to its end) and per instruction from there, they end
// as the per-instruction forms do.
TEST_F(BlockTimingModel, LeavesTheStateTheStepsLeave) {
    TestRandom next{777u};
    int left_early = 0, ran_whole = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        CPUState start = cpu;
        std::memset(start.ld_delay, 0, 32);
        start.ld_delay[PSX_LD_NONE] = static_cast<uint8_t>(next(8));
        start.ld_live = 0;
        start.ld_which_t = PSX_LD_NONE;
        start.ld_cur = static_cast<uint8_t>(next(32));
        start.ld_which_prev = static_cast<uint8_t>(next(33));
        start.ld_absorb = next(8);
        std::vector<Unit> units;
        for (uint32_t i = 0, n = 1 + next(12); i < n; ++i) {
            const uint32_t k = next(10);
            const uint32_t regs = (1u << next(32)) | (next(2) ? 1u << next(32) : 0u);
            if (k < 5)
                units.push_back({k < 4 ? Op::Step : Op::Store, 0, regs});
            else
                units.push_back({k < 8 ? Op::Load : Op::Byte, next(32), 1u << next(32)});
        }
        const std::size_t leave_at =
            next(2) ? next(static_cast<uint32_t>(units.size()) + 1) : units.size();
        psx_next_service_cycle = psx_cycle_count + 0x100000u;  // no device runs in the block

        // Per instruction.
        const uint64_t clock0 = psx_cycle_count;
        const uint32_t batch0 = g_psx_cyc_batch;
        g_psx_cyc_batch_kept = batch0 / 2u;  // what quiet edges before the block carried
        Machine want{start, 0, 0, 0};
        for (const Unit& u : units) exact(&want.cpu, u);
        want.clock = psx_cycle_count;
        want.batch = g_psx_cyc_batch;
        want.kept = g_psx_cyc_batch_kept;

        // The block helpers as the emitted block calls them, the model standing for the steps.
        psx_cycle_count = clock0;
        g_psx_cyc_batch = batch0;
        g_psx_cyc_batch_kept = batch0 / 2u;
        Machine got{start, 0, 0, 0};
        BlockTiming model;
        int bf = 1;
        std::size_t i = 0;
        for (; i < leave_at; ++i) {
            const Unit& u = units[i];
            const PsxCycLeave before = parse_leave(model.leave_record());
            bool ok = true;
            if (u.op == Op::Load) {
                ok = model.load(u.rt, u.mask);
                if (ok) {
                    EXPECT_EQ(psx_cyc_block_ram(&bf, &got.cpu, 0x80000100u, &before), 1);
                }
            } else if (u.op == Op::Byte) {
                uint32_t held = 0, wait = 0;
                ok = model.load_byte(u.rt, u.mask, held, wait);
                if (ok) {
                    EXPECT_EQ(psx_cyc_block_byte(&bf, &got.cpu, 0x80000101u, held, wait, &before),
                              1);
                }
            } else {
                ok = model.step(u.mask);
                if (ok && u.op == Op::Store) g_psx_cyc_batch += model.take_pending();
            }
            ASSERT_TRUE(ok) << "the model refused a unit of a usual block";
        }
        const PsxCycLeave at = parse_leave(model.leave_record());
        psx_cyc_block_leave(&got.cpu, &at);
        for (; i < units.size(); ++i) exact(&got.cpu, units[i]);
        got.clock = psx_cycle_count;
        got.batch = g_psx_cyc_batch;
        got.kept = g_psx_cyc_batch_kept;
        expect_same(got, want);
        (leave_at < units.size() ? left_early : ran_whole) += 1;
        if (HasFailure()) break;
    }
    EXPECT_GT(left_early, 500);
    EXPECT_GT(ran_whole, 500);
}

// A load outside RAM, a byte load that would reach the next device event, and a store after which
// the switches no longer allow the block: each leaves the usual state, writing the state before it
// (after it, for the store), and the flag drops.
TEST_F(BlockTimingModel, LeavesTheUsualStateWhereItBreaks) {
    CPUState c = cpu;
    std::memset(c.ld_delay, 0, sizeof c.ld_delay);
    c.ld_live = 0;
    c.ld_which_t = PSX_LD_NONE;
    c.ld_absorb = 3;
    BlockTiming model;
    ASSERT_TRUE(model.step(1u << 4));
    ASSERT_TRUE(model.load(8, 1u << 4));
    const PsxCycLeave before = parse_leave(model.leave_record());
    EXPECT_EQ(before.charge, 1u + 1u + 7u);
    EXPECT_EQ(before.which_t, 8u);
    const uint32_t batch0 = g_psx_cyc_batch;

    int bf = 1;
    EXPECT_EQ(psx_cyc_block_ram(&bf, &c, 0x1F801000u, &before), 0);  // an I/O port
    EXPECT_EQ(bf, 0);
    EXPECT_EQ(g_psx_cyc_batch, batch0 + 9u);
    EXPECT_EQ(c.ld_which_t, 8u);
    EXPECT_EQ(c.ld_absorb, 5u);
    EXPECT_EQ(psx_cyc_block_ram(&bf, &c, 0x80000000u, &before), 0) << "stays left";

    bf = 1;
    psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + 4u;
    EXPECT_EQ(psx_cyc_block_byte(&bf, &c, 0x80000000u, 1u, 7u, &before), 0);
    EXPECT_EQ(bf, 0);
    psx_next_service_cycle = psx_cycle_count + 100000u;
    bf = 1;
    const uint64_t clock0 = psx_cycle_count, now0 = psx_cycle_count + g_psx_cyc_batch;
    EXPECT_EQ(psx_cyc_block_byte(&bf, &c, 0x80000000u, 1u, 7u, &before), 1);
    EXPECT_EQ(psx_cycle_count + g_psx_cyc_batch, now0 + 8u);
    EXPECT_EQ(psx_cycle_count + g_psx_cyc_batch_kept, now0 + 8u)
        << "counted as folded: an escape keeps it";
    EXPECT_EQ(psx_cycle_count, clock0) << "no device event reached: the batch holds it";

    bf = 1;
    psx_cyc_block_stored(&bf, &c, &before);
    EXPECT_EQ(bf, 1) << "the switches still allow it";
    g_psx_switches.f.event_step_conservative = 1;
    psx_cyc_block_stored(&bf, &c, &before);
    g_psx_switches.f.event_step_conservative = 0;
    EXPECT_EQ(bf, 0);
}

// A store of the part timed at once tests the switches after the CPU record's store, whose
// handler may have turned one on: the block then leaves with the state after the store, and stays
// in the usual state when the handler turned none on. (The short path to RAM runs no hook.)
TEST_F(BlockTimingModel, AStoreThroughTheCpuRecordTestsTheSwitchesAfterIt) {
    static int s_handled, s_turn_on;
    CPUState c = cpu;
    std::memset(c.ld_delay, 0, sizeof c.ld_delay);
    c.ld_live = 0;
    c.ld_which_t = PSX_LD_NONE;
    c.write_word = [](uint32_t, uint32_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_bb_defer(0);  // deferral off: a switch of the head's word
    };
    c.write_half = [](uint32_t, uint16_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_bb_defer(0);  // deferral off: a switch of the head's word
    };
    c.write_byte = [](uint32_t, uint8_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_bb_defer(0);  // deferral off: a switch of the head's word
    };
    BlockTiming model;
    ASSERT_TRUE(model.step(0u) && model.step(0u));
    const PsxCycLeave after = parse_leave(model.leave_record());
    const struct {
        const char* kind;
        void (*store)(int*, const PsxCycLeave*, CPUState*, uint32_t, uint32_t);
    } rows[] = {
        {"word", [](int* bf, const PsxCycLeave* at, CPUState* p, uint32_t a,
                    uint32_t v) { psx_store_word_bf(bf, at, p, a, v); }},
        {"half", [](int* bf, const PsxCycLeave* at, CPUState* p, uint32_t a,
                    uint32_t v) { psx_store_half_bf(bf, at, p, a, (uint16_t)v); }},
        {"byte", [](int* bf, const PsxCycLeave* at, CPUState* p, uint32_t a,
                    uint32_t v) { psx_store_byte_bf(bf, at, p, a, (uint8_t)v); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        s_handled = 0;
        int bf = 1;
        const uint32_t batch0 = g_psx_cyc_batch;
        s_turn_on = 0;
        row.store(&bf, &after, &c, 0x1F801050u, 0x5Au);  // an I/O port: the CPU record's store
        EXPECT_EQ(s_handled, 1);
        EXPECT_EQ(bf, 1) << "the switches still allow the block";
        EXPECT_EQ(g_psx_cyc_batch, batch0);

        s_turn_on = 1;
        row.store(&bf, &after, &c, 0x1F801050u, 0x5Au);
        psx_cyc_bb_defer_begin();  // as the fixture set it up
        EXPECT_EQ(s_handled, 2);
        EXPECT_EQ(bf, 0) << "the handler turned a switch on";
        EXPECT_EQ(g_psx_cyc_batch, batch0 + 2u) << "the state after the store is written";
    }
}
