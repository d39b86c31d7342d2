// Code-range manifest: which guest bytes each translated function was compiled from, as the text
// file "<exe name>_full.ranges" (F lines per function, R lines per merged range, virtual addresses).
// Built here for CodeGenerator::generate_ranges_manifest; read back by the game dispatch emitter.
#pragma once

#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zandrel {

inline constexpr const char* kCodeRangeManifestHeader =
    "# zandrel overlay code-range manifest v1\n"
    "# F <entry>   one per function (virtual entry address)\n"
    "# R <lo> <len>  one per coalesced code range (hex, virtual)\n";

// (first address, length in bytes)
using CodeRange = std::pair<std::uint32_t, std::uint32_t>;

// The merged code ranges of one function's graph, ascending; empty when no block lies in the image
// (blocks are cut at the image end, load address + text size).
std::vector<CodeRange> function_code_ranges(const PS1Executable& image,
                                            const ControlFlowGraph& graph);

// The whole manifest: the three header lines, then per function of the list (in list order) that
// has a graph and at least one range, its F line and R lines.
std::string build_code_range_manifest(const PS1Executable& image,
                                      const std::vector<Function>& functions,
                                      const std::map<std::uint32_t, ControlFlowGraph>& graphs);

// Reads a manifest back: entry -> its (lo, len) pairs in file order. An F line creates an empty
// list (an existing one is kept); an R line is added to the current entry when that entry is
// nonzero and the length is nonzero; every other line, and any line that does not parse, is skipped.
std::map<std::uint32_t, std::vector<CodeRange>> parse_code_range_manifest(std::string_view text);

}  // namespace Zandrel
