// Test fixture for the site-table readers of game.toml: writes a minimal valid game.toml plus
// the tables under test into a fresh temporary folder and loads it through load_game_config.
#pragma once

#include <gtest/gtest.h>

#include "temp_dir.h"
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game_config.h"

namespace site_table_test {

// [game] with every header value given, so the executable is never opened, and the required
// [recompiler] seeds.
inline const char* const k_base_toml = R"([game]
name = "Site Table Test"
exe = "missing.exe"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"

[recompiler]
seeds = "seeds.txt"
)";

class GameTomlFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Marks the folder as the project root so no ancestor of the temp folder is consulted.
        std::ofstream(dir_ / ".gitignore") << "";
        path_ = dir_ / "game.toml";
    }

    // Writes the base file followed by extra TOML and returns the path.
    const std::filesystem::path& write(const std::string& extra) {
        std::ofstream out(path_, std::ios::trunc);
        out << k_base_toml << "\n" << extra << "\n";
        return path_;
    }

    ZandrelV4::GameConfig load(const std::string& extra) {
        return ZandrelV4::load_game_config(write(extra));
    }

    // The text of the std::runtime_error that loading raises, or a marker when it loads or throws
    // something else.
    std::string load_error(const std::string& extra) {
        try {
            load(extra);
        } catch (const std::runtime_error& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("<other exception> ") + e.what();
        }
        return "<loaded>";
    }

    // Expected message with every "@" replaced by the absolute game.toml path.
    std::string with_path(const std::string& message) const {
        std::string out;
        for (char c : message) {
            if (c == '@')
                out += path_.string();
            else
                out += c;
        }
        return out;
    }

    zandrel_test::TempDir tmp_{"zandrel-sites"};
    const std::filesystem::path& dir_ = tmp_.path();
    std::filesystem::path path_;
};

}  // namespace site_table_test
