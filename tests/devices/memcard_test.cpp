// Memory cards: the fresh image format, loading rules, atomic rewrites, the summary, rebinding and
// importing that never clobber an unread file, files that are not one card image, the lock that
// keeps a second instance from overwriting a card, and the read/write/identify protocol with its
// flag byte, checksums and end status (also when the save cannot reach the file).
#include "sio_test_support.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "file_size_limit.h"

extern "C" {
#include "memcard_files.h"
#include "sio_internal.h"
}

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so indexing the result relies
// on the file being there.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

// Opening for output truncates, so the file ends up holding exactly these bytes. The stream closes
// on return, before the caller hands the path to the card code.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives each test its own temporary folder, so card images, lock files and leftovers cannot pass
// from one test to the next.
class Memcard : public DeviceFixture {
  protected:
    zandrel_test::TempDir tmp_{"zandrel_memcard"};
    // Refers into tmp_, which therefore has to stay declared above it: members are initialised in
    // declaration order.
    const fs::path& dir = tmp_.path();
    void TearDown() override {
        // Unbinds both slots while the folder still exists, since tmp_ is destroyed only after
        // TearDown. This also lets go of the card locks.
        memcard_init_slots(nullptr, nullptr);
        DeviceFixture::TearDown();
    }
    // Looks for ".tmp" anywhere in the name, so lock files and test images pass. The iterator does
    // not descend, so entries inside subfolders are not looked at.
    bool only_card_files(const fs::path& d) {
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().filename().string().find(".tmp") != std::string::npos) return false;
        return true;
    }
};

TEST_F(Memcard, MissingFileBecomesAFreshCard) {
    // With no slot configuration the card takes its default name in the folder, and the new image
    // is on disk when the call returns, with no flush.
    memcard_init_slots(dir.c_str(), nullptr);
    std::vector<uint8_t> img = read_file(dir / "card1.mcd");
    // 1024 sectors of 128 bytes. It is an ASSERT because the fixed offsets below would run past a
    // shorter vector.
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(memcard_is_present(0), 1);
    // Sector 1 is the first directory entry: 0xA0 marks a free block and 0xFFFF means no following
    // block. Its last byte, at 255, is the XOR of the 127 before it: 0xA0 ^ 0xFF ^ 0xFF = 0xA0.
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 128, img.begin() + 138),
              bytes_of({0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(img[255], 0xA0u);
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    // The header sector's checksum: 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E, the bytes between being zero.
    EXPECT_EQ(img[127], 0x0Eu);
    // Sector 16 comes right after the 15 directory entries. Its 0xFF bytes cancel in pairs, which
    // leaves a checksum of 0x00.
    EXPECT_EQ(img[16 * 128 + 3], 0xFFu);
    EXPECT_EQ(img[16 * 128 + 127], 0x00u);
    EXPECT_EQ(std::memcmp(&img[63 * 128], &img[0], 128), 0);
    // Byte 8192 is where the first save block begins, after the 64 sectors of the directory block.
    // Save data is filled with 0xFF up to the last byte.
    EXPECT_EQ(img[64 * 128], 0xFFu);
    EXPECT_EQ(img[131071], 0xFFu);
    EXPECT_TRUE(only_card_files(dir));
}

TEST_F(Memcard, LoadingRules) {
    std::vector<uint8_t> short_file(100, 0x42);
    write_file(dir / "short.mcd", short_file);
    fs::path full = dir / "full.mcd";
    std::vector<uint8_t> image(131072, 0x11);
    write_file(full, image);
    struct Case {
        const char* name;
        // The fields are path and enable flag for card 1, then the same pair for card 2.
        MemcardSlotConfig cfg;
        bool folder;
        int present1, present2;
    };
    // The configurations hold bare character pointers, so these strings must outlive the table.
    // Calling c_str() on a temporary would leave them dangling.
    std::string s = (dir / "short.mcd").string(), f = full.string();
    const Case cases[] = {
        {"short file stays absent", {s.c_str(), 1, nullptr, 0}, true, 0, 0},
        {"empty path uses the folder", {"", 1, nullptr, 0}, true, 1, 0},
        {"empty path without folder", {"", 1, nullptr, 0}, false, 0, 0},
        {"disabled card 2 ignores its file", {nullptr, 0, f.c_str(), 0}, true, 0, 0},
        {"existing file is loaded", {nullptr, 0, f.c_str(), 1}, true, 0, 1},
    };
    // The order of the rows matters: the last one leaves card 2 loaded from full.mcd and card 1
    // absent, and the sector calls after the loop depend on both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memcard_init_slots(c.folder ? dir.c_str() : nullptr, &c.cfg);
        EXPECT_EQ(memcard_is_present(0), c.present1);
        EXPECT_EQ(memcard_is_present(1), c.present2);
    }
    EXPECT_EQ(read_file(dir / "short.mcd"), short_file) << "never overwritten";
    uint8_t sector[128];
    ASSERT_EQ(memcard_read_sector(1, 5, sector), 0);
    EXPECT_EQ(sector[0], 0x11u);
    EXPECT_EQ(memcard_write_sector(0, 0, sector), -1) << "absent card";
    // Sectors run from 0 to 1023 and slots from 0 to 1, so these two calls are each one past the
    // end.
    EXPECT_EQ(memcard_read_sector(1, 1024, sector), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, sector), -1);
}

TEST_F(Memcard, OverlongPathIsRefusedNotTruncated) {
    // The 600 letters alone exceed the limit, however short the temporary folder's path is.
    std::string long_path = dir.string() + "/" + std::string(600, 'x') + ".mcd";
    MemcardSlotConfig cfg = {long_path.c_str(), 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.c_str(), &cfg);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(err.find("longer than the limit of 511"), std::string::npos) << err;
    // An empty folder rules out both a file under a shortened name and a fall-back to the default
    // card1.mcd. Card 2 is disabled in this configuration, so it adds no file either.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Memcard, Summary) {
    memcard_init_slots(dir.c_str(), nullptr);
    MemcardSummary s{};
    ASSERT_EQ(memcard_summary_path((dir / "card1.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.opened, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 0);
    // 131072 bytes are 16 blocks of 8192, and the directory takes one of them.
    EXPECT_EQ(s.total_blocks, 15u);
    EXPECT_EQ(s.bytes_read, 131072u);
    std::vector<uint8_t> img = read_file(dir / "card1.mcd");
    // Sector 3 holds the third directory entry, which is why used[2] is set below. The entry's
    // checksum byte is left as it was, and the block still counts as used.
    img[3 * 128] = 0x51;
    write_file(dir / "used.mcd", img);
    ASSERT_EQ(memcard_summary_path((dir / "used.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.used_blocks, 1);
    EXPECT_EQ(s.used[2], 1u);
    // A missing file is not a failed call: the result is 0 and opened drops back from 1 to 0.
    // Callers have to look at opened and not only at the return value.
    ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.opened, 0);
    EXPECT_EQ(memcard_summary_path("", nullptr), -1);
}

TEST_F(Memcard, RebindAndImportNeverOverwriteAnUnreadFile) {
    memcard_init_slots(dir.c_str(), nullptr);
    fs::path other = dir / "other";
    fs::create_directories(other);
    std::vector<uint8_t> theirs(131072, 0x77);
    write_file(other / "card1.mcd", theirs);
    // Rebinding the folder also loads: card 1 is read from the file already there, while card 2
    // has none and gets one written.
    ASSERT_EQ(memcard_rebind_dir(other.c_str()), 0);
    EXPECT_EQ(read_file(other / "card1.mcd"), theirs) << "existing card kept";
    uint8_t sector[128];
    ASSERT_EQ(memcard_read_sector(0, 0, sector), 0);
    EXPECT_EQ(sector[0], 0x77u) << "and loaded";
    EXPECT_EQ(read_file(other / "card2.mcd").size(), 131072u) << "missing card written there";
    // A path rebound onto an existing file: nothing is written until the file is read.
    std::vector<uint8_t> third(131072, 0x33);
    write_file(dir / "third.mcd", third);
    // Unlike the folder call, this changes only the path. The slot has not read third.mcd yet, so
    // writing its image out would destroy that file's contents.
    ASSERT_EQ(memcard_rebind_path(1, (dir / "third.mcd").c_str()), 0);
    std::vector<uint8_t> raw(131072, 0x99);
    EXPECT_EQ(memcard_import_raw(1, raw.data()), -1);
    // The result is ignored on purpose: whatever the slot does with the sector in memory, the
    // flush must fail and the file must stay as it was.
    memcard_write_sector(1, 0, raw.data());
    EXPECT_EQ(memcard_flush(1), -1);
    EXPECT_EQ(read_file(dir / "third.mcd"), third);
    // Reading the file lifts the refusal. The import that follows reaches the disk by itself,
    // without a flush.
    ASSERT_EQ(memcard_reload_bound(), 0);
    ASSERT_EQ(memcard_import_raw(1, raw.data()), 0);
    EXPECT_EQ(read_file(dir / "third.mcd"), raw);
    EXPECT_TRUE(only_card_files(dir));
}

TEST_F(Memcard, FailedFlushKeepsTheCardDirtyAndLeavesNoTemporary) {
    memcard_init_slots(dir.c_str(), nullptr);
    std::vector<uint8_t> before = read_file(dir / "card1.mcd");
    // A folder where the card file should be: the rename cannot replace it.
    fs::create_directories(dir / "blocked.mcd");
    ASSERT_EQ(memcard_rebind_path(0, (dir / "blocked.mcd").c_str()), 0);
    ASSERT_EQ(memcard_reload_bound(), 0);
    EXPECT_EQ(memcard_is_present(0), 0) << "a folder is no card";
    // Going back to the real card and reloading it gives the slot an image again, which the sector
    // write below needs.
    ASSERT_EQ(memcard_rebind_path(0, (dir / "card1.mcd").c_str()), 0);
    ASSERT_EQ(memcard_reload_bound(), 0);
    ASSERT_EQ(memcard_is_present(0), 1);
    uint8_t sector[128];
    std::memset(sector, 0x5C, sizeof sector);
    // This call changes only the image in memory and marks it dirty. The file keeps its old bytes
    // until a flush, as the comparison with before shows.
    ASSERT_EQ(memcard_write_sector(0, 7, sector), 0);
    // No reload this time, so the slot keeps its dirty image and the flush aims it at the folder.
    ASSERT_EQ(memcard_rebind_path(0, (dir / "blocked.mcd").c_str()), 0);
    EXPECT_EQ(memcard_flush(0), -1);
    int present = 0, dirty = 0;
    memcard_debug_info(0, nullptr, 0, nullptr, &present, &dirty);
    EXPECT_EQ(dirty, 1) << "kept for a later flush";
    EXPECT_TRUE(fs::is_directory(dir / "blocked.mcd"));
    EXPECT_EQ(read_file(dir / "card1.mcd"), before);
    EXPECT_TRUE(only_card_files(dir));
}

// A file that is not exactly one 131,072-byte image (a card with bytes appended, a card behind a
// 3,904-byte header, one byte short) is refused with a message and never written: not by a guest
// write, a flush, an import or the exit flush.
TEST_F(Memcard, FileThatIsNotOneCardImageIsRefusedAndNeverWritten) {
    // These are 131172, 134976 and 131071 bytes. A loader that asked only for at least 131072
    // would take the first two.
    const size_t sizes[] = {131072 + 100, 3904 + 131072, 131071};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> file(size, 0x5A);
        // The header letters are right, so the size is the only thing the message can be about.
        file[0] = 'M';
        file[1] = 'C';
        const fs::path path = dir / "odd.mcd";
        write_file(path, file);
        MemcardSlotConfig cfg = {path.c_str(), 1, nullptr, 0};
        testing::internal::CaptureStderr();
        memcard_init_slots(dir.c_str(), &cfg);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("memcard: card 1: '" + path.string() + "' is " + std::to_string(size) +
                           " bytes, not a 131072-byte card image"),
                  std::string::npos)
            << err;
        EXPECT_EQ(memcard_is_present(0), 0);
        std::vector<uint8_t> sector(128, 0x11);
        EXPECT_EQ(memcard_commit_sector(0, 3, sector.data()), -1);
        // The temporary vector lives until the end of the full expression, so its data stays valid
        // throughout the call.
        EXPECT_EQ(memcard_import_raw(0, std::vector<uint8_t>(131072, 0x22).data()), -1);
        memcard_flush_all();
        MemcardSummary summary{};
        ASSERT_EQ(memcard_summary_path(path.c_str(), &summary), 0);
        EXPECT_EQ(summary.valid, 0) << "the launcher does not show it as a card either";
        EXPECT_EQ(read_file(path), file);
    }
}

// The card's lock: a running instance holds "<card>.lock"; a second one finds it taken, says so,
// and runs with that card read-only: its saves are refused and the first one's file is kept.
TEST_F(Memcard, CardInUseByAnotherInstanceIsReadOnly) {
    memcard_init_slots(dir.c_str(), nullptr);
    const fs::path lock = dir / "card1.mcd.lock";
    // A flock belongs to the open file description, so a second open in this same process
    // conflicts just as another process would. Without O_CREAT the open also shows that the lock
    // file already exists.
    const int other = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the running instance holds the lock";
    memcard_init_slots(nullptr, nullptr);             // that instance ends
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // and another one takes the card

    const std::vector<uint8_t> before = read_file(dir / "card1.mcd");
    // The capture has to begin before the slots are set up, because the warning is printed during
    // that call.
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("memcard: card 1 '" + (dir / "card1.mcd").string() +
                       "' is in use by another running instance; the card is read-only this run"),
              std::string::npos)
        << err;
    EXPECT_EQ(memcard_is_present(0), 1) << "its saves can still be read";
    EXPECT_EQ(memcard_is_read_only(0), 1);
    EXPECT_EQ(memcard_is_read_only(1), 0) << "card 2 is not shared";
    std::vector<uint8_t> sector(128, 0x44);
    // The save is tried by each route: a commit that writes through, then a sector write followed
    // by a flush of one slot and of all slots.
    EXPECT_EQ(memcard_commit_sector(0, 20, sector.data()), -1);
    memcard_write_sector(0, 21, sector.data());
    EXPECT_EQ(memcard_flush(0), -1);
    memcard_flush_all();
    EXPECT_EQ(read_file(dir / "card1.mcd"), before);
    ::close(other);
}

// Reaches the card through the serial port instead of calling the slot functions, so the reply
// bytes and acknowledges can be checked as well.
class MemcardProtocol : public Memcard {
  protected:
    void SetUp() override {
        Memcard::SetUp();
        // A null path with the flag set selects the default file in the folder. Card 2 is
        // disabled, which gives the empty-slot test its empty port.
        MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
        memcard_init_slots(dir.c_str(), &cfg);
    }
    // Ten header bytes, then 130 zeros that clock out 128 data bytes, the checksum and the end
    // status: 140 in all. Data therefore starts at index 10 of the reply.
    static std::vector<uint8_t> read_cmd(int msb, int lsb) {
        std::vector<uint8_t> tx = bytes_of({0x81, 0x52, 0, 0, msb, lsb, 0, 0, 0, 0});
        tx.insert(tx.end(), 130, 0);
        return tx;
    }
    // Builds 6 header bytes, 128 data bytes, the checksum and 3 closing bytes, 138 in all. The
    // checksum XORs both sector bytes and the data: for sector 20 with all bytes 0x3C the data
    // cancels, leaving 0x14. A non-zero chk_delta spoils it.
    static std::vector<uint8_t> write_cmd(int msb, int lsb, const std::vector<uint8_t>& data,
                                          int chk_delta) {
        std::vector<uint8_t> tx = bytes_of({0x81, 0x57, 0, 0, msb, lsb});
        tx.insert(tx.end(), data.begin(), data.end());
        uint8_t chk = uint8_t(msb ^ lsb);
        for (uint8_t b : data) chk ^= b;
        tx.push_back(uint8_t(chk + chk_delta));
        tx.insert(tx.end(), 3, 0);
        return tx;
    }
};

TEST_F(MemcardProtocol, ReadSectorZeroOfAFreshCard) {
    SioAnswer a = sio_exchange(0, read_cmd(0, 0));
    ASSERT_EQ(a.rx.size(), 140u);
    EXPECT_EQ(std::vector<uint8_t>(a.rx.begin(), a.rx.begin() + 10),
              bytes_of({0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(a.rx[10], 'M');
    EXPECT_EQ(a.rx[11], 'C');
    EXPECT_EQ(a.rx[12], 0u);
    EXPECT_EQ(a.rx[137], 0x0Eu);
    // The checksum covers the sector number and the 128 data bytes. The frame's own last byte,
    // 0x0E, cancels the XOR of the rest, so sector 0 gives 0.
    EXPECT_EQ(a.rx[138], 0x00u) << "checksum";
    EXPECT_EQ(a.rx[139], 'G');
    // The last byte of a transfer gets no acknowledge, while the one before it still does.
    EXPECT_FALSE(a.ack.back());
    EXPECT_TRUE(a.ack[138]);
    // The transaction record: success, 140 bytes each way.
    const SioCardTxn* ring = nullptr;
    uint32_t index = 0;
    int open = 1;
    sio_get_card_txns(&ring, &index, &open);
    ASSERT_GT(index, 0u);
    // The index points past the newest record. The assertion above keeps the unsigned subtraction
    // from wrapping.
    const SioCardTxn& t = ring[index - 1];
    EXPECT_EQ(t.end_reason, 1u);
    EXPECT_EQ(t.byte_count, 140u);
    EXPECT_EQ(t.tx[1], 0x52u);
    EXPECT_EQ(t.rx[139], 'G');
    EXPECT_EQ(t.sector, 0u);
    EXPECT_EQ(open, 0);
}

TEST_F(MemcardProtocol, WritesWithTheirEndStatusAndFlagByte) {
    std::vector<uint8_t> data(128);
    // Multiplying by 3 keeps all 128 values different, so data stored one byte off would not
    // match.
    for (int i = 0; i < 128; ++i) data[size_t(i)] = uint8_t(i * 3 + 1);
    struct Case {
        const char* name;
        int msb, lsb, chk_delta;
        uint8_t status;
        bool stored;
        int flag;  // any finished write clears the flag byte
    };
    // The order matters: only the first row still sees the fresh card's flag 0x08, and the good
    // write comes last so that sector 20 does not match before it. Sector 0x400 is 1024, one past
    // the last.
    const Case cases[] = {
        {"checksum off by one", 0, 20, 1, 'N', false, 0x08},
        {"sector 0x400", 4, 0, 0, 0xFF, false, 0x00},
        {"good write", 0, 20, 0, 'G', true, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SioAnswer a = sio_exchange(0, write_cmd(c.msb, c.lsb, data, c.chk_delta));
        ASSERT_EQ(a.rx.size(), 138u);
        // The reply lags by one byte: the sector bytes sent at indexes 4 and 5 come back at 5 and
        // 6.
        EXPECT_EQ(std::vector<uint8_t>(a.rx.begin(), a.rx.begin() + 7),
                  bytes_of({0xFF, c.flag, 0x5A, 0x5D, 0x00, c.msb, c.lsb}));
        EXPECT_EQ(std::vector<uint8_t>(a.rx.end() - 3, a.rx.end()),
                  bytes_of({0x5C, 0x5D, c.status}));
        std::vector<uint8_t> file = read_file(dir / "card1.mcd");
        EXPECT_EQ(std::memcmp(&file[20 * 128], data.data(), 128) == 0, c.stored);
    }
    // After a completed write the flag byte is 0.
    SioAnswer a = sio_exchange(0, bytes_of({0x81, 0x53, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.rx, bytes_of({0xFF, 0x00, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(only_card_files(dir));
}

// A save that cannot reach the card's file (here it fails part-way, the size limit standing in for
// a full disk) is said once on stderr, ends with the status of a sector the card cannot write,
// and leaves both the file and the image the guest reads back as they were.
TEST_F(MemcardProtocol, SaveThatCannotReachTheFileFailsForTheGuestToo) {
    const std::vector<uint8_t> before = read_file(dir / "card1.mcd");
    std::vector<uint8_t> data(128, 0x3C);
    SioAnswer first, second;
    testing::internal::CaptureStderr();
    {
        // An image is 131072 bytes, so writing it stops after 4096. The braces lift the limit
        // before the later save that has to succeed.
        zandrel_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        first = sio_exchange(0, write_cmd(0, 20, data, 0));
        // A different sector, so the single message checked below is per run of failures and not
        // per sector.
        second = sio_exchange(0, write_cmd(0, 21, data, 0));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.rx.back(), 0xFFu) << "not 'G'";
    EXPECT_EQ(second.rx.back(), 0xFFu);
    const std::string line = "memcard: card 1 save NOT written: cannot write '" +
                             (dir / "card1.mcd").string() + "': File too large\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and last match coincide only if the line occurs once. The check above already
    // excludes the case where neither is found.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "said once while it keeps failing";
    EXPECT_EQ(read_file(dir / "card1.mcd"), before);
    // Reads sector 20 back through the port, showing that the failed save was undone in memory
    // too.
    SioAnswer back = sio_exchange(0, read_cmd(0, 20));
    EXPECT_EQ(std::vector<uint8_t>(back.rx.begin() + 10, back.rx.begin() + 138),
              std::vector<uint8_t>(before.begin() + 20 * 128, before.begin() + 21 * 128));
    memcard_flush_all();
    EXPECT_EQ(read_file(dir / "card1.mcd"), before) << "nothing left over for the exit flush";
    // Once writes work again, the same save goes through.
    EXPECT_EQ(sio_exchange(0, write_cmd(0, 20, data, 0)).rx.back(), 'G');
    EXPECT_EQ(std::memcmp(&read_file(dir / "card1.mcd")[20 * 128], data.data(), 128), 0);
    EXPECT_TRUE(only_card_files(dir));
}

TEST_F(MemcardProtocol, BadCommandsAndEmptySlots) {
    // The card acknowledges its address, then drops out at the unknown command and leaves the line
    // at 0xFF.
    SioAnswer a = sio_exchange(0, bytes_of({0x81, 0x41, 0x00}));
    EXPECT_EQ(a.rx, bytes_of({0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(a.ack, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(sio_card_protocol_active(), 0);
    a = sio_exchange(1, bytes_of({0x81}));
    EXPECT_EQ(a.ack, (std::vector<bool>{false})) << "no card in the second port";
}

TEST_F(MemcardProtocol, StalledTransferHoldsThePresentForTenFramesAtMost) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // The false argument keeps the port selected afterwards, so the read stays open after four
    // bytes.
    sio_exchange(0, bytes_of({0x81, 0x52, 0, 0}), false);
    ASSERT_EQ(sio_card_protocol_active(), 1);
    // The hold is counted from the first query, here at 1000. Ten frames of 564480 cycles make
    // 5644800: one cycle less still holds, the exact value no longer does.
    psx_cycle_count = 1000;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count = 1000 + 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count = 1000 + 5644800;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // Clearing the control register drops the selection, which ends the card's transfer.
    sio_write(0x1F80104Au, 0u, 2);
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

// The card hand-off recorder keeps acknowledge records (kind 5) only once it is armed, as it does
// every other kind: a card answering while it is not armed leaves the ring as it was.
TEST_F(Memcard, CardAcknowledgesAreRecordedOnlyWhileTheHandoffRecorderIsArmed) {
    memcard_init_slots(dir.c_str(), nullptr);
    ASSERT_EQ(sio_card_handoff_armed(), 0) << "a fresh process starts disarmed";
    uint32_t before = 0, after = 0;
    sio_get_card_handoff(nullptr, nullptr, &before);
    // TX enable and the acknowledge interrupt, without the select line that arms the recorder.
    sio_write(0x1F80104Au, 0x1001u, 2);
    sio_write(0x1F801040u, 0x81u, 1);
    // 1088 cycles shift the byte, 170 more bring the acknowledge, and 64 are margin.
    sio_advance(1088 + 170 + 64);
    ASSERT_GT(sio_counters.acks_fired, 0u) << "the card acknowledged";
    sio_get_card_handoff(nullptr, nullptr, &after);
    EXPECT_EQ(sio_card_handoff_armed(), 0);
    EXPECT_EQ(after, before) << "nothing recorded while disarmed";
    sio_write(0x1F80104Au, 0u, 2);
}

}  // namespace
