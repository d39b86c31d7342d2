// Helpers of the code-generation tests that compile emitted C: a temporary folder, running a child
// program from an argument vector with its output captured, and building plus running a small C
// program with each host C compiler (gcc, clang, tcc) against the runtime headers.
#pragma once

#include "temp_dir.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace codegen_c {

using TempDir = zandrel_test::TempDir;

struct RunResult {
    int status = -1;     // exit status, -1 when it did not start or was killed
    std::string output;  // standard output and standard error together
};

inline RunResult run(const std::vector<std::string>& argv) {
    RunResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        result.output.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool compiler_available(const std::string& cc) { return run({cc, "-v"}).status == 0; }

// The host C compilers present on this machine, gcc first.
inline std::vector<std::string> host_c_compilers() {
    std::vector<std::string> found;
    for (const char* cc : {"gcc", "clang", "tcc"})
        if (compiler_available(cc)) found.push_back(cc);
    return found;
}

inline std::string runtime_include_dir() { return PSX_CORE_INCLUDE_DIR; }

// Compiles the C files (name, text) into one program with cc and runs it. Empty with the
// compiler's diagnostics added to the test's failure when the build fails.
inline std::optional<std::string> build_and_run(
    const std::string& cc, const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::string>& run_args = {}) {
    TempDir dir;
    std::vector<std::string> argv{
        cc, "-O1", "-I", runtime_include_dir(), "-o", (dir.path() / "prog").string()};
    if (cc != "tcc")
        argv.insert(argv.end(), {"-Werror=implicit-function-declaration", "-Wno-unused-function"});
    for (const auto& [name, text] : files) argv.push_back(dir.write(name, text).string());
    const RunResult built = run(argv);
    if (built.status != 0) {
        ADD_FAILURE() << cc << " failed to build:\n" << built.output;
        return std::nullopt;
    }
    std::vector<std::string> prog{(dir.path() / "prog").string()};
    prog.insert(prog.end(), run_args.begin(), run_args.end());
    const RunResult ran = run(prog);
    if (ran.status != 0) {
        ADD_FAILURE() << cc << " program exited with " << ran.status << ":\n" << ran.output;
        return std::nullopt;
    }
    return ran.output;
}

// Checks that a C translation unit compiles (no link) with cc.
inline bool compiles(const std::string& cc, const std::string& text, std::string& diagnostics) {
    TempDir dir;
    const auto file = dir.write("unit.c", text);
    std::vector<std::string> argv{
        cc, "-c", "-I", runtime_include_dir(), "-o", (dir.path() / "unit.o").string()};
    if (cc != "tcc")
        argv.insert(argv.end(), {"-Wall", "-Werror=implicit-function-declaration",
                                 "-Wno-unused-function", "-Wno-unused-label"});
    argv.push_back(file.string());
    const RunResult built = run(argv);
    diagnostics = built.output;
    return built.status == 0;
}

}  // namespace codegen_c
