// Seeds file: the game project's list of extra function entries and the directives that steer
// discovery (interior entries, trusted roots, producer ranges, hosted interiors). Reading checks
// every line against the image, prints the summary, and yields the lists the discovery stage uses.
#pragma once

#include "ps1_exe.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zandrel {

struct VariantSeed {
    std::uint32_t address = 0;
    std::string kind;  // "interior", "dispatch_root", "call_root" or "entry"
};

struct SeedLists {
    std::vector<std::uint32_t> roots;          // the image's entry_pc, then every entry line
    std::vector<std::uint32_t> extra_entries;  // the entry lines alone
    std::vector<std::uint32_t> interior_seeds;
    std::set<std::uint32_t> dispatch_roots;
    std::set<std::uint32_t> call_roots;
    std::vector<VariantSeed> variant_seeds;  // this image's bytes named in another segment
    std::map<std::uint32_t, std::uint32_t> hosted_interiors;  // target -> host
    std::set<std::uint32_t> hosts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> producer_ranges;  // [lo, hi)
    std::set<std::uint32_t> cross_call_allows;
    std::uint32_t outside_count = 0;
};

inline constexpr std::size_t kMaxHostedInteriorTargets = 4096;
inline constexpr std::size_t kMaxHostedInteriorHosts = 512;

struct SeedsReadOptions {
    bool overlay = false;   // overlay compiles only warn about variant seeds
    bool required = false;  // named by game.toml: a file that cannot be opened is an error
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// The lists of a run without a seeds file: the entry point alone.
SeedLists initial_seed_lists(const PS1Executable& exe);

// Reads and checks the seeds file into lists. False after an "ERROR: " line has been printed:
// the run must then end with exit status 1 and write nothing.
bool read_seeds_file(const std::filesystem::path& path, const PS1Executable& exe,
                     const SeedsReadOptions& options, SeedLists& lists);

// Strict hexadecimal reader of hosted_interior: the whole token, below 2^32.
bool parse_hex_u32(const std::string& token, std::uint32_t& value);

}  // namespace Zandrel
