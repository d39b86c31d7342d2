// CHD images through the CHD mount (hunk map, track metadata) and the same walk as other discs.
#include "fuzz_disc_walk.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::walk_disc(fuzz::write_input("disc.chd", data, size));
    return 0;
}
