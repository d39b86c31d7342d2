// Text image guard: the reference text registered with the dirty-RAM layer comes from the local
// EXE after its header, else from the disc's boot file (named by the configured path or by
// SYSTEM.CNF), else nothing is registered and a warning is printed. Also the input source code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_images.h"
#include "host_text_guard.h"
#include "psx_dirty_ram.h"
#include "temp_dir.h"

namespace {

using host_test::Bytes;
namespace fs = std::filesystem;

constexpr uint32_t kLoad = 0x80010000u;

// The registered reference as (physical low address, bytes); empty when none is registered.
std::pair<uint32_t, Bytes> registered_text() {
    if (!dirty_ram_text_image_registered()) return {0, {}};
    return {text_ref_lo, Bytes(text_ref_image, text_ref_image + (text_ref_hi - text_ref_lo))};
}

class TextGuardTest : public ::testing::Test {
  protected:
    void SetUp() override { register_marker(); }
    // Distinct from anything a test registers, so a registration that did not happen shows.
    static void register_marker() {
        const Bytes marker(16, 0xEE);
        dirty_ram_register_text_image(0x1000u, marker.data(), uint32_t(marker.size()));
    }
    std::string arm(const std::string& exe, const std::string& disc) {
        testing::internal::CaptureStdout();
        arm_text_image_guard(exe, kLoad, disc);
        return testing::internal::GetCapturedStdout();
    }
    zandrel_test::TempDir dir_{"host-guard"};
};

TEST_F(TextGuardTest, LocalExeTextIsRegisteredAfterItsHeader) {
    const Bytes text = host_test::pattern(21, 6000);
    const fs::path exe = dir_.path() / "GAME.EXE";
    host_test::write_bytes(exe, host_test::make_exe(kLoad, text));
    EXPECT_EQ(arm(exe.string(), ""),
              "zandrel: text image guard armed (0x80010000..0x80011770, local EXE)\n");
    EXPECT_EQ(registered_text(), std::make_pair(0x00010000u, text));
}

TEST_F(TextGuardTest, DiscBootFileIsFoundByPathOrSystemCnf) {
    const Bytes text = host_test::pattern(22, 3000);
    const Bytes exe = host_test::make_exe(kLoad, text);
    const std::string long_dir(60, 'D');
    struct Case {
        std::string system_cnf, configured_exe, file_on_disc, line;
    };
    const Case cases[] = {
        // A header-only local file is no text: the disc file of the same name is read.
        {"", "header-only/SLUS_123.45", "SLUS_123.45", "disc SLUS_123.45"},
        // A configured path with backslashes names the file after the last one.
        {"", "C:\\games\\SLUS_123.45", "SLUS_123.45", "disc SLUS_123.45"},
        {"BOOT = cdrom:\\SLUS_123.45;1\r\n", "", "SLUS_123.45", "disc SLUS_123.45"},
        {"boot=CDROM:/MAIN.EXE\n", "absent.exe", "MAIN.EXE", "disc MAIN.EXE"},
        // The boot path is cut after 65 characters before its last component is taken.
        {"BOOT = cdrom:\\" + long_dir + "\\BOOTXYZ.EXE;1\r\n", "", "BOOT", "disc BOOT"},
    };
    host_test::write_bytes(dir_.path() / "header-only" / "SLUS_123.45", Bytes(2048, 0));
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, Bytes>> files = {{c.file_on_disc, exe}};
        if (!c.system_cnf.empty())
            files.push_back({"SYSTEM.CNF", host_test::bytes_of(c.system_cnf)});
        const fs::path iso = dir_.path() / "disc.iso";
        host_test::write_bytes(iso, host_test::make_iso(files));
        const std::string configured = c.configured_exe.rfind("header-only", 0) == 0
                                           ? (dir_.path() / c.configured_exe).string()
                                           : c.configured_exe;
        register_marker();
        EXPECT_EQ(arm(configured, iso.string()),
                  "zandrel: text image guard armed (0x80010000..0x80010BB8, " + c.line + ")\n")
            << c.system_cnf;
        EXPECT_EQ(registered_text(), std::make_pair(0x00010000u, text)) << c.system_cnf;
    }
}

TEST_F(TextGuardTest, NothingToReadLeavesTheGuardUnarmed) {
    const fs::path iso = dir_.path() / "nocnf.iso";
    host_test::write_bytes(iso, host_test::make_iso({{"OTHER.DAT", Bytes(4096, 1)}}));
    const auto before = registered_text();
    for (const std::string& disc :
         {std::string(), iso.string(), (dir_.path() / "none.iso").string()}) {
        EXPECT_EQ(arm((dir_.path() / "missing.exe").string(), disc),
                  "zandrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — "
                  "native text dispatch will be conservative\n");
        EXPECT_EQ(registered_text(), before);
    }
}

TEST(LauncherSourceTest, DeviceTextsMapToSourceCodes) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},         {"none", 0},    {" NONE\t", 0}, {" Keyboard ", 1},
        {"keyboard", 1}, {"gamepad", 2}, {"auto", 2},    {"03000000de280000ff11000001000000", 2},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(ZandrelV4::launcher_source_from_device(text), want) << text;
}

}  // namespace
