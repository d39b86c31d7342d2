// What start-up and the CD-ROM model do with a disc image: mount it, walk ISO9660 (root and one
// level of folders), read every file and SYSTEM.CNF, read raw and cooked sectors at the track
// starts, then identify it. Shared by the disc-image, ISO9660, CUE and CHD targets.
#pragma once

#include "disc_identity.h"
#include "iso_reader.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

inline void walk_disc(const std::filesystem::path& path) {
    {
        PS1::ISOReader reader;
        if (reader.Open(path.string())) {
            std::vector<uint8_t> buffer(64 * 1024);
            uint8_t raw[PS1::ISOReader::kRawSectorSize];
            uint8_t cooked[PS1::ISOReader::kUserSectorSize];
            for (int t = 1; t <= reader.TrackCount() && t <= 8; ++t) {
                reader.ReadRawSector(reader.TrackStartLBA(t), raw);
                reader.ReadSector(reader.TrackStartLBA(t), cooked);
                (void)reader.TrackPregapLBA(t);
                (void)reader.TrackIsAudio(t);
            }
            const uint32_t count = reader.GetSectorCount();
            if (count) {
                reader.ReadSector(count - 1, cooked);
                reader.ReadRawSector(count, raw);
            }
            int files = 0;
            for (const PS1::ISOFileEntry& e : reader.ListFiles("/")) {
                if (++files > 64) break;
                if (e.name == "." || e.name == "..") continue;
                if (e.is_directory) {
                    for (const PS1::ISOFileEntry& inner : reader.ListFiles(e.name))
                        if (!inner.is_directory && inner.name != "." && inner.name != "..")
                            reader.ReadFile(e.name + "/" + inner.name, buffer.data(),
                                            buffer.size());
                } else {
                    reader.ReadFile(e.name, buffer.data(), buffer.size());
                    (void)reader.GetFileSize(e.name);
                }
            }
            const uint64_t n = reader.ReadFile("SYSTEM.CNF", buffer.data(), buffer.size());
            if (n && n <= buffer.size())
                (void)ZandrelV4::disc_identity_detail::scan_boot_serial(buffer.data(), size_t(n));
        }
    }
    ZandrelV4::DiscIdentity id =
        ZandrelV4::identify_disc(path, "SLUS-00000", 0x12345678u, true, true, nullptr);
    ZandrelV4::NetplayDiscExpect expect;
    expect.require_cue = true;
    expect.required_tracks = 2;
    expect.check_leadout = true;
    ZandrelV4::apply_netplay_disc_expect(id, expect);
}

}  // namespace fuzz
