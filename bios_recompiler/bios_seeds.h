// Discovery seeds of one BIOS image: the seeds.json reader (a small text scanner with fixed
// scanning rules, not a JSON parser) and the split that turns seeds naming copy-window code
// under a foreign address segment into segment-variant seeds for the emitter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bios_address_model.h"

namespace ZandrelV4 {

// One discovery seed: a known function entry (any segment accepted; normally KSEG1 ROM).
struct Seed {
    uint32_t address = 0;
    std::string label;
    std::string rationale;
};

// A seed that names copy-window bytes under another segment than the window runs in: the
// emitter compiles those bytes a second time for exact_pc.
struct BiosSegmentVariantSeed {
    uint32_t exact_pc = 0;  // the seed address as written
    uint32_t rom_addr = 0;  // KSEG1 address of the ROM bytes that run at exact_pc
    std::string label;
};

// Seeds of the "seeds" array in file order. Throws std::runtime_error ("cannot open seed file:
// ...", "no \"seeds\" key found in ...", "no \"seeds\" array found in ...", "no seeds found in
// ..."); an address text with no hexadecimal digit throws std::invalid_argument("stoul").
std::vector<Seed> load_seeds(const std::filesystem::path& path);

// Removes from seeds (kept in order) every seed a copy window claims and returns those as
// variants in seed order. Throws std::runtime_error for a claimed seed in a segment that maps no
// physical memory (KUSEG above 0x1FFFFFFF, KSEG2).
std::vector<BiosSegmentVariantSeed> split_segment_variant_seeds(std::vector<Seed>& seeds,
                                                                const BiosAddressModel& model);

}  // namespace ZandrelV4
