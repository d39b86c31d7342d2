// The native pickers' command lines, program choice, results and extension check, over fake
// zenity and kdialog scripts on a temporary PATH that write their arguments and environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/launcher_pickers.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so a picker that never ran
// shows up as empty arguments and fails the exact comparisons below.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test an empty program folder that is the whole PATH, and overrides the desktop
// variables so the session running the tests cannot decide which picker is asked.
class LauncherPickersTest : public ::testing::Test {
  protected:
    // Declared before the PATH override because members are initialized in declaration order and
    // that override needs this folder's path.
    zandrel_test::TempDir bin{"picker-bin"};
    ScopedEnv path{"PATH", bin.path().c_str()};
    ScopedEnv session{"XDG_SESSION_DESKTOP", nullptr};
    ScopedEnv current{"XDG_CURRENT_DESKTOP", nullptr};
    ScopedEnv host_lib{"RECOMP_HOST_LD_LIBRARY_PATH", nullptr};
    // A fake picker using only the shell's own commands; `answer` ends it.
    void fake(const char* name, const std::string& answer) {
        // The script records first and answers last, because an answer may exit or kill the shell.
        // $0 is the path it was started by, so the records land beside it. printf repeats its
        // format per argument, giving one line each, and each run overwrites the records of the
        // run before.
        const auto p = bin.write(
            name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexport -p > \"$0.env\"\n" +
                      answer + "\n");
        // Without the execute bit the script could not be started as a program.
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
    std::string args(const char* name) { return slurp(bin / (std::string(name) + ".args")); }
};

TEST_F(LauncherPickersTest, CommandLinesOfEachKind) {
    fake("zenity", "echo /chosen/file.cue");
    fake("kdialog", "echo /chosen/file.cue");
    // The empty pattern in the middle must be dropped: three patterns go in and "*.cue *.bin"
    // comes out.
    const char* patterns[] = {"*.cue", "", "*.bin"};
    char out[512];
    EXPECT_EQ(launcher_try_pick_file("Pick a disc", patterns, 3, "Disc images", out, sizeof out),
              1);
    EXPECT_EQ(args("zenity"),
              "--file-selection\n--title=Pick a disc\n--file-filter=Disc images | *.cue *.bin\n");
    // A null title is replaced by a default that names the kind of pick, and the folder command
    // carries no filter.
    EXPECT_EQ(launcher_try_pick_folder(nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/chosen/file.cue");
    EXPECT_EQ(args("zenity"), "--file-selection\n--directory\n--title=Select folder\n");
    // An empty title is treated like a null one, and a pick without patterns still gets "*" plus
    // an "All files" filter.
    EXPECT_EQ(launcher_try_pick_save_file("", nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args("zenity"),
              "--file-selection\n--save\n--confirm-overwrite\n--title=Save "
              "file\n--file-filter=*\n--file-filter=All files | *\n");
    // A KDE session asks kdialog.
    ScopedEnv kde("XDG_CURRENT_DESKTOP", "X-plasma");
    // kdialog takes the start folder and filter by position and the title as two arguments, where
    // zenity takes a single --title= argument. With a null description the patterns stand alone.
    EXPECT_EQ(launcher_try_pick_save_file("Save card", patterns, 3, nullptr, out, sizeof out), 1);
    EXPECT_EQ(args("kdialog"), "--getsavefilename\n.\n*.cue *.bin\n--title\nSave card\n");
    EXPECT_EQ(launcher_try_pick_folder("Folder", out, sizeof out), 1);
    EXPECT_EQ(args("kdialog"), "--getexistingdirectory\n.\n--title\nFolder\n");
    // The count of 1 limits the filter to the first pattern. kdialog wants the patterns before the
    // bar and the description after it, the reverse of zenity.
    EXPECT_EQ(launcher_try_pick_file(nullptr, patterns, 1, "Cue", out, sizeof out), 1);
    EXPECT_EQ(args("kdialog"), "--getopenfilename\n.\n*.cue | Cue\n--title\nSelect file\n");
}

TEST_F(LauncherPickersTest, DesktopPreference) {
    struct Case {
        const char* session;
        const char* current;
        int prefers;
    };
    // A non-empty session name decides alone, so "gnome" beats a current desktop of "KDE". An
    // empty one counts as not given, so "" with "kde" still prefers kdialog. Letter case does not
    // matter, and "X-plasma" shows that part of the name is enough.
    const Case cases[] = {
        {nullptr, "ubuntu:GNOME", 0}, {nullptr, "KDE", 1}, {nullptr, "X-plasma", 1},
        {"lxqt", "GNOME", 1},         {"", "kde", 1},      {"gnome", "KDE", 0},
        {nullptr, nullptr, 0}};
    for (const Case& c : cases) {
        // A std::string cannot be built from a null pointer, so a null value is traced as "-".
        SCOPED_TRACE(std::string(c.session ? c.session : "-") + "/" +
                     (c.current ? c.current : "-"));
        ScopedEnv s("XDG_SESSION_DESKTOP", c.session);
        ScopedEnv d("XDG_CURRENT_DESKTOP", c.current);
        EXPECT_EQ(linux_desktop_prefers_kdialog(), c.prefers);
    }
}

// The tests read three results: 1 is a chosen path, 0 is a pick that ended without one, and -1
// means the picker failed and another way of choosing is needed.
TEST_F(LauncherPickersTest, ExitStatusesAndFallback) {
    char out[512];
    // Nothing installed: no picker could run.
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, out, sizeof out), -1);
    // The 7 is the caller's own fallback value, chosen apart from the other results so that its
    // return shows no picker ran.
    EXPECT_EQ(launcher_pick_rom(out, sizeof out, 7), 7);
    struct Case {
        const char* answer;
        int result;
        const char* err;
    };
    // Only the first printed line is taken as the path. Exit status 1 is the user's cancel and
    // stays silent, while status 0 without a path is a failure, not a cancel.
    const Case cases[] = {
        {"echo /a/b.cue; echo second line", 1, ""},
        {"exit 1", 0, ""},
        {"echo 'no display' >&2; exit 2", -1,
         "[launcher] file picker: zenity exited 2; falling back to the built-in browser "
         "\xE2\x80\x94 no display\n"},
        {"exit 0", -1,
         "[launcher] file picker: zenity exited 0 without printing a path; falling back to the "
         "built-in browser\n"},
        {"kill -9 $$", -1, "[launcher] file picker: zenity was killed by signal 9; falling back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fake("zenity", c.answer);
        // Capture is started and ended within each round, so a message is compared only with the
        // case that caused it.
        testing::internal::CaptureStderr();
        const int r = launcher_try_pick_file("t", nullptr, 0, nullptr, out, sizeof out);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.result);
        if (c.result == 1)
            EXPECT_STREQ(out, "/a/b.cue");
        else
            EXPECT_STREQ(out, "");
        // Searching for an empty text always succeeds, so the silent cases need the exact
        // comparison in the other branch.
        if (c.err[0])
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
    // A path that does not fit the caller's buffer is not cut to another name.
    fake("zenity", "echo /a/very/long/path.cue");
    // The path has 21 characters and needs 22 bytes with its terminator, so 8 cannot hold it.
    char small[8];
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    // Zenity failing hands over to kdialog; for the ROM pick a kdialog that cannot run then means 0.
    fake("zenity", "exit 4");
    fake("kdialog", "echo /k.cue");
    EXPECT_EQ(launcher_pick_rom(out, sizeof out, 7), 1);
    EXPECT_STREQ(out, "/k.cue");
    fake("kdialog", "exit 5");
    EXPECT_EQ(launcher_pick_rom(out, sizeof out, 7), 0);
    // Both fakes still fail here; what these two calls add is that a null or zero-length buffer
    // must be tolerated.
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(launcher_pick_file("t", nullptr, 0, nullptr, out, 0), 0);
}

TEST_F(LauncherPickersTest, EnvironmentIsScrubbed) {
    // With no zenity in the folder kdialog is used, although no KDE session is set.
    fake("kdialog", "echo /x");
    ScopedEnv preload("LD_PRELOAD", "x");  // not a library: the loader warns and goes on
    ScopedEnv lib("LD_LIBRARY_PATH", "y");
    ScopedEnv gtk("QT_PLUGIN_PATH", "/bundled/qt");
    ScopedEnv keep("KEEP_ME", "yes");
    char out[64];
    EXPECT_EQ(launcher_try_pick_folder("f", out, sizeof out), 1);
    std::string env = slurp(bin / "kdialog.env");
    EXPECT_EQ(env.find("LD_PRELOAD"), std::string::npos) << env;
    EXPECT_EQ(env.find("LD_LIBRARY_PATH"), std::string::npos) << env;
    EXPECT_EQ(env.find("QT_PLUGIN_PATH"), std::string::npos) << env;
    // Shows that the scrub is selective and that the record was really written; an empty record
    // would pass the three absence checks above.
    EXPECT_NE(env.find("KEEP_ME='yes'"), std::string::npos) << env;
    ScopedEnv host("RECOMP_HOST_LD_LIBRARY_PATH", "z");
    EXPECT_EQ(launcher_try_pick_folder("f", out, sizeof out), 1);
    env = slurp(bin / "kdialog.env");
    // This text would also be found inside RECOMP_HOST_LD_LIBRARY_PATH='z', so the next check is
    // needed to prove that the plain variable carries the host's value.
    EXPECT_NE(env.find("LD_LIBRARY_PATH='z'"), std::string::npos) << env;
    EXPECT_EQ(env.find("RECOMP_HOST_LD_LIBRARY_PATH"), std::string::npos) << env;
}

TEST_F(LauncherPickersTest, ExtensionCheck) {
    const char* disc[] = {"*.cue", "*.bin"};
    const char* any[] = {"*.cue", "*"};
    const char* odd[] = {"game.cue", "*.*"};
    struct Case {
        const char* path;
        const char* const* patterns;
        int count;
        bool ok;
    };
    // The extension is taken from the last path part, so the dot in "/d.cue/README" does not
    // count, and letter case is ignored. An empty pattern list or an empty path is accepted
    // because there is nothing to check.
    const Case cases[] = {{"/d/game.CUE", disc, 2, true},    {"/d/game.iso", disc, 2, false},
                          {"/d/README", disc, 2, false},     {"/d.cue/README", disc, 2, false},
                          {"/d/game.iso", any, 2, true},     {"/d/game.iso", odd, 2, true},
                          {"/d/game.iso", nullptr, 0, true}, {"", disc, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launcher_pick_extension_ok(c.path, c.patterns, c.count), c.ok);
    }
    // A refused pick leaves the output empty (the warning goes to the user).
    fake("kdialog", "echo /d/game.iso");
    char out[64];
    // The result is 0 and not -1 because the picker itself worked; a refused file is no reason to
    // fall back.
    EXPECT_EQ(launcher_try_pick_file("Disc", disc, 2, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_pick_file("Disc", disc, 2, nullptr, out, sizeof out), 0);
    fake("kdialog", "echo /d/game.bin");
    EXPECT_EQ(launcher_pick_file("Disc", disc, 2, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/d/game.bin");
}

TEST_F(LauncherPickersTest, CommandSearchOnPath) {
    fake("zenity", "exit 0");
    EXPECT_EQ(linux_have_cmd("zenity"), 1);
    EXPECT_EQ(linux_have_cmd("kdialog"), 0);
    // An empty name joined to a PATH entry would name the folder itself, which must not count as a
    // command.
    EXPECT_EQ(linux_have_cmd(""), 0);
    // Folders normally carry the execute bit too, so a test of that bit alone would accept this
    // one.
    std::filesystem::create_directory(bin / "kdialog");  // a folder is not a program
    EXPECT_EQ(linux_have_cmd("kdialog"), 0);
    // Two empty entries and a missing folder come before the real one; the search must pass over
    // them and go on.
    ScopedEnv more("PATH", (std::string("::/nowhere:") + bin.path().string()).c_str());
    EXPECT_EQ(linux_have_cmd("zenity"), 1);
    ScopedEnv none("PATH", nullptr);
    EXPECT_EQ(linux_have_cmd("zenity"), 0);
}

}  // namespace
