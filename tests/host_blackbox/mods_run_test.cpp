// Mods in a real run: a bundled package whose guarded write changes one byte of the guest
// program's console text at the entry point, a translation table that replaces a text the guest
// hands to the BIOS console, both seen in what the guest prints, and the README's example files.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using namespace blackbox;

namespace {

#ifdef ZANDREL_CYCLETEST_PROGRAM
// The guest address of the first byte of `needle` in the PS-X EXE named by the copy's game.toml.
uint32_t guest_address_of(const ProgramCopy& copy, const std::string& needle) {
    std::smatch m;
    const std::string toml = read_file(copy.dir() / "game.toml");
    if (!std::regex_search(toml, m, std::regex(R"re(exe = "([^"]+)")re"))) return 0;
    const std::string exe = read_file(m[1].str());
    const size_t at = exe.find(needle);
    if (exe.size() < 0x800 || at == std::string::npos || at < 0x800) return 0;
    uint32_t load = 0;
    for (int i = 3; i >= 0; --i) load = (load << 8) | static_cast<uint8_t>(exe[0x18 + i]);
    return load + static_cast<uint32_t>(at - 0x800);
}
#endif

}  // namespace

TEST(HostBlackboxMods, BundledPackagePatchesTheGuestProgramAtItsEntryPoint) {
#ifndef ZANDREL_CYCLETEST_PROGRAM
    GTEST_SKIP() << "the cycle fixture program is not part of this build";
#else
    ProgramCopy copy(ZANDREL_CYCLETEST_PROGRAM, true, true);
    const uint32_t address = guest_address_of(copy, "cycle guest:");
    ASSERT_NE(address, 0u) << "the fixture's console text was not found in its executable";
    fs::create_directories(copy.dir() / "mods/bundled/hb.console/1.0.0");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", address);
    write_file(
        copy.dir() / "mods/bundled/hb.console/1.0.0/manifest.toml",
        "format_version = 5\nid = \"hb.console\"\nversion = \"1.0.0\"\nname = \"Console text\"\n\n"
        "[[target]]\ngame_id = \"*\"\n\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
            std::string(hex) + "\nexpected = \"63\"\nreplace = \"43\"\n");
    write_file(copy.dir() / "mods/state.toml",
               "format_version = 2\n\n[[package]]\nid = \"hb.console\"\nenabled = true\n");
    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("Cycle guest: hblank delta"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("cycle guest: hblank delta"), std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("zandrel: applied mod plan "), std::string::npos) << describe(r);

    // A guard that does not match the program leaves it unmodified and says so.
    write_file(
        copy.dir() / "mods/bundled/hb.console/1.0.0/manifest.toml",
        "format_version = 5\nid = \"hb.console\"\nversion = \"1.0.0\"\nname = \"Console text\"\n\n"
        "[[target]]\ngame_id = \"*\"\n\n[[patch]]\ntarget = \"main_exe\"\naddress = " +
            std::string(hex) + "\nexpected = \"64\"\nreplace = \"43\"\n");
    const RunResult refused = copy.run({"--headless"});
    ASSERT_EQ(refused.exit_code, 0) << describe(refused);
    EXPECT_NE(refused.err.find("cycle guest: hblank delta"), std::string::npos)
        << describe(refused);
    EXPECT_NE(refused.err.find("(expected-byte guard failed; booting unmodified)"),
              std::string::npos)
        << describe(refused);
#endif
}

TEST(HostBlackboxMods, TranslationTableReplacesATextTheGuestHandsToTheBios) {
#ifndef ZANDREL_CYCLETEST_PROGRAM
    GTEST_SKIP() << "the cycle fixture program is not part of this build";
#else
    const std::string text = "the fixture hands this text to the BIOS";
    ProgramCopy copy(ZANDREL_CYCLETEST_PROGRAM, true, true);
    const RunResult plain = copy.run({"--headless"});
    ASSERT_EQ(plain.exit_code, 0) << describe(plain);
    ASSERT_NE(plain.err.find("tty: " + text + "\n"), std::string::npos) << describe(plain);

    std::string hex;
    char two[3];
    for (unsigned char c : text) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    fs::create_directories(copy.dir() / "translations");
    write_file(copy.dir() / "translations/fixture.toml",
               "[[entry]]\nsrc_hex = \"" + hex + "\"\nen = \"Done\"\n");
    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("[xlate] loaded 1 entries"), std::string::npos) << describe(r);
    // "Done" in full-width Shift-JIS, from the translated copy the kernel was handed.
    EXPECT_NE(r.err.find("tty: \x82\x63\x82\x8F\x82\x8E\x82\x85\n"), std::string::npos)
        << describe(r);
    EXPECT_EQ(r.err.find("tty: " + text), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("cycle guest: hblank delta"), std::string::npos)
        << "the other lines are the game's own";
#endif
}

namespace {

// The TOML blocks of the README whose first line is "# mods/...": that path and the text.
std::vector<std::pair<std::string, std::string>> readme_mod_files() {
    const std::string readme = read_file(fs::path(ZANDREL_SOURCE_DIR) / "README.md");
    std::vector<std::pair<std::string, std::string>> files;
    const std::regex block("```toml\n# (mods/[^\n]+)\n([^`]*)```");
    for (std::sregex_iterator it(readme.begin(), readme.end(), block), end; it != end; ++it)
        files.emplace_back((*it)[1].str(), (*it)[2].str());
    return files;
}

}  // namespace

// The README's minimal package and state, as a player copies them beside the program, load and
// resolve for the demo: the plan reaches the entry point, where its guard refuses it as the README
// says (the demo has another byte there).
TEST(HostBlackboxMods, ReadmeExamplePackageAndStateLoadInARun) {
    REQUIRE_PROGRAM();
    const auto files = readme_mod_files();
    ASSERT_EQ(files.size(), 2u) << "the README's manifest.toml and state.toml examples";
    ProgramCopy copy(k_program, true, true);
    for (const auto& [path, text] : files) {
        fs::create_directories((copy.dir() / path).parent_path());
        write_file(copy.dir() / path, text);
    }
    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err.find("mod manifest ignored"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("mods unavailable"), std::string::npos) << describe(r);
    const std::regex refused(
        "zandrel: mod plan [0-9a-f]{64} rejected at 0x80010100 \\(expected-byte guard failed; "
        "booting unmodified\\)\n");
    EXPECT_TRUE(std::regex_search(r.err, refused)) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}
