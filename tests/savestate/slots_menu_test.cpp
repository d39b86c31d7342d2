// Save-state slots and the slot menu: names per BIOS, game and disc, the one-time move of older
// root-level slot files, thumbnails, request refusals, the menu's state and picture, the part
// digests' coverage and the self-check's settings.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include "boot_state.h"
#include "gpu_state.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
#include "scheduler.h"
#include "psx_state_digest.h"
}

namespace fs = std::filesystem;

namespace {

// Pairs a temporary folder with a short name for its path. `path` is a reference into `dir`, so
// `dir` has to stay declared first: members are initialised in declaration order.
struct TempDir {
    zandrel_test::TempDir dir{"zandrel_slots"};
    const fs::path& path = dir.path();
};

// Makes the parent folders, then replaces the file with exactly these bytes. The stream is a
// temporary that closes at the end of its statement, so the file is complete before the caller's
// next savestate call reads it.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The first twelve bytes of a state file: magic, version and BIOS word, each little-endian. The
// migration tests need no more than this, because the BIOS word alone decides the folder a file
// goes to.
std::string header(uint32_t version, uint32_t bios) {
    std::string h(12, '\0');
    const uint32_t w[3] = {BOOT_STATE_MAGIC, version, bios};
    // Byte i comes from word i / 4, shifted down by 8 bits per place. For a BIOS word of
    // 0x11223344, byte 8 is 0x44 and byte 11 is 0x11.
    for (int i = 0; i < 12; ++i) h[i] = char(w[i / 4] >> (8 * (i % 4)));
    return h;
}

// Turns a refused slot into an empty string, so tests can compare names and refusals the same way.
std::string slot_path(int slot) {
    char buf[600];
    return savestate_slot_path(slot, buf, sizeof buf) ? buf : "";
}

}  // namespace

TEST(SaveStateSlots, NamesCarryFolderEntryAndDisc) {
    TempDir t;
    // The root is passed with a trailing slash, while the expected paths have single separators
    // and savestate_dir() ends without one.
    const std::string root = (t.path / "x").string() + "/";
    savestate_set_disc_scope(0);
    savestate_configure(root.c_str(), 1, 0x80010000u, "scph1001", 0);
    EXPECT_EQ(slot_path(3), (t.path / "x" / "scph1001" / "state_80010000_slot03.pst").string());
    // The BIOS folder is there although no state has been written yet.
    EXPECT_TRUE(fs::is_directory(t.path / "x" / "scph1001"));
    EXPECT_EQ(std::string(savestate_dir()), (t.path / "x" / "scph1001").string());
    // The scope is changed without configuring again, and the next name already carries it: names
    // are built from the current scope when asked for.
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot_path(11),
              (t.path / "x" / "scph1001" / "state_80010000_disc2_slot11.pst").string());
    // Slots run from 0 to 11, so 12 and -1 are the nearest values outside the range on either
    // side.
    EXPECT_EQ(slot_path(12), "");
    EXPECT_EQ(slot_path(-1), "");
    // Back to scope 0, since the name expected below has no disc token. The entry is padded to
    // eight hex digits there: 0x1A2B becomes 00001A2B.
    savestate_set_disc_scope(0);
    savestate_configure("", 1, 0x1A2Bu, "openbios", 0);
    EXPECT_EQ(slot_path(0), "state_00001A2B_slot00.pst");
}

// A root file moves only if it is a .pst named with at most eight hex digits and a slot, with no
// disc token. Its header's BIOS word picks the folder: a match with the checksum given to
// savestate_configure means openbios, anything else scph1001.
TEST(SaveStateSlots, LegacyRootFilesMoveOnceIntoTheirBiosFolder) {
    TempDir t;
    const uint32_t openbios_sum = 0x11223344u;
    write(t.path / "state_1A2B_slot07.pst", header(7, openbios_sum) + "rest");
    write(t.path / "state_1A2B_slot08.pst", header(8, 0x99999999u));
    // Five bytes are too few to hold a BIOS word; the file still moves, to scph1001 like one whose
    // word does not match.
    write(t.path / "state_1A2B_slot09.pst", "short");
    write(t.path / "state_80010000_disc1_slot00.pst", header(7, openbios_sum));  // has a disc token
    write(t.path / "state_123456789_slot01.pst", header(7, openbios_sum));       // nine hex digits
    write(t.path / "state_1A2B_slot07.thumb", "thumb");
    testing::internal::CaptureStdout();
    savestate_configure(t.path.c_str(), 1, 0x1A2Bu, "openbios", openbios_sum);
    const std::string out = testing::internal::GetCapturedStdout();
    // Files keep their old name when they move: the entry stays 1A2B and is not padded to
    // 00001A2B.
    EXPECT_TRUE(fs::exists(t.path / "openbios" / "state_1A2B_slot07.pst"));
    EXPECT_TRUE(fs::exists(t.path / "scph1001" / "state_1A2B_slot08.pst"));
    EXPECT_TRUE(fs::exists(t.path / "scph1001" / "state_1A2B_slot09.pst"));
    EXPECT_TRUE(fs::exists(t.path / "state_80010000_disc1_slot00.pst"));
    EXPECT_TRUE(fs::exists(t.path / "state_123456789_slot01.pst"));
    EXPECT_TRUE(fs::exists(t.path / "state_1A2B_slot07.thumb"));
    // Only slots 07, 08 and 09 count as moved. The names that do not fit are left alone and are
    // not counted as skipped either.
    EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 0)"), std::string::npos) << out;
    std::ifstream marker(t.path / ".pst_bios_isolated");
    std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "zandrel-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");
    // With the marker present nothing is scanned again.
    write(t.path / "state_1A2B_slot10.pst", header(7, openbios_sum));
    savestate_configure(t.path.c_str(), 1, 0x1A2Bu, "openbios", openbios_sum);
    EXPECT_TRUE(fs::exists(t.path / "state_1A2B_slot10.pst"));
}

TEST(SaveStateSlots, AnExistingDestinationIsSkippedNotOverwritten) {
    TempDir t;
    // BIOS word 5 against checksum 7 sends this file to scph1001, where the next line has already
    // put a file of the same name.
    write(t.path / "state_1A2B_slot07.pst", header(7, 5) + "new");
    write(t.path / "scph1001" / "state_1A2B_slot07.pst", "old");
    testing::internal::CaptureStdout();
    savestate_configure(t.path.c_str(), 1, 0x1A2Bu, "openbios", 7);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(skipped 1)"), std::string::npos);
    std::ifstream kept(t.path / "scph1001" / "state_1A2B_slot07.pst");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
    // The skipped file stays in the root, so neither of the two states is lost.
    EXPECT_TRUE(fs::exists(t.path / "state_1A2B_slot07.pst"));
}

TEST(SaveStateSlots, ThumbnailsRoundTripAndRefuseOtherSizes) {
    TempDir t;
    gpu_init();
    savestate_configure(t.path.c_str(), 1, 0x80010000u, "openbios", 0);
    ASSERT_EQ(savestate_capture_thumb(4), 1);
    const fs::path thumb = fs::path(slot_path(4)).replace_extension(".thumb");
    // 128 x 96 pixels of four bytes are 49152 bytes; the remaining 12 come on top of the pixels.
    EXPECT_EQ(fs::file_size(thumb), 49164u);
    std::vector<uint32_t> px(128 * 96);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 1);
    // Every pixel comes back opaque, with 0xFF in the top byte.
    for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
    // The caller's size must match the stored one, so half the width is refused rather than scaled
    // or cropped. Slot 5 is refused because nothing was captured for it.
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 64, 96), 0);
    EXPECT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 0);
    EXPECT_EQ(savestate_capture_thumb(12), 0);
    // Cuts the thumbnail down to four bytes, so the read must refuse a file that ends too early.
    write(thumb, "PSTH");
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 0);
}

// Writing and reading a slot move bytes without judging them: a state for another BIOS is stored
// and read back whole. Only savestate_slot_compatible compares it with the configuration and gives
// the reason.
TEST(SaveStateSlots, WriteReadAndCompatibility) {
    TempDir t;
    savestate_configure(t.path.c_str(), 0xABCDu, 0x80010000u, "openbios", 0);
    EXPECT_EQ(savestate_slot_exists(1), 0);
    char reason[64];
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    std::string h(36, '\0');
    // Nine header words whose BIOS word, 0xABCE, is one off the configured 0xABCD. The reason
    // below must name that field with both values.
    const uint32_t w[9] = {BOOT_STATE_MAGIC,
                           BOOT_STATE_VERSION,
                           0xABCE,
                           0x80010000u,
                           BOOT_STATE_CODEGEN_HASH,
                           27,
                           14,
                           17,
                           0};
    // The same little-endian packing as header(), over 36 bytes.
    for (int i = 0; i < 36; ++i) h[i] = char(w[i / 4] >> (8 * (i % 4)));
    ASSERT_EQ(savestate_write_slot(1, reinterpret_cast<const uint8_t*>(h.data()), h.size()), 1);
    EXPECT_EQ(savestate_slot_exists(1), 1);
    int64_t mtime = 0;
    EXPECT_EQ(savestate_slot_mtime(1, &mtime), 1);
    EXPECT_GT(mtime, 0);
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "bios=0000ABCE(want 0000ABCD)");
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_EQ(savestate_read_slot(1, &data, &length), 1);
    EXPECT_EQ(length, 36u);
    // A successful read hands its buffer to the caller, who releases it with free.
    std::free(data);
}

// One size limit for a slot file, the machine state's: a file over 16 MiB is read (and judged by
// its content, as the load judges it); one over the limit says so instead of "missing".
TEST(SaveStateSlots, SizeLimitIsTheMachineStatesAndSaidWithItsReason) {
    TempDir t;
    savestate_configure(t.path.c_str(), 0xABCDu, 0x80010000u, "openbios", 0);
    const std::string path = slot_path(2);
    ASSERT_FALSE(path.empty());
    write(path, header(BOOT_STATE_VERSION, 0xABCEu));
    fs::resize_file(path, 0x1000000u + 1);  // sparse: no 16 MiB written
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    // A search rather than an exact match: the file is zeros after its first twelve bytes, so the
    // reason may mention more than the BIOS.
    EXPECT_NE(std::string(reason).find("bios=0000ABCE(want 0000ABCD)"), std::string::npos)
        << reason;
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_EQ(savestate_read_slot(2, &data, &length), 1);
    EXPECT_EQ(length, 0x1000000u + 1);
    std::free(data);

    // The sum is made in uintmax_t, so adding one cannot wrap if the limit has a narrower type.
    fs::resize_file(path, uintmax_t{BOOT_STATE_MAX_BYTES} + 1);
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_EQ(std::string(reason), std::to_string(BOOT_STATE_MAX_BYTES + 1ull) +
                                       " bytes, more than a machine state can be (" +
                                       std::to_string(BOOT_STATE_MAX_BYTES) + ")");
    EXPECT_EQ(savestate_read_slot(2, &data, &length), 0);
    // An empty file gets a reason of its own, apart from both "missing" and a header mismatch.
    fs::resize_file(path, 0);
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "empty file");
}

// The boot capture takes its path whole or not at all: a cut one would write somewhere unnamed.
TEST(BootStateCapture, PathThatDoesNotFitIsRefusedWithAMessage) {
    // The two lengths on either side of the limit: 511 characters are accepted, 512 refused.
    const std::string fits(511, 'a'), too_long(512, 'a');
    EXPECT_EQ(boot_state_set_capture(fits.c_str(), 1, 0x80010000u), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_set_capture(too_long.c_str(), 1, 0x80010000u), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "boot_state: boot capture not armed: the path is 512 bytes, longer than 511\n");
    // A null path is not an error: the call returns 1.
    EXPECT_EQ(boot_state_set_capture(nullptr, 0, 0), 1);
}

TEST(SaveStateRequests, RefusedBeforeConfigurationAndForBadSlots) {
    // A save-state folder path too long to use is refused, not cut: the slots stay unconfigured.
    const std::string long_root = "/tmp/" + std::string(600, 'r');
    testing::internal::CaptureStderr();
    savestate_configure(long_root.c_str(), 1, 0x80010000u, "openbios", 0);
    // Each request reports the missing configuration itself, so the text expected below has one
    // line from savestate_configure and two from the requests. The 605 characters are the 5 of
    // "/tmp/" and 600 more.
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: save-state folder path too long (605 characters, at most 511): save "
              "states are off\n"
              "savestate: not configured\nsavestate: not configured\n");
    EXPECT_EQ(slot_path(0), "");
    TempDir t;
    savestate_configure(t.path.c_str(), 1, 0x80010000u, "openbios", 0);
    testing::internal::CaptureStderr();
    // With a folder configured, a slot out of range is refused silently, unlike a request made
    // without configuration.
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(savestate_pending(), 0);
    // The new folder holds no state for slot 3, yet the load is accepted: a request only queues
    // the work and does not look for the file.
    EXPECT_EQ(savestate_request_load(3), 1);
    EXPECT_EQ(savestate_pending(), 1);
    char status[200];
    savestate_status_json(status, sizeof status);
    // The text is a run of JSON members without braces, for the caller to enclose. The operation
    // and slot are those of the queued load; the refused save to slot 12 left no trace.
    EXPECT_STREQ(
        status,
        "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":3");
}

TEST(SaveStateRequests, LoadNeedsTheHleScheduler) {
    TempDir t;
    savestate_configure(t.path.c_str(), 1, 0x80010000u, "openbios", 0);
    ::setenv("PSX_HLE_SCHEDULER", "0", 1);
    // The scheduler's switches must be reset after the variable changes, or a value read earlier
    // could stay in force.
    psx_scheduler_reset_switches();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("load requires the HLE scheduler"),
              std::string::npos);
    ::unsetenv("PSX_HLE_SCHEDULER");
    // Reset again once the variable is gone, so that later tests do not run with the scheduler
    // switched off.
    psx_scheduler_reset_switches();
}

// ---- The slot menu ------------------------------------------------------------------------------

TEST(SaveStateMenu, StateClampsAndOnlyChangesMarkTheImage) {
    // Slot 15 is clamped to 11 and any non-zero open flag counts as open, which is why (7, 11)
    // further down is the same state.
    EXPECT_EQ(psx_savestate_menu_set_state(1, 15), 1);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    // Fetching the image builds it and clears the dirty mark, so the fetch has to come before this
    // check.
    EXPECT_EQ(psx_savestate_menu_dirty(), 0);
    EXPECT_EQ(psx_savestate_menu_set_state(7, 11), 1);  // the same state: the image stays clean
    EXPECT_EQ(psx_savestate_menu_dirty(), 0);
    // -2 is clamped to 0. That differs from slot 11, so the image is marked for rebuilding.
    psx_savestate_menu_set_state(1, -2);
    EXPECT_EQ(psx_savestate_menu_dirty(), 1);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    psx_savestate_menu_set_state(0, 0);
    // A non-null value put in beforehand shows that the closed menu's call writes the null itself.
    px = reinterpret_cast<const uint32_t*>(1);
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(psx_savestate_menu_dirty(), 1);  // closed: not rebuilt
}

TEST(SaveStateMenu, SelectedCardIsHighlightedInTheMiddle) {
    TempDir t;
    savestate_configure(t.path.c_str(), 1, 0x80010000u, "openbios", 0);
    psx_savestate_menu_set_state(1, 3);  // cards 02 to 04, slot 3 in the middle
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(px[0], 0xFF171B25u);               // header band
    // Pixels are indexed as y * 640 + x, so this is column 0 of row 200.
    EXPECT_EQ(px[200 * 640], 0xFF0F1118u);       // background left of the cards
    EXPECT_EQ(px[58 * 640 + 28], 0xFF303746u);   // first card's border
    // The cards start at column 28 and lie 114 rows apart: the first at row 58, the middle one at
    // row 172. The next check is one pixel further in on both axes, inside the border.
    EXPECT_EQ(px[172 * 640 + 28], 0xFFFFD24Du);  // middle card, selected
    EXPECT_EQ(px[173 * 640 + 29], 0xFF2B2830u);
    EXPECT_EQ(px[(172 + 50) * 640 + 150], 0xFF242A35u);  // "NEW" box: no thumbnail
    // The menu's state outlives the test, so it is closed again here.
    psx_savestate_menu_set_state(0, 0);
}

// ---- Digests and the self-check's settings ----------------------------------------------------

TEST(StateDigests, CoverPcAndOnlyTheStatusCop0Registers) {
    CPUState a{}, b{};
    NetplayCoreDigestParts da, db;
    netplay_core_digest_parts(&a, &da);
    b.pc = 4;
    netplay_core_digest_parts(&b, &db);
    EXPECT_NE(da.cpu, db.cpu);
    // Copying a back removes the pc change, leaving the cop0 register as the only difference.
    b = a;
    b.cop0[5] = 0x1234;
    netplay_core_digest_parts(&b, &db);
    EXPECT_EQ(da.cpu, db.cpu);
    // Register 5 is still changed, but was just shown not to count, so the new difference comes
    // from register 13. It must also reach the combined core digest.
    b.cop0[13] = 0x1234;
    netplay_core_digest_parts(&b, &db);
    EXPECT_NE(da.cpu, db.cpu);
    EXPECT_NE(da.core, db.core);
    // db still holds the digests of the last call, so the zeros show that a null state writes its
    // results too.
    netplay_core_digest_parts(nullptr, &db);
    EXPECT_EQ(db.core, 0u);
    EXPECT_EQ(db.cpu, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST(SelfCheckSettings, ClampedAndAnnounced) {
    // Spans are held within 4 to 120, so 2 becomes 4 and 500 becomes 120. A prime of 0 is allowed
    // and 9 is cut to 4.
    const struct {
        const char* span;
        const char* prime;
        uint32_t want_span, want_prime;
    } cases[] = {{"2", "0", 4, 0}, {"500", "9", 120, 4}, {"", "", 32, 1}};
    CPUState cpu{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        ::setenv("PSX_RB_SELFCHECK", "1", 1);
        ::setenv("PSX_RB_SELFCHECK_SPAN", c.span, 1);
        ::setenv("PSX_RB_SELFCHECK_PRIME", c.prime, 1);
        testing::internal::CaptureStderr();
        // The settings are read from the environment at init, so each case sets its variables
        // first and initialises again.
        psx_selfcheck_init(&cpu, 1, 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_selfcheck_enabled(), 1);
        EXPECT_EQ(psx_selfcheck_span(), c.want_span);
        EXPECT_EQ(psx_selfcheck_prime(), c.want_prime);
        EXPECT_NE(
            err.find("zandrel: selfcheck enabled interval=600 span=" + std::to_string(c.want_span)),
            std::string::npos)
            << err;
    }
    ::setenv("PSX_RB_SELFCHECK", "0", 1);
    // Initialising again with the variable at 0 turns off a self-check that the cases above had
    // enabled.
    psx_selfcheck_init(&cpu, 1, 2);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    for (const char* v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_SPAN", "PSX_RB_SELFCHECK_PRIME"})
        ::unsetenv(v);
}

TEST(SelfCheckSettings, MashAtFullRatePressesAButtonAtEveryDecision) {
    ::setenv("PSX_RB_SELFCHECK", "1", 1);
    ::setenv("PSX_RB_SELFCHECK_MASH", "1", 1);
    ::setenv("PSX_RB_SELFCHECK_MASH_RATE", "100", 1);
    CPUState cpu{};
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, 1, 2);
    // The start announcement is captured only to keep it out of the test's output.
    testing::internal::GetCapturedStderr();
    int changes = 0;
    uint16_t last = 0xFFFF;
    for (int frame = 0; frame < 60; ++frame) {
        uint16_t word = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
        // Asking twice within a frame must give the same word; only psx_selfcheck_finish_frame
        // moves on to the next decision.
        uint16_t again = 0;
        psx_selfcheck_mash_override(&again);
        EXPECT_EQ(again, word);  // one decision per frame boundary
        // Pad words are active low: 0xFFFF means nothing is pressed, and a held button clears its
        // bit.
        EXPECT_NE(word, 0xFFFF);
        if (word != last) ++changes;
        last = word;
        psx_selfcheck_finish_frame(0);
    }
    // The first frame always counts, since `last` starts at 0xFFFF. More than 10 therefore means
    // the word changed at least ten times between frames, so the mash is not one button held down.
    EXPECT_GT(changes, 10);
    for (const char* v :
         {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_MASH", "PSX_RB_SELFCHECK_MASH_RATE"})
        ::unsetenv(v);
}
