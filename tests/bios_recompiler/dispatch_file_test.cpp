// The dispatch file and backend records of an image with a kernel copy window (kernel-bless),
// an install slot, aliases and vector tables: the text's tables and records, and the whole
// image compiled with gcc, clang and tcc, linked with the core and dispatched through the
// exported backend record.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "backend_records.h"
#include "emit_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace ZandrelV4;

const char* const k_rom_source = R"(
.org 0x0
reset:
    jr    $ra
    nop
.org 0x10000
k_add:
    jr    $ra
    addiu $v0, $a0, 1
.org 0x10040
k_slot:
    addiu $v0, $zero, 5
    addiu $v0, $v0, 1
    jr    $ra
    nop
.org 0x10100
vec_table:
    .word 0x80000500, 0, 0xBFC00FF0
.org 0x10200
)";

BiosAddressModel kernel_model() {
    BiosAddrCopy k = bios_test::kernel_window();
    k.kernel_bless = true;
    BiosInstallSlot slot;
    slot.ram_addr = 0x544u;
    slot.len = 4u;
    slot.resume = BiosSlotResume::Fallthrough;
    return bios_test::make_model({k}, {slot});
}

std::vector<BiosVectorTable> vectors() {
    BiosVectorTable b;
    b.ram_addr = 0xB0u;
    b.index_reg = 9;
    b.table_rom_addr = 0xBFC10100u;
    b.table_count = 3;
    b.table_ram_addr = 0x600u;
    // A count whose byte length wraps in 32 bits must still be seen as out of range.
    BiosVectorTable c;
    c.ram_addr = 0xC0u;
    c.index_reg = 9;
    c.table_rom_addr = 0xBFC7FFF0u;
    c.table_count = 0x40000001;
    return {b, c};
}

// The first alias lies outside the kernel window, where a static hit needs no kernel bless.
const std::vector<BiosAlias> k_aliases = {{0xA00u, 0x500u}, {0x700u, 0x12345678u}};

// dispatch_table's row addresses, in text order.
std::vector<uint32_t> dispatch_rows(const std::string& text) {
    std::vector<uint32_t> rows;
    size_t at = text.find("static const DispatchEntry dispatch_table[");
    const size_t end = text.find("};", at);
    while ((at = text.find("    { 0x", at)) != std::string::npos && at < end) {
        rows.push_back(static_cast<uint32_t>(std::stoul(text.substr(at + 8, 8), nullptr, 16)));
        at += 8;
    }
    return rows;
}

const char* const k_harness = R"(#include <stdio.h>
#include "cpu_state.h"
#include "bios_registry.h"
#include "interrupts.h"
#include "psx_bios_backend.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "root_counters.h"

extern const PsxBiosBackend T_psx_bios_backend;

static CPUState cpu;

static uint32_t call(uint32_t addr, uint32_t a0, uint32_t t1) {
    cpu.gpr[4] = a0;
    cpu.gpr[9] = t1;
    cpu.gpr[29] = 0x80001800u;
    cpu.gpr[31] = 0x80007F00u;
    cpu.gpr[2] = 0;
    T_psx_bios_backend.dispatch_call(&cpu, addr, 0x80007F00u);
    return cpu.gpr[2];
}

int main(int argc, char** argv) {
    uint32_t i;
    const PsxBiosImageInfo* im = T_psx_bios_backend.image;
    if (argc < 2) return 2;
    memory_init(argv[1]);
    /* As start-up does: the image's kernel tables become the active ones. */
    psx_bios_activate(&T_psx_bios_backend);
    interrupts_init();
    timers_init();
    psx_cycles_reset_for_boot();
    psx_cpu_state_reset_for_boot(&cpu);
    /* The boot-time kernel copy the compiled kernel bodies stand for. */
    for (i = 0; i < 0x400u; i += 4u) psx_host_write_word(0x80000500u + i, psx_read_word(0xBFC10000u + i));
    printf("vector=%u alias=%u slot=%u\n", call(0xB0u, 41u, 0u), call(0x80000A00u, 7u, 0u), call(0x80000540u, 0u, 0u));
    psx_host_write_word(0x80000604u, 0x80000500u);
    printf("live-table=%u\n", call(0xB0u, 99u, 1u));
    printf("image %08X %08X %08X %08X %08X %u %08X %08X %s %s %d\n", im->kbless_ram_lo, im->kbless_ram_hi,
           im->kbless_rom_off, im->shell_entry_phys, im->deliver_event_ret, im->size, im->crc32, im->wordsum,
           im->sha256, im->image_id, im->image_bundled);
    printf("tables %u %u %08X-%08X %u\n", T_psx_bios_backend.kernel_body_count, T_psx_bios_backend.kernel_patch_range_count,
           T_psx_bios_backend.kernel_patch_ranges[0].lo, T_psx_bios_backend.kernel_patch_ranges[0].hi,
           T_psx_bios_backend.kernel_bodies[0].key);
    return 0;
}
)";

}  // namespace

TEST(DispatchFile, KernelImageTablesRecordsAndDispatchThroughTheBackend) {
    ASSERT_TRUE(emit_test::core_library_built()) << "build the psx_core and psx_gpu targets first";
    bios_test::TempDir dir;
    const std::vector<uint8_t> rom = bios_test::assemble_rom(k_rom_source);
    ASSERT_FALSE(rom.empty());
    bios_test::write_rom(dir / "rom.bin", rom);
    emit_test::EmitSetup setup(kernel_model());
    setup.profile.id = "Test \"BIOS\" ?\?=";
    setup.profile.redistributable = true;
    setup.profile.shell_entry_phys = 0x30000u;
    setup.profile.deliver_event_ret = 0x1234u;
    const EmissionSummary sum = emit_test::emit_rom(rom, {0xBFC00000u, 0xBFC10000u, 0xBFC10040u},
                                                    dir.path(), "T", vectors(), k_aliases);
    EXPECT_EQ(sum.emitted, 3u);
    // Three bodies and the resume point after the install slot.
    EXPECT_EQ(sum.dispatch_entries, 4u);

    const std::string d = bios_test::read_text(dir / "T_dispatch.c");
    for (const char* expected : {
             "/* BIOS fixed alias: 0x00000A00 -> T_func_00000500 */\n"
             "static void bios_alias_00000A00(CPUState* cpu) { T_func_00000500(cpu); }\n",
             "/* bios_alias 0x00000700 -> 0x12345678: target not in dispatch table, skipped */\n",
             "    switch (cpu->gpr[9]) {\n        case 0x00: T_func_00000500(cpu); return;\n"
             "        /* case 0x02: T_func_1FC00FF0 \xE2\x80\x94 not in dispatch table, skipped "
             "*/\n    }\n",
             "        uint32_t target = cpu->read_word(0x00000600u + (uint32_t)cpu->gpr[9] * "
             "4u);\n",
             "static const PsxKernelBody T_psx_bios_kernel_bodies[3] = {\n"
             "    { 0x00000500u, 0x00000500u, 0x00000508u },\n"
             "    { 0x00000540u, 0x00000540u, 0x00000550u },\n"
             "    { 0x00000548u, 0x00000540u, 0x00000550u },\n};\n",
             "static const PsxKernelPatchRange T_psx_bios_kernel_patch_ranges[1] = {\n    { "
             "0x00000544u, 0x00000548u },\n};\n"
             "enum { T_psx_bios_kernel_patch_range_count = 1u };\n",
             "    0x00000500u, 0x00000900u, 0x00010000u,  /* kbless lo/hi/rom_off */\n",
             "    \"Test \\\"BIOS\\\" \\077\\077=\",\n",
             "                if (phys - 0x500u < 0x400u &&\n",
             "const PsxBiosBackend T_psx_bios_backend = {\n    &T_psx_bios_image,\n",
         })
        EXPECT_NE(d.find(expected), std::string::npos) << expected;
    EXPECT_EQ(d.find("bios_vec_C0"), std::string::npos);
    const std::vector<uint32_t> rows = dispatch_rows(d);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0xB0u, 0x500u, 0x540u, 0x548u, 0xA00u, 0x1FC00000u}));
    EXPECT_NE(d.find("int lo = 0, hi = 6 - 1;"), std::string::npos);

    const std::string full = bios_test::read_text(dir / "T_full.c");
    EXPECT_NE(full.find("if (cpu->read_word(0x00000544u) != 0x24420001u) {"), std::string::npos);
    EXPECT_NE(
        full.find(
            "void T_func_00000540_cont_BFC10048(CPUState* cpu) {\n    cpu->pc = 0xBFC10048u;\n"),
        std::string::npos);

    const fs::path harness = dir.write("harness.c", k_harness);
    const std::string expected = "vector=42 alias=8 slot=6\nlive-table=100\n" +
                                 fmt::format(
                                     "image 00000500 00000900 00010000 00030000 00001234 524288 "
                                     "{:08X} {:08X} {} Test \"BIOS\" ?\?= 1\n",
                                     emit_detail::bios_image_crc32(rom),
                                     emit_detail::bios_image_wordsum(rom), std::string(64, 'a')) +
                                 "tables 3 1 00000544-00000548 1280\n";
    emit_test::expect_harness_prints(dir.path(), expected);
}
