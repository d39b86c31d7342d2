// What the project's scripts refuse, each with one line naming the file and what is wrong and no
// Python traceback: a BIOS dump that is not the BIOS its profile describes (nothing is recompiled
// as that BIOS, so its backend does not count as present), a disc with a damaged directory record,
// and an overlay capture list whose values have the wrong types.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codegen_host.h"
#include "setup_host_fixture.h"

namespace fs = std::filesystem;
using namespace setup_test;

namespace {

// Keeps only the texts, without the fractions, so that a test can search everything the host
// reported for a traceback.
struct Progress {
    std::vector<std::string> texts;
    static void on(void* user, float, const char* text) {
        static_cast<Progress*>(user)->texts.emplace_back(text ? text : "");
    }
};

// Stand-ins for the two recompilers that write what the real ones would, so that only the
// project tool's own checks decide.
void install_fake_recompilers(ScopedEnv& env, const ScratchProject& project) {
    // Both scripts write to a relative generated folder, so their files reach the project only if
    // the tool starts them in the project root. They ignore their arguments and succeed on any
    // input, so a missing output file means that the script was not run.
    const fs::path game = project.base / "fake-zandrel-game",
                   bios = project.base / "fake-zandrel-bios";
    write_file(game,
               "#!/bin/sh\nmkdir -p generated && echo '/* game */' > "
               "generated/TQRX_481.07_dispatch.c\n");
    write_file(bios,
               "#!/bin/sh\nmkdir -p generated && echo '/* bios */' > generated/SCPH1001_full.c && "
               "echo 'const int SCPH1001_psx_bios_backend;' > generated/SCPH1001_dispatch.c\n");
    // A file written through a stream has no execute permission, and the tool has to be able to
    // start these scripts.
    fs::permissions(game, fs::perms::owner_all);
    fs::permissions(bios, fs::perms::owner_all);
    env.set("ZANDREL_GAME_RECOMPILER", game.string());
    env.set("ZANDREL_BIOS_RECOMPILER", bios.string());
    // ScratchProject creates no bios folder, and copy_file does not create missing folders.
    fs::create_directories(project.root / "bios");
    fs::copy_file(fs::path(ZANDREL_SOURCE_DIR) / "bios/SCPH1001.toml",
                  project.root / "bios/SCPH1001.toml");
}

#ifdef ZANDREL_MAKE_DISC
// The boot name equals the exe in the scratch game.toml, so this disc passes the check that turns
// away another game's disc. The tests can then reach the refusal they are about. EXPECT is used
// because ASSERT cannot appear in a function that returns a value; a failed kit run is reported,
// but the test goes on.
fs::path make_game_disc(const ScratchProject& project) {
    const fs::path discs = project.base / "discs";
    fs::create_directories(discs);
    std::string log;
    EXPECT_EQ(run({ZANDREL_PYTHON, ZANDREL_MAKE_DISC, "--out-dir", discs.string(), "--name", "game",
                   "--boot", ZANDREL_DEMO_EXE, "--boot-name", "TQRX_481.07", "--file",
                   ZANDREL_DEMO_DATA, "--volume-id", "GAME", "--genisoimage", ZANDREL_GENISOIMAGE},
                  &log),
              0)
        << log;
    return discs / "game.cue";
}
#endif

}  // namespace

TEST(ProjectToolRefusals, ABiosDumpIsRecompiledOnlyWhenItIsTheProfilesBios) {
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    install_fake_recompilers(env, project);
    const fs::path disc = make_game_disc(project);
    const fs::path dumps = project.base / "dumps";
    // Both dumps have the size of a SCPH-1001 image, so only the CRC tells them apart. This one
    // keeps the CRC of its 0x11 filling, 0x8C0819AA, while the other is forced to 0x37157331
    // below.
    write_file(dumps / "any.bin", std::string(524288, '\x11'));
    write_file(dumps / "right.bin", std::string(524288, '\0'));
    std::string log;
    ASSERT_EQ(run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tools/guest/force_crc32.py",
                   (dumps / "right.bin").string(), "0", "37157331"},
                  &log),
              0)
        << log;

    env.set("SETUP_TEST_ROOT", project.root.string());
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kTestConfig);
    ASSERT_NE(record.prepare_generate, nullptr);
    char out[512] = "", err[512] = "";
    // The empty disc argument leaves the disc choice alone; only the BIOS pick matters, and the
    // generate below picks it up.
    host_persist_setup(nullptr, "", (dumps / "any.bin").c_str());
    EXPECT_EQ(
        host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), "zandrel generate failed (exit 1): the BIOS dump " +
                                    (dumps / "any.bin").string() +
                                    " is not a SCPH-1001 dump (CRC-32 0x" + "8C0819AA" +
                                    ", SCPH-1001 has 0x37157331)");
    EXPECT_FALSE(fs::exists(project.root / "generated" / "SCPH1001_full.c"));
    EXPECT_EQ(zandrel_codegen_host_sources_missing(&kTestConfig), 1)
        << "no SCPH-1001 backend came of the refused dump";

    // The real dump is recompiled.
    host_persist_setup(nullptr, "", (dumps / "right.bin").c_str());
    // The same project and disc now succeed (1), so the BIOS pick was the only obstacle, and the
    // refused run left nothing behind that blocks a later one.
    EXPECT_EQ(
        host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 1)
        << err;
    EXPECT_TRUE(fs::exists(project.root / "generated" / "SCPH1001_full.c"));
#endif
}

TEST(ProjectToolRefusals, ADirectoryRecordShorterThanItsFixedPartIsAnUnreadableDisc) {
#ifndef ZANDREL_MAKE_DISC
    GTEST_SKIP() << "the guest disc kit is not part of this build";
#else
    ScopedEnv env;
    ScratchProject project(true);
    env.set("HOME", project.home.string());
    install_fake_recompilers(env, project);
    const fs::path disc = make_game_disc(project);
    // The root directory's first record ("."), in the raw sector's user data, made 20 bytes long.
    const fs::path bin = project.base / "discs" / "game.bin";
    std::string image;
    {
        std::ifstream in(bin, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    // In a raw Mode 2 sector the user data follows 12 sync bytes, a 4-byte header and an 8-byte
    // subheader, hence 24.
    const size_t sector = 2352, data = 24;
    ASSERT_GT(image.size(), 17 * sector);
    // The primary volume descriptor of an ISO 9660 disc is in sector 16, so its data starts at
    // byte 16 * 2352 + 24 = 37656 of the image.
    const std::string pvd = image.substr(16 * sector + data, 2048);
    ASSERT_EQ(pvd.substr(1, 5), "CD001");
    uint32_t root_lba = 0;
    // The root directory's record starts at byte 156 of the descriptor, with its sector number in
    // little-endian order at 158. The loop goes from the highest byte to the lowest: 16 00 00 00
    // in hexadecimal gives 22. Without the cast, a byte of 0x80 or more could be sign-extended and
    // spoil the upper bits.
    for (int i = 3; i >= 0; --i) root_lba = root_lba << 8 | static_cast<uint8_t>(pvd[158 + i]);
    ASSERT_LT((root_lba + 1) * sector, image.size());
    // The first byte of a directory record is its length. 20 is less than the 33 fixed bytes, so a
    // reader that trusted it would take fields from beyond the record's end.
    image[root_lba * sector + data] = 20;
    write_file(bin, image);

    env.set("SETUP_TEST_ROOT", project.root.string());
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kTestConfig);
    Progress progress;
    char out[512] = "", err[512] = "";
    EXPECT_EQ(host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, Progress::on,
                                    &progress),
              0);
    EXPECT_EQ(std::string(err),
              "Disc verification failed: the disc cannot be read: the directory "
              "at sector " +
                  std::to_string(root_lba) +
                  " holds a damaged record at byte 0 (20 bytes, shorter than "
                  "its 33 fixed bytes and its name)");
    // The final error is compared in full above; this covers the lines that went through the
    // progress callback on the way.
    for (const std::string& t : progress.texts)
        EXPECT_EQ(t.find("Traceback"), std::string::npos) << t;
#endif
}

TEST(ProjectToolRefusals, ACaptureListWithValuesOfTheWrongTypeIsNamedInOneLine) {
    zandrel_test::TempDir dir("overlay_captures");
    const fs::path toml = dir.path() / "game.toml", recompiler = dir.path() / "fake-zandrel-game";
    write_file(toml, "[game]\nid = \"TQRX-48107\"\n");
    write_file(recompiler, "#!/bin/sh\necho 0123abcd\n");
    fs::permissions(recompiler, fs::perms::owner_all);
    const fs::path captures = dir.path() / "captures.json";
    const std::string c = captures.string();
    // Each case breaks one value. 2147549184 is 0x80010000 given as a number, so the address
    // itself is good and only its type is wrong. In the last case window 0 is well formed, and the
    // message must name window 1.
    const struct {
        const char* json;
        std::string line;
    } cases[] = {
        {R"([{"load_addr": 2147549184, "bytes_b64": "AAAA"}])",
         c + ": window 0: load_addr is 2147549184, not a hexadecimal address text"},
        {R"([{"load_addr": "0x80010000", "bytes_b64": "AAAA", "dispatch_entry_pcs": [65536]}])",
         c + ": window 0: dispatch_entry_pcs is [65536], not a list of hexadecimal address texts"},
        {R"([{"load_addr": "0x80010000", "bytes_b64": "AAAA", "guard_bytes": "4"}])",
         c + ": window 0: guard_bytes is '4', not a non-negative whole number"},
        {R"([{"load_addr": "0x80010000", "bytes_b64": 7}])",
         c + ": window 0: bytes_b64 is 7, not a base64 text"},
        {R"([{"load_addr": "0x80010000", "bytes_b64": "AAAA"}, "window"])",
         c + ": window 1 is str, not an object"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.json);
        write_file(captures, k.json);
        std::string output;
        EXPECT_EQ(
            run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tools/compile_overlays.py", "--captures", c,
                 "--game-toml", toml.string(), "--recompiler", recompiler.string(),
                 "--runtime-include", dir.path().string(), "--project-root", dir.path().string(),
                 "--out-dir", (dir.path() / "out").string()},
                &output),
            1);
        // The prefix and the line feed at the end make this match only if the message ends its
        // line exactly there. run() merges both output streams, so it does not matter which one
        // the script used.
        EXPECT_NE(output.find("compile_overlays: " + k.line + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("Traceback"), std::string::npos) << output;
        // Expected for the last case too, so a well-formed window 0 does not count as done when a
        // later entry is refused.
        EXPECT_NE(output.find("PSX_SHARD_RESULT ok=0 failed=1 skipped=0"), std::string::npos);
    }
}
