// The image source file and the emission as a whole: skipped functions become stubs with a
// dispatch row and a JSON entry, stale lists are removed, a second run rewrites nothing, an
// empty discovery still compiles, and unusable stems, folders and install slots are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "emit_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace ZandrelV4;

// f0 calls f1 (a BLTZAL the strict translator refuses sits in f1) and jumps into the middle
// of f2; f2 returns; f3 has a jump in a delay slot, which takes over from the first jump.
const char* const k_rom_source = R"(
.org 0x100
f0:
    jal   f1
    nop
    j     f2_mid
    nop
.org 0x200
f1:
    bltzal $a0, 1f
    nop
1:  jr    $ra
    nop
.org 0x300
f2:
    addiu $v0, $zero, 1
f2_mid:
    addiu $v0, $v0, 2
    jr    $ra
    nop
.org 0x400
f3:
    j     f2
    j     f2
    nop
.org 0x480
)";

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
}

}  // namespace

TEST(ImageFile, SkippedFunctionsGetBodiesRowsAndAnEscapedList) {
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_rom_source);
    ASSERT_FALSE(rom.empty());
    emit_test::EmitSetup setup;
    // A list left by an earlier run of this stem that no longer applies.
    dir.write("T_interpreted_functions.json", "[\n]\n");
    const EmissionSummary sum =
        emit_test::emit_rom(rom, {0xBFC00100u, 0xBFC00300u, 0xBFC00400u}, dir.path(), "T");
    EXPECT_EQ(sum.emitted, 3u);
    EXPECT_EQ(sum.skipped, 1u);
    EXPECT_EQ(sum.interpreted, 0u);
    // Four bodies (f1's with its refused word raising the reserved-instruction exception) and
    // two continuation wrappers: the return point of f0's call and the point inside f2 that f0
    // jumps to.
    EXPECT_EQ(sum.dispatch_entries, 6u);
    ASSERT_EQ(sum.skipped_functions.size(), 1u);
    EXPECT_EQ(sum.skipped_functions[0].first, 0xBFC00200u);

    const std::string full = bios_test::read_text(dir / "T_full.c");
    EXPECT_NE(full.find(" * Functions: 4\n"), std::string::npos);
    EXPECT_EQ(full.find("psx_unknown_dispatch(cpu, 0x"), std::string::npos);
    EXPECT_NE(full.find("void T_func_1FC00400(CPUState* cpu) {\n"), std::string::npos);
    EXPECT_NE(full.find("        cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFF83u) | 0x28u;\n"),
              std::string::npos);
    EXPECT_NE(full.find("/* --- 2 continuation wrappers for jal/jalr return routing --- */"),
              std::string::npos);
    EXPECT_NE(full.find("void T_func_1FC00100_cont_BFC00108(CPUState* cpu) {"), std::string::npos);
    EXPECT_NE(full.find("void T_func_1FC00300_cont_BFC00304(CPUState* cpu) {\n    cpu->pc = "
                        "0xBFC00304u;\n    T_func_1FC00300(cpu);\n}"),
              std::string::npos);
    const std::string list = bios_test::read_text(dir / "T_skipped_functions.json");
    EXPECT_EQ(list.rfind("[\n  {\"address\": \"0xBFC00200\", \"reason\": \"addr=0xBFC00200 "
                         "raw=0x04900001 opcode=0x01: REGIMM rt 0x10",
                         0),
              0u)
        << list;
    EXPECT_EQ(list.substr(list.size() - 5), "\"}\n]\n");
    EXPECT_FALSE(fs::exists(dir / "T_interpreted_functions.json"));

    // A second run with the same input rewrites nothing.
    const struct stat before_full = stat_of(dir / "T_full.c"),
                      before_dispatch = stat_of(dir / "T_dispatch.c");
    ::usleep(20000);
    emit_test::emit_rom(rom, {0xBFC00100u, 0xBFC00300u, 0xBFC00400u}, dir.path(), "T");
    EXPECT_EQ(stat_of(dir / "T_full.c").st_mtim.tv_nsec, before_full.st_mtim.tv_nsec);
    EXPECT_EQ(stat_of(dir / "T_dispatch.c").st_mtim.tv_nsec, before_dispatch.st_mtim.tv_nsec);
}

TEST(ImageFile, EmptyDiscoveryCompilesWithoutZeroLengthArrays) {
    bios_test::TempDir dir;
    emit_test::EmitSetup setup;
    const std::vector<uint8_t> rom(0x80000, 0);
    DiscoveryResult none;
    const EmissionSummary sum =
        FullFunctionEmitter::emit(rom, kBiosRomLo, kBiosRomHi, none, std::string(64, '0'),
                                  dir.path().string(), "Empty", {}, {}, {});
    EXPECT_EQ(sum.dispatch_entries, 0u);
    const std::string d = bios_test::read_text(dir / "Empty_dispatch.c");
    EXPECT_NE(d.find("static const DispatchEntry dispatch_table[1] = {\n    { 0u, 0 },\n};"),
              std::string::npos);
    EXPECT_NE(d.find("int lo = 0, hi = 0 - 1;"), std::string::npos);
    EXPECT_NE(d.find("static const PsxKernelBody Empty_psx_bios_kernel_bodies[1] = {\n    { 0u, "
                     "0u, 0u },\n};\n"
                     "enum { Empty_psx_bios_kernel_body_count = 0u };"),
              std::string::npos);
    EXPECT_EQ(d.find("[0]"), std::string::npos);
    for (const std::string& cc : emit_test::c_compilers()) {
        for (const char* name : {"Empty_full.c", "Empty_dispatch.c"}) {
            const bios_test::RunResult c =
                emit_test::compile_c(cc, dir / name, dir / (cc + name + ".o"));
            EXPECT_EQ(c.code, 0) << cc << " " << name << "\n" << c.out << c.err;
        }
    }
}

TEST(ImageFile, UnusableStemFolderOrInstallSlotIsRefused) {
    bios_test::TempDir dir;
    emit_test::EmitSetup setup;
    const std::vector<uint8_t> rom(0x80000, 0);
    DiscoveryResult none;
    for (const char* stem : {"", "9lives", "Open BIOS", "../x", "a-b"}) {
        try {
            FullFunctionEmitter::emit(rom, kBiosRomLo, kBiosRomHi, none, "", dir.path().string(),
                                      stem, {}, {}, {});
            ADD_FAILURE() << "stem accepted: " << stem;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(
                          std::string("output stem \"") + stem + "\" is not a C identifier", 0),
                      0u)
                << e.what();
        }
    }
    const fs::path blocker = dir.write("file", "x");
    try {
        FullFunctionEmitter::emit(rom, kBiosRomLo, kBiosRomHi, none, "", (blocker / "sub").string(),
                                  "T", {}, {}, {});
        ADD_FAILURE() << "folder under a file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "cannot create out_dir " + (blocker / "sub").string() + ": ", 0),
                  0u)
            << e.what();
    }

    // An install slot over a function entry.
    BiosInstallSlot slot;
    slot.ram_addr = 0x500u;
    slot.len = 8u;
    emit_test::EmitSetup kernel(bios_test::make_model({bios_test::kernel_window()}, {slot}));
    const std::vector<uint8_t> code =
        bios_test::assemble_rom(".org 0x10000\n    jr $ra\n    nop\n");
    try {
        emit_test::emit_rom(code, {0xBFC10000u}, dir / "slot", "T");
        ADD_FAILURE() << "install slot over an entry accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "install-slot range covers the function entry at RAM 0x00000500: a declared range may "
            "only cover words the "
            "guest patches, never a dispatch entry. Narrow the range in the BIOS profile.");
    }
    EXPECT_FALSE(fs::exists(dir / "slot" / "T_full.c"));
}
