// The boot and run rules that have tables or arithmetic of their own: PSX_INTERNAL_RESOLUTION,
// the supersampling factor it gives, player sources, disc speeds, PSX_PARITY_WATCH,
// PSX_LOAD_SLOT, and the exit trace file (function-trace tail and stack window).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fntrace.h"
#include "temp_dir.h"
#include "host_boot.h"
#include "host_run.h"

// Checks pure host rules by feeding texts and numbers to the parsers and comparing results, then
// checks the exit trace by writing a real file and searching its JSON text. The trace half depends
// on global ring state: write_trace fills the ring and its sequence counter, has the host write
// the file, reads it back and resets the counter. Its CPU state reads memory through stack_word,
// so the expected stack values can be computed by hand.
TEST(HostBootRules, InternalResolutionTextsAndTheirScale) {
    struct Case {
        const char* text;
        bool ok;
        int lines;
    };
    // The numeric bounds are pinned from both sides: 8640 passes and 8641 fails. The result values
    // 1 (native) and -1 (display) are markers, so typing "1" is refused instead of selecting
    // native.
    const Case cases[] = {
        {"1080P", true, 1080}, {"native", true, 1},  {"Display", true, -1}, {"4k", true, 2160},
        {"960", true, 960},    {"8640", true, 8640}, {"1", false, 0},       {"8641", false, 0},
        {"wide", false, 0},    {"", false, 0},       {"12a", false, 0},     {"-720", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int lines = 0;
        EXPECT_EQ(host_parse_internal_resolution(c.text, &lines), c.ok);
        // On a refused text only the return value is checked; what the parser leaves in lines is
        // not pinned.
        if (c.ok) {
            EXPECT_EQ(lines, c.lines);
        }
    }
    // 960 lines over 240 reference lines is 4x; 1080 lines on the software renderer (at most 4x)
    // stays 4x instead of 5x; a display of unknown height gives 1x; native never scales.
    EXPECT_EQ(host_scale_for_internal_resolution(960, 240, 0, 32), 4);
    EXPECT_EQ(host_scale_for_internal_resolution(1080, 240, 0, 4), 4);
    // 1080 / 240 is 4.5, which rounds up to 5 when the limit of 32 leaves room.
    EXPECT_EQ(host_scale_for_internal_resolution(1080, 240, 0, 32), 5);
    EXPECT_EQ(host_scale_for_internal_resolution(-1, 240, 0, 32), 1);
    // The -1 marker takes the display height, here 1440, and a reference of 0 counts as 240 lines:
    // 1440 / 240 = 6.
    EXPECT_EQ(host_scale_for_internal_resolution(-1, 0, 1440, 32), 6);
    EXPECT_EQ(host_scale_for_internal_resolution(1, 240, 0, 32), 1);
}

TEST(HostBootRules, PlayerSourcesAndDiscSpeeds) {
    std::string device;
    EXPECT_EQ(host_player_device_kind("  None ", &device), 0);
    EXPECT_EQ(host_player_device_kind("", &device), 0);
    EXPECT_EQ(host_player_device_kind("Keyboard", &device), 1);
    EXPECT_EQ(host_player_device_kind("controller", &device), 2);
    // One string is shared by the calls above, so this shows that none of the named kinds leaves a
    // device behind.
    EXPECT_TRUE(device.empty());
    // Outer spaces are trimmed, while the one inside the device text is kept.
    EXPECT_EQ(host_player_device_kind(" 030000005e040000 Pad ", &device), 2);
    EXPECT_EQ(device, "030000005e040000 Pad");
    EXPECT_EQ(host_player_device_kind(std::string(60, 'x'), &device), 2);
    // A device text of 60 characters is cut to 39 and still counts as a controller.
    EXPECT_EQ(device.size(), 39u);

    EXPECT_EQ(host_disc_speed_divisor("instant"), 0);
    EXPECT_EQ(host_disc_speed_divisor("4x"), 4);
    EXPECT_EQ(host_disc_speed_divisor("2x"), 2);
    EXPECT_EQ(host_disc_speed_divisor("8x"), 1);
    EXPECT_EQ(host_disc_speed_divisor(""), 1);
}

TEST(HostRunRules, ParityWatchListAndLoadSlot) {
    // The empty entry takes no slot, so index 2 holds 3, and the list stops at six values, which
    // drops the 7.
    const auto seven = host_parity_watch_list("0x1,0x2,,3,0x4,5,6,7");
    ASSERT_EQ(seven.size(), 6u);
    EXPECT_EQ(seven[0], 1u);
    EXPECT_EQ(seven[2], 3u);
    EXPECT_EQ(seven[5], 6u);
    EXPECT_EQ(host_parity_watch_list("0x80010000").at(0), 0x80010000u);

    EXPECT_EQ(host_load_slot_from_text("0"), 0);
    EXPECT_EQ(host_load_slot_from_text("11"), 11);
    // Slots run from 0 to 11; a number outside that range, a non-number and null all give -1.
    EXPECT_EQ(host_load_slot_from_text("12"), -1);
    EXPECT_EQ(host_load_slot_from_text("-1"), -1);
    EXPECT_EQ(host_load_slot_from_text("x"), -1);
    EXPECT_EQ(host_load_slot_from_text(nullptr), -1);
}

namespace {
// Makes each word reveal its own address: 0x801FFEC0 reads as 0x25BAFEC0, so a value printed
// beside the wrong address shows up.
uint32_t stack_word(uint32_t address) { return address ^ 0xA5A50000u; }

std::string write_trace(uint64_t seq, uint32_t sp) {
    g_fntrace_seq = seq;
    for (uint64_t s = 0; s < seq; ++s) {
        // Clearing the entry first removes what an earlier call left there, so fields other than
        // target print as zero.
        g_fntrace_ring[s % FNTRACE_RING_SIZE] = FntraceEntry{};
        g_fntrace_ring[s % FNTRACE_RING_SIZE].target = static_cast<uint32_t>(0x80010000u + 4 * s);
    }
    CPUState cpu{};
    cpu.pc = 0x1234;
    cpu.gpr[29] = sp;
    cpu.read_word = stack_word;
    const zandrel_test::TempDir dir("zandrel_exit_trace");
    const std::string path = (dir / ("exit_trace_" + std::to_string(seq) + ".json")).string();
    EXPECT_TRUE(host_write_exit_trace(path.c_str(), cpu));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path.c_str());
    // The counter is global to the process; resetting it keeps these entries from counting in
    // later tests.
    g_fntrace_seq = 0;
    return ss.str();
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
}  // namespace

TEST(HostRunRules, ExitTraceTailAndStackWindow) {
    const std::string fifty = write_trace(50, 0x801FFF02u);
    EXPECT_EQ(count_of(fifty, "{\"seq\":"), 50u);
    EXPECT_NE(fifty.find("{\"seq\":0,"), std::string::npos);
    EXPECT_NE(fifty.find("\"final_pc\": \"0x00001234\""), std::string::npos);
    // 64 bytes below sp, rounded down to a word: 0x801FFEC0, 40 words up to 0x801FFF5C.
    EXPECT_EQ(count_of(fifty, "{\"addr\":"), 40u);
    EXPECT_NE(fifty.find("{\"addr\":\"0x801FFEC0\",\"val\":\"0x25BAFEC0\"},"), std::string::npos);
    // The last word has no trailing comma and is followed by the closing brackets, which pins the
    // end of the JSON.
    EXPECT_NE(fifty.find("{\"addr\":\"0x801FFF5C\",\"val\":\"0x25BAFF5C\"}\n  ]\n}\n"),
              std::string::npos);

    const std::string thousand = write_trace(1000, 0x801FFF00u);
    // Only the newest 128 entries are written: 1000 - 128 = 872 is the first one kept. The last,
    // 999, has target 0x80010000 + 4 * 999 = 0x80010F9C.
    EXPECT_EQ(count_of(thousand, "{\"seq\":"), 128u);
    EXPECT_EQ(thousand.find("{\"seq\":871,"), std::string::npos);
    EXPECT_NE(thousand.find("{\"seq\":872,"), std::string::npos);
    EXPECT_NE(thousand.find("{\"seq\":999,\"frame\":0,\"target\":\"0x80010F9C\""),
              std::string::npos);
    EXPECT_NE(thousand.find("\"a1\":\"0x00000000\"}\n  ],\n  \"stack\": [\n"), std::string::npos);
}
