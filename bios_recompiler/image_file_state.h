// Working collections of one FullFunctionEmitter::emit call, shared by the image file's passes
// (image_file.cpp) and the segment variants (segment_variants.cpp). Internal to the emitter.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bios_emitter.h"

namespace ZandrelV4::emit_detail {

struct ImageEmitState {
    ImageEmitState(const std::vector<uint8_t>& image, uint32_t base, uint32_t last,
                   const DiscoveryResult& d)
        : rom(image), rom_base(base), rom_last(last), discovery(d) {}

    const std::vector<uint8_t>& rom;
    uint32_t rom_base = 0;
    uint32_t rom_last = 0;
    const DiscoveryResult& discovery;

    std::set<uint32_t> entry_keys;
    std::map<uint32_t, size_t> entry_index;                // entry_addr -> position
    std::map<uint32_t, uint32_t> next_entry;               // entry_addr -> walk limit
    std::map<uint32_t, uint32_t> owner;                    // instruction -> function key
    std::map<uint32_t, std::set<uint32_t>> cross_targets;  // function key -> jumped-into addresses
    std::set<uint32_t> keys;                               // dispatch_table rows from bodies
    std::string image;

    uint32_t limit_of(uint32_t entry) const {
        const auto it = next_entry.find(entry);
        return it != next_entry.end() ? it->second : rom_last + 1u;
    }
    FunctionDiscovery::SingleFunctionResult walk(uint32_t entry) const {
        return FunctionDiscovery::walk_function(rom, rom_base, rom_last, entry, limit_of(entry));
    }
    const std::set<uint32_t>& cross_targets_of(uint32_t key) const {
        static const std::set<uint32_t> none;
        const auto it = cross_targets.find(key);
        return it != cross_targets.end() ? it->second : none;
    }
};

// Plans and emits the variant bodies (after the main pass); appends their rows.
void emit_segment_variants(ImageEmitState& st, const std::vector<BiosSegmentVariantSeed>& seeds,
                           std::vector<ContinuationLabel>& variant_labels,
                           std::vector<VariantRow>& rows, EmissionSummary& summary);
// Variant continuation wrappers, then sorts all variant rows by exact PC.
void emit_variant_wrappers(ImageEmitState& st, const std::vector<ContinuationLabel>& variant_labels,
                           std::vector<VariantRow>& rows);

// C symbol of a dispatch row made from a body: a continuation wrapper or a function.
std::string row_symbol(uint32_t key, const std::map<uint32_t, ContinuationLabel>& continuations);
std::string cont_symbol(const ContinuationLabel& l);

}  // namespace ZandrelV4::emit_detail
