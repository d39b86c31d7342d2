// identify_disc: resolves the chosen path, mounts the result for its TOC and SYSTEM.CNF, then
// reads the image's data directly (a CHD through a second reader, anything else as a plain file)
// for the volume header, the serial scans and the optional whole-image CRC-32.
#include "disc_identity.h"

#include "disc_path.h"
#include "iso_reader.h"
#include "psx_crc32.h"
#include "psx_sha256.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ZandrelV4 {
namespace {

// The two sector sizes: 2048 bytes of user data, or 2352 bytes for the whole raw frame.
constexpr uint32_t kSectorUser = 2048;
constexpr uint32_t kSectorRaw = 2352;
// 8192 sectors of 2048 bytes are 16 MiB, the same amount as kScanBytes, so both scan windows have
// the same upper limit. In a raw file those bytes cover fewer sectors, about 7133.
constexpr uint32_t kScanSectors = 8192;
constexpr uint64_t kScanBytes = 16u * 1024u * 1024u;
constexpr uint64_t kSystemCnfMax = 4096;
constexpr uint64_t kCrcBlock = 1u << 20;
// Sector 16 of a raw image (past sync, header and sub-header) and of a cooked one; which one
// holds the volume is decided by the image's content, as the mount decides it.
constexpr uint64_t kRawProbeOffset = 16u * kSectorRaw + 24u;
// The raw offset is 16 * 2352 + 24 = 37656, this one 16 * 2048 = 32768.
constexpr uint64_t kCookedProbeOffset = 16u * kSectorUser;

constexpr const char* kMsgTocMount =
    "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
constexpr const char* kMsgChdOpen = "Could not open or decode the CHD disc image.";
constexpr const char* kMsgChdNoHeader = "No ISO9660 CD001 header was found in the CHD data track.";
constexpr const char* kMsgChdScan =
    "The CHD header is present, but its data track could not be scanned.";
constexpr const char* kMsgChdRaw = "The CHD opened, but a raw sector could not be decoded.";
constexpr const char* kMsgFileOpen =
    "Could not open the disc image or its CUE-referenced BIN file.";
constexpr const char* kMsgFileNoHeader =
    "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
constexpr const char* kMsgFileScan =
    "The ISO header is present, but the image could not be scanned.";
constexpr const char* kMsgFileCrc =
    "The disc image could not be read to its end, so its checksum was not computed.";

struct RegionPrefix {
    const char* prefix;
    const char* region;
};

// Prefixes must be upper case here, since region_from_serial raises the serial's first four
// characters before comparing.
constexpr RegionPrefix kRegions[] = {
    {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},
    {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"},
    {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_alpha(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Type 1, "CD001", version 1.
bool is_primary_volume_descriptor(const uint8_t* s) {
    // Reads seven bytes, so s must hold at least that many; the callers pass a full 2048-byte
    // sector.
    return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1;
}

std::string volume_identifier(const uint8_t* s) {
    // The identifier is a fixed field of 32 bytes at offset 40, padded with blanks at the end.
    // Only trailing blanks go; a field of nothing but blanks becomes an empty string.
    std::string id(reinterpret_cast<const char*>(s + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

bool contains(const std::vector<uint8_t>& window, const std::string& needle) {
    // An empty needle counts as found, and one longer than the window as not found.
    if (needle.empty() || needle.size() > window.size()) return needle.empty();
    return std::search(window.begin(), window.end(), needle.begin(), needle.end()) != window.end();
}

void search_expected_serial(DiscIdentity& id, const std::string& expected,
                            const std::vector<uint8_t>& window) {
    std::string e = expected;
    for (char& c : e) c = ascii_upper(c);
    std::string b = e;
    // A disc's boot file name writes the serial differently, so both spellings are tried:
    // "ABCD-12345" becomes "ABCD" + "_" + "123" + "." + "45", that is "ABCD_123.45". An expected
    // serial of another shape is searched only as given, in upper case.
    if (e.size() == 10 && e[4] == '-')
        b = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    // The window is compared case-sensitively against the upper-case forms. The last test covers a
    // serial taken from SYSTEM.CNF that lies outside the window or is spelled otherwise there.
    id.expected_serial_found = contains(window, e) || contains(window, b) || id.serial == e;
}

std::string hex_lower(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Runs before the data is examined, so a serial found in SYSTEM.CNF takes precedence over the
// later window scan. On a failed mount the TOC fields keep their defaults, and toc_mounted tells
// callers not to rely on them.
void fill_toc_from_mount(DiscIdentity& id, const DiscPathResolution& res) {
    id.cue_mounted = res.cue_mounted;
    id.cue_fell_back = res.cue_fell_back;
    id.sibling_cue_used = res.sibling_cue;
    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) {
        id.toc_mounted = false;
        if (id.error.empty()) id.error = kMsgTocMount;
        return;
    }
    id.toc_mounted = true;
    // The mount succeeded but the reader has something to report; it is kept for the user while
    // the TOC is still filled in.
    if (!reader.Problem().empty()) id.error = reader.Problem();
    uint8_t sector[kSectorUser];
    // Sector 16 must hold a primary volume descriptor before a file is looked up by name.
    if (reader.ReadSector(16, sector) && is_primary_volume_descriptor(sector)) {
        std::vector<uint8_t> cnf(kSystemCnfMax);
        const uint64_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        // Only the n bytes reported by ReadFile are scanned, not the zero-filled rest of the
        // buffer.
        id.serial = disc_identity_detail::scan_boot_serial(cnf.data(), size_t(n));
    }
    id.track_count = std::max(1, reader.TrackCount());
    id.leadout_lba = reader.GetSectorCount();
    // This text is hashed, so its exact bytes define the fingerprint. Changing a label, separator,
    // field order or the version line alters every fingerprint and breaks comparison with a stored
    // required_disc_fp. A track's line looks like "t=1,a=0,start=0,pregap=0".
    std::string text = "zandrel-toc-v1\ntracks=" + std::to_string(id.track_count) +
                       "\nleadout=" + std::to_string(id.leadout_lba) + "\n";
    for (int32_t t = 1; t <= id.track_count; ++t)
        text += "t=" + std::to_string(t) + ",a=" + (reader.TrackIsAudio(t) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(t)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(t)) + "\n";
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    id.toc_fingerprint = hex_lower(digest, sizeof digest);
}

void finish_crc(DiscIdentity& id, uint32_t expected_crc, bool check_crc) {
    // crc_matches stays false when no check was requested or no checksum was computed, so read it
    // together with crc_check_requested and crc_computed.
    if (check_crc && id.crc_computed) id.crc_matches = id.crc32 == expected_crc;
}

void identify_chd(DiscIdentity& id, const DiscPathResolution& res,
                  const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                  bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) {
        id.error = kMsgChdOpen;
        return;
    }
    id.opened = true;
    uint8_t sector[kSectorUser];
    if (!reader.ReadSector(16, sector) || !is_primary_volume_descriptor(sector)) {
        id.error = kMsgChdNoHeader;
        // With no volume to read a serial from, the region can only be derived from the serial the
        // caller expects.
        id.region = disc_identity_detail::region_from_serial(expected_serial);
        return;
    }
    id.iso9660 = true;
    id.volume_id = volume_identifier(sector);

    // Caps the window at 16 MiB and keeps a shorter disc from being read past its last sector.
    const uint32_t n = std::min(reader.GetSectorCount(), kScanSectors);
    std::vector<uint8_t> window(size_t(n) * kSectorUser);
    bool scanned = true;
    // Stops at the first unreadable sector. A partly filled window is not searched, but the region
    // and the checksum are still worked out below.
    for (uint32_t lba = 0; lba < n && scanned; ++lba)
        scanned = reader.ReadSector(lba, window.data() + size_t(lba) * kSectorUser);
    if (!scanned) {
        id.error = kMsgChdScan;
    } else {
        // Scanning is a fallback for when the mount found no serial in SYSTEM.CNF.
        if (id.serial.empty())
            id.serial = disc_identity_detail::scan_boot_serial(window.data(), window.size());
        if (id.expected_serial_given) search_expected_serial(id, expected_serial, window);
    }
    id.region =
        disc_identity_detail::region_from_serial(id.serial.empty() ? expected_serial : id.serial);
    if (!compute_crc) return;

    // The register starts at all ones and is inverted at the end, as in crc32_compute, with one
    // update per sector in LBA order between them.
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t raw[kSectorRaw];
    const uint32_t total = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < total; ++lba) {
        // The checksum covers full 2352-byte frames, not just the 2048 user bytes, so audio tracks
        // count as well. One failed frame abandons it, since a partial value would look like a
        // mismatch.
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = kMsgChdRaw;
            return;
        }
        crc = crc32_update(crc, raw, sizeof raw);
    }
    id.crc32 = total == 0 ? 0 : ~crc;
    id.crc_computed = true;
    finish_crc(id, expected_crc, check_crc);
}

struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed fopen needs no special
    // handling.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads exactly n bytes at offset; false on anything less.
bool read_at(std::FILE* f, uint64_t offset, uint8_t* out, size_t n) {
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f) == n;
}

void identify_file(DiscIdentity& id, const DiscPathResolution& res,
                   const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                   bool compute_crc) {
    // The data file is opened here rather than mount_path, because the mounted path may be a cue
    // sheet, which holds no sectors.
    const fs::path& path = res.data_path;
    std::error_code ec;
    std::unique_ptr<std::FILE, FileCloser> file;
    // Only regular files: a FIFO or device named by a sheet would block or read forever.
    if (!path.empty() && fs::is_regular_file(path, ec) && !ec)
        file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // The path resolver's message is preferred when it has one, as it can say more than the
        // general sentence.
        id.error = res.message.empty() ? kMsgFileOpen : res.message;
        return;
    }
    id.opened = true;
    // Taken once and used for the bounds test, the window size and the checksum, where
    // stream_crc32 compares it with the bytes actually read.
    const uint64_t size = fs::file_size(path, ec);
    if (ec) {
        id.error = kMsgFileOpen;
        return;
    }

    // The volume is looked for only where the mount reads it: a header found under the other
    // layout would call a disc identified that boots nothing.
    PS1::SectorLayout layout;
    PS1::ISOReader::ProbeSectorLayout(path.string(), false, layout);  // empty: no volume below
    // A leftover tail is reported but does not end the identification; a later failure replaces
    // this message.
    if (layout.tail != 0) id.error = PS1::ISOReader::TruncationMessage(path.string(), layout);
    const uint64_t probe = layout.raw ? kRawProbeOffset : kCookedProbeOffset;
    std::vector<uint8_t> pvd(kSectorUser);
    // The size test comes first, so a short file is rejected without a seek: a raw image needs
    // 37656 + 2048 = 39704 bytes, a cooked one 34816.
    const bool found = size >= probe + kSectorUser &&
                       read_at(file.get(), probe, pvd.data(), kSectorUser) &&
                       is_primary_volume_descriptor(pvd.data());
    if (!found) {
        id.error = kMsgFileNoHeader;
        id.region = disc_identity_detail::region_from_serial(expected_serial);
        return;
    }
    id.iso9660 = true;
    id.volume_id = volume_identifier(pvd.data());

    // A file smaller than 16 MiB gets a window of exactly its own size, so read_at can demand
    // every byte and treat a short read as a failure.
    std::vector<uint8_t> window(size_t(std::min(size, kScanBytes)));
    if (!read_at(file.get(), 0, window.data(), window.size())) {
        id.error = kMsgFileScan;
    } else {
        if (id.serial.empty())
            id.serial = disc_identity_detail::scan_boot_serial(window.data(), window.size());
        if (id.expected_serial_given) search_expected_serial(id, expected_serial, window);
    }
    id.region =
        disc_identity_detail::region_from_serial(id.serial.empty() ? expected_serial : id.serial);
    if (!compute_crc) return;

    uint32_t crc = 0;
    // Earlier reads moved the file position, and stream_crc32 starts from wherever it stands, so
    // it must be rewound for a whole-file checksum.
    if (fseeko(file.get(), 0, SEEK_SET) != 0 ||
        !disc_identity_detail::stream_crc32(file.get(), size, crc)) {
        // A read error must not pass for a checksum mismatch of a good image.
        id.crc_computed = false;
        id.error = kMsgFileCrc;
        return;
    }
    id.crc32 = crc;
    id.crc_computed = true;
    finish_crc(id, expected_crc, check_crc);
}

}  // namespace

namespace disc_identity_detail {

std::string scan_boot_serial(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 6) return "";
    static const char kPrefix[] = "CDROM:";
    // Needs at least one byte after the prefix. A candidate that fails any test below only skips
    // to the next i, so an unrelated "cdrom:" text does not hide a later boot path.
    for (size_t i = 0; i + 6 < size; ++i) {
        bool match = true;
        for (size_t k = 0; k < 6 && match; ++k)
            match = ascii_upper(char(data[i + k])) == kPrefix[k];
        if (!match) continue;
        size_t j = i + 6;
        while (j < size && (data[j] == '\\' || data[j] == '/')) ++j;
        std::string path;
        // Ends at the version mark ';', a blank, a line end or a zero byte. The length limit stops
        // the copy at 33 characters when binary data follows the prefix.
        for (; j < size && path.size() <= 32; ++j) {
            const uint8_t c = data[j];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            path.push_back(char(c));
        }
        // Drops directories, leaving the file name alone.
        const size_t slash = path.find_last_of("/\\");
        if (slash != std::string::npos) path = path.substr(slash + 1);
        // Punctuation is removed and letters raised: `cdrom:\abcd_123.45;1` gives the path
        // "abcd_123.45", then "ABCD12345", and the result "ABCD-12345".
        std::string kept;
        for (char c : path)
            if (is_alpha(uint8_t(c)) || is_digit(uint8_t(c))) kept.push_back(ascii_upper(c));
        // Four letters and five digits are needed; the loops below index the first nine characters
        // and rely on this test. Further characters are ignored.
        if (kept.size() < 9) continue;
        bool shape = true;
        for (size_t k = 0; k < 4; ++k) shape = shape && is_alpha(uint8_t(kept[k]));
        for (size_t k = 4; k < 9; ++k) shape = shape && is_digit(uint8_t(kept[k]));
        if (shape) return kept.substr(0, 4) + "-" + kept.substr(4, 5);
    }
    return "";
}

std::string region_from_serial(const std::string& serial) {
    // Serials too short for a prefix and unknown prefixes both give an empty region.
    if (serial.size() < 4) return "";
    std::string prefix = serial.substr(0, 4);
    for (char& c : prefix) c = ascii_upper(c);
    for (const RegionPrefix& r : kRegions)
        if (prefix == r.prefix) return r.region;
    return "";
}

bool stream_crc32(std::FILE* file, uint64_t expected_size, uint32_t& crc) {
    std::vector<uint8_t> block(kCrcBlock);
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t total = 0;
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), file);
        reg = crc32_update(reg, block.data(), got);
        total += got;
        // A short read means end of file or an error, told apart after the loop. A file of exactly
        // 1 MiB fills the first block, then reads 0 bytes, which leaves the register unchanged.
        if (got < block.size()) break;
    }
    if (std::ferror(file) || total != expected_size) return false;
    // crc is written only on success; after a failure the caller's value is untouched.
    crc = ~reg;
    return true;
}

}  // namespace disc_identity_detail

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    // Tested first because the later checks compare TOC fields that are meaningless without a
    // mount. The chain stops at the first failed requirement, so the user gets one message.
    if (!id.toc_mounted) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.cue_fell_back || !id.cue_mounted)) {
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
            "dump.";
    } else if (expect.required_tracks >= 1 && expect.required_tracks != id.track_count) {
        std::snprintf(
            buf, sizeof buf,
            "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
            int(id.track_count), int(expect.required_tracks));
        id.netplay_message = buf;
    } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.",
                      unsigned(id.leadout_lba), unsigned(expect.required_leadout_lba));
        id.netplay_message = buf;
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
    // An empty message is the sole sign of success, so each failing branch must set one.
    id.netplay_ok = id.netplay_message.empty();
}

DiscIdentity identify_disc(const fs::path& disc_path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect) {
    DiscIdentity id;
    id.crc_check_requested = check_crc;
    id.expected_serial_given = !expected_serial.empty();
    const DiscPathResolution res = resolve_disc_path(disc_path);
    fill_toc_from_mount(id, res);
    // The resolved path decides the branch, not the chosen one, because resolution can lead to a
    // different file. The extension is lowered so that ".CHD" is recognised too.
    std::string ext = res.mount_path.extension().string();
    for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (ext == ".chd") {
        identify_chd(id, res, expected_serial, expected_crc, check_crc, compute_crc);
    } else {
        identify_file(id, res, expected_serial, expected_crc, check_crc, compute_crc);
    }
    // CHD images are held to the netplay expectation too: their TOC fields are filled alike, and
    // a session on a different dump would desynchronise.
    if (netplay_expect != nullptr) apply_netplay_disc_expect(id, *netplay_expect);
    return id;
}

}  // namespace ZandrelV4
