// Runs the built game program as a child process (argument vector, no shell) in a folder of its
// own: a copy of the program with what start-up finds beside it, chosen arguments and
// environment, standard output and error captured to files, and a time limit.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>
#include "temp_dir.h"

namespace blackbox {

// The game program under test; empty when the build has none (no demo, no game set).
#ifdef ZANDREL_PROGRAM
inline const std::string k_program = ZANDREL_PROGRAM;
#else
inline const std::string k_program;
#endif

// The demo's last lines after a clean run.
inline const std::regex k_demo_end(
    R"(demo: [0-9]+ checks, 0 failed, 0 skipped\n(tty: )?demo: end)");

struct RunResult {
    int exit_code = -1;  // -1: killed by a signal or the time limit
    std::string out;
    std::string err;
};

// A fresh temporary folder holding a copy of the program folder of `program` (the program, its
// lib/, assets/ and .gitignore, bios/ when asked for, and game.toml with the game/ files it names when
// present and asked for). Removed when the object goes.
class ProgramCopy {
  public:
    ProgramCopy(const std::string& program, bool with_bios, bool with_game_toml);
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path program() const { return dir_ / name_; }

    // Runs the copy with `args` in its folder; `env` entries ("NAME=value") are added to a clean
    // environment that keeps only PATH, HOME and the sanitizer options (an env entry for one of
    // them replaces it). argv0, when not empty, is the program's argv[0] instead of its full path (as a
    // shell passes it for a program found through the search path). When signal_on is not empty,
    // signal_number is sent once standard error holds that text.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  int timeout_s = 300, const std::string& argv0 = {},
                  const std::string& signal_on = {}, int signal_number = 0) const;

    // Later runs see the program folder read-only: for the superuser (whom permissions do not
    // bind) through a read-only bind mount in a mount namespace of the child's own, otherwise by
    // the folder's permissions. Exit 127 when the child could not set that up.
    void set_read_only(bool on) { read_only_ = on; }

  private:
    zandrel_test::TempDir tmp_{"zandrel_blackbox"};
    const std::filesystem::path& dir_ = tmp_.path();
    std::string name_;
    bool read_only_ = false;
};

// Copies the folder `from` to `to` (which must not exist) as hard links where the file system allows,
// otherwise as a copy: for large read-only trees such as the overlay toolchain.
void link_or_copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Runs a tool (argv[0] a full path, no shell) to its end; its standard output and error land in
// err of the result.
RunResult run_tool(const std::vector<std::string>& argv);

std::string read_file(const std::filesystem::path& p);
// The exit code, standard output and the tail of standard error, for a failing expectation.
std::string describe(const RunResult& r);
void write_file(const std::filesystem::path& p, const std::string& text);
// Adds `lines` (key = value lines) to the table [table] of the TOML file, inside the table where
// the file has one already (TOML refuses a table defined twice), else as a new table at its end.
void add_to_toml_table(const std::filesystem::path& p, const std::string& table,
                       const std::string& lines);

// The run report the copy's last run left in its folder ("" when none).
std::string report_of(const ProgramCopy& copy);
// The run report's text member `key` ("" when absent).
std::string report_member(const std::string& report, const std::string& key);
// The last line of text, without its line end.
std::string last_line(const std::string& text);

// The positions of `needles` in `text`, each searched after the previous one; the index of the
// first needle not found in that order, or needles.size() when all are.
size_t first_missing_in_order(const std::string& text, const std::vector<std::string>& needles);

}  // namespace blackbox

// A macro, so that the skip returns from the test itself.
#define REQUIRE_PROGRAM()            \
    if (blackbox::k_program.empty()) \
    GTEST_SKIP() << "the game program is not part of this build (no demo, no game set)"
