// BIOS profile reader: field mapping and defaults, the ROM path fallback search, and the exact
// refusal texts for malformed profiles. Profiles are written into a fresh temporary project.
#include "bios_config.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ZandrelV4;

namespace {

// A temporary project folder with a root marker, removed afterwards.
class TempProject {
  public:
    // An empty ".gitignore" is enough to mark the root: the search climbs from the profile's
    // folder until it meets a marker. Without one, a profile in "bios/" would no longer get this
    // folder as its project root, and every expectation built on root() would break.
    TempProject() { write(".gitignore", ""); }
    const fs::path& root() const { return root_; }

    // Missing parent folders are created first, so callers can name nested files directly. The
    // stream closes as the function returns, so the text is on disk before the returned path
    // reaches load_bios_config.
    fs::path write(const std::string& rel, const std::string& text) const {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // Binary mode keeps the newlines exactly as they stand in the literals.
        std::ofstream out(p, std::ios::binary);
        out << text;
        return p;
    }
    // Puts a folder where a file is expected, for the cases in which a ROM path or a profile path
    // names a directory.
    void mkdir(const std::string& rel) const { fs::create_directories(root_ / rel); }

  private:
    // dir_ must stay declared before root_: members are initialised in declaration order, and
    // root_ is bound to what dir_.path() returns.
    zandrel_test::TempDir dir_{"bios_config_test"};
    const fs::path& root_ = dir_.path();
};

// Optional keys are given values that differ from their defaults, such as strict = false and an
// explicit out_stem, so a key that is ignored shows up as a failure. Other entries leave optional
// keys out on purpose: the second vector has no table_ram_addr, the second copy no kernel_bless,
// and the last install slot neither len nor resume. entry_pc has no "0x" prefix, to exercise that
// spelling too.
const char* const k_full_profile = R"(
[program]
name = "Test BIOS"
id = "TESTBIOS"
rom = "roms/scph-7777.bin"
exe = "roms/ignored.exe"
load_address = "0xBFC00000"
entry_pc = "BFC00010"
text_size = "0x80000"

[program.image]
sha256 = "00ff00ff"
redistributable = true

[recompiler]
seeds = "bios/seeds.json"
out_dir = "out/gen"
strict = false
out_stem = "TESTSTEM"

[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 192
table_ram_addr = "0x200"

[[recompiler.bios_vectors]]
ram_addr = "0xB0"
index_reg = 4294967305
table_rom_addr = "0xBFC10400"
table_count = -1

[[recompiler.bios_aliases]]
ram_addr = "0x80001000"
target_key = "0x1FC12000"

[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"

[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0x1FC10000"
rom_hi = "0x1FC18000"
ram_lo = "0x500"
runtime_base = "0x80000500"
dispatch_key = "ram"
kernel_bless = true

[[recompiler.address_model.copy]]
name = "shell"
rom_lo = "0x1FC18000"
rom_hi = "0x1FC40000"
ram_lo = "0x30000"
runtime_base = "0x80030000"
dispatch_key = "rom"

[[recompiler.install_slots]]
ram_addr = "0x1000"
len = "0x20"
resume = "fallthrough"

[[recompiler.install_slots]]
ram_addr = "0x2000"
resume = "none"

[[recompiler.install_slots]]
ram_addr = "0x3000"

[recompiler.runtime_exports]
shell_entry_phys = "0x1FC18000"
deliver_event_ret = "0x80001234"
)";

TEST(BiosConfig, ReadsEveryField) {
    TempProject proj;
    // The profile sits one level below the marker, so the project root and the profile's own
    // folder differ, and a path joined to the wrong one is noticed.
    const fs::path profile = proj.write("bios/test.toml", k_full_profile);
    const BiosConfig cfg = load_bios_config(profile);

    EXPECT_EQ(cfg.config_path, profile);
    EXPECT_EQ(cfg.project_root, proj.root());
    EXPECT_EQ(cfg.name, "Test BIOS");
    EXPECT_EQ(cfg.id, "TESTBIOS");
    // No ROM file is created here, so the fallback search finds nothing and the configured path
    // comes back joined to the project root. A missing image is not an error at load time.
    EXPECT_EQ(cfg.rom, proj.root() / "roms/scph-7777.bin");  // rom wins over exe
    EXPECT_EQ(cfg.load_address, 0xBFC00000u);
    // Written as "BFC00010": hex strings are read in base 16 with or without the prefix.
    EXPECT_EQ(cfg.entry_pc, 0xBFC00010u);
    EXPECT_EQ(cfg.text_size, 0x80000u);
    EXPECT_EQ(cfg.sha256, "00ff00ff");
    EXPECT_TRUE(cfg.redistributable);
    // Relative paths hang off the project root, not the profile's folder, which would give
    // "bios/bios/seeds.json".
    EXPECT_EQ(cfg.seeds, proj.root() / "bios/seeds.json");
    EXPECT_EQ(cfg.out_dir, proj.root() / "out/gen");
    EXPECT_FALSE(cfg.strict);
    // The explicit key wins; the stem derived from the rom text would have been "scph-7777".
    EXPECT_EQ(cfg.out_stem, "TESTSTEM");

    // The size checks are ASSERTs because the lines after them index the vector; going on after a
    // wrong size would read out of range.
    ASSERT_EQ(cfg.bios_vectors.size(), 2u);
    EXPECT_EQ(cfg.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(cfg.bios_vectors[0].index_reg, 9);
    EXPECT_EQ(cfg.bios_vectors[0].table_rom_addr, 0xBFC10000u);
    EXPECT_EQ(cfg.bios_vectors[0].table_count, 192);
    EXPECT_EQ(cfg.bios_vectors[0].table_ram_addr, 0x200u);
    EXPECT_EQ(cfg.bios_vectors[1].ram_addr, 0xB0u);
    EXPECT_EQ(cfg.bios_vectors[1].index_reg, 9);  // low 32 bits of 2^32 + 9
    // A negative count is passed through unchanged rather than refused or clamped.
    EXPECT_EQ(cfg.bios_vectors[1].table_count, -1);
    // An omitted table_ram_addr reads as 0.
    EXPECT_EQ(cfg.bios_vectors[1].table_ram_addr, 0u);

    ASSERT_EQ(cfg.bios_aliases.size(), 1u);
    EXPECT_EQ(cfg.bios_aliases[0].ram_addr, 0x80001000u);
    EXPECT_EQ(cfg.bios_aliases[0].target_key, 0x1FC12000u);

    ASSERT_EQ(cfg.copies.size(), 2u);
    EXPECT_EQ(cfg.copies[0].name, "kernel");
    EXPECT_EQ(cfg.copies[0].rom_lo, 0x1FC10000u);
    EXPECT_EQ(cfg.copies[0].rom_hi, 0x1FC18000u);
    EXPECT_EQ(cfg.copies[0].ram_lo, 0x500u);
    EXPECT_EQ(cfg.copies[0].runtime_base, 0x80000500u);
    // dispatch_key is reduced to a flag: "ram" gives true, and "rom", as in the second copy, gives
    // false.
    EXPECT_TRUE(cfg.copies[0].ram_keyed);
    EXPECT_TRUE(cfg.copies[0].kernel_bless);
    EXPECT_EQ(cfg.copies[1].name, "shell");
    EXPECT_FALSE(cfg.copies[1].ram_keyed);
    EXPECT_FALSE(cfg.copies[1].kernel_bless);

    // File order is kept; the address model sorts.
    ASSERT_EQ(cfg.install_slots.size(), 3u);
    EXPECT_EQ(cfg.install_slots[0].ram_addr, 0x1000u);
    EXPECT_EQ(cfg.install_slots[0].len, 0x20u);
    EXPECT_EQ(cfg.install_slots[0].resume, BiosSlotResume::Fallthrough);
    EXPECT_EQ(cfg.install_slots[1].resume, BiosSlotResume::None);
    EXPECT_EQ(cfg.install_slots[2].ram_addr, 0x3000u);
    // The third slot names only its address, so this length and the Jalr resume below are the
    // defaults. The second slot also omits len but sets resume to "none", which must stay distinct
    // from leaving the key out.
    EXPECT_EQ(cfg.install_slots[2].len, 0x10u);
    EXPECT_EQ(cfg.install_slots[2].resume, BiosSlotResume::Jalr);

    EXPECT_EQ(cfg.shell_entry_phys, 0x1FC18000u);
    EXPECT_EQ(cfg.deliver_event_ret, 0x80001234u);
}

// Leaves out each optional key and table, and uses [game] with exe in place of [program] with rom.
// The paths are absolute, so they must come back without the project root in front.
TEST(BiosConfig, MinimalGameProfileTakesDefaults) {
    TempProject proj;
    const fs::path profile = proj.write("bios/min.toml", R"(
[game]
name = "Minimal"
exe = "/opt/roms/SCPH1001.BIN"
load_address = "1FC00000"
text_size = "80000"
[game.image]
sha256 = "abc"
[recompiler]
seeds = "/abs/seeds.json"
)");
    const BiosConfig cfg = load_bios_config(profile);
    EXPECT_EQ(cfg.name, "Minimal");
    EXPECT_EQ(cfg.id, "");
    EXPECT_EQ(cfg.rom, fs::path("/opt/roms/SCPH1001.BIN"));
    EXPECT_EQ(cfg.entry_pc, 0x1FC00000u);  // defaults to load_address
    EXPECT_EQ(cfg.sha256, "abc");          // the image table inside [game]
    EXPECT_FALSE(cfg.redistributable);
    EXPECT_EQ(cfg.seeds, fs::path("/abs/seeds.json"));
    // The default output folder is also relative to the project root, although the profile lies in
    // "bios/".
    EXPECT_EQ(cfg.out_dir, proj.root() / "generated");
    EXPECT_TRUE(cfg.strict);
    // Derived from the exe text: ".BIN" is dropped whatever its case, while the case of the stem
    // itself is kept.
    EXPECT_EQ(cfg.out_stem, "SCPH1001");
    // Absent tables give empty lists; none of them is required.
    EXPECT_TRUE(cfg.bios_vectors.empty());
    EXPECT_TRUE(cfg.bios_aliases.empty());
    EXPECT_TRUE(cfg.copies.empty());
    EXPECT_TRUE(cfg.install_slots.empty());
    EXPECT_EQ(cfg.shell_entry_phys, 0u);
    EXPECT_EQ(cfg.deliver_event_ret, 0u);
}

TEST(BiosConfig, RelativeProfilePathIsMadeAbsolute) {
    TempProject proj;
    proj.write("bios/min.toml",
               "[program]\nname = \"x\"\nrom = \"r.bin\"\n"
               "load_address = \"0\"\ntext_size = \"0\"\n"
               "[recompiler]\nseeds = \"s.json\"\n");
    // The working directory belongs to the whole process, so it is saved here and must be put back
    // on each way out of this test.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(proj.root() / "bios");
    // Declared outside the try block so that the checks can run after the working directory is
    // restored.
    BiosConfig cfg;
    try {
        // A bare file name: both the profile's absolute path and the upward root search depend on
        // the current folder.
        cfg = load_bios_config("min.toml");
    } catch (...) {
        // Restoring before the rethrow keeps later tests from starting in a folder that proj is
        // about to remove.
        fs::current_path(old_cwd);
        throw;
    }
    // The paths compared below must already be absolute by now, since the folder they were
    // resolved against is no longer the current one.
    fs::current_path(old_cwd);
    EXPECT_EQ(cfg.config_path, proj.root() / "bios/min.toml");
    EXPECT_EQ(cfg.project_root, proj.root());
    EXPECT_EQ(cfg.rom, proj.root() / "r.bin");
}

// The stem comes from the file-name part of the raw rom (or exe) text, whatever folder it names.
TEST(BiosConfig, OutStemDerivedFromRomText) {
    // keys holds raw TOML lines placed inside [program]; stem is the expected out_stem when the
    // profile does not set one.
    struct Case {
        const char* keys;
        const char* stem;
    };
    // Only one trailing ".bin" or ".exe" is removed, in any letter case: "tool.Exe" gives "tool"
    // and "x.exe.bin" gives "x.exe". Other extensions stay, so "openbios.rom" is kept whole. In
    // the first case rom supplies the stem although exe is present too.
    const Case cases[] = {
        {"rom = \"sub/dir/SCPH1001.BIN\"\nexe = \"other.exe\"", "SCPH1001"},
        {"exe = \"deep/tool.Exe\"", "tool"},
        {"rom = \"images/openbios.rom\"", "openbios.rom"},
        {"rom = \"x.exe.bin\"", "x.exe"},
    };
    for (const Case& c : cases) {
        TempProject proj;
        const fs::path profile =
            proj.write("p.toml", std::string("[program]\nname = \"n\"\n") + c.keys +
                                     "\nload_address = \"0\"\ntext_size = \"0\"\n"
                                     "[recompiler]\nseeds = \"s\"\n");
        EXPECT_EQ(load_bios_config(profile).out_stem, c.stem) << c.keys;
    }
}

TEST(BiosConfig, NormalizeMaskOnlyAcceptsTheFullPhysicalMask) {
    struct Case {
        const char* line;
        bool accepted;
    };
    // In the first case the table exists without the key, which is allowed. "0x11FFFFFFF" has
    // 0x1FFFFFFF as its low 32 bits, so it would pass if the value were narrowed before the
    // comparison.
    const Case cases[] = {
        {"", true},
        {"normalize_mask = \"0x1FFFFFFF\"", true},
        {"normalize_mask = \"1fffffff\"", true},
        {"normalize_mask = \"0x1FFFFFFE\"", false},
        {"normalize_mask = \"0x11FFFFFFF\"", false},  // not cut to 32 bits
        {"normalize_mask = \"0x001FFFFF\"", false},
    };
    for (const Case& c : cases) {
        TempProject proj;
        const fs::path profile = proj.write(
            "p.toml", std::string("[program]\nname = \"n\"\nrom = \"r.bin\"\n"
                                  "load_address = \"0\"\ntext_size = \"0\"\n"
                                  "[recompiler]\nseeds = \"s\"\n[recompiler.address_model]\n") +
                          c.line + "\n");
        if (c.accepted) {
            EXPECT_NO_THROW(load_bios_config(profile)) << c.line;
        } else {
            try {
                load_bios_config(profile);
                // Reached only if loading did not throw. ADD_FAILURE is non-fatal, so the
                // remaining cases still run.
                ADD_FAILURE() << "accepted: " << c.line;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          profile.string() + ": address_model.normalize_mask must be 0x1FFFFFFF");
            }
        }
    }
}

// A configured ROM that names nothing, or a folder, falls back to a ".bin"/".rom" file with the
// same model token in its parent folder, then in "bios" inside that parent.
TEST(BiosConfig, RomPathFallsBackToModelTokenSearch) {
    // files and dirs are created below the project root before loading; expect is relative to that
    // root as well.
    struct Case {
        const char* rom;
        std::vector<const char*> files;
        std::vector<const char*> dirs;
        const char* expect;
    };
    // The token is the upper-cased stem after its last hyphen, or the whole stem without one. So
    // "scph-1001.bin" gives "1001" and does not match "scph1001.bin", whose token is "SCPH1001".
    // Extensions match in any case, hence the ".ROM" hit. "y-1001.rom" beats "bios/x-1001.bin"
    // because the parent folder is searched first. A configured file that exists is taken without
    // a search. In the last case the token is empty, which matches nothing, not even "a-.rom" with
    // its equally empty token.
    const Case cases[] = {
        {"images/scph1001",
         {"images/bios/scph1001.bin"},
         {"images/scph1001"},
         "images/bios/scph1001.bin"},
        {"images/SCPH-1001.bin", {"images/openbios-1001.ROM"}, {}, "images/openbios-1001.ROM"},
        {"images/scph-1001.bin",
         {"images/bios/x-1001.bin", "images/y-1001.rom"},
         {},
         "images/y-1001.rom"},
        {"images/x-1001.bin",
         {"images/x-1001.bin", "images/scph-1001.rom"},
         {},
         "images/x-1001.bin"},
        {"images/scph-9999.bin", {"images/scph-1001.bin"}, {}, "images/scph-9999.bin"},
        {"images/scph-1001.bin",
         {"images/scph-1001.txt", "images/bios/scph1001.bin"},
         {},
         "images/scph-1001.bin"},
        {"images/scph-.bin", {"images/scph-.bin.rom", "images/a-.rom"}, {}, "images/scph-.bin"},
    };
    for (const Case& c : cases) {
        TempProject proj;
        // Makes the configured path exist as a folder in the first case, showing that existence
        // alone does not stop the fallback.
        for (const char* d : c.dirs) proj.mkdir(d);
        for (const char* f : c.files) proj.write(f, "rom");
        // The profile is in the project's top-level "bios", but the folder searched is
        // "images/bios": the search starts from the ROM's parent, not from the profile.
        const fs::path profile =
            proj.write("bios/p.toml", std::string("[program]\nname = \"n\"\nrom = \"") + c.rom +
                                          "\"\nload_address = \"0\"\ntext_size = \"0\"\n"
                                          "[recompiler]\nseeds = \"s\"\n");
        // When nothing matches, the expected value is the configured path itself, so a failed
        // search neither throws nor yields an empty path.
        EXPECT_EQ(load_bios_config(profile).rom, proj.root() / c.expect) << c.rom;
    }
    // An empty path stays empty instead of turning into a search of the current folder.
    EXPECT_EQ(resolve_bios_rom(fs::path()), fs::path());
}

// A valid profile as lines; each malformed case swaps one line and names the exact refusal.
const char* const k_base_profile = R"([program]
name = "Base"
rom = "roms/base.bin"
load_address = "0xBFC00000"
entry_pc = "0xBFC00000"
text_size = "0x80000"
[program.image]
sha256 = "ff"
[recompiler]
seeds = "seeds.json"
out_stem = "Base"
[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 10
table_ram_addr = "0x200"
[[recompiler.bios_aliases]]
ram_addr = "0x80001000"
target_key = "0x1FC12000"
[recompiler.address_model]
[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0x1FC10000"
rom_hi = "0x1FC18000"
ram_lo = "0x500"
runtime_base = "0x80000500"
dispatch_key = "ram"
[[recompiler.install_slots]]
ram_addr = "0x1000"
len = "0x20"
resume = "jalr"
[recompiler.runtime_exports]
shell_entry_phys = "0x1FC18000"
deliver_event_ret = "0x80001234"
)";

// Swaps the first place where from is directly followed by a newline. That newline is kept, so an
// empty to leaves a blank line, and to may itself hold several lines. The match is not tied to the
// start of a line, so from must be distinctive: 'ram_addr = "0x200"' would also hit the end of the
// table_ram_addr line.
std::string replace_line(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from + "\n");
    // A mistyped table entry stops the test here. The callers run this outside their try blocks,
    // so the error cannot be mistaken for a refusal by the loader.
    if (at == std::string::npos) throw std::logic_error("no line: " + from);
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Drops the found line and everything after it. Blanking the "[recompiler]" header alone would not
// remove the block, because later headers such as [[recompiler.bios_vectors]] create the parent
// table implicitly in TOML.
std::string cut_at_line(const std::string& text, const std::string& from) {
    const size_t at = text.find(from + "\n");
    if (at == std::string::npos) throw std::logic_error("no line: " + from);
    return text.substr(0, at);
}

TEST(BiosConfig, MalformedProfilesAreRefusedWithTheirCause) {
    struct Case {
        // Line of the base profile to replace; to == nullptr cuts the rest, from == nullptr
        // makes to the whole profile.
        const char* from;
        const char* to;
        const char* message;  // "{p}" stands for the absolute profile path
    };
    // Each case breaks one thing, so the text shows which check fired. The missing [program] case
    // needs a whole profile of its own, since [program.image] would otherwise still create the
    // table. Keyword values are case-sensitive: "RAM" is refused. The slot address is reported as
    // eight hex digits, so "0x1000" appears as 0x00001000. Hex errors name the field by its dotted
    // label and carry no profile path; an empty string and a lone "-" fail like "zz" because they
    // hold no digits.
    const Case cases[] = {
        {"[recompiler]", "[runtime]\nfast = true\n[recompiler]",
         "{p}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
         "deliver_event_ret enables the kernel-call HLE tier.)"},
        {nullptr, "[identity]\nname = \"x\"\n[recompiler]\nseeds = \"s\"\n",
         "{p}: missing [program] (or [game]) block"},
        {"rom = \"roms/base.bin\"", "", "{p}: [program] missing 'rom' or 'exe' field"},
        {"[recompiler]", nullptr, "{p}: missing [recompiler] block"},
        {"seeds = \"seeds.json\"", "", "{p}: [recompiler] missing 'seeds' field"},
        {"[recompiler.address_model]",
         "[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"",
         "{p}: address_model.normalize_mask must be 0x1FFFFFFF"},
        {"dispatch_key = \"ram\"", "dispatch_key = \"RAM\"",
         "{p}: address_model.copy 'kernel': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {"resume = \"jalr\"", "resume = \"jal\"",
         "{p}: install_slots 0x00001000: resume must be \"jalr\", \"fallthrough\" or \"none\", "
         "got 'jal'"},
        {"out_stem = \"Base\"", "out_stem = \"../escape\"",
         "{p}: recompiler.out_stem '../escape' must be a plain file-name stem"},
        {"load_address = \"0xBFC00000\"", "load_address = \"zz\"",
         "config field 'program.load_address': expected hex string, got 'zz' (stoul)"},
        {"entry_pc = \"0xBFC00000\"", "entry_pc = \"\"",
         "config field 'program.entry_pc': expected hex string, got '' (stoul)"},
        {"text_size = \"0x80000\"", "text_size = \"-\"",
         "config field 'program.text_size': expected hex string, got '-' (stoul)"},
        {"ram_addr = \"0xA0\"", "ram_addr = \"q\"",
         "config field 'bios_vectors.ram_addr': expected hex string, got 'q' (stoul)"},
        {"table_rom_addr = \"0xBFC10000\"", "table_rom_addr = \"q\"",
         "config field 'bios_vectors.table_rom_addr': expected hex string, got 'q' (stoul)"},
        {"table_ram_addr = \"0x200\"", "table_ram_addr = \"q\"",
         "config field 'bios_vectors.table_ram_addr': expected hex string, got 'q' (stoul)"},
        {"ram_addr = \"0x80001000\"", "ram_addr = \"q\"",
         "config field 'bios_aliases.ram_addr': expected hex string, got 'q' (stoul)"},
        {"target_key = \"0x1FC12000\"", "target_key = \"q\"",
         "config field 'bios_aliases.target_key': expected hex string, got 'q' (stoul)"},
        {"[recompiler.address_model]", "[recompiler.address_model]\nnormalize_mask = \"q\"",
         "config field 'address_model.normalize_mask': expected hex string, got 'q' (stoul)"},
        {"rom_lo = \"0x1FC10000\"", "rom_lo = \"q\"",
         "config field 'address_model.copy.rom_lo': expected hex string, got 'q' (stoul)"},
        {"rom_hi = \"0x1FC18000\"", "rom_hi = \"q\"",
         "config field 'address_model.copy.rom_hi': expected hex string, got 'q' (stoul)"},
        {"ram_lo = \"0x500\"", "ram_lo = \"q\"",
         "config field 'address_model.copy.ram_lo': expected hex string, got 'q' (stoul)"},
        {"runtime_base = \"0x80000500\"", "runtime_base = \"q\"",
         "config field 'address_model.copy.runtime_base': expected hex string, got 'q' (stoul)"},
        {"ram_addr = \"0x1000\"", "ram_addr = \"q\"",
         "config field 'install_slots.ram_addr': expected hex string, got 'q' (stoul)"},
        {"len = \"0x20\"", "len = \"q\"",
         "config field 'install_slots.len': expected hex string, got 'q' (stoul)"},
        {"shell_entry_phys = \"0x1FC18000\"", "shell_entry_phys = \"q\"",
         "config field 'runtime_exports.shell_entry_phys': expected hex string, got 'q' (stoul)"},
        {"deliver_event_ret = \"0x80001234\"", "deliver_event_ret = \"q\"",
         "config field 'runtime_exports.deliver_event_ret': expected hex string, got 'q' (stoul)"},
    };
    for (const Case& c : cases) {
        TempProject proj;
        // A null from must be tested first, because neither helper can take it; to is then the
        // full text and must not be null.
        const std::string text = c.from == nullptr ? std::string(c.to)
                                 : c.to == nullptr ? cut_at_line(k_base_profile, c.from)
                                                   : replace_line(k_base_profile, c.from, c.to);
        const fs::path profile = proj.write("bios/p.toml", text);
        std::string want = c.message;
        // rfind with position 0 is a starts-with test. Messages without the marker, such as the
        // hex errors, are compared as written; 3 is the length of "{p}".
        if (want.rfind("{p}", 0) == 0) want = profile.string() + want.substr(3);
        try {
            load_bios_config(profile);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), want);
        }
    }
}

// The program label stays "program." when the identity table is [game].
TEST(BiosConfig, GameTableKeepsProgramLabels) {
    TempProject proj;
    // Both headers have to change. A leftover [program.image] would still define a program table
    // beside [game], and the profile would no longer be a pure [game] one.
    std::string text = replace_line(k_base_profile, "[program]", "[game]");
    text = replace_line(text, "[program.image]", "[game.image]");
    // A bad entry_pc is the means to make the loader print a label at all.
    text = replace_line(text, "entry_pc = \"0xBFC00000\"", "entry_pc = \"q\"");
    const fs::path profile = proj.write("bios/p.toml", text);
    try {
        load_bios_config(profile);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "config field 'program.entry_pc': expected hex string, got 'q' (stoul)");
    }
}

TEST(BiosConfig, MissingFileAndSyntaxErrors) {
    TempProject proj;
    // Not even the "bios" folder exists here; the message gives the full path that was tried.
    const fs::path missing = proj.root() / "bios/none.toml";
    try {
        load_bios_config(missing);
        ADD_FAILURE() << "accepted a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + missing.string());
    }

    // The table header is never closed, so parsing fails before any field is looked at.
    const fs::path broken = proj.write("bios/broken.toml", "[program\nname = 1\n");
    try {
        load_bios_config(broken);
        ADD_FAILURE() << "accepted a syntax error";
    } catch (const std::runtime_error& e) {
        // Only the prefix is fixed. What follows is the parser's own description, so the checks
        // ask just that the message starts this way and that something comes after it.
        const std::string prefix = "TOML syntax error in " + broken.string() + ": ";
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }

    // A directory at the profile path exists but cannot be read as a file. Only the exception type
    // is checked, not its text.
    proj.mkdir("bios/dir.toml");
    EXPECT_THROW(load_bios_config(proj.root() / "bios/dir.toml"), std::runtime_error);
}

// Missing required keys and values of the wrong TOML type fail with the TOML library's own
// errors, which name the key.
TEST(BiosConfig, TomlTypeAndPresenceErrorsPassThrough) {
    // key is the TOML key whose name must appear in the error text.
    struct Case {
        const char* from;
        const char* to;
        const char* key;
    };
    // An unquoted 0xBFC00000 is a valid TOML integer, yet addresses must be strings, so it is
    // refused; index_reg is the reverse and rejects "9" in quotes. Optional keys such as sha256
    // and resume may be left out, but a value of the wrong type is still an error and does not
    // fall back to the default. A missing dispatch_key ends here, while a wrong word in it gets
    // the loader's own message.
    const Case cases[] = {
        {"load_address = \"0xBFC00000\"", "load_address = 0xBFC00000", "load_address"},
        {"name = \"Base\"", "", "name"},
        {"text_size = \"0x80000\"", "", "text_size"},
        {"index_reg = 9", "index_reg = \"9\"", "index_reg"},
        {"table_count = 10", "", "table_count"},
        {"dispatch_key = \"ram\"", "", "dispatch_key"},
        {"name = \"kernel\"", "name = 7", "name"},
        {"sha256 = \"ff\"", "sha256 = 255", "sha256"},
        {"resume = \"jalr\"", "resume = 0", "resume"},
        {"rom = \"roms/base.bin\"", "rom = [\"a\"]", "rom"},
    };
    for (const Case& c : cases) {
        TempProject proj;
        const fs::path profile =
            proj.write("bios/p.toml", replace_line(k_base_profile, c.from, c.to));
        try {
            load_bios_config(profile);
            ADD_FAILURE() << "accepted: " << c.from << " -> " << c.to;
        } catch (const std::exception& e) {
            // Looks for the key anywhere in the text, leaving the library's wording free to
            // differ.
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

}  // namespace
