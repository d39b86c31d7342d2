// The generation and output stage (see generation_stage.h). This build carries no code generator
// yet: the stage configures the compile, then stops with an error instead of claiming a
// successful run that wrote nothing.
#include "generation_stage.h"

#include <fmt/format.h>

namespace Zandrel {

int run_generation_stage(const PS1Executable& exe, const RunOptions& options, const ConfiguredSites& sites,
                         const DiscoveryOutput& discovery, std::FILE* out, std::FILE* err)
{
    const CompileConfig config = build_compile_config(sites, options.overlay);
    print_compile_config_report(config, out);
    std::fflush(out);
    fmt::print(err,
               "zandrel-game: FATAL: this build has no code generator; stopped after discovery of {} function(s). "
               "No output file was written to {}.\n",
               discovery.result.functions.size(), options.out_dir.string());
    (void)exe;
    return 1;
}

} // namespace Zandrel
