// Full emission of one BIOS image: FullFunctionEmitter turns the discovery result into the
// "<stem>_full.c" image file (one C function per guest function, stubs, continuation wrappers,
// segment variants) and the "<stem>_dispatch.c" file (tables, dispatcher, backend record).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bios_address_model.h"
#include "bios_config.h"
#include "bios_discovery.h"
#include "bios_seeds.h"

namespace ZandrelV4 {

// A resume point inside an emitted function.
struct ContinuationLabel {
    uint32_t addr = 0;          // walked (ROM) address of the labelled instruction
    uint32_t dispatch_key = 0;  // normalize(addr), or the runtime PC inside a segment variant
    uint32_t func_key = 0;      // key of the function holding the label
};

// (exact PC, symbol) row of segment_variant_table.
using VariantRow = std::pair<uint32_t, std::string>;

// What emit() returns and the driver prints.
struct EmissionSummary {
    uint32_t emitted = 0;
    uint32_t skipped = 0;
    uint32_t interpreted = 0;
    uint32_t instructions = 0;
    uint32_t dispatch_entries = 0;
    std::vector<std::pair<uint32_t, std::string>> skipped_functions;      // (entry, reason)
    std::vector<std::pair<uint32_t, std::string>> interpreted_functions;  // (entry, reason)
    uint32_t variant_functions = 0;
    uint32_t variant_rows = 0;
};

class FullFunctionEmitter {
  public:
    // Process-wide inputs; the driver sets both before emit(). The model outlives the run.
    static void set_address_model(const BiosAddressModel* model);
    static void set_bios_profile(const BiosConfig* profile);  // may be null
    // Symbol prefix ("<stem>_"); emit() sets it from the stem. Exposed for direct
    // emit_function/emit_dispatch callers (tests).
    static void set_symbol_prefix(const std::string& prefix);

    // Writes "<out_dir>/<stem>_full.c" and "<out_dir>/<stem>_dispatch.c" (and the skipped /
    // interpreted JSON lists when not empty; an empty list removes a stale one) through
    // write_file_if_changed. Throws std::runtime_error for an unusable stem or folder, an
    // install slot covering an entry, a bad segment-variant seed, an unemittable ROM-resident
    // function, or a failed write.
    static EmissionSummary emit(const std::vector<uint8_t>& rom, uint32_t rom_base,
                                uint32_t rom_last, const DiscoveryResult& discovery,
                                const std::string& sha256, const std::string& out_dir,
                                const std::string& out_stem,
                                const std::vector<BiosVectorTable>& vectors,
                                const std::vector<BiosAlias>& aliases,
                                const std::vector<BiosSegmentVariantSeed>& variant_seeds);

    // Appends one function's C text to out and returns true, or returns false (refused) and
    // leaves out and labels as they were; err (may be null) receives the reason (a load-delay
    // case, a patch range across a delay boundary).
    // A word the translator refuses raises the guest's reserved-instruction exception.
    static bool emit_function(std::string& out, const DiscoveredFunction& fn,
                              const FunctionDiscovery::SingleFunctionResult& walk,
                              const std::set<uint32_t>& entry_keys, const std::vector<uint8_t>& rom,
                              uint32_t rom_base, uint32_t rom_last,
                              std::vector<ContinuationLabel>& labels,
                              const std::set<uint32_t>& extra_leaders,
                              std::vector<ContinuationLabel>& cross_labels, std::string* err);

    // Appends the whole dispatch file text to out.
    static void emit_dispatch(std::string& out, const DiscoveryResult& discovery,
                              const std::set<uint32_t>& keys,
                              const std::map<uint32_t, ContinuationLabel>& continuations,
                              const std::string& sha256, const std::vector<uint8_t>& rom,
                              uint32_t rom_base, const std::vector<BiosVectorTable>& vectors,
                              const std::vector<BiosAlias>& aliases,
                              const std::vector<VariantRow>& variant_rows);

    static uint32_t normalize_address(uint32_t addr);
    // Little-endian word at offset; the caller checks the bound.
    static uint32_t read_u32_le(const std::vector<uint8_t>& image, uint32_t offset);
    // The model set above; throws std::runtime_error when none is set.
    static const BiosAddressModel& addr_model();
};

// True when stem is a C identifier ([A-Za-z_][A-Za-z0-9_]*): it prefixes every exported symbol
// and names the output files.
bool bios_stem_is_c_identifier(const std::string& stem);

}  // namespace ZandrelV4
