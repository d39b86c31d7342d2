// game.toml: every table the game program and the recompilers read, recompiler patch lists and
// site tables among them.
#include "fuzz_support.h"
#include "game_config.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("game.toml", data, size);
    try {
        (void)ZandrelV4::load_game_config(path);
    } catch (const std::exception&) {
        // A refused file is a correct answer; only crashes, hangs and sanitizer reports count.
    }
    return 0;
}
