// A whole block timed at once (cpu_state.h): the load-delay state and the charges of a block that
// starts in the usual state, worked out step by step as the runtime's cycle helpers would leave
// them, for the leave records and the final stores the block writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Zandrel::codegen {

class BlockTiming {
  public:
    // A field as the block found it: only ld_cur, ld_absorb and ld_which_prev may be unknown.
    static constexpr int kEntry = -1;

    // The step of an instruction that is not a load (psx_cyc_step); false when the state is one
    // this model does not follow (nothing applied).
    bool step(std::uint32_t mask);
    // A word or half-word RAM load (psx_cyc__ram_load_timing), or a byte load
    // (psx_cyc__load_byte_inline): held and wait become what psx_cyc_block_byte takes (the
    // charges the batch would hold by the access and the access's own), the pending charges then
    // being folded into the clock. false as for step.
    bool load(std::uint32_t rt, std::uint32_t mask);
    bool load_byte(std::uint32_t rt, std::uint32_t mask, std::uint32_t& held, std::uint32_t& wait);

    // Whether the current countdown is known to be zero and not live (a multiply/divide stall
    // then absorbs nothing of it).
    bool current_idle() const;
    // No countdown running and no load pending: the usual state a block's head tests for.
    bool idle() const { return all_idle(); }
    // Just after a load, with no countdown running and every field known: a state the runtime
    // can test for (the load's register, the retired one and the load's countdown length).
    bool settled_after_load() const;
    std::uint32_t pending_load() const { return which_t_; }
    std::uint32_t retired() const { return static_cast<std::uint32_t>(prev_); }

    // The charges not yet added to the batch, and taking them (they are added now).
    std::uint32_t pending() const { return pending_; }
    std::uint32_t take_pending();

    // The initializer of the PsxCycLeave that writes the state as it is now.
    std::string leave_record() const;
    // The stores that leave the state as it is now, the pending charges added first (indent I).
    std::string final_stores(const std::string& I) const;

  private:
    bool all_idle() const;
    bool countdowns_zero() const;
    void start_none();
    bool start_load_countdown();
    bool retire_countdowns(std::uint32_t prev);
    bool retire_for_load(std::uint32_t rt, std::uint32_t mask, std::uint32_t& prev);
    void clear(std::uint32_t mask);
    bool current(int*& cur);

    std::array<int, 32> delay_{};
    std::uint32_t live_ = 0;
    int cur_ = kEntry, absorb_ = kEntry, prev_ = kEntry;
    std::uint32_t which_t_ = 32;
    std::uint32_t pending_ = 0;
    int zero_ = 0;  // the current countdown while it is one of the head's zeros
};

}  // namespace Zandrel::codegen
