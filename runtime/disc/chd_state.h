// The CHD side of PS1::ISOReader, shared by its mount and read files: the open libchdr handle,
// the one decompressed hunk kept between reads, and the LBA span table built from the metadata.
#pragma once

#include "iso_reader.h"

#include <libchdr/chd.h>

#include <vector>

namespace PS1 {

// Every CD frame in a hunk: 2352 bytes of sector data, then 96 bytes of sub-code (unused).
constexpr uint32_t kCHDFrameSize = 2448;

struct CHDState {
    chd_file* file = nullptr;
    uint32_t hunk_size = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;   // -1: nothing cached
    uint32_t total_frames = 0;  // LBAs of the disc, gaps included
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;

    ~CHDState() {
        if (file != nullptr) chd_close(file);
    }
};

// Opens and maps a CHD; null on any failure (the handle is closed again).
std::unique_ptr<CHDState> chd_mount(const std::string& path, std::vector<CDTrack>& tracks);

// One 2352-byte frame by disc LBA; audio frames come back as little-endian samples.
bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* out2352, CHDTrackMode* mode_out);

// Offset of the 2048 user-data bytes in a frame of that mode.
inline uint32_t chd_user_data_offset(CHDTrackMode mode) {
    return (mode == CHDTrackMode::Mode1 || mode == CHDTrackMode::Mode1Raw) ? 16u : 24u;
}

}  // namespace PS1
