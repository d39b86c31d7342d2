// manifest.toml of a mod package: package keys, features, options, constraints, requirements,
// patches (literal, value and sparse), overlays, plug-ins and derived discs.
#include "fuzz_support.h"
#include "mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::write_input("manifest.toml", data, size);
    ZandrelV4::ModPackage package;
    std::string error;
    // The reader reports every refusal through its result; it must never throw or crash.
    (void)ZandrelV4::ModPackageManager::read_manifest(path, package, &error);
    return 0;
}
