// CHD images for PS1::ISOReader: the track metadata (CHT2, or the older CHTR) mapped onto disc
// LBAs, and frame reads through a one-hunk cache so sequential reads decompress each hunk once.
#include "chd_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace PS1 {
namespace {

struct ModeName {
    const char* type;
    CHDTrackMode mode;
};

constexpr ModeName kModeNames[] = {
    {"MODE1", CHDTrackMode::Mode1},
    {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},
    {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
    {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},
    {"AUDIO", CHDTrackMode::Audio},
};

// Matching is exact and case-sensitive. A type outside the table leaves mode unset and returns
// false, which makes chd_mount refuse the image.
bool mode_from_type(const char* type, CHDTrackMode& mode) {
    for (const ModeName& m : kModeNames)
        if (std::strcmp(type, m.type) == 0) {
            mode = m.mode;
            return true;
        }
    return false;
}

// The metadata entry of one track as text; 1 found, 0 not found, -1 error.
int track_metadata(chd_file* file, uint32_t tag, uint32_t index, char (&text)[256]) {
    // Zeroing all 256 bytes and asking for at most 255 keeps the text terminated for sscanf,
    // however long the entry is.
    std::memset(text, 0, sizeof text);
    uint32_t result_len = 0;
    chd_error err = chd_get_metadata(file, tag, index, text, 255, &result_len, nullptr, nullptr);
    if (err == CHDERR_NONE) return 1;
    return err == CHDERR_METADATA_NOT_FOUND ? 0 : -1;
}

constexpr uint64_t kMaxLba = std::numeric_limits<uint32_t>::max();

}  // namespace

// Any early return drops the half-built state, and the caller's tracks are written only once the
// whole table has been accepted.
std::unique_ptr<CHDState> chd_mount(const std::string& path, std::vector<CDTrack>& tracks) {
    auto chd = std::make_unique<CHDState>();
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd->file) != CHDERR_NONE) {
        chd->file = nullptr;
        return nullptr;
    }
    const chd_header* header = chd_get_header(chd->file);
    // Hunks must hold a whole number of frames, since read_chd_raw finds a frame by dividing by
    // frames_per_hunk; a size of zero would make that a division by zero.
    if (header == nullptr || header->hunkbytes == 0 || header->hunkbytes % kCHDFrameSize != 0)
        return nullptr;
    chd->hunk_size = header->hunkbytes;
    chd->frames_per_hunk = header->hunkbytes / kCHDFrameSize;
    try {
        chd->hunk.assign(chd->hunk_size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;  // a header claiming absurd hunks is a bad image, not a crash
    }
    // No hunk has the number -1, so the first read cannot mistake the zeroed buffer for hunk 0.
    chd->cached_hunk = -1;

    std::vector<CDTrack> found;
    // next_lba counts disc positions and next_frame counts frames stored in the CHD. They drift
    // apart: a pregap that is not stored advances only the LBA, and padding advances only the
    // frame. After a first track of 1001 frames without a pregap, they are 1001 and 1004.
    uint64_t next_lba = 0;    // L
    uint64_t next_frame = 0;  // F
    for (uint32_t i = 0; i < 99; ++i) {
        char text[256];
        char type[64] = {0}, subtype[64] = {0}, pgtype[64] = {0}, pgsub[64] = {0};
        int number = 0, frames = 0, pregap = 0, postgap = 0;
        int got = track_metadata(chd->file, CDROM_TRACK_METADATA2_TAG, i, text);
        if (got < 0) return nullptr;
        if (got == 1) {
            if (std::sscanf(text,
                            "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                            "PGSUB:%63s POSTGAP:%d",
                            &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) < 8)
                return nullptr;
        } else {
            // The older tag is tried only when the newer one is absent for this index. When both
            // are absent, the track list has ended.
            got = track_metadata(chd->file, CDROM_TRACK_METADATA_TAG, i, text);
            if (got < 0) return nullptr;
            if (got == 0) break;
            if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type,
                            subtype, &frames) < 4)
                return nullptr;
            pregap = 0;
        }
        CHDTrackMode mode;
        // Tracks must be numbered 1, 2, 3 and so on without holes, matching the metadata index.
        if (number != int(i) + 1 || frames <= 0 || !mode_from_type(type, mode)) return nullptr;

        const uint64_t gap_start = next_lba;
        uint64_t stored = 0;
        if (pregap > 0) {
            // A leading V in PGTYPE marks a stored pregap. Take next_lba 1000, PREGAP 150 and
            // FRAMES 500: if stored, the track starts at 1150 and ends before 1500; if not, LBAs
            // 1000 to 1149 become a span without data, the track also starts at 1150, and it ends
            // before 1650.
            if (pgtype[0] == 'V' || pgtype[0] == 'v') {
                // The pregap's frames are part of the track's own data.
                stored = std::min<uint64_t>(uint64_t(pregap), uint64_t(frames));
            } else {
                chd->spans.push_back({uint32_t(next_lba), uint32_t(pregap), 0, mode, false});
                next_lba += uint64_t(pregap);
            }
        }
        // The sum is 64-bit and already includes an unstored pregap, so this one check keeps the
        // 32-bit LBAs below from wrapping.
        if (next_lba + uint64_t(frames) > kMaxLba) return nullptr;
        chd->spans.push_back({uint32_t(next_lba), uint32_t(frames), next_frame, mode, true});
        found.push_back({number, mode == CHDTrackMode::Audio, uint32_t(next_lba + stored),
                         uint32_t(gap_start)});
        next_lba += uint64_t(frames);
        // Each track's frames are padded to a multiple of 4 in the CHD.
        next_frame = (next_frame + uint64_t(frames) + 3) & ~uint64_t(3);
    }
    if (found.empty()) return nullptr;
    chd->total_frames = uint32_t(next_lba);
    tracks = std::move(found);
    return chd;
}

// Fails for an LBA outside the spans or a hunk that cannot be read. ReadSector asks for the mode
// to locate the user data within the frame; ReadRawSector passes null.
bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* out2352, CHDTrackMode* mode_out) {
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : chd.spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.frame_count) {
            span = &s;
            break;
        }
    if (span == nullptr) return false;
    if (mode_out != nullptr) *mode_out = span->mode;
    // An unstored pregap has no frames in the file, so it reads as zeros.
    if (!span->data_present) {
        std::memset(out2352, 0, ISOReader::kRawSectorSize);
        return true;
    }
    // With 8 frames per hunk, frame 21 is slot 5 of hunk 2.
    const uint64_t frame = span->first_frame + (lba - span->first_lba);
    const uint64_t hunk = frame / chd.frames_per_hunk;
    const uint32_t slot = uint32_t(frame % chd.frames_per_hunk);
    // cached_hunk is a signed 32-bit number, so a larger hunk could not be remembered correctly.
    if (hunk > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    if (chd.cached_hunk != int32_t(hunk)) {
        if (chd_read(chd.file, uint32_t(hunk), chd.hunk.data()) != CHDERR_NONE) {
            // The failed read may have overwritten part of the buffer, so the previously cached
            // hunk is no longer valid either.
            chd.cached_hunk = -1;  // the next read retries
            return false;
        }
        chd.cached_hunk = int32_t(hunk);
    }
    // Frames lie kCHDFrameSize apart in the hunk, but only the first kRawSectorSize bytes of one
    // are handed out.
    std::memcpy(out2352, chd.hunk.data() + size_t(slot) * kCHDFrameSize, ISOReader::kRawSectorSize);
    // The swap is done on the caller's copy. Swapping inside the cached hunk would reverse the
    // samples again on a repeated read.
    if (span->mode == CHDTrackMode::Audio) {
        // CHD keeps CD audio big-endian; the drive hands out little-endian samples.
        for (uint32_t i = 0; i + 1 < ISOReader::kRawSectorSize; i += 2)
            std::swap(out2352[i], out2352[i + 1]);
    }
    return true;
}

}  // namespace PS1
