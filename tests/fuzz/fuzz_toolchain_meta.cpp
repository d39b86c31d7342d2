// A toolchain pack's halvex-toolchain.json. An accepted version is a plain, bounded name that the
// input carries verbatim as a quoted string; it is what ends up in the cache folder's name and on
// the setup screen.
#include <cstdlib>
#include <string>
#include <string_view>

#include "codegen_host_toolchain_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string v = ch_parse_pack_version(text, size);
    if (v.empty()) return 0;
    if (v.size() > kPackVersionMax) std::abort();
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && (i == 0 || (c != '.' && c != '-' && c != '_' && c != '+'))) std::abort();
    }
    if (std::string_view(text, size).find('"' + v + '"') == std::string_view::npos) std::abort();
    return 0;
}
