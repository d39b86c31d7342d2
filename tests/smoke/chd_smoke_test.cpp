// libchdr is linked and decodes: it refuses a missing image with its error code, and reads back,
// hunk by hunk, images that chdman compressed with each codec it offers (Debian 12's has no zstd).
#include <libchdr/chd.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t kHunkBytes = 4096;
constexpr uint32_t kHunks = 12;

// Runs a program from its argument vector with its output discarded; returns its exit status.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Compressible but not uniform: runs of one byte broken by a pseudo-random stream, so that every
// codec has real work and a misplaced byte shows.
std::vector<uint8_t> sample_image() {
    std::vector<uint8_t> data(size_t{kHunkBytes} * kHunks);
    uint32_t x = 0x1234567u;
    for (size_t i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] =
            (i / 512) % 3 == 0 ? static_cast<uint8_t>(i / 512) : static_cast<uint8_t>(x >> 24);
    }
    return data;
}

class ChdSmoke : public ::testing::Test {
  protected:
    zandrel_test::TempDir tmp_{"chd_smoke"};
    const std::string dir_ = tmp_.path().string();
};

TEST_F(ChdSmoke, MissingImageIsRefused) {
    chd_file* chd = nullptr;
    const std::string path = dir_ + "/missing.chd";
    EXPECT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_FILE_NOT_FOUND);
    EXPECT_EQ(chd, nullptr);
    EXPECT_STREQ(chd_error_string(CHDERR_FILE_NOT_FOUND), "file not found");
}

TEST_F(ChdSmoke, ReadsBackEveryCodec) {
    const std::vector<uint8_t> image = sample_image();
    const std::string raw = dir_ + "/image.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        ASSERT_TRUE(out.good());
    }
    for (const char* codec : {"none", "zlib", "lzma", "huff", "flac"}) {
        SCOPED_TRACE(codec);
        const std::string chd_path = dir_ + "/image-" + codec + ".chd";
        ASSERT_EQ(run({"chdman", "createraw", "-f", "-i", raw, "-o", chd_path, "-hs",
                       std::to_string(kHunkBytes), "-us", "512", "-c", codec}),
                  0);

        chd_file* chd = nullptr;
        ASSERT_EQ(chd_open(chd_path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
        const chd_header* header = chd_get_header(chd);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->hunkbytes, kHunkBytes);
        EXPECT_EQ(header->totalhunks, kHunks);
        EXPECT_EQ(header->logicalbytes, image.size());

        std::vector<uint8_t> hunk(kHunkBytes);
        for (uint32_t h = 0; h < kHunks; ++h) {
            ASSERT_EQ(chd_read(chd, h, hunk.data()), CHDERR_NONE) << "hunk " << h;
            EXPECT_TRUE(
                std::equal(hunk.begin(), hunk.end(), image.begin() + size_t{h} * kHunkBytes))
                << "hunk " << h;
        }
        EXPECT_EQ(chd_read(chd, kHunks, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
        chd_close(chd);
    }
}

}  // namespace
