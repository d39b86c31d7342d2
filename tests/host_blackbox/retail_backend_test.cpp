// The SCPH-1001 backend slot run from outside: psx-runtime-retailtest holds a retail stand-in (the
// open BIOS ROM with the SCPH-1001 CRC-32 forced into its padding, recompiled as SCPH-1001), so a
// user's dump is recognised by size and CRC, activated and booted; a changed byte is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;
using blackbox::describe;
using blackbox::first_missing_in_order;
using blackbox::k_demo_end;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::write_file;

namespace {

#if defined(ZANDREL_RETAILTEST_PROGRAM) && defined(ZANDREL_RETAIL_STANDIN_ROM)
const std::string k_program = ZANDREL_RETAILTEST_PROGRAM;
const std::string k_standin = ZANDREL_RETAIL_STANDIN_ROM;
#else
const std::string k_program;
const std::string k_standin;
#endif

#define REQUIRE_RETAIL_PROGRAM()                                                                \
    if (k_program.empty())                                                                      \
    GTEST_SKIP() << "the retail stand-in program is not part of this build (no cross compiler " \
                    "or no demo)"

constexpr uint32_t kScph1001Crc = 0x37157331u;
const char* const kOnRetail = "  image=SCPH-1001\n";
const char* const kOnOpenBios = "  image=OpenBIOS\n";

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

void forbid_open_bios(const ProgramCopy& copy) {
    write_file(copy.dir() / "game.toml",
               read_file(copy.dir() / "game.toml") + "\n[runtime]\nopenbios = false\n");
}

}  // namespace

// The stand-in is the bundled open BIOS with only its last four bytes (zero padding) rewritten,
// carrying the SCPH-1001 size and CRC.
TEST(RetailBackend, StandInIsTheOpenBiosWithItsPaddingForged) {
    REQUIRE_RETAIL_PROGRAM();
    const std::string standin = read_file(k_standin);
    const std::string open = read_file(fs::path(k_program).parent_path() / "bios" / "openbios.bin");
    ASSERT_EQ(standin.size(), 524288u);
    ASSERT_EQ(open.size(), standin.size());
    EXPECT_EQ(crc32_of(standin), kScph1001Crc);
    EXPECT_EQ(standin.compare(0, standin.size() - 4, open, 0, open.size() - 4), 0);
    EXPECT_EQ(open.substr(open.size() - 4), std::string(4, '\0'));
}

// --bios naming the dump under any name and folder: matched by size and CRC, activated as the
// SCPH-1001 backend, and the demo runs to its end on it, also for a game that forbids the open
// BIOS (so no fallback can hide a refusal).
TEST(RetailBackend, DumpUnderAnyNameBootsTheDemoOnItsBackend) {
    REQUIRE_RETAIL_PROGRAM();
    struct Case {
        const char* rel;
        bool open_bios_allowed;
    };
    const Case cases[] = {{"my-bios.rom", true}, {"dumps/console bios.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        ProgramCopy copy(k_program, true, true);
        if (!c.open_bios_allowed) forbid_open_bios(copy);
        const fs::path dump = copy.dir() / c.rel;
        fs::create_directories(dump.parent_path());
        fs::copy_file(k_standin, dump);
        const RunResult r = copy.run({"--headless", "--bios", dump.string()});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const std::vector<std::string> out_lines = {
            "zandrel runtime: loading BIOS from " + dump.string() + "\n", kOnRetail,
            "zandrel runtime: executing from PC=0xBFC00000\n",
            "zandrel runtime: execution completed"};
        EXPECT_EQ(first_missing_in_order(r.out, out_lines), out_lines.size()) << describe(r);
        EXPECT_EQ(r.err.find("BIOS Mismatch"), std::string::npos) << describe(r);
        EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
    }
}

// Without --bios the program boots what the bios.cfg sidecar names; with no sidecar a dump lying
// at bios/SCPH1001.BIN is not looked for (finding it is the launcher's job): the open BIOS boots,
// or, when the game forbids it, start-up asks for a BIOS listing the SCPH-1001 image and stops.
TEST(RetailBackend, WithoutBiosArgumentOnlyTheSidecarSelectsTheDump) {
    REQUIRE_RETAIL_PROGRAM();
    struct Case {
        const char* sidecar;  // null: no bios.cfg
        bool open_bios_allowed;
        int exit_code;
        std::vector<std::string> out_lines;
        std::vector<std::string> err_lines;
    };
    const Case cases[] = {
        {"bios/SCPH1001.BIN\n", false, 0, {"/bios/SCPH1001.BIN\n", kOnRetail}, {"demo: end"}},
        {nullptr, true, 0, {"/bios/openbios.bin\n", kOnOpenBios}, {"demo: end"}},
        {nullptr,
         false,
         1,
         {},
         {"This build requires the exact image it was compiled from: SCPH-1001 (512 KB). ",
          "zandrel: headless — cannot prompt for 'Zandrel Demo — Step 1 of 2: select PlayStation "
          "BIOS "
          "(SCPH-1001 (512 KB))'.\n",
          "zandrel: no BIOS selected; exiting.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sidecar ? "bios.cfg" : "no bios.cfg") +
                     (c.open_bios_allowed ? "" : ", open BIOS forbidden"));
        ProgramCopy copy(k_program, true, true);
        if (!c.open_bios_allowed) forbid_open_bios(copy);
        fs::copy_file(k_standin, copy.dir() / "bios" / "SCPH1001.BIN");
        if (c.sidecar) write_file(copy.dir() / "bios.cfg", c.sidecar);
        const RunResult r = copy.run({"--headless"});
        ASSERT_EQ(r.exit_code, c.exit_code) << describe(r);
        EXPECT_EQ(first_missing_in_order(r.out, c.out_lines), c.out_lines.size()) << describe(r);
        EXPECT_EQ(first_missing_in_order(r.err, c.err_lines), c.err_lines.size()) << describe(r);
        EXPECT_EQ(r.err.find("adopted retail BIOS"), std::string::npos) << describe(r);
        EXPECT_EQ(fs::exists(copy.dir() / "bios.cfg"), c.sidecar != nullptr);
        if (c.exit_code != 0) {
            EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
        }
    }
}

// One changed byte, even in padding no code reads, breaks the CRC: the dump is refused with its
// size and CRC and the accepted image named; the open BIOS boots when the game allows it, else
// start-up stops.
TEST(RetailBackend, ChangedByteIsRefusedByCrc) {
    REQUIRE_RETAIL_PROGRAM();
    std::string image = read_file(k_standin);
    ASSERT_EQ(image.size(), 524288u);
    image[0x40000] = static_cast<char>(image[0x40000] ^ 0x01);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", crc32_of(image));
    const std::string refusal = std::string("BIOS Mismatch: That BIOS (524288 bytes, CRC32 ") +
                                crc +
                                ") is not an image this build was compiled from.\n\nThis build "
                                "accepts: SCPH-1001 (512 KB)\n";
    for (const bool open_bios_allowed : {true, false}) {
        SCOPED_TRACE(open_bios_allowed ? "open BIOS allowed" : "open BIOS forbidden");
        ProgramCopy copy(k_program, true, true);
        if (!open_bios_allowed) forbid_open_bios(copy);
        write_file(copy.dir() / "SCPH1001.BIN", image);
        const RunResult r = copy.run({"--headless", "--bios", "SCPH1001.BIN"});
        EXPECT_NE(r.err.find(refusal), std::string::npos) << describe(r);
        if (open_bios_allowed) {
            ASSERT_EQ(r.exit_code, 0) << describe(r);
            const std::vector<std::string> out_lines = {"/bios/openbios.bin\n", kOnOpenBios};
            EXPECT_EQ(first_missing_in_order(r.out, out_lines), out_lines.size()) << describe(r);
            EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
        } else {
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            EXPECT_NE(r.err.find("zandrel: no BIOS selected; exiting.\n"), std::string::npos)
                << describe(r);
            EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << describe(r);
        }
    }
}
