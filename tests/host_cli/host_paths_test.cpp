// Host paths: the executable folder (AppImage first), upward search, anchoring, runtime file
// lookup, the bios.cfg / disc.cfg sidecars and the small string helpers.
#include "host_paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "file_size_limit.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs a test's body in another working folder and returns to the old one afterwards.
class WorkingDir {
  public:
    explicit WorkingDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

  private:
    fs::path old_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temp folder as the kernel names it (it may sit behind a symbolic link such as /tmp).
fs::path canon(const zandrel_test::TempDir& t) { return fs::canonical(t.path()); }

TEST(HostPaths, ExecutableFolderPrefersAppImageThenArgv0ThenDot) {
    const fs::path cwd = fs::current_path();
    // This test program's own folder: what a bare name, an empty or a null argv[0] yields.
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        const char* appimage;
        const char* argv0;
        fs::path expect;
    };
    const Case cases[] = {
        {"/opt/x/Game.AppImage", "/usr/bin/elsewhere", "/opt/x"},
        {"rel/Game.AppImage", "/usr/bin/elsewhere", cwd / "rel"},
        {"", "/usr/games/ferro/Ferrowrath_Recompiled", "/usr/games/ferro"},
        {nullptr, "build/Ferrowrath_Recompiled", cwd / "build"},
        {nullptr, "build/./x/../Ferrowrath_Recompiled", cwd / "build"},  // printed without "/./"
        {nullptr, "./Ferrowrath_Recompiled", cwd},
        {nullptr, "Ferrowrath_Recompiled", self},  // found through the search path
        {nullptr, "", self},
        {nullptr, nullptr, self},
        {"", nullptr, self},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.appimage ? c.appimage : "<unset>") + " / " +
                     (c.argv0 ? c.argv0 : "<null>"));
        ScopedEnv env("APPIMAGE", c.appimage);
        EXPECT_EQ(exe_dir_from_argv(c.argv0), c.expect);
    }
    // A link to the running program elsewhere: the program's real folder, not the link's.
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path link = tmp.path() / "ferrowrath";
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), link);
    ScopedEnv env("APPIMAGE", nullptr);
    EXPECT_EQ(exe_dir_from_argv(link.c_str()), self);
}

TEST(HostPaths, FindUpwardReturnsTheHoldingFolder) {
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path root = canon(tmp);
    fs::create_directories(root / "a/b/c");
    tmp.write("a/marker/inner.txt", "x");
    tmp.write("a/b/c/file.txt", "x");
    tmp.write("a/b/c/local.txt", "x");
    fs::create_symlink(root / "a/b/c/file.txt", root / "a/b/live-link");
    fs::create_symlink(root / "a/b/missing-target", root / "a/b/c/dead-link");

    EXPECT_EQ(find_upward(root / "a/b/c", "marker/inner.txt"), root / "a");
    // A file as start: the search begins at its folder.
    EXPECT_EQ(find_upward(root / "a/b/c/file.txt", "marker/inner.txt"), root / "a");
    EXPECT_EQ(find_upward(root / "a/b/c/", "marker/inner.txt"), root / "a");
    // The start folder itself is searched first.
    EXPECT_EQ(find_upward(root / "a/b/c", "local.txt"), root / "a/b/c");
    // A missing start is treated like a file in an existing folder.
    EXPECT_EQ(find_upward(root / "a/b/c/nothing-here", "local.txt"), root / "a/b/c");
    // A link counts when its target exists; a dangling link does not.
    EXPECT_EQ(find_upward(root / "a/b/c", "live-link"), root / "a/b");
    EXPECT_EQ(find_upward(root / "a/b/c", "dead-link"), fs::path());
    EXPECT_EQ(find_upward(root / "a/b/c", "h1-no-such-entry-7f3a9c/x"), fs::path());
    {
        // A relative start is taken against the working folder.
        WorkingDir wd(root / "a/b");
        EXPECT_EQ(find_upward("c", "marker/inner.txt"), root / "a");
    }
}

TEST(HostPaths, AnchoringOnTheExecutableFolder) {
    ScopedEnv env("APPIMAGE", nullptr);
    const char* argv0 = "/opt/ferro/Ferrowrath_Recompiled";
    EXPECT_EQ(anchor_on_exe_dir(argv0, ""), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(argv0, "/abs/bios.bin"), fs::path("/abs/bios.bin"));
    EXPECT_EQ(anchor_on_exe_dir(argv0, "bios/SCPH1001.BIN"),
              fs::path("/opt/ferro/bios/SCPH1001.BIN"));
    // A relative executable folder is made absolute against the working folder.
    EXPECT_EQ(anchor_on_exe_dir("rel/prog", "x.cfg"), fs::current_path() / "rel/x.cfg");

    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(ZandrelV4::host_absolute("/r/s", ec), fs::path("/r/s"));
    EXPECT_FALSE(ec);
    EXPECT_EQ(ZandrelV4::host_absolute("t/u", ec), fs::current_path() / "t/u");
    EXPECT_FALSE(ec);
}

TEST(HostPaths, RuntimeFileLookupOrder) {
    ScopedEnv env("APPIMAGE", nullptr);
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path root = canon(tmp);
    tmp.write("project/game.toml", "");
    tmp.write("project/build/bin/beside.toml", "");
    tmp.write("work/here.toml", "");
    fs::create_directories(root / "project/build/bin");
    const std::string argv0 = (root / "project/build/bin/Ferrowrath_Recompiled").string();
    WorkingDir wd(root / "work");

    EXPECT_EQ(resolve_existing_runtime_path(nullptr, argv0.c_str()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", argv0.c_str()), fs::path());
    // Relative to the working folder first.
    EXPECT_EQ(resolve_existing_runtime_path("here.toml", argv0.c_str()), root / "work/here.toml");
    // Then beside the executable.
    EXPECT_EQ(resolve_existing_runtime_path("beside.toml", argv0.c_str()),
              root / "project/build/bin/beside.toml");
    // Then in a folder above the executable.
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", argv0.c_str()),
              root / "project/game.toml");
    // A rooted path is only ever taken as given.
    EXPECT_EQ(resolve_existing_runtime_path("/h1-no-such-root-file/game.toml", argv0.c_str()),
              fs::path());
    EXPECT_EQ(resolve_existing_runtime_path((root / "project/game.toml").c_str(), argv0.c_str()),
              root / "project/game.toml");
    EXPECT_EQ(resolve_existing_runtime_path("h1-no-such-file-5e1d.toml", argv0.c_str()),
              fs::path());
}

// Sidecars store paths inside the executable folder relative to it (generic "/" form), others
// as given, and read back anchored on the folder; only the first line counts.
TEST(HostPaths, SidecarRoundTrip) {
    ScopedEnv env("APPIMAGE", nullptr);
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path exe = canon(tmp);
    const std::string argv0 = (exe / "Ferrowrath_Recompiled").string();
    const fs::path sidecar = exe / "bios.cfg";
    EXPECT_EQ(sidecar_cfg_path(argv0.c_str(), "bios.cfg"), sidecar);

    EXPECT_EQ(read_cached_path(argv0.c_str(), "bios.cfg"), fs::path()) << "missing sidecar";

    write_cached_path(argv0.c_str(), "bios.cfg", exe / "bios/SCPH1001.BIN");
    EXPECT_EQ(slurp(sidecar), "bios/SCPH1001.BIN\n");
    EXPECT_EQ(read_cached_path(argv0.c_str(), "bios.cfg"), exe / "bios/SCPH1001.BIN");

    // A path reaching the folder through ".." is still inside once made canonical.
    write_cached_path(argv0.c_str(), "disc.cfg", exe / "sub/../discs/game.cue");
    EXPECT_EQ(slurp(exe / "disc.cfg"), "discs/game.cue\n");

    write_cached_path(argv0.c_str(), "bios.cfg", "/elsewhere/scph5501.bin");
    EXPECT_EQ(slurp(sidecar), "/elsewhere/scph5501.bin\n");
    EXPECT_EQ(read_cached_path(argv0.c_str(), "bios.cfg"), fs::path("/elsewhere/scph5501.bin"));

    // A relative path cannot be placed against the folder and is stored unchanged.
    write_cached_path(argv0.c_str(), "bios.cfg", "rel/bios.bin");
    EXPECT_EQ(slurp(sidecar), "rel/bios.bin\n");

    write_cached_path(argv0.c_str(), "bios.cfg", "");
    EXPECT_EQ(slurp(sidecar), "\n");
    EXPECT_EQ(read_cached_path(argv0.c_str(), "bios.cfg"), fs::path());
    EXPECT_TRUE(fs::exists(sidecar)) << "an empty choice is still a sidecar";

    // Nothing but the sidecars is left in the folder (no temporaries).
    int entries = 0;
    for (const auto& e : fs::directory_iterator(exe)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(HostPaths, SidecarReadTakesTheFirstLineWithoutLineEnds) {
    ScopedEnv env("APPIMAGE", nullptr);
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path exe = canon(tmp);
    const std::string argv0 = (exe / "prog").string();
    struct Case {
        const char* content;
        fs::path expect;
    };
    const Case cases[] = {
        {"bios/SCPH1001.BIN\r\n", exe / "bios/SCPH1001.BIN"},
        {"bios/SCPH1001.BIN\r\r", exe / "bios/SCPH1001.BIN"},
        {"bios/SCPH1001.BIN", exe / "bios/SCPH1001.BIN"},
        {"first.bin\nsecond.bin\n", exe / "first.bin"},
        {" spaced name.bin \n", exe / " spaced name.bin "},
        {"\n", fs::path()},
        {"\r\n/abs.bin\n", fs::path()},
        {"", fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        tmp.write("disc.cfg", c.content);
        EXPECT_EQ(read_cached_path(argv0.c_str(), "disc.cfg"), c.expect);
    }
}

// A sidecar that cannot be replaced keeps what it held, and the failure is said on stderr.
TEST(HostPaths, UnwritableSidecarIsLeftAsItWasAndSaysSo) {
    ScopedEnv env("APPIMAGE", nullptr);
    zandrel_test::TempDir tmp("h1-paths");
    const fs::path exe = canon(tmp);
    const std::string argv0 = (exe / "prog").string();

    // A folder in the sidecar's place is never replaced.
    tmp.write("disc.cfg/keep.txt", "k");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_cached_path(argv0.c_str(), "disc.cfg", exe / "game.cue"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: disc.cfg NOT saved: cannot write '" + (exe / "disc.cfg").string() +
                  "': Is a directory\n");
    EXPECT_EQ(slurp(exe / "disc.cfg/keep.txt"), "k");
    EXPECT_EQ(read_cached_path(argv0.c_str(), "disc.cfg"), fs::path());

    // A write that fails part-way (the size limit standing in for a full disk).
    tmp.write("bios.cfg", "old/choice.bin\n");
    std::string err;
    {
        zandrel_test::FileSizeLimit limit(4);
        ASSERT_TRUE(limit.active());
        err = zandrel_test::stderr_of([&] {
            EXPECT_FALSE(write_cached_path(argv0.c_str(), "bios.cfg", "/some/other/choice.bin"));
        });
    }
    EXPECT_EQ(err, "zandrel: bios.cfg NOT saved: cannot write '" + (exe / "bios.cfg").string() +
                       "': File too large\n");
    EXPECT_EQ(slurp(exe / "bios.cfg"), "old/choice.bin\n");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(exe)) entries += e.path().filename() != "disc.cfg";
    EXPECT_EQ(entries, 1) << "no temporary left";

    if (geteuid() == 0) return;  // folder permissions do not bind the superuser
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_exec);
    write_cached_path(argv0.c_str(), "bios.cfg", exe / "new/choice.bin");
    fs::permissions(exe, fs::perms::owner_all);
    EXPECT_EQ(slurp(exe / "bios.cfg"), "old/choice.bin\n");
}

TEST(HostPaths, StringHelpers) {
    EXPECT_EQ(trim_copy(" \t\n\v\f\r abc def \r\n"), "abc def");
    EXPECT_EQ(trim_copy(" \t\r\n"), "");
    EXPECT_EQ(trim_copy(""), "");
    EXPECT_EQ(trim_copy("x"), "x");
    EXPECT_EQ(lower_copy("SCPH-1001.BIN \xC3\x89"), "scph-1001.bin \xC3\x89");
    EXPECT_EQ(uppercase_ascii("scph-1001.bin z@[`{"), "SCPH-1001.BIN Z@[`{");
    EXPECT_EQ(lower_copy("AZ@[`{"), "az@[`{");
}

}  // namespace
