// The overlay loader: shard names and folders, manifests, backend choice, and loading and
// dispatching hand-written shards from a cache folder the test builds, with every refusal leaving
// the code to the interpreter.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gpu_widescreen.h"
#include "interp_fixture.h"

extern "C" {
#include "overlay_fp_log.h"
#include "psx_crc32.h"
#include "overlay_internal.h"
#include "psx_overlay.h"
#include "psx_runtime.h"
#include "psx_sha256.h"
}

namespace fs = std::filesystem;

namespace {

TEST(OverlayCacheNames, ShardNameGrammar) {
    struct Case {
        const char* name;
        int ok;
        uint32_t region, crc;
    };
    const Case cases[] = {
        {"0001a000_DEADBEEF.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001A000_deadbeef.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001a000_deadbeef_00000000.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001a000-deadbeef.so", 0, 0, 0},
        {"0001a00_deadbeef.so", 0, 0, 0},
        {"0001a000_deadbeef_0000000g.so", 0, 0, 0},
        {"0001a000_deadbeef.sa", 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t region = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(region, c.region) << c.name;
            EXPECT_EQ(crc, c.crc) << c.name;
        }
    }
}

TEST(OverlayCacheNames, SegmentAndTierOfAPath) {
    EXPECT_EQ(psx_overlay_path_segment("r/g/gcc/linux-x64/tag/seg-kseg1/0001a000_deadbeef.so"),
              0xA0000000u);
    EXPECT_EQ(psx_overlay_path_segment("r/g/gcc/linux-x64/tag/SEG-KSEG1/0001a000_deadbeef.so"),
              0xA0000000u);
    EXPECT_EQ(psx_overlay_path_segment("r/g/gcc/linux-x64/tag/seg-kseg1x/0001a000_deadbeef.so"),
              0x80000000u);
    EXPECT_EQ(psx_overlay_path_segment("r/seg-kuseg/0001a000_deadbeef.so"), 0x00000000u);
    EXPECT_EQ(psx_overlay_path_segment("0001a000_deadbeef.so"), 0x80000000u);
    EXPECT_EQ(psx_overlay_path_tier("r/g/GCC/x.so"), 2);
    EXPECT_EQ(psx_overlay_path_tier("r\\g\\tcc\\x.so"), 1);
    EXPECT_EQ(psx_overlay_path_tier("r/g/gccx/x.so"), 0);
}

// ---- Manifests ----

int parse(const std::string& text, PsxOverlayManifest& m) {
    return psx_overlay_manifest_parse_text(text.data(), text.size(), &m);
}

TEST(OverlayManifest, AcceptsAndRefusesWhole) {
    struct Case {
        const char* what;
        std::string text;
        int ok;
    };
    const std::string f = "F 80010000 DEADBEEF\n";
    const Case cases[] = {
        {"F without ranges", f, 0},
        {"two ranges", f + "R 80010000 00000100\nR 80010100 00000010\n", 1},
        {"overlapping ranges of the last record", f + "R 80010000 00000100\nR 800100F0 00000010\n",
         0},
        {"R before any F is ignored", "R 80020000 00000010\n" + f + "R 80010000 00000100\n", 1},
        {"KSEG1 segment, KSEG0 ranges", "S A0000000\nF A0012000 1\nR 80012000 00000100\n", 1},
        {"KSEG1 segment, KSEG1 ranges", "S A0000000\nF A0012000 1\nR A0012000 00000100\n", 0},
        {"KSEG1 segment, KSEG0 entry", "S A0000000\nF 80012000 1\nR 80012000 00000100\n", 0},
        {"bad segment", "S 20000000\n" + f + "R 80010000 00000100\n", 0},
        {"segment after F", f + "R 80010000 00000100\nS 80000000\n", 0},
        {"0x prefix", "F 0x80010000 DEADBEEF\nR 80010000 00000100\n", 0},
        {"200-character comment", "#" + std::string(199, 'c') + "\n" + f + "R 80010000 00000100\n",
         0},
        {"120-character comment", "#" + std::string(119, 'c') + "\n" + f + "R 80010000 00000100\n",
         1},
        {"duplicate entry", f + "R 80010000 00000100\n" + f + "R 80010000 00000100\n", 0},
        {"lower-case hex", "f 80010000 deadbeef\nF 80010000 deadbeef\nR 80010000 00000100\n", 1},
        {"17-digit pair id", "P 11223344556677889\n" + f + "R 80010000 00000100\n", 0},
        {"zero length", f + "R 80010000 00000000\n", 0},
        {"entry outside its ranges", "F 80010100 1\nR 80010000 00000100\n", 0},
        {"byte above 0x7F", "# caf\xc3\xa9\n" + f + "R 80010000 00000100\n", 0},
        {"two digest lines",
         std::string(PSX_OVERLAY_DIGEST_PREFIX) + std::string(64, '0') + "\n" +
             PSX_OVERLAY_DIGEST_PREFIX + std::string(64, '0') + "\n" + f + "R 80010000 00000100\n",
         0},
        {"short digest",
         std::string(PSX_OVERLAY_DIGEST_PREFIX) + std::string(63, '0') + "\n" + f +
             "R 80010000 00000100\n",
         0},
        // A bad record before a good last one refuses the whole manifest as well.
        {"two good records", f + "R 80010000 00000100\nF 80020000 1\nR 80020000 00000010\n", 1},
        {"earlier record with overlapping ranges",
         f + "R 80010000 00000100\nR 800100F0 00000010\nF 80020000 1\nR 80020000 00000010\n", 0},
        {"earlier record with a misaligned range",
         f + "R 80010002 00000100\nF 80020000 1\nR 80020000 00000010\n", 0},
        {"earlier record with a range length not a word multiple",
         f + "R 80010000 00000101\nF 80020000 1\nR 80020000 00000010\n", 0},
        {"earlier record with a range outside KSEG0 RAM",
         f + "R A0010000 00000100\nF 80020000 1\nR 80020000 00000010\n", 0},
        {"earlier record running past the end of RAM",
         "F 807FFF00 1\nR 807FFF00 00000200\nF 80020000 1\nR 80020000 00000010\n", 0},
        {"earlier record with a misaligned entry",
         "F 80010002 1\nR 80010000 00000100\nF 80020000 1\nR 80020000 00000010\n", 0},
    };
    for (const Case& c : cases) {
        PsxOverlayManifest m;
        EXPECT_EQ(parse(c.text, m), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(m.count, 0) << c.what;
        }
        psx_overlay_manifest_free(&m);
    }
}

TEST(OverlayManifest, ProvenancePairAndDigest) {
    const std::string body = "F 80010000 DEADBEEF\nR 80010000 00000100\n";
    const std::string prefix = "# zandrel overlay provenance ";
    struct Case {
        std::string text;
        int provenance;
    };
    const Case cases[] = {
        {prefix + "hosted-v1\r\n" + body, 1},
        {prefix + "orphan-v1\n" + body, 2},
        {prefix + "hosted-v2\n" + body, -1},
        {prefix + "hosted-v1\n" + prefix + "hosted-v1\n" + body, -1},
    };
    for (const Case& c : cases) {
        PsxOverlayManifest m;
        ASSERT_EQ(parse(c.text, m), 1) << c.text;
        EXPECT_EQ(m.provenance, c.provenance) << c.text;
        psx_overlay_manifest_free(&m);
    }
    PsxOverlayManifest m;
    ASSERT_EQ(parse("P 1122334455667788\n" + std::string(PSX_OVERLAY_DIGEST_PREFIX) +
                        std::string(62, '0') + "ab\n" + body,
                    m),
              1);
    EXPECT_EQ(m.has_pair, 1);
    EXPECT_EQ(m.pair_id, 0x1122334455667788ull);
    EXPECT_EQ(m.has_digest, 1);
    EXPECT_EQ(m.digest[31], 0xAB);
    psx_overlay_manifest_free(&m);
}

// ---- Backend choice ----

TEST(OverlayBackend, WishEnvironmentAndToolchain) {
    struct Case {
        const char* env;
        const char* wanted;
        int gcc;
        int kind;
    };
    const Case cases[] = {
        {"tcc", "gcc", 1, 3},    {"clang", "tcc", 1, 3},   {nullptr, "clang", 1, 1},
        {nullptr, "auto", 0, 3}, {nullptr, nullptr, 1, 1}, {nullptr, "auto-no-gcc", 1, 3},
        {"gcc", "tcc", 0, 1},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc), c.kind)
            << (c.wanted ? c.wanted : "(none)");
        EXPECT_EQ(overlay_backend_active(), c.kind);
    }
    unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
}

// ---- Loading and dispatch ----

constexpr uint32_t kEntry = 0x80100000u;
constexpr uint32_t kStop = 0x80100100u;

std::string hex_digest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    char out[65];
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

class OverlayLoaderTest : public InterpFixture {
  protected:
    std::optional<zandrel_test::TempDir> tmp_;  // fresh for every SetUp (some tests run it again)
    fs::path root;
    fs::path tag;

    void SetUp() override {
        InterpFixture::SetUp();
        overlay_loader_reset_for_tests();
        tmp_.emplace("ovl_cache");
        root = tmp_->path();
        // The guest function the shard was compiled from: v0 = a0 + 1.
        put(kEntry, {mips::jr(mips::ra), mips::addiu(mips::v0, mips::a0, 1)});
        overlay_loader_init(root.c_str(), "GAME", 0x12345678u);
        char folder[1024];
        ASSERT_TRUE(overlay_loader_tier_folder("gcc", folder, sizeof folder));
        tag = folder;
        fs::create_directories(tag);
        for (fs::path p = tag; p != root.parent_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
    }

    void TearDown() override {
        overlay_loader_reset_for_tests();
        tmp_.reset();
        InterpFixture::TearDown();
    }

    static uint32_t code_crc() {
        return crc32_compute(memory_get_ram_ptr() + (kEntry & 0x1FFFFFu), 8);
    }

    // Copies a fixture shard into the tag folder with its manifest; returns the shard path.
    fs::path install(const char* fixture, const std::string& extra = "", bool digest = true,
                     const std::string& digest_of = "", const char* tier = "gcc") {
        char name[32];
        std::snprintf(name, sizeof name, "00100000_%08X.so", code_crc());
        char folder[1024];
        overlay_loader_tier_folder(tier, folder, sizeof folder);
        fs::create_directories(folder);
        const fs::path shard = fs::path(folder) / name;
        fs::copy_file(fixture, shard, fs::copy_options::overwrite_existing);
        chmod(shard.c_str(), 0644);
        std::ofstream man(fs::path(shard).replace_extension(".ranges"));
        if (digest)
            man << PSX_OVERLAY_DIGEST_PREFIX
                << hex_digest(digest_of.empty() ? shard.string() : digest_of) << "\n";
        char f[64];
        std::snprintf(f, sizeof f, "F %08X %08X\nR %08X 00000008\n", kEntry, code_crc(), kEntry);
        man << extra << f;
        return shard;
    }

    int dispatch() {
        cpu.gpr[mips::a0] = 41;
        cpu.gpr[mips::v0] = 0;
        cpu.gpr[mips::ra] = kStop;
        return overlay_loader_dispatch(&cpu, kEntry);
    }

    static uint64_t native_count() {
        uint64_t native = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
        return native;
    }
};

TEST_F(OverlayLoaderTest, CachedShardLoadsOnFirstMissAndRunsNatively) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_loader_is_candidate(kEntry & 0x1FFFFFFFu), 1);
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.gpr[mips::v0], 42u);
    EXPECT_EQ(native_count(), 1u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("loaded"), std::string::npos);
    // The ABI sweep found the folder sound and left its marker.
    EXPECT_TRUE(fs::exists(tag / ".abi_0000001b.ok"));
}

// Every refused shard leaves its code to the interpreter, which gives the same answer, and the
// loader's message names the reason. The folder's ABI marker is laid first so that the load
// itself meets the shard; a second case per row lets the scan's sweep meet it.
TEST_F(OverlayLoaderTest, RefusedShardsLeaveTheCodeToTheInterpreter) {
    struct Case {
        const char* what;
        const char* fixture;
        std::string extra;
        bool digest;
        int mode;
        bool tamper;
        const char* message;
        bool sweep_rejects;  // the scan's ABI sweep refuses it too (else only the load does)
    };
    const Case cases[] = {
        {"tampered shard", OVL_FIXTURE_GOOD, "", true, 0644, true, "does not match the digest",
         true},
        {"manifest without a digest", OVL_FIXTURE_GOOD, "", false, 0644, false, "digest", true},
        {"group-writable shard", OVL_FIXTURE_GOOD, "", true, 0664, false, "writable by others",
         true},
        {"world-writable shard", OVL_FIXTURE_GOOD, "", true, 0646, false, "writable by others",
         true},
        {"ABI 26", OVL_FIXTURE_ABI26, "", true, 0644, false, "dll=0x1A runtime=0x1B", true},
        {"no cycle flush export", OVL_FIXTURE_NOFLUSH, "", true, 0644, false,
         "no ABI-v11 cycle flush export", false},
        {"missing function export", OVL_FIXTURE_NOFUNC, "", true, 0644, false,
         "missing func_80100000", false},
        {"pair export without P line", OVL_FIXTURE_PAIR, "", true, 0644, false, "pair mismatch",
         false},
        {"P line without pair export", OVL_FIXTURE_GOOD, "P 1122334455667788\n", true, 0644, false,
         "pair mismatch", false},
    };
    for (const bool swept : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (swept ? " (sweep)" : " (load)"));
            TearDown();
            SetUp();
            const fs::path shard = install(c.fixture, c.extra, c.digest);
            chmod(shard.c_str(), (mode_t)c.mode);
            if (c.tamper) {
                std::fstream f(shard, std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(-1, std::ios::end);
                f.put('\x5A');
            }
            if (!swept) std::ofstream(tag / ".abi_0000001b.ok").flush();
            overlay_loader_rescan();
            const std::string scan_msg = overlay_loader_last_msg();
            EXPECT_EQ(dispatch(), 0);
            const bool by_sweep = swept && c.sweep_rejects;
            const std::string msg = by_sweep ? scan_msg : std::string(overlay_loader_last_msg());
            // The sweep's summary replaces its per-file line; the load names the reason itself.
            const char* want =
                by_sweep ? "abi preflight: rejected 1 stale DLL(s), kept 0" : c.message;
            EXPECT_NE(msg.find(want), std::string::npos) << msg;
            EXPECT_EQ(native_count(), 0u);
            EXPECT_EQ(overlay_loader_candidate_count(), 0);
            // A folder whose sweep refused a shard keeps no marker, so the next scan sweeps again.
            EXPECT_EQ(fs::exists(tag / ".abi_0000001b.ok"), !by_sweep);
            // The interpreter runs the guest code instead.
            cpu.gpr[mips::a0] = 41;
            cpu.gpr[mips::v0] = 0;
            cpu.gpr[mips::ra] = kStop;
            dirty_ram_dispatch(&cpu, kEntry, kStop);
            EXPECT_EQ(cpu.gpr[mips::v0], 42u);
        }
    }
}

TEST_F(OverlayLoaderTest, ShardOutsideTheCacheFolderIsNeverOpened) {
    // A link in the cache folder to a shard elsewhere resolves outside the trusted folder.
    zandrel_test::TempDir outside_dir("ovl_outside");
    const fs::path real = outside_dir / "shard.so";
    fs::copy_file(OVL_FIXTURE_GOOD, real);
    const fs::path shard = install(OVL_FIXTURE_GOOD, "", true, real.string());
    fs::remove(shard);
    fs::create_symlink(real, shard);
    char error[256] = {};
    EXPECT_EQ(
        psx_overlay_trusted_library_open(root.c_str(), shard.c_str(), nullptr, error, sizeof error),
        nullptr);
    EXPECT_NE(std::string(error).find("outside the trusted folder"), std::string::npos) << error;
    EXPECT_EQ(dispatch(), 0);
}

// The game id names the cache folder: an id that is no plain name activates nothing and names
// no folder, so no shard outside the cache root is looked for or loaded.
TEST_F(OverlayLoaderTest, AGameIdThatIsNoPlainNameLoadsNothing) {
    install(OVL_FIXTURE_GOOD);
    for (const char* id : {"../../escape", "..", "a/b", "", "GAME/../GAME"}) {
        SCOPED_TRACE(id);
        overlay_loader_reset_for_tests();
        overlay_loader_init(root.c_str(), id, 0x12345678u);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find("cannot name a cache folder"),
                  std::string::npos)
            << overlay_loader_last_msg();
        char folder[1024];
        EXPECT_EQ(overlay_loader_tier_folder("gcc", folder, sizeof folder), 0);
        EXPECT_EQ(dispatch(), 0);
        EXPECT_EQ(native_count(), 0u);
    }
}

// The library mapped is the one whose bytes were checked: one swapped in by name after the checks
// never runs (its constructor would mark the environment), and the code loaded is the checked one.
fs::path g_swap_target;
void swap_in_other_library(const char*) {
    const fs::path tmp = g_swap_target.parent_path() / "swap.tmp";
    fs::copy_file(OVL_FIXTURE_CTOR, tmp, fs::copy_options::overwrite_existing);
    chmod(tmp.c_str(), 0644);
    fs::rename(tmp, g_swap_target);
}

TEST_F(OverlayLoaderTest, ALibrarySwappedInAfterTheChecksIsNeverMapped) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);
    uint8_t digest[32];
    {
        std::ifstream in(shard, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        psx_sha256_compute(bytes.data(), bytes.size(), digest);
    }
    unsetenv("ZANDREL_SHARD_CTOR_RAN");
    g_swap_target = shard;
    g_ovl_trusted_open_checked_hook = swap_in_other_library;
    char error[512] = {};
    void* lib =
        psx_overlay_trusted_library_open(root.c_str(), shard.c_str(), digest, error, sizeof error);
    g_ovl_trusted_open_checked_hook = nullptr;
    EXPECT_EQ(std::getenv("ZANDREL_SHARD_CTOR_RAN"), nullptr) << "the swapped-in library ran";
    ASSERT_NE(lib, nullptr) << error;
    auto* fn = reinterpret_cast<void (*)(CPUState*)>(psx_overlay_posix_library_entry(lib, kEntry));
    ASSERT_NE(fn, nullptr);
    cpu.gpr[mips::a0] = 41;
    fn(&cpu);
    EXPECT_EQ(cpu.gpr[mips::v0], 42u) << "the checked library's code (a0 + 1)";
    psx_overlay_posix_library_close(lib);
    unsetenv("ZANDREL_SHARD_CTOR_RAN");
}

// Every folder from the cache root down is checked, not only the shard's own.
TEST_F(OverlayLoaderTest, AWritableFolderAboveTheShardsOwnRefusesTheLoad) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);
    for (const fs::path& folder : {root, root / "GAME", tag.parent_path()}) {
        SCOPED_TRACE(folder.string());
        chmod(folder.c_str(), 0775);
        char error[512] = {};
        EXPECT_EQ(psx_overlay_trusted_library_open(root.c_str(), shard.c_str(), nullptr, error,
                                                   sizeof error),
                  nullptr);
        EXPECT_NE(std::string(error).find("folder " + fs::canonical(folder).string() +
                                          " is not owned by this user or is writable by others"),
                  std::string::npos)
            << error;
        chmod(folder.c_str(), 0755);
    }
    char error[512] = {};
    void* lib =
        psx_overlay_trusted_library_open(root.c_str(), shard.c_str(), nullptr, error, sizeof error);
    EXPECT_NE(lib, nullptr) << error;
    psx_overlay_posix_library_close(lib);
}

TEST_F(OverlayLoaderTest, ShardOfAnotherUserIsNeverOpened) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);
    if (chown(shard.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give the file to another user here";
    char error[256] = {};
    EXPECT_EQ(
        psx_overlay_trusted_library_open(root.c_str(), shard.c_str(), nullptr, error, sizeof error),
        nullptr);
    EXPECT_NE(std::string(error).find("not owned by this user"), std::string::npos) << error;
}

TEST_F(OverlayLoaderTest, RewrittenCodeFallsBackAndComesBackWithTheSameBytes) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    // The guest overwrites the routine (v0 = a0 + 2): the shard no longer matches RAM.
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 2));
    EXPECT_EQ(dispatch(), 0);
    cpu.gpr[mips::a0] = 41;
    cpu.gpr[mips::ra] = kStop;
    dirty_ram_dispatch(&cpu, kEntry, kStop);
    EXPECT_EQ(cpu.gpr[mips::v0], 43u);
    // The original bytes come back: one CRC and the shard runs again.
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 1));
    EXPECT_EQ(dispatch(), 1);
    EXPECT_EQ(cpu.gpr[mips::v0], 42u);
}

TEST_F(OverlayLoaderTest, SwitchesAndSegmentsKeepCodeInterpreted) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    cpu.gpr[mips::ra] = kStop;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xC0100000u), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x20100000u), 0);
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(dispatch(), 0);
    overlay_loader_set_native_exec(1);
    overlay_loader_native_block_add(kEntry);
    EXPECT_EQ(dispatch(), 0);
    overlay_loader_native_block_clear();
    EXPECT_EQ(dispatch(), 1);
}

TEST_F(OverlayLoaderTest, FrozenLoadingLoadsNothing) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(overlay_loader_candidate_count(), 0);
    overlay_loader_set_load_freeze(0);
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch(), 1);
}

TEST_F(OverlayLoaderTest, CacheUnderAnotherTagIsReported) {
    fs::path other = tag.parent_path() / "cg14_be889571_gc00000000_f0";
    fs::create_directories(other);
    fs::copy_file(OVL_FIXTURE_GOOD, other / "00100000_00000000.so");
    overlay_loader_rescan();
    const std::string msg = overlay_loader_last_msg();
    EXPECT_NE(msg.find("OVERLAY CACHE HASH MISMATCH"), std::string::npos) << msg;
    EXPECT_NE(msg.find("cg14_be889571_gc00000000_f0"), std::string::npos) << msg;
}

// With the fingerprint log on, a candidate's call is logged once with the registers before and
// after: as native when the shard ran it, as interpreted when native execution is off.
TEST_F(OverlayLoaderTest, FingerprintLogNotesNativeAndInterpretedCalls) {
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    dirty_ram_mark_executable_range(kEntry & 0x1FFFFFFFu, 8);
    put(kStop, {mips::nop});
    dirty_ram_mark_executable_range(kStop & 0x1FFFFFFFu, 4);
    for (int native = 1; native >= 0; --native) {
        overlay_fp_reset();
        overlay_loader_set_native_exec(native);
        cpu.gpr[mips::a0] = 41;
        cpu.gpr[mips::v0] = 1;
        cpu.gpr[mips::ra] = kStop;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kEntry, kStop), 1);
        EXPECT_EQ(cpu.gpr[mips::v0], 42u);
        ASSERT_EQ(overlay_fp_count(), 1u) << "native " << native;
        const OverlayFpRecord* rec = overlay_fp_record(0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->addr, kEntry & 0x1FFFFFFFu);
        EXPECT_EQ(rec->native, uint32_t(native));
        EXPECT_EQ(rec->in_regs[mips::v0], 1u);
        EXPECT_EQ(rec->out_regs[mips::v0], 42u);
    }
    unsetenv("PSX_OVERLAY_FP_LOG");
    overlay_fp_reset();
}

// A call from interpreted code that a shard serves is logged as native, with the registers it met
// and left; one the loader declines logs nothing here. The call-unit depth is back at 0 after it.
TEST_F(OverlayLoaderTest, NativeCallsFromInterpretedCodeAreFingerprinted) {
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_fp_reset();
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "native execution off");
        overlay_fp_reset();
        overlay_loader_set_native_exec(native);
        cpu.gpr[mips::a0] = 41;
        cpu.gpr[mips::v0] = 1;
        cpu.gpr[mips::ra] = kStop;
        const uint32_t in_crc = overlay_regs_crc(&cpu);
        EXPECT_EQ(overlay_loader_call_native(&cpu, kEntry), native ? 1 : 0);
        EXPECT_EQ(overlay_loader_call_unit_depth(), 0);
        if (!native) {
            EXPECT_EQ(overlay_fp_count(), 0u);
            continue;
        }
        ASSERT_EQ(overlay_fp_count(), 1u);
        const OverlayFpRecord* rec = overlay_fp_record(0);
        EXPECT_EQ(rec->addr, kEntry & 0x1FFFFFFFu);
        EXPECT_EQ(rec->native, 1u);
        EXPECT_EQ(rec->in_regs[mips::v0], 1u);
        EXPECT_EQ(rec->out_regs[mips::v0], 42u);
        EXPECT_EQ(rec->in_crc, in_crc);
        EXPECT_EQ(rec->out_crc, overlay_regs_crc(&cpu));
    }
    overlay_loader_set_native_exec(1);
    unsetenv("PSX_OVERLAY_FP_LOG");
    overlay_fp_reset();
    // The getter reads the depth the interrupt callbacks test.
    g_call_unit_depth = 2;
    EXPECT_EQ(overlay_loader_call_unit_depth(), 2);
    g_call_unit_depth = 0;
}

// A publisher opens a new shard ahead of time and commits it: it is loaded at once, without a
// rescan, and runs natively. A shard already loaded, a frozen loader and a manifest rewritten
// since the prepare refuse the commit; a discarded record loads nothing.
TEST_F(OverlayLoaderTest, APublishedShardLoadsAtOnceOnCommit) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);

    PsxOverlayPrepared* discarded = overlay_loader_prepare_published(shard.c_str());
    ASSERT_NE(discarded, nullptr) << overlay_loader_last_msg();
    overlay_loader_discard_prepared(discarded);
    EXPECT_EQ(overlay_loader_candidate_count(), 0);

    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(shard.c_str())), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("loading is frozen"), std::string::npos)
        << overlay_loader_last_msg();
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(overlay_loader_candidate_count(), 0);

    PsxOverlayPrepared* stale = overlay_loader_prepare_published(shard.c_str());
    ASSERT_NE(stale, nullptr);
    const fs::path manifest = fs::path(shard).replace_extension(".ranges");
    const std::string text = [&] {
        std::ifstream in(manifest);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::ofstream(manifest) << PSX_OVERLAY_DIGEST_PREFIX << std::string(64, '0') << "\n"
                            << text.substr(text.find('\n') + 1);
    EXPECT_EQ(overlay_loader_commit_published(stale), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("pair mismatch"), std::string::npos)
        << overlay_loader_last_msg();
    std::ofstream(manifest) << text;

    PsxOverlayPrepared* prepared = overlay_loader_prepare_published(shard.c_str());
    ASSERT_NE(prepared, nullptr) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_commit_published(prepared), 1) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_count(), 1);
    ASSERT_EQ(dispatch(), 1);
    EXPECT_EQ(cpu.gpr[mips::v0], 42u);

    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(shard.c_str())), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("already loaded"), std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_count(), 1);
    // Region loading knows the published shard by its cache path: a rescan does not load it again.
    overlay_loader_rescan();
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch(), 1);
    EXPECT_EQ(overlay_loader_candidate_count(), 1);
}

TEST_F(OverlayLoaderTest, PublicationRefusesPathsOutsideTheCacheAndOtherNames) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);
    zandrel_test::TempDir outside_dir("ovl_publish_outside");
    const fs::path outside = outside_dir / shard.filename();
    fs::copy_file(shard, outside);
    fs::copy_file(fs::path(shard).replace_extension(".ranges"),
                  fs::path(outside).replace_extension(".ranges"));
    const fs::path other_name = tag / "not_a_shard.so";
    fs::copy_file(shard, other_name);
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {outside.string(), "lies outside the cache root"},
        {other_name.string(), "is not a shard name"},
        {(tag / "00100000_00000000.so").string(), "does not canonicalize"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(overlay_loader_prepare_published(c.path.c_str()), nullptr);
        if (c.message) {
            EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos)
                << overlay_loader_last_msg();
        }
    }
    // A path that climbs out of the tag folder and back in resolves to the shard itself.
    const std::string roundabout = (tag / ".." / tag.filename() / shard.filename()).string();
    PsxOverlayPrepared* p = overlay_loader_prepare_published(roundabout.c_str());
    ASSERT_NE(p, nullptr) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_commit_published(p), 1) << overlay_loader_last_msg();
    // An inactive loader prepares nothing.
    overlay_loader_reset_for_tests();
    EXPECT_EQ(overlay_loader_prepare_published(shard.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_commit_published(nullptr), 0);
}

// A cached shard counts as present for a region and checksum only while every one of its
// functions matches guest RAM.
TEST_F(OverlayLoaderTest, CachedCrcIsKnownOnlyWhileItsCodeIsInRam) {
    const uint32_t crc = code_crc();
    install(OVL_FIXTURE_GOOD);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000u, crc), 0) << "not scanned yet";
    overlay_loader_rescan();
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000u, crc), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000u, crc ^ 1u), 0);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00101000u, crc), 0);
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 2));
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000u, crc), 0);
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 1));
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000u, crc), 1);
}

// In diff mode the interpreter runs the routine for real and the shard is replayed beside it on a
// scratch state: a shard that computes another result diverges on v0, is counted and recorded,
// and is interpreted from then on; the interpreter's results stand throughout. (A shard that
// agrees is trusted after 32 comparisons: the end-to-end runs show that with a generated shard,
// whose load-delay bookkeeping a hand-written one cannot match.)
TEST_F(OverlayLoaderTest, ShadowDiffDropsADivergingShard) {
    install(OVL_FIXTURE_WRONG);
    overlay_loader_rescan();
    overlay_loader_set_diff_mode(1);
    for (int i = 0; i < 4; ++i) {
        if (!dispatch()) dirty_ram_dispatch(&cpu, kEntry, kStop);
        EXPECT_EQ(cpu.gpr[mips::v0], 42u) << i;
    }
    uint64_t calls = 0, divergences = 0;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, &first);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divergences, 1u);
    EXPECT_EQ(first, kEntry & 0x1FFFFFFFu);
    uint32_t addr = 0;
    int kind = 0, index = 0;
    ASSERT_EQ(overlay_loader_shadow_divergence(0, &addr, &kind, &index), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(native_count(), 0u);
    overlay_loader_set_diff_mode(0);
    EXPECT_EQ(dispatch(), 0);  // interpreted for good, diff mode or not
}

// A store into the code of a candidate while it runs natively blacklists it for good, even when
// the bytes stay the same; the same store while nothing runs only changes page generations.
TEST_F(OverlayLoaderTest, SelfModifyingShardCodeIsBlacklisted) {
    install(OVL_FIXTURE_SELFMOD);
    overlay_loader_rescan();
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 1));  // not running: no harm
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("blacklist self-mod entry 0x00100000"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(dispatch(), 0);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
}

// Two cached shards export the function at the PC: the gcc one is loaded over the tcc one; the
// tcc one alone is loaded too.
TEST_F(OverlayLoaderTest, TheGccTierIsPreferredOverTcc) {
    install(OVL_FIXTURE_GOOD, "", true, "", "tcc");
    install(OVL_FIXTURE_GOOD, "", true, "", "gcc");
    overlay_loader_rescan();
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("/gcc/linux-x64/"), std::string::npos)
        << overlay_loader_last_msg();
    TearDown();
    SetUp();
    install(OVL_FIXTURE_GOOD, "", true, "", "tcc");
    overlay_loader_rescan();
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("/tcc/linux-x64/"), std::string::npos);
}

// A shard whose manifest names a segment other than its folder's is never loaded.
TEST_F(OverlayLoaderTest, ManifestSegmentMustMatchItsFolder) {
    const fs::path shard = install(OVL_FIXTURE_GOOD);
    const fs::path kseg1 = tag / "seg-kseg1";
    fs::create_directories(kseg1);
    chmod(kseg1.c_str(), 0755);
    fs::rename(shard, kseg1 / shard.filename());
    fs::rename(fs::path(shard).replace_extension(".ranges"),
               kseg1 / fs::path(shard).replace_extension(".ranges").filename());
    overlay_loader_rescan();
    EXPECT_EQ(dispatch(), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("names segment 0x80000000"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_count(), 0);
}

TEST_F(OverlayLoaderTest, CallbackTableHoldsTheRuntimeEntries) {
    const PsxOverlayCallbacks* cb = overlay_loader_callbacks();
    for (int i = 0; i < PSX_OVERLAY_CALLBACK_SLOTS_ALL; ++i) {
        if (i == 7)
            EXPECT_EQ(cb->slot[i], nullptr);
        else
            EXPECT_NE(cb->slot[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(cb->slot[9], (void*)&g_psx_call_bail);
    EXPECT_EQ(cb->slot[46], (void*)&g_debug_last_store_pc);
}

// Shard code's interrupt check is the runtime's own by default; with suppression switched on, or
// during a shadow replay, it is the gated check, which counts what it suppresses.
TEST_F(OverlayLoaderTest, ShardInterruptChecksAreGatedOnlyWhenAskedTo) {
    auto check = (void (*)(CPUState*, uint32_t))overlay_loader_callbacks()
                     ->slot[PSX_OVERLAY_SLOT_SHARD_CHECK];
    int suppress = 0, ratelimit = 0;
    uint64_t suppressed = 0;
    check(&cpu, kEntry);
    overlay_loader_get_irq_suppress(&suppress, &ratelimit, &suppressed);
    EXPECT_EQ(suppressed, 0u);
    overlay_loader_set_irq_suppress(1, 0);
    check(&cpu, kEntry);
    check(&cpu, kEntry);
    overlay_loader_get_irq_suppress(&suppress, &ratelimit, &suppressed);
    EXPECT_EQ(suppressed, 2u);
    overlay_loader_set_irq_suppress(0, 0);
    check(&cpu, kEntry);
    overlay_loader_get_irq_suppress(&suppress, &ratelimit, &suppressed);
    EXPECT_EQ(suppressed, 0u);
}

// Every runtime entry a shard takes has a slot of its own, and past the first 49 the slot holds
// exactly that function or variable (the interrupt check: the loader's own, which picks the
// runtime's or the gated one): a shard's thunk or pointer reaches what its name says.
TEST_F(OverlayLoaderTest, EveryShardImportHasItsOwnSlot) {
    const PsxOverlayCallbacks* cb = overlay_loader_callbacks();
    std::vector<int> owner(PSX_OVERLAY_CALLBACK_SLOTS_ALL, 0);
    auto check = [&](int slot, const char* name, const void* address) {
        ASSERT_GE(slot, 0) << name;
        ASSERT_LT(slot, PSX_OVERLAY_CALLBACK_SLOTS_ALL) << name;
        EXPECT_EQ(++owner[slot], 1) << name << " shares slot " << slot;
        EXPECT_NE(slot, 7) << name;
        if (slot == PSX_OVERLAY_SLOT_SHARD_CHECK)
            EXPECT_EQ(cb->slot[slot], (const void*)&overlay_shard_check_interrupts_at);
        else if (slot >= PSX_OVERLAY_CALLBACK_SLOTS)
            EXPECT_EQ(cb->slot[slot], address) << name;
    };
    // Only the slots past the first 49 are compared, so only their functions are named: the
    // others (the mod runtime's gate among them) belong to layers this suite does not link.
#define SLOT_ADDRESS(slot, name)                            \
    [] {                                                    \
        if constexpr ((slot) >= PSX_OVERLAY_CALLBACK_SLOTS) \
            return (const void*)(uintptr_t) & (name);       \
        else                                                \
            return (const void*)nullptr;                    \
    }()
#define FN_ENTRY(slot, result, name, params, args) check(slot, #name, SLOT_ADDRESS(slot, name));
#define PROC_ENTRY(slot, name, params, args) check(slot, #name, SLOT_ADDRESS(slot, name));
#define VAR_ENTRY(slot, name) check(slot, #name, SLOT_ADDRESS(slot, name));
    PSX_OVERLAY_SHARD_FUNCTIONS(FN_ENTRY)
    PSX_OVERLAY_SHARD_PROCEDURES(PROC_ENTRY)
    PSX_OVERLAY_SHARD_VARIABLES(VAR_ENTRY)
#undef FN_ENTRY
#undef PROC_ENTRY
#undef VAR_ENTRY
#undef SLOT_ADDRESS
    // Every slot past the first 49 belongs to one import.
    for (int i = PSX_OVERLAY_CALLBACK_SLOTS; i < PSX_OVERLAY_CALLBACK_SLOTS_ALL; ++i)
        EXPECT_EQ(owner[i], 1) << "slot " << i;
}

}  // namespace

namespace {

std::string dump(int (*fn)(char*, size_t)) {
    std::vector<char> buf(1 << 20);
    EXPECT_GT(fn(buf.data(), buf.size()), 0);
    return buf.data();
}

// Every native call leaves a record in the native-call ring, newest first, marked returned; the
// candidate dumps show the shard's CRC matching RAM until the guest rewrites the routine.
TEST_F(OverlayLoaderTest, NativeCallsFillTheRingAndTheCandidateDumpsFollowRam) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    ASSERT_EQ(dispatch(), 1);
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", code_crc());
    const std::string ring = dump(overlay_loader_dump_native_ring);
    const std::string rec =
        std::string("\"addr\":\"0x00100000\",\"crc\":\"") + crc + "\",\"frame\":";
    EXPECT_EQ(ring.rfind("{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":"
                         "\"0x00000000\",\"recent\":[{" +
                             rec,
                         0),
              0u)
        << ring;
    EXPECT_NE(ring.find(",\"seq\":2,\"returned\":1},{" + rec), std::string::npos) << ring;
    EXPECT_NE(ring.find(",\"seq\":1,\"returned\":1}]}"), std::string::npos) << ring;

    const std::string all = dump(overlay_loader_dump_candidates);
    EXPECT_EQ(
        all.rfind(std::string("[{\"addr\":\"0x00100000\",\"state\":0,\"nranges\":1,\"crc\":\"") +
                      crc + "\",\"live\":\"" + crc + "\",\"match\":1,",
                  0),
        0u)
        << all;
    std::vector<char> buf(65536);
    ASSERT_GT(overlay_loader_dump_candidates_at(kEntry, buf.data(), buf.size()), 0);
    EXPECT_EQ(
        std::string(buf.data())
            .rfind("[{\"index\":0,\"addr\":\"0x00100000\",\"seg\":\"0x80000000\",\"state\":0,", 0),
        0u)
        << buf.data();
    ASSERT_GT(overlay_loader_dump_candidates_at(kEntry + 4, buf.data(), buf.size()), 0);
    EXPECT_STREQ(buf.data(), "[]");
    psx_write_word(kEntry + 4, mips::addiu(mips::v0, mips::a0, 2));
    EXPECT_NE(dump(overlay_loader_dump_candidates).find("\"match\":0,"), std::string::npos);
    ASSERT_GT(overlay_loader_dump_lazy_at(kEntry, buf.data(), buf.size()), 0);
    const std::string lazy = buf.data();
    EXPECT_NE(lazy.find("\"entry\":\"0x80100000\",\"file\":\"00100000_"), std::string::npos)
        << lazy;
    EXPECT_NE(lazy.find("\"loaded\":1,\"crc\":\"" + std::string(crc) + "\""), std::string::npos)
        << lazy;
    EXPECT_NE(lazy.find("\"match\":0,\"contains\":1}]}"), std::string::npos) << lazy;
}

// The dispatch probe follows the range path for its armed PC: the candidate found, its ranges,
// the CRC check, and the outcome (blocked here, so the interpreter runs it).
TEST_F(OverlayLoaderTest, DispatchProbeRecordsTheRangePathOfItsPc) {
    install(OVL_FIXTURE_GOOD);
    overlay_loader_rescan();
    ASSERT_EQ(dispatch(), 1) << overlay_loader_last_msg();
    overlay_loader_native_block_add(kEntry);
    overlay_loader_cps_probe_set(kEntry + 4);
    const int saved_mode = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    cpu.gpr[mips::ra] = kStop;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kEntry + 4), 0);
    g_psx_cps_mode = saved_mode;
    uint32_t pc = 0, found = 0;
    uint64_t count = 0;
    int cand = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &cand, &nranges, &matched, &outcome,
                                 &in_range);
    EXPECT_EQ(pc, (kEntry + 4) & 0x1FFFFFFFu);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(found, kEntry & 0x1FFFFFFFu);
    EXPECT_EQ(cand, 0);
    EXPECT_EQ(nranges, 1);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(outcome, 4);
    EXPECT_EQ(in_range, 1);
    EXPECT_GE(overlay_loader_native_block_hits(), 1u);
}

// A diverging shard leaves a shadow record and the register detail of the first divergence.
TEST_F(OverlayLoaderTest, ShadowDumpsHoldTheDivergenceAndItsRegisters) {
    install(OVL_FIXTURE_WRONG);
    overlay_loader_rescan();
    overlay_loader_set_diff_mode(1);
    if (!dispatch()) dirty_ram_dispatch(&cpu, kEntry, kStop);
    const std::string shadow = dump(overlay_loader_dump_shadow);
    EXPECT_EQ(shadow.rfind("{\"diff_mode\":1,\"shadow_calls\":1,\"divergences\":1,", 0), 0u)
        << shadow;
    EXPECT_NE(
        shadow.find(
            "\"records\":[{\"seq\":1,\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,"
            "\"reg_native\":"),
        std::string::npos)
        << shadow;
    EXPECT_NE(shadow.find("\"reg_interp\":\"0x0000002A\",\"hi\":0,\"lo\":0,\"ram_off\":-1,"),
              std::string::npos)
        << shadow;
    const std::string detail = dump(overlay_loader_dump_shadow_detail);
    EXPECT_EQ(detail.rfind("{\"captured\":1,\"addr\":\"0x00100000\",\"regs\":[{\"r\":2,\"name\":"
                           "\"v0\",\"native\":",
                           0),
              0u)
        << detail;
    EXPECT_NE(detail.find("\"interp\":\"0x0000002A\"}],\"hi\":{"), std::string::npos) << detail;
    overlay_loader_set_diff_mode(0);
}

}  // namespace
