// CUE sheets: the input is the sheet; beside it lie a small raw data track ("track01.bin",
// with a volume and SYSTEM.CNF) and an audio track ("track02.bin") that the sheet may name.
#include "cue_sheet.h"
#include "fuzz_disc_walk.h"
#include "fuzz_support.h"

#include <cstring>
#include <vector>

namespace {

// A raw mode-2 track of 24 sectors: sync and header on every sector, a primary volume descriptor
// at 16 whose root directory (sector 18) holds SYSTEM.CNF (sector 19).
std::vector<uint8_t> make_data_track() {
    const size_t raw = PS1::ISOReader::kRawSectorSize;
    std::vector<uint8_t> bin(24 * raw, 0);
    for (size_t s = 0; s < 24; ++s) {
        uint8_t* p = &bin[s * raw];
        p[0] = 0;
        std::memset(p + 1, 0xFF, 10);
        p[11] = 0;
        p[15] = 2;
    }
    auto user = [&](size_t s) { return &bin[s * raw + 24]; };
    auto both32 = [](uint8_t* f, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            f[i] = uint8_t(v >> (8 * i));
            f[7 - i] = uint8_t(v >> (8 * i));
        }
    };
    auto record = [&](uint8_t* r, const char* name, uint8_t name_len, uint32_t lba, uint32_t size, bool dir) {
        r[0] = uint8_t(33 + name_len + ((33 + name_len) & 1));
        both32(r + 2, lba);
        both32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = name_len;
        std::memcpy(r + 33, name, name_len);
        return r + r[0];
    };
    uint8_t* pvd = user(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "FUZZ", 4);
    record(pvd + 156, "\0", 1, 18, 2048, true);
    user(17)[0] = 255;
    std::memcpy(user(17) + 1, "CD001", 5);
    uint8_t* r = user(18);
    r = record(r, "\0", 1, 18, 2048, true);
    r = record(r, "\1", 1, 18, 2048, true);
    const char cnf[] = "BOOT = cdrom:\\SLUS_000.00;1\r\n";
    record(r, "SYSTEM.CNF;1", 12, 19, sizeof cnf - 1, false);
    std::memcpy(user(19), cnf, sizeof cnf - 1);
    return bin;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_tracks_written = [] {
        const std::vector<uint8_t> track = make_data_track();
        fuzz::write_input("track01.bin", track.data(), track.size());
        const std::vector<uint8_t> audio(8 * PS1::ISOReader::kRawSectorSize, 0x11);
        fuzz::write_input("track02.bin", audio.data(), audio.size());
        return true;
    }();
    (void)s_tracks_written;
    const auto sheet = fuzz::write_input("disc.cue", data, size);
    const ZandrelV4::CueSheet cue = ZandrelV4::parse_cue_sheet(sheet);
    (void)cue.usable();
    (void)cue.data_file_index();
    fuzz::walk_disc(sheet);
    return 0;
}
