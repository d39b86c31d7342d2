// zandrel-game from the command line: usage and hash modes, the option scans, the FATAL texts and
// exit codes of the front of the run, the header block, the configured-site check, seeds errors,
// and the generated output with its unchanged second run. Also the BIOS profile
// search and the command-line scan as functions.
#include "analysis_test_support.h"
#include "bios_profile.h"
#include "command_line.h"
#include "driver_test_support.h"
#include "game_driver.h"
#include "game_config.h"
#include "overlay_config_hash.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using namespace Zandrel;
using namespace driver_test::enc;
using analysis_test::TempDir;
using driver_test::RunResult;

// small_program's jal is assembled for this base, so it has to agree with the address
// write_exe_file loads at when none is given. The --inspect run of game.exe confirms it by
// reporting entry 0x80010000.
constexpr std::uint32_t L = 0x80010000;

// The fixture never creates roms/none.bin, so the runs that exit 0 show that a profile can be
// found and used without its ROM being there.
const char* const kProfile = R"([game]
name = "Test BIOS"
exe = "roms/none.bin"
load_address = "1FC00000"
text_size = "80000"
[game.image]
sha256 = "00"
[recompiler]
seeds = "seeds.json"
)";

// main: prologue, call, epilogue; leaf at L + 0x20.
std::vector<std::uint32_t> small_program() {
    // Ten words, 40 bytes. The jal target L + 0x20 is word 0x20 / 4 = 8, the second jr_ra, so
    // inserting or removing a word before it means changing the target too. Opcode 35 is lw and
    // restores ra. Each jump is followed by its delay slot; the leaf sets v0 to 1 in its own.
    return {addiu(sp, sp, -24), sw(ra, 16, sp), jal(L + 0x20), nop,   i_type(35, sp, ra, 16),
            addiu(sp, sp, 24),  jr_ra,          nop,           jr_ra, addiu(v0, zero, 1)};
}

// Ends with the blank line, so the text printed next can be appended to it directly. Usage and
// hash modes print no banner: their output is compared whole, without it.
const std::string kBanner =
    "Zandrel - PlayStation 1 Static Recompiler\n============================================\n\n";

// Each test gets a new directory holding a BIOS profile and a small executable, and the driver
// runs with that directory as its CWD. Relative names in the arguments therefore resolve there,
// and the profile search succeeds without --project-root.
class GameDriverCli : public ::testing::Test {
  protected:
    // Each ofstream is a temporary that closes at the end of its statement, so the contents are on
    // disk before a test starts the driver.
    void SetUp() override {
        std::ofstream(dir.path() / ".gitignore") << "";
        fs::create_directories(dir.path() / "bios");
        std::ofstream(dir.path() / "bios" / "SCPH1001.toml") << kProfile;
        driver_test::write_exe_file(dir.path() / "game.exe", small_program());
    }
    // Takes the arguments by value because the program path is inserted in front as argument zero;
    // the caller's case table stays as it was and can still be printed on failure.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), ZANDREL_GAME_BIN);
        return driver_test::run_program(args, dir.path());
    }
    // `extra` lands inside [game], ahead of the [recompiler] header, and may open tables of its
    // own because that header closes them. `extra_recompiler` comes last and continues
    // [recompiler]. Both must end with a newline or the next key joins their last line.
    fs::path write_config(const std::string& extra_recompiler = "", const std::string& extra = "") {
        // Every call resets the seeds file as well as game.toml, so a test that wants other seeds
        // must write them after this call.
        std::ofstream(dir.path() / "seeds.txt") << "# none\n";
        return dir.write("game.toml", "[game]\nname = \"T\"\nexe = \"game.exe\"\n" + extra +
                                          "[recompiler]\nseeds = \"seeds.txt\"\n" +
                                          extra_recompiler);
    }
    TempDir dir;
};

TEST_F(GameDriverCli, UsageAndHashModes) {
    const std::string program = ZANDREL_GAME_BIN;
    // The expected text names the program by ZANDREL_GAME_BIN, the same string run() passes as
    // argument zero.
    const std::string usage = fmt::format(
        "Usage: {0} --config <game.toml>\n"
        "       {0} <PS1-EXE file> [--seeds <file>] [--out-dir <dir>] [--strict] [--inspect]\n"
        "Example: {0} WMZT_517.62 --seeds seeds/functions.txt --out-dir generated --strict\n"
        "\n"
        "  --project-root <dir>  Resolve the BIOS profile (bios/SCPH1001.toml, or\n"
        "                        <framework>/bios/SCPH1001.toml one level down) against\n"
        "                        <dir> instead of the CWD. Required whenever the caller\n"
        "                        cannot choose its own CWD — e.g. compile_overlays.py,\n"
        "                        which runs us with cwd = dirname(game.toml).\n",
        program);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    // The table fixes the precedence of the modes: help beats --codegen-hash, which in turn beats
    // --overlay-config-hash and an executable argument. In the last case nope.toml does not exist,
    // and success shows it was never needed. The hash is a literal, so a change to the value the
    // driver prints fails here.
    const Case cases[] = {
        {{}, 0, usage},
        {{"game.exe", "--out-dir", "x", "-h"}, 0, usage},  // help wins wherever it stands
        {{"--codegen-hash", "--help"}, 0, usage},
        {{"--codegen-hash"}, 0, "be889571\n"},
        {{"game.exe", "--codegen-hash", "--overlay-config-hash", "nope.toml"}, 0, "be889571\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }

    // A failed hash request exits with 2, unlike the refusals of a normal run, which exit with 1,
    // and leaves stdout empty so that a caller cannot take partial output for a hash.
    const RunResult failed = run({"--overlay-config-hash", "nope.toml"});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.out, "");
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(failed.err.rfind("overlay config hash failed: ", 0), 0u) << failed.err;

    const fs::path config = write_config();
    // The expected value comes from the same library functions, called in this process. The check
    // therefore covers how the driver loads the file and prints the result, as eight lowercase hex
    // digits and a newline, and not the hash value itself.
    const RunResult hashed = run({"--overlay-config-hash", config.string()});
    EXPECT_EQ(hashed.exit_code, 0);
    EXPECT_EQ(hashed.out, fmt::format("{:08x}\n", ZandrelV4::overlay_codegen_config_hash(
                                                      ZandrelV4::load_game_config(config))));
}

TEST_F(GameDriverCli, FrontOfTheRunRefusals) {
    // The driver prints resolved absolute paths. If the temporary directory were reached through a
    // symlink, the unresolved path would not match the messages.
    const fs::path root = fs::canonical(dir.path());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases follow different stages of the start. game.exe exists but is a file, so it fails
    // the directory test in the joined spelling of the option. bios is a directory and passes that
    // test, but the search then looks for bios/bios/SCPH1001.toml and one level below, and finds
    // neither. The message shows the absolute root although a relative one was given.
    const Case cases[] = {
        {{"game.exe", "--project-root", "/nonexistent-root"},
         "zandrel-game: FATAL: --project-root '/nonexistent-root' is not a directory\n"},
        {{"game.exe", "--project-root=game.exe"},
         "zandrel-game: FATAL: --project-root 'game.exe' is not a directory\n"},
        {{"missing.exe"}, "Failed to parse PS1-EXE: Failed to open file: missing.exe\n"},
        {{"game.exe", "--project-root", "bios"},
         fmt::format(
             "zandrel-game: FATAL: no BIOS profile found. Searched '{}' for bios/SCPH1001.toml and "
             "<framework>/bios/SCPH1001.toml. Fix by setting [recompiler] bios_config in "
             "game.toml, passing "
             "--project-root <dir> (the framework or game-project root), or running from a root "
             "that contains "
             "one of those paths.\n",
             (root / "bios").string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        // The banner comes out before any of these checks, so a refused run still has it on stdout
        // while stderr holds exactly the one message.
        EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
        EXPECT_EQ(r.err, c.err);
    }

    // A configured bios_config that exists nowhere names the absolute search root.
    const fs::path config = write_config("bios_config = \"/nowhere/SCPH1001.toml\"\n");
    const RunResult missing = run({"--config", config.string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(
        missing.err,
        fmt::format("zandrel-game: FATAL: [recompiler] bios_config = '/nowhere/SCPH1001.toml' does "
                    "not exist (path is relative to the game project root; searched '{}')\n",
                    root.string()));

    // A configuration that does not load ends through main's handler.
    dir.write("bad.toml", "[game\n");
    // The table header in bad.toml is never closed, which is invalid TOML. Only the prefix is
    // compared, because the remainder is the wording of whatever error was raised.
    const RunResult bad = run({"--config=bad.toml"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err.rfind("ERROR: ", 0), 0u) << bad.err;
}

// An EXE the header check accepts (inside the 8 MiB window) but whose end lies past the console's
// 2 MiB of RAM is recompiled with one warning line; one ending at the last byte of RAM has none.
TEST_F(GameDriverCli, ExeEndingPastConsoleRamIsWarnedAbout) {
    // Eight words are 32 bytes (0x20), the length the load addresses below are chosen around.
    const std::vector<std::uint32_t> leaf = {jr_ra, nop, nop, nop, nop, nop, nop, nop};
    // The end is the load address plus 0x20. 0x801FFFE0 gives 0x80200000, exactly the end of RAM,
    // so no warning; 0x801FFFF0 gives 0x80200010, 16 bytes over; 0x00300000 gives 0x00300020,
    // which is 0x100020 or 1048608 bytes over. The limit is taken in the segment of the load
    // address, which is why the KSEG1 case is quiet and the last case names 0x00200000.
    const struct {
        std::uint32_t load;
        const char* warning;  // nullptr: none
    } kCases[] = {
        {0x801FFFE0, nullptr},
        {0xA01FFFE0, nullptr},
        {0x801FFFF0,
         "zandrel-game: WARNING: the EXE ends at 0x80200010, 16 bytes past the console's 2 MiB of "
         "RAM (0x80200000), where a console mirrors the start of RAM\n"},
        {0x00300000,
         "zandrel-game: WARNING: the EXE ends at 0x00300020, 1048608 bytes past the console's 2 "
         "MiB of RAM (0x00200000), where a console mirrors the start of RAM\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(fmt::format("load 0x{:08X}", c.load));
        // Load address and entry point are the same, so the entry stays inside the code in every
        // case and adds no warning about its own position.
        driver_test::write_exe_file(dir.path() / "edge.exe", leaf, c.load, c.load);
        const RunResult r = run({"edge.exe", "--seeds", "nothing.txt", "--out-dir", "out"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // stderr is searched and not compared whole, so other messages may stand beside the
        // warning. The quiet cases look for the part of the text that does not depend on the
        // numbers.
        if (c.warning)
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("past the console's 2 MiB"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(dir.path() / "out" / "edge.exe_full_00.c"));
    }
}

TEST_F(GameDriverCli, DirectFormRunsThroughDiscoveryAndWritesItsOutput) {
    // The entry lies 0x100 past the load address, beyond the 40 bytes of code, and the last 8
    // bytes are declared as guard. Those 8 bytes are the leaf function, so the jal points exactly
    // at the analysis end.
    driver_test::write_exe_file(dir.path() / "guarded.exe", small_program(), L, L + 0x100, 8);
    const RunResult r =
        run({"guarded.exe", "--strict", "--seeds", "nothing.txt", "--out-dir", "out"});
    // Neither the outside entry point nor the missing seeds file is fatal, even under --strict;
    // both only produce warnings.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Derived from the arguments above: end 0x80010000 + 40 = 0x80010028, analysis end 8 bytes
    // lower at 0x80010020, and 40 bytes round down to 0 KB.
    const std::string header =
        "Parsing PS1-EXE: guarded.exe\n"
        "✓ Successfully parsed PS1-EXE!\n\n"
        "PS1-EXE Header Info:\n"
        "  Entry Point:    0x80010100\n"
        "  Load Address:   0x80010000\n"
        "  Code Size:      40 bytes (0 KB)\n"
        "  End Address:    0x80010028\n"
        "  Analysis End:   0x80010020  (8 trailing delay-slot guard byte(s), readable but not "
        "discoverable)\n"
        "  Global Pointer: 0x80098000\n"
        "  Stack Pointer:  0x801FFFF0\n\n";
    EXPECT_EQ(r.out.rfind(kBanner + header, 0), 0u) << r.out;
    // This warning goes to stdout inside the analysis section, whereas the entry point warning
    // below is the first thing on stderr.
    EXPECT_NE(r.out.find("Performing function analysis...\nWARNING: Cannot open extra-funcs file: "
                         "nothing.txt\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Alias entries emitted: 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("=== Control Flow Summary ==="), std::string::npos);
    EXPECT_EQ(r.out.find("Disassembly at Entry Point"), std::string::npos);
    EXPECT_EQ(r.err.rfind("⚠ Warning: Entry point 0x80010100 is outside loaded code range!\n", 0),
              0u)
        << r.err;
    // Files are named after the executable's file name, extension kept.
    for (const char* name : {"guarded.exe_decls.h", "guarded.exe_full_00.c",
                             "guarded.exe_full.ranges", "guarded.exe_dispatch.c"})
        EXPECT_TRUE(fs::exists(dir.path() / "out" / name)) << name;
    // A second run over the same input rewrites nothing.
    const auto stamp = fs::last_write_time(dir.path() / "out" / "guarded.exe_full_00.c");
    const RunResult again =
        run({"guarded.exe", "--strict", "--seeds", "nothing.txt", "--out-dir", "out"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_NE(again.out.find("0 updated"), std::string::npos) << again.out;
    EXPECT_EQ(fs::last_write_time(dir.path() / "out" / "guarded.exe_full_00.c"), stamp);

    // game.exe has no guard bytes, so its analysis end equals its end address and the header
    // leaves that line out.
    const RunResult inspected = run({"game.exe", "--inspect"});
    EXPECT_NE(inspected.out.find("Disassembly at Entry Point (0x80010000):\n"), std::string::npos);
    EXPECT_EQ(inspected.out.find("Analysis End"), std::string::npos);
}

TEST_F(GameDriverCli, ConfigurationFormPrintsItsSettingsAndChecksSites) {
    const fs::path config = write_config("", "text_size = \"1000\"\n");
    // The first run writes the output; the two compared runs then both find it unchanged.
    const RunResult first = run({"--config", "game.toml"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    const RunResult joined = run({"--config=game.toml", "--inspect", "--overlay"});
    // other.toml is never created. Equal output shows that the first --config is used and the
    // second is not opened, and that both spellings behave alike; the checks on `joined` below
    // therefore hold for `separate` too.
    const RunResult separate = run({"--config", "game.toml", "--config", "other.toml"});
    EXPECT_EQ(joined.out, separate.out);
    EXPECT_EQ(joined.err, separate.err);
    const fs::path root = fs::canonical(dir.path());
    // The configuration path is echoed as given, while the paths taken from it are made absolute.
    // No out_dir is configured, so the default `generated` beside game.toml appears.
    EXPECT_NE(
        joined.out.find(fmt::format("config:         game.toml\n"
                                    "  exe         = {}\n"
                                    "  seeds       = {}\n"
                                    "  out_dir     = {}\n\n",
                                    (root / "game.exe").string(), (root / "seeds.txt").string(),
                                    (root / "generated").string())),
        std::string::npos)
        << joined.out;
    // --inspect and --overlay mean nothing in the configuration form.
    EXPECT_EQ(joined.out.find("Disassembly at Entry Point"), std::string::npos);
    EXPECT_NE(joined.out.find("Discovery iteration 1:"), std::string::npos);

    // A configured site written through KSEG1 stops the run before discovery.
    write_config("", "text_size = \"1000\"\n[widescreen.cull]\nbias_sites = [\"A0010008\"]\n");
    // 0xA0010008 and 0x80010008 name the same bytes of the image through different segments. The
    // driver does not translate the address itself: it stops and prints the spelling to use, with
    // the top bits replaced by those of the link segment.
    const RunResult sites = run({"--config", "game.toml"});
    EXPECT_EQ(sites.exit_code, 1);
    EXPECT_EQ(sites.err,
              "ERROR: 1 config code site(s) name this image's bytes in another segment than its "
              "link segment "
              "0x80000000. Code identity is the full PC (docs/SEGMENT_AWARE_CODE.md §5.1), so "
              "write each in "
              "the link segment:\n"
              "  widescreen.cull.bias_sites: 0xA0010008 -> 0x80010008\n");
    // That heading opens the analysis, so its absence shows the check comes first.
    EXPECT_EQ(sites.out.find("Performing function analysis"), std::string::npos);

    // A seeds error ends the run with its own line.
    write_config();
    // Written after write_config, which has just reset this file and dropped the site table that
    // would otherwise stop the run earlier.
    std::ofstream(dir.path() / "seeds.txt") << "producer_range 80010000\n";
    const RunResult seeds = run({"--config", "game.toml"});
    EXPECT_EQ(seeds.exit_code, 1);
    EXPECT_NE(seeds.err.find("ERROR: invalid producer_range: producer_range 80010000\n"),
              std::string::npos)
        << seeds.err;
}

TEST_F(GameDriverCli, AnalysisBoundFromTextSize) {
    std::vector<std::uint32_t> words = small_program();
    // Zero words, which decode as nop, pad the text to 0x2000 bytes, twice the bound configured
    // next.
    words.resize(0x2000 / 4, 0);
    driver_test::write_exe_file(dir.path() / "game.exe", words);

    write_config("", "text_size = \"1000\"\n");
    const RunResult cut = run({"--config", "game.toml"});
    EXPECT_NE(
        cut.out.find(
            "Static analysis bound: 0x1000 bytes from game.text_size (PS-X EXE header: 0x2000)\n"),
        std::string::npos)
        << cut.out;
    // The reported size follows the bound, 0x1000 = 4096 bytes, and not the 0x2000 bytes in the
    // file.
    EXPECT_NE(cut.out.find("  Code Size:      4096 bytes (4 KB)\n"), std::string::npos);

    write_config("", "text_size = \"1004\"\n");
    // 0x1004 is hexadecimal, like every text_size, and still below the 0x2000 bytes present, so
    // alignment is the one reason for refusing it.
    const RunResult bad = run({"--config", "game.toml"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err,
              "Invalid static analysis bound: truncated game.text_size 0x1004 must be 4 KiB "
              "page-aligned\n");
}

TEST(CommandLine, ScansEachOptionOnItsOwn) {
    // Element zero is the program name and is not taken as the executable. --extra-funcs stores
    // its value in seeds_path.
    const CommandLine direct =
        parse_command_line({"zg", "GAME.EXE", "--extra-funcs", "s.txt", "--project-root",
                            "--inspect", "--overlay", "--out-dir"});
    EXPECT_EQ(direct.mode, CommandMode::Run);
    EXPECT_EQ(direct.options.exe_path, "GAME.EXE");
    EXPECT_EQ(direct.options.seeds_path, "s.txt");
    EXPECT_EQ(direct.options.project_root, "--inspect");  // the next argument is its value
    EXPECT_FALSE(direct.options.inspect);                 // ...and skipped by the direct-form scan
    EXPECT_TRUE(direct.options.overlay);
    EXPECT_EQ(direct.options.out_dir, "generated");  // --out-dir without a value is ignored

    // The first --config wins even when a later one uses the other spelling. Its value a.toml is a
    // bare word, yet it does not end up as the executable path.
    const CommandLine config =
        parse_command_line({"zg", "--ws-config=ws.toml", "--config", "a.toml", "--config=b.toml"});
    EXPECT_EQ(config.options.config_path, "a.toml");
    EXPECT_EQ(config.options.ws_config_path, "ws.toml");
    EXPECT_TRUE(config.options.exe_path.empty());

    // Without a value after it, --overlay-config-hash does not select the hash mode and the
    // command stays a normal run. A --config with no value likewise leaves the path empty.
    const CommandLine trailing = parse_command_line({"zg", "X.EXE", "--overlay-config-hash"});
    EXPECT_EQ(trailing.mode, CommandMode::Run);
    EXPECT_EQ(parse_command_line({"zg", "--config"}).options.config_path, "");
}

TEST(SegmentName, NamesTheTopThreeBits) {
    // Shifted right by 29, the addresses give 0, 0, 4, 5, 1, 6 and 7. Only 0 counts as KUSEG here,
    // so 0x1FFFFFFF is its last address and 0x20000000 is already unmapped, although the MIPS user
    // segment reaches 0x7FFFFFFF.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0x00000000, "KUSEG"},
        {0x1FFFFFFF, "KUSEG"},
        {0x80010000, "KSEG0"},
        {0xA0010000, "KSEG1"},
        {0x20000000, "an unmapped segment"},
        {0xC0000000, "an unmapped segment"},
        {0xE0000000, "an unmapped segment"},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(segment_name(address), name) << std::hex << address;
}

TEST(BiosProfileSearch, PicksTheConfiguredFileOrTheFirstFrameworkProfile) {
    TempDir dir;
    const fs::path root = dir.path();
    std::string error;
    // zeta is created before alpha, so the expected alpha follows from name order and not from
    // creation order. The directory without a profile and the plain file are entries that must not
    // be picked.
    fs::create_directories(root / "zeta" / "bios");
    fs::create_directories(root / "alpha" / "bios");
    fs::create_directories(root / "plain");
    std::ofstream(root / "zeta" / "bios" / "SCPH1001.toml") << "";
    std::ofstream(root / "alpha" / "bios" / "SCPH1001.toml") << "";
    std::ofstream(root / "file.txt") << "";
    EXPECT_EQ(find_bios_profile("", root, error), root / "alpha" / "bios" / "SCPH1001.toml");

    fs::create_directories(root / "bios");
    std::ofstream(root / "bios" / "SCPH1001.toml") << "";
    // A profile directly under the root takes precedence over the ones a level down, which still
    // exist.
    EXPECT_EQ(find_bios_profile("", root, error), root / "bios" / "SCPH1001.toml");

    std::ofstream(root / "custom.toml") << "";
    // A configured file beats the root's own profile. A relative name is resolved against the
    // root, while the next call shows that a complete path also works with an empty root.
    EXPECT_EQ(find_bios_profile("custom.toml", root, error), root / "custom.toml");
    EXPECT_EQ(find_bios_profile(root / "zeta" / "bios" / "SCPH1001.toml", "", error),
              root / "zeta" / "bios" / "SCPH1001.toml");

    // The root still has a usable bios/SCPH1001.toml, so a missing configured file is an error and
    // never falls back to the search. The text has no final newline; the command line output does.
    EXPECT_FALSE(find_bios_profile("/absent/p.toml", root, error));
    EXPECT_EQ(
        error,
        fmt::format(
            "zandrel-game: FATAL: [recompiler] bios_config = '/absent/p.toml' does not exist (path "
            "is relative to the game project root; searched '{}')",
            root.string()));
}

}  // namespace
