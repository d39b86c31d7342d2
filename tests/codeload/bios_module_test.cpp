// BIOS modules, the program side: known images, the cache path, and acquisition with a stand-in
// build script (a fake Python that prints prepared lines and exits with a prepared code), so the
// failure texts, the progress protocol and the argument vector can be seen without a compiler.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include "bios_registry.h"
#include "psx_bios_module.h"
#include "psx_crc32.h"
}

namespace fs = std::filesystem;

namespace {

const PsxBiosImageInfo k_bundled_image = {0,           0, 0,  0,          0, 524288u,
                                          0x11111111u, 0, "", "OPENBIOS", 1};
void no_dispatch(struct CPUState*, uint32_t) {}
void no_dispatch_call(struct CPUState*, uint32_t, uint32_t) {}
const PsxBiosBackend k_bundled = {
    &k_bundled_image, no_dispatch, no_dispatch_call, nullptr, 0, nullptr, 0};

// A 524288-byte image whose CRC-32 is the given one (the last four bytes chosen for it).
std::string forged_image(uint32_t crc) {
    std::string rom(524288, '\0');
    for (size_t i = 0; i < rom.size() - 4; ++i) rom[i] = static_cast<char>(i * 7);
    // The classic forge: the table indexes that lead to the wanted register are found backwards
    // from its top bytes, then each byte is chosen so that the forward step takes that index.
    static uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t reg = crc32_update(0xFFFFFFFFu, rom.data(), rom.size() - 4);
    uint32_t target = ~crc;
    uint8_t idx[4];
    for (int k = 3; k >= 0; --k) {
        for (uint32_t i = 0; i < 256; ++i)
            if ((table[i] >> 24) == (target >> 24)) {
                idx[k] = static_cast<uint8_t>(i);
                target = ((target ^ table[i]) << 8);
                break;
            }
    }
    // Forward: choose each byte so that the low byte of (reg ^ byte) is the index.
    for (int k = 0; k < 4; ++k) {
        const uint8_t b = static_cast<uint8_t>((reg ^ idx[k]) & 0xFF);
        rom[rom.size() - 4 + static_cast<size_t>(k)] = static_cast<char>(b);
        reg = table[(reg ^ b) & 0xFF] ^ (reg >> 8);
    }
    return rom;
}

class BiosModuleTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir tmp_{"bios_module"};
    const fs::path& root = tmp_.path();

    void SetUp() override { psx_bios_module_set_progress(nullptr, nullptr); }

    std::string write(const fs::path& p, const std::string& bytes, int mode = 0644) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        chmod(p.c_str(), static_cast<mode_t>(mode));
        return p.string();
    }

    // A toolchain whose "Python" prints the script's prepared lines and exits with its code.
    void toolchain(const std::string& lines, int code) {
        const fs::path t = root / "overlay_toolchain";
        write(t / "python" / "bin" / "python3",
              "#!/bin/sh\nprintf '%s' \"$(cat \"$1.lines\")\"\necho\necho \"args: $*\"\nexit $(cat "
              "\"$1.code\")\n",
              0755);
        write(t / "bios_module_build.py", "");
        write(t / "bios_module_build.py.lines", lines);
        write(t / "bios_module_build.py.code", std::to_string(code));
        write(t / "zandrel-bios", "");
        write(t / "compiler.txt", "/bin/true\n");
    }

    // A toolchain whose "build script" publishes the given module file at its --out path.
    void publishing_toolchain(const std::string& module) {
        const fs::path t = root / "overlay_toolchain";
        write(t / "python" / "bin" / "python3",
              "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = --out ]; then cp '" + module +
                  "' \"$2\" || exit 1; fi\n  shift\ndone\necho PSX_BIOS_MODULE_PUBLISHED\n",
              0755);
        write(t / "bios_module_build.py", "");
        write(t / "zandrel-bios", "");
        write(t / "compiler.txt", "/bin/true\n");
    }

    // Lays a fixture library at a module path as a new file, with the given mode.
    static void lay(const char* fixture, const std::string& path, int mode = 0644) {
        fs::create_directories(fs::path(path).parent_path());
        fs::remove(path);
        fs::copy_file(fixture, path);
        chmod(path.c_str(), static_cast<mode_t>(mode));
    }
};

TEST_F(BiosModuleTest, KnownImagesAndTheCachePath) {
    EXPECT_STREQ(psx_bios_module_known_id(0x8D8CB7E4u, 524288u), "SCPH-5501");
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288u), "SCPH-1001");
    EXPECT_EQ(psx_bios_module_known_id(0x8D8CB7E4u, 524289u), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 524288u), nullptr);
    char path[256];
    ASSERT_EQ(psx_bios_module_cache_path("/r", "SCPH5501", 0x8D8CB7E4u, path, sizeof path), 1);
    EXPECT_STREQ(path, "/r/cache/bios/linux-x64/bm2_be889571_f0/SCPH5501_8D8CB7E4.so");
    EXPECT_EQ(psx_bios_module_cache_path("/r", "SCPH5501", 1, path, 20), 0);
}

TEST_F(BiosModuleTest, AcquisitionFailuresNameTheirReason) {
    char error[256];
    const std::string dump = write(root / "dump.bin", forged_image(0x8D8CB7E4u));
    ASSERT_EQ(crc32_compute(forged_image(0x8D8CB7E4u).data(), 524288), 0x8D8CB7E4u);
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no bundled backend (setup host)");
    ASSERT_EQ(psx_bios_register(&k_bundled), 1);

    struct Case {
        std::string file;
        const char* text;
    };
    const Case cases[] = {
        {"", "cannot read the BIOS file"},
        {write(root / "other.bin", std::string(524288, 'x')),
         "no shipped profile matches this image (size/CRC)"},
        {write(root / "long.bin", forged_image(0x8D8CB7E4u) + "x"),
         "no shipped profile matches this image (size/CRC)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            psx_bios_module_acquire(c.file.empty() ? (root / "missing").c_str() : c.file.c_str(),
                                    root.c_str(), 1, error, sizeof error),
            nullptr);
        EXPECT_STREQ(error, c.text) << c.file;
    }
    // Not built and building not allowed: no folder is made.
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "not built yet");
    EXPECT_FALSE(fs::exists(root / "cache"));
    // Building allowed without a toolchain.
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no overlay toolchain beside the executable (or no compiler)");
    EXPECT_EQ(psx_bios_module_supported(root.c_str()), 0);

    // A script that fails, and one that claims success without writing the module.
    toolchain("dump: x", 3);
    EXPECT_EQ(psx_bios_module_supported(root.c_str()), 1);
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "bios_module_build.py exited 3 (see log above)");
    toolchain("PSX_BIOS_MODULE_PUBLISHED", 0);
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "builder reported success but wrote no module");
    EXPECT_TRUE(fs::is_directory(root / "cache" / "bios" / "linux-x64" / "bm2_be889571_f0"));

    // A cached file that is no module is rejected and deleted before a rebuild.
    write(root / "cache/bios/linux-x64/bm2_be889571_f0/SCPH5501_8D8CB7E4.so", "not a library");
    EXPECT_EQ(psx_bios_module_is_cached(dump.c_str(), root.c_str()), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SCPH5501_8D8CB7E4.so rejected: "), std::string::npos) << out;
    EXPECT_NE(out.find("(rebuilding)"), std::string::npos) << out;
    EXPECT_STREQ(error, "builder reported success but wrote no module");
    EXPECT_EQ(psx_bios_module_is_cached(dump.c_str(), root.c_str()), 0);
}

TEST_F(BiosModuleTest, BuildProgressIsClassifiedAndTheArgumentsArriveWhole) {
    ASSERT_EQ(psx_bios_register(&k_bundled), 1);
    const std::string dump =
        write(root / "my dump's \"copy\" $HOME.bin", forged_image(0x8D8CB7E4u));
    toolchain(
        "  compile: step\ndump: found image\r\nopcode 0x2F warning\nemit: x\nself-check: y\nother "
        "text\n"
        "PSX_BIOS_MODULE_PUBLISHED",
        1);
    std::vector<std::pair<std::string, float>> seen;
    psx_bios_module_set_progress(
        [](void* context, const char* text, float fraction) {
            static_cast<std::vector<std::pair<std::string, float>>*>(context)->emplace_back(
                text, fraction);
        },
        &seen);
    char error[256];
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    psx_bios_module_set_progress(nullptr, nullptr);
    const std::vector<std::pair<std::string, float>> want = {
        {"Starting the BIOS build…", 0.02f},
        {"Compiling the BIOS backend (this is the long step)…", 0.30f},
        {"dump: found image", 0.05f},
        {"Recompiling your BIOS image…", 0.15f},
        {"Checking the built backend…", 0.90f},
        {"other text", -1.0f},
        {"BIOS backend ready.", 1.0f},
    };
    ASSERT_GE(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].first, want[i].first) << i;
        EXPECT_FLOAT_EQ(seen[i].second, want[i].second) << i;
    }
    // The dump path reached the script as one argument, quotes, blanks and dollar sign intact.
    EXPECT_NE(out.find("--dump " + dump + " --toolchain"), std::string::npos) << out;
    EXPECT_NE(out.find("--compiler gcc --gcc /bin/true"), std::string::npos) << out;
}

// Each refusal of the module loader names its reason, closes the library and registers nothing; a
// cached module of another stamp is deleted and built again, and the rebuilt one is registered
// and then found in the registry without another build.
TEST_F(BiosModuleTest, LoadingChecksEachExportAndAStaleModuleIsRebuilt) {
    ASSERT_EQ(psx_bios_register(&k_bundled), 1);
    const uint32_t registered = psx_bios_registry_seeded_count();
    char path[512];
    ASSERT_EQ(psx_bios_module_cache_path(root.c_str(), "SCPH5501", 0x8D8CB7E4u, path, sizeof path),
              1);
    const std::string module = path;
    struct Case {
        const char* fixture;
        int mode;
        const char* text;
    };
    const Case cases[] = {
        {BIOS_MODULE_FIXTURE_ABI1, 0644, "ABI tag 00000001 != host 00000002"},
        {BIOS_MODULE_FIXTURE_STAMP, 0644, "codegen hash 12345678 != host be889571"},
        {BIOS_MODULE_FIXTURE_REFUSES, 0644, "module init refused the callback tables"},
        {BIOS_MODULE_FIXTURE_INCOMPLETE, 0644, "module descriptor incomplete"},
        {OVL_FIXTURE_GOOD, 0644, "not a BIOS module (exports missing)"},
        {BIOS_MODULE_FIXTURE_GOOD, 0664, "is not owned by this user or is writable by others"},
    };
    char error[256];
    for (const Case& c : cases) {
        lay(c.fixture, module, c.mode);
        EXPECT_EQ(psx_bios_module_load(module.c_str(), error, sizeof error), nullptr) << c.text;
        EXPECT_NE(std::string(error).find(c.text), std::string::npos) << error;
        EXPECT_EQ(psx_bios_registry_seeded_count(), registered);
    }
    const std::string elsewhere = (root / "SCPH5501_8D8CB7E4.so").string();
    lay(BIOS_MODULE_FIXTURE_GOOD, elsewhere);
    EXPECT_EQ(psx_bios_module_load(elsewhere.c_str(), error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("does not lie in a BIOS module cache"), std::string::npos)
        << error;

    lay(BIOS_MODULE_FIXTURE_STAMP, module);
    publishing_toolchain(BIOS_MODULE_FIXTURE_GOOD);
    const std::string dump = write(root / "dump.bin", forged_image(0x8D8CB7E4u));
    testing::internal::CaptureStdout();
    const PsxBiosBackend* built =
        psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(built, nullptr) << error << out;
    EXPECT_NE(out.find("rejected: codegen hash 12345678 != host be889571 (rebuilding)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("psx_bios_module: loaded " + module + " (SCPH-5501, CRC 8D8CB7E4)"),
              std::string::npos)
        << out;
    EXPECT_STREQ(built->image->image_id, "SCPH-5501");
    EXPECT_EQ(psx_bios_registry_seeded_count(), registered + 1);
    EXPECT_EQ(psx_bios_find("SCPH-5501"), built);
    // The same dump again: the registered backend answers; a failing build script is never run.
    toolchain("", 9);
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), built);
}

// The build script runs in a process group of its own that the watch is told about (the
// launcher's job registers it); a watch that ends the group at once (a launcher closing) makes
// the build fail promptly instead of waiting for the script. The SCPH-5552 image, which no other
// test registers, so the registry never answers in place of the script.
std::vector<int> s_watched;
TEST_F(BiosModuleTest, TheBuildScriptsGroupIsToldToTheWatchWhichMayEndIt) {
    ASSERT_EQ(psx_bios_register(&k_bundled), 1);
    const std::string dump = write(root / "dump.bin", forged_image(0xD786F0B9u));
    toolchain("dump: found image", 1);
    s_watched.clear();
    psx_bios_module_set_child_watch([](int pid) {
        s_watched.push_back(pid);
        if (pid > 0) EXPECT_EQ(getpgid(pid), pid) << "the script leads a group of its own";
        return 1;
    });
    char error[256];
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    ASSERT_EQ(s_watched.size(), 2u);
    EXPECT_GT(s_watched[0], 0);
    EXPECT_EQ(s_watched[1], 0) << "the watch hears that the script ended";

    // A script that would run for minutes, ended by the watch as it starts.
    write(root / "overlay_toolchain" / "python" / "bin" / "python3", "#!/bin/sh\nsleep 300\n",
          0755);
    psx_bios_module_set_child_watch([](int pid) {
        if (pid > 0) kill(-pid, SIGKILL);
        return 0;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(psx_bios_module_acquire(dump.c_str(), root.c_str(), 1, error, sizeof error), nullptr);
    testing::internal::GetCapturedStdout();
    psx_bios_module_set_child_watch(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
