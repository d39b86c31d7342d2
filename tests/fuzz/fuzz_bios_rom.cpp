// BIOS ROM images as zandrel-bios first reads them: the strict loader (exact size), the digest the
// profile is checked against, and the boot-slice walk from the reset vector with its C text and
// reports. The input is the start of the image; the rest of the 512 KiB is zero.
#include "boot_slice.h"
#include "fuzz_support.h"
#include "rom_input.h"

#include <algorithm>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rom(ZandrelV4::kBiosImageSize, 0);
    std::copy(data, data + std::min(size, rom.size()), rom.begin());
    // An image of the input's own size first: only an exact 512 KiB file may load.
    try {
        (void)ZandrelV4::load_file_strict(fuzz::write_input("short.bin", data, size));
    } catch (const std::exception&) {}
    try {
        const std::vector<uint8_t> loaded =
            ZandrelV4::load_file_strict(fuzz::write_input("rom.bin", rom.data(), rom.size()));
        const std::string digest = ZandrelV4::sha256_hex(loaded);
        const ZandrelV4::WalkResult walk =
            ZandrelV4::BiosSliceWalker::walk(loaded, 0xBFC00000u, 0xBFC00000u, 4096);
        (void)ZandrelV4::boot_slice_covered_words(walk);
        (void)ZandrelV4::make_boot_slice_c(walk, digest, "rom.bin");
        (void)ZandrelV4::make_boot_slice_manifest_json(walk, "rom.bin", digest);
        (void)ZandrelV4::make_boot_slice_unsupported_json(walk);
    } catch (const std::exception&) {
        // A refused image is a correct answer.
    }
    return 0;
}
