// Command line of zandrel-bios: the profile form (--config) and the positional forms (boot
// slice, --discover, --emit-full), the usage texts and exit codes, and run_emit_full, the run
// that checks the ROM, completes the seeds from the profile and hands discovery to the emitter.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bios_address_model.h"
#include "bios_config.h"

namespace ZandrelV4 {

inline constexpr int kBiosExitOk = 0;
inline constexpr int kBiosExitFailed = 1;
inline constexpr int kBiosExitUsage = 2;

// The long usage (standard output, for -h/--help) and the short one (standard error).
std::string bios_long_usage();
std::string bios_short_usage();

// The program: argv[0] is the program name. Exceptions below the command line become a
// "zandrel-bios: FATAL: " line and exit code 1.
int bios_main(int argc, const char* const* argv);

// Checks the ROM's digest against expected_sha256 (any letter case; empty skips the check),
// seeds discovery from the seeds file, the ROM-resident vector-table targets and the alias
// targets, discovers and emits. Returns 0, or 1 for a digest mismatch.
int run_emit_full(const std::filesystem::path& rom_path, const std::filesystem::path& out_dir,
                  const std::filesystem::path& seeds_path, const std::string& out_stem,
                  const BiosAddressModel& model, const std::string& expected_sha256,
                  const std::vector<BiosVectorTable>& vectors,
                  const std::vector<BiosAlias>& aliases);

}  // namespace ZandrelV4
