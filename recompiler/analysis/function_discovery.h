// Function discovery: the records every later stage reads (Function, FunctionAnalysisResult,
// AbsorbedAlias) and FunctionAnalyzer with its two modes, whole-image discovery (analyze) and
// exact-entry discovery from named roots (analyze_exact_entries, in exact_entry_discovery.cpp).
#pragma once

#include "ps1_exe.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zandrel {

// A call target proven to be an interior point of another function (exact-entry mode).
struct AbsorbedAlias {
    std::uint32_t entry = 0;
    std::uint32_t host_start = 0;
    std::uint32_t host_end = 0;
    std::uint32_t call_site = 0;  // a site inside the host's own body that calls entry
    bool via_register = false;    // that call is a proven constant jr or jalr
};

struct Function {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // exclusive
    std::uint32_t size = 0;
    bool has_prologue = false;
    bool has_jr_ra = false;
    std::uint32_t frame_size = 0;
    std::string name;  // "func_XXXXXXXX"
    bool is_data = false;
    std::uint32_t alias_host = 0;
    std::vector<std::uint32_t> group_entries;
    std::uint32_t producer_lo = 0;
    std::uint32_t producer_hi = 0;
};

struct FunctionAnalysisResult {
    std::vector<Function> functions;
    std::uint32_t instructions_scanned = 0;
    std::uint32_t jr_ra_count = 0;
    std::uint32_t prologue_count = 0;
    std::uint32_t call_discovered_count = 0;
    std::uint32_t strong_prologue_count = 0;
    std::uint32_t bios_thunk_count = 0;
    std::uint32_t continuation_count = 0;
    std::uint32_t pointer_table_count = 0;
    std::vector<AbsorbedAlias> absorbed_aliases;
    std::set<std::uint32_t> owned_addresses;
};

// Primary opcodes an R3000A program can hold; the rest mark data.
inline constexpr std::array<bool, 64> kPrimaryOpcodeValid = [] {
    std::array<bool, 64> valid{};
    for (int op = 0; op <= 16; ++op) valid[op] = true;
    for (int op : {18, 32, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 46, 48, 50, 56, 58})
        valid[op] = true;
    return valid;
}();

class FunctionAnalyzer {
  public:
    // Progress lines go to log (null: none); the analyzer keeps a reference to exe.
    explicit FunctionAnalyzer(const PS1Executable& exe, std::FILE* log = stdout);

    // Ignored outside [load address, analysis end); no alignment check.
    void add_forced_entry(std::uint32_t address);
    const std::vector<std::uint32_t>& forced_entries() const { return forced_entries_; }

    // Whole-image discovery: one complete pass.
    FunctionAnalysisResult analyze();

    // Exact-entry discovery from accepted roots, closed under proven direct calls.
    FunctionAnalysisResult analyze_exact_entries(
        const std::vector<std::uint32_t>& accepted_roots,
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& producer_ranges,
        const std::set<std::uint32_t>& cross_call_allows);

    // The function whole-image discovery makes of start when the next start is region_end: its
    // end from a walk of the instructions reachable from start (at most region_end) and whether
    // the range is data. last_return is the highest jr $ra attributed to start, when known.
    Function bound_function(std::uint32_t start, std::uint32_t region_end,
                            std::optional<std::uint32_t> last_return = std::nullopt) const;

    // Start of the function that the jr $ra at address belongs to.
    std::uint32_t find_function_start(std::uint32_t address) const;
    // A packed BIOS call stub (li X,0xA0/B0/C0; jr X; li $t1,n) at address.
    bool is_bios_dispatch_thunk(std::uint32_t address, std::uint32_t& jr_address) const;
    bool is_likely_data_section(std::uint32_t lo, std::uint32_t hi) const;

    static bool is_jr_ra(std::uint32_t word);
    static bool is_prologue(std::uint32_t word, int& frame_size);
    static bool is_epilogue(std::uint32_t word, int& frame_size);
    static bool is_valid_mips_word(std::uint32_t word);
    static bool is_branch_or_jump(std::uint32_t word);

  private:
    // A progress line; a null log keeps the analyzer silent.
    template <typename... Args>
    void say(fmt::format_string<Args...> format, Args&&... args) const {
        if (log_) fmt::print(log_, format, std::forward<Args>(args)...);
    }

    const PS1Executable& exe;
    std::vector<std::uint32_t> forced_entries_;
    std::FILE* log_;
};

}  // namespace Zandrel
