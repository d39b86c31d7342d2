// Output files: write_file_if_changed rewrites only changed bytes, replaces atomically and keeps
// the old file on every failure; the shard writer's cuts, texts, summary and stale-shard removal.
#include "analysis_test_support.h"
#include "driver_test_support.h"
#include "output_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using namespace Zandrel;
using analysis_test::Capture;
using analysis_test::TempDir;
using driver_test::slurp;

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Marks the file as old so that a rewrite shows in its modification time.
void age(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(WriteFileIfChanged, RewritesOnlyWhenTheBytesDiffer) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "deeper" / "out.c";
    EXPECT_TRUE(write_file_if_changed(file, "abcd"));  // missing parents are created
    EXPECT_EQ(slurp(file), "abcd");

    age(file);
    const auto stamp = fs::last_write_time(file);
    EXPECT_FALSE(write_file_if_changed(file, "abcd"));
    EXPECT_EQ(fs::last_write_time(file), stamp);

    EXPECT_TRUE(write_file_if_changed(file, "abce"));  // same length, one byte differs
    EXPECT_EQ(slurp(file), "abce");
    EXPECT_TRUE(write_file_if_changed(file, "abcdef"));  // other length
    EXPECT_EQ(slurp(file), "abcdef");
    EXPECT_EQ(entries_of(file.parent_path()),
              std::vector<std::string>{"out.c"});  // no temporary left

    const fs::path empty = dir.path() / "empty.txt";
    EXPECT_TRUE(write_file_if_changed(empty, ""));
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_FALSE(write_file_if_changed(empty, ""));
}

TEST(WriteFileIfChanged, KeepsPermissionsAndNeverTouchesAStaleTemporaryName) {
    TempDir dir;
    const fs::path file = dir.path() / "out.c";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir.path() / "out.c.tmp") << "someone else's";
    EXPECT_TRUE(write_file_if_changed(file, "new"));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(dir.path() / "out.c.tmp"), "someone else's");
}

TEST(WriteFileIfChanged, RefusedReplacementThrowsAndLeavesTheTarget) {
    TempDir dir;
    const fs::path target = dir.path() / "out.c";
    fs::create_directories(target / "inside");
    try {
        write_file_if_changed(target, "text");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot replace: " + target.string(), 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"out.c"});
}

// A write that fails half way (the file-size limit stands in for a full disk) must leave the old
// file whole and remove its temporary. Run in a child so the limit cannot touch the test process.
TEST(WriteFileIfChanged, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const fs::path file = dir.path() / "out.c";
    const std::string old_text = "old contents that must survive\n";
    std::ofstream(file) << old_text;

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            write_file_if_changed(file, std::string(100000, 'x'));
        } catch (const std::runtime_error& e) {
            _exit(std::string(e.what()).rfind("write failed: " + file.string() + ".tmp", 0) == 0
                      ? 0
                      : 2);
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(file), old_text);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"out.c"});
}

struct FakeFunction {
    std::string text;
    std::uint32_t line_count;
};

FakeFunction function_of(std::uint32_t lines, char tag) {
    std::string text;
    text.reserve(lines * 3);
    for (std::uint32_t i = 0; i < lines; ++i) text += std::string{tag, ';', '\n'};
    return {text, lines};
}

std::string run_shards(const fs::path& out_dir, const std::vector<FakeFunction>& functions) {
    Capture capture;
    ShardWriter writer(out_dir, "GAME.EXE", capture.file());
    writer.write_all(shard_functions_of(functions));
    return capture.text();
}

TEST(ShardWriter, ClosesAShardBeforeTheFunctionThatWouldOverflowIt) {
    TempDir dir;
    const fs::path out = dir.path();
    const std::string log =
        run_shards(out, {function_of(30000, 'a'), function_of(15000, 'b'), function_of(5000, 'c')});
    EXPECT_EQ(log, fmt::format("✓ Saved shard 0 (30000 lines) to {0}\n"
                               "✓ Saved shard 1 (20000 lines) to {1}\n"
                               "✓ Wrote 2 shards (50000 total lines, 2 updated) for GAME.EXE\n\n",
                               (out / "GAME.EXE_full_00.c").string(),
                               (out / "GAME.EXE_full_01.c").string()));
    const std::string shard1 = slurp(out / "GAME.EXE_full_01.c");
    EXPECT_EQ(shard1.rfind("/* Generated by Zandrel - full.c shard 1. DO NOT EDIT. */\n#include "
                           "\"GAME.EXE_decls.h\"\n\n"
                           "b;\n",
                           0),
              0u);
    // Each function is followed by one separating newline.
    EXPECT_EQ(shard1.size(),
              std::string("/* Generated by Zandrel - full.c shard 1. DO NOT EDIT. */\n").size() +
                  std::string("#include \"GAME.EXE_decls.h\"\n\n").size() + 15000 * 3 + 1 +
                  5000 * 3 + 1);

    // The same input again rewrites nothing.
    EXPECT_EQ(
        run_shards(out, {function_of(30000, 'a'), function_of(15000, 'b'), function_of(5000, 'c')}),
        "✓ Shard 0 unchanged (30000 lines)\n"
        "✓ Shard 1 unchanged (20000 lines)\n"
        "✓ Wrote 2 shards (50000 total lines, 0 updated) for GAME.EXE\n\n");
}

TEST(ShardWriter, OversizedFunctionFillsAShardAlone) {
    TempDir dir;
    const std::string log =
        run_shards(dir.path(), {function_of(50000, 'a'), function_of(1, 'b'), function_of(2, 'c')});
    EXPECT_NE(log.find("✓ Saved shard 0 (50000 lines)"), std::string::npos);
    EXPECT_NE(log.find("✓ Saved shard 1 (3 lines)"), std::string::npos);
    EXPECT_NE(log.find("✓ Wrote 2 shards (50003 total lines, 2 updated)"), std::string::npos);
}

TEST(ShardWriter, RemovesStaleShardsAndTheOverlayMonolith) {
    TempDir dir;
    const fs::path out = dir.path();
    std::vector<FakeFunction> five;
    for (char c : {'a', 'b', 'c', 'd', 'e'}) five.push_back(function_of(39000, c));
    run_shards(out, five);
    std::ofstream(out / "GAME.EXE_full.c") << "monolith";
    std::ofstream(out / "GAME.EXE_full_255.c") << "stale";
    std::ofstream(out / "GAME.EXE_full_256.c") << "beyond the cleaned range";
    std::ofstream(out / "OTHER_full_03.c") << "another image";

    five.resize(3);
    run_shards(out, five);
    EXPECT_EQ(entries_of(out), (std::vector<std::string>{
                                   "GAME.EXE_full_00.c", "GAME.EXE_full_01.c", "GAME.EXE_full_02.c",
                                   "GAME.EXE_full_256.c", "OTHER_full_03.c"}));

    EXPECT_EQ(run_shards(out, {}), "✓ Wrote 0 shards (0 total lines, 0 updated) for GAME.EXE\n\n");
    EXPECT_EQ(entries_of(out),
              (std::vector<std::string>{"GAME.EXE_full_256.c", "OTHER_full_03.c"}));
}

}  // namespace
