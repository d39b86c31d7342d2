// Helpers of the control-flow and driver tests: MIPS instruction encoders for hand-written guest
// code, PS-X EXE files on disk, and running the built zandrel-game with its streams captured.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace driver_test {

namespace enc {
inline std::uint32_t r_type(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                            std::uint32_t shamt, std::uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
inline std::uint32_t i_type(std::uint32_t op, std::uint32_t rs, std::uint32_t rt,
                            std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Branch at pc to target: the offset counts words from the delay slot.
inline std::uint32_t branch(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t pc,
                            std::uint32_t target) {
    return i_type(op, rs, rt, (target - pc - 4) >> 2);
}
inline std::uint32_t beq(std::uint32_t rs, std::uint32_t rt, std::uint32_t pc,
                         std::uint32_t target) {
    return branch(4, rs, rt, pc, target);
}
inline std::uint32_t bne(std::uint32_t rs, std::uint32_t rt, std::uint32_t pc,
                         std::uint32_t target) {
    return branch(5, rs, rt, pc, target);
}
inline std::uint32_t j(std::uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline std::uint32_t jal(std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
inline std::uint32_t jr(std::uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
inline std::uint32_t jalr(std::uint32_t rs) { return r_type(rs, 0, 31, 0, 9); }
inline std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(9, rs, rt, static_cast<std::uint32_t>(imm));
}
inline std::uint32_t sw(std::uint32_t rt, std::int32_t offset, std::uint32_t base) {
    return i_type(43, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t nop = 0;
constexpr std::uint32_t jr_ra = 0x03E00008;
constexpr std::uint32_t zero = 0, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, sp = 29, ra = 31;
}  // namespace enc

// A PS-X EXE file: header fields at their offsets, then the words as text.
inline void write_exe_file(const std::filesystem::path& path,
                           const std::vector<std::uint32_t>& words, std::uint32_t load = 0x80010000,
                           std::uint32_t entry = 0x80010000, std::int32_t guard_bytes = 0) {
    std::vector<std::uint8_t> bytes(2048 + words.size() * 4, 0);
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    const auto put32 = [&bytes](std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0x10, entry);
    put32(0x14, 0x80098000);
    put32(0x18, load);
    put32(0x1C, static_cast<std::uint32_t>(words.size() * 4));
    put32(0x30, 0x801FFFF0);
    if (guard_bytes != 0) {
        std::memcpy(bytes.data() + 0x7E0, "ZANDGRD1", 8);
        put32(0x7E8, static_cast<std::uint32_t>(guard_bytes));
    }
    for (std::size_t i = 0; i < words.size(); ++i) put32(2048 + i * 4, words[i]);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv (argv[0] is the program) in folder cwd with both streams sent to files there.
inline RunResult run_program(const std::vector<std::string>& argv,
                             const std::filesystem::path& cwd) {
    const auto out_path = cwd / ".run_stdout";
    const auto err_path = cwd / ".run_stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    std::error_code ec;
    std::filesystem::remove(out_path, ec);
    std::filesystem::remove(err_path, ec);
    return result;
}

}  // namespace driver_test
