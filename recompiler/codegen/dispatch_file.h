// Game dispatch file "<exe name>_dispatch.c": the table of every re-enterable guest PC of the home
// compile and its segment variants, their code ranges, an optional dense index and the lookup,
// validity, dispatch and entry-test functions the runtime calls. Built whole as one string and
// checked before the driver writes anything.
#pragma once

#include "code_generator.h"
#include "ps1_exe.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Zandrel {

// One compile to expose: its generator (read for link_segment, cps_mode and continuation_owner;
// not owned, must outlive the call) and the PCs that get an entry row, each the start of one of
// that compile's functions whose body is "func_XXXXXXXX".
struct GameDispatchUnit {
    const CodeGenerator* generator = nullptr;
    std::set<std::uint32_t> entries;
};

// One row of the dispatch table.
struct DispatchRecord {
    std::uint32_t source_pc = 0;  // the PC as the unit names it (entry or continuation)
    std::uint32_t addr = 0;       // the full PC the row matches
    std::uint32_t resume_pc = 0;  // stored into cpu->pc before the body runs in CPS; 0 for an entry
    std::uint32_t function = 0;   // start of the function whose body serves the row
    std::uint32_t range_index = 0;  // the row's slice of the code-range table
    std::uint32_t range_count = 0;
};

// The whole file from the units (home compile first, then the segment variants in compile order),
// the home image and the code-range manifest of all units. On success out receives the text and
// true is returned; on failure error receives the cause and out is left untouched.
bool emit_game_dispatch(const std::vector<GameDispatchUnit>& units, const PS1Executable& exe,
                        const std::string& ranges_manifest, std::string& out, std::string& error);

// Single-compile form: one unit from the generator and a copy of the entries.
bool emit_game_dispatch(const CodeGenerator& generator, const PS1Executable& exe,
                        const std::set<std::uint32_t>& entries, const std::string& ranges_manifest,
                        std::string& out, std::string& error);

}  // namespace Zandrel
