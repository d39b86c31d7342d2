// A single disc image (raw 2352-byte or cooked 2048-byte sectors, decided by the reader): the
// first byte picks the file's extension, the rest is the image.
#include "fuzz_disc_walk.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"disc.bin", "disc.iso", "disc.img"};
    fuzz::walk_disc(fuzz::write_input(kNames[data[0] % 3], data + 1, size - 1));
    return 0;
}
