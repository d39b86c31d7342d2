// Disc identity: what a chosen image is (opens, ISO9660, boot serial, region, expected serial,
// optional whole-image CRC-32) and its table of contents with the netplay fingerprint. Every
// problem ends up as a flag and a sentence for the user in the returned record; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace ZandrelV4 {

struct DiscIdentity {
    bool opened = false;
    bool iso9660 = false;
    std::string volume_id;
    std::string serial;  // "ABCD-12345", or empty
    std::string region;  // "NTSC-U", "PAL", "NTSC-J" or empty
    bool expected_serial_given = false;
    bool expected_serial_found = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_check_requested = false;
    bool crc_matches = false;
    bool cue_mounted = false;
    bool cue_fell_back = false;
    bool sibling_cue_used = false;
    bool toc_mounted = false;
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;  // 64 lower-case hex digits
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;  // the last problem, as a sentence; empty when none
};

// The dump netplay requires.
struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;  // below 1: any
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // empty: any
};

DiscIdentity identify_disc(const std::filesystem::path& disc_path,
                           const std::string& expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect);

// Rewrites netplay_ok and netplay_message from the identity's TOC fields.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The steps of identify_disc, reachable for tests.
namespace disc_identity_detail {
// The first "cdrom:" boot path in the bytes whose file name reads as a serial; "" when none.
std::string scan_boot_serial(const uint8_t* data, size_t size);
std::string region_from_serial(const std::string& serial);
// CRC-32 of a stream from its current position to its end; false on a read error or when the
// byte count differs from expected_size (the file changed while it was read).
bool stream_crc32(std::FILE* file, uint64_t expected_size, uint32_t& crc);
}  // namespace disc_identity_detail

}  // namespace ZandrelV4
