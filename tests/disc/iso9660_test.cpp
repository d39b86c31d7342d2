// ISO9660 access on hand-made images: the volume descriptor, directory listing rules (padding,
// the end of a directory, zero-length subdirectories), lookups by path and file reads.
#include "disc_test_util.h"
#include "iso_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace disc_test;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// Builds small ISO9660 images in memory with IsoImage, writes them to a temporary folder and reads
// them back through ISOReader. Directory records are placed by byte offset from the start of the
// image: record and dot_records return the offset where the next record goes, so calls for one
// directory are chained. Sector 16 holds the volume descriptor and the tests put the root
// directory at sector 20. Names are compared as lists, so both the order and the absence of the
// dot entries are checked.
std::vector<std::string> names(const std::vector<ISOFileEntry>& list) {
    std::vector<std::string> out;
    for (const ISOFileEntry& e : list) out.push_back(e.name);
    return out;
}

TEST(Iso9660, VolumeAndLookupsOnCookedAndRawImages) {
    TempDir dir;
    const SmallDisc disc = make_small_disc("BOOT = cdrom:\\SCES_999.90;1\r\n");
    write_file(dir / "disc.iso", disc.cooked);
    write_file(dir / "disc.bin", to_raw(disc.cooked));
    for (const char* image : {"disc.iso", "disc.bin"}) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / image).string()));
        EXPECT_EQ(r.GetVolumeID(), "MYDISC") << "every blank is dropped, not only trailing ones";
        // The pair is the root directory's first sector and its length in bytes, as given to pvd.
        EXPECT_EQ(r.GetRootDirectory(), std::make_pair(20u, 2048u));
        EXPECT_EQ(names(r.ListFiles("")),
                  (std::vector<std::string>{"SYSTEM.CNF", "README.TXT", "DATA"}));
        EXPECT_EQ(names(r.ListFiles("data")), (std::vector<std::string>{"FILE.BIN"}));
        EXPECT_TRUE(r.ListFiles("README.TXT").empty()) << "only directories list";

        // Stored names lose their ";1" when parsed, so a lookup that includes the version finds
        // nothing. Letter case is ignored and both kinds of slash separate a directory from a
        // file.
        struct Lookup {
            const char* path;
            bool found;
            uint32_t size;
        } const lookups[] = {
            {"SYSTEM.CNF", true, uint32_t(disc.system_cnf.size())},
            {"/SYSTEM.CNF", true, uint32_t(disc.system_cnf.size())},
            {"system.cnf", true, uint32_t(disc.system_cnf.size())},
            {"SYSTEM.CNF;1", false, 0},
            {"DATA\\FILE.BIN", true, 5000},
            {"data/file.bin", true, 5000},
            {"/DATA/FILE.BIN", false,
             0},  // split at the first '/': directory part empty, rest has a '/'
            {"DATA", true, 2048},
            {"NOPE.BIN", false, 0},
        };
        for (const Lookup& l : lookups) {
            ISOFileEntry e;
            EXPECT_EQ(r.FindFile(l.path, e), l.found) << l.path;
            // A missing file reports size 0, the same as an empty one, so FindFile is needed to
            // tell them apart.
            EXPECT_EQ(r.GetFileSize(l.path), l.size) << l.path;
        }
        // The filler byte exposes overruns. The file's 5000 bytes are two full sectors and 904
        // bytes of a third, so copying that third sector whole would overwrite buf[5000].
        Bytes buf(8000, 0xEE);
        ASSERT_EQ(r.ReadFile("DATA/FILE.BIN", buf.data(), buf.size()), 5000u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5000), disc.file_bin);
        EXPECT_EQ(buf[5000], 0xEE) << "nothing written past the file";
        // The buffer size caps the read: 1000 bytes of a 3000-byte file, reported as 1000.
        ASSERT_EQ(r.ReadFile("readme.txt", buf.data(), 1000), 1000u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 1000),
                  Bytes(disc.readme.begin(), disc.readme.begin() + 1000));
        EXPECT_EQ(r.ReadFile("README.TXT", nullptr, 100), 0u);
        EXPECT_EQ(r.ReadFile("MISSING", buf.data(), 100), 0u);
    }
}

TEST(Iso9660, ReadFileStopsAtTheFirstUnreadableSector) {
    // A 3000-byte file on the image's last sector: its second sector does not exist.
    IsoImage img(22);
    img.pvd("V", 20, 2048);
    size_t off = img.dot_records(20, 2048, 20, 2048);
    // With 22 sectors the last one is 21. The file starts there and its 3000 bytes would need
    // sector 22 as well.
    img.record(off, "EDGE.BIN;1", 21, 3000, false);
    img.put_data(21, pattern(3, 2048));
    TempDir dir;
    write_file(dir / "edge.iso", img.bytes());
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "edge.iso").string()));
    Bytes buf(5000);
    EXPECT_EQ(r.ReadFile("EDGE.BIN", buf.data(), 1000), 1000u) << "one sector wanted, one read";
    // The bytes already read are kept and counted, so a caller has to compare the count with the
    // file size to notice a truncated read.
    EXPECT_EQ(r.ReadFile("EDGE.BIN", buf.data(), 5000), 2048u)
        << "the second sector fails: short count";
}

TEST(Iso9660, DirectoryWalkRules) {
    IsoImage img(40);
    // The root is declared three sectors long, 20 to 22, so its length alone would let the walk
    // reach LATE.BIN.
    img.pvd("WALK", 20, 3 * 2048);
    size_t off = img.dot_records(20, 3 * 2048, 20, 3 * 2048);
    off = img.record(off, "ABCD_123.45;1", 30, 10, false);
    off = img.record(off, "ZERO", 31, 0, true);  // data length 0: listed as one sector
    const size_t noid = off;
    img.record(off, "NOID", 32, 0, true);
    // sector(0) is the start of the image, so the absolute offset noid can index it. Byte 32 of a
    // record is its identifier length; the record length in byte 0 stays valid, which lets the
    // walk step over the record.
    img.sector(0)[noid + 32] = 0;  // identifier length 0: skipped
    // Sector 21 starts with a 0: the directory ends there although sector 22 holds a record.
    img.record(22 * 2048, "LATE.BIN;1", 33, 1, false);
    // Sector 31 is the extent of ZERO, so its contents can be listed only if the recorded length
    // of 0 is treated as one sector.
    size_t z = img.dot_records(31, 2048, 20, 3 * 2048);
    img.record(z, "IN_ZERO.BIN", 34, 1, false);
    TempDir dir;
    write_file(dir / "walk.iso", img.bytes());
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "walk.iso").string()));
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"ABCD_123.45", "ZERO"}));
    EXPECT_EQ(names(r.ListFiles("zero")), (std::vector<std::string>{"IN_ZERO.BIN"}));
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("LATE.BIN", e));
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
    EXPECT_TRUE(r.ListFilesByLBA(20, 0).empty());
    // This size is 2^32 - 2047. Adding 2047 to round up to whole sectors gives 2^32, which wraps
    // to 0 in 32 bits.
    EXPECT_TRUE(r.ListFilesByLBA(20, 4294965249u).empty())
        << "sizes that overflow the sector count";
    EXPECT_TRUE(r.ListFilesByLBA(39, 4096).empty()) << "an extent past the image lists nothing";
    // The size asks for 1953125 sectors of a 40-sector image. Sector 20 does hold valid records,
    // so an empty list shows that the extent is refused as a whole and not walked as far as it
    // goes.
    EXPECT_TRUE(r.ListFilesByLBA(20, 4000000000u).empty()) << "a corrupt size reads nothing";
}

TEST(Iso9660, NestedPathsAndRecordParsing) {
    IsoImage img(40);
    img.pvd("NEST", 20, 2048);
    size_t off = img.dot_records(20, 2048, 20, 2048);
    img.record(off, "DIR", 21, 2048, true);
    off = img.dot_records(21, 2048, 20, 2048);
    img.record(off, "SUB", 22, 2048, true);
    off = img.dot_records(22, 2048, 21, 2048);
    img.record(off, "FILE.BIN;1", 23, 4, false);
    TempDir dir;
    write_file(dir / "nest.iso", img.bytes());
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "nest.iso").string()));
    ISOFileEntry e;
    // The path splits at the first slash into "DIR" and "SUB", and SUB is a direct entry of DIR.
    // One level deeper the remainder is "SUB/FILE.BIN", which matches no entry.
    EXPECT_TRUE(r.FindFile("DIR/SUB", e));
    EXPECT_TRUE(e.is_directory);
    EXPECT_FALSE(r.FindFile("DIR/SUB/FILE.BIN", e)) << "one directory level only";
    EXPECT_TRUE(r.ListFiles("DIR/SUB").empty());

    // A hand-made record: byte 0 is its length, byte 32 the identifier length, and the identifier
    // starts at byte 33. The array is larger than any length used below, so the checks concern the
    // record's own limits.
    uint8_t rec[64] = {0};
    rec[0] = 32;
    rec[32] = 1;
    EXPECT_FALSE(r.ParseDirectoryRecord(rec, e)) << "32 bytes is too short for a record";
    rec[0] = 40;
    rec[32] = 7;
    std::memcpy(rec + 33, "ABCDEFGHIJ", 10);
    // 33 + 7 = 40, so the identifier just fits and the H that follows must not leak into the name.
    // With a length of 8 it would end at 41, past the record.
    ASSERT_TRUE(r.ParseDirectoryRecord(rec, e)) << "identifier ends with the record";
    EXPECT_EQ(e.name, "ABCDEFG");
    // A record must hold its whole identifier; the bytes after it belong to something else.
    rec[32] = 8;
    EXPECT_FALSE(r.ParseDirectoryRecord(rec, e)) << "identifier one byte past the record";
    rec[0] = 33;
    rec[32] = 1;
    rec[33] = 1;
    EXPECT_FALSE(r.ParseDirectoryRecord(rec, e)) << "33 bytes hold no identifier byte";
    rec[0] = 34;
    ASSERT_TRUE(r.ParseDirectoryRecord(rec, e));
    // An identifier of the single byte 1 marks the parent directory. The parser returns it as
    // "..", whereas ListFiles leaves it out.
    EXPECT_EQ(e.name, "..");
    // The field stores the number twice, little-endian in the first four bytes and big-endian in
    // the last four; both halves here mean 0x12345678.
    const uint8_t both[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(r.Read733(both), 0x12345678u);
}

// A directory of more than about forty entries continues into a second sector after the padding
// that ends its first (records never cross a sector): what sits past the padding is found, as
// the lookups of SYSTEM.CNF, the boot program and the mods' disc files need it, in the root and
// in a subdirectory alike.
TEST(Iso9660, DirectoryContinuesIntoItsSecondSectorAfterPadding) {
    IsoImage img(60);
    img.pvd("WIDE", 20, 2 * 2048);
    const Bytes cnf = {'B',  'O', 'O', 'T', ' ', '=', ' ', 'c', 'd', 'r', 'o', 'm',  ':',
                       '\\', 'M', 'A', 'I', 'N', '.', 'E', 'X', 'E', ';', '1', '\r', '\n'};
    // Fills sector lba of a directory with records named <prefix>NN.DAT from its offset on, as
    // many as fit whole; returns how many.
    auto fill = [&img](size_t off, uint32_t lba, char prefix) {
        int n = 0;
        char name[16];
        for (;; ++n) {
            std::snprintf(name, sizeof name, "%c%02d.DAT;1", prefix, n);
            // A record takes 33 bytes plus the 9-character name, 42 in all. After two 34-byte dot
            // records, 47 of them end at 68 + 47 * 42 = 2042, and another would end at 2084, past
            // the sector.
            if (off - size_t(lba) * 2048 + 42 > 2048) break;
            off = img.record(off, name, 50, 1, false);
        }
        return n;
    };
    const int root_fill = fill(img.dot_records(20, 2 * 2048, 20, 2 * 2048), 20, 'A');
    ASSERT_GT(root_fill, 40);
    // Guards the test itself: if the records filled the sector exactly, there would be no padding
    // to skip.
    ASSERT_EQ(img.sector(20)[2047], 0) << "the first sector ends in padding";
    // Continues at the start of sector 21 and not at the offset where fill stopped, which leaves
    // the gap in between as zeros.
    size_t off = img.record(21 * 2048, "SYSTEM.CNF;1", 40, uint32_t(cnf.size()), false);
    off = img.record(off, "MAIN.EXE;1", 41, 3000, false);
    img.record(off, "DATA", 22, 2 * 2048, true);
    const int data_fill = fill(img.dot_records(22, 2 * 2048, 20, 2 * 2048), 22, 'B');
    img.record(23 * 2048, "LAST.BIN;1", 42, 5, false);
    img.put_data(40, cnf);
    img.put_data(41, pattern(41, 3000));
    img.put_data(42, Bytes{1, 2, 3, 4, 5});
    TempDir dir;
    write_file(dir / "wide.iso", img.bytes());
    write_file(dir / "wide.bin", to_raw(img.bytes()));
    for (const char* image : {"wide.iso", "wide.bin"}) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / image).string()));
        const std::vector<ISOFileEntry> root = r.ListFiles("");
        // The three extra entries are SYSTEM.CNF, MAIN.EXE and DATA from the second sector; the
        // dot records are not counted.
        ASSERT_EQ(root.size(), size_t(root_fill) + 3);
        EXPECT_EQ(root.back().name, "DATA");
        EXPECT_EQ(r.ListFiles("DATA").size(), size_t(data_fill) + 1);
        ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("MAIN.EXE", e));
        EXPECT_EQ(e.extent_lba, 41u);
        Bytes buf(100, 0);
        ASSERT_EQ(r.ReadFile("SYSTEM.CNF", buf.data(), buf.size()), cnf.size());
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + long(cnf.size())), cnf);
        ASSERT_EQ(r.ReadFile("DATA\\LAST.BIN", buf.data(), buf.size()), 5u);
        EXPECT_EQ(buf[4], 5);
        EXPECT_TRUE(r.FindFile("A00.DAT", e)) << "the first sector is read too";
    }
}

TEST(Iso9660, NoVolumeDescriptor) {
    IsoImage img(40);
    img.pvd("GONE", 20, 2048);
    // Damages just the descriptor's identifier. The root directory and its record remain intact,
    // so a reader that skipped the identifier check would still find SYSTEM.CNF and fail the test.
    img.sector(16)[1] = 'X';  // "CX001"
    size_t off = img.dot_records(20, 2048, 20, 2048);
    img.record(off, "SYSTEM.CNF;1", 24, 10, false);
    TempDir dir;
    write_file(dir / "novd.iso", img.bytes());
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "novd.iso").string())) << "an image without ISO9660 still mounts";
    EXPECT_EQ(r.GetVolumeID(), "");
    // Zero for both values is the state without a volume, and lookups and listings then come back
    // empty instead of reading sector 0 as a directory.
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(0u, 0u));
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_EQ(r.GetFileSize("SYSTEM.CNF"), 0u);
    EXPECT_TRUE(r.ListFiles("").empty());
}

}  // namespace
