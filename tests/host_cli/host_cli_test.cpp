// Command line of the game program: path values joined over blanks, option values, the netplay
// options, positional BIOS words, PSX_HEADLESS and the 32-bit environment number reader.
#include "host_cli.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_settings.h"
#include "psx_netplay.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

// One parse over words (argv[0] is added), with the netplay defaults and headless off.
struct Parsed {
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<std::string> store;
    HostCommandLine cli;
    PsxNetplayConfig net{};
    std::string err;

    explicit Parsed(std::vector<std::string> args) : words(std::move(args)) {
        words.insert(words.begin(), "Ferrowrath_Recompiled");
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        psx_netplay_config_defaults(&net);
        host_settings().headless = 0;
        store.reserve(words.size());
        testing::internal::CaptureStderr();
        host_parse_command_line(static_cast<int>(words.size()), argv.data(), store, cli, net);
        err = testing::internal::GetCapturedStderr();
    }
};

std::string text(const char* s) { return s == nullptr ? std::string("<none>") : std::string(s); }

TEST(HostCli, NoArgumentsKeepTheDefaults) {
    Parsed p({});
    EXPECT_STREQ(p.cli.bios_path, "bios/OpenBIOS.BIN");
    EXPECT_FALSE(p.cli.bios_chosen);
    EXPECT_EQ(p.cli.game_config_path, nullptr);
    EXPECT_EQ(p.cli.disc_path, nullptr);
    EXPECT_EQ(p.cli.memcard_dir, nullptr);
    EXPECT_EQ(p.cli.renderer_request, -1);
    EXPECT_EQ(p.cli.window_title, nullptr);
    EXPECT_FALSE(p.cli.force_launcher);
    EXPECT_FALSE(p.cli.no_launcher);
    EXPECT_EQ(host_settings().headless, 0);
    EXPECT_EQ(p.net.enabled, 0);
}

// Path values span blanks: the longest run of words that exists wins, a "--" word ends the run,
// and without any existing join the single next word is the value.
TEST(HostCli, PathValuesJoinTheLongestExistingRun) {
    zandrel_test::TempDir tmp("h1-cli");
    const std::string root = tmp.path().string();
    tmp.write("my bios dir/SCPH 1001.BIN", "x");
    tmp.write("game.toml", "");
    tmp.write("disc one", "x");
    tmp.write("a", "x");
    tmp.write("a b", "x");
    tmp.write("p", "x");
    tmp.write("p --x", "x");

    {
        // Three words naming one file, then --game still read.
        Parsed p({"--bios", root + "/my", "bios", "dir/SCPH", "1001.BIN", "--game",
                  root + "/game.toml"});
        EXPECT_EQ(text(p.cli.bios_path), root + "/my bios dir/SCPH 1001.BIN");
        EXPECT_TRUE(p.cli.bios_chosen);
        EXPECT_EQ(text(p.cli.game_config_path), root + "/game.toml");
    }
    {
        // Only the two-word join exists: the third word is a bare word and becomes the BIOS.
        Parsed p({"--disc", root + "/disc", "one", "three"});
        EXPECT_EQ(text(p.cli.disc_path), root + "/disc one");
        EXPECT_EQ(text(p.cli.bios_path), "three");
        EXPECT_TRUE(p.cli.bios_chosen);
    }
    {
        // Nothing exists: the first word is the value, the second a bare word.
        Parsed p({"--disc", root + "/nope", "zzz"});
        EXPECT_EQ(text(p.cli.disc_path), root + "/nope");
        EXPECT_EQ(text(p.cli.bios_path), "zzz");
    }
    {
        // "a" exists by itself, but the longer join "a b" exists too and wins.
        Parsed p({"--memcard-dir", root + "/a", "b"});
        EXPECT_EQ(text(p.cli.memcard_dir), root + "/a b");
        EXPECT_FALSE(p.cli.bios_chosen);
    }
    {
        // "p --x" exists, but a word starting with "--" ends the run before it is joined.
        Parsed p({"--disc", root + "/p", "--x"});
        EXPECT_EQ(text(p.cli.disc_path), root + "/p");
        EXPECT_EQ(p.err, "");
    }
    {
        // The first value word is taken even when it is an option; the path after it is then an
        // unexpected positional argument.
        Parsed p({"--bios", "--game", root + "/game.toml"});
        EXPECT_EQ(text(p.cli.bios_path), "--game");
        EXPECT_EQ(p.cli.game_config_path, nullptr);
        EXPECT_EQ(p.err, "zandrel: ignoring unexpected positional argument after BIOS selection: " +
                             root + "/game.toml\n");
    }
}

// Joined values live in the caller's store and stay valid while later values are added.
TEST(HostCli, PathValuesPointIntoTheStore) {
    zandrel_test::TempDir tmp("h1-cli");
    const std::string root = tmp.path().string();
    tmp.write("x y", "x");
    Parsed p({"--bios", root + "/x", "y", "--game", "g", "--disc", "d", "--memcard-dir", "m"});
    ASSERT_EQ(p.store.size(), 4u);
    EXPECT_EQ(p.cli.bios_path, p.store[0].c_str());
    EXPECT_EQ(p.cli.game_config_path, p.store[1].c_str());
    EXPECT_EQ(p.cli.disc_path, p.store[2].c_str());
    EXPECT_EQ(p.cli.memcard_dir, p.store[3].c_str());
    EXPECT_EQ(text(p.cli.bios_path), root + "/x y");
    EXPECT_STREQ(p.cli.memcard_dir, "m");
}

TEST(HostCli, PathValueReaderLeavesTheIndexOnTheLastWordConsumed) {
    zandrel_test::TempDir tmp("h1-cli");
    const std::string root = tmp.path().string();
    tmp.write("c d e", "x");
    std::vector<std::string> words = {"prog", "--disc", root + "/c", "d", "e", "f"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::vector<std::string> store;
    store.reserve(words.size());
    int i = 1;
    const char* v = host_read_path_value(static_cast<int>(argv.size()), argv.data(), i, store);
    EXPECT_EQ(text(v), root + "/c d e");
    EXPECT_EQ(i, 4);

    i = 4;  // "e" does not exist on its own, nor "e f": the single word is taken.
    v = host_read_path_value(static_cast<int>(argv.size()), argv.data(), i, store);
    EXPECT_STREQ(v, "f");
    EXPECT_EQ(i, 5);

    EXPECT_EQ(host_read_path_value(static_cast<int>(argv.size()), argv.data(), i, store), nullptr);
    EXPECT_EQ(i, 5);
}

// An option whose value is missing and any unknown word starting with "-" change nothing, and
// the first of them is the command line's error, which start-up reports (never silently dropped,
// never taken as the BIOS path).
TEST(HostCli, MissingValuesAndUnknownOptionsAreErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--bios"}, "option --bios needs a value"},
        {{"--game"}, "option --game needs a value"},
        {{"--disc"}, "option --disc needs a value"},
        {{"--memcard-dir"}, "option --memcard-dir needs a value"},
        {{"--renderer"}, "option --renderer needs a value"},
        {{"--window-title"}, "option --window-title needs a value"},
        {{"--netplay-query"}, "option --netplay-query needs a value"},
        {{"--debug-port"}, "option --debug-port needs a value"},
        {{"--net-slot"}, "option --net-slot needs a value"},
        {{"--net-bind"}, "option --net-bind needs a value"},
        {{"--net-session-id"}, "option --net-session-id needs a value"},
        {{"--frobnicate", "-x", "--"}, "unknown option --frobnicate"},
        {{"-x", "--frobnicate"}, "unknown option -x"},
    };
    for (const Case& c : cases) {
        Parsed p(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(p.cli.error, c.error);
        EXPECT_STREQ(p.cli.bios_path, "bios/OpenBIOS.BIN");
        EXPECT_EQ(p.cli.game_config_path, nullptr);
        EXPECT_EQ(p.cli.disc_path, nullptr);
        EXPECT_EQ(p.cli.renderer_request, -1);
        EXPECT_EQ(p.cli.window_title, nullptr);
        EXPECT_FALSE(p.cli.force_launcher);
        EXPECT_EQ(p.net.enabled, 0);
        EXPECT_EQ(p.err, "");
    }
    // "--RENDERER" is no option (case matters): an error, which start-up stops on.
    Parsed p({"--RENDERER", "opengl", "--help"});
    EXPECT_EQ(p.cli.error, "unknown option --RENDERER");
    EXPECT_TRUE(p.cli.help);
    // --help and -h ask for the option summary; a good command line has no error.
    for (const char* word : {"--help", "-h"}) {
        Parsed h({"--headless", word});
        EXPECT_TRUE(h.cli.help) << word;
        EXPECT_EQ(h.cli.error, "") << word;
    }
    EXPECT_NE(std::string(host_usage_text()).find("--memcard-dir <folder>"), std::string::npos);
}

TEST(HostCli, RendererNamesAndConsumedWords) {
    struct Case {
        const char* word;
        int request;
    };
    const Case cases[] = {
        {"software", 0}, {"opengl", 1}, {"vulkan", 2}, {"metal", -1}, {"OpenGL", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Parsed p({"--renderer", c.word});
        EXPECT_EQ(p.cli.renderer_request, c.request);
        // An unknown word is the command line's error (start-up stops on it), naming the word.
        EXPECT_EQ(p.cli.error,
                  c.request < 0
                      ? std::string("option --renderer takes software, opengl or vulkan, not '") +
                            c.word + "'"
                      : std::string());
        EXPECT_FALSE(p.cli.bios_chosen) << "the renderer word is consumed even when unknown";
    }
    Parsed last({"--renderer", "vulkan", "--renderer", "software"});
    EXPECT_EQ(last.cli.renderer_request, 0);
}

TEST(HostCli, SingleWordOptionsAndFlags) {
    {
        Parsed p({"--window-title", "My", "Game"});
        EXPECT_STREQ(p.cli.window_title, "My");
        EXPECT_STREQ(p.cli.bios_path, "Game");
    }
    {
        Parsed p({"--netplay-query", "lobby.bin"});
        EXPECT_TRUE(p.cli.force_launcher);
        EXPECT_FALSE(p.cli.bios_chosen);
    }
    {
        Parsed p({"--debug-port", "4370"});
        EXPECT_FALSE(p.cli.bios_chosen);
        EXPECT_EQ(p.cli.renderer_request, -1);
        EXPECT_FALSE(p.cli.force_launcher);
        EXPECT_FALSE(p.cli.no_launcher);
    }
    {
        Parsed p({"--launcher", "--no-launcher"});
        EXPECT_TRUE(p.cli.force_launcher);
        EXPECT_TRUE(p.cli.no_launcher);
        EXPECT_EQ(host_settings().headless, 0);
    }
    {
        Parsed p({"--headless"});
        EXPECT_EQ(host_settings().headless, 1);
        EXPECT_TRUE(p.cli.no_launcher);
        EXPECT_FALSE(p.cli.force_launcher);
    }
}

TEST(HostCli, BareWordsChooseTheBiosOnce) {
    {
        Parsed p({"one.bin", "two.bin"});
        EXPECT_STREQ(p.cli.bios_path, "one.bin");
        EXPECT_TRUE(p.cli.bios_chosen);
        EXPECT_EQ(
            p.err,
            "zandrel: ignoring unexpected positional argument after BIOS selection: two.bin\n");
    }
    {
        Parsed p({"one.bin", "--bios", "two.bin"});
        EXPECT_STREQ(p.cli.bios_path, "two.bin");
        EXPECT_EQ(p.err, "");
    }
    {
        Parsed p({"--bios", "two.bin", "one.bin"});
        EXPECT_STREQ(p.cli.bios_path, "two.bin");
        EXPECT_NE(p.err.find("one.bin"), std::string::npos);
    }
}

TEST(HostCli, NetplayOptionsFillTheSessionConfiguration) {
    {
        Parsed p({"--net-slot", "1", "--net-input-player", "2", "--net-delay", "5",
                  "--net-session-id", "4000000000", "--net-bind", "127.0.0.1:7000", "--net-peer",
                  "peer.example:7001"});
        EXPECT_EQ(p.net.enabled, 1);
        EXPECT_EQ(p.net.slot, 1);
        EXPECT_EQ(p.net.input_player, 2);
        EXPECT_EQ(p.net.delay, 5);
        EXPECT_EQ(p.net.session_id, 4000000000u);
        EXPECT_STREQ(p.net.bind, "127.0.0.1:7000");
        EXPECT_STREQ(p.net.peer, "peer.example:7001");
        EXPECT_FALSE(p.cli.bios_chosen);
    }
    {
        // --netplay alone only switches the session on; the defaults stay.
        Parsed p({"--netplay"});
        PsxNetplayConfig defaults{};
        psx_netplay_config_defaults(&defaults);
        EXPECT_EQ(p.net.enabled, 1);
        EXPECT_EQ(p.net.slot, defaults.slot);
        EXPECT_EQ(p.net.delay, defaults.delay);
        EXPECT_STREQ(p.net.bind, defaults.bind);
    }
    {
        // Any one netplay value switches the session on.
        Parsed p({"--net-peer", "h:1"});
        EXPECT_EQ(p.net.enabled, 1);
    }
}

// A netplay number is a whole decimal number or the option stops start-up naming the word.
TEST(HostCli, NetplayNumbersAreWholeDecimalNumbers) {
    struct Case {
        const char* option;
        const char* word;
        int value;          // when taken
        const char* error;  // "" when taken
    };
    const Case cases[] = {
        {"--net-delay", " 7", 7, ""},
        {"--net-delay", "-3", -3, ""},
        {"--net-delay", "+4", 4, ""},
        {"--net-slot", "x", 0,
         "option --net-slot takes a whole number from -2147483648 to 2147483647, not 'x'"},
        {"--net-delay", "12abc", 0,
         "option --net-delay takes a whole number from -2147483648 to 2147483647, not '12abc'"},
        {"--net-input-player", "0x10", 0,
         "option --net-input-player takes a whole number from -2147483648 to 2147483647, not "
         "'0x10'"},
        {"--net-slot", "", 0,
         "option --net-slot takes a whole number from -2147483648 to 2147483647, not ''"},
        {"--net-slot", "99999999999", 0,
         "option --net-slot takes a whole number from -2147483648 to 2147483647, not "
         "'99999999999'"},
        {"--net-session-id", "-1", 0,
         "option --net-session-id takes a whole number from 0 to 4294967295, not '-1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.word);
        Parsed p({c.option, c.word});
        EXPECT_EQ(p.cli.error, c.error);
        EXPECT_EQ(p.net.enabled, 1);
        if (!c.error[0]) {
            EXPECT_EQ(p.net.delay, c.value);
        }
    }
}

TEST(HostCli, EndpointsKeepTheirFirst63Characters) {
    const std::string long_bind(70, 'b');
    Parsed p({"--net-bind", long_bind, "--net-peer", std::string(63, 'p')});
    EXPECT_EQ(std::string(p.net.bind), std::string(63, 'b'));
    EXPECT_EQ(std::string(p.net.peer), std::string(63, 'p'));
    // The cut is reported once, for the bind only (63 characters fit).
    EXPECT_NE(p.err.find("--net-bind"), std::string::npos);
    EXPECT_EQ(p.err.find("--net-peer"), std::string::npos);
}

TEST(HostCli, PsxHeadlessActsLikeTheOption) {
    struct Case {
        const char* value;
        bool headless;
    };
    const Case cases[] = {{nullptr, false}, {"", false},   {"0", false}, {"0yes", false},
                          {"1", true},      {"yes", true}, {" 0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
        ScopedEnv env("PSX_HEADLESS", c.value);
        host_settings().headless = 0;
        HostCommandLine cli;
        host_apply_headless_env(cli);
        EXPECT_EQ(host_settings().headless, c.headless ? 1 : 0);
        EXPECT_EQ(cli.no_launcher, c.headless);
    }
}

TEST(HostCli, EnvironmentNumbers) {
    struct Case {
        const char* value;
        uint32_t expect;
    };
    const Case cases[] = {
        {nullptr, 99u},
        {"", 99u},
        {"10", 10u},
        {"0x10", 16u},
        {"0X1f", 31u},
        {"010", 8u},
        {"12zz", 12u},
        {"zz", 0u},
        {"0x1FFFFFFFF", 0xFFFFFFFFu},
        {"0x123456789", 0x23456789u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
        ScopedEnv env("H1_TEST_U32", c.value);
        EXPECT_EQ(host_env_u32("H1_TEST_U32", 99u), c.expect);
    }
}

}  // namespace
