// CUE sheets: the input is the sheet; beside it lie a small raw data track ("track01.bin",
// with a volume and SYSTEM.CNF) and an audio track ("track02.bin") that the sheet may name.
#include "cue_sheet.h"
#include "disc_image.h"
#include "fuzz_disc_walk.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

namespace {

// A raw mode-2 track of 24 sectors: a primary volume descriptor at 16 whose root directory
// (sector 18) holds SYSTEM.CNF (sector 19).
std::vector<uint8_t> make_data_track() {
    zandrel_test::IsoImage img(24);
    img.pvd("FUZZ", 18, 2048);
    const size_t off = img.dot_records(18, 2048, 18, 2048);
    const std::string cnf = "BOOT = cdrom:\\SLUS_000.00;1\r\n";
    img.record(off, "SYSTEM.CNF;1", 19, uint32_t(cnf.size()), false);
    img.put_data(19, std::vector<uint8_t>(cnf.begin(), cnf.end()));
    return zandrel_test::to_raw(img.bytes());
}

}  // namespace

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
