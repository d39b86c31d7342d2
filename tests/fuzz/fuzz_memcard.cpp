// Memory-card files: the launcher's summary of a card file, and a card bound to a slot, read
// sector by sector as the serial port does. Nothing here writes a sector, so a loader or flush that
// rewrites the file is caught by the size check below. With ZANDREL_FUZZ_SEEDS_OUT set, start-up
// writes a freshly formatted card there as the corpus's seed.
#include "fuzz_support.h"

extern "C" {
#include "memcard_files.h"
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* out = std::getenv("ZANDREL_FUZZ_SEEDS_OUT")) {
        std::vector<uint8_t> card(MEMCARD_BYTES);
        memcard_format(card.data());
        const std::string path = std::string(out) + "/formatted.mcd";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(card.data(), 1, card.size(), f) != card.size() || std::fclose(f) != 0)
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("card.mcd", data, size);
    MemcardSummary summary{};
    (void)memcard_summary_path(path.c_str(), &summary);
    if (memcard_rebind_path(0, path.c_str()) == 0 && (memcard_reload_bound(), memcard_is_present(0))) {
        uint8_t sector[128];
        for (uint32_t s : {0u, 1u, 15u, 63u, MEMCARD_SECTORS - 1, MEMCARD_SECTORS})
            (void)memcard_read_sector(0, s, sector);
    }
    memcard_flush_all();
    // Loading and flushing an untouched card never changes the file.
    if (std::filesystem::file_size(path) != size)
        std::abort();
    return 0;
}
