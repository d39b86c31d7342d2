// "--setup-selfcheck" on the shipped program: the JSON report of whether the project it belongs
// to is ready to generate and rebuild, its members in order, and its exit codes (0 ready, 2
// sources missing, 1 no project).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using blackbox::ProgramCopy;
using blackbox::RunResult;

namespace {

// Runs the game program with --setup-selfcheck against small project folders built on disk and
// checks the text it prints and the code it exits with. Project lays down the marker files and
// each test adds or removes files to choose the state to be reported. member_names then takes the
// keys out of the printed text to compare them with this list, while member_line fetches a single
// line for an exact comparison. The last two tests point the program at the real source tree
// instead, once from where the build put it and once from a copy that a build step has prepared.
const std::vector<std::string> kMembers = {"display_name",          "project_root",
                                           "expected_bios_stem",    "expected_bios_id",
                                           "expected_bios_crc32",   "game_dispatch",
                                           "game_dispatch_present", "bios_backends_present",
                                           "sources_missing",       "overlay_cache_configured",
                                           "toolchain_ready",       "toolchain_note"};

// A project folder as the setup host recognises one: game.toml and the project tool.
struct Project {
    zandrel_test::TempDir dir{"zandrel_selfcheck"};
    fs::path root;
    // The leaf is the folder name under the temporary directory, so a test can put awkward
    // characters into the root path. Nothing is generated here, so a Project left as it is gives
    // exit code 2.
    explicit Project(const std::string& leaf) {
        root = dir / leaf;
        fs::create_directories(root / "zandrel");
        blackbox::write_file(root / "game.toml", "[game]\nexe = \"TQRX_481.07\"\n");
        blackbox::write_file(root / "zandrel" / "zandrel_cli.py", "# the project tool\n");
    }
    // Parent folders are created first, so a path such as generated/SCPH1001_full.c works in a
    // project that has no generated folder yet.
    void add(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        blackbox::write_file(root / rel, text);
    }
};

// The member names of the report, in the order printed, each on a line of its own indented by
// two blanks; the text value of `key` is returned through value_of.
std::vector<std::string> member_names(const std::string& out) {
    std::vector<std::string> names;
    size_t pos = 0;
    while ((pos = out.find("\n  \"", pos)) != std::string::npos) {
        // The match covers four characters (line break, two blanks, quote), so the name starts at
        // pos + 4. The search goes on from the name's closing quote, and a quote inside a value is
        // not taken for a key because no line break and indent stand before it.
        const size_t start = pos + 4;
        const size_t end = out.find('"', start);
        names.push_back(out.substr(start, end - start));
        pos = end;
    }
    return names;
}

// The line comes back with its indent and its trailing comma, if it has one, but without the line
// break. The closing quote and colon are part of the search, so game_dispatch does not match
// game_dispatch_present. A missing key gives an empty string, which fails the comparison.
std::string member_line(const std::string& out, const std::string& key) {
    const size_t at = out.find("  \"" + key + "\": ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

}  // namespace

TEST(SetupSelfcheck, ReportsReadinessOfTheNamedProject) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(blackbox::k_program, false, false);
    struct Case {
        const char* name;
        bool dispatch;
        bool backend;
        const char* overlay;  // game.toml lines, appended
        bool overlay_on;
        int exit_code;
    };
    // Exit code 0 needs both the game code and the BIOS backend: the second row has just the first
    // and still expects 2. The last row sets overlay_cache to true and then to false, with a
    // leading blank and a tab before the equals sign, so it passes only if the later line is
    // recognised despite its spacing.
    const Case cases[] = {
        {"nothing generated", false, false, "", false, 2},
        {"game code without a BIOS backend", true, false, "", false, 2},
        {"game code and the SCPH1001 backend", true, true, "overlay_cache = true\n", true, 0},
        {"last overlay_cache line decides", true, true,
         "overlay_cache = true\n overlay_cache\t=false\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p("project");
        if (c.dispatch) p.add("generated/TQRX_481.07_dispatch.c", "/* game */\n");
        // The two backend files are written together or not at all, so no case covers half a pair.
        if (c.backend) {
            p.add("generated/SCPH1001_full.c", "/* bios */\n");
            p.add("generated/SCPH1001_dispatch.c",
                  "const PsxBiosBackend SCPH1001_psx_bios_backend = {0};\n");
        }
        // The text is a complete game.toml with its own [game] table, and the case's overlay lines
        // come last so that they fall under [runtime].
        p.add("game.toml", std::string("[game]\nexe = \"TQRX_481.07\"\n[runtime]\n") + c.overlay);
        // HOME points at the project folder too, so the toolchain_ready false expected below does
        // not depend on the home of whoever runs the test.
        const RunResult r = copy.run(
            {"--setup-selfcheck"},
            {"FERROWRATHRECOMP_PROJECT_ROOT=" + p.root.string(), "HOME=" + p.root.string()});
        ASSERT_EQ(r.exit_code, c.exit_code) << blackbox::describe(r);
        EXPECT_EQ(member_names(r.out), kMembers) << r.out;
        EXPECT_EQ(r.out.substr(0, 2), "{\n");
        // The report must end with an empty text value and no comma after it, which fits
        // toolchain_note being the last member.
        EXPECT_TRUE(r.out.ends_with("\"\"\n}\n")) << r.out;
        EXPECT_EQ(member_line(r.out, "display_name"), "  \"display_name\": \"Ferrowrath\",");
        EXPECT_EQ(member_line(r.out, "project_root"),
                  "  \"project_root\": \"" + p.root.string() + "\",");
        EXPECT_EQ(member_line(r.out, "expected_bios_crc32"),
                  "  \"expected_bios_crc32\": \"0x37157331\",");
        EXPECT_EQ(member_line(r.out, "game_dispatch"),
                  "  \"game_dispatch\": \"generated/TQRX_481.07_dispatch.c\",");
        EXPECT_EQ(member_line(r.out, "game_dispatch_present"),
                  std::string("  \"game_dispatch_present\": ") + (c.dispatch ? "true," : "false,"));
        EXPECT_EQ(member_line(r.out, "bios_backends_present"),
                  std::string("  \"bios_backends_present\": ") + (c.backend ? "true," : "false,"));
        // The expected value is derived from the exit code: 2 and sources_missing true must go
        // together.
        EXPECT_EQ(member_line(r.out, "sources_missing"),
                  std::string("  \"sources_missing\": ") + (c.exit_code == 2 ? "true," : "false,"));
        EXPECT_EQ(
            member_line(r.out, "overlay_cache_configured"),
            std::string("  \"overlay_cache_configured\": ") + (c.overlay_on ? "true," : "false,"));
        EXPECT_EQ(member_line(r.out, "toolchain_ready"), "  \"toolchain_ready\": false,");
        EXPECT_EQ(member_line(r.out, "toolchain_note"), "  \"toolchain_note\": \"\"");
    }
}

TEST(SetupSelfcheck, EscapesQuotesBackslashesAndControlBytesOfTheRoot) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(blackbox::k_program, false, false);
    // The folder name holds a quote, a backslash, a tab and the byte 0x01, and it is really
    // created under that name.
    Project p("a\"b\\c\td\x01");
    const RunResult r =
        copy.run({"--setup-selfcheck"}, {"FERROWRATHRECOMP_PROJECT_ROOT=" + p.root.string()});
    ASSERT_EQ(r.exit_code, 2) << blackbox::describe(r);
    const std::string parent = p.root.parent_path().string();
    EXPECT_EQ(member_line(r.out, "project_root"),
              "  \"project_root\": \"" + parent + "/a\\\"b\\\\c\\u0009d\\u0001\",");
    // The cast matters where char is signed: a byte of 0x80 or above would be negative and count
    // as below 0x20.
    for (char ch : r.out)
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << r.out;
}

TEST(SetupSelfcheck, WithoutAProjectAnswersTheErrorObject) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(blackbox::k_program, false, false);
    Project no_tool("project");
    // game.toml stays in place, so the third case shows that it does not make a project without
    // the tool.
    fs::remove(no_tool.root / "zandrel" / "zandrel_cli.py");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"no variable, program outside any project", {"--setup-selfcheck"}, {}},
        {"the option after other arguments", {"--headless", "--setup-selfcheck"}, {}},
        {"a variable naming a folder without the project tool",
         {"--setup-selfcheck"},
         {"FERROWRATHRECOMP_PROJECT_ROOT=" + no_tool.root.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = copy.run(c.args, c.env);
        EXPECT_EQ(r.exit_code, 1) << blackbox::describe(r);
        EXPECT_EQ(r.out, "{\"error\": \"project root not found\"}\n");
    }
}

// The shipped program, where the build put it, belongs to this source tree: the report names it.
// Its game code is the user's to generate, so the sources count as missing.
TEST(SetupSelfcheck, ShippedProgramFindsItsSourceTree) {
    REQUIRE_PROGRAM();
    // The program is started in place rather than through a ProgramCopy, because its own location
    // is what leads it to the source tree.
    const RunResult r = blackbox::run_tool({blackbox::k_program, "--setup-selfcheck"});
    const std::string root = fs::canonical(ZANDREL_SOURCE_DIR).string();
    EXPECT_NE(r.err.find("  \"project_root\": \"" + root + "\","), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  \"bios_backends_present\": true,"), std::string::npos) << r.err;
    // A tree in which the game code has been generated is accepted too: the expected code is then
    // 0 instead of 2.
    const bool generated =
        fs::exists(fs::path(ZANDREL_SOURCE_DIR) / "generated" / "TQRX_481.07_dispatch.c");
    EXPECT_EQ(r.exit_code, generated ? 0 : 2) << r.err;
}

// A program built outside its source tree (cmake -S <clone> -B <elsewhere>) finds the source
// tree through the record the build's program-folder step leaves beside it.
TEST(SetupSelfcheck, AProgramBuiltOutsideItsSourceTreeFindsIt) {
    REQUIRE_PROGRAM();
#if !defined(ZANDREL_PROGRAM_FOLDER_SCRIPT)
    GTEST_SKIP() << "the program-folder step is not known to this build";
#else
    ProgramCopy copy(blackbox::k_program, false, false);
    const RunResult before = copy.run({"--setup-selfcheck"});
    // Without this first run the later success would prove little, since the copy might have found
    // a project by itself.
    ASSERT_EQ(before.exit_code, 1) << "the copy lies outside any project";
    const std::string root = fs::canonical(ZANDREL_SOURCE_DIR).string();
    // In cmake's script mode the -D definitions have to stand before -P, or the script does not
    // see them.
    const RunResult step = blackbox::run_tool(
        {ZANDREL_CMAKE_COMMAND, "-DDIR=" + copy.dir().string(), "-DSDL3_LIB=", "-DCHDR_LIB=",
         "-DBUILD_GAME_TOML=", "-DDEMO_GAME_TOML=", "-DDEMO_GAME_FILES=", "-DSOURCE_TREE=" + root,
         "-DBUILD_TREE=" + fs::path(ZANDREL_BINARY_DIR).string(), "-P",
         ZANDREL_PROGRAM_FOLDER_SCRIPT});
    ASSERT_EQ(step.exit_code, 0) << step.err;
    const RunResult r = copy.run({"--setup-selfcheck"});
    EXPECT_EQ(member_line(r.out, "project_root"), "  \"project_root\": \"" + root + "\",") << r.out;
    // Either 0 or 2 will do, as that depends on what the source tree has generated; 1 would mean
    // that no project was found.
    EXPECT_NE(r.exit_code, 1) << blackbox::describe(r);
#endif
}
