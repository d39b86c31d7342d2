// Disc identity: the boot-serial scan and region table, header probes at the two standard places,
// expected-serial search, the TOC text and fingerprint, the whole-image CRC (checked against
// zlib), the netplay expectation, and the user messages of every failure.
#include "disc_identity.h"
#include "disc_test_util.h"
#include "iso_reader.h"
#include "psx_sha256.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace disc_test;
using ZandrelV4::DiscIdentity;
using ZandrelV4::identify_disc;
using ZandrelV4::NetplayDiscExpect;
namespace detail = ZandrelV4::disc_identity_detail;

namespace {

// The size is passed along with the pointer, so a NUL inside a test string reaches the scanner
// instead of ending the input early.
std::string scan(const std::string& s) {
    return detail::scan_boot_serial(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// zlib serves as an independent reference here, so the image CRC is not checked against the
// project's own code.
uint32_t zlib_crc(const Bytes& b) { return uint32_t(crc32(0L, b.data(), uInt(b.size()))); }

// This uses the project's own SHA-256, so a comparison with it checks the text that was hashed.
// The fingerprints marked hashlib in the later tests check the digest from outside.
std::string sha_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    static const char k[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : d) {
        out += k[c >> 4];
        out += k[c & 15];
    }
    return out;
}

// The scanner looks for the cdrom: prefix in any letter case, takes the last component of the path
// and keeps its letters and digits. Four letters and five digits make a serial: SCPS_999.99;1
// becomes SCPS99999 and is returned as SCPS-99999. If a path yields none, the search goes on to
// the next prefix, as in the row with MAIN.EXE.
TEST(DiscIdentityScan, BootSerials) {
    struct Case {
        // This is a std::string so that a row can hold a NUL. That row gives its length of 19
        // explicitly, since building it from a plain literal would stop after "SC".
        std::string bytes;
        const char* serial;
    } const cases[] = {
        {"BOOT = cdrom:\\SCPS_999.99;1\r\n", "SCPS-99999"},
        {"BOOT=CDROM:/slus_123.45", "SLUS-12345"},
        {"boot = cdrom:\\\\//sces_000.01;1", "SCES-00001"},
        {"BOOT=cdrom:\\EXE\\MAIN.EXE;1\nBOOT=cdrom:\\SLES_555.55;1",
         "SLES-55555"},                                             // first gives nothing
        {"cdrom:\\VERYLONGDIRECTORYNAME\\SUB\\SCPS_999.99;1", ""},  // cut after 33 characters
        {"cdrom:\\DIR\\SCPS_999.99;1", "SCPS-99999"},
        {"cdrom:SCPS_99999X", "SCPS-99999"},             // characters after the ninth are ignored
        {"cdrom:\\SCPS_999.9", ""},                      // eight letters and digits
        {"cdrom:\\SCPS_999.99", "SCPS-99999"},           // ends with the buffer
        {std::string("cdrom:\\SC\0PS_999.99", 19), ""},  // NUL ends the path
        {"cdrom:\\12345_ABCD.EF", ""},
        {"cdrom:", ""},  // no byte after the prefix
        {"cdrom", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.bytes), c.serial) << c.bytes;
    EXPECT_EQ(detail::scan_boot_serial(nullptr, 0), "");
}

// The first four characters decide, in either letter case, and what follows need not be a full
// serial: "SLPM" alone is enough. Fewer than four characters or an unlisted prefix gives an empty
// region.
TEST(DiscIdentityScan, Regions) {
    struct Case {
        const char* serial;
        const char* region;
    } const cases[] = {
        {"SCUS-94163", "NTSC-U"},
        {"SLUS-00001", "NTSC-U"},
        {"LSP9-12345", "NTSC-U"},
        {"SCES-00001", "PAL"},
        {"SLES-00001", "PAL"},
        {"SCED-00001", "PAL"},
        {"sled-1", "PAL"},
        {"SCPS-10001", "NTSC-J"},
        {"SLPS-1", "NTSC-J"},
        {"SLPM", "NTSC-J"},
        {"scpm-1", "NTSC-J"},
        {"ESPM-1", "NTSC-J"},
        {"XXXX-12345", ""},
        {"SCU", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::region_from_serial(c.serial), c.region) << c.serial;
}

TEST(DiscIdentity, CookedAndRawImagesWithSystemCnf) {
    TempDir dir;
    const SmallDisc disc = make_small_disc("BOOT = cdrom:\\SCPS_999.99;1\r\nTCB = 4\r\n");
    write_file(dir / "game.iso", disc.cooked);
    // The raw image holds the same 40 sectors in 2352-byte frames, so both files must give the
    // same identity and the same TOC. Just the CRC differs, because it covers the file's bytes as
    // stored.
    write_file(dir / "game.img", to_raw(disc.cooked));
    for (const char* name : {"game.iso", "game.img"}) {
        SCOPED_TRACE(name);
        // After the path come the expected serial, the expected CRC, whether to compare it,
        // whether to compute it, and the netplay expectation, which may be null.
        const DiscIdentity id = identify_disc(dir / name, "", 0, false, true, nullptr);
        EXPECT_TRUE(id.opened);
        EXPECT_TRUE(id.iso9660);
        EXPECT_EQ(id.volume_id, "MY DISC") << "only trailing blanks go";
        EXPECT_EQ(id.serial, "SCPS-99999");
        EXPECT_EQ(id.region, "NTSC-J");
        EXPECT_TRUE(id.toc_mounted);
        EXPECT_EQ(id.track_count, 1);
        // The lead-out equals the sector count: 81920 / 2048 for the cooked file and 94080 / 2352
        // for the raw one both give 40.
        EXPECT_EQ(id.leadout_lba, 40u);
        // The fingerprint is the SHA-256 of exactly this text, line ends included. Any change to
        // the wording, the field order or the version line would invalidate every fingerprint
        // already stored as a requirement.
        EXPECT_EQ(id.toc_fingerprint,
                  sha_hex("zandrel-toc-v1\ntracks=1\nleadout=40\nt=1,a=0,start=0,pregap=0\n"));
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc32, zlib_crc(read_file(dir / name)));
        EXPECT_FALSE(id.crc_check_requested);
        EXPECT_FALSE(id.crc_matches);
        // No netplay expectation was passed, and that counts as fulfilled.
        EXPECT_TRUE(id.netplay_ok);
        EXPECT_EQ(id.error, "");
    }
    // The CRC compared when asked; not computed, nothing compared.
    const uint32_t crc = zlib_crc(disc.cooked);
    DiscIdentity id = identify_disc(dir / "game.iso", "", crc, true, true, nullptr);
    EXPECT_TRUE(id.crc_matches);
    id = identify_disc(dir / "game.iso", "", crc ^ 1, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_FALSE(id.crc_matches);
    // With the computation off, crc32 stays 0. That value means nothing by itself, so crc_computed
    // has to be looked at first; crc_matches being false does not prove a mismatch either.
    id = identify_disc(dir / "game.iso", "", crc, true, false, nullptr);
    EXPECT_TRUE(id.crc_check_requested);
    EXPECT_FALSE(id.crc_computed);
    EXPECT_FALSE(id.crc_matches);
    EXPECT_EQ(id.crc32, 0u);
}

TEST(DiscIdentity, HeaderProbeSizes) {
    TempDir dir;
    const SmallDisc disc = make_small_disc("BOOT = cdrom:\\SCES_999.90;1\r\n");
    // 40000 bytes are 19 whole sectors and 1088 bytes more. The volume descriptor in sector 16
    // (bytes 32768 to 34815) is complete, so the volume is identified and the odd size is still
    // reported: iso9660 and a non-empty error can occur together.
    write_file(dir / "40000.iso", Bytes(disc.cooked.begin(), disc.cooked.begin() + 40000));
    DiscIdentity id = identify_disc(dir / "40000.iso", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso9660) << "no sync pattern: cooked, found at 32768";
    EXPECT_EQ(id.volume_id, "MY DISC");
    EXPECT_EQ(id.error,
              "Disc image " + (dir / "40000.iso").string() +
                  " is truncated: 40000 bytes is not a whole number of 2048-byte sectors.");

    // 34815 bytes stop one short of the end of sector 16. The CD001 letters near its start are
    // present, but a descriptor that is not complete does not count.
    write_file(dir / "34815.iso", Bytes(disc.cooked.begin(), disc.cooked.begin() + 34815));
    id = identify_disc(dir / "34815.iso", "sces-99990", 0, false, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso9660);
    // This size is no multiple of 2048 either, yet the message is about the missing header, which
    // takes precedence over the truncation.
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(id.region, "PAL") << "from the expected serial";
    EXPECT_FALSE(id.crc_computed) << "no CRC without a volume descriptor";
}

// The root directory's last record is 33 bytes, ending exactly where the directory does, and
// claims a one-byte identifier that would be the first byte after it. Identification at start-up
// lists the root for SYSTEM.CNF: the record is skipped, nothing is read past the directory.
TEST(DiscIdentity, DirectoryRecordEndingAtTheDirectoryEnd) {
    IsoImage img(40);
    // The root directory is one sector, number 20, so it ends where sector 21 begins.
    img.pvd("EDGE", 20, 2048);
    size_t off = img.dot_records(20, 2048, 20, 2048);
    off = img.record(off, "SYSTEM.CNF;1", 24, 30, false);
    img.put_data(24, Bytes({'B', 'O', 'O', 'T', '=', 'c', 'd', 'r', 'o', 'm', ':', 'S',
                            'L', 'E', 'S', '_', '1', '2', '3', '.', '4', '5', ';', '1'}));
    // Offsets are counted from the start of the image: the directory ends at 43008 and its last
    // record starts at 42975.
    const size_t end = 21 * 2048, last = end - 33;
    // Writes just the fields this test needs: the record length at byte 0, the identifier length
    // at byte 32 and the identifier from byte 33. For the last record byte 33 lies in sector 21,
    // so the claimed identifier really is there for a reader that goes too far.
    auto raw_record = [&](size_t at, size_t len, const std::string& id) {
        uint8_t* r = img.sector(0) + at;
        r[0] = uint8_t(len);
        r[32] = uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
    };
    // The records have to follow one another without a gap, because a zero length byte means that
    // no more records follow in that sector. 255 is the largest length one byte can hold; the loop
    // stops when at most that much is left, which the FILL record then takes up.
    for (int n = 0; last - off > 255; ++n, off += 255)
        raw_record(off, 255, "PAD" + std::to_string(n) + ";1");
    raw_record(off, last - off, "FILL;1");
    raw_record(last, 33, "Z");  // the identifier byte would be the sector after the directory
    img.sector(21)[0] = 'Z';
    TempDir dir;
    write_file(dir / "edge.iso", img.bytes());
    const DiscIdentity id = identify_disc(dir / "edge.iso", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso9660);
    EXPECT_EQ(id.serial, "SLES-12345") << "the records before it still list";
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "edge.iso").string()));
    const std::vector<PS1::ISOFileEntry> root = r.ListFiles("");
    ASSERT_FALSE(root.empty());
    // The last entry has to be FILL, without its ";1". A Z after it would mean that the identifier
    // was read from beyond the directory.
    EXPECT_EQ(root.back().name, "FILL");
}

// A disc is identified only where the mount finds its volume: raw or cooked is judged from the
// content, and a volume header at the other layout's place identifies nothing.
TEST(DiscIdentity, LayoutFromContentAndNoIdentityWithoutAVolume) {
    TempDir dir;
    const SmallDisc disc = make_small_disc("BOOT = cdrom:\\SLUS_000.01;1\r\n");
    Bytes raw_short = to_raw(disc.cooked);
    // Dropping one byte leaves 94079. The sync pattern at the start still marks the file as raw,
    // so the message has to speak of 2352-byte sectors.
    raw_short.pop_back();
    // 147 * 2048 and 128 * 2352 are both 301056, so the size of this file fits either layout and
    // cannot settle the question. The content has to.
    IsoImage img147(147);
    img147.pvd("COOKED 147", 20, 2048);
    // Cooked (no sync pattern), with a volume header only where a raw image keeps it.
    Bytes misplaced(40 * 2048, 0);
    // A raw frame here has 24 bytes before its user data, so the header lands at 37656. The place
    // where a cooked image keeps it, 32768, stays zero.
    std::memcpy(misplaced.data() + 16 * 2352 + 24, disc.cooked.data() + 16 * 2048, 2048);
    struct Case {
        const char* file;
        Bytes bytes;
        bool iso9660;
        const char* volume;
        std::string error;
    };
    const Case cases[] = {
        {"short.bin", raw_short, true, "MY DISC",
         "Disc image " + (dir / "short.bin").string() +
             " is truncated: 94079 bytes is not a whole number of 2352-byte sectors."},
        {"c147.iso", img147.bytes(), true, "COOKED 147", ""},
        {"misplaced.iso", misplaced, false, "",
         "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.bytes);
        const DiscIdentity id = identify_disc(dir / c.file, "", 0, false, false, nullptr);
        EXPECT_TRUE(id.opened);
        EXPECT_EQ(id.iso9660, c.iso9660);
        EXPECT_EQ(id.volume_id, c.volume);
        EXPECT_EQ(id.error, c.error);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / c.file).string()));
        // The reader opens all three files, even the one without a volume. An empty volume ID is
        // therefore the sign that the mount found none, and it must agree with iso9660.
        EXPECT_EQ(r.GetVolumeID().empty(), !c.iso9660) << "the mount agrees with the identity";
    }
}

TEST(DiscIdentity, ExpectedSerialSearch) {
    TempDir dir;
    // No boot path: the serial appears only in its boot-file form inside a file.
    SmallDisc disc = make_small_disc("BOOT = MAIN.EXE\r\n");
    // The 11 characters are copied without a terminating NUL into sector 25, away from SYSTEM.CNF.
    // The disc does not hold the text with the dash, so SCES-99990 can be found just by turning it
    // into SCES_999.90 first.
    std::memcpy(disc.cooked.data() + 25 * 2048 + 100, "SCES_999.90", 11);
    write_file(dir / "d.iso", disc.cooked);
    struct Case {
        const char* expected;
        bool found;
        const char* region;
    } const cases[] = {
        {"SCES-99990", true, "PAL"}, {"sces-99990", true, "PAL"}, {"SCES-99991", false, "PAL"},
        {"main.exe", true, ""},  // other lengths: only the upper-cased text
        {"Main.Exe", true, ""},      {"main.ex_", false, ""},
    };
    for (const Case& c : cases) {
        const DiscIdentity id = identify_disc(dir / "d.iso", c.expected, 0, false, false, nullptr);
        // Finding the expected serial does not fill in serial, which is reserved for what the boot
        // path yields.
        EXPECT_EQ(id.serial, "") << c.expected;
        EXPECT_TRUE(id.expected_serial_given);
        EXPECT_EQ(id.expected_serial_found, c.found) << c.expected;
        // The region follows from the expected serial whether or not it was found: SCES-99991 is
        // not on the disc and still gives PAL.
        EXPECT_EQ(id.region, c.region) << c.expected;
    }
    const DiscIdentity none = identify_disc(dir / "d.iso", "", 0, false, false, nullptr);
    EXPECT_FALSE(none.expected_serial_given);
    EXPECT_FALSE(none.expected_serial_found);
}

TEST(DiscIdentity, FailureMessages) {
    const DiscIdentity empty = identify_disc("", "", 0, false, true, nullptr);
    EXPECT_FALSE(empty.opened);
    EXPECT_FALSE(empty.toc_mounted);
    EXPECT_EQ(empty.error, "Could not open the disc image or its CUE-referenced BIN file.");
    EXPECT_EQ(empty.toc_fingerprint, "");

    TempDir dir;
    // The path resolution's message is shown when the data file cannot be opened.
    DiscIdentity id = identify_disc(dir / "absent.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.error, "The cue sheet \"absent.cue\" could not be read.");
    // A broken sheet that exists stays the data file: it opens and holds no volume header.
    write_text(dir / "x.cue", "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
    id = identify_disc(dir / "x.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(id.toc_mounted);
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    // A FIFO named as the image is never opened (it would block).
    ASSERT_EQ(::mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    id = identify_disc(dir / "pipe.iso", "", 0, false, true, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file.");

    // Mounts as a file, but the reader has nothing to mount for the TOC: the TOC text stays
    // only while nothing later replaces it.
    write_file(dir / "small.iso", Bytes(100, 0));
    id = identify_disc(dir / "small.iso", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.toc_mounted) << "a 100-byte file mounts with no sectors";
    EXPECT_EQ(id.leadout_lba, 0u);
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
}

TEST(DiscIdentity, CrcReadErrorsAreReportedNotMismatched) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    std::FILE* f = std::fopen((dir / "folder").c_str(), "rb");  // opens; every read fails (EISDIR)
    ASSERT_NE(f, nullptr);
    // An arbitrary value that must survive the failed call: the output is written on success and
    // left alone on a read error.
    uint32_t crc = 0x1234;
    // The expected size is 0 on purpose. No bytes can be read, so a check of the count alone would
    // see 0 of 0 and report success; the read error has to be noticed separately.
    EXPECT_FALSE(detail::stream_crc32(f, 0, crc));
    EXPECT_EQ(crc, 0x1234u);
    std::fclose(f);

    write_file(dir / "d.bin", pattern(1, 5000));
    f = std::fopen((dir / "d.bin").c_str(), "rb");
    // The file has 5000 bytes. Coming up short of the size given by the caller is a failure, so
    // that a partial CRC is not taken for a mismatch.
    EXPECT_FALSE(detail::stream_crc32(f, 6000, crc)) << "fewer bytes than the file had";
    // The short read left the stream at its end, so it is set back before the full file is read.
    std::rewind(f);
    ASSERT_TRUE(detail::stream_crc32(f, 5000, crc));
    EXPECT_EQ(crc, zlib_crc(pattern(1, 5000)));
    std::fclose(f);
}

TEST(DiscIdentityNetplay, ExpectationsInOrder) {
    // A disc that meets every expectation until a case changes something. The fingerprint has 64
    // characters like a real one, and the row with capital letters shows that it is compared with
    // regard to case.
    DiscIdentity base;
    base.toc_mounted = true;
    base.cue_mounted = true;
    base.track_count = 3;
    base.leadout_lba = 557;
    base.toc_fingerprint = std::string(64, 'a');
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. Each one alters
        // the copy of the disc, the expectation or both.
        void (*tweak)(DiscIdentity&, NetplayDiscExpect&);
        const char* message;
    } const cases[] = {
        {"all match",
         [](DiscIdentity&, NetplayDiscExpect& e) { e.required_disc_fp = std::string(64, 'a'); },
         ""},
        {"any", [](DiscIdentity&, NetplayDiscExpect&) {}, ""},
        {"no TOC", [](DiscIdentity& d, NetplayDiscExpect&) { d.toc_mounted = false; },
         "Disc TOC could not be opened for netplay."},
        {"fell back",
         [](DiscIdentity& d, NetplayDiscExpect& e) {
             // cue_mounted is still true from the base here, so the fallback flag has to cause the
             // refusal by itself.
             e.require_cue = true;
             d.cue_fell_back = true;
         },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
         "dump."},
        {"bare bin",
         [](DiscIdentity& d, NetplayDiscExpect& e) {
             e.require_cue = true;
             d.cue_mounted = false;
         },
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
         "dump."},
        {"tracks", [](DiscIdentity&, NetplayDiscExpect& e) { e.required_tracks = 5; },
         "Disc has 3 track(s); netplay requires 5 (use the supported multi-track .cue dump)."},
        {"leadout",
         [](DiscIdentity&, NetplayDiscExpect& e) {
             // The lead-out is compared only when this flag is set. The row below leaves it off
             // and passes with a required value of 1 against 557.
             e.check_leadout = true;
             e.required_leadout_lba = 558;
         },
         "Disc lead-out LBA 557 != required 558."},
        {"leadout not checked",
         [](DiscIdentity&, NetplayDiscExpect& e) { e.required_leadout_lba = 1; }, ""},
        {"upper-case fingerprint",
         [](DiscIdentity&, NetplayDiscExpect& e) { e.required_disc_fp = std::string(64, 'A'); },
         "Disc TOC fingerprint does not match this build's required dump."},
        {"tracks before fingerprint",
         [](DiscIdentity&, NetplayDiscExpect& e) {
             // Both requirements fail in this row, and the track count is reported because it is
             // checked before the fingerprint.
             e.required_tracks = 1;
             e.required_disc_fp = "x";
         },
         "Disc has 3 track(s); netplay requires 1 (use the supported multi-track .cue dump)."},
    };
    for (const Case& c : cases) {
        DiscIdentity id = base;
        // Both results start with wrong values, so a case passes only if the function writes them
        // anew, the message included when nothing is amiss.
        id.netplay_ok = false;
        id.netplay_message = "stale";
        NetplayDiscExpect e;
        c.tweak(id, e);
        ZandrelV4::apply_netplay_disc_expect(id, e);
        EXPECT_EQ(id.netplay_message, c.message) << c.what;
        // A disc is accepted exactly when the message is empty; the two fields must not disagree.
        EXPECT_EQ(id.netplay_ok, std::string(c.message).empty()) << c.what;
    }
}

TEST(DiscIdentity, OneTrackFingerprintText) {
    TempDir dir;
    // The 1000 sectors carry no volume descriptor. The fingerprint depends on the TOC alone, so it
    // is still formed, and the netplay check can pass while iso9660 is false.
    IsoImage img(1000);
    write_file(dir / "plain.iso", img.bytes());
    NetplayDiscExpect e;
    e.required_disc_fp =
        "6543bcb3abb149da447381077b83fcd08ef2c291f3e8bd9322c71eb1706c2676";  // hashlib
    const DiscIdentity id = identify_disc(dir / "plain.iso", "", 0, false, false, &e);
    EXPECT_EQ(id.toc_fingerprint, e.required_disc_fp);
    EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
    EXPECT_FALSE(id.iso9660);
}

// The build's discs: a CUE with audio, the raw image beside its sheet, and CHDs.
TEST(DiscIdentityFixtures, CueWithAudioTracks) {
    DISC_FIXTURES_OR_SKIP(dir, false);
    NetplayDiscExpect e;
    e.require_cue = true;
    e.required_tracks = 3;
    e.check_leadout = true;
    e.required_leadout_lba = 557;
    e.required_disc_fp =
        "b34f8b34b8ea5f9fa5becaaa9e263a22b58b152707c460f176e2b6f935eb03de";  // hashlib
    // The expected CRC is taken from the data BIN by itself; the two audio files of the sheet do
    // not enter into it.
    const Bytes data = read_file(dir / "fx_data.bin");
    const DiscIdentity id =
        identify_disc(dir / "fx_multi.cue", "SCES-99990", zlib_crc(data), true, true, &e);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660);
    EXPECT_EQ(id.volume_id, "FX DISC");
    EXPECT_EQ(id.serial, "SCES-99990");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.expected_serial_found);
    EXPECT_TRUE(id.cue_mounted);
    EXPECT_EQ(id.track_count, 3);
    EXPECT_EQ(id.leadout_lba, 557u);
    EXPECT_EQ(id.toc_fingerprint, e.required_disc_fp);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_matches) << "the CRC covers only the data BIN";
    EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
    EXPECT_EQ(id.error, "");

    // The data BIN chosen alone mounts through its one-track sheet beside it.
    const DiscIdentity raw = identify_disc(dir / "fx_data.bin", "", 0, false, false, &e);
    EXPECT_TRUE(raw.sibling_cue_used);
    EXPECT_TRUE(raw.cue_mounted);
    EXPECT_EQ(raw.track_count, 1);
    EXPECT_FALSE(raw.netplay_ok);
    EXPECT_EQ(raw.netplay_message,
              "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
}

TEST(DiscIdentityFixtures, ChdImages) {
    DISC_FIXTURES_OR_SKIP(dir, true);
    // The CHD CRC runs over every raw frame as the reader returns it: data, audio, the gap.
    Bytes all = read_file(dir / "fx_data.bin");
    const Bytes a2 = read_file(dir / "fx_audio2.bin"), a3 = read_file(dir / "fx_audio3.bin");
    all.insert(all.end(), a2.begin(), a2.end());
    all.insert(all.end(), size_t(75) * 2352, 0);
    all.insert(all.end(), a3.begin(), a3.end());
    NetplayDiscExpect e;
    e.required_disc_fp = "b34f8b34b8ea5f9fa5becaaa9e263a22b58b152707c460f176e2b6f935eb03de";
    DiscIdentity id =
        identify_disc(dir / "fx_multi.chd", "SCES-99990", zlib_crc(all), true, true, &e);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660);
    EXPECT_EQ(id.volume_id, "FX DISC");
    EXPECT_EQ(id.serial, "SCES-99990");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.expected_serial_found);
    EXPECT_EQ(id.toc_fingerprint, e.required_disc_fp) << "same TOC as the sheet it was made from";
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, zlib_crc(all));
    EXPECT_TRUE(id.crc_matches);
    EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
    EXPECT_EQ(id.error, "");

    // The required fingerprint still matches, but a CHD does not count as a mounted CUE, so this
    // flag alone turns the result around.
    e.require_cue = true;
    id = identify_disc(dir / "fx_multi.chd", "", 0, false, false, &e);
    EXPECT_FALSE(id.netplay_ok) << "CHDs are held to the netplay expectation too";

    id = identify_disc(dir / "fx_raw.chd", "SLUS-00001", 0, false, true, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.toc_mounted);
    EXPECT_EQ(id.error, "Could not open or decode the CHD disc image.");
    // Unlike an image that opens without a volume header, one that cannot be opened gets no region
    // from the expected serial, although SLUS would give NTSC-U.
    EXPECT_EQ(id.region, "");
}

}  // namespace
