// The PNG writer (layout, compressed image data, a standard decoder reading it back), its atomic
// file form, and the screenshot hand-off between a request and the present that takes it.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "host_screenshot.h"
#include "host_settings.h"
#include "host_window_objects.h"

namespace fs = std::filesystem;

namespace {

// PNG stores its lengths and sizes with the high byte first. Each char goes through uint8_t
// because plain char may be signed, and a byte such as 0x89 would otherwise sign-extend into the
// higher bits. Bytes 00 00 00 0D give 13.
uint32_t be32(const std::string& s, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
           static_cast<uint8_t>(s[at + 3]);
}

// Binary mode keeps CR and LF bytes as they are, so two reads can be compared byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(PngWriter, OnePixelInTheStandardLayout) {
    const uint8_t rgb[3] = {0x12, 0x34, 0x56};
    const std::string png = png_encode_rgb(rgb, 1, 1);
    // 57 bytes is the framing alone: signature 8, IHDR 25, an empty IDAT 12 and IEND 12. Anything
    // above it means image data exists, and the fixed offsets below stay inside the string.
    ASSERT_GT(png.size(), 57u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(png, 8), 13u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 1u);
    EXPECT_EQ(be32(png, 20), 1u);
    // Bit depth 8, colour type 2 (RGB), then default compression, default filtering and no
    // interlace. The explicit length 5 is needed because the text holds zero bytes and would
    // otherwise end after two.
    EXPECT_EQ(png.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
    EXPECT_EQ(png.substr(37, 4), "IDAT");
    // IDAT's length field sits at 33 (8 + 25) and its data starts at 41. Adding that length, a
    // 4-byte CRC and the 12-byte IEND must reach the end exactly, which rules out a second IDAT or
    // trailing bytes.
    EXPECT_EQ(png.size(), 41 + be32(png, 33) + 4 + 12) << "IDAT, then IEND last";
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    int w = 0, h = 0, c = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &w, &h, &c, 3);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(px[0], 0x12);
    EXPECT_EQ(px[2], 0x56);
    stbi_image_free(px);
}

// A window-sized picture of flat areas and a gradient, as a game's frame is, is stored
// compressed (raw it is 922 KB) and decodes to the same pixels.
TEST(PngWriter, FrameSizedPictureIsCompressedAndDecodesExactly) {
    const unsigned w = 640, h = 480;
    std::vector<uint8_t> rgb(w * h * 3);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(y * w + x) * 3];
            // The upper half is flat and the lower half a horizontal ramp. The ramp peaks at 639 /
            // 3 = 213, so the cast to a byte never wraps.
            p[0] = static_cast<uint8_t>(y < h / 2 ? 0x20 : x / 3);
            // A checkerboard of 80 by 60 pixel tiles, giving sharp edges in both directions.
            p[1] = static_cast<uint8_t>((x / 80 + y / 60) % 2 ? 0xC0 : 0x40);
            p[2] = static_cast<uint8_t>(y / 2);
        }
    }
    const std::string png = png_encode_rgb(rgb.data(), w, h);
    EXPECT_LT(png.size(), 100000u);
    int dw = 0, dh = 0, c = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &dw, &dh, &c, 3);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, 640);
    EXPECT_EQ(dh, 480);
    EXPECT_EQ(std::vector<uint8_t>(px, px + rgb.size()), rgb);
    stbi_image_free(px);
}

TEST(PngWriter, FailedWritesAreReportedAndTheEarlierFileStays) {
    const uint8_t rgb[3] = {1, 2, 3};
    // On Linux this device opens normally but refuses data with "no space left"; where it can't be
    // opened the check is skipped. So small a picture normally fits in stdio's buffer, so a result
    // of 0 also shows that the writer flushes before it reports.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        EXPECT_EQ(png_write_rgb(full, rgb, 1, 1), 0) << "a full device";
        std::fclose(full);
    }
    zandrel_test::TempDir tmp("zandrel_png");
    const fs::path& dir = tmp.path();
    const fs::path file = dir / "shot.png";
    std::string err;
    ASSERT_TRUE(png_write_file_atomic(file.c_str(), rgb, 1, 1, err)) << err;
    const std::string before = slurp(file);
    const uint8_t other[3] = {9, 9, 9};
    EXPECT_FALSE(png_write_file_atomic((dir / "missing" / "shot.png").c_str(), other, 1, 1, err));
    EXPECT_NE(err.find("missing"), std::string::npos) << err;
    // A directory already holding the target name makes the write fail at the destination itself,
    // unlike the missing parent above.
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(png_write_file_atomic((dir / "taken").c_str(), other, 1, 1, err));
    EXPECT_EQ(slurp(file), before);
    // The two entries are shot.png and the directory taken.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
        << "no temporary left";
}

// What a folder owner's writer was handed.
std::string s_written_name, s_written_bytes;
// Keeps copies so a test can compare them after the call has returned. Null means success, any
// other result is the text of the cause; a refused name is still recorded.
const char* record_write(const char* name, const void* bytes, size_t length) {
    s_written_name = name;
    s_written_bytes.assign(static_cast<const char*>(bytes), length);
    return s_written_name == "refused.png" ? "cannot open file" : nullptr;
}

// The order is request, take, done: a take empties the pending slot, and only done moves the
// sequence number and sets the result.
TEST(Screenshot, RequestTakeDoneHandshake) {
    host_settings_reset_defaults();
    host_settings().headless = 0;
    PresentShot shot;
    EXPECT_FALSE(present_shot_take(shot)) << "nothing pending";
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request_to("x.png", nullptr), 0) << "a writer is required";
    // The counter is shared by the whole process, so later checks are relative to this value.
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("first.png"), 1);
    ASSERT_EQ(present_shot_request("second.png"), 1);
    ASSERT_TRUE(present_shot_take(shot));
    EXPECT_EQ(shot.target, "second.png") << "a later request replaces the path";
    // A null writer marks a plain path request, as opposed to one made through
    // present_shot_request_to.
    EXPECT_EQ(shot.writer, nullptr);
    EXPECT_FALSE(present_shot_take(shot)) << "one take per request";
    // Taking the shot doesn't count as finishing it, so a caller polling the number still waits.
    EXPECT_EQ(present_shot_seq(), seq);
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    // A path far longer than any fixed buffer is kept whole (never cut to land somewhere else).
    const std::string long_path = "/" + std::string(600, 'd') + "/third.png";
    ASSERT_EQ(present_shot_request(long_path.c_str()), 1);
    ASSERT_TRUE(present_shot_take(shot));
    EXPECT_EQ(shot.target, long_path);
    present_shot_done(0);
    EXPECT_EQ(present_shot_ok(), 0);
    host_settings().headless = 1;
    EXPECT_EQ(present_shot_request("x.png"), 0) << "no window, no screenshot";
    EXPECT_EQ(present_shot_request_to("x.png", record_write), 0);
    host_settings().headless = 0;
    host_window_objects().vk_active = 1;
    EXPECT_EQ(present_shot_request("vk.png"), 1)
        << "the Vulkan presenter reads its presents back too";
    // This take also clears the slot, so no request leaks into a later test.
    ASSERT_TRUE(present_shot_take(shot));
    EXPECT_EQ(shot.target, "vk.png");
    host_window_objects().vk_active = 0;
    // Two done calls were made; the Vulkan shot was taken but never reported done, so it adds
    // nothing.
    EXPECT_EQ(present_shot_seq(), seq + 2);
}

// A request through a folder owner's writer hands it the name and the PNG bytes; its refusal
// is the failure's cause.
TEST(Screenshot, WriterRequestsGoThroughTheirWriter) {
    host_settings_reset_defaults();
    host_settings().headless = 0;
    const uint8_t rgb[3] = {0x12, 0x34, 0x56};
    PresentShot shot;
    ASSERT_EQ(present_shot_request_to("shot.png", record_write), 1);
    ASSERT_TRUE(present_shot_take(shot));
    std::string err;
    ASSERT_TRUE(present_shot_write(shot, rgb, 1, 1, err)) << err;
    EXPECT_EQ(s_written_name, "shot.png");
    // Encoding the same pixel again must give identical bytes, so this relies on the encoder being
    // deterministic.
    EXPECT_EQ(s_written_bytes, png_encode_rgb(rgb, 1, 1));
    ASSERT_EQ(present_shot_request_to("refused.png", record_write), 1);
    ASSERT_TRUE(present_shot_take(shot));
    EXPECT_FALSE(present_shot_write(shot, rgb, 1, 1, err));
    // The writer's text arrives unchanged, with no name or prefix added.
    EXPECT_EQ(err, "cannot open file");
    present_shot_done(0);
}

}  // namespace
