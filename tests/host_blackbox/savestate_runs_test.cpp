// Save states of the game program run from outside: a slot named by PSX_LOAD_SLOT is loaded at the
// first safe point (or refused with its reason, the run going on unchanged), and the determinism
// self-check runs its windows on the long-running demo and reports an injected difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::first_missing_in_order;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

#ifdef ZANDREL_SAVESTATE_DEMO_TESTS
const std::string k_state_maker = ZANDREL_SAVESTATE_DEMO_TESTS;
#else
const std::string k_state_maker;
#endif
#ifdef ZANDREL_DEMOLOOP_PROGRAM
const std::string k_demoloop = ZANDREL_DEMOLOOP_PROGRAM;
#else
const std::string k_demoloop;
#endif
// The long-running demo with the self-check replays every window three times: a sanitized build
// on a machine busy with the rest of the suite once needed more than the usual five minutes.
constexpr int k_long_demo_limit_s = 900;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The demo's own slot 2, saved through the save request path at frame 40 of the demo on the machine
// core, and its slot 3, saved in the last of the start-up frames, deep in calls, into
// <root>/openbios/.
bool make_slot_file(const fs::path& root, std::string& log) {
    const fs::path out = root / "maker.log";
    const std::string cmd = "ZANDREL_SAVESTATE_ROOT=" + quoted(root.string()) + " " +
                            quoted(k_state_maker) +
                            " --gtest_filter=SaveRequest.SlotFileLoadsBackToTheSavedMachine > " +
                            quoted(out.string()) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    log = blackbox::read_file(out);
    return rc == 0;
}

fs::path slot_file(const fs::path& root, int slot = 2) {
    const std::string tail = "_slot0" + std::to_string(slot) + ".pst";
    for (const auto& e : fs::directory_iterator(root / "openbios")) {
        const std::string name = e.path().filename().string();
        if (name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return e.path();
    }
    return {};
}

uint32_t le32(const std::string& f, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(f[at + i]);
    return v;
}

void put_le32(std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
}

// The standard CRC-32 (as zlib's crc32), computed here independently of the program.
uint32_t crc32_of(const std::string& bytes, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Where the payload of section `id` starts in a machine-state file (36-byte header, then sections
// of a 16-byte header {id, flags, length} and the payload); 0 when there is none.
size_t payload_of(const std::string& f, uint32_t id) {
    size_t at = 36;
    for (uint32_t i = 0, n = le32(f, 28); i < n && at + 16 <= f.size(); ++i) {
        if (le32(f, at) == id) return at + 16;
        at += 16 + le32(f, at + 8);
    }
    return 0;
}

// The closing section (id 18) made to hold the CRC-32 of every byte before its header again, so
// that only the change made by a test is wrong in the file.
void reseal(std::string& f) {
    const size_t digest = payload_of(f, 18);
    ASSERT_NE(digest, 0u);
    put_le32(f, digest, crc32_of(f, digest - 16));
}

// A copy of the program with a slot file the save-state maker wrote into its states folder;
// false (with the maker's log) when none was written.
bool copy_with_slot(ProgramCopy& copy, fs::path& states, fs::path& slot, std::string& log) {
    states = copy.dir() / "states";
    fs::create_directories(states);
    if (!make_slot_file(states, log)) return false;
    slot = slot_file(states);
    return !slot.empty();
}

}  // namespace

TEST(SaveStateRuns, LoadSlotFromTheEnvironmentResumesTheSavedDemo) {
    REQUIRE_PROGRAM();
    if (k_state_maker.empty())
        GTEST_SKIP() << "the save-state demo tests are not part of this build";
    ProgramCopy copy(k_program, true, true);
    fs::path states, slot;
    std::string log;
    ASSERT_TRUE(copy_with_slot(copy, states, slot, log)) << log;
    // The file _slot02 is slot 2 on screen too.
    EXPECT_NE(slot.filename().string().find("_slot02.pst"), std::string::npos) << slot;
    ASSERT_FALSE(slot_file(states, 3).empty()) << log;

    // Slot 3 was taken deep in the start-up's calls: the loaded run has none of the host frames
    // of those calls and still plays the demo to its end.
    for (const int n : {2, 3}) {
        SCOPED_TRACE("slot " + std::to_string(n));
        const std::string name = std::to_string(n);
        const RunResult r =
            copy.run({"--headless", "--memcard-dir", states.string()}, {"PSX_LOAD_SLOT=" + name});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_NE(r.out.find("zandrel: PSX_LOAD_SLOT=" + name + " staged\n"), std::string::npos)
            << describe(r);
        const std::regex loaded("savestate: LOADED slot " + name +
                                R"( -> resuming pc=0x[0-9A-F]{8} \(boot=)");
        EXPECT_TRUE(std::regex_search(r.err, loaded)) << describe(r);
        EXPECT_NE(r.out.find("zandrel: osd: Loaded slot " + name + "\n"), std::string::npos)
            << describe(r);
        // Both states were taken after the BIOS shell greeted: the loaded run goes on from there,
        // so the boot's own first steps do not run again after the load.
        const size_t at = r.err.find("savestate: LOADED slot " + name);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(r.err.find("OpenBIOS shell", at), std::string::npos) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
        EXPECT_EQ(r.err.find("FAIL "), std::string::npos) << describe(r);
    }
}

// A slot that is missing or damaged is refused with its reason; the machine goes on as it was and
// the demo plays to its end.
TEST(SaveStateRuns, RefusedSlotLeavesTheRunAsItWas) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* name;
        const char* file_bytes;  // null: no slot file
        const char* reason;
    } cases[] = {
        {"missing", nullptr, "cannot open the file: No such file or directory\n"},
        {"damaged", "BXSP not really a machine state, just some bytes of text",
         "enhancement_memory_layout\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy(k_program, true, true);
        const fs::path states = copy.dir() / "states";
        if (c.file_bytes) {
            // The program's own slot name for this BIOS and game, found from a run that only names it.
            const RunResult probe =
                copy.run({"--headless", "--memcard-dir", states.string()}, {"PSX_LOAD_SLOT=5"});
            const std::regex name(R"(LOAD FAILED slot 5 \((\S+\.pst)\))");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(probe.err, m, name)) << describe(probe);
            write_file(m[1].str(), c.file_bytes);
        }
        const RunResult r =
            copy.run({"--headless", "--memcard-dir", states.string()}, {"PSX_LOAD_SLOT=5"});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const std::vector<std::string> lines = {"zandrel: PSX_LOAD_SLOT=5 staged\n"};
        EXPECT_EQ(first_missing_in_order(r.out, lines), lines.size()) << describe(r);
        const std::vector<std::string> err = {"savestate: LOAD FAILED slot 5 (", c.reason,
                                              "demo: start"};
        EXPECT_EQ(first_missing_in_order(r.err, err), err.size()) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// A slot file the load must refuse, each for its own reason, named in the one line that says the
// load failed; the machine goes on as it was and the demo plays to its end. Before, bit flips in
// the sections stored uncompressed (interrupts, timers, clock) loaded as if whole (a flipped
// interrupt mask froze the demo), a timer remainder no game can produce loaded and stalled the
// run for most of a minute, and a truncated file failed with no reason at all.
TEST(SaveStateRuns, DamagedSlotFileIsRefusedWithItsReason) {
    REQUIRE_PROGRAM();
    if (k_state_maker.empty())
        GTEST_SKIP() << "the save-state demo tests are not part of this build";
    ProgramCopy copy(k_program, true, true);
    fs::path states, slot;
    std::string log;
    ASSERT_TRUE(copy_with_slot(copy, states, slot, log)) << log;
    const std::string good = blackbox::read_file(slot);
    const size_t irq = payload_of(good, 4), timers = payload_of(good, 5);
    ASSERT_NE(irq, 0u);
    ASSERT_NE(timers, 0u);
    ASSERT_EQ(le32(good, irq - 12), 0u) << "the interrupt section is stored as it is";

    struct Case {
        const char* name;
        void (*damage)(std::string& f, size_t irq, size_t timers);
        const char* reason;
    };
    const Case cases[] = {
        {"a flipped interrupt-mask bit",
         [](std::string& f, size_t irq, size_t) {
             f[irq + 4] = static_cast<char>(f[irq + 4] ^ 0x04);
         },
         "damaged: checksum mismatch (stored "},
        {"a flipped clock bit",
         [](std::string& f, size_t, size_t) { f[payload_of(f, 6) + 3] ^= 0x10; },
         "damaged: checksum mismatch (stored "},
        {"cut in half", [](std::string& f, size_t, size_t) { f.resize(f.size() / 2); },
         "truncated: section "},
        {"cut before the checksum", [](std::string& f, size_t, size_t) { f.resize(f.size() - 20); },
         "truncated: the data ends (at "},
        {"a timer remainder no game can produce",
         [](std::string& f, size_t, size_t timers) {
             put_le32(f, timers + 6, le32(f, timers + 6) | 0x100u);  // counter 0 on the dot clock
             put_le32(f, timers + 36, 0xFFFFFFFFu);
             reseal(f);
         },
         "section 5: payload refused by its device"},
        {"an interrupt line the controller does not have",
         [](std::string& f, size_t irq, size_t) {
             put_le32(f, irq + 4, le32(f, irq + 4) | 0x800u);
             reseal(f);
         },
         "section 4: payload refused by its device"},
        {"the format before slot files carried a checksum",
         [](std::string& f, size_t, size_t) { put_le32(f, 4, 8); },
         "version=8(want 9..10: an older format without a checksum)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad, irq, timers);
        write_file(slot, bad);
        const RunResult r =
            copy.run({"--headless", "--memcard-dir", states.string()}, {"PSX_LOAD_SLOT=2"});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const std::vector<std::string> err = {
            "savestate: LOAD FAILED slot 2 (" + slot.string() + "): " + c.reason, "demo: start"};
        EXPECT_EQ(first_missing_in_order(r.err, err), err.size()) << describe(r);
        EXPECT_EQ(r.err.find("savestate: LOADED"), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find("zandrel: osd: Load failed slot 2\n"), std::string::npos)
            << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
    // The whole file, put back, loads.
    write_file(slot, good);
    const RunResult r =
        copy.run({"--headless", "--memcard-dir", states.string()}, {"PSX_LOAD_SLOT=2"});
    EXPECT_NE(r.err.find("savestate: LOADED slot 2"), std::string::npos) << describe(r);
}

TEST(SaveStateRuns, SelfCheckPassesOnTheLongRunningDemo) {
    if (k_demoloop.empty()) GTEST_SKIP() << "the long-running demo is not part of this build";
    ProgramCopy copy(k_demoloop, true, true);
    const RunResult r =
        copy.run({"--headless"}, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=300"},
                 k_long_demo_limit_s);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_NE(r.err.find("zandrel: selfcheck enabled interval=300 span=32 fault=0 prime=1 mash=0 "
                         "rate=75 seed=12648430\n"),
              std::string::npos)
        << describe(r);
    const std::regex pass(
        R"(zandrel: selfcheck win#(\d+) PASS warm-resim\(#2vs#3\) 32/32; cold\(#1vs#2\) mismatched=0/32;)");
    int windows = 0;
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), pass), end; it != end; ++it) ++windows;
    EXPECT_GE(windows, 3) << describe(r);
    EXPECT_EQ(r.err.find(" FAIL warm-resim"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("DIVERGE"), std::string::npos) << describe(r);
    EXPECT_EQ(r.err.find("aborted"), std::string::npos) << describe(r);
    // A snapshot resumes on the same clock as the run it was taken from: the first replay may
    // differ from the recording in devices the reload resets (audio), never in the clock.
    const std::regex clock_drift(R"(restore-drift \d+/32 \(first idx=\d+ parts=[^)]*\bclk)");
    EXPECT_FALSE(std::regex_search(r.err, clock_drift)) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
}

TEST(SaveStateRuns, SelfCheckReportsTheInjectedDifference) {
    if (k_demoloop.empty()) GTEST_SKIP() << "the long-running demo is not part of this build";
    ProgramCopy copy(k_demoloop, true, true);
    const RunResult r = copy.run({"--headless"},
                                 {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_FAULT=1",
                                  "PSX_RB_SELFCHECK_SPAN=20", "PSX_RB_SELFCHECK_PRIME=0"},
                                 k_long_demo_limit_s);
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> lines = {
        "zandrel: selfcheck enabled interval=600 span=20 fault=1 prime=0",
        "zandrel: selfcheck win#1 snap boundary=",
        "zandrel: selfcheck win#1 replay#1 begin",
        "zandrel: selfcheck win#1 fault injected idx=10\n",
        "zandrel: selfcheck win#1 replay#2 begin",
        "zandrel: selfcheck win#1 COLD idx=10 parts=ram raw_pc=",
        "zandrel: selfcheck win#1 replay#3 begin",
        "zandrel: selfcheck win#1 PASS warm-resim(#2vs#3) 20/20; cold(#1vs#2) mismatched=1/20;",
    };
    EXPECT_EQ(first_missing_in_order(r.err, lines), lines.size()) << describe(r);
}
