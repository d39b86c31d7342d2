// load_game_config: file handling, the [game] table with the PS-X EXE header defaults (crafted
// executables written here), [netplay], the recompiler tables, path resolution against the
// project root, the order in which table errors surface, and the exact texts of its refusals.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_config.h"

namespace fs = std::filesystem;

namespace {

using namespace ZandrelV4;

// [game] with every header value, so the executable is never opened.
const std::string k_game_full = R"(name = "Test Game"
exe = "GAME.EXE"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"
)";

// The text ends inside the [recompiler] table, so a test can append a bare key such as discovery
// and have it land there. seeds is the one key this table must have, and the file it names is not
// needed for loading.
const std::string k_recompiler_min = "[recompiler]\nseeds = \"seeds.txt\"\n";

// Writes a PS-X EXE: the 2048-byte header (fields at their file offsets) and text_size zero bytes.
void write_exe(const fs::path& path, uint32_t load, uint32_t entry, uint32_t text_size,
               uint32_t stack_base, uint32_t saved_sp) {
    // Everything not set below stays zero, which matters for the stack field, where zero has a
    // meaning of its own.
    std::vector<uint8_t> bytes(2048 + text_size, 0);
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    auto put32 = [&bytes](size_t offset, uint32_t v) {
        // The lowest byte goes first whatever the host order: 0x80010008 is stored as 08 00 01 80.
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0x10, entry);
    put32(0x18, load);
    put32(0x1C, text_size);
    put32(0x30, stack_base);
    // This field sits close to the stack base and is filled so that a loader reading the wrong
    // offset gives a visibly wrong stack.
    put32(0x38, saved_sp);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test loads the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Tests pass configuration text to load or error_of, which write it to path_ and run the real
// loader on it. GoogleTest builds a new fixture for each test, so files made by one test are not
// seen by the next.
class GameConfigTest : public ::testing::Test {
  protected:
    // path_ is set here and stays changeable: a test may point it into a subfolder or at a missing
    // file before it loads.
    void SetUp() override {
        std::ofstream(root_ / ".gitignore") << "";  // the temp folder is the project root
        path_ = root_ / "game.toml";
    }

    GameConfig load(const std::string& text) {
        // Truncation lets one test load several texts in turn through the same path. The stream
        // closes with the statement, so the loader reads the full text. The parent folder must
        // exist, because ofstream does not create it.
        std::ofstream(path_, std::ios::trunc) << text;
        return load_game_config(path_);
    }

    // [game] table body plus other tables.
    GameConfig load_game(const std::string& game, const std::string& rest = k_recompiler_min) {
        // The game argument is a table body without its header, and the added newline keeps its
        // last key apart from the next table. Passing rest replaces the default [recompiler]
        // block, so a caller that passes it has to supply its own.
        return load("[game]\n" + game + "\n" + rest);
    }

    // The result tells three outcomes apart: the plain text of a runtime_error, the same with
    // "<other> " in front for another standard exception, and "<loaded>" when nothing was thrown.
    // The runtime_error handler must come first, since the std::exception handler would catch that
    // type as well.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::runtime_error& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("<other> ") + e.what();
        }
        return "<loaded>";
    }

    // Expected message with every "@" replaced by the absolute game.toml path.
    std::string at_path(const std::string& message) const {
        // path_ is read at the time of the call, so a test that moves it has to do so first. A
        // message without the marker passes through unchanged, which lets one table hold both
        // kinds.
        std::string out;
        for (char c : message) out += c == '@' ? path_.string() : std::string(1, c);
        return out;
    }

    // Members are initialised in the order of declaration and root_ is bound to what dir_ returns,
    // so dir_ must stay above it. The folder also has to live as long as the fixture, since the
    // tests use it through root_.
    zandrel_test::TempDir dir_{"zandrel-game"};
    const fs::path& root_ = dir_.path();
    fs::path path_;
};

// Defaults are chosen key by key, not for the table as a whole. The first case turns a header size
// of 0x1801 into 0x2000, and the second shows that 0x2000 is not raised further.
TEST_F(GameConfigTest, HeaderFillsAbsentGameKeys) {
    struct Case {
        uint32_t header_size, header_stack;
        uint32_t text_size, stack_base;
    };
    const Case cases[] = {
        {0x1801, 0x801FFF00, 0x2000, 0x801FFF00},  // size rounded up to a page; stack from 0x30
        {0x2000, 0x00000000, 0x2000, 0x801FFFF0},  // exact page kept; zero stack gives the default
    };
    for (const Case& c : cases) {
        // The load and entry addresses differ by 8, so swapping the two header fields would be
        // noticed. The last argument matches neither expected stack, so it must not reach
        // stack_base.
        write_exe(root_ / "GAME.EXE", 0x80010000, 0x80010008, c.header_size, c.header_stack,
                  0x80123450);
        const GameConfig cfg = load_game("name = \"G\"\nexe = \"GAME.EXE\"\n");
        EXPECT_EQ(cfg.load_address, 0x80010000u);
        EXPECT_EQ(cfg.entry_pc, 0x80010008u);
        EXPECT_EQ(cfg.text_size, c.text_size);
        EXPECT_EQ(cfg.stack_base, c.stack_base);
    }
    // Keys that are present win and are stored as written, without rounding.
    const GameConfig cfg = load_game(
        "name = \"G\"\nexe = \"GAME.EXE\"\ntext_size = \"1801\"\nentry_pc = \"80010100\"\n");
    // The executable on disk is still the one from the second case, with size 0x2000. The key's
    // 0x1801 therefore wins over the header and escapes the rounding, while load_address, which
    // has no key here, still comes from the header.
    EXPECT_EQ(cfg.text_size, 0x1801u);
    EXPECT_EQ(cfg.entry_pc, 0x80010100u);
    EXPECT_EQ(cfg.load_address, 0x80010000u);
}

TEST_F(GameConfigTest, WithoutHeaderValues) {
    // All four keys: the missing executable is never opened.
    GameConfig cfg = load_game(k_game_full);
    // The path is resolved and stored even though no such file exists.
    EXPECT_EQ(cfg.exe, root_ / "GAME.EXE");
    EXPECT_EQ(cfg.text_size, 0x1000u);

    // An executable that does not parse gives no header values.
    std::ofstream(root_ / "BAD.EXE") << "not an executable";
    // load_address and text_size are the two values that have no fallback once the header is
    // unusable, so both are given here.
    cfg = load_game(
        "name = \"G\"\nexe = \"BAD.EXE\"\nload_address = \"80020000\"\ntext_size = \"800\"\n");
    // Without a header the entry point falls back to load_address, here 0x80020000, and the stack
    // to the same default that a zero header field gives.
    EXPECT_EQ(cfg.entry_pc, 0x80020000u);
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    EXPECT_EQ(cfg.players, 1);

    // A folder or a FIFO named as the executable gives no header values either (and never blocks).
    fs::create_directory(root_ / "DIR.EXE");
    // Opening a FIFO for reading waits until some process opens it for writing, and none does
    // here. A loader that opened the file before checking its kind would hang the test.
    ASSERT_EQ(mkfifo((root_ / "PIPE.EXE").c_str(), 0600), 0);
    const std::pair<const char*, const char*> not_executables[] = {
        {"DIR.EXE", "is a folder, not a file"}, {"PIPE.EXE", "is not a regular file"}};
    for (const auto& [exe, why] : not_executables) {
        // load_address is present and text_size is not, so the loader has to turn to the
        // executable and then names the key it still lacks. The message shows the path after it
        // was joined to the project root.
        EXPECT_EQ(
            error_of("[game]\nname = \"G\"\nexe = \"" + std::string(exe) +
                     "\"\nload_address = \"80010000\"\n" + k_recompiler_min),
            at_path("@: [game] has no 'text_size' and the executable it names, " +
                    (root_ / exe).string() + ", " + why +
                    "; put the executable there or give load_address and text_size in [game]"));
    }
}

// The 32-bit [game] values may be TOML integers as well as hexadecimal strings; anything else is
// refused in words that name the key.
TEST_F(GameConfigTest, GameWordsAreHexStringsOrIntegers) {
    const GameConfig cfg = load_game(
        "name = \"G\"\nexe = \"GAME.EXE\"\nload_address = 0x80010000\nentry_pc = 2147549192\n"
        "text_size = 4096\nstack_base = \"0x801FFF00\"\n");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80010008u);
    EXPECT_EQ(cfg.text_size, 0x1000u);
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);

    // entry_pc and stack_base are fixed to valid strings, so the cases vary just the other two
    // keys. TOML integers have 64 bits: 0x100000000 parses without trouble and would turn into 0
    // if it were cut to 32 bits, hence the range check.
    const std::string head =
        "[game]\nname = \"G\"\nexe = \"GAME.EXE\"\nentry_pc = \"0\"\nstack_base = \"0\"\n";
    const std::pair<std::string, std::string> cases[] = {
        {"load_address = -1\ntext_size = 1\n",
         "config field 'game.load_address': -1 does not fit in 32 bits (0 to 0xFFFFFFFF)"},
        {"load_address = 1\ntext_size = 0x100000000\n",
         "config field 'game.text_size': 4294967296 does not fit in 32 bits (0 to 0xFFFFFFFF)"},
        {"load_address = true\ntext_size = 1\n",
         "config field 'game.load_address': expected a hexadecimal string such as \"0x80010000\" "
         "or an integer, got a "
         "TOML boolean"},
        {"load_address = 1\ntext_size = 1.5\n",
         "config field 'game.text_size': expected a hexadecimal string such as \"0x80010000\" or "
         "an integer, got a "
         "TOML floating"},
    };
    for (const auto& [keys, message] : cases)
        EXPECT_EQ(error_of(head + keys + k_recompiler_min), message) << keys;
}

// Where two keys or tables could supply the same value, one takes precedence: exe over rom, discs
// over disc, and [game] over [program], whose unknown key is not even reported. The number of
// serials need not equal the number of discs, as one serial for two discs and two for one disc
// both load.
TEST_F(GameConfigTest, IdentityTableDiscsAndChecksums) {
    GameConfig cfg = load(R"([game]
name = "Ferrowrath"
id = "FW"
region = "NTSC-U"
players = 2
exe = "GAME.EXE"
rom = "ignored.bin"
load_address = "80010000"
text_size = "1000"
discs = ["d1.cue", "/abs/d2.chd"]
disc = "ignored.cue"
disc_serials = ["SLUS-00001"]
disc_crc = "DEADBEEF"
disc_sha1 = "ABCDEF0123"
[program]
bogus = 1
)" + k_recompiler_min);
    EXPECT_EQ(cfg.name, "Ferrowrath");
    EXPECT_EQ(cfg.id, "FW");
    EXPECT_EQ(cfg.region, "NTSC-U");
    EXPECT_EQ(cfg.players, 2);
    EXPECT_EQ(cfg.exe, root_ / "GAME.EXE");
    // A relative entry is joined to the project root; an absolute one is kept as it is.
    EXPECT_EQ(cfg.discs, (std::vector<fs::path>{root_ / "d1.cue", "/abs/d2.chd"}));
    EXPECT_EQ(cfg.disc_serials, (std::vector<std::string>{"SLUS-00001"}));
    // The separate flag records that a checksum was given, so the number itself does not have to
    // carry that meaning.
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    // The digest is stored in lower case whatever the file uses, so later code can compare it
    // without regard to case.
    EXPECT_EQ(cfg.disc_sha1, "abcdef0123");

    // [program] alone reads like [game]; rom stands in for exe; disc_serials without discs.
    cfg = load(
        "[program]\nname = \"P\"\nrom = \"boot.bin\"\nload_address = \"80010000\"\ntext_size = "
        "\"1000\"\n"
        "disc = \"one.cue\"\ndisc_serials = [\"A\", \"B\"]\n" +
        k_recompiler_min);
    EXPECT_EQ(cfg.exe, root_ / "boot.bin");
    // No out_stem was given, so it is derived from the name in rom with the ".bin" removed.
    EXPECT_EQ(cfg.out_stem, "boot");
    EXPECT_EQ(cfg.discs, (std::vector<fs::path>{root_ / "one.cue"}));
    EXPECT_EQ(cfg.disc_serials.size(), 2u);
    // The refusal speaks of [game] even when the table in the file is [program].
    EXPECT_EQ(error_of("[program]\nname = \"P\"\n" + k_recompiler_min),
              at_path("@: [game] missing 'exe' or 'rom' field"));
}

// The file sits two folders below the .gitignore that SetUp wrote, so the loader must climb to
// find the project root. Joining paths to the folder of game.toml instead would give
// configs/ferrowrath/GAME.EXE and fail.
TEST_F(GameConfigTest, RelativePathsResolveAgainstProjectRoot) {
    // The folders must exist before load writes the file into them.
    fs::create_directories(root_ / "configs/ferrowrath");
    path_ = root_ / "configs/ferrowrath/game.toml";
    const GameConfig cfg = load_game(
        k_game_full + "disc = \"discs/game.cue\"\n",
        "[recompiler]\nseeds = \"seeds/game.seeds\"\nbios_config = \"bios/SCPH1001.toml\"\n"
        "[runtime]\nmemcard_dir = \"cards\"\n");
    EXPECT_EQ(cfg.config_path, path_);
    EXPECT_EQ(cfg.project_root, root_);
    EXPECT_EQ(cfg.exe, root_ / "GAME.EXE");
    EXPECT_EQ(cfg.discs.at(0), root_ / "discs/game.cue");
    EXPECT_EQ(cfg.seeds, root_ / "seeds/game.seeds");
    EXPECT_EQ(cfg.bios_config, root_ / "bios/SCPH1001.toml");
    // An absent optional path stays empty. Joining it to the root regardless would produce the
    // root folder itself and look like a configured value.
    EXPECT_EQ(cfg.bios_thunks, fs::path());
    // out_dir has a default, and that default is resolved against the root like a written path.
    EXPECT_EQ(cfg.out_dir, root_ / "generated");
    EXPECT_EQ(cfg.runtime.memcard_dir, root_ / "cards");
}

// Words and fingerprints are folded to lower case, so "Vertical_Split" and "ABC" are stored as
// "vertical_split" and "abc". The address and the state values are hexadecimal strings, while the
// track count and lead-out are plain integers.
TEST_F(GameConfigTest, NetplayTable) {
    const GameConfig cfg = load_game(k_game_full, k_recompiler_min + R"([netplay]
require_cue = true
required_tracks = 3
required_leadout_lba = 123456
required_disc_fp = "ABC"
required_disc_fps = ["DEF", "gh"]
local_viewport = "Vertical_Split"
local_viewport_aspect = "ADAPTIVE"
local_viewport_renderer = "Native_Wide"
local_viewport_state_addr = "800F0000"
local_viewport_state_values = ["1", "3"]
)");
    EXPECT_TRUE(cfg.require_cue);
    EXPECT_EQ(cfg.required_tracks, 3);
    // As with the disc checksum, a flag tells a given lead-out from an absent one.
    EXPECT_TRUE(cfg.has_required_leadout_lba);
    EXPECT_EQ(cfg.required_leadout_lba, 123456);
    EXPECT_EQ(cfg.required_disc_fp, "abc");
    EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"def", "gh"}));
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
    EXPECT_EQ(cfg.local_viewport_renderer, "native_wide");
    EXPECT_EQ(cfg.local_viewport_state_addr, 0x800F0000u);
    EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<uint32_t>{1, 3}));

    // An empty local_viewport counts as no viewport and is not checked against the allowed word.
    // An empty renderer, by contrast, is refused in the table of malformed inputs.
    const GameConfig none =
        load_game(k_game_full, k_recompiler_min + "[netplay]\nlocal_viewport = \"\"\n");
    EXPECT_EQ(none.local_viewport, "");
}

// The first text sets nearly every key and the second relies on defaults, so the pair shows which
// values come from the file. Lists keep their order and repeats: 0x80010000 appears twice in
// hot_funcs and in the batch list copied from it.
TEST_F(GameConfigTest, RecompilerTables) {
    GameConfig cfg = load_game(k_game_full, R"([recompiler]
seeds = "s.txt"
out_dir = "/abs/out"
strict = false
discovery = "reachable"
hot_funcs = ["80010000", "80010100", "80010000"]
load_charge_batch = true
mod_function_entry_funcs = ["80011000"]
[[recompiler.patch]]
id = "first"
address = "80012340"
expected = "0"
replacement = "24020001"
note = "why"
[[recompiler.patch]]
id = "second"
address = "A0012344"
expected = "1"
replacement = "2"
[data_shards]
funcs = ["80015000"]
[load_accel.vsync_query]
func = "80020000"
counter_addr = "80020004"
gpustat_ptr_addr = "80020008"
timer1_ptr_addr = "8002000C"
timer1_cache_addr = "80020010"
event_horizon_sites = ["80030000"]
event_horizon_any = true
)");
    EXPECT_EQ(cfg.out_dir, fs::path("/abs/out"));
    EXPECT_FALSE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "reachable");
    EXPECT_EQ(cfg.out_stem, "GAME");
    // patches is indexed below, so the test must stop here if a patch was dropped.
    ASSERT_EQ(cfg.patches.size(), 2u);
    EXPECT_EQ(cfg.patches[0].note, "why");
    EXPECT_EQ(cfg.patches[0].replacement, 0x24020001u);
    // The address keeps its segment prefix here, although duplicates are looked for without it.
    EXPECT_EQ(cfg.patches[1].address, 0xA0012344u);
    // note is the optional key of a patch; a missing replacement is an error, as the test of
    // mistyped keys shows.
    EXPECT_EQ(cfg.patches[1].note, "");
    EXPECT_EQ(cfg.hot_funcs, (std::vector<uint32_t>{0x80010000, 0x80010100, 0x80010000}));
    EXPECT_EQ(cfg.load_charge_batch_funcs, cfg.hot_funcs);  // batch on, no own list
    EXPECT_EQ(cfg.mod_function_entry_funcs, (std::vector<uint32_t>{0x80011000}));
    EXPECT_EQ(cfg.data_shard_funcs, (std::vector<uint32_t>{0x80015000}));
    EXPECT_EQ(cfg.vsync_query_func, 0x80020000u);
    EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 0x80020010u);
    EXPECT_EQ(cfg.event_horizon_sites, (std::vector<uint32_t>{0x80030000}));
    EXPECT_TRUE(cfg.event_horizon_any);

    // Defaults; batch off keeps its (empty) list; event-horizon keys without the routine are ignored;
    // an explicit out_stem is kept.
    cfg = load_game(k_game_full, R"([recompiler]
seeds = "s.txt"
out_stem = "custom.exe"
hot_funcs = ["80010000"]
[load_accel.vsync_query]
event_horizon_sites = ["80030000"]
event_horizon_any = true
)");
    EXPECT_TRUE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "whole-image");
    // A written out_stem is not shortened: "custom.exe" keeps the ending that would be removed
    // from a name derived from the executable.
    EXPECT_EQ(cfg.out_stem, "custom.exe");
    EXPECT_TRUE(cfg.load_charge_batch_funcs.empty());
    // The vsync_query table is present but gives no func, so its sites are dropped without an
    // error, and the flag below stays false although the file sets it.
    EXPECT_TRUE(cfg.event_horizon_sites.empty());
    EXPECT_FALSE(cfg.event_horizon_any);
    EXPECT_EQ(cfg.vsync_query_func, 0u);

    cfg = load_game(
        "name = \"G\"\nexe = \"bin/TQRX_481.07\"\nload_address = \"80010000\"\ntext_size = "
        "\"1000\"\n");
    // The stem comes from the file name alone, without the "bin/" folder. ".07" is not one of the
    // removed suffixes and stays.
    EXPECT_EQ(cfg.out_stem, "TQRX_481.07");
}

// In turn: name is missing, players is a string, strict is a string, a patch lacks its
// replacement, discs is a string instead of an array, and require_cue is an integer. Bare keys
// land in whichever table the text before them left open, so players belongs to [game] and strict
// to [recompiler].
TEST_F(GameConfigTest, MissingOrMistypedKeysAreLibraryErrors) {
    const std::string cases[] = {
        "[game]\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n" +
            k_recompiler_min,
        "[game]\n" + k_game_full + "players = \"2\"\n" + k_recompiler_min,
        "[game]\n" + k_game_full + k_recompiler_min + "strict = \"no\"\n",
        "[game]\n" + k_game_full + k_recompiler_min +
            "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\n"
            "expected = \"0\"\n",
        "[game]\n" + k_game_full + "discs = \"one.cue\"\n" + k_recompiler_min,
        "[game]\n" + k_game_full + k_recompiler_min + "[netplay]\nrequire_cue = 1\n",
    };
    // error_of adds "<other>" when the exception is not a runtime_error, so this checks the kind
    // of failure without fixing the library's wording.
    for (const std::string& text : cases) EXPECT_EQ(error_of(text).rfind("<other>", 0), 0u) << text;
}

TEST_F(GameConfigTest, FileErrors) {
    // Nothing writes this file. The loader is called directly because load would create it.
    path_ = root_ / "absent.toml";
    try {
        load_game_config(path_);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + path_.string());
    }
    // A folder exists but is no file to parse.
    try {
        // Existence alone is not enough: the folder passes that test and must then be refused with
        // a message of its own.
        load_game_config(root_);
        ADD_FAILURE() << "loaded a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config is not a regular file: " + root_.string());
    }
    path_ = root_ / "game.toml";
    // The missing bracket makes the text invalid before any key is looked at.
    const std::string syntax = error_of("[game\nname = 1\n");
    const std::string prefix = "TOML syntax error in " + path_.string() + ": ";
    // The part after the prefix belongs to the TOML library, so the test compares the prefix and
    // then just requires that some detail follows it.
    EXPECT_EQ(syntax.compare(0, prefix.size(), prefix), 0) << syntax;
    EXPECT_GT(syntax.size(), prefix.size());
}

// Loading stops at the first fault, so a text with two faults also fixes the order of the checks.
// The [netplay] case near the end has no [recompiler] table, yet the viewport is what gets
// reported. The order is that of the loader and not of the file: [video] comes first in the text,
// but the [widescreen] error wins.
TEST_F(GameConfigTest, MalformedInputsGiveExactMessages) {
    // game leaves [game] open for further keys, while base leaves [recompiler] open. A key
    // appended without a table header depends on which of the two it follows.
    const std::string game = "[game]\n" + k_game_full;
    const std::string base = game + k_recompiler_min;
    // entry_pc and stack_base are absent too, but they have fallbacks, so the message names
    // text_size.
    const std::string no_size =
        "[game]\nname = \"G\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n";
    // Both instruction words are valid, so a refusal can only come from the id or the address. Two
    // patches with the id "a" and a misaligned second address report the alignment, which shows
    // that it is checked before duplicate ids. Addresses 80012340 and 00012340 clash because they
    // name the same physical word.
    auto patch = [](const char* id, const char* address) {
        return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
               "\"\nexpected = \"0\"\nreplacement = \"0\"\n";
    };
    const std::pair<std::string, std::string> cases[] = {
        {k_recompiler_min, "@: missing [game] (or [program]) block"},
        {"[game]\nname = \"G\"\n" + k_recompiler_min, "@: [game] missing 'exe' or 'rom' field"},
        {"[game]\nname = \"G\"\nexe = \"GAME.EXE\"\n" + k_recompiler_min,
         "@: [game] has no 'load_address' and the executable it names, " +
             (root_ / "GAME.EXE").string() +
             ", does not exist; put the executable there or give load_address and text_size in "
             "[game]"},
        {no_size + k_recompiler_min,
         "@: [game] has no 'text_size' and the executable it names, " +
             (root_ / "GAME.EXE").string() +
             ", does not exist; put the executable there or give load_address and "
             "text_size in [game]"},
        {"[game]\nname = \"G\"\nexe = \"GAME.EXE\"\nload_address = \"q\"\n" + k_recompiler_min,
         "config field 'game.load_address': expected hex string, got 'q' (stoul)"},
        {game + "disc_crc = \"xyz\"\n" + k_recompiler_min,
         "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
        {base + "[netplay]\nlocal_viewport = \"Horizontal\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
        {base + "[netplay]\nlocal_viewport_aspect = \"21:9\"\n",
         "[netplay] local_viewport_aspect requires local_viewport"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {base + "[netplay]\nlocal_viewport_renderer = \"Projection\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = "
                "\"800F0000\"\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set "
         "together"},
        {base + "[netplay]\nlocal_viewport_state_addr = \"800F0000\"\nlocal_viewport_state_values "
                "= [\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = "
                "\"800F0000\"\n"
                "local_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
        {base + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = "
                "\"800F0000\"\n"
                "local_viewport_state_values = [\"x\"]\n",
         "config field 'netplay.local_viewport_state_values': expected hex string, got 'x' "
         "(stoul)"},
        {game, "@: missing [recompiler] block"},
        {game + "[recompiler]\nout_dir = \"gen\"\n", "@: [recompiler] missing 'seeds' field"},
        {base + "discovery = \"Reachable\"\n",
         "@: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {base + patch("", "80010000"), "recompiler.patch.id must not be empty"},
        {base + patch("a", "80012342"),
         "@: recompiler patch 'a' address 0x80012342 is not instruction-aligned"},
        {base + patch("a", "80012340") + patch("a", "80012342"),
         "@: recompiler patch 'a' address 0x80012342 is not instruction-aligned"},
        {base + patch("a", "80012340") + patch("a", "80012344"),
         "@: duplicate [[recompiler.patch]] id 'a'"},
        {base + patch("a", "80012340") + patch("b", "00012340"),
         "@: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are "
         "one site)"},
        {base + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = "
                "\"zz\"\nreplacement = \"0\"\n",
         "config field 'recompiler.patch.expected': expected hex string, got 'zz' (stoul)"},
        {base + "hot_funcs = [\"g\"]\n",
         "config field 'recompiler.hot_funcs': expected hex string, got 'g' (stoul)"},
        {base + "[data_shards]\nfuncs = [\"g\"]\n",
         "config field 'data_shards.funcs': expected hex string, got 'g' (stoul)"},
        {base + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = "
                "\"3\"\n"
                "timer1_ptr_addr = \"4\"\n",
         "@: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
         "timer1_cache_addr "
         "must be set together"},
        {base + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = "
                "\"3\"\n"
                "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"t\"\n",
         "config field 'load_accel.vsync_query.timer1_cache_addr': expected hex string, got 't' "
         "(stoul)"},
        {base + "[runtime]\ndebug_port = 70000\n",
         "[runtime] debug_port out of range (0..65535): 70000"},
        // Table errors surface in reading order: [netplay] before [recompiler], the widescreen tables
        // before the runtime tables, and those before the draw-distance clamps.
        {game + "[netplay]\nlocal_viewport = \"x\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'x'"},
        {base + "[video]\nsupersampling = 0\n[widescreen]\nnw_textured_edge_scale = 99\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {base + "[video]\nsupersampling = 0\n[[draw_distance.clamp]]\naddress = "
                "\"80010002\"\nexpected = \"0\"\n"
                "reg = 1\nmax = 1\n",
         "[video] supersampling out of range (1..32): 0"},
    };
    // at_path can be applied to all cases, since messages of the value helpers and of [netplay],
    // [runtime] and [video] hold no marker and stay unchanged. The texts are compared in full, so
    // rewording a refusal means changing its row here.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), at_path(message)) << text;
}

}  // namespace
