// A block timed at once: the recompiler's model of the load-delay state, written through the
// runtime's block helpers, leaves the clock and the state exactly as the per-instruction steps
// and timed loads do, at the block's end and wherever the block leaves the usual state. The clock
// is compared as it is read (the clock and the open batch) and as an escape would count it (the
// clock and the batch's carried part).
#include "machine_fixture.h"

#include "block_timing.h"
#include "psx_store_short.h"

#include <cstdio>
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

struct Machine {
    CPUState cpu;
    uint64_t clock;
    uint32_t batch, kept;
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

    // No device runs in a block: its next event lies far ahead.
    static void no_device_event_soon() { psx_next_service_cycle = psx_cycle_count + 0x100000u; }
    // The clock, the open batch and its part carried past earlier edges.
    static void open_batch(uint64_t clock, uint32_t batch, uint32_t kept) {
        psx_cycle_count = clock;
        g_psx_cyc_batch = batch;
        g_psx_cyc_batch_kept = kept;
    }

    // A random block's start: the record with every countdown zero and nothing pending, the
    // countdown the caller sets (drawn first), then the retired register and the absorb count.
    template <typename SetCountdown>
    CPUState random_start(TestRandom& next, SetCountdown set_countdown) const {
        CPUState start = cpu;
        std::memset(start.ld_delay, 0, 32);
        start.ld_live = 0;
        start.ld_which_t = PSX_LD_NONE;
        set_countdown(start);
        start.ld_which_prev = static_cast<uint8_t>(next(33));
        start.ld_absorb = next(8);
        return start;
    }

    static void exact(CPUState* c, const Unit& u) {
        switch (u.op) {
        case Op::Step:
        case Op::Store: psx_cyc_step(c, u.mask); break;
        case Op::Load: psx_cyc_load_word(c, 0x80000100u, u.rt, u.mask); break;
        case Op::Byte: psx_cyc_load_byte(c, 0x80000101u, u.rt, u.mask); break;
        }
    }

    // The block per instruction from start, the batch opened at clock0 with half of it carried:
    // the state, clock, batch and carried part it ends with.
    static Machine per_instruction(const CPUState& start, const std::vector<Unit>& units,
                                   uint64_t clock0, uint32_t batch0) {
        open_batch(clock0, batch0, batch0 / 2u);
        Machine want{start, 0, 0, 0};
        for (const Unit& u : units) exact(&want.cpu, u);
        want.clock = psx_cycle_count;
        want.batch = g_psx_cyc_batch;
        want.kept = g_psx_cyc_batch_kept;
        return want;
    }
};

// A random unit: a step or a store naming one or two registers, a word or a byte load.
Unit random_unit(TestRandom& next) {
    const uint32_t k = next(10);
    const uint32_t regs = (1u << next(32)) | (next(2) ? 1u << next(32) : 0u);
    if (k < 5) return {k < 4 ? Op::Step : Op::Store, 0, regs};
    return {k < 8 ? Op::Load : Op::Byte, next(32), 1u << next(32)};
}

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
        const CPUState start = random_start(next, [&](CPUState& s) {
            s.ld_delay[PSX_LD_NONE] = static_cast<uint8_t>(next(8));
            s.ld_cur = static_cast<uint8_t>(next(32));
        });
        std::vector<Unit> units;
        for (uint32_t i = 0, n = 1 + next(12); i < n; ++i) units.push_back(random_unit(next));
        const std::size_t leave_at =
            next(2) ? next(static_cast<uint32_t>(units.size()) + 1) : units.size();
        no_device_event_soon();

        // Per instruction.
        const uint64_t clock0 = psx_cycle_count;
        const uint32_t batch0 = g_psx_cyc_batch;
        const Machine want = per_instruction(start, units, clock0, batch0);

        // The block helpers as the emitted block calls them, the model standing for the steps.
        open_batch(clock0, batch0, batch0 / 2u);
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

namespace {

// The recompiler's final stores of a block, as the emitted C writes them.
void apply_final_stores(CPUState* c, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        unsigned long r = 0, v = 0;
        if (std::sscanf(line.c_str(), " g_psx_cyc_batch += %luu;", &v) == 1)
            g_psx_cyc_batch += static_cast<uint32_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_delay[%lu] = %luu;", &r, &v) == 2)
            c->ld_delay[r] = static_cast<uint8_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_live = 0x%lxu;", &v) == 1)
            c->ld_live = static_cast<uint32_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_which_t = %luu;", &v) == 1)
            c->ld_which_t = static_cast<uint8_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_cur = %luu;", &v) == 1)
            c->ld_cur = static_cast<uint8_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_absorb = %luu;", &v) == 1)
            c->ld_absorb = static_cast<uint32_t>(v);
        else if (std::sscanf(line.c_str(), " cpu->ld_which_prev = %luu;", &v) == 1)
            c->ld_which_prev = static_cast<uint8_t>(v);
        else
            ADD_FAILURE() << "a final store the test does not know: " << line;
    }
}

}  // namespace

// Random blocks entered with a countdown still running (a call's continuation after the callee
// restored its registers): timed per instruction up to their first load, tested again there
// against the model of a block that started in the usual state, and, where the test holds,
// timed at once from there with the model's final stores: they end as the per-instruction forms
// do, and the test holds for most such blocks.
TEST_F(BlockTimingModel, ABlockEnteredWithACountdownIsTimedAtOnceAfterItsFirstLoad) {
    TestRandom next{4242u};
    int again = 0, trials = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const CPUState start = random_start(next, [&](CPUState& s) {
            const uint32_t c = 1 + next(31);
            s.ld_cur = static_cast<uint8_t>(c);
            s.ld_delay[c] = static_cast<uint8_t>(1 + next(5));
            s.ld_live = 1u << c;
        });
        std::vector<Unit> units;
        std::size_t first_load = 0;
        for (uint32_t i = 0, n = 2 + next(10); i < n || first_load == 0; ++i) {
            units.push_back(random_unit(next));
            const Op op = units.back().op;
            if (first_load == 0 && (op == Op::Load || op == Op::Byte)) first_load = units.size();
        }
        no_device_event_soon();
        const uint64_t clock0 = psx_cycle_count;
        const uint32_t batch0 = 100u + next(1000);
        const Machine want = per_instruction(start, units, clock0, batch0);

        // Per instruction to the first load, the model following from the usual state.
        open_batch(clock0, batch0, batch0 / 2u);
        Machine got{start, 0, 0, 0};
        BlockTiming model;
        std::size_t i = 0;
        bool ok = true;
        for (; i < first_load && ok; ++i) {
            const Unit& u = units[i];
            exact(&got.cpu, u);
            uint32_t held = 0, wait = 0;
            ok = u.op == Op::Load   ? model.load(u.rt, u.mask)
                 : u.op == Op::Byte ? model.load_byte(u.rt, u.mask, held, wait)
                                    : model.step(u.mask);
            if (ok && u.op == Op::Store) model.take_pending();
        }
        ++trials;
        const uint32_t rest = static_cast<uint32_t>(units.size() - first_load);
        int bf = ok && model.settled_after_load() &&
                 psx_cyc_block_usual_after_load(&got.cpu, 8u * rest, model.pending_load(),
                                                model.retired(), model.pending());
        for (; i < units.size(); ++i) {
            const Unit& u = units[i];
            if (!bf) {
                exact(&got.cpu, u);
                continue;
            }
            const PsxCycLeave before = parse_leave(model.leave_record());
            if (u.op == Op::Load) {
                ASSERT_TRUE(model.load(u.rt, u.mask));
                EXPECT_EQ(psx_cyc_block_ram(&bf, &got.cpu, 0x80000100u, &before), 1);
            } else if (u.op == Op::Byte) {
                uint32_t held = 0, wait = 0;
                ASSERT_TRUE(model.load_byte(u.rt, u.mask, held, wait));
                EXPECT_EQ(psx_cyc_block_byte(&bf, &got.cpu, 0x80000101u, held, wait, &before), 1);
            } else {
                ASSERT_TRUE(model.step(u.mask));
                if (u.op == Op::Store) psx_cyc_charge(model.take_pending());  // grows the batch
            }
        }
        if (bf) {
            ++again;
            apply_final_stores(&got.cpu, model.final_stores(""));
        }
        got.clock = psx_cycle_count;
        got.batch = g_psx_cyc_batch;
        got.kept = g_psx_cyc_batch_kept;
        expect_same(got, want);
        if (HasFailure()) break;
    }
    EXPECT_GT(again, trials / 2) << "the second test holds for most such blocks";
}

// The second test holds only in the state the model has after the load: rt pending with a RAM
// load's countdown, prev retired, nothing running, the switches clear, and the batch holding the
// model's charges with room for the rest. Then it takes those charges out and leaves the record
// with no load pending, as a head that held does; otherwise it changes nothing.
TEST_F(BlockTimingModel, TheTestAfterTheFirstLoadHoldsOnlyInTheModelsState) {
    CPUState usual = cpu;
    std::memset(usual.ld_delay, 0, sizeof usual.ld_delay);
    usual.ld_live = 0;
    usual.ld_which_t = 31;
    usual.ld_cur = 0;
    usual.ld_which_prev = PSX_LD_NONE;
    usual.ld_absorb = 5;
    const struct {
        const char* what;
        void (*change)(CPUState*);
        uint32_t batch;
        int holds;
    } rows[] = {
        {"the model's state", [](CPUState*) {}, 100u, 1},
        {"a countdown running",
         [](CPUState* c) {
             c->ld_live = 1u << 16;
             c->ld_delay[16] = 2;
         },
         100u, 0},
        {"another load pending", [](CPUState* c) { c->ld_which_t = 16; }, 100u, 0},
        {"a load retired", [](CPUState* c) { c->ld_which_prev = 16; }, 100u, 0},
        {"an I/O load's countdown", [](CPUState* c) { c->ld_absorb = 3; }, 100u, 0},
        {"another current countdown", [](CPUState* c) { c->ld_cur = 16; }, 100u, 0},
        {"the cache isolated", [](CPUState* c) { c->cop0[PSX_COP0_SR] |= 0x10000u; }, 100u, 0},
        {"fewer charges than the model's", [](CPUState*) {}, 7u, 0},
        {"no room for the rest", [](CPUState*) {}, PSX_CYC_BATCH_BOUND - 10u, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CPUState c = usual;
        row.change(&c);
        const CPUState before = c;
        open_batch(psx_cycle_count, row.batch, 0u);
        EXPECT_EQ(psx_cyc_block_usual_after_load(&c, 24u, 31u, PSX_LD_NONE, 8u), row.holds);
        EXPECT_EQ(g_psx_cyc_batch, row.holds ? row.batch - 8u : row.batch);
        EXPECT_EQ(c.ld_which_t, row.holds ? PSX_LD_NONE : before.ld_which_t);
    }
    CPUState c = usual;
    open_batch(psx_cycle_count, 100u, 0u);
    psx_cyc_set_bb_defer(0);  // deferral off: a switch of the head's word
    EXPECT_EQ(psx_cyc_block_usual_after_load(&c, 24u, 31u, PSX_LD_NONE, 8u), 0) << "a switch on";
    psx_cyc_bb_defer_begin();  // as the fixture set it up
    EXPECT_EQ(g_psx_cyc_batch, 100u);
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

    for (const uint32_t elsewhere : {0x1F800000u, 0x40000000u, 0xC0000000u}) {
        c.ld_which_t = PSX_LD_NONE;
        bf = 1;
        EXPECT_EQ(psx_cyc_block_byte(&bf, &c, elsewhere, 1u, 7u, &before), 0)
            << std::hex << elsewhere << ": a byte load outside the RAM window leaves";
        EXPECT_EQ(bf, 0);
    }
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
                    uint32_t v) { psx_store_word_bf(bf, at, p, a, v, 0x80010000u); }},
        {"half", [](int* bf, const PsxCycLeave* at, CPUState* p, uint32_t a,
                    uint32_t v) { psx_store_half_bf(bf, at, p, a, (uint16_t)v, 0x80010000u); }},
        {"byte", [](int* bf, const PsxCycLeave* at, CPUState* p, uint32_t a,
                    uint32_t v) { psx_store_byte_bf(bf, at, p, a, (uint8_t)v, 0x80010000u); }},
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

// The first store a run cuts at takes the charge of the run's next piece in its call: after the
// short path to RAM it grows the batch; after the CPU record's store it is charged as every other
// piece is, so that a switch the handler turned on sends it to the clock. With the run's flag not
// 1 the call charges nothing (the piece after it does), and a misaligned sw or sh stores and
// charges nothing.
TEST_F(BlockTimingModel, ARunsFirstStoreTakesTheNextPiecesChargeInItsCall) {
    static int s_handled, s_turn_on;
    static uint32_t s_acc;
    CPUState c = cpu;
    c.write_word = [](uint32_t, uint32_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_local_acc(&s_acc);  // charges go to the accumulator
    };
    c.write_half = [](uint32_t, uint16_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_local_acc(&s_acc);
    };
    c.write_byte = [](uint32_t, uint8_t) {
        ++s_handled;
        if (s_turn_on) psx_cyc_set_local_acc(&s_acc);
    };
    psx_ram_store_plain_rebuild();  // RAM above the low 64 KiB takes the short path
    no_device_event_soon();
    // The calls behind psx_store_word_run, psx_store_word_al_run and the like.
    const struct {
        const char* kind;
        int size;
        bool aligned;  // the call tests the alignment
    } rows[] = {{"word", 4, false},
                {"half", 2, false},
                {"byte", 1, false},
                {"aligned word", 4, true},
                {"aligned half", 2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto store = [&row](int run, uint32_t n, CPUState* p, uint32_t a, uint32_t v) {
            if (row.aligned) return psx_store__al_run(run, n, p, a, v, row.size, 0x80010000u);
            psx_store__run(run, n, p, a, v, row.size, 0x80010000u);
            return 1;
        };
        s_handled = 0;
        s_turn_on = 0;
        const uint32_t ram = 0x80020010u,
                       landed = 0x11223344u & (0xFFFFFFFFu >> (32 - 8 * row.size));
        psx_write_word(ram, 0u);
        uint32_t batch0 = g_psx_cyc_batch;
        EXPECT_EQ(store(1, 3u, &c, ram, 0x11223344u), 1);
        EXPECT_EQ(s_handled, 0) << "the short path";
        EXPECT_EQ(g_psx_cyc_batch, batch0 + 3u);
        EXPECT_EQ(psx_read_word(ram), landed);
        EXPECT_EQ(store(0, 3u, &c, ram, 0x11223344u), 1);
        EXPECT_EQ(g_psx_cyc_batch, batch0 + 3u) << "flag not 1: the piece after it charges";

        EXPECT_EQ(store(1, 5u, &c, 0x1F801050u, 0x5Au), 1);  // an I/O port
        EXPECT_EQ(s_handled, 1);
        EXPECT_EQ(g_psx_cyc_batch, batch0 + 8u) << "no switch turned on: the batch grows";

        s_turn_on = 1;
        s_acc = 0u;
        batch0 = g_psx_cyc_batch;
        EXPECT_EQ(store(1, 5u, &c, 0x1F801050u, 0x5Au), 1);
        psx_cyc_set_local_acc(nullptr);
        EXPECT_EQ(s_handled, 2);
        EXPECT_EQ(s_acc, 5u) << "the handler armed a local accumulator: the charge goes there";
        EXPECT_EQ(g_psx_cyc_batch, batch0);

        if (row.aligned) {
            batch0 = g_psx_cyc_batch;
            EXPECT_EQ(store(1, 3u, &c, ram + static_cast<uint32_t>(row.size / 2), 0xFFFFFFFFu), 0);
            EXPECT_EQ(s_handled, 2);
            EXPECT_EQ(g_psx_cyc_batch, batch0) << "a misaligned store charges nothing";
            EXPECT_EQ(psx_read_word(ram), landed);
        }
    }
}
