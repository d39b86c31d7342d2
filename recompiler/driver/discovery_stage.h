// Discovery stage of zandrel-game: reads the seeds file, runs whole-image discovery (iterated over
// code pointers and seeds) or exact-entry discovery from classified roots, collects the alias
// entries, materialises alias groups and builds every function's control-flow graph.
#pragma once

#include "alias_groups.h"
#include "command_line.h"
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"
#include "seeds_file.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace Zandrel {

inline constexpr int kMaxDiscoveryIterations = 6;

struct DiscoveryOutput {
    SeedLists seeds;
    FunctionAnalysisResult result;  // functions, alias-group members appended
    std::map<std::uint32_t, ControlFlowGraph> graphs;
};

// The whole-image loop: discovery repeated while code pointers and seeds add forced entries.
FunctionAnalysisResult discover_whole_image(const PS1Executable& exe, const SeedLists& seeds,
                                            std::vector<AliasEntry>& aliases,
                                            std::FILE* out = stdout);

// The exact-entry path: root classification, exact-entry discovery and the interior, hosted and
// absorbed alias entries.
FunctionAnalysisResult discover_exact_entries(const PS1Executable& exe, const SeedLists& seeds,
                                              bool reachable, std::vector<AliasEntry>& aliases,
                                              std::FILE* out = stdout);

// The whole stage. False after a seeds-file error line: the run ends with exit status 1.
bool run_discovery_stage(const PS1Executable& exe, const RunOptions& options,
                         DiscoveryOutput& output, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace Zandrel
