// Hand-made disc images for every suite: an ISO9660 volume assembled sector by sector (cooked
// 2048-byte sectors), a one-directory volume from a list of files, raw 2352-byte mode-2 frames,
// and a raw BIN written with the one-track CUE sheet that names it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zandrel_test {

using DiscBytes = std::vector<uint8_t>;

constexpr size_t kCookedSector = 2048;
constexpr size_t kRawSector = 2352;

// Bytes of a file's contents that differ from any other seed's.
inline DiscBytes pattern(uint32_t seed, size_t n) {
    DiscBytes b(n);
    uint32_t x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

// A cooked image assembled sector by sector.
class IsoImage {
  public:
    explicit IsoImage(uint32_t sectors) : data_(size_t(sectors) * kCookedSector, 0) {}
    uint8_t* sector(uint32_t lba) { return data_.data() + size_t(lba) * kCookedSector; }
    const DiscBytes& bytes() const { return data_; }

    static void put32(uint8_t* p, uint32_t v) {  // both-endian 32-bit field
        for (int i = 0; i < 4; ++i) {
            p[i] = uint8_t(v >> (8 * i));
            p[7 - i] = uint8_t(v >> (8 * i));
        }
    }
    // The primary volume descriptor at 16 and the set terminator at 17; the volume space size
    // is written only when volume_sectors is not zero.
    void pvd(const std::string& volume_id, uint32_t root_lba, uint32_t root_size,
             uint32_t volume_sectors = 0) {
        uint8_t* s = sector(16);
        s[0] = 1;
        std::memcpy(s + 1, "CD001", 5);
        s[6] = 1;
        std::memset(s + 40, ' ', 32);
        std::memcpy(s + 40, volume_id.data(), std::min<size_t>(volume_id.size(), 32));
        if (volume_sectors != 0) put32(s + 80, volume_sectors);
        uint8_t* root = s + 156;
        root[0] = 34;
        put32(root + 2, root_lba);
        put32(root + 10, root_size);
        root[25] = 2;
        root[32] = 1;
        uint8_t* term = sector(17);
        term[0] = 0xFF;
        std::memcpy(term + 1, "CD001", 5);
        term[6] = 1;
    }
    static size_t record_length(size_t id_size) { return (33 + id_size + 1) & ~size_t(1); }
    // Writes one directory record at byte offset off of the image; returns the next offset.
    size_t record(size_t off, const std::string& id, uint32_t lba, uint32_t size, bool dir) {
        const size_t len = record_length(id.size());
        uint8_t* r = data_.data() + off;
        r[0] = uint8_t(len);
        put32(r + 2, lba);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
        return off + len;
    }
    // "." and ".." of a directory extent starting at lba; returns the offset after them.
    size_t dot_records(uint32_t lba, uint32_t size, uint32_t parent_lba, uint32_t parent_size) {
        size_t off = size_t(lba) * kCookedSector;
        off = record(off, std::string(1, '\0'), lba, size, true);
        return record(off, std::string(1, '\1'), parent_lba, parent_size, true);
    }
    void put_data(uint32_t lba, const DiscBytes& b) {
        std::memcpy(sector(lba), b.data(), b.size());
    }

  private:
    DiscBytes data_;
};

// A one-directory volume holding the given files (name, bytes) in its root (at 18), in order.
// Records never cross a sector: one that does not fit leaves the rest of its sector zero and
// starts the next one, so a root of more than about forty files spans several sectors.
inline DiscBytes make_iso(const std::vector<std::pair<std::string, DiscBytes>>& files,
                          const std::string& volume_id = "HOSTTEST") {
    const uint32_t root_lba = 18;
    std::vector<size_t> offsets;  // of each file's record within the root's extent
    size_t pos = 2 * IsoImage::record_length(1);
    for (const auto& f : files) {
        const size_t len = IsoImage::record_length(f.first.size() + 2);
        if (pos % kCookedSector + len > kCookedSector)
            pos = (pos / kCookedSector + 1) * kCookedSector;
        offsets.push_back(pos);
        pos += len;
    }
    const uint32_t root_sectors = uint32_t((pos + kCookedSector - 1) / kCookedSector);
    const uint32_t root_size = root_sectors * uint32_t(kCookedSector);
    uint32_t next = root_lba + root_sectors;
    std::vector<uint32_t> lbas;
    for (const auto& f : files) {
        lbas.push_back(next);
        next += uint32_t((f.second.size() + kCookedSector - 1) / kCookedSector);
    }
    IsoImage img(next + 2);
    img.pvd(volume_id, root_lba, root_size, next + 2);
    const size_t root = size_t(root_lba) * kCookedSector;
    img.dot_records(root_lba, root_size, root_lba, root_size);
    for (size_t i = 0; i < files.size(); ++i) {
        img.record(root + offsets[i], files[i].first + ";1", lbas[i],
                   uint32_t(files[i].second.size()), false);
        img.put_data(lbas[i], files[i].second);
    }
    return img.bytes();
}

// The sub-header of a raw mode-2 frame (written twice); submode 0x08 is a form 1 data sector.
struct RawSubheader {
    uint8_t file = 0, channel = 0, submode = 0x08, coding = 0;
};

inline uint8_t bcd(int n) { return uint8_t((n / 10) * 16 + n % 10); }

// One raw mode-2 frame: sync, header (the BCD address of lba, or zeros when lba is negative),
// sub-header twice, then user data at byte 24 (at most 2328 bytes). The rest stays as it was.
inline void write_raw_frame(uint8_t* frame, int32_t lba, const RawSubheader& sub,
                            const uint8_t* user, size_t user_size) {
    frame[0] = 0;
    std::memset(frame + 1, 0xFF, 10);
    frame[11] = 0;
    if (lba >= 0) {
        const int32_t a = lba + 150;
        frame[12] = bcd(a / 4500);
        frame[13] = bcd((a / 75) % 60);
        frame[14] = bcd(a % 75);
    }
    frame[15] = 2;
    const uint8_t bytes[4] = {sub.file, sub.channel, sub.submode, sub.coding};
    std::memcpy(frame + 16, bytes, 4);
    std::memcpy(frame + 20, bytes, 4);
    std::memcpy(frame + 24, user, std::min<size_t>(user_size, 2328));
}

// Wraps cooked sectors as raw mode-2 form-1 frames; the bytes after the user data (where EDC and
// ECC go) hold a stand-in pattern, so a reader that returns them is caught.
inline DiscBytes to_raw(const DiscBytes& cooked) {
    const size_t n = cooked.size() / kCookedSector;
    DiscBytes raw(n * kRawSector, 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* frame = raw.data() + i * kRawSector;
        write_raw_frame(frame, -1, RawSubheader{}, cooked.data() + i * kCookedSector,
                        kCookedSector);
        for (size_t k = 24 + kCookedSector; k < kRawSector; ++k) frame[k] = uint8_t(i + k);
    }
    return raw;
}

// The CUE sheet of one raw mode-2 data track held in bin_name.
inline std::string one_track_cue(const std::string& bin_name) {
    return "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

inline void write_disc_file(const std::filesystem::path& p, const std::string& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + p.string());
}

// A raw BIN of the cooked sectors and, beside it, a CUE sheet that references it; returns the sheet.
inline std::filesystem::path write_bin_cue(const std::filesystem::path& bin,
                                           const DiscBytes& cooked) {
    const DiscBytes raw = to_raw(cooked);
    write_disc_file(bin, std::string(raw.begin(), raw.end()));
    std::filesystem::path cue = bin;
    cue.replace_extension(".cue");
    write_disc_file(cue, one_track_cue(bin.filename().string()));
    return cue;
}

}  // namespace zandrel_test
