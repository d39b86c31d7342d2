// The load-delay model of cpu_state.h's cycle helpers, followed at recompile time from a block's
// usual state: every field the helpers read is either known here or was known to be zero, or the
// model refuses the step (the block then leaves the usual state before it).
#include "block_timing.h"

#include <fmt/format.h>

namespace Zandrel::codegen {

namespace {

constexpr std::uint32_t kNone = 32;  // PSX_LD_NONE

}  // namespace

bool BlockTiming::all_idle() const { return live_ == 0 && which_t_ == kNone; }

bool BlockTiming::countdowns_zero() const {
    for (std::uint32_t r = 0; r < 32; ++r)
        if (delay_[r] != 0) return false;
    return live_ == 0;
}

// The current countdown; at the head's ld_cur only while every countdown is zero (any of them is
// then the same zero, never written).
bool BlockTiming::current(int*& cur) {
    if (cur_ == kEntry) {
        if (!countdowns_zero()) return false;
        zero_ = 0;
        cur = &zero_;
        return true;
    }
    cur = &delay_[static_cast<std::uint32_t>(cur_) & 31u];
    return true;
}

bool BlockTiming::current_idle() const {
    if (cur_ == kEntry) return countdowns_zero();
    const std::uint32_t c = static_cast<std::uint32_t>(cur_) & 31u;
    return delay_[c] == 0 && (live_ & (1u << c)) == 0;
}

bool BlockTiming::settled_after_load() const {
    return which_t_ < kNone && countdowns_zero() && cur_ == 0 && absorb_ == 5 && prev_ != kEntry;
}

void BlockTiming::start_none() { prev_ = static_cast<int>(kNone); }

bool BlockTiming::start_load_countdown() {
    const std::uint32_t t = which_t_;
    if (t == kNone) {
        start_none();
        return true;
    }
    if (absorb_ == kEntry || cur_ == kEntry) return false;
    delay_[t] = absorb_;
    live_ |= 1u << t;
    which_t_ = kNone;
    prev_ = static_cast<int>(t);
    cur_ = static_cast<int>((static_cast<std::uint32_t>(cur_) | t) & 31u);
    return true;
}

bool BlockTiming::retire_countdowns(std::uint32_t prev) {
    if (prev < kNone && absorb_ == kEntry) return false;
    if (cur_ == kEntry && (prev < kNone || !countdowns_zero())) return false;
    if (prev < kNone) {  // "no register" writes only the runtime's sink
        delay_[prev] = absorb_;
        live_ |= 1u << prev;
    }
    prev_ = static_cast<int>(prev);
    if (cur_ != kEntry) {  // else every countdown is zero: ending one changes nothing
        const std::uint32_t ended = (static_cast<std::uint32_t>(cur_) | (prev & 31u)) & 31u;
        delay_[ended] = 0;
        live_ &= ~(1u << ended);
    }
    cur_ = 0;
    return true;
}

void BlockTiming::clear(std::uint32_t mask) {
    live_ &= ~mask;
    for (std::uint32_t r = 0; r < 32; ++r)
        if (mask & (1u << r)) delay_[r] = 0;
}

bool BlockTiming::step(std::uint32_t mask) {
    if (all_idle()) {
        ++pending_;
        start_none();
        return true;
    }
    const BlockTiming before = *this;
    int* cur = nullptr;
    if (cur_ == kEntry || !current(cur)) return false;  // not idle: a load set it
    if (*cur != 0) {
        if (--*cur == 0) live_ &= ~(1u << (static_cast<std::uint32_t>(cur_) & 31u));
    } else {
        ++pending_;
    }
    clear(mask & ~1u);
    if (start_load_countdown()) return true;
    *this = before;
    return false;
}

// The start of a timed load (psx_cyc__retire_for_load_any, whose idle case the inline forms only
// shorten): the instruction's cycle, the countdowns in mask cleared, the pending load retired. prev
// becomes the retired target.
bool BlockTiming::retire_for_load(std::uint32_t rt, std::uint32_t mask, std::uint32_t& prev) {
    const BlockTiming before = *this;
    int* cur = nullptr;
    if (!current(cur)) return false;
    if (*cur != 0)
        --*cur;
    else
        ++pending_;
    clear(mask);
    prev = which_t_ > kNone ? kNone : which_t_;
    if (prev == rt) prev = 0;
    if (retire_countdowns(prev)) return true;
    *this = before;
    return false;
}

bool BlockTiming::load(std::uint32_t rt, std::uint32_t mask) {
    std::uint32_t prev = kNone;
    if (!retire_for_load(rt, mask, prev)) return false;
    absorb_ = 5;
    pending_ += prev == kNone ? 7u : 5u;
    which_t_ = rt & 31u;
    return true;
}

// A byte load retires with bit 0 left out of the mask and folds its charges into the clock.
bool BlockTiming::load_byte(std::uint32_t rt, std::uint32_t mask, std::uint32_t& held,
                            std::uint32_t& wait) {
    std::uint32_t prev = kNone;
    if (!retire_for_load(rt, mask & ~1u, prev)) return false;
    absorb_ = 5;
    held = pending_;
    wait = prev == kNone ? 7u : 5u;
    pending_ = 0;
    which_t_ = rt & 31u;
    return true;
}

std::uint32_t BlockTiming::take_pending() {
    const std::uint32_t n = pending_;
    pending_ = 0;
    return n;
}

std::string BlockTiming::leave_record() const {
    std::size_t last = 32;
    while (last > 0 && delay_[last - 1] == 0) --last;
    std::string delays;
    for (std::size_t r = 0; r < last; ++r) delays += fmt::format("{}{}", r ? ", " : "", delay_[r]);
    return fmt::format("{{{}u, 0x{:X}u, {}, {}, {}, {}u, {{{}}}}}", pending_, live_, cur_, absorb_,
                       prev_, which_t_, delays.empty() ? "0" : delays);
}

std::string BlockTiming::final_stores(const std::string& I) const {
    std::string s;
    if (pending_ != 0) s += fmt::format("{}g_psx_cyc_batch += {}u;\n", I, pending_);
    for (std::uint32_t r = 0; r < 32; ++r)
        if (delay_[r] != 0) s += fmt::format("{}cpu->ld_delay[{}] = {}u;\n", I, r, delay_[r]);
    if (live_ != 0) s += fmt::format("{}cpu->ld_live = 0x{:X}u;\n", I, live_);
    if (which_t_ != kNone) s += fmt::format("{}cpu->ld_which_t = {}u;\n", I, which_t_);
    if (cur_ != kEntry) s += fmt::format("{}cpu->ld_cur = {}u;\n", I, cur_);
    // ld_absorb is read only while a load is pending.
    if (which_t_ != kNone && absorb_ != kEntry)
        s += fmt::format("{}cpu->ld_absorb = {}u;\n", I, absorb_);
    if (prev_ != kEntry) s += fmt::format("{}cpu->ld_which_prev = {}u;\n", I, prev_);
    return s;
}

}  // namespace Zandrel::codegen
