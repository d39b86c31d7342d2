// Jump-table resolution: three conservative recognisers that prove where a jr through a register
// other than $ra can go (the bounded switch idiom, a computed jump into a run of equal blocks, and
// a self-limited table inside the function). Each fills an ExactJumpTable or returns false.
#pragma once

#include "ps1_exe.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Zandrel {

struct ExactJumpTable {
    std::uint32_t table =
        0;  // table address as the code computes it; first block for a stride jump
    std::uint32_t count = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (case value, mapped target)
    std::uint32_t stride = 0;      // block size of a stride jump; 0 for tables
    bool unchecked_index = false;  // a self-limited table: no bound check guards the index
};

// Maps a guest address the code computes to the address its code is compiled at; null = identity.
using JumpTableAddressMap = std::uint32_t (*)(std::uint32_t address, const PS1Executable& exe);

// sltiu/beq bound check, index * 4, lui (and addiu) table base, lw, jr. Window [window_lo,
// window_hi) bounds slots and targets; both 0 mean [load address, analysis end).
bool resolve_exact_bounded_jump_table(const PS1Executable& exe, std::uint32_t lo, std::uint32_t hi,
                                      std::uint32_t jr_address, std::uint32_t reg,
                                      ExactJumpTable& out, JumpTableAddressMap map,
                                      std::uint32_t window_lo, std::uint32_t window_hi);

// jr to base + index * stride into equal blocks that start after the jr's delay slot.
bool resolve_computed_stride_jump(const PS1Executable& exe, std::uint32_t lo, std::uint32_t hi,
                                  std::uint32_t jr_address, std::uint32_t reg, ExactJumpTable& out,
                                  JumpTableAddressMap map);

// An unguarded table of code addresses inside [lo, hi), ending where the first case begins.
bool resolve_self_limited_jump_table(const PS1Executable& exe, std::uint32_t lo, std::uint32_t hi,
                                     std::uint32_t jr_address, std::uint32_t reg,
                                     ExactJumpTable& out, JumpTableAddressMap map);

}  // namespace Zandrel
