// Widescreen and code-site detection: per-function detectors that find screen-extent cull tests,
// left-edge bltz cull companions and scrolling-backdrop column windows in a function's words, and
// the draw-distance clamp prefix. The CodeGenerator members (site_detect.cpp) wrap these.
#pragma once

#include "control_flow.h"
#include "ps1_exe.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zandrel {

// Prints message (which carries its own newline) to standard error and ends the tool with status 1:
// the fate of a configured site that does not hold the instruction the configuration promises.
[[noreturn]] void codegen_site_fatal(const std::string& message);

// The function's words [graph start, graph end) in steps of 4, unreadable words as 0; empty when
// start >= end or the function spans more than 0x40000 bytes.
std::vector<std::uint32_t> function_word_window(const PS1Executable& image,
                                                const ControlFlowGraph& graph);

// True when the function's blocks hold an SLTI/SLTIU against a screen width and one against a
// screen height (immediates taken unsigned).
bool screen_extent_cull_in(const PS1Executable& image, const ControlFlowGraph& graph,
                           const std::vector<std::uint32_t>& screen_w_imms,
                           const std::vector<std::uint32_t>& screen_h_imms);

// Addresses of the bltz words that are the left-edge companions of a width test: the test in the
// delay slot, or the split-sum form (addu d,a,b; bltz d; ... subu e,a,b; slti/sltiu e, width).
std::set<std::uint32_t> find_cull_bltz_sites(const PS1Executable& image,
                                             const ControlFlowGraph& graph,
                                             const std::vector<std::uint32_t>& screen_w_imms);

// Backdrop column windows: address -> (kind, window columns), kind 1 the start of the window and 2
// its end, found where a camera X read from scratchpad 0x1F800176 is divided by 80 (mult by
// 0x66666667, mfhi, sra 5) and two immediates are added to the quotient. At most 64 records.
std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> find_backdrop_windows(
    const PS1Executable& image, const ControlFlowGraph& graph);

}  // namespace Zandrel
