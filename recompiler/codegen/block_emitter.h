// The translation of one basic block as small emitters over one walk state: the head, each
// instruction (MIPS-I load-delay pairs, cycle-run timing), the branch or jump with its delay slot
// (block_emit.cpp), and one exit emitter per transfer kind, chosen from a table (block_exits.cpp).
// Internal to the code generator: only block_emit.cpp and block_exits.cpp include it.
#pragma once

#include "block_timing.h"
#include "code_generator.h"
#include "cycle_runs.h"
#include "jump_tables.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Zandrel::codegen {

// The three jump-table resolvers in their fixed order; a table with address or count 0 is no table.
bool resolve_jump_table(const PS1Executable& image, const ControlFlowGraph& graph, std::uint32_t pc,
                        std::uint32_t reg, ExactJumpTable& table);
// The same over the code [lo, hi) (a unit of several functions).
bool resolve_jump_table_in(const PS1Executable& image, std::uint32_t lo, std::uint32_t hi,
                           std::uint32_t window_lo, std::uint32_t window_hi, std::uint32_t pc,
                           std::uint32_t reg, ExactJumpTable& table);

// What a transfer to code outside the block says in its comment: the CPS tail transfer, the call
// of a split piece and the call by address (the target is mid-function).
struct SplitNotes {
    std::string cps, piece, mid;
};

class BlockEmitter {
  public:
    BlockEmitter(CodeGenerator& gen, const BasicBlock& block, const ControlFlowGraph& graph);
    std::string emit();

  private:
    // ---- Walk (block_emit.cpp) ----
    bool has_fetch(std::uint32_t a) const;
    bool may_pair(std::uint32_t pc, std::uint32_t w) const;
    void plan_runs();
    void timing(std::uint32_t a, std::uint32_t w);
    void after_timed();
    void plan_block_timing(const std::vector<TimedUnit>& units);
    std::string zoned_load(std::uint32_t w, const std::string& timed, std::uint32_t pc);
    std::string rewrite_zoned_load(const std::string& timed, std::uint32_t pc);
    static std::string fuse_run_charge(const std::string& timed, const std::string& args);
    std::string zoned_muldiv(std::uint32_t w, const std::string& timed, std::uint32_t pc);
    std::string zoned_store(std::uint32_t w, const std::string& timed, std::uint32_t pc,
                            std::string& decl);
    void plan_restart(const std::vector<TimedUnit>& units);
    void plan_restart_after_load(const std::vector<TimedUnit>& units);
    void restart_block_timing();
    void write_cycle_forms(const std::string& decl, const std::string& timed,
                           const std::string& text);
    void leave_block_timing();
    void finish_block_timing();
    void plan_warm_edges(const std::vector<TimedUnit>& units, bool whole);
    std::string head_edge(std::uint32_t a, const std::string& indent) const;
    bool ends_idle() const;
    std::string head_goto(std::uint32_t a, const std::string& indent,
                          const std::string& comment) const;
    std::string local_edge(std::uint32_t a, const std::string& indent) const;
    std::string transfer_edge(std::uint32_t a, const std::string& indent) const;
    std::string warm_edge(std::uint32_t a, const std::string& indent,
                          const std::string& other) const;
    void emit_cosim(std::uint32_t a);
    std::uint32_t head_count(bool& force) const;
    std::string slice_test() const;
    std::string head_hooks() const;
    std::string idle_entry() const;
    std::string idle_label() const;
    std::string idle_goto(std::uint32_t a, const std::string& indent) const;
    std::string run_idle_goto(std::uint32_t a, const std::string& indent) const;
    std::string fall_gotos(std::uint32_t a) const;
    void emit_head();
    bool emit_body();
    void emit_labels_and_note(std::uint32_t pc);
    void emit_instruction(std::uint32_t pc, std::uint32_t w);
    void emit_exception_guard(std::uint32_t pc, std::uint32_t w);
    std::string guard_settle(std::uint32_t pc) const;
    std::string translate_in_pair(std::uint32_t pc, std::uint32_t w, bool& forwarded);
    void open_pair(std::uint32_t pc, std::uint32_t w, std::string& text);
    void close_pair(std::uint32_t w, bool forwarded);
    bool emit_terminator_prologue();
    void emit_links();

    // ---- Exits (block_exits.cpp) ----
    void emit_open_end();
    void emit_exit();
    void exit_branch();
    void exit_jump();
    void exit_call();
    std::string continuation_guard(std::uint32_t F) const;
    void exit_call_nested();
    void exit_jump_register();
    void exit_jump_register_untabled();
    void exit_call_register();
    void exit_return();
    bool graph_has_longjmp_return() const;
    void emit_branch_side(std::uint32_t a, const char* what);
    void emit_split_transfer(std::uint32_t a, const std::string& indent, const SplitNotes& notes);
    void emit_edge_and_split_transfer(std::uint32_t a, const std::string& indent,
                                      const SplitNotes& notes);
    void emit_continuation(const char* after, const char* what);

    CodeGenerator& g;
    const BasicBlock& block;
    const ControlFlowGraph& graph;
    const ControlFlowInfo& term;
    const bool has_term;
    const std::string& I;
    const std::string II;
    const bool per_block;
    const bool fast;
    std::ostringstream out;

    // The fast cycle form's runs, the next timed unit and whether the load before it left its
    // timing to the run's head.
    CycleRunPlan runs;
    std::size_t unit_at = 0;
    bool led = false;
    // The whole block timed at once (cpu_state.h): its flag (empty: not this block), whether the
    // walk is still where the flag may hold, where that ends, the model of the state so far, and
    // the units' words.
    std::string bf, head_test;
    // The same test at the head's idle entry (block_..._idle), which a warm edge from a block that
    // ends with no countdown running takes: the countdowns need no test there.
    std::string idle_test;
    bool zone = false;
    std::size_t zone_end = 0;
    // A second test of the usual state further in (0: none), for a block whose head found a
    // countdown still running: from there the rest is timed at once again. Where the model is
    // idle (restart_test), or else just after the first load (restart_after_load), whose state
    // the test compares with the model's there (its charges so far then taken out of the batch);
    // restart_total and restart_hits: the rest's bound and fetch test.
    std::size_t restart_at = 0;
    std::string restart_test;
    bool restart_after_load = false;
    std::uint32_t restart_total = 0;
    std::string restart_hits;
    BlockTiming bt;
    std::vector<std::uint32_t> unit_words;
    // Warm entries (psx_runtime.h): the flag that tells this block's local edges it ends in the
    // usual state (empty: its edges are never warm). The function's warm flag is cleared by the
    // first run's head when the run plan has a head flag, else by the block head.
    std::string warm_usual;
    // Whether the block also hands that state to the block it falls through to: with no edge in
    // between, only when nothing in it could have turned a switch on (psx_runtime.h).
    bool warm_falls_through = false;
    // Whether the block is one run of plain instructions whose flag is 1 only where its head
    // found no countdown running (CycleRunPlan::head_quiet): a quiet edge with the flag 1 then
    // leaves the state an idle entry wants, so it takes the next head's (run_idle_goto).
    bool run_ends_quiet = false;
    // A run of the block before falls into this block's head warm (CodeGenerator::
    // warm_fall_from_run): a head timed at once tests the load delay and the batch all the same.
    bool after_run = false;
    // The last instruction's store made the block's switch test itself (zoned_store).
    bool store_tested = false;
    // Whether the store just written takes its run's charge in its call (fuse_run_charge).
    bool store_fused = false;

    // The open load-delay pair: its register, load address and variable.
    bool pair_open = false;
    std::uint32_t pair_reg = 0, pair_load = 0;
    std::string pair_var;

    // The terminator's delay-slot word and the variable the indirect target is latched in.
    std::uint32_t slot = 0;
    std::string latched;
};

}  // namespace Zandrel::codegen
