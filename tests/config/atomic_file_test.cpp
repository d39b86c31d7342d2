// Whole-file reads (missing told apart from every other failure) and atomic replacement: the old
// file survives every failed write, no temporary is left behind, permissions and links are kept.
#include "atomic_file.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using ZandrelV4::FileReadStatus;
using ZandrelV4::read_file_bytes;
using ZandrelV4::write_file_atomically;

class ScratchDir {
  public:
    const fs::path& path() const { return path_; }
    fs::path operator/(const char* name) const { return path_ / name; }

  private:
    zandrel_test::TempDir dir_{"zandrel_atomic"};
    const fs::path& path_ = dir_.path();
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(AtomicFileRead, WholeFileWithAnyBytes) {
    ScratchDir dir;
    const std::string bytes("a\0b\r\n\xff", 6);
    spit(dir / "f.bin", bytes);
    std::string out = "stale", err;
    EXPECT_EQ(read_file_bytes(dir / "f.bin", out, err), FileReadStatus::ok);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(err, "");
}

TEST(AtomicFileRead, OnlyAbsenceCountsAsMissing) {
    ScratchDir dir;
    fs::create_directory(dir / "folder");
    spit(dir / "plain", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string base = dir.path().string();
    const std::string long_path(5000, 'a');
    struct Case {
        fs::path path;
        FileReadStatus status;
        std::string err;
    } cases[] = {
        {dir / "absent", FileReadStatus::missing, ""},
        {dir / "folder", FileReadStatus::failed,
         "cannot read '" + base + "/folder': Is a directory"},
        {dir / "fifo", FileReadStatus::failed,
         "cannot read '" + base + "/fifo': not a regular file"},
        {dir / "plain" / "x", FileReadStatus::failed,
         "cannot open '" + base + "/plain/x': Not a directory"},
        {long_path, FileReadStatus::failed,
         "path too long (5000 bytes, limit 4095): '" + long_path + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string().substr(0, 80));
        std::string out = "stale", err;
        EXPECT_EQ(read_file_bytes(c.path, out, err), c.status);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, "");
    }
}

TEST(AtomicFileWrite, CreatesAndReplacesLeavingNoTemporary) {
    ScratchDir dir;
    std::string err;
    ASSERT_TRUE(write_file_atomically(dir / "s.toml", "first\n", err)) << err;
    EXPECT_EQ(slurp(dir / "s.toml"), "first\n");
    EXPECT_EQ(mode_of(dir / "s.toml"), 0666u & ~0022u) << "new files honour the umask";

    fs::permissions(dir / "s.toml", fs::perms(0640));
    ASSERT_TRUE(write_file_atomically(dir / "s.toml", std::string("sec\0ond", 7), err)) << err;
    EXPECT_EQ(slurp(dir / "s.toml"), std::string("sec\0ond", 7));
    EXPECT_EQ(mode_of(dir / "s.toml"), 0640u) << "the replaced file's permissions are kept";
    ASSERT_TRUE(write_file_atomically(dir / "s.toml", "", err)) << err;
    EXPECT_EQ(slurp(dir / "s.toml"), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"s.toml"});
}

TEST(AtomicFileWrite, WritesThroughSymbolicLinks) {
    ScratchDir dir;
    fs::create_directory(dir / "real");
    spit(dir / "real" / "game.toml", "old");
    fs::create_symlink("real/game.toml", dir / "link.toml");
    fs::create_symlink("real/new.toml", dir / "dangling.toml");
    std::string err;
    ASSERT_TRUE(write_file_atomically(dir / "link.toml", "new", err)) << err;
    ASSERT_TRUE(write_file_atomically(dir / "dangling.toml", "made", err)) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.toml"));
    EXPECT_EQ(slurp(dir / "real" / "game.toml"), "new");
    EXPECT_EQ(slurp(dir / "real" / "new.toml"), "made");
    EXPECT_EQ(entries(dir / "real"), (std::vector<std::string>{"game.toml", "new.toml"}));
}

TEST(AtomicFileWrite, FailuresLeaveEverythingAsItWas) {
    ScratchDir dir;
    fs::create_directory(dir / "folder");
    spit(dir / "folder" / "inside", "kept");
    spit(dir / "plain", "kept");
    const std::string base = dir.path().string();
    const std::string long_path(5000, 'a');
    struct Case {
        fs::path path;
        std::string err;
    } cases[] = {
        {"", "cannot write a file with an empty path"},
        {dir / "folder", "cannot write '" + base + "/folder': Is a directory"},
        {dir / "absent" / "f",
         "cannot create a temporary file in '" + base + "/absent': No such file or directory"},
        {dir / "plain" / "f",
         "cannot create a temporary file in '" + base + "/plain': Not a directory"},
        {long_path, "path too long (5000 bytes, limit 4095): '" + long_path + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string().substr(0, 80));
        std::string err;
        EXPECT_FALSE(write_file_atomically(c.path, "new", err));
        EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(entries(dir / "folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(slurp(dir / "plain"), "kept");
}

// A write that fails part-way (here: the file-size limit, as a full disk would) must keep the old
// bytes and remove the temporary.
TEST(AtomicFileWrite, FailedWriteKeepsOldFile) {
    ScratchDir dir;
    spit(dir / "card.mcd", "old contents");
    std::string err;
    bool ok = true;
    {
        zandrel_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        ok = write_file_atomically(dir / "card.mcd", std::string(131072, 'x'), err);
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "cannot write '" + dir.path().string() + "/card.mcd': File too large");
    EXPECT_EQ(slurp(dir / "card.mcd"), "old contents");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"card.mcd"});
}

// Concurrent writers each use their own temporary, so the file always holds one whole version.
TEST(AtomicFileWrite, ConcurrentWritersNeverMix) {
    ScratchDir dir;
    std::vector<std::string> versions;
    for (char c = 'a'; c < 'a' + 8; ++c) versions.push_back(std::string(20000, c));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (const std::string& v : versions) {
        threads.emplace_back([&, v] {
            for (int i = 0; i < 20; ++i) {
                std::string err;
                if (!write_file_atomically(dir / "state.pst", v, err)) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final_bytes = slurp(dir / "state.pst");
    EXPECT_NE(std::find(versions.begin(), versions.end(), final_bytes), versions.end());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.pst"});
}

}  // namespace
