// BIOS backend records: the image checksums, the C string of the image id, the kernel-body rows
// and their window rules, and psx_bios_backend.h itself (field order, C++ and every C compiler).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "backend_records.h"
#include "emit_test_support.h"
#include "../../runtime/core/exec/psx_bios_backend.h"

namespace {

using namespace ZandrelV4;
using namespace ZandrelV4::emit_detail;

}  // namespace

TEST(BackendRecords, ChecksumsCoverTheImageAsSpecified) {
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(bios_image_crc32(check), 0xCBF43926u);
    EXPECT_EQ(bios_image_crc32({}), 0u);
    // Words 0x34333231 and 0x38373635; the trailing '9' is left out of the sum.
    EXPECT_EQ(bios_image_wordsum(check), 0x34333231u + 0x38373635u);
    EXPECT_EQ(bios_image_wordsum({}), 0u);
}

TEST(BackendRecords, ImageIdBecomesAnEscapedCString) {
    EXPECT_EQ(c_string_literal("SCPH1001"), "\"SCPH1001\"");
    EXPECT_EQ(c_string_literal("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    // Octal escapes keep three digits so a following digit stays a digit; '?' cannot form trigraphs.
    EXPECT_EQ(c_string_literal(std::string("x\x01"
                                           "7?\?=",
                                           6)),
              "\"x\\0017\\077\\077=\"");
    EXPECT_EQ(c_string_literal("\xC3\xA9"), "\"\\303\\251\"");
}

TEST(BackendRecords, KernelBodyRowsKeepOnlyBodiesInsideTheWindow) {
    BiosAddrCopy k = bios_test::kernel_window();  // RAM [0x500, 0x900)
    k.kernel_bless = true;
    emit_test::EmitSetup setup(bios_test::make_model({k}));
    DiscoveryResult d;
    const auto fn = [](uint32_t entry, uint32_t end) {
        DiscoveredFunction f;
        f.entry_addr = entry;
        f.end_addr = end;
        return f;
    };
    d.functions = {fn(0xBFC10000u, 0xBFC1000Cu), fn(0xBFC10100u, 0xBFC10500u),
                   fn(0xBFC00000u, 0xBFC00010u)};
    const std::set<uint32_t> keys = {0x500u, 0x508u, 0x600u, 0x1FC00000u};
    const std::map<uint32_t, ContinuationLabel> cont = {{0x508u, {0xBFC10008u, 0x508u, 0x500u}}};
    const std::vector<KernelBodyRow> rows = kernel_body_rows(d, keys, cont);
    // 0x600's body ends beyond the window; the ROM key lies outside it.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, 0x500u);
    EXPECT_EQ(rows[0].lo, 0x500u);
    EXPECT_EQ(rows[0].hi, 0x510u);
    EXPECT_EQ(rows[1].key, 0x508u);
    EXPECT_EQ(rows[1].lo, 0x500u);
    EXPECT_EQ(rows[1].hi, 0x510u);

    emit_test::EmitSetup plain;  // no kernel-bless window: no rows
    EXPECT_TRUE(kernel_body_rows(d, keys, cont).empty());
}

TEST(BackendRecords, HeaderDeclaresTheFieldsInOrderForCAndCpp) {
    static_assert(offsetof(PsxBiosImageInfo, kbless_ram_lo) == 0);
    static_assert(offsetof(PsxBiosImageInfo, deliver_event_ret) == 16);
    static_assert(offsetof(PsxBiosImageInfo, wordsum) == 28);
    static_assert(offsetof(PsxBiosImageInfo, sha256) == 32);
    static_assert(offsetof(PsxBiosBackend, image) == 0);
    static_assert(offsetof(PsxBiosBackend, kernel_body_count) == 32);
    static_assert(offsetof(PsxBiosBackend, kernel_patch_range_count) == 48);
    static_assert(sizeof(PsxKernelBody) == 12 && sizeof(PsxKernelPatchRange) == 8 &&
                  sizeof(PsxNativeStub) == 12);
    bios_test::TempDir dir;
    const auto src = dir.write("uses_header.c",
                               "#include \"psx_bios_backend.h\"\n"
                               "static const PsxKernelPatchRange r[1] = {{ 1u, 2u }};\n"
                               "const PsxBiosBackend probe = { 0, 0, 0, 0, 0u, r, 0u };\n");
    for (const std::string& cc : emit_test::c_compilers()) {
        const bios_test::RunResult c = emit_test::compile_c(cc, src, dir / (cc + ".o"));
        EXPECT_EQ(c.code, 0) << cc << "\n" << c.out << c.err;
    }
}
