// Code loaded at run time, end to end: the overlay guest reads a routine from its disc into RAM
// and calls it. The first run interprets it and captures it; compile_overlays.py turns the capture
// into a shard in the cache beside the program; the next run loads the shard and runs the routine
// natively. A call after the guest rewrote the routine runs the new bytes in the interpreter, and
// the shard serves again once the old bytes are back. A tampered shard is refused and the
// interpreter runs the code instead; a compile that fails leaves the game running. The console
// lines are the same every time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::ProgramCopy;
using blackbox::RunResult;

namespace {

#ifdef ZANDREL_OVERLAYTEST_PROGRAM

// The guest's console lines (the tty lines of standard output).
std::string console_lines(const std::string& out) {
    std::string lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("tty: ", 0) == 0) lines += line.substr(5) + "\n";
    return lines;
}

// The numeric member `key` of the run report's overlay_loader object (-1 when absent).
long long loader_number(const ProgramCopy& copy, const std::string& key) {
    const std::string report = blackbox::report_of(copy);
    const size_t at = report.find("\"overlay_loader\"");
    if (at == std::string::npos) return -1;
    std::smatch m;
    const std::string tail = report.substr(at);
    if (!std::regex_search(tail, m, std::regex("\"" + key + "\":\\s*([0-9]+)"))) return -1;
    return std::stoll(m[1].str());
}

RunResult compile_overlays(const ProgramCopy& copy,
                           const std::vector<std::string>& compiler = {"--compiler", "gcc"}) {
    std::vector<std::string> argv = {ZANDREL_PYTHON3,
                                     ZANDREL_COMPILE_OVERLAYS,
                                     "--captures",
                                     (copy.dir() / "overlay_captures.json").string(),
                                     "--game-toml",
                                     (copy.dir() / "game.toml").string(),
                                     "--recompiler",
                                     ZANDREL_GAME_RECOMPILER_BIN,
                                     "--runtime-include",
                                     ZANDREL_RUNTIME_INCLUDE,
                                     "--project-root",
                                     ZANDREL_SOURCE_ROOT,
                                     "--out-dir",
                                     (copy.dir() / "cache").string(),
                                     "--cps"};
    argv.insert(argv.end(), compiler.begin(), compiler.end());
    return blackbox::run_tool(argv);
}

std::vector<fs::path> shards_in(const fs::path& cache) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::exists(cache, ec)) return found;
    for (const auto& e : fs::recursive_directory_iterator(cache))
        if (e.path().extension() == ".so") found.push_back(e.path());
    return found;
}

const std::vector<std::string> k_env = {"PSX_HEADLESS=1", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"};

std::vector<std::string> nm_names(const std::vector<std::string>& args, const fs::path& file,
                                  bool with_type) {
    std::vector<std::string> argv = {"/usr/bin/nm"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file.string());
    const RunResult r = blackbox::run_tool(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream in(r.err);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.size() < 2) continue;
        const std::string& type = w[w.size() - 2];
        names.push_back(with_type ? type + " " + w.back() : w.back());
    }
    return names;
}

// What a shard takes from outside itself that is no weak reference and no versioned symbol of a
// system library, and what it takes that the game program exports: both must be empty, since a
// shard reaches the runtime only through the callback table it is handed.
void expect_no_runtime_imports(const fs::path& shard, const fs::path& program) {
    const std::vector<std::string> exported = nm_names({"-D", "--defined-only"}, program, false);
    // The program does export the runtime (BIOS modules link against it), so the check can fail.
    ASSERT_NE(std::find(exported.begin(), exported.end(), "psx_cycle_count"), exported.end());
    std::vector<std::string> foreign, from_program;
    for (const std::string& typed : nm_names({"-D", "-u"}, shard, true)) {
        const std::string type = typed.substr(0, typed.find(' '));
        const std::string name = typed.substr(typed.find(' ') + 1);
        const std::string bare = name.substr(0, name.find('@'));
        if (std::find(exported.begin(), exported.end(), bare) != exported.end())
            from_program.push_back(name);
        if (type != "w" && type != "v" && name.find('@') == std::string::npos)
            foreign.push_back(name);
    }
    EXPECT_TRUE(from_program.empty())
        << shard << " imports from the program: " << ::testing::PrintToString(from_program);
    EXPECT_TRUE(foreign.empty()) << shard << " imports: " << ::testing::PrintToString(foreign);
}

TEST(OverlayRuns, InterpretedCapturedCompiledThenNativeWithTheSameLines) {
    ProgramCopy copy(ZANDREL_OVERLAYTEST_PROGRAM, true, true);
    const RunResult first = copy.run({}, k_env);
    ASSERT_EQ(first.exit_code, 0) << blackbox::describe(first);
    const std::string lines = console_lines(first.out + first.err);
    EXPECT_NE(lines.find("PASS overlay_routine"), std::string::npos) << lines;
    EXPECT_NE(lines.find("PASS overlay_rewrite"), std::string::npos) << lines;
    EXPECT_EQ(loader_number(copy, "disp_native"), 0);
    ASSERT_TRUE(fs::exists(copy.dir() / "overlay_captures.json")) << blackbox::describe(first);
    // The capture holds the routine's window with its entry.
    EXPECT_NE(blackbox::read_file(copy.dir() / "overlay_captures.json").find("\"0x80100000\""),
              std::string::npos);

    const RunResult compiled = compile_overlays(copy);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    EXPECT_NE(compiled.err.find("PSX_SHARD_RESULT ok=1 failed=0"), std::string::npos)
        << compiled.err;
    const std::vector<fs::path> shards = shards_in(copy.dir() / "cache");
    ASSERT_EQ(shards.size(), 1u);
    expect_no_runtime_imports(shards[0], ZANDREL_OVERLAYTEST_PROGRAM);

    const RunResult second = copy.run({}, k_env);
    ASSERT_EQ(second.exit_code, 0) << blackbox::describe(second);
    EXPECT_EQ(console_lines(second.out + second.err), lines);
    // The 64 calls of the loop and the one after the routine got its own bytes back; the call of
    // the rewritten routine did not run the shard (its line would differ).
    EXPECT_EQ(loader_number(copy, "disp_native"), 65) << blackbox::report_of(copy);
    EXPECT_EQ(loader_number(copy, "loads"), 1);

    // Shadowed: every call runs in the interpreter with the shard replayed beside it until the shard
    // has agreed 32 times; whatever the comparison finds, the interpreter's results stand.
    const RunResult shadowed =
        copy.run({}, {"PSX_HEADLESS=1", "PSX_OVERLAY_AUTOCOMPILE_OFF=1", "PSX_OVERLAY_DIFF=1"});
    ASSERT_EQ(shadowed.exit_code, 0) << blackbox::describe(shadowed);
    EXPECT_EQ(console_lines(shadowed.out + shadowed.err), lines);
    EXPECT_EQ(loader_number(copy, "loads"), 1);

    // A shard whose bytes no longer match its manifest's digest is never opened: the
    // interpreter runs the routine, with the same lines.
    {
        std::fstream f(shards[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x33');
    }
    const RunResult tampered = copy.run({}, k_env);
    ASSERT_EQ(tampered.exit_code, 0) << blackbox::describe(tampered);
    EXPECT_EQ(console_lines(tampered.out + tampered.err), lines);
    EXPECT_EQ(loader_number(copy, "disp_native"), 0);
    EXPECT_EQ(loader_number(copy, "loads"), 0);
}

// The tcc tier: the same capture compiled by tcc lands in the tcc folder and runs as well.
TEST(OverlayRuns, TheTccTierBuildsAShardThatRuns) {
    std::error_code ec;
    if (!fs::exists("/usr/bin/tcc", ec)) GTEST_SKIP() << "tcc is not installed";
    ProgramCopy copy(ZANDREL_OVERLAYTEST_PROGRAM, true, true);
    const RunResult first = copy.run({}, k_env);
    ASSERT_EQ(first.exit_code, 0) << blackbox::describe(first);
    const RunResult compiled =
        compile_overlays(copy, {"--compiler", "tcc", "--tcc", "/usr/bin/tcc"});
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    const std::vector<fs::path> shards = shards_in(copy.dir() / "cache");
    ASSERT_EQ(shards.size(), 1u);
    EXPECT_NE(shards[0].string().find("/tcc/linux-x64/"), std::string::npos) << shards[0];
    expect_no_runtime_imports(shards[0], ZANDREL_OVERLAYTEST_PROGRAM);
    const RunResult second = copy.run({}, k_env);
    ASSERT_EQ(second.exit_code, 0) << blackbox::describe(second);
    EXPECT_EQ(console_lines(second.out + second.err), console_lines(first.out + first.err));
    EXPECT_EQ(loader_number(copy, "disp_native"), 65) << blackbox::report_of(copy);
}

#ifdef ZANDREL_SHARD_IMPORT_EXES
std::string base64(const std::string& bytes) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 2]));
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    return out;
}

uint32_t word_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes.at(at + size_t(i)));
    return v;
}

// The capture of whole EXE images, one window each with its entry.
std::string capture_of(const std::vector<std::string>& exes) {
    std::string windows = "[";
    for (const std::string& exe : exes) {
        const std::string image = blackbox::read_file(exe);
        EXPECT_GT(image.size(), 2048u) << exe;
        if (image.size() <= 2048u) continue;
        const uint32_t entry = word_at(image, 0x10), load = word_at(image, 0x18),
                       size = word_at(image, 0x1C);
        EXPECT_LE(2048u + size, image.size()) << exe;
        char addresses[64];
        std::snprintf(addresses, sizeof addresses,
                      "\"0x%08X\", \"dispatch_entry_pcs\": [\"0x%08X\"]", load, entry);
        if (windows.size() > 1) windows += ",";
        windows += std::string("{\"load_addr\": ") + addresses +
                   ", \"guard_bytes\": 0, \"bytes_b64\": \"" + base64(image.substr(2048, size)) +
                   "\"}";
    }
    return windows + "]";
}

// Game-shaped code (jump-table switches, calls through pointers, recursion, GTE commands,
// multiply/divide, loads and stores of every width) captured whole and compiled into shards: by
// tcc both workloads, by gcc (minutes of -O2 on a loaded machine) the game workload. None of the
// shards takes a symbol from the program.
TEST(OverlayRuns, ShardsOfGameShapedCodeTakeNothingFromTheProgram) {
    ProgramCopy copy(ZANDREL_OVERLAYTEST_PROGRAM, true, true);
    std::vector<std::string> exes;
    std::istringstream list(ZANDREL_SHARD_IMPORT_EXES);
    for (std::string exe; std::getline(list, exe, '|');) exes.push_back(exe);
    ASSERT_EQ(exes.size(), 2u);
    struct Tier {
        std::vector<std::string> words;
        std::vector<std::string> exes;
    };
    std::vector<Tier> tiers = {{{"--compiler", "gcc"}, {exes[0]}}};
    std::error_code ec;
    if (fs::exists("/usr/bin/tcc", ec))
        tiers.push_back({{"--compiler", "tcc", "--tcc", "/usr/bin/tcc"}, exes});
    size_t expected = 0;
    for (const Tier& tier : tiers) {
        {
            std::ofstream out(copy.dir() / "overlay_captures.json");
            out << capture_of(tier.exes);
        }
        const RunResult compiled = compile_overlays(copy, tier.words);
        ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
        EXPECT_NE(compiled.err.find("PSX_SHARD_RESULT ok=" + std::to_string(tier.exes.size()) +
                                    " failed=0"),
                  std::string::npos)
            << compiled.err;
        expected += tier.exes.size();
    }
    const std::vector<fs::path> shards = shards_in(copy.dir() / "cache");
    EXPECT_EQ(shards.size(), expected);
    for (const fs::path& shard : shards)
        expect_no_runtime_imports(shard, ZANDREL_OVERLAYTEST_PROGRAM);
}
#endif

#ifdef ZANDREL_OVERLAYLONGTEST_PROGRAM
// The compile job runs in the background while the game plays: autocapture snapshots the
// interpreted routine, the configured command (a text split into words, no shell) builds the shard,
// the loader rescans, and the later calls of the same run go native, with the same lines as a run
// that stays interpreted; so does the program's own command, with the Python the build links into
// its toolchain and no command of the user's. A command that fails leaves the game running with
// the same lines.
TEST(OverlayRuns, BackgroundCompileDuringPlayMovesLaterCallsToTheShard) {
    ProgramCopy reference(ZANDREL_OVERLAYLONGTEST_PROGRAM, true, true);
    const RunResult interpreted = reference.run({}, k_env);
    ASSERT_EQ(interpreted.exit_code, 0) << blackbox::describe(interpreted);
    const std::string lines = console_lines(interpreted.out + interpreted.err);
    ASSERT_NE(lines.find("PASS overlay_routine"), std::string::npos) << lines;

    ProgramCopy copy(ZANDREL_OVERLAYLONGTEST_PROGRAM, true, true);
    auto quoted = [](const std::string& s) { return "'" + s + "'"; };
    const std::string command =
        std::string(ZANDREL_PYTHON3) + " " + quoted(ZANDREL_COMPILE_OVERLAYS) + " --captures " +
        quoted((copy.dir() / "overlay_captures.json").string()) + " --game-toml " +
        quoted((copy.dir() / "game.toml").string()) + " --recompiler " +
        quoted(ZANDREL_GAME_RECOMPILER_BIN) + " --runtime-include " +
        quoted(ZANDREL_RUNTIME_INCLUDE) + " --project-root " + quoted(ZANDREL_SOURCE_ROOT) +
        " --out-dir " + quoted((copy.dir() / "cache").string()) + " --cps";
    const RunResult played =
        copy.run({}, {"PSX_HEADLESS=1", "PSX_OVERLAY_AUTOCOMPILE_CMD=" + command});
    ASSERT_EQ(played.exit_code, 0) << blackbox::describe(played);
    EXPECT_EQ(console_lines(played.out + played.err), lines);
    EXPECT_EQ(loader_number(copy, "loads"), 1) << blackbox::report_of(copy);
    EXPECT_GT(loader_number(copy, "disp_native"), 0) << blackbox::report_of(copy);

    // The program's own command: the build puts a Python into the program's overlay toolchain, so
    // start-up builds the command that runs the toolchain's compile_overlays.py over the toolchain's
    // recompiler and headers, with nothing set by the user.
    ProgramCopy shipped(ZANDREL_OVERLAYLONGTEST_PROGRAM, true, true);
    blackbox::link_or_copy_tree(
        fs::path(ZANDREL_OVERLAYLONGTEST_PROGRAM).parent_path() / "overlay_toolchain",
        shipped.dir() / "overlay_toolchain");
    ASSERT_TRUE(fs::exists(shipped.dir() / "overlay_toolchain" / "python" / "bin" / "python3"));
    const RunResult own = shipped.run({}, {"PSX_HEADLESS=1"});
    ASSERT_EQ(own.exit_code, 0) << blackbox::describe(own);
    EXPECT_NE(own.out.find("zandrel: gcc tier using bundled toolchain"), std::string::npos)
        << own.out;
    EXPECT_NE(own.out.find("zandrel: overlay autocompile enabled"), std::string::npos) << own.out;
    EXPECT_EQ(console_lines(own.out + own.err), lines);
    EXPECT_EQ(loader_number(shipped, "loads"), 1) << blackbox::report_of(shipped);
    EXPECT_GT(loader_number(shipped, "disp_native"), 0) << blackbox::report_of(shipped);
    const std::vector<fs::path> own_shards = shards_in(shipped.dir() / "cache");
    ASSERT_EQ(own_shards.size(), 1u);
    expect_no_runtime_imports(own_shards[0], ZANDREL_OVERLAYLONGTEST_PROGRAM);

    ProgramCopy failing(ZANDREL_OVERLAYLONGTEST_PROGRAM, true, true);
    const fs::path marker = failing.dir() / "compile_ran";
    const RunResult failed = failing.run(
        {}, {"PSX_HEADLESS=1", "PSX_OVERLAY_AUTOCOMPILE_CMD=/bin/sh -c 'touch \"$0\"; exit 1' " +
                                   quoted(marker.string())});
    ASSERT_EQ(failed.exit_code, 0) << blackbox::describe(failed);
    EXPECT_TRUE(fs::exists(marker)) << "the compile job never ran during play";
    EXPECT_EQ(console_lines(failed.out + failed.err), lines);
    EXPECT_EQ(loader_number(failing, "disp_native"), 0);
}
#endif

#else
TEST(OverlayRuns, NeedsTheOverlayFixture) {
    GTEST_SKIP() << "the overlay guest fixture is not part of this build";
}
#endif

}  // namespace
