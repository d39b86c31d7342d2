// The reader of user files: a regular file opens and reads; a named pipe, a folder or a device in
// its place is refused at once (never waited on), with what it is; values for path components.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "user_file.h"

namespace fs = std::filesystem;

namespace {

TEST(UserFile, OnlyRegularFilesOpenAndTheRefusalSaysWhy) {
    zandrel_test::TempDir dir("user_file");
    const fs::path file = dir.path() / "slot.pst", pipe = dir.path() / "pipe.pst",
                   folder = dir.path() / "folder.pst", missing = dir.path() / "missing.pst";
    std::ofstream(file) << "bytes";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    struct Case {
        std::string path;
        std::string reason;  // empty: opens
    };
    const Case cases[] = {
        {file.string(), ""},
        {pipe.string(), "'" + pipe.string() + "' is a named pipe (FIFO), not a file"},
        {folder.string(), "'" + folder.string() + "' is a folder, not a file"},
        {"/dev/null", "'/dev/null' is a device, not a file"},
        {missing.string(), "cannot open '" + missing.string() + "': No such file or directory"},
        {"", "no file named"},
    };
    alarm(20);  // a blocking open would hang here: the alarm ends the test instead
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char why[512] = "unchanged";
        FILE* f = zandrel_user_file_fopen(c.path.c_str(), why, sizeof why);
        if (c.reason.empty()) {
            ASSERT_NE(f, nullptr) << why;
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);  // blocking reads once open
            EXPECT_STREQ(text, "bytes");
            std::fclose(f);
            EXPECT_STREQ(why, "");
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(why, c.reason);
            EXPECT_EQ(zandrel_user_file_open(c.path.c_str(), nullptr, 0), -1);
        }
    }
    alarm(0);
}

TEST(UserFile, PathComponentsAreRestrictedToSafeCharacters) {
    struct Case {
        const char* value;
        int ok;
    };
    const Case cases[] = {
        {"SLUS_012.34", 1}, {"demo-game", 1},    {"..", 0},   {".", 0},           {"", 0},
        {"a/b", 0},         {"../../escape", 0}, {"a\\b", 0}, {"caf\xc3\xa9", 0}, {"with blank", 0},
        {"x\n", 0},         {"...", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(zandrel_path_component_ok(c.value, 63), c.ok) << c.value;
    EXPECT_EQ(zandrel_path_component_ok(std::string(63, 'a').c_str(), 63), 1);
    EXPECT_EQ(zandrel_path_component_ok(std::string(64, 'a').c_str(), 63), 0);
    EXPECT_EQ(zandrel_path_component_ok(nullptr, 63), 0);
}

}  // namespace
