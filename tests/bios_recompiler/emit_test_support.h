// Test support for the BIOS emitter: an address-model setup for the emitter and discovery, a
// one-call "discover and emit" over a ROM assembled in the test, and the compile-link-run of
// emitted C with every C compiler on PATH against the runtime headers and the machine core.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bios_emitter.h"
#include "bios_test_support.h"

namespace emit_test {

namespace fs = std::filesystem;
using bios_test::RunResult;

// Holds the model and profile the emitter and discovery read for the duration of a test.
struct EmitSetup {
    ZandrelV4::BiosAddressModel model;
    ZandrelV4::BiosConfig profile;

    explicit EmitSetup(ZandrelV4::BiosAddressModel m = bios_test::make_model())
        : model(std::move(m)) {
        profile.id = "TestBIOS";
        ZandrelV4::FunctionDiscovery::set_address_model(&model);
        ZandrelV4::FullFunctionEmitter::set_address_model(&model);
        ZandrelV4::FullFunctionEmitter::set_bios_profile(&profile);
    }
    ~EmitSetup() { ZandrelV4::FullFunctionEmitter::set_bios_profile(nullptr); }
};

inline std::vector<ZandrelV4::Seed> seeds_at(const std::vector<uint32_t>& addrs) {
    std::vector<ZandrelV4::Seed> seeds;
    for (uint32_t a : addrs) seeds.push_back({a, "test seed", ""});
    return seeds;
}

// Discovers the seeded functions and emits the image into dir.
inline ZandrelV4::EmissionSummary emit_rom(
    const std::vector<uint8_t>& rom, const std::vector<uint32_t>& seeds, const fs::path& dir,
    const std::string& stem, const std::vector<ZandrelV4::BiosVectorTable>& vectors = {},
    const std::vector<ZandrelV4::BiosAlias>& aliases = {},
    const std::vector<ZandrelV4::BiosSegmentVariantSeed>& variants = {}) {
    const ZandrelV4::DiscoveryResult d = ZandrelV4::FunctionDiscovery::discover(
        rom, ZandrelV4::kBiosRomLo, ZandrelV4::kBiosRomHi, seeds_at(seeds));
    return ZandrelV4::FullFunctionEmitter::emit(rom, ZandrelV4::kBiosRomLo, ZandrelV4::kBiosRomHi,
                                                d, std::string(64, 'a'), dir.string(), stem,
                                                vectors, aliases, variants);
}

inline bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string p(path);
    for (size_t start = 0; start <= p.size();) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (::access((fs::path(p.substr(start, end - start)) / tool).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

inline std::vector<std::string> c_compilers() {
    std::vector<std::string> found;
    for (const char* cc : {"gcc", "clang", "tcc"})
        if (on_path(cc)) found.push_back(cc);
    return found;
}

inline bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

inline std::vector<std::string> include_flags() {
    const fs::path src(ZANDREL_SOURCE_DIR);
    return {"-I", ZANDREL_RUNTIME_CORE_DIR,        "-I", (src / "runtime/codeload").string(),
            "-I", (src / "runtime/seams").string()};
}

// Compiles one C file to an object with cc. Everything generated code relies on must be
// declared: implicit declarations, pointer and integer mismatches and ISO violations (such
// as zero-length arrays) are errors; unused labels and variables are by design.
inline RunResult compile_c(const std::string& cc, const fs::path& source, const fs::path& object,
                           const std::vector<std::string>& defines = {
                               "-DPSX_ENABLE_BLOCK_CYCLES"}) {
    std::vector<std::string> argv = {cc, "-c", source.string(), "-o", object.string()};
    for (const std::string& d : defines) argv.push_back(d);
    for (const std::string& f : include_flags()) argv.push_back(f);
    if (cc != "tcc") {
        for (const char* f :
             {"-std=c99", "-pedantic-errors", "-Wall", "-Werror", "-Wno-unused-label",
              "-Wno-unused-variable", "-Wno-unused-but-set-variable", "-Wno-unused-function",
              "-Wno-unused-const-variable", "-Wno-unknown-warning-option"})
            argv.push_back(f);
    } else {
        argv.push_back("-Werror");
    }
    return bios_test::run_program(argv, {}, object.parent_path());
}

// A CMake cache entry of the build tree (empty when absent).
inline std::string cache_entry(const std::string& key) {
    const std::string text = bios_test::read_text(fs::path(ZANDREL_BINARY_DIR) / "CMakeCache.txt");
    for (size_t at = 0; (at = text.find(key + ":", at)) != std::string::npos; ++at) {
        if (at != 0 && text[at - 1] != '\n') continue;
        const size_t eq = text.find('=', at);
        const size_t end = text.find('\n', eq);
        return text.substr(eq + 1, end - eq - 1);
    }
    return {};
}

// The static libraries of the machine core and of the subsystems it calls, as the build tree
// holds them (ZANDREL_CORE_LINK_LIBS, a ';'-separated list, takes precedence when defined).
inline std::vector<std::string> core_link_libraries() {
    std::vector<std::string> libs;
#ifdef ZANDREL_CORE_LINK_LIBS
    const std::string list = ZANDREL_CORE_LINK_LIBS;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) libs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
#else
    const fs::path bin(ZANDREL_BINARY_DIR);
    for (const char* lib :
         {"runtime/core/libpsx_core.a", "runtime/gpu/libpsx_gpu.a",
          "runtime/devices/libpsx_devices.a", "runtime/codeload/libpsx_codeload.a",
          "runtime/disc/libpsx_disc.a", "runtime/disc/libpsx_checksums.a",
          "runtime/state/libpsx_state.a", "runtime/debug/libpsx_debug.a",
          "runtime/mods/runtime/libpsx_mod_runtime.a", "runtime/mods/libpsx_mods.a",
          // The atomic file writer and the user-file reader the runtime writes and reads with.
          "common/config/libzandrel_file_io.a",
          // BIOS code has no game dispatch file: the stand-in's archive gives one.
          "runtime/core/libpsx_seam_codegen_archive.a"})
        if (fs::exists(bin / lib)) libs.push_back((bin / lib).string());
    if (fs::exists(bin / "runtime/mods/libpsx_mods.a")) libs.push_back("-lfmt");
    if (fs::exists(bin / "runtime/disc/libpsx_disc.a")) {
        const std::string chdr = cache_entry("ZANDREL_LIBCHDR_LIBRARY");
        if (!chdr.empty()) libs.push_back(chdr);
    }
#endif
    return libs;
}

// Links objects with the machine core (and the subsystems it calls) into an executable. The
// archives depend on each other both ways: one group holds them all.
inline RunResult link_with_core(const std::vector<fs::path>& objects, const fs::path& exe) {
    std::vector<std::string> argv = {"c++"};
    for (const fs::path& o : objects) argv.push_back(o.string());
    argv.push_back("-Wl,--start-group");
    for (const std::string& lib : core_link_libraries()) {
        argv.push_back(lib);
        if (lib.size() > 3 && lib.compare(lib.size() - 3, 3, ".so") == 0)
            argv.push_back("-Wl,-rpath," + fs::path(lib).parent_path().string());
    }
    argv.push_back("-Wl,--end-group");
    for (const char* f : {"-pthread", "-ldl", "-lm", "-lz"}) argv.push_back(f);
    argv.push_back("-o");
    argv.push_back(exe.string());
    if (sanitized_build()) argv.push_back("-fsanitize=address,undefined");
    return bios_test::run_program(argv, {}, exe.parent_path());
}

inline bool core_library_built() {
    return fs::exists(fs::path(ZANDREL_BINARY_DIR) / "runtime/core/libpsx_core.a");
}

// Compiles T_full.c, T_dispatch.c and harness.c of dir with each C compiler on PATH, links every
// set with the machine core, runs it on dir/rom.bin and expects exit 0 and the given output.
inline void expect_harness_prints(const fs::path& dir, const std::string& expected) {
    for (const std::string& cc : c_compilers()) {
        SCOPED_TRACE(cc);
        std::vector<fs::path> objects;
        for (const char* name : {"T_full.c", "T_dispatch.c", "harness.c"}) {
            const fs::path obj = dir / (cc + "_" + name + ".o");
            const bios_test::RunResult c = compile_c(cc, dir / name, obj);
            ASSERT_EQ(c.code, 0) << name << "\n" << c.out << c.err;
            objects.push_back(obj);
        }
        const fs::path exe = dir / ("run_" + cc);
        const bios_test::RunResult l = link_with_core(objects, exe);
        ASSERT_EQ(l.code, 0) << l.out << l.err;
        const bios_test::RunResult r =
            bios_test::run_program({exe.string(), (dir / "rom.bin").string()}, dir, dir);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, expected) << r.err;
    }
}

}  // namespace emit_test
