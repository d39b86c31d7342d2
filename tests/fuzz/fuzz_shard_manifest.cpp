// A shard manifest (.ranges) from the overlay cache: functions, ranges, segment, pair id,
// provenance and digest. Accepted whole or not at all: an accepted manifest's every record passes
// the structural check, a refused one leaves no records.
#include <cstdlib>

#include "psx_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PsxOverlayManifest m;
    const int ok = psx_overlay_manifest_parse_text(reinterpret_cast<const char*>(data), size, &m);
    if (ok) {
        if (m.count <= 0 || !m.funcs) std::abort();
        for (int i = 0; i < m.count; ++i)
            if (!man_structurally_valid(&m.funcs[i])) std::abort();
    } else if (m.count != 0 || m.funcs) {
        std::abort();
    }
    psx_overlay_manifest_free(&m);
    return 0;
}
