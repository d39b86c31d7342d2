// The machine's memory brought up over a blank BIOS image (all zero bytes) written into a test's
// folder: what the tests of guest-memory access from the mod runtime start from.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "psx_memory.h"

namespace mod_runtime_test {

inline void init_memory_with_blank_bios(const std::filesystem::path& dir) {
    const std::filesystem::path bios = dir / "bios.bin";
    std::ofstream(bios, std::ios::binary) << std::string(PSX_BIOS_ROM_BYTES, '\0');
    psx_ram_reset_size_request();
    memory_init(bios.c_str());
}

}  // namespace mod_runtime_test
