// Helpers of the analysis tests: in-memory images built from instruction words, capture of the
// text a stage prints to a FILE*, and running the binutils cross tools from an argument vector.
#pragma once

#include "temp_dir.h"
#include "ps1_exe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace analysis_test {

// A function dispatching through a three-case jump table (cases 0..2, table after the code).
inline const std::string k_three_case_switch = R"(
func:
  lui $v1, %hi(table)
  addiu $v1, $v1, %lo(table)
  sltiu $v0, $a0, 3
  beq $v0, $zero, deflt
  nop
  sll $v0, $a0, 2
  addu $v0, $v0, $v1
  lw $v0, 0($v0)
  nop
  jr $v0
  nop
case0:
  j deflt
  addiu $a1, $zero, 0
case1:
  j deflt
  addiu $a1, $zero, 1
case2:
  addiu $a1, $zero, 2
deflt:
  jr $ra
  nop
table:
  .word case0, case1, case2
)";

// An image linked at `load` whose text is `words` (entry at the load address unless given).
inline Zandrel::PS1Executable make_image(const std::vector<std::uint32_t>& words,
                                         std::uint32_t load = 0x80010000,
                                         std::optional<std::uint32_t> entry = std::nullopt) {
    Zandrel::PS1Executable exe;
    std::memcpy(exe.header.magic, "PS-X EXE", 8);
    exe.header.load_address = load;
    exe.header.entry_pc = entry.value_or(load);
    exe.header.text_size = static_cast<std::uint32_t>(words.size() * 4);
    exe.header.stack_base = 0x801FFFF0;
    exe.text.resize(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            exe.text[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return exe;
}

// Sparse program: words placed at guest addresses, zero elsewhere, `size` bytes from `load`.
inline std::vector<std::uint32_t> place(std::uint32_t load, std::uint32_t size,
                                        const std::map<std::uint32_t, std::uint32_t>& at) {
    std::vector<std::uint32_t> words(size / 4, 0);
    for (const auto& [address, word] : at) words.at((address - load) / 4) = word;
    return words;
}

// Collects what a stage writes to its FILE*.
class Capture {
  public:
    Capture() { file_ = open_memstream(&buffer_, &size_); }
    ~Capture() {
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_ ? buffer_ : "", size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

// Runs argv with its standard output captured; nullopt when it cannot start or exits non-zero.
inline std::optional<std::string> run_tool(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

inline bool tool_available(const std::string& name) {
    return run_tool({name, "--version"}).has_value();
}

using TempDir = zandrel_test::TempDir;

}  // namespace analysis_test
