// BIOS address model: the queries over a three-window model (a RAM-keyed kernel with the
// kernel-bless flag, a ROM-keyed shell, a RAM-keyed window that runs in KSEG1) as tables, and
// the exact refusals of from_config for invalid windows and install slots.
#include "bios_address_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZandrelV4;

namespace {

BiosAddrCopy window(const char* name, uint32_t rom_lo, uint32_t rom_hi, uint32_t ram_lo,
                    uint32_t runtime_base, bool ram_keyed, bool kernel_bless = false) {
    BiosAddrCopy c;
    c.name = name;
    c.rom_lo = rom_lo;
    c.rom_hi = rom_hi;
    c.ram_lo = ram_lo;
    c.runtime_base = runtime_base;
    c.ram_keyed = ram_keyed;
    c.kernel_bless = kernel_bless;
    return c;
}

BiosInstallSlot slot(uint32_t ram_addr, uint32_t len,
                     BiosSlotResume resume = BiosSlotResume::Jalr) {
    BiosInstallSlot s;
    s.ram_addr = ram_addr;
    s.len = len;
    s.resume = resume;
    return s;
}

// 512 KiB ROM at 0xBFC00000: kernel ROM 0x1FC10000.. -> RAM 0x500 (bless), shell ROM
// 0x1FC18000.. <- RAM 0x30000 (ROM-keyed, touching the kernel end to start), high ROM
// 0x1FC40000.. -> RAM 0x100000 running in KSEG1. Slots given out of order.
BiosConfig standard_config() {
    BiosConfig cfg;
    cfg.config_path = "/profiles/test.toml";
    cfg.load_address = 0xBFC00000u;
    cfg.text_size = 0x80000u;
    cfg.copies = {
        window("kernel", 0x1FC10000u, 0x1FC18000u, 0x500u, 0x80000500u, true, true),
        window("shell", 0x1FC18000u, 0x1FC40000u, 0x30000u, 0x80030000u, false),
        window("high", 0x1FC40000u, 0x1FC48000u, 0x100000u, 0xA0100000u, true),
    };
    cfg.install_slots = {slot(0x1000u, 0x20u, BiosSlotResume::Fallthrough), slot(0x600u, 0x10u)};
    return cfg;
}

struct AddrCase {
    uint32_t in;
    uint32_t want;
};

void expect_map(const char* what, const std::function<uint32_t(uint32_t)>& query,
                std::initializer_list<AddrCase> cases) {
    for (const AddrCase& c : cases) {
        EXPECT_EQ(query(c.in), c.want) << what << " of 0x" << std::hex << c.in;
    }
}

TEST(BiosAddressModel, NormalizeFoldsMirrorsAndWindows) {
    const BiosAddressModel m = BiosAddressModel::from_config(standard_config());
    expect_map("normalize", [&](uint32_t a) { return m.normalize(a); },
               {
                   {0x80000600u, 0x600u},       // plain RAM
                   {0x80600600u, 0x600u},       // upper mirror of the first 8 MiB
                   {0x00200600u, 0x600u},       // KUSEG mirror
                   {0xBFC10010u, 0x510u},       // kernel ROM -> RAM key
                   {0x9FC10010u, 0x510u},       // same through KSEG0
                   {0xBFC17FFCu, 0x84FCu},      // last kernel word
                   {0x80000510u, 0x510u},       // kernel RAM is its own key
                   {0x80030010u, 0x1FC18010u},  // shell RAM -> ROM key
                   {0x00230010u, 0x1FC18010u},  // shell RAM mirror -> ROM key
                   {0x80057FFCu, 0x1FC3FFFCu},  // last shell RAM word
                   {0x80058000u, 0x58000u},     // just past the shell copy
                   {0xBFC18010u, 0x1FC18010u},  // shell ROM is its own key
                   {0xBFC40004u, 0x100004u},    // high ROM -> RAM key
                   {0xA0100004u, 0x100004u},    // high RAM key
                   {0xBFC48000u, 0x1FC48000u},  // ROM outside every window
                   {0xBFC00000u, 0x1FC00000u}, {0x1F800000u, 0x1F800000u},  // scratchpad
                   {0x1F801810u, 0x1F801810u},                              // I/O
                   {0x80800000u, 0x00800000u},  // above the RAM decode window
               });
}

TEST(BiosAddressModel, RamAliasRuntimePcAndRomToRam) {
    const BiosAddressModel m = BiosAddressModel::from_config(standard_config());
    expect_map("ram_alias_to_rom", [&](uint32_t a) { return m.ram_alias_to_rom(a); },
               {
                   {0x80000510u, 0xBFC10010u},
                   {0x00000500u, 0xBFC10000u},
                   {0x800084FCu, 0xBFC17FFCu},
                   {0x80008500u, 0x80008500u},  // end is exclusive
                   {0x80030010u, 0xBFC18010u},  // either key
                   {0xA0100004u, 0xBFC40004u},
                   {0x80200510u, 0x80200510u},  // no mirror folding here
                   {0xBFC10010u, 0xBFC10010u},
               });
    expect_map("runtime_pc", [&](uint32_t a) { return m.runtime_pc(a); },
               {
                   {0xBFC10010u, 0x80000510u},
                   {0x1FC18010u, 0x80030010u},
                   {0xBFC47FFCu, 0xA0107FFCu},
                   {0xBFC00100u, 0xBFC00100u},  // outside every ROM window: unchanged
                   {0x80000510u, 0x80000510u},
               });
    expect_map("rom_to_ram_phys", [&](uint32_t a) { return m.rom_to_ram_phys(a); },
               {
                   {0xBFC10010u, 0x510u},
                   {0xBFC18010u, 0x1FC18010u},  // ROM-keyed window: physical ROM
                   {0xBFC40004u, 0x100004u},
                   {0x80001234u, 0x1234u},  // outside: masked to 29 bits
                   {0xBFC00100u, 0x1FC00100u},
               });
}

TEST(BiosAddressModel, JumpTargetRelocation) {
    const BiosAddressModel m = BiosAddressModel::from_config(standard_config());
    struct Case {
        uint32_t pc;
        uint32_t target;
        uint32_t relocated;  // relocate_j_target
        uint32_t remapped;   // remap_relocated_j_target
    };
    const Case cases[] = {
        // A jump inside the kernel copy, computed at its ROM pc.
        {0xBFC10010u, 0xB0000600u, 0x80000600u, 0xBFC10100u},
        // From the kernel into the shell's RAM copy: filed under the shell's ROM address.
        {0xBFC10010u, 0xB0030010u, 0x80030010u, 0xBFC18010u},
        // The high window runs in KSEG1.
        {0xBFC40004u, 0xB0100040u, 0xA0100040u, 0xBFC40040u},
        // Target in no window and outside the image.
        {0xBFC10010u, 0xB0200000u, 0x80200000u, 0xB0200000u},
        // pc outside every ROM window: both unchanged.
        {0xBFC00100u, 0xBFC00200u, 0xBFC00200u, 0xBFC00200u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.relocate_j_target(c.pc, c.target), c.relocated) << std::hex << c.target;
        EXPECT_EQ(m.remap_relocated_j_target(c.target, c.pc), c.remapped) << std::hex << c.target;
    }

    // A window running at a physical address with bit 28 set lets a jump land in the ROM image.
    BiosConfig cfg;
    cfg.config_path = "/p.toml";
    cfg.load_address = 0xBFC00000u;
    cfg.text_size = 0x80000u;
    cfg.copies = {window("exp", 0x1FC10000u, 0x1FC11000u, 0x1F000000u, 0x9F000000u, true)};
    const BiosAddressModel e = BiosAddressModel::from_config(cfg);
    EXPECT_EQ(e.remap_relocated_j_target(0xBFC00200u, 0xBFC10000u), 0xBFC00200u);  // image
    EXPECT_EQ(e.remap_relocated_j_target(0xBF000010u, 0xBFC10000u), 0xBFC10010u);  // window
    EXPECT_EQ(e.remap_relocated_j_target(0x90000010u, 0xBFC10000u), 0x90000010u);  // neither
    EXPECT_EQ(e.remap_relocated_j_target(0x9FC7FFFCu, 0xBFC10000u), 0xBFC7FFFCu);  // last word
    EXPECT_EQ(e.remap_relocated_j_target(0x9FC80000u, 0xBFC10000u), 0x9FC80000u);  // past image
}

TEST(BiosAddressModel, KernelBlessAndRomKeyedWindows) {
    const BiosAddressModel m = BiosAddressModel::from_config(standard_config());
    EXPECT_EQ(m.image_base, 0x1FC00000u);
    EXPECT_EQ(m.image_size, 0x80000u);
    ASSERT_EQ(m.kbless_index, 0);
    EXPECT_EQ(m.kbless_ram_lo(), 0x500u);
    EXPECT_EQ(m.kbless_ram_hi(), 0x8500u);
    EXPECT_EQ(m.kbless_rom_off(), 0x10000u);
    const struct {
        uint32_t addr;
        bool in;
    } bless[] = {{0x500u, true},
                 {0x84FFu, true},
                 {0x8500u, false},
                 {0x4FFu, false},
                 {0x80000600u, false}};  // the address is not masked
    for (const auto& c : bless) EXPECT_EQ(m.in_kbless(c.addr), c.in) << std::hex << c.addr;

    ASSERT_EQ(m.rom_keyed_index, 1);
    EXPECT_EQ(m.rom_keyed_ram_lo(), 0x30000u);
    EXPECT_EQ(m.rom_keyed_ram_hi_incl(), 0x57FFFu);
}

TEST(BiosAddressModel, InstallSlotsAreSortedAndQueried) {
    const BiosAddressModel m = BiosAddressModel::from_config(standard_config());
    ASSERT_EQ(m.install_slots.size(), 2u);
    EXPECT_EQ(m.install_slots[0].ram_addr, 0x600u);
    EXPECT_EQ(m.install_slots[1].ram_addr, 0x1000u);
    const struct {
        uint32_t addr;
        bool is_slot;
        bool in_range;
    } cases[] = {
        {0x600u, true, true},   {0x604u, false, true},   {0x60Cu, false, true},
        {0x610u, false, false}, {0x5FCu, false, false},  {0x1000u, true, true},
        {0x101Cu, false, true}, {0x1020u, false, false}, {0x80000600u, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.is_install_slot(c.addr), c.is_slot) << std::hex << c.addr;
        EXPECT_EQ(m.in_install_slot_range(c.addr), c.in_range) << std::hex << c.addr;
        EXPECT_EQ(m.install_slot_at(c.addr) != nullptr, c.is_slot) << std::hex << c.addr;
    }
    const BiosInstallSlot* s = m.install_slot_at(0x1000u);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->len, 0x20u);
    EXPECT_EQ(s->resume, BiosSlotResume::Fallthrough);
}

TEST(BiosAddressModel, ModelWithoutWindowsAnswersNotFound) {
    BiosConfig cfg;
    cfg.config_path = "/p.toml";
    cfg.load_address = 0x9FC00000u;
    cfg.text_size = 0x80000u;
    const BiosAddressModel m = BiosAddressModel::from_config(cfg);
    EXPECT_EQ(m.image_base, 0x1FC00000u);
    EXPECT_EQ(m.kbless_index, -1);
    EXPECT_EQ(m.rom_keyed_index, -1);
    EXPECT_EQ(m.normalize(0x80200010u), 0x10u);
    EXPECT_EQ(m.normalize(0xBFC00010u), 0x1FC00010u);
    EXPECT_EQ(m.ram_alias_to_rom(0x80000510u), 0x80000510u);
    EXPECT_EQ(m.runtime_pc(0xBFC10010u), 0xBFC10010u);
    EXPECT_EQ(m.relocate_j_target(0xBFC10010u, 0xB0000600u), 0xB0000600u);
    EXPECT_EQ(m.rom_to_ram_phys(0xBFC10010u), 0x1FC10010u);
    EXPECT_EQ(m.remap_relocated_j_target(0xB0000600u, 0xBFC10010u), 0xB0000600u);
    EXPECT_FALSE(m.in_kbless(0x500u));
    EXPECT_FALSE(m.in_kbless(0u));
    EXPECT_FALSE(m.is_install_slot(0x600u));
    EXPECT_THROW(m.kbless_ram_lo(), std::out_of_range);
    EXPECT_THROW(m.rom_keyed_ram_lo(), std::out_of_range);

    // Without a kernel-bless window install slots are not bounded.
    cfg.install_slots = {slot(0x00100000u, 0x10u)};
    EXPECT_TRUE(BiosAddressModel::from_config(cfg).is_install_slot(0x00100000u));
}

TEST(BiosAddressModel, BoundaryLayoutsAreAccepted) {
    struct Case {
        const char* what;
        std::function<void(BiosConfig&)> edit;
    };
    const Case cases[] = {
        {"window ending at the image end", [](BiosConfig& c) { c.copies[2].rom_hi = 0x1FC80000u; }},
        {"slot reaching the bless window end",
         [](BiosConfig& c) { c.install_slots.push_back(slot(0x84F0u, 0x10u)); }},
        {"slot at the bless window start",
         [](BiosConfig& c) { c.install_slots.push_back(slot(0x500u, 0x100u)); }},
        {"touching RAM windows",
         [](BiosConfig& c) {
             c.copies[1].ram_lo = 0x8500u;
             c.copies[1].runtime_base = 0x80008500u;
         }},
    };
    for (const Case& c : cases) {
        BiosConfig cfg = standard_config();
        c.edit(cfg);
        EXPECT_NO_THROW(BiosAddressModel::from_config(cfg)) << c.what;
    }
}

TEST(BiosAddressModel, InvalidLayoutsAreRefusedWithTheirCause) {
    struct Case {
        std::function<void(BiosConfig&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {[](BiosConfig& c) { c.copies[0].rom_hi = c.copies[0].rom_lo; },
         "copy 'kernel': rom_lo >= rom_hi"},
        {[](BiosConfig& c) {
             c.copies[0].ram_lo = 0x502u;
             c.copies[0].runtime_base = 0x80000502u;
         },
         "copy 'kernel': bounds must be 4-aligned"},
        {[](BiosConfig& c) { c.copies[1].rom_hi = 0x1FC40002u; },
         "copy 'shell': bounds must be 4-aligned"},
        {[](BiosConfig& c) { c.copies[2].rom_hi = 0x1FC80004u; },
         "copy 'high': ROM window outside the image [0x1FC00000,0x1FC80000)"},
        {[](BiosConfig& c) { c.copies[0].rom_lo = 0x1FBFFFFCu; },
         "copy 'kernel': ROM window outside the image [0x1FC00000,0x1FC80000)"},
        {[](BiosConfig& c) { c.copies[0].runtime_base = 0x80000504u; },
         "copy 'kernel': runtime_base must be a vaddr of ram_lo (phys mismatch)"},
        {[](BiosConfig& c) { c.copies[1].rom_lo = 0x1FC17FFCu; },
         "copies 'kernel' and 'shell': ROM windows overlap"},
        {[](BiosConfig& c) {
             c.copies[1].ram_lo = 0x84FCu;
             c.copies[1].runtime_base = 0x800084FCu;
         },
         "copies 'kernel' and 'shell': RAM windows overlap"},
        {[](BiosConfig& c) { c.copies[2].kernel_bless = true; },
         "at most one copy may set kernel_bless = true (the runtime models a single bless "
         "window)"},
        {[](BiosConfig& c) { c.copies[1].kernel_bless = true; },  // second one is ROM-keyed
         "at most one copy may set kernel_bless = true (the runtime models a single bless "
         "window)"},
        {[](BiosConfig& c) {
             c.copies[0].kernel_bless = false;
             c.copies[1].kernel_bless = true;
         },
         "copy 'shell': kernel_bless requires dispatch_key = \"ram\""},
        {[](BiosConfig& c) { c.install_slots[1].ram_addr = 0x602u; },
         "install slot 0x00000602: ram_addr must be 4-aligned"},
        {[](BiosConfig& c) { c.install_slots[1].len = 0; },
         "install slot 0x00000600: len must be a non-zero multiple of 4 (got 0x0)"},
        {[](BiosConfig& c) { c.install_slots[1].len = 0x1Au; },
         "install slot 0x00000600: len must be a non-zero multiple of 4 (got 0x1A)"},
        {[](BiosConfig& c) { c.install_slots.push_back(slot(0xFFFFFFF0u, 0x10u)); },
         "install slot 0xFFFFFFF0: len 0x10 wraps"},
        {[](BiosConfig& c) { c.install_slots.push_back(slot(0x101Cu, 0x10u)); },
         "install slots 0x00001000 and 0x0000101C overlap"},
        {[](BiosConfig& c) { c.install_slots.push_back(slot(0xF00u, 0x104u)); },
         "install slots 0x00001000 and 0x00000F00 overlap"},
        {[](BiosConfig& c) { c.install_slots.push_back(slot(0x84F0u, 0x14u)); },
         "install slot [0x000084F0,0x00008504) lies outside the kernel_bless window "
         "[0x00000500,0x00008500)"},
        {[](BiosConfig& c) { c.install_slots.push_back(slot(0x4FCu, 0x4u)); },
         "install slot [0x000004FC,0x00000500) lies outside the kernel_bless window "
         "[0x00000500,0x00008500)"},
    };
    for (const Case& c : cases) {
        BiosConfig cfg = standard_config();
        c.edit(cfg);
        try {
            BiosAddressModel::from_config(cfg);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("/profiles/test.toml: [recompiler.address_model] ") + c.message);
        }
    }
}

// normalize() applies the windows in sequence, so a window whose output another window would
// fold again is refused, whichever comes first in the profile.
TEST(BiosAddressModel, DoubleFoldingWindowsAreRefused) {
    const char* const message =
        "/p.toml: [recompiler.address_model] copy 'a' fold output [0x1FC20000,0x1FC30000) "
        "intersects copy 'b' fold input [0x1FC20000,0x1FC30000) — sequential normalize() would "
        "double-fold";
    const BiosAddrCopy a = window("a", 0x1FC00000u, 0x1FC10000u, 0x1FC20000u, 0xBFC20000u, true);
    const BiosAddrCopy b = window("b", 0x1FC20000u, 0x1FC30000u, 0x1000u, 0x80001000u, true);
    for (const auto& order : {std::vector<BiosAddrCopy>{a, b}, std::vector<BiosAddrCopy>{b, a}}) {
        BiosConfig cfg;
        cfg.config_path = "/p.toml";
        cfg.load_address = 0xBFC00000u;
        cfg.text_size = 0x80000u;
        cfg.copies = order;
        try {
            BiosAddressModel::from_config(cfg);
            ADD_FAILURE() << "accepted a double fold";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }

    // A ROM-keyed window whose ROM keys fall into another ROM-keyed window's RAM input.
    BiosConfig cfg;
    cfg.config_path = "/p.toml";
    cfg.load_address = 0x00000000u;
    cfg.text_size = 0x80000u;
    cfg.copies = {window("lo", 0x10000u, 0x11000u, 0x40000u, 0x80040000u, false),
                  window("hi", 0x20000u, 0x21000u, 0x10800u, 0x80010800u, false)};
    try {
        BiosAddressModel::from_config(cfg);
        ADD_FAILURE() << "accepted a double fold";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/p.toml: [recompiler.address_model] copy 'lo' fold output "
                  "[0x00010000,0x00011000) intersects copy 'hi' fold input [0x00010800,0x00011800) "
                  "— sequential normalize() would double-fold");
    }
}

// The model copies what it needs: the profile may go away after from_config.
TEST(BiosAddressModel, OutlivesItsProfile) {
    BiosAddressModel m;
    {
        BiosConfig cfg = standard_config();
        m = BiosAddressModel::from_config(cfg);
    }
    EXPECT_EQ(m.normalize(0xBFC10010u), 0x510u);
    EXPECT_EQ(m.copies[1].name, "shell");
}

}  // namespace
