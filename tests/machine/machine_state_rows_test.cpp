// The save-state container over the machine's rows: a state written through the rows is, byte for
// byte, the container the modules' own snapshot writers give in the file's section order; a load
// puts every row's module back; a row that refuses its section fails the load naming the section
// and leaves the machine as it was; without the rows nothing is written or read; a row that saves
// state no section holds is not registered; and the devices' digests are over the rows' bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "machine_port_writes.h"

extern "C" {
#include "boot_state.h"
#include "cdrom.h"
#include "dma_controller.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "psx_dirty_ram.h"
#include "psx_icache.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state_digest.h"
#include "root_counters.h"
#include "sio_port.h"
#include "spu_state.h"
}

namespace {

// The save writes both values into the header and the load is given them again, so the two calls
// and assembled_state must use the same pair.
constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

// The rows the container carries, with the section each one is.
const struct {
    const char* row;
    uint32_t section;
} kRowSections[] = {
    {"timers", BOOT_STATE_SEC_TIMERS}, {"gpu", BOOT_STATE_SEC_GPU},
    {"spu", BOOT_STATE_SEC_SPU},       {"cdrom", BOOT_STATE_SEC_CDROM},
    {"dma", BOOT_STATE_SEC_DMA},       {"sio", BOOT_STATE_SEC_SIO},
    {"mdec", BOOT_STATE_SEC_MDEC},     {"icache", BOOT_STATE_SEC_ICACHE},
};

// Lowest byte first whatever the host's order: 0x1234ABCD is stored as CD AB 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A section is a header of four words, 16 bytes, followed by its payload; the third word is the
// payload's length in bytes.
void put_section(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& payload) {
    put32(out, id);
    put32(out, 0);  // stored as it is
    put32(out, static_cast<uint32_t>(payload.size()));
    put32(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Two pointers do not convert to uint8_t, so the braces pick the range constructor and copy n
// bytes.
std::vector<uint8_t> bytes_of(const uint8_t* p, size_t n) { return {p, p + n}; }

std::vector<uint8_t> words_of(const uint32_t* words, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) put32(out, words[i]);
    return out;
}

// The writer gets a zeroed buffer of n bytes and no length, so n must come from the size function
// or constant that belongs to that writer.
template <typename Fill>
std::vector<uint8_t> written(uint32_t n, Fill fill) {
    std::vector<uint8_t> out(n);
    fill(out.data());
    return out;
}

// The container as the modules' snapshot writers and the machine's memories give it, in the order
// the file has always had.
std::vector<uint8_t> assembled_state(const CPUState& cpu) {
    // This is the reference that the saved state is compared with, so it calls the snapshot
    // writers directly and does not go through the rows. The header is nine words, 36 bytes.
    std::vector<uint8_t> out;
    put32(out, BOOT_STATE_MAGIC);
    put32(out, BOOT_STATE_VERSION);
    put32(out, kBios);
    put32(out, kEntry);
    put32(out, BOOT_STATE_CODEGEN_HASH);
    put32(out, BOOT_STATE_ABI_TAG);
    put32(out, BOOT_STATE_CODEGEN_VERSION);
    // The count must follow the put_section calls below; a section added there without changing it
    // makes the header disagree with the body.
    put32(out, 17);  // sixteen sections and the digest
    put32(out,
          psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? BOOT_STATE_RAM_COOKIE_XOR : 0u));

    // The CPU payload is 32 + 3 + 32 + 32 + 32 = 131 words, 524 bytes, and the order of the parts
    // is part of the format.
    std::vector<uint8_t> regs = words_of(cpu.gpr, 32);
    const uint32_t pc_hi_lo[3] = {cpu.pc, cpu.hi, cpu.lo};
    for (const std::vector<uint8_t>& part :
         {words_of(pc_hi_lo, 3), words_of(cpu.cop0, 32), words_of(cpu.gte_data, 32),
          words_of(cpu.gte_ctrl, 32)})
        regs.insert(regs.end(), part.begin(), part.end());
    put_section(out, BOOT_STATE_SEC_CPU, regs);
    put_section(out, BOOT_STATE_SEC_RAM, bytes_of(memory_get_ram_ptr(), memory_get_ram_bytes()));
    put_section(out, BOOT_STATE_SEC_SCRATCHPAD, bytes_of(memory_get_scratchpad_ptr(), 1024));
    const uint32_t irq[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    put_section(out, BOOT_STATE_SEC_IRQ, words_of(irq, 3));
    put_section(out, BOOT_STATE_SEC_TIMERS,
                written(PSX_TIMERS_SNAPSHOT_BYTES, timers_snapshot_write));
    // The 64-bit cycle count goes out as two words, low half first: 0x100000002 gives 2, then 1.
    const uint32_t clock[2] = {static_cast<uint32_t>(psx_cycle_count),
                               static_cast<uint32_t>(psx_cycle_count >> 32)};
    put_section(out, BOOT_STATE_SEC_CLOCK, words_of(clock, 2));
    put_section(out, BOOT_STATE_SEC_GPU, written(gpu_snapshot_bytes(), gpu_snapshot_write));
    // 1024 * 512 pixels of 16 bits make 1048576 bytes; the transfer writes them as uint16_t, hence
    // the cast.
    put_section(out, BOOT_STATE_SEC_VRAM, written(1024 * 512 * 2, [](uint8_t* p) {
                    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(p));
                }));
    put_section(out, BOOT_STATE_SEC_SPU, written(spu_snapshot_bytes(), spu_snapshot_write));
    put_section(out, BOOT_STATE_SEC_SPU_RAM, bytes_of(spu_get_ram_ptr(), spu_get_ram_bytes()));
    put_section(out, BOOT_STATE_SEC_CDROM, written(cdrom_snapshot_bytes(), cdrom_snapshot_write));
    put_section(out, BOOT_STATE_SEC_DMA,
                written(dma_snapshot_bytes(), [](uint8_t* p) { (void)dma_snapshot_write(p); }));
    put_section(out, BOOT_STATE_SEC_SIO,
                written(sio_snapshot_bytes(), [](uint8_t* p) { (void)sio_snapshot_write(p); }));
    put_section(out, BOOT_STATE_SEC_MDEC,
                written(mdec_snapshot_bytes(), [](uint8_t* p) { (void)mdec_snapshot_write(p); }));
    put_section(out, BOOT_STATE_SEC_ICACHE,
                written(PSX_ICACHE_SNAPSHOT_BYTES, psx_icache_snapshot_write));
    std::vector<uint32_t> dirty;
    // At most 64 bitmap words, 256 bytes, go into the file, however many the bitmap has.
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count() && i < 64; ++i)
        dirty.push_back(dirty_ram_get_bitmap_word(i));
    put_section(out, BOOT_STATE_SEC_DIRTY, words_of(dirty.data(), dirty.size()));

    // The checksum covers the header and the sixteen sections, so it has to be taken before the
    // digest section is appended.
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(out.size())));
    std::vector<uint8_t> digest;
    put32(digest, crc);
    put_section(out, BOOT_STATE_SEC_DIGEST, digest);
    return out;
}

std::vector<uint8_t> raw_state() {
    uint8_t* data = nullptr;
    size_t length = 0;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
    // the save fails and leaves data null and length 0, the result is an empty vector.
    EXPECT_EQ(boot_state_save_buffer_raw(psx_machine_cpu(), kBios, kEntry, &data, &length), 1)
        << boot_state_last_error();
    std::vector<uint8_t> out(data, data + length);
    free(data);
    return out;
}

std::vector<uint8_t> row_bytes(const char* name) {
    const PsxMachineModule* row = psx_machine_module_named(name);
    // The first save call, given null, only returns the size; the second fills the buffer. The
    // name must be that of a registered row with a save function, as neither is checked here.
    std::vector<uint8_t> out(row->save(nullptr));
    row->save(out.data());
    return out;
}

// A machine away from its power-on state in every module the container carries and in RAM.
void boot_dirty_machine() {
    // The boot comes first because it resets the modules and would undo the writes below.
    ASSERT_TRUE(psx_machine_boot(nullptr));
    for (const machine_test::PortWrite& w : machine_test::kDirty) machine_test::write_port(w);
    // The port writes have no entry for the instruction cache, so a fetch miss is what moves its
    // row off the power-on state.
    psx_icache_fetch_miss(psx_machine_cpu(), 0x80010040u);
    // Fills 0x100 bytes, 64 words. The product wraps at 32 bits, but the multiplier is odd, so
    // different addresses still give different words and a misplaced one would show.
    for (uint32_t a = 0x80001000u; a < 0x80001100u; a += 4) psx_write_word(a, a * 2654435761u);
    psx_machine_cpu()->gpr[4] = 0xC0FFEE00u;
}

TEST(BootStateRows, StateWrittenThroughTheRowsIsTheModulesWritersInTheFilesOrder) {
    boot_dirty_machine();
    // The reference has no section for mod memory, so the two can be equal only while there is
    // none.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    const std::vector<uint8_t> state = raw_state();  // folds the pending cycles first
    const std::vector<uint8_t> want = assembled_state(*psx_machine_cpu());
    // The sizes must agree before the contents are compared, since std::mismatch below walks the
    // second vector by the length of the first. Comparing inside EXPECT_TRUE keeps a failure from
    // printing megabytes of bytes.
    ASSERT_EQ(state.size(), want.size());
    EXPECT_TRUE(state == want) << "the first differing byte is at "
                               << std::mismatch(state.begin(), state.end(), want.begin()).first -
                                      state.begin();
}

TEST(BootStateRows, LoadPutsEveryRowsModuleBack) {
    boot_dirty_machine();
    const std::vector<uint8_t> state = raw_state();
    std::vector<std::vector<uint8_t>> saved;
    // Taken after the save, which folds the pending cycles, so these bytes describe the same
    // moment as the file.
    for (const auto& r : kRowSections) saved.push_back(row_bytes(r.row));
    psx_machine_reset();
    // Without this check a module that the reset does not touch would pass the comparison after
    // the load even if the load did nothing.
    for (size_t i = 0; i < std::size(kRowSections); ++i)
        EXPECT_NE(row_bytes(kRowSections[i].row), saved[i])
            << kRowSections[i].row << ": the reset left nothing for the load to put back";
    ASSERT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, psx_machine_cpu()),
              1)
        << boot_state_last_error();
    for (size_t i = 0; i < std::size(kRowSections); ++i)
        EXPECT_EQ(row_bytes(kRowSections[i].row), saved[i]) << kRowSections[i].row;
    // The register belongs to the CPU section, which the container fills itself and not through
    // one of the rows listed above.
    EXPECT_EQ(psx_machine_cpu()->gpr[4], 0xC0FFEE00u);
}

// The machine's rows, one of them replaced by a copy whose load refuses the first payload it is
// given (the backup that puts the machine back is then taken).
const char* g_refusing;
// Set back to 0 for each section under test; a count left over from the one before would let the
// load through.
int g_refusals;
PsxMachineModule g_refuser;
int refuse_once(const uint8_t* in, uint32_t length) {
    // Only the first call is refused. Later ones go to the machine's own row, looked up in the
    // machine's list and not through rows_at, so the call does not come back here.
    if (g_refusals++ == 0) return 0;
    return psx_machine_module_named(g_refusing)->load(in, length);
}
int rows_count() { return psx_machine_module_count(); }
const PsxMachineModule* rows_at(int index) {
    // The index must be below rows_count(); past the end the machine gives null, which strcmp
    // cannot take.
    const PsxMachineModule* row = psx_machine_module_at(index);
    return std::strcmp(row->name, g_refusing) == 0 ? &g_refuser : row;
}
const BootStateModuleRows kRefusingRows = {rows_count, rows_at};

TEST(BootStateRows, ARowThatRefusesItsSectionFailsTheLoadNamingItAndChangesNothing) {
    for (const auto& r : kRowSections) {
        // The boot inside also registers the machine's own rows again, so the refusing row of the
        // previous round has no part in the two saves that follow.
        boot_dirty_machine();
        const std::vector<uint8_t> dirty = raw_state();
        psx_machine_reset();
        // The machine is reset before the load, so its state differs from the one in the file and
        // a section left half loaded would show in the last comparison.
        const std::vector<uint8_t> before = raw_state();
        g_refusing = r.row;
        g_refusals = 0;
        // A copy of the real row with only its load replaced: its save still gives the real bytes,
        // which the raw_state() after the refusal depends on.
        g_refuser = *psx_machine_module_named(r.row);
        g_refuser.load = refuse_once;
        boot_state_register_module_rows(&kRefusingRows);
        EXPECT_EQ(
            boot_state_load_buffer(dirty.data(), dirty.size(), kBios, kEntry, psx_machine_cpu()), 0)
            << r.row;
        EXPECT_EQ(std::string(boot_state_last_error()),
                  "section " + std::to_string(r.section) + ": payload refused by its device");
        EXPECT_TRUE(raw_state() == before) << r.row << ": the refused load changed the machine";
    }
    ASSERT_TRUE(psx_machine_boot(nullptr));  // the machine's own rows again
}

TEST(BootStateRows, WithoutTheMachinesRowsNoStateIsWrittenOrRead) {
    ASSERT_TRUE(psx_machine_boot(nullptr));
    // Saved while the rows are registered, so the load that fails below fails for want of rows and
    // not because of the buffer.
    const std::vector<uint8_t> state = raw_state();
    boot_state_register_module_rows(nullptr);
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(psx_machine_cpu(), kBios, kEntry, &data, &length), 0);
    EXPECT_EQ(data, nullptr);
    // The timers are the first section in file order that comes from a row; the CPU, RAM,
    // scratchpad and interrupt sections before it need none, so the error names this one.
    EXPECT_EQ(std::string(boot_state_last_error()),
              "section 5: no module row \"timers\" is registered (the machine is not booted)");
    EXPECT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, psx_machine_cpu()),
              0);
    EXPECT_EQ(std::string(boot_state_last_error()),
              "section 5: no module row \"timers\" is registered to take it (the machine is not "
              "booted)");
    ASSERT_TRUE(psx_machine_boot(nullptr));
    // The same buffer loads once the boot has registered the rows again.
    EXPECT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, psx_machine_cpu()),
              1)
        << boot_state_last_error();
}

TEST(BootStateRows, EverySavingRowHasASectionAndARowWithoutOneIsNotRegistered) {
    for (int i = 0; i < psx_machine_module_count(); ++i) {
        const PsxMachineModule* row = psx_machine_module_at(i);
        // Rows with only a reset carry nothing into the file and need no section.
        if (row->save) {
            EXPECT_NE(boot_state_module_section(row->name), 0u) << row->name;
        }
    }
    for (const auto& r : kRowSections) EXPECT_EQ(boot_state_module_section(r.row), r.section);
    // The clock has a section, but the container writes it itself, so no module name maps to it.
    EXPECT_EQ(boot_state_module_section("clock"), 0u);
    // The row is complete, with a name, a reset, a save and a load, so the missing section is the
    // only reason left to refuse it.
    static const PsxMachineModule kUnheld = {"test-unheld", [] {},
                                             [](uint8_t*) -> uint32_t { return 4; },
                                             [](const uint8_t*, uint32_t) { return 1; }};
    const int before = psx_machine_module_count();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(psx_machine_register_module(&kUnheld));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "machine: the module row test-unheld saves state that no save-state section holds\n");
    EXPECT_EQ(psx_machine_module_count(), before);
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// The digests are the CRC-32 of what the modules' writers give, as they were before the rows
// carried them (a peer on an earlier build compares the same figures), and 0 without the rows.
TEST(BootStateRows, DeviceDigestsAreOverTheModulesSavedBytes) {
    boot_dirty_machine();
    // The expected bytes are taken from the modules' writers before the digests run, with nothing
    // in between that advances the machine.
    const struct {
        const char* part;
        uint32_t (*digest)();
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cdrom", netplay_cdrom_digest, written(cdrom_snapshot_bytes(), cdrom_snapshot_write)},
        {"dma", netplay_dma_digest,
         written(dma_snapshot_bytes(), [](uint8_t* p) { (void)dma_snapshot_write(p); })},
        {"mdec", netplay_mdec_digest,
         written(mdec_snapshot_bytes(), [](uint8_t* p) { (void)mdec_snapshot_write(p); })},
        {"spu", netplay_spu_regs_digest, written(spu_snapshot_bytes(), spu_snapshot_write)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest(), crc_of(c.bytes)) << c.part;
    boot_state_register_module_rows(nullptr);
    for (const auto& c : cases) EXPECT_EQ(c.digest(), 0u) << c.part;
    // Registers the rows again, so that a test running later in this process does not start
    // without them.
    ASSERT_TRUE(psx_machine_boot(nullptr));
}

}  // namespace
