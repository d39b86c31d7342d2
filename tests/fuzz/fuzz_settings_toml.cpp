// settings.toml: the user's settings, where every key is optional and a bad file is flagged.
#include "fuzz_support.h"
#include "user_settings.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("settings.toml", data, size);
    try {
        (void)ZandrelV4::load_user_settings(path);
    } catch (const std::exception&) {
        // A refused file is a correct answer; only crashes, hangs and sanitizer reports count.
    }
    return 0;
}
