// ISO9660 structures without the bulk of a whole image: the input is the user data from sector 16
// (the primary volume descriptor) on, behind sixteen empty system-area sectors, as a cooked image.
#include "fuzz_disc_walk.h"
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t sector = PS1::ISOReader::kUserSectorSize;
    const size_t padded = (size + sector - 1) / sector * sector;
    std::vector<uint8_t> image(16 * sector + padded, 0);
    std::copy(data, data + size, image.begin() + 16 * sector);
    fuzz::walk_disc(fuzz::write_input("volume.iso", image.data(), image.size()));
    return 0;
}
