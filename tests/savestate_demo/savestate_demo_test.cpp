// Save states on the running demo: the recompiled open BIOS boots the demo's disc on the machine
// core, and at a frame well into the demo's script the tests run inside the VBlank callback, on a
// live machine. Before that, a raw state is taken at an earlier frame and a slot save is requested
// through the request path the host's hotkeys and menu use, so that the interrupt check carries it
// out at a safe point.
//
// With ZANDREL_SAVESTATE_ROOT set, the slot files go into that folder (the black-box test of
// PSX_LOAD_SLOT makes its slot file this way); otherwise into a temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

extern "C" {
#include "bios_registry.h"
#include "boot_state.h"
#include "cdrom.h"
#include "dma_controller.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "memcard_files.h"
#include "psx_core_hooks.h"
#include "psx_device_service.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
#include "psx_state_digest.h"
#include "root_counters.h"
#include "scheduler.h"
#include "sio_port.h"
#include "spu_state.h"

void OpenBIOS_psx_dispatch(CPUState* cpu, uint32_t addr);
void OpenBIOS_psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t return_addr);
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr);
}

namespace {

constexpr uint32_t kEarlyFrame = 20;
constexpr uint32_t kSaveFrame = 40;
constexpr uint32_t kTestFrame = 70;
constexpr int kSlot = 2;
// Slot of the saves asked for in every frame before the early frame, while the demo is still
// starting up (much of it in the RAM interpreter, deep in calls).
constexpr int kStartupSlot = 3;

CPUState g_cpu;
uint32_t g_frames;
uint32_t g_bios_id;
uint32_t g_entry;
std::string g_root;
std::optional<zandrel_test::TempDir> g_scratch;  // the root when the environment names none

struct Digests {
    NetplayCoreDigestParts core;
    NetplaySioDigestParts sio;
    uint32_t av, spu, mdec, cd, spad, dma;
};

Digests take_digests(const CPUState& cpu) {
    Digests d{};
    netplay_core_digest_parts(&cpu, &d.core);
    netplay_sio_digest_parts(&d.sio);
    d.av = netplay_av_digest();
    d.spu = netplay_spu_digest();
    d.mdec = netplay_mdec_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    return d;
}

// Every part, named, so a failure says which device differs.
void expect_equal(const Digests& a, const Digests& b, const char* what) {
    const struct {
        const char* name;
        uint32_t x, y;
    } parts[] = {{"cpu", a.core.cpu, b.core.cpu},
                 {"clk", a.core.clk, b.core.clk},
                 {"tim", a.core.tim, b.core.tim},
                 {"ram", a.core.ram, b.core.ram},
                 {"dirty", a.core.dirty, b.core.dirty},
                 {"av", a.av, b.av},
                 {"spu", a.spu, b.spu},
                 {"mdec", a.mdec, b.mdec},
                 {"cd", a.cd, b.cd},
                 {"spad", a.spad, b.spad},
                 {"dma", a.dma, b.dma},
                 {"sioR", a.sio.regs, b.sio.regs},
                 {"sioP", a.sio.pads, b.sio.pads},
                 {"sioM", a.sio.cards, b.sio.cards},
                 {"sioT", a.sio.pacing, b.sio.pacing},
                 {"sio rest", a.sio.rest, b.sio.rest}};
    for (const auto& p : parts) EXPECT_EQ(p.x, p.y) << what << ": part " << p.name << " differs";
}

std::vector<uint8_t> raw_state() {
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(&g_cpu, g_bios_id, g_entry, &data, &length), 1);
    std::vector<uint8_t> out(data, data + length);
    std::free(data);
    return out;
}

std::vector<uint8_t> compressed_state() {
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(boot_state_save_buffer(&g_cpu, g_bios_id, g_entry, &data, &length), 1);
    std::vector<uint8_t> out(data, data + length);
    std::free(data);
    return out;
}

// State taken at the early frame and its digests (taken after the writer folded pending cycles).
std::vector<uint8_t> g_early;
Digests g_early_digests;

// What the request path's save left: its notification and the machine at that moment.
int g_save_notified = -1;
Digests g_saved_digests;

// The start-up saves: how many were asked for and carried out, the frames the slowest took, and
// the deepest guest call nesting one was taken in.
struct StartupSaves {
    int asked = 0, saved = 0, failed = 0;
    uint32_t asked_at = 0, slowest = 0;
    int deepest = 0;
    bool pending = false;
} g_startup;

void mutate_machine() {
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0x10000; i < 0x10000 + 4096; ++i) ram[i] ^= 0x5A;
    memory_get_scratchpad_ptr()[17] ^= 0xFF;
    std::vector<uint16_t> stripe(1024, 0x7C1F);
    gr_vram_transfer_in(0, 100, 1024, 1, stripe.data());
    spu_get_ram_ptr()[4096] ^= 0x33;
    g_cpu.gpr[8] ^= 0xDEADBEEF;
    g_cpu.gte_data[3] += 7;
    psx_cycle_count += 12345;
    i_stat ^= 0x4;
    timers_write(0x1F801108u, 0x1234);
}

void on_vblank() {
    ++g_frames;
    if (g_frames >= 2 && g_frames < kEarlyFrame) {
        if (g_startup.pending)
            g_startup.slowest = std::max(g_startup.slowest, g_frames - g_startup.asked_at);
        if (!g_startup.pending && savestate_request_save(kStartupSlot) == 1) {
            g_startup.pending = true;
            g_startup.asked_at = g_frames;
            ++g_startup.asked;
        }
    }
    if (g_frames == kEarlyFrame) {
        g_early = raw_state();
        g_early_digests = take_digests(g_cpu);
    } else if (g_frames == kSaveFrame) {
        ASSERT_EQ(savestate_request_save(kSlot), 1);
    } else if (g_frames == kTestFrame) {
        const int rc = RUN_ALL_TESTS();
        std::fflush(stdout);
        std::fflush(stderr);
        g_scratch.reset();
        std::_Exit(rc);
    }
    psx_rewind_note_frame();
}

void demo_dispatch(CPUState* cpu, uint32_t addr) {
    if (!psx_dispatch_game_compiled(cpu, addr)) OpenBIOS_psx_dispatch(cpu, addr);
}

void demo_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret) {
    OpenBIOS_psx_dispatch_call(cpu, addr, ret);
}

uint32_t exe_entry(const char* path) {
    FILE* f = std::fopen(path, "rb");
    uint8_t h[0x14] = {};
    if (f) {
        if (std::fread(h, 1, sizeof h, f) != sizeof h) std::memset(h, 0, sizeof h);
        std::fclose(f);
    }
    return uint32_t(h[0x10]) | uint32_t(h[0x11]) << 8 | uint32_t(h[0x12]) << 16 |
           uint32_t(h[0x13]) << 24;
}

std::string slot_path() {
    char path[600];
    EXPECT_EQ(savestate_slot_path(kSlot, path, sizeof path), 1);
    return path;
}

std::string file_bytes(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fclose(f), 0);
}

// The host's notification after a save: the state just written is the machine as it is now, with
// the resume PC in the saved record.
void on_savestate_notify(int is_load, int slot, int ok) {
    if (!is_load && slot == kStartupSlot) {
        g_startup.pending = false;
        ++(ok ? g_startup.saved : g_startup.failed);
        g_startup.deepest = std::max(g_startup.deepest, g_psx_dispatch_depth);
        return;
    }
    if (is_load || slot != kSlot) return;
    g_save_notified = ok;
    CPUState copy = g_cpu;
    copy.pc = savestate_last_save_pc();
    g_saved_digests = take_digests(copy);
}

// What the game program registers with the core: the state polls and the save notice.
const PsxInterruptPolls kPolls = {savestate_poll, psx_netplay_poll_snap, psx_selfcheck_poll,
                                  psx_rewind_poll, nullptr};
const PsxHostServices kHost = {nullptr, nullptr, nullptr, on_savestate_notify, nullptr, nullptr};
const PsxSessionQueries kSession = {psx_selfcheck_enabled,          psx_netplay_active,
                                    psx_netplay_is_resimulating,    psx_netplay_sim_tick,
                                    psx_netplay_cd_bisect_active,   psx_netplay_rb_sticky_bb_pc,
                                    psx_netplay_rb_recover_null_pc, nullptr,
                                    savestate_set_disc_scope};

}  // namespace

TEST(SaveStateRoundTrip, EarlierStateRestoresEveryDigest) {
    ASSERT_FALSE(g_early.empty());
    const std::vector<uint8_t> now = raw_state();
    const Digests now_digests = take_digests(g_cpu);
    ASSERT_EQ(boot_state_load_buffer(g_early.data(), g_early.size(), g_bios_id, g_entry, &g_cpu), 1)
        << boot_state_last_error();
    expect_equal(take_digests(g_cpu), g_early_digests, "after loading the early state");
    ASSERT_EQ(boot_state_load_buffer(now.data(), now.size(), g_bios_id, g_entry, &g_cpu), 1);
    expect_equal(take_digests(g_cpu), now_digests, "after loading the later state back");
}

TEST(SaveStateRoundTrip, CompressedStateSurvivesMutation) {
    const std::vector<uint8_t> saved = compressed_state();
    const Digests before = take_digests(g_cpu);
    const CPUState cpu_before = g_cpu;
    EXPECT_LT(saved.size(), raw_state().size());
    mutate_machine();
    const Digests mutated = take_digests(g_cpu);
    EXPECT_NE(mutated.core.ram, before.core.ram);
    EXPECT_NE(mutated.av, before.av);
    EXPECT_NE(mutated.spu, before.spu);
    ASSERT_EQ(boot_state_load_buffer(saved.data(), saved.size(), g_bios_id, g_entry, &g_cpu), 1)
        << boot_state_last_error();
    expect_equal(take_digests(g_cpu), before, "after the compressed round trip");
    EXPECT_EQ(std::memcmp(g_cpu.gpr, cpu_before.gpr, sizeof g_cpu.gpr), 0);
}

// ---- Refused containers ------------------------------------------------------------------------

namespace {

struct Section {
    uint32_t id, flags;
    std::vector<uint8_t> payload;
};

uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::vector<Section> split(const std::vector<uint8_t>& c) {
    std::vector<Section> out;
    size_t at = BOOT_STATE_HEADER_BYTES;
    const uint32_t count = rd32(c.data() + 28);
    for (uint32_t i = 0; i < count; ++i) {
        Section s;
        s.id = rd32(c.data() + at);
        s.flags = rd32(c.data() + at + 4);
        const uint32_t len = rd32(c.data() + at + 8);
        s.payload.assign(c.begin() + long(at + 16), c.begin() + long(at + 16 + len));
        out.push_back(s);
        at += 16 + len;
    }
    return out;
}

void put_section(std::vector<uint8_t>& out, uint32_t id, uint32_t flags,
                 const std::vector<uint8_t>& payload) {
    uint8_t h[16] = {};
    wr32(h, id);
    wr32(h + 4, flags);
    wr32(h + 8, uint32_t(payload.size()));
    out.insert(out.end(), h, h + 16);
    out.insert(out.end(), payload.begin(), payload.end());
}

// The sections behind the header of header_from, closed by a checksum of their own: only what a
// case changes is wrong in the container.
std::vector<uint8_t> join(const std::vector<uint8_t>& header_from,
                          const std::vector<Section>& sections) {
    std::vector<uint8_t> out(header_from.begin(), header_from.begin() + BOOT_STATE_HEADER_BYTES);
    uint32_t count = 0;
    for (const Section& s : sections)
        if (s.id != BOOT_STATE_SEC_DIGEST) {
            put_section(out, s.id, s.flags, s.payload);
            ++count;
        }
    wr32(out.data() + 28, count + 1);
    std::vector<uint8_t> digest(4);
    wr32(digest.data(), uint32_t(crc32(0L, out.data(), uInt(out.size()))));
    put_section(out, BOOT_STATE_SEC_DIGEST, 0, digest);
    return out;
}

// The container with its checksum made to fit its bytes again after a change.
std::vector<uint8_t> resealed(std::vector<uint8_t> c) { return join(c, split(c)); }

Section* find(std::vector<Section>& v, uint32_t id) {
    for (Section& s : v)
        if (s.id == id) return &s;
    return nullptr;
}

struct CorruptCase {
    const char* name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t>& raw,
                                 const std::vector<uint8_t>& packed);
    const char* reason;
};

const CorruptCase kCases[] = {
    {"bad magic",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c = raw;
         c[0] ^= 0xFF;
         return c;
     },
     "magic="},
    {"short section",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         return std::vector<uint8_t>(raw.begin(), raw.end() - 30);  // into the dirty-RAM bitmap
     },
     "truncated: section 14 (16 of 17) has 64 bytes, only 54 are left"},
    {"flipped bit in a plain section",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c = raw;
         c[BOOT_STATE_HEADER_BYTES + 16 + 4] ^= 0x01;  // a register in the CPU section
         return c;
     },
     "damaged: checksum mismatch"},
    {"flipped bit in a compressed section",
     [](const std::vector<uint8_t>&, const std::vector<uint8_t>& packed) {
         std::vector<uint8_t> c = packed;
         c[c.size() / 2] ^= 0x80;
         return c;
     },
     "damaged: checksum mismatch"},
    {"no checksum",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c(raw.begin(), raw.end() - 20);
         wr32(c.data() + 28, rd32(c.data() + 28) - 1);
         return c;
     },
     "damaged: the closing checksum section is missing (the last section is 14)"},
    {"interrupt line 11",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         wr32(find(s, BOOT_STATE_SEC_IRQ)->payload.data() + 4, 0x800u);
         return join(raw, s);
     },
     "section 4: payload refused by its device"},
    {"VBlank held for longer than any game",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         wr32(find(s, BOOT_STATE_SEC_IRQ)->payload.data() + 8, 0xFFFFFFF0u);
         return join(raw, s);
     },
     "section 4: payload refused by its device"},
    {"timer remainder no game can produce",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         uint8_t* t = find(s, BOOT_STATE_SEC_TIMERS)->payload.data();
         wr32(t + 6, rd32(t + 6) | 0x100u);
         wr32(t + 36, 0xFFFFFFFFu);
         return join(raw, s);
     },
     "section 5: payload refused by its device"},
    {"wrong length for an id",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         find(s, BOOT_STATE_SEC_SCRATCHPAD)->payload.resize(1000);
         return join(raw, s);
     },
     "section 3: length 1000 is wrong"},
    {"huge length",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c = raw;
         wr32(c.data() + BOOT_STATE_HEADER_BYTES + 8, 0x7FFFFFF0u);
         return c;
     },
     "truncated: section 1 (1 of 17) has 2147483632 bytes"},
    {"compressed length lies about the raw size",
     [](const std::vector<uint8_t>&, const std::vector<uint8_t>& packed) {
         std::vector<Section> s = split(packed);
         Section* ram = find(s, BOOT_STATE_SEC_RAM);
         wr32(ram->payload.data(), 0x3000000u);
         return join(packed, s);
     },
     "section 2: length 50331648 is wrong"},
    {"truncated zlib",
     [](const std::vector<uint8_t>&, const std::vector<uint8_t>& packed) {
         std::vector<Section> s = split(packed);
         Section* ram = find(s, BOOT_STATE_SEC_RAM);
         ram->payload.resize(ram->payload.size() / 2);
         return join(packed, s);
     },
     "section 2: compressed payload is damaged"},
    {"missing section",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         s.erase(std::remove_if(s.begin(), s.end(),
                                [](const Section& x) { return x.id == BOOT_STATE_SEC_DIRTY; }),
                 s.end());
         return join(raw, s);
     },
     "section 14 missing"},
    {"section count zero",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c = raw;
         wr32(c.data() + 28, 0);
         return c;
     },
     "section count 0"},
    {"section count 257",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<uint8_t> c = raw;
         wr32(c.data() + 28, 257);
         return c;
     },
     "section count 257"},
    // Passes every length check; the GPU refuses its fields while the sections before it are
    // already applied, so the machine must be put back.
    {"device refuses its payload",
     [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>&) {
         std::vector<Section> s = split(raw);
         Section* gpu = find(s, BOOT_STATE_SEC_GPU);
         std::fill(gpu->payload.begin(), gpu->payload.end(), 0xFF);
         return join(raw, s);
     },
     "section 7: payload refused by its device"},
};

}  // namespace

TEST(SaveStateRefused, EveryCorruptContainerIsRefusedAndChangesNothing) {
    // A different machine in the containers, so that a partial apply would show.
    const CPUState live_cpu = g_cpu;
    const std::vector<uint8_t> live = raw_state();
    mutate_machine();
    const std::vector<uint8_t> raw = raw_state();
    const std::vector<uint8_t> packed = compressed_state();
    ASSERT_EQ(boot_state_load_buffer(live.data(), live.size(), g_bios_id, g_entry, &g_cpu), 1);
    g_cpu = live_cpu;
    const Digests before = take_digests(g_cpu);
    for (const CorruptCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bad = c.make(raw, packed);
        const CPUState cpu_before = g_cpu;
        EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), g_bios_id, g_entry, &g_cpu), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find(c.reason), std::string::npos)
            << "reason: " << boot_state_last_error();
        EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
        expect_equal(take_digests(g_cpu), before, c.name);
    }
}

TEST(SaveStateRefused, HeaderOfAnotherBuildNamesEveryMismatch) {
    std::vector<uint8_t> c = raw_state();
    wr32(c.data() + 8, g_bios_id ^ 1);
    wr32(c.data() + 16, 0x12345678u);
    char reason[256];
    EXPECT_EQ(
        boot_state_check_buffer(c.data(), c.size(), g_bios_id, g_entry, reason, sizeof reason), 0);
    char want[256];
    std::snprintf(want, sizeof want, "bios=%08X(want %08X),codegen_hash=12345678(want BE889571)",
                  g_bios_id ^ 1, g_bios_id);
    EXPECT_STREQ(reason, want);
}

// Each field of the header refused on its own, with its reason, and the machine left as it was:
// a check taken out would let a state of another build, BIOS, game or memory layout load.
TEST(SaveStateRefused, EveryHeaderFieldIsCheckedWithItsReason) {
    const std::vector<uint8_t> raw = raw_state();
    const uint32_t cookie = rd32(raw.data() + 32);
    char text[96];
    const auto hex = [&text](const char* format, uint32_t a, uint32_t b) {
        std::snprintf(text, sizeof text, format, a, b);
        return std::string(text);
    };
    const struct {
        const char* field;
        uint32_t offset, value;
        std::string reason;
    } rows[] = {
        {"magic", 0, 0x50535843u, "magic=50535843(want 50535842)"},
        {"format version", 4, 11, "version=11(want 9..10)"},
        {"format version without a checksum", 4, 7,
         "version=7(want 9..10: an older format without a checksum)"},
        {"BIOS id", 8, g_bios_id ^ 1u, hex("bios=%08X(want %08X)", g_bios_id ^ 1u, g_bios_id)},
        {"entry PC", 12, g_entry ^ 4u, hex("entry=%08X(want %08X)", g_entry ^ 4u, g_entry)},
        {"codegen hash", 16, 0x12345678u, "codegen_hash=12345678(want BE889571)"},
        {"ABI tag", 20, 26, "abi_tag=26(want 27)"},
        {"codegen version", 24, 13, "codegen_ver=13(want 14)"},
        {"main RAM size", 32, cookie ^ BOOT_STATE_RAM_COOKIE_XOR, "main_ram=8MiB(want 2MiB)"},
        {"enhancement memory layout", 32, cookie ^ 1u, "enhancement_memory_layout"},
    };
    const CPUState cpu_before = g_cpu;
    const Digests before = take_digests(g_cpu);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        std::vector<uint8_t> c = raw;
        wr32(c.data() + row.offset, row.value);
        c = resealed(c);
        char reason[256];
        EXPECT_EQ(
            boot_state_check_buffer(c.data(), c.size(), g_bios_id, g_entry, reason, sizeof reason),
            0);
        EXPECT_EQ(std::string(reason), row.reason);
        EXPECT_EQ(boot_state_load_buffer(c.data(), c.size(), g_bios_id, g_entry, &g_cpu), 0);
        EXPECT_EQ(std::string(boot_state_last_error()), row.reason);
        EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
        expect_equal(take_digests(g_cpu), before, row.field);
    }
    // The unchanged header, resealed the same way, passes every check.
    const std::vector<uint8_t> same = resealed(raw);
    EXPECT_EQ(same, raw);
    char reason[256];
    EXPECT_EQ(boot_state_verify_buffer(same.data(), same.size(), g_bios_id, g_entry, reason,
                                       sizeof reason),
              1)
        << reason;
}

// ---- The request path of the hotkeys and the menu ---------------------------------------------

TEST(SaveRequest, SlotFileLoadsBackToTheSavedMachine) {
    ASSERT_EQ(g_save_notified, 1) << "the requested save was not carried out";
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_NE(savestate_last_save_pc(), 0u);
    char status[256];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::string(status).find(
                  "\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2"),
              std::string::npos)
        << status;
    const std::string path = slot_path();
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(savestate_slot_exists(kSlot), 1);
    EXPECT_EQ(savestate_slot_compatible(kSlot, nullptr, 0), 1);
    std::vector<uint32_t> thumb(128 * 96);
    EXPECT_EQ(savestate_read_thumb(kSlot, thumb.data(), 128, 96), 1);
    mutate_machine();
    ASSERT_EQ(boot_state_load(path.c_str(), g_bios_id, g_entry, &g_cpu), 1)
        << boot_state_last_error();
    expect_equal(take_digests(g_cpu), g_saved_digests, "after loading the slot file");
    EXPECT_EQ(g_cpu.pc, savestate_last_save_pc());
}

// A save asked for while the demo starts up is taken at the next safe point, deep in calls and in
// the RAM interpreter as much as in compiled code at the top, not after a wait for a shallow one.
TEST(SaveRequest, SavesAskedForDuringStartUpAreTakenWithinAFrame) {
    EXPECT_GE(g_startup.asked, 3);
    EXPECT_EQ(g_startup.saved, g_startup.asked) << g_startup.failed << " failed";
    EXPECT_EQ(g_startup.failed, 0);
    EXPECT_LE(g_startup.slowest, 1u) << "frames from the request to the save";
    // What makes the case: at least one save was taken inside nested guest calls.
    EXPECT_GT(g_startup.deepest, 1);
}

TEST(SaveRequest, FailedSaveKeepsThePreviousSlotFile) {
    const std::string path = slot_path();
    const auto before = std::filesystem::file_size(path);
    // A file-size limit below the state's size makes the write fail (for every user, the superuser
    // included): the replacement fails and the old file stays whole.
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    CPUState copy = g_cpu;
    testing::internal::CaptureStderr();
    const int ok = boot_state_save(&copy, g_bios_id, g_entry, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::file_size(path), before);
    EXPECT_EQ(boot_state_load(path.c_str(), g_bios_id, g_entry, &g_cpu), 1);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// The slot menu checks each slot file it lists: the saved slot shows its thumbnail, while a copy
// with one flipped byte (its thumbnail beside it) shows the refusal and its reason in place of
// the thumbnail and the date, and the check says why.
TEST(SaveRequest, MenuShowsASlotTheLoadWouldRefuseAsSuch) {
    constexpr int kCopy = kSlot + 1;
    char copy_path[600];
    ASSERT_EQ(savestate_slot_path(kCopy, copy_path, sizeof copy_path), 1);
    namespace fs = std::filesystem;
    const fs::path saved = slot_path();
    fs::copy_file(saved, copy_path, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(saved).replace_extension(".thumb"),
                  fs::path(copy_path).replace_extension(".thumb"),
                  fs::copy_options::overwrite_existing);
    std::vector<uint32_t> thumb(128 * 96);
    ASSERT_EQ(savestate_read_thumb(kSlot, thumb.data(), 128, 96), 1);
    // The middle card's picture area: card top 172, picture from x 146, y top + 3.
    const auto picture_pixel = [](int slot) {
        psx_savestate_menu_note_slots_changed();
        psx_savestate_menu_set_state(1, slot);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        return px ? px[(172 + 3 + 47) * 640 + 146 + 4] : 0u;
    };
    const uint32_t want = thumb[(47 * 96 / 102) * 128 + 4 * 128 / 136] | 0xFF000000u;
    EXPECT_EQ(picture_pixel(kSlot), want);
    EXPECT_EQ(picture_pixel(kCopy), want) << "an intact copy lists like the original";
    EXPECT_EQ(savestate_slot_compatible(kCopy, nullptr, 0), 1);

    std::string bytes = file_bytes(copy_path);
    bytes[bytes.size() / 3] ^= 0x20;
    write_bytes(copy_path, bytes);
    char reason[160];
    EXPECT_EQ(savestate_slot_compatible(kCopy, reason, sizeof reason), 0);
    EXPECT_EQ(std::string(reason).rfind("damaged: checksum mismatch (stored ", 0), 0u) << reason;
    EXPECT_EQ(picture_pixel(kCopy), 0xFF3A1C22u) << "the refusal box, not the thumbnail";
    EXPECT_EQ(picture_pixel(kSlot), want);
    psx_savestate_menu_set_state(0, 0);
    fs::remove(copy_path);
    fs::remove(fs::path(copy_path).replace_extension(".thumb"));
}

TEST(SaveRequest, RefusalsPrintTheirReason) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_load(-1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(savestate_pending(), 0);
}

// ---- Rewind on the running demo ------------------------------------------------------------------

// Snapshots are taken only where the machine may be resumed: in the demo, whose kernel waits run
// in the interpreter, that is not at every frame, so only the shape of the history is checked.
TEST(RewindOnDemo, SnapshotsOfTheRunningDemoAndTheStrip) {
    ASSERT_EQ(psx_rewind_enabled(), 1);
    EXPECT_EQ(psx_rewind_interval(), 8u);
    const uint32_t count = psx_rewind_count();
    EXPECT_GE(count, 2u);
    const uint32_t newest = psx_rewind_selected_tick();
    EXPECT_LE(newest, g_frames);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1400);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(px[0], 0xE0101218u);
    psx_rewind_nav_held(0, 0, 0, 0, 1990);  // the key that opened the strip is released first
    psx_rewind_nav_held(1, 0, 0, 0, 2000);
    EXPECT_LT(psx_rewind_selected_tick(), newest);
    EXPECT_GE(newest - psx_rewind_selected_tick(), 8u);
    psx_rewind_nav_held(0, 0, 1, 1, 2010);  // cancel wins over accept
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_count(), count);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const char* root = std::getenv("ZANDREL_SAVESTATE_ROOT");
    if (root && *root) {
        g_root = root;
    } else {
        g_scratch.emplace("zandrel_ss");
        g_root = g_scratch->path().string();
    }
    const std::string cards = g_root + "/cards";
    // The machine's boot, which also hands the save-state container the rows it writes through.
    PsxMachineLayers layers{};
    layers.polls = &kPolls;
    layers.host_services = &kHost;
    layers.session_queries = &kSession;
    PsxMachineConfig machine{};
    machine.bios_path = ZANDREL_OPENBIOS_ROM;
    machine.disc_path = ZANDREL_DEMO_CUE;
    machine.cpu = &g_cpu;
    machine.layers = &layers;
    if (!psx_machine_boot(&machine)) return 1;
    sio_set_pad_connected(0, 1);
    ::mkdir(cards.c_str(), 0700);
    memcard_init(cards.c_str());
    g_bios_id = memory_get_bios_checksum();
    g_entry = exe_entry(ZANDREL_DEMO_EXE_PATH);
    savestate_configure(g_root.c_str(), g_bios_id, g_entry, "openbios", 0);
    ::setenv("PSX_REWIND", "1", 1);
    ::setenv("PSX_REWIND_INTERVAL", "8", 1);
    psx_rewind_configure(g_bios_id, g_entry);
    gpu_set_vblank_callback(on_vblank);
    psx_seam_set_dispatch(demo_dispatch);
    psx_seam_set_dispatch_call(demo_dispatch_call);
    const int rc = psx_scheduler_run(&g_cpu);
    std::fprintf(stderr, "the demo ended (rc=%d) after %u frames, before the tests' frame %u\n", rc,
                 g_frames, kTestFrame);
    return 1;
}
