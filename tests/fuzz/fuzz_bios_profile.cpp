// BIOS profiles (bios/*.toml): the profile reader and the address model validated from it, then
// the model's address queries over the edges of every window it accepted.
#include "bios_address_model.h"
#include "bios_config.h"
#include "fuzz_support.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("bios.toml", data, size);
    try {
        const ZandrelV4::BiosConfig config = ZandrelV4::load_bios_config(path);
        const ZandrelV4::BiosAddressModel model = ZandrelV4::BiosAddressModel::from_config(config);
        for (const auto& copy : model.copies) {
            const uint32_t size = copy.rom_hi - copy.rom_lo;
            for (uint32_t a : {copy.ram_lo, copy.ram_lo + size - 4, copy.ram_lo + size, copy.rom_lo,
                               copy.rom_hi}) {
                (void)model.normalize(a);
                (void)model.ram_alias_to_rom(a);
                (void)model.runtime_pc(a);
                (void)model.rom_to_ram_phys(a);
                (void)model.relocate_j_target(a, a + 8);
                (void)model.remap_relocated_j_target(a, a);
            }
        }
        (void)model.emit_normalize_c();
        (void)model.emit_key_home_pc_c(0x80000000u);
    } catch (const std::exception&) {
        // A refused file is a correct answer.
    }
    return 0;
}
