// The interpreter's per-instruction clock step against the clock's own psx_cyc_step: from the same
// machine state both leave the same load-timing state, batch, limit and clock, in every charging
// situation (an open batch with and without room, none open, generated-code deferral, a local
// accumulator, device service running, conservative stepping, a countdown that absorbs the cycle).
#include "interp_fixture.h"

extern "C" {
#include "interp_decode.h"
#include "interp_timing.h"
}

namespace {

// The tables below fill this by position, so a field moved here silently changes the meaning of
// each row.
struct ClockState {
    uint64_t cycles;
    uint32_t batch, limit;
    int defer, in_service, conservative;
    bool local;
    bool due;  // the device horizon reached (else it stays far ahead: no device runs)
};

struct StepCase {
    const char* what;
    ClockState clock;
    uint8_t countdown;  // of the register the selector names
    uint8_t which_t;    // the previous instruction's load target (32: none)
    uint32_t mask;
};

// Holds copies, not references, so the first step's result survives when the machine is arranged
// again for the second.
struct Outcome {
    CPUState cpu;
    uint64_t cycles;
    uint32_t batch, limit, local_acc;
};

class InterpTiming : public InterpFixture {
  protected:
    uint32_t local_acc_ = 0;

    // Writes the whole starting state that the comparison relies on. It runs twice per case, so
    // whatever a step can change has to be set here, or the second run would start from the first
    // one's leftovers.
    void arrange(const StepCase& c) {
        psx_cycle_count = c.clock.cycles;
        // When due, the horizon equals the current cycle; otherwise it lies a million cycles
        // ahead, far beyond what one step charges.
        psx_next_service_cycle = c.clock.due ? c.clock.cycles : c.clock.cycles + 1000000u;
        g_psx_cyc_batch = c.clock.batch;
        g_psx_cyc_batch_limit = c.clock.limit;
        psx_cyc_set_bb_defer(c.clock.defer);
        psx_in_device_service = c.clock.in_service;
        g_event_step_conservative = c.clock.conservative;
        // Starts at 7, not 0, so that adding to the accumulator can be told from overwriting it,
        // and leaving it alone from clearing it.
        local_acc_ = 7u;
        psx_cyc_set_local_acc(c.clock.local ? &local_acc_ : nullptr);
        std::memset(cpu.ld_delay, 0, sizeof cpu.ld_delay);
        // The selector names register 9, whose countdown comes from the case. Register 12 starts
        // at 3 and ld_absorb at 5, distinct values that show whether a step clears register 12,
        // loads it or leaves it.
        cpu.ld_cur = 9u;
        cpu.ld_delay[9] = c.countdown;
        cpu.ld_delay[12] = 3u;
        cpu.ld_which_t = c.which_t;
        cpu.ld_which_prev = 32u;
        cpu.ld_absorb = 5u;
    }
    Outcome outcome() const {
        return {cpu, psx_cycle_count, g_psx_cyc_batch, g_psx_cyc_batch_limit, local_acc_};
    }
    void TearDown() override {
        // The accumulator is a member of this fixture, so the clock must drop its pointer before
        // the object goes.
        psx_cyc_set_local_acc(nullptr);
        psx_cyc_set_bb_defer(0);
        psx_in_device_service = 0;
        g_event_step_conservative = 0;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        g_psx_cyc_batch_kept = 0;
        InterpFixture::TearDown();
    }
};

TEST_F(InterpTiming, TheInterpreterStepMatchesTheClockStep) {
    // Ten cycles are batched against a limit of 40, which leaves room for 30.
    const ClockState open{1000, 10, 40, 0, 0, 0, false, false};
    // The batch rows sit on the edges: 39 of 40 reaches the limit with one more cycle, and
    // 0xFFFFFFFF plus one wraps to 0. The deferral row starts with its batch already past the
    // limit, 50 against 40.
    const StepCase cases[] = {
        {"batch open with room", open, 0, 32, 0x300u},
        {"batch open at its limit", {1000, 39, 40, 0, 0, 0, false, false}, 0, 32, 0x300u},
        {"no batch open", {1000, 0, 0, 0, 0, 0, false, false}, 0, 32, 0x300u},
        {"no batch, horizon reached", {1000, 0, 0, 0, 0, 0, false, true}, 0, 12, 0x1000u},
        {"generated-code deferral", {1000, 50, 40, 1, 0, 0, false, false}, 0, 32, 0u},
        {"local accumulator", {1000, 10, 40, 0, 0, 0, true, false}, 0, 32, 0u},
        {"device service running", {1000, 10, 40, 0, 1, 0, false, false}, 0, 32, 0u},
        {"conservative stepping", {1000, 10, 40, 0, 0, 1, false, false}, 0, 32, 0u},
        {"countdown absorbs the cycle", open, 2, 32, 0x200u},
        {"a load retires into its countdown", open, 0, 12, 0x300u},
        {"three registers named, the link register among them", open, 0, 32, 0x80001200u},
        {"batch about to wrap", {1000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, false, false}, 0, 32, 0u},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        arrange(c);
        psx_cyc_step(&cpu, c.mask);
        const Outcome expected = outcome();
        // Puts the start state back; without this the second step would continue from the state
        // that psx_cyc_step left.
        arrange(c);
        // The interpreter's step takes up to three register numbers in place of the mask, so a
        // case may not name more: 0x80001200 names 9, 12 and 31.
        uint8_t clr[3];
        interp_clear_regs(c.mask, clr);
        interp_cyc_step(&cpu, clr);
        const Outcome actual = outcome();
        EXPECT_EQ(0, std::memcmp(actual.cpu.ld_delay, expected.cpu.ld_delay,
                                 sizeof expected.cpu.ld_delay));
        EXPECT_EQ(actual.cpu.ld_cur, expected.cpu.ld_cur);
        EXPECT_EQ(actual.cpu.ld_which_t, expected.cpu.ld_which_t);
        EXPECT_EQ(actual.cpu.ld_which_prev, expected.cpu.ld_which_prev);
        // Clock and batch are compared separately, so folding early fails even when the sum
        // agrees: 1011 with an empty batch is not 1000 with 11 batched.
        EXPECT_EQ(actual.cycles, expected.cycles);
        EXPECT_EQ(actual.batch, expected.batch);
        EXPECT_EQ(actual.limit, expected.limit);
        EXPECT_EQ(actual.local_acc, expected.local_acc);
    }
}

// The interpreter's quiet interrupt check: it answers 1 exactly where psx_check_interrupts can do
// nothing but fold the batch into the clock (no device serviced) and count one quiet check, and
// counts what that check counts.
struct IrqCase {
    const char* what;
    uint64_t horizon_ahead;  // psx_next_service_cycle - psx_cycle_count
    uint32_t batch, limit;
    uint32_t istat, cause;
    int in_exc, poll_due, in_service, conservative;
    // The answer expected from interp_irq_quiet; a true row also goes through the comparison with
    // the full check.
    bool quiet;
};

// Reads one counter out of the diagnostic; the outputs not wanted are passed as null.
uint64_t path_entries() {
    uint64_t n = 0;
    psx_interrupt_check_path_diag(&n, nullptr, nullptr, nullptr, nullptr, nullptr);
    return n;
}

uint64_t path_fast_none() {
    uint64_t n = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
    return n;
}

TEST_F(InterpTiming, TheQuietInterruptTestAnswersOnlyWhereTheCheckIsQuiet) {
    // The horizon rows mark the boundary. From cycle 1000 a limit of 40 ends at 1040: a horizon of
    // 1040 is still quiet, one of 1030 is not. A batch of 10 with its horizon at 1010 has already
    // reached it.
    const IrqCase cases[] = {
        {"batch open below a far horizon", 5000, 10, 40, 0, 0, 0, 0, 0, 0, true},
        {"no batch open", 5000, 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"batch limit ends at the horizon", 40, 10, 40, 0, 0, 0, 0, 0, 0, true},
        {"an enabled line pending", 5000, 10, 40, 1, 0, 0, 0, 0, 0, false},
        {"a software interrupt raised", 5000, 10, 40, 0, 0x100, 0, 0, 0, 0, false},
        {"the batch reaches the device horizon", 10, 10, 40, 0, 0, 0, 0, 0, 0, false},
        {"the batch limit runs past the horizon", 30, 10, 40, 0, 0, 0, 0, 0, 0, false},
        {"inside an exception", 5000, 10, 40, 0, 0, 1, 0, 0, 0, false},
        {"the periodic poll is due", 5000, 10, 40, 0, 0, 0, 1, 0, 0, false},
        {"device service running", 5000, 10, 40, 0, 0, 0, 0, 1, 0, false},
        {"conservative stepping", 5000, 10, 40, 0, 0, 0, 0, 0, 1, false},
    };
    ASSERT_EQ(psx_idle_skip_is_enabled(), 0);  // resolves the switch's cached value (off)
    for (const IrqCase& c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycle_count = 1000;
        psx_next_service_cycle = 1000 + c.horizon_ahead;
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = c.limit;
        i_mask = 1;
        i_stat = c.istat;
        // Sets the global enable (bit 0) and the mask for software interrupt 0 (bit 8), so the row
        // with cause 0x100 has an interrupt that can be taken. The hardware line's mask, bit 10,
        // stays clear, yet a pending i_stat bit enabled in i_mask must still give a no.
        cpu.cop0[PSX_COP0_SR] = 0x101u;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        psx_in_exception = (uint32_t)c.in_exc;
        psx_interrupt_set_fast_maintenance(c.poll_due ? 0x3FFF : 0);
        psx_in_device_service = c.in_service;
        g_event_step_conservative = c.conservative;
        // Taken before the globals are put back, since the answer depends on them.
        const bool quiet = interp_irq_quiet(&cpu) != 0;
        // Put back before the expectations and the continue, so no row leaks into the next. For a
        // quiet row these values are zero already, so the check below still sees the state that
        // was asked about.
        psx_in_exception = 0;
        psx_in_device_service = 0;
        g_event_step_conservative = 0;
        i_stat = 0;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        EXPECT_EQ(quiet, c.quiet);
        // For the other rows the full check may take an interrupt or service a device, so only the
        // refusal is tested.
        if (!c.quiet) continue;
        // The check from the same state: the clock reads the same, no device ran, and the
        // counting matches.
        const uint64_t now = psx_get_cycle_count(), horizon = psx_next_service_cycle;
        // The counters keep running across rows, so the test works with differences from this
        // point.
        const uint64_t before[3] = {path_entries(), path_fast_none(),
                                    (uint64_t)psx_interrupt_fast_maintenance()};
        psx_check_interrupts(&cpu);
        // The check may move the batch into the clock; the count read through psx_get_cycle_count
        // has to stay the same.
        EXPECT_EQ(psx_get_cycle_count(), now);
        // An unmoved horizon is the sign that no device was serviced.
        EXPECT_EQ(psx_next_service_cycle, horizon);
        EXPECT_EQ(i_stat, 0u);
        const uint64_t checked[3] = {path_entries() - before[0], path_fast_none() - before[1],
                                     (uint64_t)psx_interrupt_fast_maintenance() - before[2]};
        EXPECT_EQ(checked[1], 1u);  // the quiet path
        // A new baseline, because the check has just advanced these counters.
        const uint64_t between[3] = {path_entries(), path_fast_none(),
                                     (uint64_t)psx_interrupt_fast_maintenance()};
        // Asking and counting are separate calls. A caller that skips the check on a quiet answer
        // makes this one, and the three counters must then move exactly as the check moved them.
        interp_irq_count_quiet();
        const uint64_t counted[3] = {path_entries() - between[0], path_fast_none() - between[1],
                                     (uint64_t)psx_interrupt_fast_maintenance() - between[2]};
        EXPECT_EQ(0, std::memcmp(counted, checked, sizeof checked));
    }
}

}  // namespace
