// BIOS resolution and validation: recognition by size and CRC-32 (not by name), refusal of
// files that cannot be an image before they are read, the open-BIOS fallback and its messages,
// the model-token search, the bios.cfg sidecar and the retail-dump discovery.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bios_registry.h"
#include "host_bios.h"
#include "host_settings.h"
#include "host_test_images.h"
#include "temp_dir.h"

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

// 512 * 1024 bytes, which the messages print as "512 KB". It differs from kBundledSize, so a
// file's size alone already tells which of the two images it could be.
constexpr uint32_t kRetailSize = 524288u;
constexpr uint32_t kBundledSize = 8192u;

// Not const, unlike the SCPH-1001 record: its CRC starts as 0 and SetUp fills it in from the
// generated bytes.
PsxBiosImageInfo s_bundled_image = {0, 0, 0, 0, 0, kBundledSize, 0, 0, "", "OpenBIOS", 1};
const PsxBiosImageInfo s_scph_image = {0,           0, 0,  0,           0, kRetailSize,
                                       0x37157331u, 0, "", "SCPH-1001", 0};
// A backend points to its image record and does not copy it, so the CRC that SetUp writes later is
// seen through s_bundled too.
const PsxBiosBackend s_bundled = {&s_bundled_image, nullptr, nullptr, nullptr, 0, nullptr, 0};
const PsxBiosBackend s_scph = {&s_scph_image, nullptr, nullptr, nullptr, 0, nullptr, 0};

// SetUp takes the CRC from one call and write_bundled fills the file from another, so the pattern
// must come out the same each time.
Bytes bundled_bytes() { return host_test::pattern(3, kBundledSize); }

Bytes retail_dump(uint32_t crc) {
    Bytes b = host_test::pattern(11, kRetailSize);
    host_test::force_crc32(b, crc);
    return b;
}

// Each test owns the registry, the active backend and the start-up state it touches.
class BiosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry, its count and the active backend are process-wide, so they are copied
        // before use_registry overwrites them. TearDown puts the array and count back together, as
        // one is meaningless without the other.
        std::memcpy(saved_registry_, psx_bios_registry, sizeof saved_registry_);
        saved_count_ = psx_bios_registry_count;
        saved_active_ = psx_bios_active;
        saved_headless_ = host_settings().headless;
        // In headless mode a missing BIOS is reported as text on stderr instead of a prompt that
        // waits for a user, and the tests capture that text.
        host_settings().headless = 1;
        // Relative BIOS texts are first tried against the working folder: make it an empty one.
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        host_settings().openbios_allowed = 1;
        host_settings().picker_game_name = "Ferro";
        s_bios_exe_dir.clear();
        const Bytes b = bundled_bytes();
        // Must be set before a test looks up a file: the bundled image is matched by this CRC, and
        // the initial 0 would not match the generated bytes.
        s_bundled_image.crc32 = crc32_compute(b.data(), b.size());
        use_registry({&s_bundled, &s_scph});
        // Starts as null so that a test can tell a backend chosen by the call under test from one
        // that was already active.
        psx_bios_active = nullptr;
    }
    void TearDown() override {
        std::memcpy(psx_bios_registry, saved_registry_, sizeof saved_registry_);
        psx_bios_registry_count = saved_count_;
        psx_bios_active = saved_active_;
        host_settings().headless = saved_headless_;
        // dir_ is destroyed only after TearDown, so the process has to leave that folder first.
        fs::current_path(saved_cwd_);
    }

    // Replaces the whole registry. Slots past the list become null, and an empty list leaves a
    // build with no backend. The caller keeps the list within PSX_BIOS_REGISTRY_CAPACITY entries.
    void use_registry(std::vector<const PsxBiosBackend*> list) {
        std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
        for (size_t i = 0; i < list.size(); ++i) psx_bios_registry[i] = list[i];
        psx_bios_registry_count = uint32_t(list.size());
    }

    // One level below the temporary folder, so that a search going up from the executable still
    // finds only what the test placed there.
    fs::path exe_dir() const { return dir_.path() / "game"; }
    // No test creates this file; only the folder part of the path matters to the lookups.
    std::string argv0() const { return (exe_dir() / "Ferrowrath_Recompiled").string(); }
    fs::path write_bundled() const {
        const fs::path p = exe_dir() / "bios" / "openbios.bin";
        host_test::write_bytes(p, bundled_bytes());
        return p;
    }

    zandrel_test::TempDir dir_{"host-bios"};

  private:
    const PsxBiosBackend* saved_registry_[PSX_BIOS_REGISTRY_CAPACITY];
    uint32_t saved_count_ = 0;
    const PsxBiosBackend* saved_active_ = nullptr;
    int saved_headless_ = 0;
    fs::path saved_cwd_;
};

TEST_F(BiosTest, RetailDumpIsRecognisedBySizeAndCrcWhateverItsName) {
    const fs::path rom = dir_.path() / "elsewhere" / "my-bios.rom";
    host_test::write_bytes(rom, retail_dump(0x37157331u));

    uint32_t crc = 0;
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(rom.string(), &crc, &size), &s_scph);
    EXPECT_EQ(crc, 0x37157331u);
    EXPECT_EQ(size, kRetailSize);

    EXPECT_EQ(resolve_bios_for_runtime(rom.string().c_str(), argv0().c_str(), true), rom.string());
    EXPECT_EQ(psx_bios_active, &s_scph);
}

TEST_F(BiosTest, FilesNoImageCanBeAreRefusedBeforeTheyAreRead) {
    // A huge sparse file would exhaust memory if read whole; a FIFO would block forever.
    const fs::path huge = dir_.path() / "huge.bin";
    host_test::write_bytes(huge, {});
    // 64 GiB. The cast comes before the shift because 64 << 30 does not fit in an int.
    fs::resize_file(huge, uint64_t(64) << 30);
    const fs::path fifo = dir_.path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Marker values: one that is unchanged after a call shows that the call did not store a result
    // there.
    uint32_t crc = 0xDEADBEEFu;
    uint64_t size = 7;
    EXPECT_EQ(bios_backend_for_file(huge.string(), &crc, &size), nullptr);
    EXPECT_EQ(size, uint64_t(64) << 30);
    EXPECT_EQ(crc, 0xDEADBEEFu) << "the file was read";

    // The call before stored the huge file's size, so the marker is set again. A FIFO and a
    // missing file have no size to report and leave it at 7.
    size = 7;
    EXPECT_EQ(bios_backend_for_file(fifo.string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(bios_backend_for_file((dir_.path() / "none.bin").string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 7u);
}

// A file read whole is refused with its size, CRC and the accepted images; one that was not
// read (empty, a folder, a size no image has) with the reason, never with a CRC it does not have.
TEST_F(BiosTest, MismatchNamesSizeCrcAndAcceptedImages) {
    const fs::path rom = dir_.path() / "wrong.bin";
    // Shared start of the refusals for files turned down unread. The mismatch text has its own
    // heading and puts the path at the end.
    const std::string refused = "BIOS Refused: " + rom.string() + " cannot be used as a BIOS: ";
    struct Case {
        const char* name;
        Bytes bytes;
        bool folder;
        std::string text;
    };
    // The first case has exactly 524288 bytes, so it is read and its CRC, 12345678, can be named.
    // 1000 bytes fits neither 524288 nor 8192, so that file is turned down on size alone.
    const Case cases[] = {
        {"unknown image", retail_dump(0x12345678u), false,
         "BIOS Mismatch: That BIOS (524288 bytes, CRC32 12345678) is not an image this build was "
         "compiled from.\n\nThis build accepts: SCPH-1001 (512 KB)\n\nThe compiled-in code would "
         "execute against mismatched data and crash.\n\nRefused file:\n" +
             rom.string() + "\n"},
        {"wrong size", Bytes(1000, 0x55), false,
         refused + "it is 1000 bytes, a size no BIOS image this build knows has (this build "
                   "accepts: SCPH-1001 (512 KB)).\n"},
        {"empty", Bytes(), false, refused + "it is empty (0 bytes).\n"},
        {"folder", Bytes(), true, refused + "it is a folder, not a file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The cases share one path. The empty file left by the case before would make
        // create_directory fail.
        fs::remove_all(rom, ec);
        if (c.folder)
            fs::create_directory(rom);
        else
            host_test::write_bytes(rom, c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(validate_bios_for_launch(rom.string()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
        EXPECT_EQ(psx_bios_active, nullptr);
    }
}

TEST_F(BiosTest, FallbackToOpenBiosAfterRefusalOrMissingRequest) {
    const fs::path bundled = write_bundled();
    const fs::path wrong = dir_.path() / "wrong.bin";
    // Right size but wrong CRC, so the file is read and refused as a mismatch before the fallback
    // is tried.
    host_test::write_bytes(wrong, retail_dump(0x1u));

    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(wrong.string().c_str(), argv0().c_str(), true),
              bundled.string());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BIOS Mismatch: "), std::string::npos);
    EXPECT_EQ(psx_bios_active, &s_bundled);

    // A requested BIOS that is not there is named before the fallback boots.
    psx_bios_active = nullptr;
    // Neither the file nor its folder exists, so no similarly named file can be found in its
    // place.
    const std::string missing = (dir_.path() / "typo" / "SCPH1001.BIN").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(missing.c_str(), argv0().c_str(), true), bundled.string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: requested BIOS not found: " + missing + "\n");
    EXPECT_EQ(psx_bios_active, &s_bundled);
}

TEST_F(BiosTest, WithoutFallbackAMissingBiosStopsWithThePrompt) {
    host_settings().openbios_allowed = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime("/nowhere/x.bin", argv0().c_str(), true), "");
    const std::string err = testing::internal::GetCapturedStderr();
    // Position 0: the missing path is named first, ahead of the prompt text.
    EXPECT_EQ(err.find("zandrel: requested BIOS not found: /nowhere/x.bin\n"), 0u);
    EXPECT_NE(err.find("Ferro — PlayStation BIOS needed: Ferro requires a PlayStation BIOS.\n\n"
                       "Step 1 of 2"),
              std::string::npos);
    EXPECT_NE(err.find("from: SCPH-1001 (512 KB). Usually named SCPH1001.BIN and exactly 512 KB."),
              std::string::npos);
    EXPECT_NE(err.find("zandrel: headless — cannot prompt for 'Ferro — Step 1 of 2: select "
                       "PlayStation BIOS (SCPH-1001 (512 KB))'.\n  Supply it on the command "
                       "line:  --bios <path>   (or set it in game.toml).\n"),
              std::string::npos);
    EXPECT_EQ(psx_bios_active, nullptr);
}

TEST_F(BiosTest, BundledImageMissingOrAlteredStopsStartUp) {
    const std::string m2 =
        "Bundled BIOS Missing: This build ships its own BIOS (OpenBIOS), but the bundled image is "
        "missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\n"
        "Reinstall or rebuild.\n";
    use_registry({&s_bundled});  // only the built-in image can run
    // Absent comes first because the second pass leaves a file behind. Both passes must give the
    // same message.
    for (bool present : {false, true}) {
        if (present) {
            Bytes altered = bundled_bytes();
            // One flipped bit keeps the size at 8192, so only the CRC can give the altered image
            // away.
            altered[100] ^= 1;
            host_test::write_bytes(exe_dir() / "bios" / "openbios.bin", altered);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0().c_str(), false), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), m2);
        EXPECT_EQ(psx_bios_active, nullptr);
    }
}

TEST_F(BiosTest, NoBackendMeansSetupHost) {
    use_registry({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0().c_str(), false), "");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr().find(
            "Setup host — finish Generate & rebuild: This executable is the first-run setup host"),
        0u);
}

TEST_F(BiosTest, SidecarChoiceIsUsedWhenNothingWasRequested) {
    const fs::path rom = exe_dir() / "bios" / "SCPH1001.BIN";
    host_test::write_bytes(rom, retail_dump(0x37157331u));
    write_bundled();
    // The path is relative to the executable's folder, not to the working folder, and the CR LF
    // must not become part of it.
    host_test::write_text(exe_dir() / "bios.cfg", "bios/SCPH1001.BIN\r\n");
    // The last argument is false, so this text counts as a default and not as a request. The
    // sidecar wins over it although the bundled image is present.
    EXPECT_EQ(resolve_bios_for_runtime("bios/OpenBIOS.BIN", argv0().c_str(), false), rom.string());
    EXPECT_EQ(psx_bios_active, &s_scph);

    // An empty sidecar records the choice of the built-in BIOS.
    host_test::write_text(exe_dir() / "bios.cfg", "\n");
    // The retail dump is still in the folder, so the empty line alone decides for the built-in
    // image.
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, argv0().c_str(), false),
              (exe_dir() / "bios" / "openbios.bin").string());
    EXPECT_EQ(psx_bios_active, &s_bundled);
}

TEST_F(BiosTest, ResolveBiosPathByNameTokenAndUpwardSearch) {
    // One byte is enough here: resolve_bios_path only finds a path and does not check the content.
    host_test::write_bytes(exe_dir() / "bios" / "scph1001.bin", {1});
    host_test::write_bytes(dir_.path() / "shared" / "bios" / "hx.bin", {1});
    // The search climbs from shared/build/bin through shared/build to shared, where bios/hx.bin
    // exists. The working folder has no such file, so it cannot answer first.
    const fs::path exe = dir_.path() / "shared" / "build" / "bin" / "prog";
    struct Case {
        std::string text;
        std::string argv0;
        std::string want;
    };
    const Case cases[] = {
        {"", argv0(), ""},
        // Same model token, other case: found in the named folder.
        {(exe_dir() / "bios" / "SCPH1001.BIN").string(), argv0(),
         (exe_dir() / "bios" / "scph1001.bin").string()},
        // "SCPH-1001" has the token "1001": no match, the text comes back as it was.
        {"SCPH-1001.BIN", argv0(), "SCPH-1001.BIN"},
        // A relative path found in a folder above the executable.
        {"bios/hx.bin", exe.string(), (dir_.path() / "shared" / "bios" / "hx.bin").string()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_bios_path(c.text.c_str(), c.argv0.c_str()), c.want) << c.text;
    EXPECT_EQ(resolve_bios_path(nullptr, argv0().c_str()), "");
}

TEST_F(BiosTest, AcceptedImagesListsUserDumpBackendsOnly) {
    EXPECT_EQ(bios_accepted_images(), "SCPH-1001 (512 KB)");
    EXPECT_EQ(bios_accepted_clause(), "this build accepts: SCPH-1001 (512 KB)");
    use_registry({&s_bundled});
    EXPECT_EQ(bios_accepted_images(), "");
    EXPECT_EQ(bios_accepted_clause(),
              "this build takes no BIOS file: it runs only the BIOS it ships with");
}

TEST_F(BiosTest, DiscoveryFindsARetailDumpAboveTheExecutable) {
    // The built-in image under a retail name does not qualify; the real dump one folder up does.
    host_test::write_bytes(exe_dir() / "bios" / "SCPH1001.BIN", bundled_bytes());
    const fs::path dump = dir_.path() / "firmware" / "scph-1001.bin";
    host_test::write_bytes(dump, retail_dump(0x37157331u));
    // The result is compared in canonical form, since the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(discover_retail_bios_near(argv0().c_str()), fs::weakly_canonical(dump).string());

    // Without any backend only the SCPH-1001 image itself qualifies.
    use_registry({});
    EXPECT_EQ(discover_retail_bios_near(argv0().c_str()), fs::weakly_canonical(dump).string());
    // Same name and size, with the CRC off by one: the file no longer qualifies, and neither does
    // the renamed built-in image, so nothing is found.
    host_test::write_bytes(dump, retail_dump(0x37157332u));
    EXPECT_EQ(discover_retail_bios_near(argv0().c_str()), "");
}

}  // namespace
