// Units: the functions that the mid-function split pre-pass made out of one piece of guest code
// (a function cut at the targets of its own branches, and the code after an early return that
// its branches reach), compiled together as one C function. A jump from one of them to another
// is then a local goto after the same interrupt check and code-validity test the dispatcher
// would make, instead of a return to the dispatcher; every member keeps its own C entry (a
// wrapper that enters the unit at the member's piece), so calls and dispatch see no change.
#pragma once

#include "control_flow.h"
#include "function_discovery.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Zandrel {

// A unit holds at most this many bytes of guest code: a long one would make a long C function.
inline constexpr std::uint32_t kUnitMaxBytes = 4096;

// The units of a compile, each the ascending starts of two or more functions. Members are
// functions that may be compiled plainly (eligible), joined when one jumps, branches or falls
// through to the other's entry and at least one of the two is a piece the pre-pass made.
std::vector<std::vector<std::uint32_t>> plan_function_units(
    const std::vector<Function>& functions, const std::map<std::uint32_t, ControlFlowGraph>& graphs,
    const std::set<std::uint32_t>& split_pieces, const std::set<std::uint32_t>& eligible);

}  // namespace Zandrel
