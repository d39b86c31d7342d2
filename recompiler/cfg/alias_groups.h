// Alias groups: interior entries of an already discovered function (its host) become Function
// records of their own that share the host's code, each listing every entry of its group, so that
// control-flow analysis walks them from the host and the generator emits one body per group.
#pragma once

#include "function_discovery.h"

#include <cstdint>
#include <vector>

namespace Zandrel {

struct AliasEntry {
    std::uint32_t entry = 0;  // interior entry address, word-aligned, inside the host
    std::uint32_t host = 0;   // start of the host function
    std::uint32_t end = 0;    // exclusive end of the code the alias covers
};

// Appends one Function per alias entry to result.functions, hosts in ascending order and, within a
// host, in collection order. Existing records are left as they are.
void materialize_alias_groups(FunctionAnalysisResult& result,
                              const std::vector<AliasEntry>& aliases);

}  // namespace Zandrel
