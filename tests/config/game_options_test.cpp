// The strict game_options.toml reader: records in file order with their defaults, and a table of
// malformed files, each failing the whole load with its exact message or the TOML library's error.
#include "game_options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include <toml.hpp>

namespace {

namespace fs = std::filesystem;
using ZandrelV4::GameOption;
using ZandrelV4::load_game_options;

class OptionsDir {
  public:
    fs::path file(const std::string& text) const {
        const fs::path p = path_ / "game_options.toml";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const fs::path& path() const { return path_; }

  private:
    zandrel_test::TempDir dir_{"zandrel_options"};
    const fs::path& path_ = dir_.path();
};

bool same(const GameOption& a, const GameOption& b) {
    return a.name == b.name && a.addr == b.addr && a.size == b.size &&
           a.init_store_pc == b.init_store_pc && a.has_range == b.has_range && a.min == b.min &&
           a.max == b.max;
}

TEST(GameOptions, NothingToReadGivesEmptyList) {
    OptionsDir dir;
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(dir.path() / "absent.toml").empty());
    EXPECT_TRUE(load_game_options(dir.file("")).empty());
    EXPECT_TRUE(load_game_options(dir.file("[other]\noption_count = 3\n")).empty());
    EXPECT_TRUE(load_game_options(dir.file("option = []\n")).empty());
}

TEST(GameOptions, RecordsInFileOrderWithDefaults) {
    OptionsDir dir;
    const auto options = load_game_options(dir.file(R"(
[[option]]
name = "music_volume"
addr = "800A1F20"
size = 1

[[option]]
name = "difficulty"
addr = " 0x800a1f22 trailing"
size = 2
init_store_pc = "0X80012345"
max = 5

[[option]]
name = "brightness"
addr = "1F22"
size = 2
min = -3
max = 65535

[[option]]
name = "lone_min"
addr = "0x1"
size = 1
min = 5

[[option]]
name = "wide"
addr = "1800A1F20"
size = 1
init_store_pc = "-4"
min = -9223372036854775808
max = 255
)"));
    const GameOption want[] = {
        {"music_volume", 0x800A1F20, 1, 0, false, 0, 0},
        {"difficulty", 0x800A1F22, 2, 0x80012345, true, 0, 5},
        {"brightness", 0x1F22, 2, 0, true, -3, 65535},
        {"lone_min", 0x1, 1, 0, false, 0, 0},  // a min without max is not read
        {"wide", 0x800A1F20, 1, 0xFFFFFFFC, true, INT64_MIN, 255},
    };
    ASSERT_EQ(options.size(), std::size(want));
    for (size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_TRUE(same(options[i], want[i]));
    }
}

enum class Failure { message, toml_syntax, toml_type, missing_key };

TEST(GameOptions, MalformedFilesFailWholeLoad) {
    const std::string ok = "[[option]]\nname = \"ok\"\naddr = \"10\"\nsize = 1\n";
    struct Case {
        std::string text;
        Failure kind;
        std::string message;  // exact, for Failure::message
    } cases[] = {
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 0\n", Failure::message,
         "game_options [[option]] 'a' size must be 1 or 2: 0"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 3\n", Failure::message,
         "game_options [[option]] 'a' size must be 1 or 2: 3"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = -1\n", Failure::message,
         "game_options [[option]] 'a' size must be 1 or 2: -1"},
        {ok + "[[option]]\nname = \"b\"\naddr = \"10\"\nsize = 7\n", Failure::message,
         "game_options [[option]] 'b' size must be 1 or 2: 7"},
        // The whole integer counts: neither wraps through 32 bits to a valid size.
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 4294967297\n", Failure::message,
         "game_options [[option]] 'a' size must be 1 or 2: 4294967297"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = -4294967294\n", Failure::message,
         "game_options [[option]] 'a' size must be 1 or 2: -4294967294"},
        // max beyond what the option's bytes can hold.
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\nmax = 256\n", Failure::message,
         "game_options 'a' max (256) is above 255, the largest 1-byte value"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 2\nmax = 65536\n", Failure::message,
         "game_options 'a' max (65536) is above 65535, the largest 2-byte value"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\nmax = 9223372036854775807\n",
         Failure::message,
         "game_options 'a' max (9223372036854775807) is above 255, the largest 1-byte value"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\nmax = 3\nmin = 5\n", Failure::message,
         "game_options 'a' max (3) < min (5)"},
        {"[[option]]\nname = \"a\"\naddr = \"zz\"\nsize = 1\n", Failure::message,
         "config field 'game_options [[option]] 'a' addr': expected hex string, got 'zz' (stoul)"},
        {"[[option]]\nname = \"a\"\naddr = \"\"\nsize = 1\n", Failure::message,
         "config field 'game_options [[option]] 'a' addr': expected hex string, got '' (stoul)"},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\ninit_store_pc = \"pc\"\n",
         Failure::message,
         "config field 'game_options 'a' init_store_pc': expected hex string, got 'pc' (stoul)"},
        {"[[option]]\nname = \"a\"\naddr = \"1FFFFFFFFFFFFFFFF\"\nsize = 1\n", Failure::message,
         "config field 'game_options [[option]] 'a' addr': expected hex string, got "
         "'1FFFFFFFFFFFFFFFF' (stoul)"},
        {"[[option]\n", Failure::toml_syntax, ""},
        {"[[option]]\nname = \"a\"\naddr = 0x10\nsize = 1\n", Failure::toml_type, ""},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = \"1\"\n", Failure::toml_type, ""},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\nmax = 2.5\n", Failure::toml_type, ""},
        {"[[option]]\nname = \"a\"\naddr = \"10\"\nsize = 1\nmax = 5\nmin = \"0\"\n",
         Failure::toml_type, ""},
        {"option = 5\n", Failure::toml_type, ""},
        {"option = [1, 2]\n", Failure::toml_type, ""},
        {"[option]\nname = \"a\"\n", Failure::toml_type, ""},
        {"[[option]]\naddr = \"10\"\nsize = 1\n", Failure::missing_key, ""},
        {"[[option]]\nname = \"a\"\nsize = 1\n", Failure::missing_key, ""},
        {ok + "[[option]]\nname = \"b\"\naddr = \"10\"\n", Failure::missing_key, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OptionsDir dir;
        const fs::path file = dir.file(c.text);
        try {
            load_game_options(file);
            ADD_FAILURE() << "no failure";
        } catch (const toml::syntax_error&) {
            EXPECT_EQ(c.kind, Failure::toml_syntax);
        } catch (const toml::type_error&) {
            EXPECT_EQ(c.kind, Failure::toml_type);
        } catch (const std::out_of_range&) {
            EXPECT_EQ(c.kind, Failure::missing_key);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.kind, Failure::message);
            // Every message names the file first.
            EXPECT_EQ(std::string(e.what()), "'" + file.string() + "': " + c.message);
        }
    }
}

// An existing path that cannot be read fails with the cause; it is never an empty option list.
TEST(GameOptions, UnreadableFileFails) {
    OptionsDir dir;
    const fs::path folder = dir.path() / "game_options.toml";
    fs::create_directory(folder);
    try {
        load_game_options(folder);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read '" + folder.string() + "': Is a directory");
    }
}

}  // namespace
