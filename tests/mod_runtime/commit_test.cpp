// Commits over a real catalogue: stock overlay ranges checked against the disc (a failed commit
// keeps the plan in force), the disc hashed once per path, and what initialisation reports.
#include "mod_files.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

// Eight raw sectors of 2352 bytes, 18816 in all. That is room for the furthest overlay used here,
// which covers bytes 12000 to 16999.
constexpr size_t kDiscBytes = 8 * 2352;

// Builds a small mod catalogue on disk and commits it against made-up disc images. Packages, their
// payload files and any state.toml have to be written before start(), which is where the catalogue
// gets loaded; disc images are only needed by the time of a commit.
class Commit : public RuntimeTest {
  protected:
    // The text in tables follows directly after the [[target]] header's game_id, so keys placed at
    // its start, such as disc_sha256, belong to that target. Features, patches and overlays come
    // after them under headers of their own.
    void add(const std::string& id, const std::string& tables) {
        const fs::path file = root_ / "installed" / id / "1.0.0" / "manifest.toml";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "format_version = 6\nid = \"" << id
                            << "\"\nversion = \"1.0.0\"\nname = \"" << id
                            << "\"\n\n[[target]]\ngame_id = \"g\"\n"
                            << tables;
    }
    // The game id "g" matches the one add() writes into each manifest's target.
    void start() {
        std::string error;
        ASSERT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error))
            << error;
    }
    // The temporary stream closes at the end of its statement, so the image is complete on disk
    // before its path is returned.
    fs::path disc(const std::string& name, char fill) {
        const fs::path p = dir_.path() / name;
        std::ofstream(p, std::ios::binary) << std::string(kDiscBytes, fill);
        return p;
    }
};

TEST_F(Commit, StockOverlayRangeMismatchKeepsThePreviousPlan) {
    // Feature f lays 5000 bytes over raw sectors 1 to 3 and expects zeros there on the stock disc;
    // feature g expects bytes the disc does not hold.
    const fs::path stock = disc("stock.bin", '\0');
    const std::string payload(5000, 'P');
    // Both hashes cover the overlay's 5000 bytes: sha256 is that of the replacement payload,
    // expected_sha256 that of the stock bytes it covers.
    auto overlay = [&](const char* feature, int offset, const std::string& expected) {
        return std::string("[[overlay]]\nfeature = \"") + feature +
               "\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(offset) +
               "\nfile = \"data.bin\"\nsha256 = \"" + fingerprint_text(payload) +
               "\"\nexpected_sha256 = \"" + expected + "\"\n";
    };
    // Overlay f spans bytes 2352 to 7351, and sector 3 starts at 7056, so it reaches 296 bytes
    // into that sector. Overlay g lies apart from it in sectors 5 to 7, and its expected hash is
    // well formed but does not match 5000 zeros, so only the stock check can reject it.
    add("ov", "disc_sha256 = \"" + fingerprint_text(std::string(kDiscBytes, '\0')) + "\"\n" +
                  "[[feature]]\nid = \"f\"\nname = \"F\"\n[[feature]]\nid = \"g\"\nname = \"G\"\n" +
                  overlay("f", 2352, fingerprint_text(std::string(5000, '\0'))) +
                  overlay("g", 12000, std::string(64, 'a')));
    std::ofstream(root_ / "installed/ov/1.0.0/data.bin", std::ios::binary) << payload;
    start();
    // A reference, so the checks after each later commit see the current state.
    RuntimeMods& mods = state();
    ASSERT_TRUE(mods.manager.manifest_problems.empty()) << mods.manager.manifest_problems.front();
    std::string error;
    ASSERT_TRUE(mods.manager.set_feature_enabled("ov", "f", true, &error)) << error;
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit(stock, &error)) << error;
    // Copied, to have the old value to compare with after the failed commit.
    const std::string fingerprint = mods.plan.fingerprint;
    ASSERT_EQ(mods.plan.overlays.size(), 1u);
    std::vector<uint32_t> sectors;
    for (const auto& [sector, list] : mods.raw_sector_overlays) sectors.push_back(sector);
    EXPECT_EQ(sectors, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(mods.user_sector_overlays.empty());

    ASSERT_TRUE(mods.manager.set_feature_enabled("ov", "g", true, &error)) << error;
    EXPECT_FALSE(ZandrelV4::mod_runtime_commit(stock, &error));
    EXPECT_EQ(error, "ov/g: stock overlay range checksum failed");
    EXPECT_EQ(mods.last_error, error);
    EXPECT_EQ(mods.plan.fingerprint, fingerprint) << "the previous plan stays in force";
    EXPECT_EQ(mods.plan.overlays.size(), 1u);
    EXPECT_EQ(mods.raw_sector_overlays.size(), 3u);

    // The failed commit leaves g selected in the manager, so it must be switched off before a
    // commit can succeed and clear last_error.
    ASSERT_TRUE(mods.manager.set_feature_enabled("ov", "g", false, &error)) << error;
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit(stock, &error)) << error;
    EXPECT_EQ(mods.last_error, "");
}

TEST_F(Commit, TheDiscIsHashedOncePerPath) {
    const fs::path first = disc("first.bin", 'a');
    const std::string hash = fingerprint_text(std::string(kDiscBytes, 'a'));
    // Offset 4096 is 2 * 2048, the first byte of user sector 2. The disc is filled with 'a', which
    // is the expected byte 61 in hex. The feature is enabled by default, so no selection call is
    // needed.
    add("pinned",
        "disc_sha256 = \"" + hash +
            "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
            "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nexpected = \"61\"\n"
            "replace = \"62\"\n");
    start();
    std::string error;
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit(first, &error)) << error;
    ASSERT_EQ(state().plan.writes.size(), 1u);
    EXPECT_EQ(state().user_sector_writes.count(2), 1u)
        << "a user write at 4096 is listed under user sector 2";
    // The same path again: its stored hash is reused, so new bytes there go unnoticed.
    std::ofstream(first, std::ios::binary) << std::string(kDiscBytes, 'b');
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit(first, &error)) << error;
    EXPECT_EQ(state().disc_sha256, hash);
    EXPECT_EQ(state().plan.writes.size(), 1u);
    // Another path is hashed afresh, and the package no longer targets it.
    const fs::path second = dir_.path() / "second.bin";
    fs::copy_file(first, second);
    // The return value is not checked; the new hash and the empty last_resolution show that the
    // second image was hashed and matched no target.
    ZandrelV4::mod_runtime_commit(second, &error);
    EXPECT_EQ(state().disc_sha256, fingerprint_text(std::string(kDiscBytes, 'b')));
    EXPECT_EQ(state().last_resolution.writes.size(), 0u);
}

// Sets up one manifest that does not parse, its key having no value, and one saved selection whose
// package is not installed. Neither stops initialisation: the first is reported on stderr, the
// second on stdout.
TEST_F(Commit, InitialisationReportsIgnoredManifestsAndDormantSelections) {
    fs::create_directories(root_ / "installed/bad/1.0.0");
    std::ofstream(root_ / "installed/bad/1.0.0/manifest.toml") << "format_version = \n";
    std::ofstream(root_ / "state.toml")
        << "format_version = 2\n\n[[package]]\nid = \"gone\"\nenabled = true\n";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures must already be running here, since the reports are printed during
    // initialisation.
    start();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        out, "zandrel: mod selection kept but inactive: gone is not in this build's mod catalog\n");
    // rfind with position 0 tests for a prefix, as the rest of the message depends on the path and
    // the parser.
    EXPECT_EQ(err.rfind("zandrel: mod manifest ignored: ", 0), 0u) << err;
    EXPECT_NE(err.find("bad"), std::string::npos) << err;

    ::testing::internal::CaptureStdout();
    // Starts non-empty to show that a successful clear also empties the error string.
    std::string error = "stale";
    EXPECT_TRUE(ZandrelV4::mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "zandrel: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(fs::exists(root_ / "state.toml")) << "the selections stay for the next launch";
}

}  // namespace
