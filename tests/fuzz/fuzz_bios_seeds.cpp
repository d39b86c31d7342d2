// The BIOS recompiler's seeds.json scanner and the split of copy-window seeds into variants under
// the retail profile's address model.
#include "bios_address_model.h"
#include "bios_config.h"
#include "bios_seeds.h"
#include "fuzz_support.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ZandrelV4::BiosAddressModel s_model = ZandrelV4::BiosAddressModel::from_config(
        ZandrelV4::load_bios_config(ZANDREL_SOURCE_DIR "/bios/SCPH1001.toml"));
    const auto path = fuzz::write_input("seeds.json", data, size);
    try {
        std::vector<ZandrelV4::Seed> seeds = ZandrelV4::load_seeds(path);
        (void)ZandrelV4::split_segment_variant_seeds(seeds, s_model);
    } catch (const std::exception&) {
        // A refused file is a correct answer.
    }
    return 0;
}
