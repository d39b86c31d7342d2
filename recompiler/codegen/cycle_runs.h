// The fast cycle form of a block: consecutive plain instructions (arithmetic, branches and jumps,
// stores) are grouped into runs whose I-cache fetch tests and per-instruction steps are written
// once, at the run's start, with the exact per-instruction form as the fallback the runtime takes
// whenever the one-step timing would not give the same guest time and load-delay state (the
// run helpers of cpu_state.h say when). Everything else keeps the exact form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zandrel::codegen {

// One instruction that the exact form gives a fetch test (when fetch) and a cycle step, in the
// order the block writes them. label_before: an interior label precedes it (a run cannot be
// entered in its middle). pair_scope: it is a load whose successor's timing is written inside
// the scope of a load-delay pair, which closes before the rest of a run could be charged.
struct TimedUnit {
    std::uint32_t pc = 0;  // link form, as the fetch test takes it
    std::uint32_t word = 0;
    bool fetch = false;
    bool label_before = false;
    bool pair_scope = false;
};

// What the block writes for each unit: in_run units get head (the run's timing, at the run's
// first unit, empty for the others) in place of their fetch test and step, and tail after their
// text (the next piece of the run's charges, after a store). Units outside runs keep the exact form.
//
// A RAM load (byte, half-word or word) whose successor leads a run may be timed together with
// that run: for such a load, led_hits is the run's fetch tests (the load's *led flag), led_total
// the charge its usual case tests (for a byte load, its fold), and the lead's head_led is its head
// when the load took the usual case (psx_cyc_load_word_led and the like): the whole timing is then
// written down, else the head as usual.
struct CycleRunPlan {
    std::vector<bool> in_run;
    std::vector<std::string> head;
    std::vector<std::string> tail;
    // The first store a run cuts at, in a block without a guard: fused_args, the arguments that
    // give the store the charge of the run's next piece (psx_store_word_run and the like, which
    // take it when the run's flag is 1), and fused_tail, the tail to write in tail's place when
    // the store's call takes them. Empty for every other unit.
    std::vector<std::string> fused_args;
    std::vector<std::string> fused_tail;
    std::vector<std::string> led_hits;
    std::vector<std::uint32_t> led_total;
    std::vector<std::string> head_led;
    // With warm heads: the flag that keeps the readiness of the plain run at the first unit
    // (_rf_<pc>), empty when no plain run starts there.
    std::string head_flag;
    // Whether that flag is 1 only where the run's head found no countdown running (2 where it
    // found one): a run of one piece without a guard.
    bool head_quiet = false;
    // Whether that run's head makes the block's slice test (the slice argument).
    bool head_slices = false;
    // Whether that run's head holds the block's idle entry (the idle_entry argument).
    bool head_idle = false;
};

// The flag a warm edge sets for the block head it enters (psx_runtime.h), and its declaration at
// the top of every generated function that holds blocks (0 there: entered cold).
inline constexpr const char* kWarmFlag = "_warm";
std::string warm_flag_declaration(const std::string& indent);

// The test that every fetch at these addresses hits the instruction cache (empty for none):
// several are asked in one, which a site answers with one compare while no tag changes.
std::string fetch_hit_test(const std::vector<std::uint32_t>& fetches);

// Whether the cycle model sees nothing of an instruction word but its step (arithmetic, branches,
// jumps), and whether it is a store (its step, then a store that may read the clock).
bool cycle_step_only(std::uint32_t word);
bool cycle_store(std::uint32_t word);
// The register-use mask of an instruction word (the argument of psx_cyc_step).
std::uint32_t cycle_step_mask(std::uint32_t word);

// Groups the units of one block into runs of at least two plain instructions. The instruction
// after a load may lead a run: the run's head then takes its step (which retires the load) on its
// own before the others. indent prefixes every statement line.
// guard, when not empty, names the block's flag of cpu_state.h's whole-block timing: every head
// and piece then runs only while it is 0, and a run's piece flag is 0 while it is not.
// warm: heads may be entered warm (psx_runtime.h). A plain run at the block's first unit then
// counts as ready while kWarmFlag is set, keeps its readiness in head_flag (which the block's
// edges read) and clears kWarmFlag after its head.
// slice, when not empty, is the block's slice test (a condition under which the function returns):
// without a guard, such a run's head makes it, only when the run is not ready and not entered warm.
// idle_entry, when not empty, is the label and hooks of the block's idle entry, which a warm edge
// from a block that ends with no countdown running and nothing pending or retired takes: without
// a guard, such a run's head holds it and there tests only the fetches before its first charge.
CycleRunPlan plan_cycle_runs(const std::vector<TimedUnit>& units, const std::string& indent,
                             const std::string& guard = std::string(), bool warm = false,
                             const std::string& slice = std::string(),
                             const std::string& idle_entry = std::string());

}  // namespace Zandrel::codegen
