// Generation and output stage of zandrel-game: builds the compile configuration from the driver's
// site tables and hands the discovered functions and graphs to the code generator, which writes
// the declarations header, the shards (or the overlay monolith), the ranges manifest and the
// dispatch file through write_file_if_changed.
#pragma once

#include "command_line.h"
#include "compile_config.h"
#include "discovery_stage.h"
#include "ps1_exe.h"

#include <cstdio>

namespace Zandrel {

// Returns the run's exit status.
int run_generation_stage(const PS1Executable& exe, const RunOptions& options,
                         const ConfiguredSites& sites, const DiscoveryOutput& discovery,
                         std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace Zandrel
