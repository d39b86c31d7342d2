// Load delay and timed loads: the countdown life cycle through psx_cyc_step, the inline RAM loads,
// the slow loads' per-region wait states, LWC2, and the three switches.
#include "machine_fixture.h"

#include <cstdio>
#include <cstdlib>

class LoadDelay : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        settle(0, 0x4000);
        psx_cyc_bb_defer_begin();  // as inside a generated function: charges stay in the batch
    }
    void TearDown() override { psx_cyc_set_bb_defer(0); }
    static uint64_t now() { return psx_get_cycle_count(); }
    static constexpr uint32_t bit(int r) { return 1u << r; }
    // The cycles a run with these step masks absorbs, through the table of first uses the
    // recompiler writes for it: per register, where its first step naming it stands (1-based),
    // or the run's length when no step before its last does.
    static uint32_t absorb(CPUState* c, const uint32_t* masks, uint32_t n) {
        uint8_t first[32];
        for (uint32_t r = 0; r < 32; ++r) {
            uint32_t j = 1;
            while (j < n && ((masks[j - 1] >> r) & 1u) == 0u) ++j;
            first[r] = static_cast<uint8_t>(j);
        }
        return psx_cyc_run_absorb(c, first);
    }
};

TEST_F(LoadDelay, LoadThenUnrelatedThenDependentInstruction) {
    const int t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, sp = 29;
    uint64_t c0 = now();
    psx_cyc_load_word(&cpu, 0x80000100u, t0, bit(sp));  // LW t0, 0x100(sp)
    EXPECT_EQ(now() - c0, 1u + 7u) << "no load retired at this boundary: 7";
    EXPECT_EQ(cpu.ld_which_t, t0);
    psx_cyc_step(&cpu, bit(t1) | bit(t2) | bit(t3));  // delay slot
    EXPECT_EQ(now() - c0, 9u);
    EXPECT_EQ(cpu.ld_delay[t0], 5);
    EXPECT_EQ(cpu.ld_cur, t0);
    EXPECT_EQ(cpu.ld_which_prev, t0);
    psx_cyc_step(&cpu, bit(t4) | bit(t0) | bit(t5));  // uses t0: absorbs one, cancels the rest
    EXPECT_EQ(now() - c0, 9u);
    EXPECT_EQ(cpu.ld_delay[t0], 0);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(now() - c0, 10u);
}

TEST_F(LoadDelay, UnrelatedInstructionsAbsorbTheCountdown) {
    psx_cyc_load_word(&cpu, 0x80000100u, 8, 0);
    uint64_t c0 = now();
    psx_cyc_step(&cpu, 0);  // delay slot: charges, starts the countdown of 5
    for (int i = 0; i < 5; ++i) psx_cyc_step(&cpu, 0);
    EXPECT_EQ(now() - c0, 1u) << "five instructions ride on the countdown";
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(now() - c0, 2u);
}

TEST_F(LoadDelay, BackToBackLoadsIntoSameRegister) {
    psx_cyc_load_word(&cpu, 0x80000100u, 8, 0);
    uint64_t c0 = now();
    psx_cyc_load_word(&cpu, 0x80000104u, 8, 0);
    EXPECT_EQ(now() - c0, 1u + 5u);
    EXPECT_EQ(cpu.ld_delay[0], 0) << "element 0 set and cancelled again";
    EXPECT_EQ(cpu.ld_delay[8], 0);
    EXPECT_EQ(cpu.ld_which_prev, 0);
}

TEST_F(LoadDelay, InlineLoadsReadLittleEndianRamThroughMirrors) {
    psx_write_word(0x80000200u, 0x89ABCDEFu);
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x00200200u, 2, 0), 0x89ABCDEFu) << "mirror of 0x200";
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0xA0000202u, 3, 0), 0x89ABu);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000201u, 4, 0), 0xCDu);
}

TEST_F(LoadDelay, LoadDelaySwitchOffChargesNothing) {
    g_psx_load_delay = 0;
    cpu.ld_delay[3] = 2;
    CPUState before = cpu;
    uint64_t c0 = now();
    psx_cyc_load_word(&cpu, 0x80000100u, 8, bit(3));
    psx_cyc_load_byte(&cpu, 0x1F801C00u, 8, bit(3));
    EXPECT_EQ(now(), c0);
    EXPECT_EQ(std::memcmp(cpu.ld_delay, before.ld_delay, sizeof cpu.ld_delay), 0);
    EXPECT_EQ(cpu.ld_which_t, before.ld_which_t);
    EXPECT_EQ(cpu.ld_absorb, before.ld_absorb);
}

TEST_F(LoadDelay, SlowLoadWaitStatesPerRegion) {
    struct Case {
        uint32_t address;
        int width;  // 4, 2, 1
        bool after_load;
        uint64_t cycles;
    };
    const Case cases[] = {
        {0x1F801C00u, 4, false, 1 + 40},  // SPU word after a non-load
        {0x1F801C00u, 4, true, 1 + 38},   // right after a load into another register
        {0x1F801C02u, 2, false, 1 + 20}, {0x1F801800u, 4, false, 1 + 28},  // CD-ROM
        {0x1F801800u, 1, false, 1 + 10}, {0x1F801810u, 4, false, 1 + 5},   // GPU
        {0x1F801070u, 2, false, 1 + 5},                                    // interrupt registers
        {0x1F801100u, 4, true, 1 + 3},                                     // root counters
        {0x1F801060u, 4, false, 1 + 4},                                    // other I/O
        {0xBFC00000u, 4, false, 1 + 4},                                    // BIOS ROM
        {0x1F000000u, 1, false, 1 + 4},                                    // expansion 1
        {0x80000010u, 1, false, 1 + 7},  // byte loads from RAM charge at once, like the slow path
        {0x1F800010u, 4, false, 1},      // scratchpad: no wait, zero countdown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " width " << c.width);
        if (c.after_load)
            psx_cyc_load_word(&cpu, 0x80000000u, 20, 0);
        else
            psx_cyc_step(&cpu, 0);
        uint64_t c0 = now();
        if (c.width == 4)
            psx_cyc_load_word(&cpu, c.address, 8, 0);
        else if (c.width == 2)
            psx_cyc_load_half(&cpu, c.address, 8, 0);
        else
            psx_cyc_load_byte(&cpu, c.address, 8, 0);
        EXPECT_EQ(now() - c0, c.cycles);
        EXPECT_EQ(cpu.ld_which_t, 8);
        if (c.address == 0x1F800010u) {
            EXPECT_EQ(cpu.ld_absorb, 0u);
        }
        for (int i = 0; i < 64; ++i) psx_cyc_step(&cpu, 0);  // drain every countdown
    }
}

// The inline byte load keeps exactly the out-of-line form's fields, charges and value: after a
// non-load, after a load into another or the same register, with a countdown running, with bit 0
// in the mask, through a mirror, with the batch folded at the device horizon.
TEST_F(LoadDelay, InlineByteLoadMatchesTheOutOfLineForm) {
    struct Case {
        const char* what;
        uint32_t address, rt, mask;
        int before;  // 0 step, 1 load into t4 (12), 2 load into rt, 3 countdown running
        uint64_t horizon_gap;
    };
    const Case cases[] = {
        {"after a non-load", 0x80000201u, 4, bit(29), 0, 0x4000},
        {"after a load into another register", 0x80000202u, 4, bit(29), 1, 0x4000},
        {"reload of the pending register", 0x80000203u, 12, bit(12), 2, 0x4000},
        {"countdown running, mask names it", 0xA0000204u, 5, bit(12) | 1u, 3, 0x4000},
        {"mirror, discarded value", 0x00200205u, 0, 0, 0, 0x4000},
        {"horizon reached by the wait", 0x80000206u, 6, 0, 0, 4},
        {"upper KUSEG, out of line", 0x40000207u, 7, 0, 0, 0x4000},
    };
    for (int i = 0; i < 256; ++i) psx_write_byte(0x80000200u + i, (uint8_t)(0x5A ^ i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Result {
            CPUState cpu;
            uint64_t cycles;
            uint32_t value, batch;
            bool serviced;
        } r[2];
        for (int form = 0; form < 2; ++form) {
            psx_cyc_set_bb_defer(0);
            psx_cyc_batch_flush();
            settle(psx_cycle_count, c.horizon_gap);
            const uint64_t horizon = psx_next_service_cycle;
            psx_cyc_bb_defer_begin();
            std::memset(cpu.ld_delay, 0, sizeof cpu.ld_delay);
            cpu.ld_cur = 0;
            cpu.ld_which_t = 32;
            cpu.ld_which_prev = 32;
            cpu.ld_absorb = 0;
            if (c.before == 0) psx_cyc_step(&cpu, 0);
            if (c.before == 1) psx_cyc_load_word(&cpu, 0x80000100u, 12, 0);
            if (c.before == 2) psx_cyc_load_word(&cpu, 0x80000100u, c.rt, 0);
            if (c.before == 3) {
                psx_cyc_load_word(&cpu, 0x80000100u, 12, 0);
                psx_cyc_step(&cpu, 0);
            }
            const uint64_t c0 = now();
            r[form].value = form == 0 ? psx_cyc_load_byte(&cpu, c.address, c.rt, c.mask)
                                      : (psx_cyc_load_byte)(&cpu, c.address, c.rt, c.mask);
            r[form].cycles = now() - c0;
            r[form].batch = g_psx_cyc_batch;
            r[form].serviced = psx_next_service_cycle != horizon;
            r[form].cpu = cpu;
        }
        EXPECT_EQ(r[0].value, r[1].value);
        EXPECT_EQ(r[0].value, 0x5Au ^ (c.address & 0xFFu)) << std::hex << r[0].value;
        EXPECT_EQ(r[0].cycles, r[1].cycles);
        EXPECT_EQ(r[0].batch, r[1].batch);
        EXPECT_EQ(r[0].serviced, r[1].serviced);
        EXPECT_EQ(r[0].serviced, c.horizon_gap < 0x4000);
        EXPECT_EQ(std::memcmp(r[0].cpu.ld_delay, r[1].cpu.ld_delay, sizeof cpu.ld_delay), 0);
        EXPECT_EQ(r[0].cpu.ld_cur, r[1].cpu.ld_cur);
        EXPECT_EQ(r[0].cpu.ld_which_t, r[1].cpu.ld_which_t);
        EXPECT_EQ(r[0].cpu.ld_which_prev, r[1].cpu.ld_which_prev);
        EXPECT_EQ(r[0].cpu.ld_absorb, r[1].cpu.ld_absorb);
    }
}

TEST_F(LoadDelay, Lwc2ChargesItsOwnWaitAndLeavesNoPendingRegister) {
    struct Case {
        uint32_t address;
        uint64_t cycles;
    };
    for (const Case& c : {Case{0x80000100u, 4 + 2}, Case{0x1F801C00u, 37 + 2},
                          Case{0xBFC00000u, 1 + 2}, Case{0x1F800000u, 0}}) {
        psx_cyc_step(&cpu, 0);
        psx_cyc_step(&cpu, 0);
        cpu.ld_delay[cpu.ld_cur] = 3;
        uint64_t c0 = now();
        psx_cyc_lwc2_read(&cpu, c.address);
        EXPECT_EQ(now() - c0, c.cycles) << std::hex << c.address;
        EXPECT_EQ(cpu.ld_cur, 0);
        EXPECT_EQ(cpu.ld_which_t, 32);
        for (int i = 0; i < 64; ++i) psx_cyc_step(&cpu, 0);
    }
}

TEST_F(LoadDelay, SwitchesReadTheirEnvironmentOnce) {
    g_psx_load_delay = -1;
    setenv("PSX_LOAD_DELAY", "0", 1);
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    setenv("PSX_LOAD_DELAY", "1", 1);
    EXPECT_EQ(psx_load_delay_enabled(), 0) << "cached";
    g_psx_load_delay = -1;
    setenv("PSX_LOAD_DELAY", "off", 1);
    EXPECT_EQ(psx_load_delay_enabled(), 1) << "only a leading '0' turns it off";
    unsetenv("PSX_LOAD_DELAY");
    g_psx_load_delay = 1;
}

// PSX_MMIO_WAIT and PSX_POLL_PROOF are read once per process, so each setting runs in a fresh
// process (threadsafe death-test style re-executes the test) that exits 0 when the charges match.
namespace {

uint64_t charge_of(CPUState* cpu, uint32_t address, int width, bool after_load) {
    if (after_load)
        psx_cyc_load_word(cpu, 0x80000000u, 20, 0);
    else
        psx_cyc_step(cpu, 0);
    uint64_t c0 = psx_get_cycle_count();
    if (width == 4)
        psx_cyc_load_word(cpu, address, 8, 0);
    else
        psx_cyc_load_byte(cpu, address, 8, 0);
    uint64_t charged = psx_get_cycle_count() - c0;
    for (int i = 0; i < 64; ++i) psx_cyc_step(cpu, 0);
    return charged;
}

}  // namespace

TEST_F(LoadDelay, MmioWaitOffUsesOtherIoRow) {
    ThreadsafeDeathTests threadsafe;
    setenv("PSX_MMIO_WAIT", "0", 1);
    EXPECT_EXIT(
        {
            uint64_t a = charge_of(&cpu, 0x1F801C00u, 4, false);
            uint64_t b = charge_of(&cpu, 0x1F801C00u, 4, true);
            std::fprintf(stderr, "spu word: %llu after load: %llu\n", (unsigned long long)a,
                         (unsigned long long)b);
            std::_Exit(a == 1 + 4 && b == 1 + 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "spu word: 5 after load: 3");
    unsetenv("PSX_MMIO_WAIT");
}

TEST_F(LoadDelay, PollProofChargesSlowRamLoadsOnly) {
    ThreadsafeDeathTests threadsafe;
    setenv("PSX_POLL_PROOF", "100", 1);
    EXPECT_EXIT(
        {
            uint64_t byte = charge_of(&cpu, 0x80000010u, 1, false);
            uint64_t word = charge_of(&cpu, 0x80000010u, 4, false);
            uint64_t rom = charge_of(&cpu, 0xBFC00000u, 1, false);
            std::fprintf(stderr, "byte %llu word %llu rom %llu\n", (unsigned long long)byte,
                         (unsigned long long)word, (unsigned long long)rom);
            std::_Exit(byte == 1 + 7 + 100 && word == 1 + 7 && rom == 1 + 4 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "byte 108 word 8 rom 5");
    unsetenv("PSX_POLL_PROOF");
}

// A run of plain instructions timed at once (the fast form of generated code) leaves the same
// countdowns and charges the same cycles as the steps it replaces, whatever countdown is running
// when it starts: random starting states and runs, against psx_cyc_step one by one, with the
// charges cut into pieces at random points as stores cut them. Half the runs are led by the
// instruction after a load: a load may be pending, and the first step (which retires it) is taken
// on its own before the rest is timed as a plain run. As generated code does, the usual countdown
// is tested first (none for a plain run; for a led run the loaded register's, long enough to last
// until the run names it) and then gives constant charges; any other goes through
// psx_cyc_run_absorb. Both ways are taken many times.
// The inline forms of a RAM load's timing and of a step take their short cases (every countdown
// zero, and nothing pending or, for a load, the load before pending with no countdown current),
// and a load's out-of-line form its own (nothing pending, only the current countdown running);
// from any state they leave the state and the clock exactly as the general forms do.
TEST_F(LoadDelay, ShortTimingCasesMatchTheGeneralForms) {
    TestRandom next{4242u};
    int short_loads = 0, short_steps = 0, ending_loads = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        CPUState start = cpu;
        const bool zero = next(2) == 0;
        for (int r = 0; r < 33; ++r) start.ld_delay[r] = !zero && next(4) == 0 ? next(7) : 0;
        start.ld_live = 0;
        for (int r = 0; r < 32; ++r)
            if (start.ld_delay[r] != 0 || (!zero && next(8) == 0)) start.ld_live |= 1u << r;
        start.ld_cur = (uint8_t)(next(2) == 0 ? 0 : next(32));
        start.ld_which_t = (uint8_t)(next(2) == 0 ? PSX_LD_NONE : next(32));
        start.ld_which_prev = (uint8_t)next(33);
        start.ld_absorb = next(8);
        if (next(4) == 0) {  // only the current countdown running, sometimes a load pending too
            for (int r = 0; r < 32; ++r) start.ld_delay[r] = 0;
            start.ld_delay[start.ld_cur & 31u] = (uint8_t)(1u + next(6));
            start.ld_live = 1u << (start.ld_cur & 31u);
            if (next(4) != 0) start.ld_which_t = PSX_LD_NONE;
        }
        const uint32_t rt = 1u + next(31), mask = 1u << next(32) | 1u << next(32);
        const bool idle = start.ld_live == 0u;
        short_loads += idle && (start.ld_which_t == PSX_LD_NONE || start.ld_cur == 0u);
        short_steps += idle && start.ld_which_t == PSX_LD_NONE;
        {
            CPUState probe = start;  // the short case taken (it charges only the open batch)
            ending_loads += psx_cyc__ram_load_ends_countdown(&probe, rt, mask);
        }

        for (const bool load : {true, false}) {
            SCOPED_TRACE(load ? "load" : "step");
            CPUState inl = start, gen = start;
            const uint64_t i0 = now();
            if (load)
                psx_cyc__ram_load_timing(&inl, rt, mask);
            else
                psx_cyc_step(&inl, mask);
            const uint64_t inline_cycles = now() - i0;
            const uint64_t g0 = now();
            if (load)
                psx_cyc__ram_load_timing_general(&gen, rt, mask);
            else
                psx_cyc__step_any(&gen, mask);
            EXPECT_EQ(inline_cycles, now() - g0);
            expect_same_load_state(inl, gen);
            for (int r = 0; r < 32; ++r)
                if (inl.ld_delay[r] != 0) EXPECT_TRUE((inl.ld_live >> r) & 1u) << "r" << r;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(short_loads, 500);
    EXPECT_GT(short_steps, 500);
    EXPECT_GT(ending_loads, 500);
}

TEST_F(LoadDelay, RunTimingMatchesTheStepsItReplaces) {
    TestRandom next{12345u};
    int usual_plain = 0, usual_led = 0, absorbed_plain = 0, absorbed_led = 0, quiet_plain = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(trial);
        const bool led = (trial & 1) != 0;
        CPUState start = cpu;
        const bool all_zero = next(4) == 0;
        for (int r = 0; r < 33; ++r)
            start.ld_delay[r] = !all_zero && next(4) == 0 ? (uint8_t)next(7) : 0;
        // Live countdowns as the runtime keeps them: every non-zero one, sometimes a zero one.
        start.ld_live = 0;
        for (int r = 0; r < 32; ++r)
            if (start.ld_delay[r] != 0 || next(all_zero ? 2 : 16) == 0) start.ld_live |= 1u << r;
        if (all_zero && next(2) == 0) start.ld_live = 0;
        start.ld_cur = (uint8_t)(next(2) == 0 ? 0 : next(32));
        // The register the generated head expects to be counted: the one the load before a led
        // run names (pending here, or a wrong guess when another load is).
        const uint32_t loaded = next(32);
        start.ld_which_t =
            (uint8_t)(led && next(4) != 0 ? (next(4) != 0 ? loaded : next(32)) : PSX_LD_NONE);
        start.ld_which_prev = (uint8_t)next(33);
        start.ld_absorb = next(8);
        const uint32_t k = (led ? 2 : 1) + next(led ? 7 : 8);
        const uint32_t skip = led ? 1 : 0;
        uint32_t masks[8], cleared = 0;
        for (uint32_t i = 0; i < k; ++i) {
            masks[i] = 0;
            for (uint32_t n = next(4); n > 0; --n) masks[i] |= 1u << next(32);
            if (next(6) == 0) masks[i] |= 1u << loaded;
            if (i >= skip) cleared |= masks[i] & ~1u;
        }
        const uint32_t cut = next(k + 1);  // a store at position cut (0: none)

        CPUState exact = start;
        const uint64_t e0 = now();
        uint64_t exact_at_cut = e0;
        for (uint32_t i = 0; i < k; ++i) {
            psx_cyc_step(&exact, masks[i]);
            if (i + 1 == cut) exact_at_cut = now();
        }
        const uint64_t exact_cycles = now() - e0;

        CPUState fast = start;
        const uint64_t f0 = now();
        uint32_t lead_cycle = 0;
        if (led) {
            ASSERT_TRUE(psx_cyc_run_ready_led(&fast));
            lead_cycle = psx_cyc_run_lead(&fast, masks[0]);
        } else {
            ASSERT_TRUE(psx_cyc_run_ready(&fast));
        }
        uint32_t without_zero[8];
        for (uint32_t i = skip; i < k; ++i) without_zero[i - skip] = masks[i] & ~1u;
        const uint32_t n = k - skip;
        // Where the run first names the loaded register (the emitter's constant), or its length.
        uint32_t expected = n;
        for (uint32_t j = 1; j < n; ++j)
            if ((without_zero[j - 1] >> loaded) & 1u) {
                expected = j;
                break;
            }
        uint32_t a;
        if (!led && psx_cyc_run_quiet(&fast)) {
            // As the emitter writes a plain run: nothing to absorb and nothing to clear.
            a = 0u;
            ++quiet_plain;
        } else if (led ? psx_cyc_run_counts(&fast, loaded, expected) : psx_cyc_run_idle(&fast)) {
            a = led ? expected : 0u;
            if (led && !((cleared >> loaded) & 1u)) {
                fast.ld_delay[loaded] = (uint8_t)(fast.ld_delay[loaded] - expected);
                if (fast.ld_delay[loaded] == 0) fast.ld_live &= ~(1u << loaded);
            }
            ++(led ? usual_led : usual_plain);
        } else {
            a = absorb(&fast, without_zero, n);
            ++(led ? absorbed_led : absorbed_plain);
        }
        if (led || !psx_cyc_run_quiet(&start)) {
            for (int r = 1; r < 32; ++r)
                if (cleared & (1u << r)) fast.ld_delay[r] = 0;
            fast.ld_live &= ~cleared;
        }
        psx_cyc_run_retire(&fast);
        const uint32_t first = cut ? cut : k;
        psx_cyc_run_add(lead_cycle + psx_cyc_run_span(a, 0, first - skip));
        EXPECT_EQ(now() - f0, exact_at_cut - e0 + (cut ? 0 : exact_cycles))
            << "charges before the cut";
        if (cut) psx_cyc_charge_n(psx_cyc_run_span(a, cut - skip, k - skip));
        EXPECT_EQ(now() - f0, exact_cycles);

        expect_same_load_state(fast, exact);
        for (const CPUState* c : {&fast, &exact})
            for (int r = 0; r < 32; ++r)
                if (c->ld_delay[r] != 0) EXPECT_TRUE((c->ld_live >> r) & 1u) << "r" << r;
        if (HasFailure()) break;
    }
    EXPECT_GT(quiet_plain, 200);
    EXPECT_GT(usual_plain, 200);
    EXPECT_GT(usual_led, 200);
    EXPECT_GT(absorbed_plain, 200);
    EXPECT_GT(absorbed_led, 200);
}

// A RAM load whose successor leads a run, timed together in the usual case (the load only reads
// RAM and the run's head writes down the whole timing), against the load's own timing followed by
// one step per instruction. The other cases take the load's own timing and
// the run's head as usual; both must end in the same clock and load-delay state.
TEST_F(LoadDelay, LoadTimedWithTheRunItLeadsMatchesTheSteps) {
    ASSERT_TRUE(psx_load_delay_enabled());
    TestRandom next{777u};
    int together = 0, apart = 0, together_byte = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        SCOPED_TRACE(trial);
        CPUState start = cpu;
        for (int r = 0; r < 33; ++r) start.ld_delay[r] = next(3) == 0 ? (uint8_t)next(7) : 0;
        start.ld_cur = (uint8_t)next(32);
        if (next(3) != 0) start.ld_delay[start.ld_cur] = 0;
        if (next(3) != 0) start.ld_delay[0] = 0;
        start.ld_which_t = (uint8_t)(next(5) == 0 ? next(32) : PSX_LD_NONE);
        start.ld_which_prev = (uint8_t)next(33);
        start.ld_absorb = next(8);
        // The live countdowns as the runtime keeps them: every non-zero one, and sometimes a
        // zero one too (a bit may stay set after its countdown ran out).
        start.ld_live = 0;
        for (int r = 0; r < 32; ++r)
            if (start.ld_delay[r] != 0 || next(16) == 0) start.ld_live |= 1u << r;
        start.cop0[PSX_COP0_SR] = next(10) == 0 ? 0x10000u : 0u;
        const uint32_t rt = 1u + next(31), rs = next(32);
        const uint32_t size = 1u << next(3);  // byte, half-word or word
        // Mostly RAM; sometimes the scratchpad, which the load times out of line.
        const uint32_t address =
            (next(8) == 0 ? 0x1F800010u : 0x80000400u + 4u * next(64)) + (next(4) & (4u - size));
        psx_write_word(address & ~3u, 0x12345678u + (uint32_t)trial * 0x01010101u);
        const auto load = [&](CPUState* c, uint32_t a) {
            return size == 1   ? psx_cyc_load_byte(c, a, rt, 1u << rs)
                   : size == 2 ? psx_cyc_load_half(c, a, rt, 1u << rs)
                               : psx_cyc_load_word(c, a, rt, 1u << rs);
        };
        const bool hits = next(8) != 0;

        // The lead, then n more steps; masks as the emitter writes them (bit 0 left to the step).
        const uint32_t n = 1u + next(6);
        uint32_t masks[8], cleared = 0;
        for (uint32_t i = 0; i <= n; ++i) {
            masks[i] = 0;
            for (uint32_t b = next(4); b > 0; --b) masks[i] |= 1u << next(32);
            if (next(5) == 0) masks[i] |= 1u << rt;
            if (i >= 1) cleared |= masks[i] & ~1u;
        }
        uint32_t expected = n;
        for (uint32_t j = 1; j < n; ++j)
            if ((masks[j] >> rt) & 1u) {
                expected = j;
                break;
            }
        if (expected > 5) continue;  // the countdown would not last: the emitter keeps them apart
        // A byte load folds the batch and its own 1 + 7 into the clock; the run then starts the
        // batch anew. The others leave everything in the batch.
        const uint32_t total = size == 1 ? 8u : 9u + n - expected;

        CPUState exact = start;
        const uint64_t e0 = now();
        const uint32_t exact_value = load(&exact, address);
        for (uint32_t i = 0; i <= n; ++i) psx_cyc_step(&exact, masks[i]);
        const uint64_t exact_cycles = now() - e0;

        CPUState fast = start;
        const uint64_t f0 = now();
        int led = hits;
        const uint32_t fast_value =
            size == 1   ? psx_cyc_load_byte_led(&led, total, &fast, address, rt, 1u << rs)
            : size == 2 ? psx_cyc_load_half_led(&led, total, &fast, address, rt, 1u << rs)
                        : psx_cyc_load_word_led(&led, total, &fast, address, rt, 1u << rs);
        if (led) {
            ++together;
            // As the emitter writes it: the clears only while some countdown may be running.
            const uint32_t named = ((1u << rs) | masks[0] | cleared) & ~1u & ~(1u << rt);
            const uint32_t left = (cleared >> rt) & 1u ? 0u : 5u - expected;
            if (fast.ld_live != 0u) {
                for (int r = 1; r < 32; ++r)
                    if (named & (1u << r)) fast.ld_delay[r] = 0;
                fast.ld_live &= ~named;
            }
            fast.ld_delay[rt] = (uint8_t)left;
            fast.ld_live = left ? fast.ld_live | 1u << rt : fast.ld_live & ~(1u << rt);
            if (size == 1)
                psx_cyc_led_finish_byte(&fast, rt, total, 1u + n - expected);
            else
                psx_cyc_led_finish(&fast, rt, total);
        } else {
            ++apart;
            if (hits && psx_cyc_run_ready_led(&fast)) {
                const uint32_t lead = psx_cyc_run_lead(&fast, masks[0] & ~1u);
                uint32_t a;
                if (psx_cyc_run_counts(&fast, rt, expected)) {
                    a = expected;
                    if (!((cleared >> rt) & 1u)) {
                        fast.ld_delay[rt] = (uint8_t)(fast.ld_delay[rt] - expected);
                        if (fast.ld_delay[rt] == 0) fast.ld_live &= ~(1u << rt);
                    }
                } else {
                    uint32_t without_zero[8];
                    for (uint32_t i = 1; i <= n; ++i) without_zero[i - 1] = masks[i] & ~1u;
                    a = absorb(&fast, without_zero, n);
                }
                for (int r = 1; r < 32; ++r)
                    if (cleared & (1u << r)) fast.ld_delay[r] = 0;
                fast.ld_live &= ~cleared;
                psx_cyc_run_retire(&fast);
                psx_cyc_run_add(lead + psx_cyc_run_span(a, 0, n));
            } else {
                for (uint32_t i = 0; i <= n; ++i) psx_cyc_step(&fast, masks[i]);
            }
        }
        EXPECT_EQ(fast_value, exact_value);
        EXPECT_EQ(now() - f0, exact_cycles);
        expect_same_load_state(fast, exact);
        for (const CPUState* c : {&fast, &exact})
            for (int r = 0; r < 32; ++r)
                if (c->ld_delay[r] != 0) EXPECT_TRUE((c->ld_live >> r) & 1u) << "r" << r;
        if (HasFailure()) break;
        if (size == 1 && led) ++together_byte;
    }
    EXPECT_GT(together_byte, 100);
    EXPECT_GT(together, 500);
    EXPECT_GT(apart, 500);
}

// The run's one-step timing is refused while a load is pending (its retire must happen in the
// first step), while the cache is isolated, and when charges would not just grow the batch.
TEST_F(LoadDelay, RunTimingIsRefusedWhereItWouldDiffer) {
    EXPECT_TRUE(psx_cyc_run_ready(&cpu));
    cpu.ld_which_t = 8;
    EXPECT_FALSE(psx_cyc_run_ready(&cpu));
    cpu.ld_which_t = (uint8_t)PSX_LD_NONE;
    cpu.cop0[PSX_COP0_SR] |= 0x10000u;
    EXPECT_FALSE(psx_cyc_run_ready(&cpu));
    cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
    psx_cyc_set_bb_defer(0);
    EXPECT_FALSE(psx_cyc_run_ready(&cpu));
    psx_cyc_set_bb_defer(1);
    EXPECT_TRUE(psx_cyc_run_ready(&cpu));
    // A led run takes the retiring step itself: only the isolation and the batch refuse it.
    cpu.ld_which_t = 8;
    EXPECT_TRUE(psx_cyc_run_ready_led(&cpu));
    cpu.cop0[PSX_COP0_SR] |= 0x10000u;
    EXPECT_FALSE(psx_cyc_run_ready_led(&cpu));
    cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
    psx_cyc_set_bb_defer(0);
    EXPECT_FALSE(psx_cyc_run_ready_led(&cpu));
    psx_cyc_set_bb_defer(1);
    cpu.ld_which_t = (uint8_t)PSX_LD_NONE;
}
