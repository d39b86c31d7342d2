// game_options.toml: the persisted option records with their sizes and ranges.
#include "fuzz_support.h"
#include "game_options.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("game_options.toml", data, size);
    try {
        for (const ZandrelV4::GameOption& o : ZandrelV4::load_game_options(path)) {
            // What the reader accepts, the host stores into guest RAM: it must be in range.
            if (o.size != 1 && o.size != 2) std::abort();
            if (o.has_range && (o.min > o.max || o.max >= (int64_t(1) << (8 * o.size))))
                std::abort();
        }
    } catch (const std::exception&) {
        // A refused file is a correct answer.
    }
    return 0;
}
