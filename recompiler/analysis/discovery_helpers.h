// Proofs shared by both discovery modes: a constant jr/jalr target built by lui (and addiu/ori)
// just before the jump, and the register setup that may precede a function's stack prologue.
#pragma once

#include "ps1_exe.h"

#include <cstdint>

namespace Zandrel {

// True with target when register reg provably holds a constant at the jr/jalr at jr_address.
bool exact_resolve_constant_transfer(const PS1Executable& exe, std::uint32_t start,
                                     std::uint32_t jr_address, std::uint32_t reg,
                                     std::uint32_t& target);

// The lowest start up to six words before the prologue at prologue_address when only register
// setup (lui, li, loads through the lui'd bases) precedes it.
bool find_preprologue_setup_start(const PS1Executable& exe, std::uint32_t prologue_address,
                                  std::uint32_t floor, std::uint32_t& start);

}  // namespace Zandrel
