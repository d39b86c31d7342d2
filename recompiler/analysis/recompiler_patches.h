// Recompiler patches: merges the [[recompiler.patch]] lists of several configuration files without
// conflicts and rewrites the loaded image's words before any analysis, checking that each site
// still holds the expected word (a wrong game revision or a stale patch is refused).
#pragma once

#include "ps1_exe.h"
#include "recompiler_tables.h"

#include <cstdint>
#include <vector>

namespace Zandrel {

using ZandrelV4::RecompilerPatch;

// Appends the source entries not already present; throws std::runtime_error on a conflict.
void merge_recompiler_patches(std::vector<RecompilerPatch>& destination,
                              const std::vector<RecompilerPatch>& source);

// Rewrites the image's text in list order. Sites outside the image are skipped; a site holding
// another word than `expected` throws unless tolerate_mismatch (overlay compiles) skips it.
void apply_recompiler_patches_to_executable(PS1Executable& exe,
                                            const std::vector<RecompilerPatch>& patches,
                                            bool tolerate_mismatch);

// The word a patched image would hold at address, for a word not taken from an image.
std::uint32_t apply_recompiler_patch(const std::vector<RecompilerPatch>& patches,
                                     std::uint32_t address, std::uint32_t word,
                                     bool tolerate_mismatch);

}  // namespace Zandrel

// The configuration records live in ZandrelV4; the operations are found there too.
namespace ZandrelV4 {
using Zandrel::apply_recompiler_patch;
using Zandrel::apply_recompiler_patches_to_executable;
using Zandrel::merge_recompiler_patches;
}  // namespace ZandrelV4
