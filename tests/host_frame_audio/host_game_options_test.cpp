// Persistent game options: address matching, accepted ranges, the values file round trip and its
// rejected forms, and the JSON report.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu_state.h"
#include "file_size_limit.h"
#include "host_game_options.h"
#include "temp_dir.h"

namespace {

// Checks how a values file is loaded, how a value the game stores is answered with the loaded one,
// and how the values in guest RAM are saved again. Order matters: a test writes its file first,
// then calls configure(), which reads it, and pokes RAM before saving. The option table is global,
// so the fixture gives each test its own temporary directory and empties the table afterwards.
constexpr uint32_t kSpeedAddr = 0x80001000u;  // KSEG0
constexpr uint32_t kVolumeAddr = 0x80001010u;

// The mask keeps the low 21 bits, an offset into 2 MB: 0x80001010 becomes 0x1010.
void poke(uint32_t kseg0, uint8_t value) { g_psx_ram[kseg0 & 0x1FFFFFu] = value; }

// Reads in binary mode so that the comparisons with expected text are exact to the byte.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The directory is declared before the file path because members are initialised in that order and
// the path is built from it.
struct Options : ::testing::Test {
    zandrel_test::TempDir dir{"h4-options"};
    std::filesystem::path file = dir / "GAME.options";

    // Describes a one-byte and a two-byte option. Null limits leave the whole int32 range open, as
    // the JSON test shows.
    void configure(const int32_t* mins = nullptr, const int32_t* maxs = nullptr) {
        const uint32_t addrs[] = {kSpeedAddr, kVolumeAddr};
        const int sizes[] = {1, 2};
        const char* names[] = {"speed", "volume"};
        game_options_configure(file.c_str(), addrs, sizes, names, mins, maxs, 2);
    }
    void SetUp() override {
        // Guest RAM outlives a test, and a value left there would be saved by the next one. The
        // third address is the high byte of the two-byte volume.
        for (uint32_t a : {kSpeedAddr, kVolumeAddr, kVolumeAddr + 1}) poke(a, 0);
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the table no longer names the file
        // when the directory object goes.
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    std::string json() {
        char buf[2048];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(Options, WithoutAFileEveryStoreKeepsTheGameValue) {
    configure();
    EXPECT_EQ(host_game_option_store(kSpeedAddr, 7), 7);
    EXPECT_NE(json().find("\"have_file\":0,\"fopen\":0"), std::string::npos);
}

TEST_F(Options, LoadedValuesAnswerEveryViewOfTheAddressWithinRange) {
    // Values may be hexadecimal or decimal, and the comment line is skipped.
    dir.write("GAME.options", "# comment\nformat_version=1\nspeed=0x3\nvolume=300\n");
    const int32_t mins[] = {0, 0};
    const int32_t maxs[] = {5, 255};  // volume 300 is out of range
    configure(mins, maxs);
    // The same RAM byte at 0x80001000, 0xA0001000 and 0x00001000; the game may store through any
    // of these views.
    for (uint32_t view : {kSpeedAddr, kSpeedAddr | 0xA0000000u, kSpeedAddr & 0x1FFFFFFFu}) {
        EXPECT_EQ(host_game_option_store(view, 1), 3) << std::hex << view;
    }
    EXPECT_EQ(host_game_option_store(kVolumeAddr, 9), 9);  // rejected value: game's own
    EXPECT_EQ(host_game_option_store(0x80002000u, 4), 4);  // no such option
    const std::string j = json();
    // A value out of range is counted as rejected and not as matched, so only speed appears in the
    // matched count.
    EXPECT_NE(j.find("\"matched\":1,\"rejected\":1,\"version_rejected\":0"), std::string::npos)
        << j;
}

TEST_F(Options, RejectedFileFormsLeaveGameValues) {
    struct Case {
        const char* what;
        const char* text;
        const char* expect_in_json;
    };
    // In the second case speed=3 has already been read when the newer version turns up, and it
    // must be discarded too.
    const Case cases[] = {
        {"newer format first", "format_version=2\nspeed=3\n", "\"version_rejected\":1"},
        {"newer format after a value", "speed=3\nformat_version=2\n", "\"version_rejected\":1"},
        {"space before =", "speed =3\n", "\"matched\":0"},
        {"no value digits", "speed=fast\n", "\"matched\":0"},
        {"no =", "speed 3\n", "\"matched\":0"},
    };
    for (const Case& c : cases) {
        dir.write("GAME.options", c.text);
        // Configuring again reads the file just written and starts the counts afresh for this
        // case.
        configure();
        EXPECT_EQ(host_game_option_store(kSpeedAddr, 1), 1) << c.what;
        EXPECT_NE(json().find(c.expect_in_json), std::string::npos) << c.what << ": " << json();
    }
}

TEST_F(Options, SaveWritesOnlyOnceAnOptionIsSetAndRoundTrips) {
    configure();
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(file));  // a fresh game leaves no file

    poke(kSpeedAddr, 2);
    // The low byte comes first: 0x34 then 0x12 is 0x1234, saved as 4660.
    poke(kVolumeAddr, 0x34);
    poke(kVolumeAddr + 1, 0x12);
    game_options_save_now();
    EXPECT_EQ(slurp(file),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nspeed=2\nvolume=4660\n");

    // Loads the file just saved; the game's stores of 0 are then answered with the saved values.
    configure();
    EXPECT_EQ(host_game_option_store(kSpeedAddr, 0), 2);
    EXPECT_EQ(host_game_option_store(kVolumeAddr, 0), 4660);
    // Once a file was loaded it is rewritten even when every value went back to 0.
    for (uint32_t a : {kSpeedAddr, kVolumeAddr, kVolumeAddr + 1}) poke(a, 0);
    game_options_save_now();
    EXPECT_NE(slurp(file).find("speed=0\nvolume=0\n"), std::string::npos);
}

// A save at exit that fails part-way (the size limit standing in for a full disk) keeps the
// previous values file whole and says so on stderr.
TEST_F(Options, FailedSaveKeepsThePreviousFileAndSaysSo) {
    const std::string previous = "format_version=1\nspeed=3\nvolume=7\n";
    dir.write("GAME.options", previous);
    configure();
    poke(kSpeedAddr, 4);
    std::string err;
    {
        // 16 bytes is less than the format line alone, so the save cannot complete. The limit
        // belongs to this block and covers just the save.
        zandrel_test::FileSizeLimit limit(16);
        // Without a working limit the save would succeed and the checks below would test nothing.
        ASSERT_TRUE(limit.active());
        err = zandrel_test::stderr_of([] { game_options_save_now(); });
    }
    EXPECT_EQ(err, "zandrel: game options NOT saved: cannot write '" + file.string() +
                       "': File too large\n");
    EXPECT_EQ(slurp(file), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary left";
}

TEST_F(Options, NewerFormatFileIsNotOverwritten) {
    const std::string newer = "format_version=2\nspeed=3\nextra=1\n";
    dir.write("GAME.options", newer);
    configure();
    // RAM differs from the file, so a save that went ahead would change speed and lose the extra
    // line.
    poke(kSpeedAddr, 4);
    game_options_save_now();
    EXPECT_EQ(slurp(file), newer);
}

TEST_F(Options, JsonEscapesTextsAndStaysClosedInShortBuffers) {
    const uint32_t addrs[] = {kSpeedAddr, kVolumeAddr};
    const char* names[] = {"sp\"eed", nullptr};
    const std::string path = (dir / "a\\b.options").string();
    // Null sizes are reported as size 1, and the null second name as "f". The backslash in the
    // path comes out as a forward slash, while the quote in the name is escaped.
    game_options_configure(path.c_str(), addrs, nullptr, names, nullptr, nullptr, 2);
    const std::string j = json();
    EXPECT_NE(j.find("\"path\":\"" + (dir / "a/b.options").string() + "\""), std::string::npos)
        << j;
    EXPECT_NE(j.find("{\"name\":\"sp\\\"eed\",\"addr\":\"0x80001000\",\"size\":1,"
                     "\"min\":-2147483648,\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":0}"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find(",{\"name\":\"f\""), std::string::npos) << j;
    // The result is two more than the characters written, here and in the short buffer below, so
    // no buffer gives 2.
    const int full = game_options_debug_json(nullptr, 0);
    EXPECT_EQ(full, 2);

    // Room for the leading fields but not for an option; an element that does not fit is left out
    // whole and the brackets are still closed.
    char small[200];
    const int n = game_options_debug_json(small, sizeof small);
    const std::string s = small;
    EXPECT_EQ(n, static_cast<int>(s.size()) + 2);
    // With fewer than two characters, size() - 2 would wrap and substr would throw.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.substr(s.size() - 2), "]}");
    EXPECT_EQ(s.find("\"name\""), std::string::npos);  // no room for a whole element
}

}  // namespace
