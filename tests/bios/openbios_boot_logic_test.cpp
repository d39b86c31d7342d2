// The open BIOS kernel's CD boot logic, compiled for the host: the ISO9660 walk (on synthetic
// sectors and on an image made by genisoimage), SYSTEM.CNF and PS-X EXE header checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "disc_image.h"
#include "temp_dir.h"

extern "C" {
#include "ob_iso9660.h"
#include "ob_syscnf.h"
}

namespace fs = std::filesystem;

namespace {

using Sector = std::vector<uint8_t>;

// A sparse disc in memory: a sector exists only once at() has made it. The default fail_lba
// matches no sector used here.
struct Disc {
    std::map<uint32_t, Sector> sectors;
    std::vector<uint32_t> reads;
    uint32_t fail_lba = 0xFFFFFFFFu;

    // Creates a zero-filled sector on first use and returns the existing one afterwards, so tests
    // can patch single bytes of a disc that is already built.
    Sector& at(uint32_t lba) {
        auto& s = sectors[lba];
        s.resize(OB_ISO_SECTOR, 0);
        return s;
    }
};

// The read callback for ob_iso_find, with the Disc as its context. It logs the request before
// checking it, so failed reads count in reads too.
int read_disc(void* ctx, uint32_t lba, uint8_t* buf) {
    auto* d = static_cast<Disc*>(ctx);
    d->reads.push_back(lba);
    // find, not operator[], because the latter would add an empty sector for a missing address.
    auto it = d->sectors.find(lba);
    if (lba == d->fail_lba || it == d->sectors.end()) return -1;
    std::memcpy(buf, it->second.data(), OB_ISO_SECTOR);
    return 0;
}

// PVD at 16; root at 20 spans two sectors (SYSTEM.CNF only in the second); DATA at 22. Only
// those four sectors exist: a read of any other fails.
Disc make_disc() {
    zandrel_test::IsoImage img(23);
    img.pvd("", 20, 4096);
    size_t off = img.dot_records(20, 4096, 20, 4096);
    off = img.record(off, "DATA", 22, 2048, true);
    // Sector 30 is not on the disc: a lookup must answer from the directory record alone, without
    // touching the file's data.
    img.record(off, "PSX.EXE;1", 30, 4096, false);
    // 21 * 2048 is the start of the root's second sector, so finding this file requires the walk
    // to go on past sector 20.
    img.record(21 * 2048, "SYSTEM.CNF;1", 24, 68, false);
    // A one-byte name of 0 is ISO9660's entry for the directory itself.
    off = img.record(22 * 2048, std::string(1, '\0'), 22, 2048, true);
    off = img.record(off, "NOEXT.;1", 40, 10, false);
    img.record(off, "LEVEL1.BIN;1", 41, 9000, false);
    Disc d;
    for (uint32_t lba : {16u, 20u, 21u, 22u})
        d.at(lba).assign(img.sector(lba), img.sector(lba) + OB_ISO_SECTOR);
    return d;
}

// The paths mix upper and lower case, both slashes, and names with and without a version.
// \DATA\NOEXT must match the recorded "NOEXT.;1", so the trailing dot does not count either.
TEST(Iso9660, FindsFilesAcrossDirectorySectorsAndSubfolders) {
    struct Case {
        const char* path;
        uint32_t lba, size, is_dir;
    } cases[] = {
        {"\\SYSTEM.CNF;1", 24, 68, 0},    {"system.cnf", 24, 68, 0},
        {"/PSX.EXE;1", 30, 4096, 0},      {"\\DATA\\LEVEL1.BIN;1", 41, 9000, 0},
        {"DATA/level1.bin", 41, 9000, 0}, {"\\DATA", 22, 2048, 1},
        {"\\DATA\\NOEXT", 40, 10, 0},
    };
    for (const auto& c : cases) {
        // A new disc for each case keeps the read log and any state from carrying over.
        Disc d = make_disc();
        uint8_t scratch[OB_ISO_SECTOR];
        ObIsoFile f{};
        ASSERT_EQ(ob_iso_find(read_disc, &d, c.path, &f, scratch), OB_ISO_OK) << c.path;
        EXPECT_EQ(f.lba, c.lba) << c.path;
        EXPECT_EQ(f.size, c.size) << c.path;
        EXPECT_EQ(f.is_dir, c.is_dir) << c.path;
    }
}

// 72 characters. The folder in front of it exists, so the expected OB_ISO_BAD_PATH comes from the
// name's length and not from a failed search.
#define LONG_NAME "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOP.BIN"

// A version that is given must match, so ;2 does not find the ;1 file. PSX.EXE;1 followed by
// another component checks that a plain file is not entered as a directory.
TEST(Iso9660, RefusesWhatIsNotThere) {
    struct Case {
        const char* path;
        int expect;
    } cases[] = {
        {"\\MISSING.EXE;1", OB_ISO_NOT_FOUND},
        {"\\SYSTEM.CNF;2", OB_ISO_NOT_FOUND},
        {"\\PSX.EXE;1\\X", OB_ISO_NOT_FOUND},
        {"\\", OB_ISO_BAD_PATH},
        {"", OB_ISO_BAD_PATH},
        {"\\DATA\\" LONG_NAME, OB_ISO_BAD_PATH},
    };
    for (const auto& c : cases) {
        Disc d = make_disc();
        uint8_t scratch[OB_ISO_SECTOR];
        ObIsoFile f{};
        EXPECT_EQ(ob_iso_find(read_disc, &d, c.path, &f, scratch), c.expect) << c.path;
    }
}

TEST(Iso9660, DamagedDiscsGiveErrorsNotStrayReads) {
    uint8_t scratch[OB_ISO_SECTOR];
    ObIsoFile f{};
    Disc no_pvd = make_disc();
    // Byte 1 starts the volume descriptor's "CD001" identifier.
    no_pvd.at(16)[1] = 'X';
    EXPECT_EQ(ob_iso_find(read_disc, &no_pvd, "SYSTEM.CNF", &f, scratch), OB_ISO_NO_VOLUME);

    Disc unreadable = make_disc();
    // The descriptor and the first root sector still read, so the error arises in the middle of
    // the directory and must not turn into "not found".
    unreadable.fail_lba = 21;
    EXPECT_EQ(ob_iso_find(read_disc, &unreadable, "SYSTEM.CNF", &f, scratch), OB_ISO_READ_ERROR);

    Disc short_record = make_disc();
    short_record.at(20)[0] = 20;  // shorter than the fixed part of a record
    EXPECT_EQ(ob_iso_find(read_disc, &short_record, "SYSTEM.CNF", &f, scratch), OB_ISO_BAD_RECORD);

    Disc long_name = make_disc();
    // Byte 32 of a directory record is its name length; the first record in sector 21 is
    // SYSTEM.CNF.
    long_name.at(21)[32] = 200;  // name longer than its record
    EXPECT_EQ(ob_iso_find(read_disc, &long_name, "SYSTEM.CNF", &f, scratch), OB_ISO_BAD_RECORD);

    // A directory that claims a huge extent is read no further than the walk's bound.
    Disc huge = make_disc();
    // The root record sits at byte 156 of the descriptor and its size at offset 10. 0xFFFFF000
    // bytes would be 2,097,150 sectors, while sector 23, just after DATA, already fails to read.
    zandrel_test::IsoImage::put32(&huge.at(16)[156 + 10], 0xFFFFF000u);
    EXPECT_EQ(ob_iso_find(read_disc, &huge, "NOPE", &f, scratch), OB_ISO_READ_ERROR);
    EXPECT_LE(huge.reads.size(), 300u);
}

// The same walk on an image mastered by genisoimage, read as 2048-byte sectors.
TEST(Iso9660, WalksAGenisoimageImage) {
    if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "genisoimage not installed";
    zandrel_test::TempDir tmp("ob-iso");
    const fs::path& dir = tmp.path();
    fs::create_directories(dir / "tree" / "SUB");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // genisoimage runs.
    std::ofstream(dir / "tree" / "SYSTEM.CNF") << "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    std::string big(5000, 'x');
    std::ofstream(dir / "tree" / "SUB" / "BIG.DAT") << big;
    std::string cmd = "genisoimage -quiet -o '" + (dir / "disc.iso").string() + "' '" +
                      (dir / "tree").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "disc.iso", std::ios::binary);
    std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    Disc d;
    // Copies whole sectors only; a partial one at the end would be left out.
    for (uint32_t lba = 0; (lba + 1) * OB_ISO_SECTOR <= iso.size(); lba++)
        d.at(lba).assign(iso.begin() + lba * OB_ISO_SECTOR,
                         iso.begin() + (lba + 1) * OB_ISO_SECTOR);
    uint8_t scratch[OB_ISO_SECTOR];
    ObIsoFile f{};
    ASSERT_EQ(ob_iso_find(read_disc, &d, "\\SYSTEM.CNF;1", &f, scratch), OB_ISO_OK);
    // The line written above is 24 visible characters and spaces plus CR and LF.
    EXPECT_EQ(f.size, 26u);
    // The + 1 lets the file end exactly at the end of the image. ASSERT stops the test before the
    // indexing below could run past it.
    ASSERT_LT(size_t(f.lba) * OB_ISO_SECTOR + f.size, iso.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&iso[f.lba * OB_ISO_SECTOR]), 4), "BOOT");
    ASSERT_EQ(ob_iso_find(read_disc, &d, "\\SUB\\BIG.DAT", &f, scratch), OB_ISO_OK);
    EXPECT_EQ(f.size, 5000u);
    // 5000 bytes take three sectors (2 * 2048 = 4096), so the last byte shows that the extent is
    // contiguous from f.lba.
    EXPECT_EQ(iso[f.lba * OB_ISO_SECTOR + 4999], 'x');
}

// Numbers are hexadecimal with or without 0x: EVENT = 10 gives 0x10. Missing settings come out as
// TCB 4, EVENT 0x10 and STACK 0x801FFF00. The first BOOT line wins, and the argument loses its
// trailing blank but keeps the double space inside.
TEST(SysCnf, ParsesBootLinesAndSettings) {
    struct Case {
        const char* text;
        const char* boot;
        const char* arg;
        uint32_t tcb, event, stack;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n",
         "\\SLUS_000.01;1", "", 4, 0x10, 0x801FFFF0u},
        {"BOOT=cdrom0:\\GAME.EXE;1 arg1  arg2 \nTCB=8\n", "\\GAME.EXE;1", "arg1  arg2", 8, 0x10,
         0x801FFF00u},
        {"boot = CDROM:MAIN.EXE;1\n", "MAIN.EXE;1", "", 4, 0x10, 0x801FFF00u},
        {"BOOT = \\PSX.EXE;1\nEVENT = 0x20\n", "\\PSX.EXE;1", "", 4, 0x20, 0x801FFF00u},
        {"  BOOT\t=\tcdrom:\\A.EXE;1\r\nBOOT = cdrom:\\B.EXE;1\r\n", "\\A.EXE;1", "", 4, 0x10,
         0x801FFF00u},
    };
    for (const auto& c : cases) {
        ObSysCnf cnf;
        ASSERT_EQ(ob_syscnf_parse(c.text, uint32_t(std::strlen(c.text)), &cnf), OB_CNF_OK)
            << c.text;
        EXPECT_STREQ(cnf.boot, c.boot) << c.text;
        EXPECT_STREQ(cnf.arg, c.arg) << c.text;
        EXPECT_EQ(cnf.tcb, c.tcb) << c.text;
        EXPECT_EQ(cnf.event, c.event) << c.text;
        EXPECT_EQ(cnf.stack, c.stack) << c.text;
    }
}

// The long path is 83 characters after the device. The NUL case passes its length of 27 (8 + 1 +
// 18) because a string built from the literal alone would stop at the NUL and never hold the BOOT
// line.
TEST(SysCnf, RefusesUnusableBootLines) {
    std::string long_path = "BOOT = cdrom:\\" + std::string(80, 'A') + ";1\n";
    struct Case {
        std::string text;
        int expect;
    } cases[] = {
        {"TCB = 4\nEVENT = 10\n", OB_CNF_NO_BOOT},
        {"BOOT =   \n", OB_CNF_NO_BOOT},
        {"BOOT = host:\\X.EXE;1\n", OB_CNF_BAD_DEVICE},
        {long_path, OB_CNF_PATH_TOO_LONG},
        // Text after a NUL byte (sector padding) is not read.
        {std::string("TCB = 4\n\0BOOT = cdrom:\\X;1\n", 27), OB_CNF_NO_BOOT},
    };
    for (const auto& c : cases) {
        ObSysCnf cnf;
        // The parser gets an explicit length, so the text need not end in a NUL.
        EXPECT_EQ(ob_syscnf_parse(c.text.data(), uint32_t(c.text.size()), &cnf), c.expect)
            << c.text;
    }
}

// Builds a 2048-byte header whose fields outside the three parameters are fixed and valid, so a
// refusal can only come from the entry point or the text range.
std::vector<uint8_t> exe_header(uint32_t pc, uint32_t t_addr, uint32_t t_size) {
    std::vector<uint8_t> h(2048, 0);
    std::memcpy(h.data(), "PS-X EXE", 8);
    auto put = [&](size_t off, uint32_t v) {
        // Little-endian: 0x80010000 is stored as 00 00 01 80.
        for (int i = 0; i < 4; i++) h[off + i] = uint8_t(v >> (8 * i));
    };
    put(0x10, pc);
    put(0x14, 0x80020000u);
    put(0x18, t_addr);
    put(0x1C, t_size);
    put(0x28, 0x80030000u);
    put(0x2C, 0x100u);
    put(0x30, 0x801FFF00u);
    put(0x34, 0x10u);
    return h;
}

// With 0x200000 bytes of RAM, text at 0x801FF800 of size 0x1000 ends 0x800 too far. Text at
// 0x8000F800 ends exactly at 0x80010000 but starts below it, which is enough to refuse it. An
// entry at 0x80020000 lies beyond a text that ends at 0x80010800.
TEST(ExeHeader, AcceptsUserRamImagesAndRefusesTheRest) {
    ObExeHeader h;
    auto ok = exe_header(0x80010000u, 0x80010000u, 0x800);
    ASSERT_EQ(ob_exe_parse(ok.data(), &h, 0x200000u), OB_EXE_OK);
    EXPECT_EQ(h.pc0, 0x80010000u);
    EXPECT_EQ(h.gp0, 0x80020000u);
    EXPECT_EQ(h.t_size, 0x800u);
    EXPECT_EQ(h.b_addr, 0x80030000u);
    EXPECT_EQ(h.s_addr, 0x801FFF00u);
    EXPECT_EQ(h.s_size, 0x10u);

    struct Case {
        std::vector<uint8_t> hdr;
        int expect;
        const char* what;
    } cases[] = {
        {exe_header(0x8000F800u, 0x8000F800u, 0x800), OB_EXE_BAD_TEXT, "text over the kernel"},
        {exe_header(0x801FF800u, 0x801FF800u, 0x1000), OB_EXE_BAD_TEXT, "text past RAM"},
        {exe_header(0x80010000u, 0x80010000u, 0), OB_EXE_BAD_TEXT, "empty text"},
        {exe_header(0x80020000u, 0x80010000u, 0x800), OB_EXE_BAD_ENTRY, "entry past the text"},
        {exe_header(0x80010002u, 0x80010000u, 0x800), OB_EXE_BAD_ENTRY, "misaligned entry"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ob_exe_parse(c.hdr.data(), &h, 0x200000u), c.expect) << c.what;
    // Turns the magic into "PS-Y EXE" in the header that was accepted above, so nothing else can
    // cause the refusal.
    ok[3] = 'Y';
    EXPECT_EQ(ob_exe_parse(ok.data(), &h, 0x200000u), OB_EXE_BAD_MAGIC);
}

}  // namespace
