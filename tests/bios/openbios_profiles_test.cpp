// The BIOS profiles this project ships or builds, read by the configuration library the two
// recompilers use: the retail SCPH-1001 profile and the generated open BIOS profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bios_address_model.h"
#include "bios_config.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;

namespace {

TEST(BiosProfiles, RetailProfileLoadsWithItsKernelAndShellWindows) {
    const BiosConfig cfg =
        load_bios_config(fs::path(ZANDREL_SOURCE_DIR) / "bios" / "SCPH1001.toml");
    EXPECT_EQ(cfg.id, "SCPH-1001");
    EXPECT_EQ(cfg.out_stem, "SCPH1001");
    EXPECT_FALSE(cfg.redistributable);
    EXPECT_EQ(cfg.shell_entry_phys, 0x00030000u);
    EXPECT_TRUE(fs::exists(cfg.seeds)) << cfg.seeds;
    EXPECT_EQ(cfg.out_dir.lexically_normal(),
              (fs::path(ZANDREL_SOURCE_DIR) / "generated").lexically_normal());
    const BiosAddressModel m = BiosAddressModel::from_config(cfg);
    EXPECT_EQ(m.kbless_ram_lo(), 0x500u);
    EXPECT_EQ(m.kbless_ram_hi(), 0x8500u);
    EXPECT_EQ(m.kbless_rom_off(), 0x10000u);
    EXPECT_EQ(m.normalize(0xBFC10000u), 0x500u) << "kernel code is keyed by its RAM copy";
    EXPECT_EQ(m.normalize(0x80030000u), 0x1FC18000u) << "shell code is keyed by its ROM bytes";
}

TEST(BiosProfiles, GeneratedOpenBiosProfileDescribesTheBuiltRom) {
    const fs::path profile = fs::path(ZANDREL_BINARY_DIR) / "bios" / "OpenBIOS.toml";
    std::ifstream toolchain(fs::path(ZANDREL_BINARY_DIR) / "guest" / "toolchain.txt");
    std::stringstream ss;
    ss << toolchain.rdbuf();
    if (ss.str() != "available\n") GTEST_SKIP() << "no MIPS cross compiler: the ROM is not built";
    const BiosConfig cfg = load_bios_config(profile);
    EXPECT_EQ(cfg.id, "OpenBIOS");
    EXPECT_EQ(cfg.out_stem, "OpenBIOS");
    EXPECT_TRUE(cfg.redistributable);
    EXPECT_EQ(cfg.rom, fs::path(ZANDREL_BINARY_DIR) / "bios" / "openbios.bin");
    EXPECT_EQ(cfg.sha256.size(), 64u);
    ASSERT_EQ(cfg.bios_vectors.size(), 3u);
    for (const auto& v : cfg.bios_vectors) {
        EXPECT_EQ(v.index_reg, 9);
        EXPECT_EQ(v.table_ram_addr & 0xFFFF0000u, 0x80000000u)
            << "tables live in the kernel's RAM copy";
    }
    // The kernel copy starts with the A0 table, at 0x200 where programs patch it.
    EXPECT_EQ(cfg.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(cfg.bios_vectors[0].table_ram_addr, 0x80000200u);
    const BiosAddressModel m = BiosAddressModel::from_config(cfg);
    EXPECT_EQ(m.kbless_ram_lo(), 0x200u);
    EXPECT_LE(m.kbless_ram_hi(), 0x10000u);
    EXPECT_EQ(m.kbless_rom_off(), 0x10000u);
    // Each table's ROM copy is where the kernel window maps its RAM address.
    for (const auto& v : cfg.bios_vectors)
        EXPECT_EQ(m.ram_alias_to_rom(v.table_ram_addr), v.table_rom_addr);
    EXPECT_TRUE(m.in_kbless(cfg.shell_entry_phys));
    EXPECT_TRUE(m.in_kbless(cfg.deliver_event_ret & 0x1FFFFFFFu));
}

}  // namespace
