// Text emitters of the BIOS address model: the exact generated text for a small model, and the
// generated C compiled with every C compiler on PATH (cc, and tcc and clang when present) and
// run against the C++ model's answers for a table of addresses.
#include "temp_dir.h"
#include "bios_address_model.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

extern char** environ;

namespace fs = std::filesystem;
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

BiosAddressModel make_model(std::vector<BiosAddrCopy> copies) {
    BiosConfig cfg;
    cfg.config_path = "/profiles/emit.toml";
    cfg.load_address = 0xBFC00000u;
    cfg.text_size = 0x80000u;
    cfg.copies = std::move(copies);
    return BiosAddressModel::from_config(cfg);
}

BiosAddressModel two_window_model() {
    return make_model({
        window("kernel", 0x1FC10000u, 0x1FC18000u, 0x500u, 0x80000500u, true, true),
        window("shell", 0x1FC18000u, 0x1FC40000u, 0x30000u, 0x80030000u, false),
    });
}

const char* const k_normalize_fixed =
    "extern uint32_t g_psx_ram_mask;  /* live main-RAM geometry, psx_memory */\n"
    "static uint32_t normalize(uint32_t addr) {\n"
    "    uint32_t phys = addr & 0x1FFFFFFFu;\n"
    "    /* PSX main RAM decode window [0, 0x00800000). Retail RAM folds its\n"
    "     * 2 MiB mirrors onto the BIOS RAM keys (mask 0x1FFFFF, unchanged\n"
    "     * behaviour); the opt-in 8 MB map decodes the window uniquely\n"
    "     * (mask 0x7FFFFF), so a high-bank PC never reaches a BIOS RAM key. */\n"
    "    if (phys < 0x00800000u) phys &= g_psx_ram_mask;\n";

const char* const k_home_fixed =
    "/* The runtime PC each dispatch key's home body was compiled for\n"
    " * (docs/SEGMENT_AWARE_CODE.md §5.4): its copy window's runtime address,\n"
    " * or the ROM run in place. 0 = in no window. */\n"
    "static uint32_t psx_bios_key_home_pc(uint32_t key) {\n";

TEST(BiosAddressModelEmit, NormalizeText) {
    EXPECT_EQ(two_window_model().emit_normalize_c(),
              std::string(k_normalize_fixed) +
                  "    /* kernel: ROM 0x1FC10000+ -> RAM 0x500+ */\n"
                  "    if (phys >= 0x1FC10000u && phys <= 0x1FC17FFFu)\n"
                  "        phys = phys - 0x1FC10000u + 0x00000500u;\n"
                  "    /* shell: RAM 0x30000+ -> ROM physical 0x1FC18000+ */\n"
                  "    if (phys >= 0x00030000u && phys <= 0x00057FFFu)\n"
                  "        phys = phys - 0x00030000u + 0x1FC18000u;\n"
                  "    return phys;\n"
                  "}\n"
                  "\n");
}

TEST(BiosAddressModelEmit, KeyHomePcText) {
    const std::string windows =
        "    /* kernel: RAM key 0x500+ runs at 0x80000500+ */\n"
        "    if (key >= 0x00000500u && key <= 0x000084FFu)\n"
        "        return key - 0x00000500u + 0x80000500u;\n"
        "    /* shell: ROM key 0x1FC18000+ runs at 0x80030000+ */\n"
        "    if (key >= 0x1FC18000u && key <= 0x1FC3FFFFu)\n"
        "        return key - 0x1FC18000u + 0x80030000u;\n"
        "    /* The ROM, run in place. */\n"
        "    if (key >= 0x1FC00000u && key <= 0x1FC7FFFFu)\n";
    const struct {
        uint32_t segment;
        const char* ret;
    } cases[] = {
        {0xBFC00000u, "        return 0xA0000000u | key;\n"},
        {0x00000000u, "        return 0x00000000u | key;\n"},
        {0x9FC00000u, "        return 0x80000000u | key;\n"},
        {0x1FFFFFFFu, "        return 0x00000000u | key;\n"},
    };
    const BiosAddressModel m = two_window_model();
    for (const auto& c : cases) {
        EXPECT_EQ(m.emit_key_home_pc_c(c.segment),
                  std::string(k_home_fixed) + windows + c.ret + "    return 0u;\n}\n\n")
            << std::hex << c.segment;
    }
}

TEST(BiosAddressModelEmit, ModelWithoutWindowsHasOnlyTheFixedLines) {
    const BiosAddressModel m = make_model({});
    EXPECT_EQ(m.emit_normalize_c(), std::string(k_normalize_fixed) + "    return phys;\n}\n\n");
    EXPECT_EQ(m.emit_key_home_pc_c(0x80000000u),
              std::string(k_home_fixed) +
                  "    /* The ROM, run in place. */\n"
                  "    if (key >= 0x1FC00000u && key <= 0x1FC7FFFFu)\n"
                  "        return 0x80000000u | key;\n"
                  "    return 0u;\n}\n\n");
}

// A window name that would close the C comment is broken up so the text stays a comment.
TEST(BiosAddressModelEmit, WindowNameCannotEndTheComment) {
    const BiosAddressModel m =
        make_model({window("k*/ int x; /*", 0x1FC10000u, 0x1FC18000u, 0x500u, 0x80000500u, true)});
    EXPECT_NE(
        m.emit_normalize_c().find("    /* k*\\/ int x; /*: ROM 0x1FC10000+ -> RAM 0x500+ */\n"),
        std::string::npos);
    EXPECT_NE(m.emit_key_home_pc_c(0).find("    /* k*\\/ int x; /*: RAM key 0x500+ runs at"),
              std::string::npos);
}

// ---- Compiling the generated C ----

using TempDir = zandrel_test::TempDir;

// Full path of an executable on PATH, or empty.
fs::path find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    }
    return {};
}

// Runs argv (no shell) with stdout and stderr sent to log; returns the exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Expect {
    uint32_t mask;  // g_psx_ram_mask for normalize rows; unused for the others
    uint32_t in;
    uint32_t want;
};

// 512 KiB ROM: kernel (RAM-keyed, bless), shell (ROM-keyed), high (RAM-keyed, runs in KSEG1).
BiosAddressModel three_window_model() {
    return make_model({
        window("kernel", 0x1FC10000u, 0x1FC18000u, 0x500u, 0x80000500u, true, true),
        window("shell", 0x1FC18000u, 0x1FC40000u, 0x30000u, 0x80030000u, false),
        window("high", 0x1FC40000u, 0x1FC48000u, 0x100000u, 0xA0100000u, true),
    });
}

// Addresses around every window edge, in every segment and RAM mirror.
std::vector<uint32_t> probe_addresses(const BiosAddressModel& m) {
    std::vector<uint32_t> out = {0x0u,        0x1F800000u, 0x1F801810u, 0xBFC00000u,
                                 0xBFC7FFFCu, 0xBFC80000u, 0x801FFFFCu, 0x80800000u,
                                 0xFFFFFFFFu, 0x80200000u, 0x807FFFFCu, 0x1FC48000u};
    for (const BiosAddrCopy& c : m.copies) {
        const uint32_t len = c.rom_hi - c.rom_lo;
        const uint32_t offsets[] = {0u, 4u, len - 4u, len - 1u, len, 0xFFFFFFFCu};
        for (uint32_t off : offsets) {
            for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
                out.push_back(seg | (c.rom_lo + off));
                for (uint32_t mirror : {0x0u, 0x200000u, 0x600000u}) {
                    out.push_back(seg | (c.ram_lo + off + mirror));
                }
            }
        }
    }
    return out;
}

std::vector<Expect> normalize_expectations(const BiosAddressModel& m) {
    std::vector<Expect> out;
    for (uint32_t a : probe_addresses(m)) {
        out.push_back({0x1FFFFFu, a, m.normalize(a)});
        // With 8 MiB of RAM the high banks keep their own addresses; no window of this model
        // folds anything there, so the key is the physical address itself.
        const uint32_t phys = a & 0x1FFFFFFFu;
        if (phys >= 0x200000u && phys < 0x800000u) {
            EXPECT_EQ(m.ram_alias_to_rom(phys), phys) << "probe inside a window: " << std::hex << a;
            out.push_back({0x7FFFFFu, a, phys});
        } else {
            out.push_back({0x7FFFFFu, a, m.normalize(a)});
        }
    }
    return out;
}

// key -> runtime PC of its home body: a window's key runs where runtime_pc puts its ROM byte,
// other ROM keys run in place in the dispatch file's segment, anything else is 0.
std::vector<Expect> home_expectations(const BiosAddressModel& m, uint32_t segment) {
    std::vector<Expect> out;
    for (const BiosAddrCopy& c : m.copies) {
        for (uint32_t rom : {c.rom_lo, c.rom_lo + 4u, c.rom_hi - 4u, c.rom_hi - 1u}) {
            out.push_back({0, m.normalize(0xA0000000u | rom), m.runtime_pc(rom)});
        }
    }
    const uint32_t image_end = m.image_base + m.image_size;
    for (uint32_t rom : {m.image_base, m.image_base + 0x100u, image_end - 1u, 0x1FC48000u}) {
        out.push_back({0, rom, (segment & 0xE0000000u) | rom});
    }
    for (uint32_t key : {image_end, 0x1F800000u, 0x100u, 0x30010u, 0x58000u, 0xFFFFFFFFu}) {
        out.push_back({0, key, 0u});
    }
    return out;
}

std::string c_table(const char* name, const std::vector<Expect>& rows) {
    std::string out = fmt::format("static const struct expect {}[] = {{\n", name);
    for (const Expect& e : rows) {
        out += fmt::format("    {{0x{:08X}u, 0x{:08X}u, 0x{:08X}u}},\n", e.mask, e.in, e.want);
    }
    return out + "};\n";
}

std::string c_program(const BiosAddressModel& m, const std::vector<Expect>& norm,
                      const std::vector<Expect>& kseg0, const std::vector<Expect>& kseg1) {
    std::string src =
        "#include <stdint.h>\n#include <stdio.h>\n"
        "uint32_t g_psx_ram_mask = 0x1FFFFFu;\n";
    src += m.emit_normalize_c();
    src += "#define psx_bios_key_home_pc home_kseg0\n" + m.emit_key_home_pc_c(0x80000000u) +
           "#undef psx_bios_key_home_pc\n";
    src += "#define psx_bios_key_home_pc home_kseg1\n" + m.emit_key_home_pc_c(0xBFC00000u) +
           "#undef psx_bios_key_home_pc\n";
    src += "struct expect { uint32_t mask, in, want; };\n";
    src += c_table("k_norm", norm) + c_table("k_kseg0", kseg0) + c_table("k_kseg1", kseg1);
    src += R"(
#define COUNT(t) (sizeof(t) / sizeof((t)[0]))
static int check(const char* what, uint32_t in, uint32_t got, uint32_t want) {
    if (got == want) return 0;
    printf("%s 0x%08X: got 0x%08X want 0x%08X\n", what, (unsigned)in, (unsigned)got,
           (unsigned)want);
    return 1;
}
int main(void) {
    unsigned i, n = 0;
    int bad = 0;
    for (i = 0; i < COUNT(k_norm); ++i, ++n) {
        g_psx_ram_mask = k_norm[i].mask;
        bad |= check("normalize", k_norm[i].in, normalize(k_norm[i].in), k_norm[i].want);
    }
    for (i = 0; i < COUNT(k_kseg0); ++i, ++n)
        bad |= check("home_kseg0", k_kseg0[i].in, home_kseg0(k_kseg0[i].in), k_kseg0[i].want);
    for (i = 0; i < COUNT(k_kseg1); ++i, ++n)
        bad |= check("home_kseg1", k_kseg1[i].in, home_kseg1(k_kseg1[i].in), k_kseg1[i].want);
    printf("checked %u\n", n);
    return bad;
}
)";
    return src;
}

struct Compiler {
    const char* name;
    bool required;
    std::vector<std::string> flags;
};

TEST(BiosAddressModelEmit, GeneratedCMatchesTheModelUnderEveryCompiler) {
    const BiosAddressModel m = three_window_model();
    const std::vector<Expect> norm = normalize_expectations(m);
    const std::vector<Expect> kseg0 = home_expectations(m, 0x80000000u);
    const std::vector<Expect> kseg1 = home_expectations(m, 0xBFC00000u);
    const size_t total = norm.size() + kseg0.size() + kseg1.size();

    TempDir dir;
    const fs::path source = dir.path() / "emit_check.c";
    {
        std::ofstream out(source, std::ios::binary);
        out << c_program(m, norm, kseg0, kseg1);
    }
    // The same program with one answer spoiled must fail, or the harness proves nothing.
    std::vector<Expect> spoiled = norm;
    spoiled[3].want ^= 4u;
    const fs::path spoiled_source = dir.path() / "emit_spoiled.c";
    {
        std::ofstream out(spoiled_source, std::ios::binary);
        out << c_program(m, spoiled, kseg0, kseg1);
    }

    const Compiler compilers[] = {
        {"cc", true, {"-std=c99", "-Wall", "-Wextra", "-Werror", "-O1"}},
        {"tcc", false, {"-Wall", "-Werror"}},
        {"clang", false, {"-std=c99", "-Wall", "-Wextra", "-Werror", "-O1"}},
    };
    for (const Compiler& cc : compilers) {
        SCOPED_TRACE(cc.name);
        const fs::path exe_path = find_on_path(cc.name);
        if (exe_path.empty()) {
            EXPECT_FALSE(cc.required) << cc.name << " not found on PATH";
            continue;
        }
        for (const auto& [src, must_pass] :
             {std::pair{source, true}, std::pair{spoiled_source, false}}) {
            const fs::path bin = dir.path() / (std::string(cc.name) + "_" + src.stem().string());
            const fs::path log = dir.path() / "log.txt";
            std::vector<std::string> argv = {exe_path.string()};
            argv.insert(argv.end(), cc.flags.begin(), cc.flags.end());
            argv.insert(argv.end(), {"-o", bin.string(), src.string()});
            ASSERT_EQ(run(argv, log), 0) << "compile failed:\n" << read_file(log);

            const int status = run({bin.string()}, log);
            const std::string output = read_file(log);
            EXPECT_NE(output.find(fmt::format("checked {}\n", total)), std::string::npos) << output;
            if (must_pass) {
                EXPECT_EQ(status, 0) << output;
            } else {
                EXPECT_EQ(status, 1) << output;
                EXPECT_NE(output.find("normalize 0x"), std::string::npos) << output;
            }
        }
    }
}

}  // namespace
