// Start-button diagnostics: which switch values turn them on, and the lines they write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "psx_core_hooks.h"
#include "psx_netplay.h"

namespace {

// The host's clock lives in the host library, which this suite does not link; a fixed reading
// stands in.
uint64_t fixed_clock() { return 4242u; }
// Filled by position, so the clock must stay third. The other services are null, and a diagnostic
// that began to call one of them would fail here.
const PsxHostServices kHost = {nullptr, nullptr, fixed_clock, nullptr, nullptr, nullptr};

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class StartDiag : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs before and after each test. Unsetting the variables is not enough, because a switch
    // keeps the value from its first read until psx_start_diag_reset drops it.
    static void reset() {
        psx_core_register_host_services(&kHost);
        for (const char* v : {"PSX_START_BISECT", "PSX_START_BISECT_NO_CATCHUP",
                              "PSX_START_BISECT_SPIN", "PSX_START_CONSUMER"}) {
            unsetenv(v);
        }
        psx_start_diag_reset();
    }
};

TEST_F(StartDiag, OnlyExactlyOneTurnsASwitchOn) {
    // The value must be exactly "1": a trailing blank or a second digit leaves the switch off. The
    // null entry stands for an unset variable.
    const struct {
        const char* value;
        int on;
    } cases[] = {{"1", 1}, {"1 ", 0}, {"11", 0}, {"yes", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& k : cases) {
        // Forgets the answer of the previous row; without it the first row's 1 would be returned
        // for the rest.
        psx_start_diag_reset();
        if (k.value)
            setenv("PSX_START_BISECT", k.value, 1);
        else
            unsetenv("PSX_START_BISECT");
        CaptureStderr();
        EXPECT_EQ(psx_start_bisect_enabled(), k.on) << (k.value ? k.value : "(unset)");
        // The second read must give the same answer without printing the banner again.
        EXPECT_EQ(psx_start_bisect_enabled(), k.on);
        std::string err = GetCapturedStderr();
        // The banner appears once, on the first read that finds the switch on.
        EXPECT_EQ(err.find("zandrel: start-bisect ON (PSX_START_BISECT=1") == 0, k.on == 1) << err;
        // Searching from position 1 skips the prefix of the banner itself, so a hit would mean a
        // second line. For the rows that are off the text is empty and nothing is found.
        EXPECT_EQ(err.find("zandrel:", 1), std::string::npos) << err;
    }

    // Read once: a later change of the environment is not seen.
    psx_start_diag_reset();
    setenv("PSX_START_BISECT_NO_CATCHUP", "1", 1);
    CaptureStderr();
    EXPECT_EQ(psx_start_bisect_no_catchup(), 1);
    unsetenv("PSX_START_BISECT_NO_CATCHUP");
    EXPECT_EQ(psx_start_bisect_no_catchup(), 1);
    EXPECT_EQ(GetCapturedStderr(), "zandrel: start-bisect NO catch-up budget\n");

    // No reset is needed: the switches are remembered separately, and this test has not yet read
    // this one since the last reset.
    setenv("PSX_START_BISECT_SPIN", "1", 1);
    CaptureStderr();
    EXPECT_EQ(psx_start_bisect_spin_log(), 1);
    EXPECT_EQ(GetCapturedStderr(), "");  // silent switch
}

TEST_F(StartDiag, BisectLines) {
    CaptureStderr();
    // This call also fixes the switch as off, which is why the reset must follow the setenv below.
    psx_start_bisect_log("sdl", 5, 1, 0, -1, 1, 1, 0, 1);  // off: nothing
    EXPECT_EQ(GetCapturedStderr(), "");

    setenv("PSX_START_BISECT", "1", 1);
    psx_start_diag_reset();
    CaptureStderr();
    psx_start_bisect_log("stage", 77, 1, 0, -1, 5, 3, 0, 0);
    // For the sdl, cap and deb values a negative number is printed as na, so -3 and -1 look the
    // same. Other non-zero values shrink to 1, as 9 and 2 do here and 5 and 3 in the call above. A
    // null path becomes a question mark.
    psx_start_bisect_log(nullptr, 78, -3, -1, 0, 0, 0, 9, 2);
    std::string err = GetCapturedStderr();
    std::regex line1(
        "zandrel: start-bisect n=1 mode=offline path=stage wall_ms=[0-9]+ sim=77 sdl=1 cap=0 "
        "deb=na sio=1 latch=1 tip_hold=0 resim=0\n");
    std::regex line2(
        "zandrel: start-bisect n=2 mode=offline path=\\? wall_ms=[0-9]+ sim=78 sdl=na cap=na "
        "deb=0 sio=0 latch=0 tip_hold=1 resim=1\n");
    // The banner comes out with the first logged line and takes up line one. Each cut lies one
    // past a newline, so the pieces keep theirs, as regex_match needs the whole piece to fit.
    size_t banner_end = err.find('\n') + 1;
    size_t first_end = err.find('\n', banner_end) + 1;
    EXPECT_TRUE(std::regex_match(err.substr(banner_end, first_end - banner_end), line1)) << err;
    // Taken up to the end of the output, so an unexpected third line would break the match.
    EXPECT_TRUE(std::regex_match(err.substr(first_end), line2)) << err;
}

TEST_F(StartDiag, ConsumerNotesStartEdgesPerSlot) {
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);  // off
    setenv("PSX_START_CONSUMER", "1", 1);
    psx_start_diag_reset();
    CaptureStderr();
    // Frames are counted from 1 once the switch is on; the call made while it was off answered 0
    // and did not count.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    psx_start_consumer_note(0, 10, 0xFFFF);  // new slot, Start up: "-"
    psx_start_consumer_note(0, 10, 0xFFFF);  // same tick and state: nothing
    // Buttons are active low: 0xFFF7 has bit 3 cleared, which means Start is held.
    psx_start_consumer_note(0, 11, 0xFFF7);  // Start went down
    // A new tick is logged even when the state stays the same; a note is dropped only if tick and
    // state both repeat.
    psx_start_consumer_note(0, 12, 0xFFF7);  // unchanged: "-"
    psx_start_consumer_note(0, 13, 0xFFFF);  // went up
    psx_start_consumer_note(5, 13, 0xFFF7);  // no such slot
    psx_start_consumer_note(-1, 13, 0xFFF7);
    std::string err = GetCapturedStderr();

    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(err.substr(at, nl - at));
    }
    // One banner and four notes. Of the seven calls, the repeated one and the two with slots 5 and
    // -1 write nothing.
    ASSERT_EQ(lines.size(), 5u) << err;
    EXPECT_EQ(lines[0].rfind("zandrel: start-consumer ON (PSX_START_CONSUMER=1", 0), 0u);
    // The n values count written notes and start at 1, independent of the two frames counted
    // before.
    const char* expect[] = {
        "n=1 mode=offline sim=10 slot=0 start=0 edge=- buttons=ffff",
        "n=2 mode=offline sim=11 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7",
        "n=3 mode=offline sim=12 slot=0 start=1 edge=- buttons=fff7",
        "n=4 mode=offline sim=13 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff",
    };
    for (int i = 0; i < 4; ++i) {
        std::regex re(std::string("zandrel: start-consumer ") + expect[i] +
                      " wall_ms=[0-9]+ resim=0");
        // Index i + 1 steps over the banner in lines[0].
        EXPECT_TRUE(std::regex_match(lines[i + 1], re)) << lines[i + 1];
    }
}

}  // namespace
