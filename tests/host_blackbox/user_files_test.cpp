// The files that hold the user's data, as the user meets them: where the memory cards live and
// what happens when the program folder is read-only, a card another running instance holds, card
// files that are not one card image, and configuration files that are not UTF-8 or name an
// option the game cannot hold. Each case is judged by the exit code, the lines on standard error
// and the files left on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

constexpr size_t k_card_bytes = 131072;

// The run number the demo stored in its save ("memcard: save in block N, run R"); 0 when none.
unsigned saved_run(const RunResult& r) {
    std::smatch m;
    static const std::regex k_save(R"(memcard: save in block [0-9]+, run ([0-9]+))");
    return std::regex_search(r.err, m, k_save) ? static_cast<unsigned>(std::stoul(m[1])) : 0u;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// In a program folder this user cannot write, the cards and options go to the per-user state
// folder, the program says so at start, and the demo's save lands there. Before, the fresh card
// could not be made, nothing was said, and the guest found no card.
TEST(UserFiles, ReadOnlyProgramFolderKeepsCardsInTheUserStateFolder) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    zandrel_test::TempDir state("zandrel-state");
    copy.set_read_only(true);
    const RunResult r = copy.run({"--headless"}, {"XDG_STATE_HOME=" + state.path().string()});
    if (r.exit_code == 127 && r.out.empty() && r.err.empty())
        GTEST_SKIP() << "this machine cannot make the program folder read-only for the superuser";

    const fs::path kept = state.path() / "Ferrowrath_Recompiled";
    // The cause is the system's: a read-only file system, or no permission.
    EXPECT_TRUE(
        contains(r.err,
                 "zandrel: the program folder " + copy.dir().string() + " is not writable (") &&
        contains(r.err, "); keeping memory cards, options and settings in " + kept.string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out,
                         "zandrel: writable state (memory cards, game options, save "
                         "states) in " +
                             kept.string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "zandrel: settings file = " + kept.string() + "/settings.toml\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "memcard: card 1 = " + (kept / "card1.mcd").string() + "\n"))
        << describe(r);
    EXPECT_EQ(saved_run(r), 1u) << describe(r);
    EXPECT_FALSE(contains(r.err, "FAIL memcard")) << describe(r);
    EXPECT_EQ(fs::file_size(kept / "card1.mcd"), k_card_bytes);
    EXPECT_FALSE(fs::exists(copy.dir() / "card1.mcd"));
    // The reports kept in the working folder (here the read-only program folder) are said to be
    // missing rather than left out silently; the game's own run still ends well.
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(
        contains(r.err, "zandrel: cannot write psx_cps_exit_trace.json in the working folder\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.err,
                         "zandrel: cannot write psx_last_run_report.json in the working folder "
                         "(run report not kept)\n"))
        << describe(r);
    EXPECT_FALSE(fs::exists(copy.dir() / "psx_last_run_report.json"));
}

// A card another running instance holds (its lock taken) is used read-only: the program says so,
// the guest's save is refused instead of reported done, and the other instance's card is kept.
// Before, both instances rewrote the whole card from memory and one's saves were lost.
TEST(UserFiles, CardHeldByAnotherInstanceIsNeverOverwritten) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const RunResult first = copy.run({"--headless"});
    ASSERT_EQ(saved_run(first), 1u) << describe(first);
    const fs::path card = copy.dir() / "card1.mcd";
    const std::string saved = read_file(card);
    ASSERT_EQ(saved.size(), k_card_bytes);

    const int lock = ::open((copy.dir() / "card1.mcd.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0) << "the first run leaves the card's lock file";
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const RunResult second = copy.run({"--headless"});
    ::close(lock);
    EXPECT_TRUE(contains(second.err, "memcard: card 1 '" + card.string() +
                                         "' is in use by another running instance; the card is "
                                         "read-only this run and saves to it are refused\n"))
        << describe(second);
    EXPECT_TRUE(contains(second.out, "memcard: card 1 = " + card.string() + " (read-only)\n"))
        << describe(second);
    EXPECT_TRUE(contains(second.err, "FAIL memcard_write")) << "the guest is told\n"
                                                            << describe(second);
    EXPECT_EQ(read_file(card), saved);

    // With the other instance gone, the next run continues from the first run's save.
    const RunResult third = copy.run({"--headless"});
    EXPECT_EQ(saved_run(third), 2u) << describe(third);
}

// A run killed while it replaced a card, a slot file or a thumbnail leaves the writer's temporary
// (".<name>.tmp-<16 hex digits>") beside the file, and before nothing ever removed it. The next
// start removes such leftovers of its own files: a card's whatever their age (this run holds the
// card's lock, so no one else writes it), a slot file's or thumbnail's once older than a minute
// (a younger one may be another running instance's save in progress). Anything else stays: other
// names, names the writer would not make, links and folders.
TEST(UserFiles, LeftoversOfInterruptedSavesAreRemovedAtStart) {
    REQUIRE_PROGRAM();
    ProgramCopy copy(k_program, true, true);
    const fs::path cards = copy.dir(), states = copy.dir() / "openbios";
    fs::create_directories(states);
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto leftover = [&](const fs::path& p, bool old) {
        write_file(p, "partial");
        if (old) fs::last_write_time(p, an_hour_ago);
        return p;
    };
    const std::vector<fs::path> removed = {
        leftover(cards / ".card1.mcd.tmp-0123456789abcdef", false),
        leftover(cards / ".card2.mcd.tmp-fedcba9876543210", true),
        leftover(states / ".state_80010000_slot03.pst.tmp-00112233445566aa", true),
        leftover(states / ".state_80010000_slot03.thumb.tmp-00112233445566bb", true),
        leftover(states / ".state_80010000_disc2_slot11.pst.tmp-00112233445566cc", true),
    };
    const std::vector<fs::path> kept = {
        leftover(states / ".state_80010000_slot04.pst.tmp-00112233445566dd", false),  // young
        leftover(cards / ".settings.toml.tmp-0123456789abcdef", true),                // not a card
        leftover(cards / ".card3.mcd.tmp-0123456789abcdef", true),  // no such card
        leftover(cards / ".card1.mcd.tmp-0123456789ABCDEF", true),  // the writer uses lower case
        leftover(cards / ".card1.mcd.tmp-0123456789abcde", true),   // 15 digits
        leftover(states / ".notes.txt.tmp-00112233445566ee", true),
        leftover(states / "state_80010000_slot05.pst.tmp-00112233445566ff",
                 true),  // no leading dot
        leftover(states / ".state_8001000_slot05.pst.tmp-00112233445566ff", true),  // 7-digit entry
        leftover(states / ".state_80010000_slot05.pst", true),
    };
    const fs::path folder = states / ".state_80010000_slot06.pst.tmp-0011223344556677";
    fs::create_directory(folder);
    const fs::path outside = copy.dir() / "outside.txt";
    write_file(outside, "not the program's");
    fs::last_write_time(outside, an_hour_ago);
    const fs::path link = states / ".state_80010000_slot07.pst.tmp-0011223344556688";
    fs::create_symlink(outside, link);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    const RunResult r = copy.run({"--headless"});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    for (const fs::path& p : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const fs::path& p : kept) EXPECT_EQ(read_file(p), "partial") << p;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(outside), "not the program's");
    EXPECT_TRUE(contains(r.out, "memcard: card 1: removed 1 temporary file(s) left in " +
                                    cards.string() + " by an interrupted save\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "savestate: removed 3 temporary file(s) left in " +
                                    states.string() + " by an interrupted save\n"))
        << describe(r);
}

// A card file that is not exactly one card image (bytes appended, a card behind a 3,904-byte
// header) is refused with a message and left byte for byte as it was. Before, the first loaded as
// a card and the next save cut it to 131,072 bytes; the second was overwritten too.
TEST(UserFiles, CardFileOfAnotherSizeIsRefusedAndKept) {
    REQUIRE_PROGRAM();
    // A real card, with the demo's save in it, from a first run.
    std::string real_card;
    {
        ProgramCopy maker(k_program, true, true);
        const RunResult r = maker.run({"--headless"});
        ASSERT_EQ(saved_run(r), 1u) << describe(r);
        real_card = read_file(maker.dir() / "card1.mcd");
        ASSERT_EQ(real_card.size(), k_card_bytes);
    }
    std::string header(3904, '\0');
    header.replace(0, 11, "123-456-STD");
    const std::string files[] = {real_card + std::string(100, '\0'), header + real_card};
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.size());
        ProgramCopy copy(k_program, true, true);
        const fs::path card = copy.dir() / "card1.mcd";
        write_file(card, bytes);
        const RunResult r = copy.run({"--headless"});
        EXPECT_TRUE(contains(
            r.err, "memcard: card 1: '" + card.string() + "' is " + std::to_string(bytes.size()) +
                       " bytes, not a 131072-byte card image; the card is left out "
                       "and the file is not written\n"))
            << describe(r);
        EXPECT_EQ(saved_run(r), 0u) << "no save reached a card\n" << describe(r);
        EXPECT_EQ(read_file(card), bytes);
    }
}

// Configuration files that are not UTF-8, or that name an option the game cannot hold: the file
// and the place are named; start-up stops only where the run cannot go on. Before, a stray byte
// read out of bounds inside the TOML library, and a size of 2^32 + 1 was taken as 1.
TEST(UserFiles, BadConfigurationInputIsNamed) {
    REQUIRE_PROGRAM();
    struct Case {
        const char* file;
        std::string content;
        int exit_code;
        std::string line;  // "{dir}" stands for the program folder
    };
    const Case cases[] = {
        {"game.toml", "a = '\x80'", 1,
         "zandrel: failed to load the game configuration {dir}/game.toml: not valid UTF-8 at byte "
         "5\n"},
        {"settings.toml", "a = '\x80'", 0, ""},
        {"game_options.toml",
         "[[option]]\nname = \"speed\"\naddr = \"80001000\"\nsize = 4294967297\n", 0,
         "zandrel: game_options.toml ignored: '{dir}/game_options.toml': game_options [[option]] "
         "'speed' size must be 1 or 2: 4294967297\n"},
        {"game_options.toml",
         "[[option]]\nname = \"speed\"\naddr = \"80001000\"\nsize = 1\nmax = 300\n", 0,
         "zandrel: game_options.toml ignored: '{dir}/game_options.toml': game_options 'speed' max "
         "(300) is above 255, the largest 1-byte value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        ProgramCopy copy(k_program, true, true);
        write_file(copy.dir() / c.file, c.content);
        const RunResult r = copy.run({"--headless"});
        EXPECT_EQ(r.exit_code, c.exit_code) << describe(r);
        EXPECT_FALSE(contains(r.err, "AddressSanitizer")) << describe(r);
        const std::string line =
            std::regex_replace(c.line, std::regex(R"(\{dir\})"), copy.dir().string());
        EXPECT_TRUE(contains(r.err, line)) << line << "\n" << describe(r);
    }
}
