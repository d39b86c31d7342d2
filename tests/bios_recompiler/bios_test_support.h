// Test support for the BIOS recompiler: temporary folders, ROM images assembled at test time
// with the MIPS cross assembler (placed at 0xBFC00000 and padded to 512 KiB), hand-built address
// models, and a runner for the zandrel-bios program with captured output.
#pragma once

#include "temp_dir.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bios_address_model.h"
#include "bios_config.h"

namespace bios_test {

namespace fs = std::filesystem;

using TempDir = zandrel_test::TempDir;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs argv (no shell) in cwd with stdout and stderr captured into files; returns the exit code.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline RunResult run_program(const std::vector<std::string>& argv, const fs::path& cwd,
                             const fs::path& capture_dir) {
    const fs::path out_file = capture_dir / ".run_stdout";
    const fs::path err_file = capture_dir / ".run_stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(out_file);
    r.err = read_text(err_file);
    return r;
}

// Assembles MIPS source (noreorder, R3000) linked at 0xBFC00000 and pads it to size bytes.
// ".org N" places code at ROM offset N. Fails the test (and returns an empty image) when the
// cross tools fail.
inline std::vector<uint8_t> assemble_rom(const std::string& source, std::size_t size = 0x80000) {
    TempDir dir;
    const fs::path src = dir.write("rom.S", ".set noreorder\n.set noat\n.text\n" + source + "\n");
    const std::vector<std::vector<std::string>> steps = {
        {"mipsel-linux-gnu-as", "-march=r3000", "-mno-shared", "-EL", "-o",
         (dir / "rom.o").string(), src.string()},
        {"mipsel-linux-gnu-ld", "-EL", "-nostdlib", "-Ttext=0xBFC00000", "-e", "0xBFC00000", "-o",
         (dir / "rom.elf").string(), (dir / "rom.o").string()},
        {"mipsel-linux-gnu-objcopy", "-O", "binary", "-j", ".text", (dir / "rom.elf").string(),
         (dir / "rom.bin").string()},
    };
    for (const auto& step : steps) {
        const RunResult r = run_program(step, {}, dir.path());
        if (r.code != 0) {
            ADD_FAILURE() << step[0] << " failed (" << r.code << "):\n"
                          << r.err << "\nsource:\n"
                          << source;
            return {};
        }
    }
    const std::string bytes = read_text(dir / "rom.bin");
    if (bytes.size() > size) {
        ADD_FAILURE() << "assembled code is larger than the image";
        return {};
    }
    std::vector<uint8_t> rom(bytes.begin(), bytes.end());
    rom.resize(size, 0);
    return rom;
}

inline void write_rom(const fs::path& path, const std::vector<uint8_t>& rom) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
}

// A model with the given copy windows and install slots; the profile path only names errors.
inline ZandrelV4::BiosAddressModel make_model(std::vector<ZandrelV4::BiosAddrCopy> copies = {},
                                              std::vector<ZandrelV4::BiosInstallSlot> slots = {}) {
    ZandrelV4::BiosConfig cfg;
    cfg.config_path = "/test/profile.toml";
    cfg.load_address = 0xBFC00000u;
    cfg.text_size = 0x80000u;
    cfg.copies = std::move(copies);
    cfg.install_slots = std::move(slots);
    return ZandrelV4::BiosAddressModel::from_config(cfg);
}

// The kernel-style window used by several tests: ROM 0x1FC10000..0x1FC10400 runs at 0x80000500.
inline ZandrelV4::BiosAddrCopy kernel_window() {
    ZandrelV4::BiosAddrCopy c;
    c.name = "kernel";
    c.rom_lo = 0x1FC10000u;
    c.rom_hi = 0x1FC10400u;
    c.ram_lo = 0x500u;
    c.runtime_base = 0x80000500u;
    c.ram_keyed = true;
    return c;
}

}  // namespace bios_test
