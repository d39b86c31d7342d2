// Guest TTY capture: line assembly (carriage returns dropped, 256-character lines), the history
// ring and its snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "psx_guest_tty.h"
}

namespace {

// Returns only what reaches standard error during this call. Text without a line end stays pending
// in the capture and shows up in a later feed.
std::string feed(const std::string& text) {
    testing::internal::CaptureStderr();
    for (char ch : text) psx_guest_tty_putchar(static_cast<unsigned char>(ch));
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(GuestTty, LinesDropCarriageReturnsAndKeepRestPending) {
    // The capture state is shared by the whole process, so each test starts by resetting it.
    psx_guest_tty_reset();
    EXPECT_EQ(feed("AB\r\nZ"), "tty: AB\n");
    EXPECT_EQ(feed("\n"), "tty: Z\n");
    uint8_t ring[16] = {};
    uint64_t total = 0;
    // The ring keeps the raw bytes, including the carriage return that the printed line drops.
    ASSERT_EQ(psx_guest_tty_snapshot(ring, sizeof ring, &total), 6u);
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ring), 6), "AB\r\nZ\n");
}

TEST(GuestTty, LongLinesBreakAt256Characters) {
    psx_guest_tty_reset();
    std::string out = feed(std::string(300, 'x'));
    EXPECT_EQ(out, "tty: " + std::string(256, 'x') + "\n");
    // 300 characters less the 256 already flushed leave 44.
    EXPECT_EQ(feed("\n"), "tty: " + std::string(44, 'x') + "\n");
    // A carriage return arriving on a full line flushes it and leaves the line empty.
    feed(std::string(256, 'y'));
    EXPECT_EQ(feed("\r"), "tty: " + std::string(256, 'y') + "\n");
    EXPECT_EQ(feed("\n"), "tty: \n");
}

TEST(GuestTty, SnapshotKeepsNewest64KiBOldestFirst) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    // 70,000 characters are 4,464 more than the 65,536 the ring holds, so the first 4,464 are
    // overwritten.
    for (uint32_t n = 0; n < 70000; ++n) psx_guest_tty_putchar(int('a' + n % 26));
    testing::internal::GetCapturedStderr();
    std::vector<uint8_t> buf(100000);
    uint64_t total = 0;
    ASSERT_EQ(psx_guest_tty_snapshot(buf.data(), buf.size(), &total), 65536u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(buf[0], uint8_t('a' + 4464 % 26)) << "oldest is character 4,464";
    EXPECT_EQ(buf[65535], uint8_t('a' + 69999 % 26));
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, &total), 10u) << "a null buffer only counts";
    // A buffer smaller than the history receives the newest bytes, so the last of the three is the
    // final character fed.
    EXPECT_EQ(psx_guest_tty_snapshot(buf.data(), 3, nullptr), 3u);
    EXPECT_EQ(buf[2], uint8_t('a' + 69999 % 26));
    psx_guest_tty_reset();
    feed("\n");
}
