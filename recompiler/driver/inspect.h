// Reports of zandrel-game: the --inspect listing (disassembly at the entry point and the mnemonic
// frequency table, in the project's own disassembly), the function analysis summary after
// discovery, and the control-flow summary with one example graph.
#pragma once

#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace Zandrel {

void print_inspect_listing(const PS1Executable& exe, std::FILE* out = stdout);

void print_function_summary(const PS1Executable& exe, const std::vector<Function>& functions,
                            std::FILE* out = stdout);

// Throws std::out_of_range when the first function has no graph.
void print_control_flow_summary(const std::vector<Function>& functions,
                                const std::map<std::uint32_t, ControlFlowGraph>& graphs,
                                std::FILE* out = stdout);

}  // namespace Zandrel
