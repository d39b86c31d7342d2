// state.toml of the mods root: the user's package and feature selections.
#include "fuzz_support.h"
#include "mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz::write_input("state.toml", data, size);
    ZandrelV4::ModPackageManager manager(fuzz::scratch_dir());
    std::string error;
    if (manager.load_state(&error)) {
        // What loads must save again: the saved text goes to the same scratch file.
        (void)manager.save_state(&error);
    }
    return 0;
}
