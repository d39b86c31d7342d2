// Segment variants: the functions of the home compile that must be compiled again for another
// address segment (KUSEG, KSEG0, KSEG1 reach one physical word, but a body bakes its segment into
// links and PCs), the image view such a compile translates, and the re-keying of the configured
// sites into a variant's segment or, for an overlay compile, into the image's own segment.
#pragma once

#include "codegen_config.h"
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zandrel {

struct SegmentVariantPlan {
    std::uint32_t segment = 0;         // top three bits only
    std::vector<Function> functions;   // moved into the segment, ascending by start
    std::vector<std::uint32_t> seeds;  // every seed of this segment, in input order
    std::vector<std::pair<std::uint32_t, std::string>> rejected;  // (seed, reason), in input order
};

// One plan per segment named by a seed, ascending by segment: the functions starting at the
// seeds' home PCs (or owning them as continuations), closed over direct control-flow edges and
// alias groups, copied into the segment.
std::vector<SegmentVariantPlan> plan_segment_variants(
    const PS1Executable& image, const std::vector<Function>& functions,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs,
    const std::map<std::uint32_t, std::uint32_t>& continuation_owner,
    const std::vector<std::uint32_t>& seeds);

// A deep copy of the image with its load address and entry PC moved into the segment.
PS1Executable segment_view(const PS1Executable& image, std::uint32_t segment);

// Addresses outside the graph's blocks that its blocks reach directly, ascending and unique.
std::vector<std::uint32_t> direct_successors(const ControlFlowGraph& graph);

// The configuration with every site that names the image's text in its link segment moved into
// the segment; a variant compile runs no mid-function split pre-pass.
CodeGenConfig rebase_codegen_config(const CodeGenConfig& config, const PS1Executable& image,
                                    std::uint32_t segment);

// The configuration with every site that names the image's text (in any segment mapping physical
// memory) written in the image's own segment.
CodeGenConfig overlay_codegen_config(const CodeGenConfig& config, const PS1Executable& image);

}  // namespace Zandrel
