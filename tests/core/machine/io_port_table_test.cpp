// The bus's I/O port table as the devices fill it: a row takes the accesses of its range, a range
// nobody registered is open bus, rows the bus cannot take are refused; and what the core does
// while no device or GPU table is registered.
#include <string>
#include <vector>

#include "devices_core_link.h"
#include "gpu_state.h"
#include "gte_hooks.h"
#include "io_ports.h"
#include "machine_fixture.h"
#include "pgxp_precise.h"
#include "psx_device_hooks.h"
#include "psx_gpu_hooks.h"
#include "psx_io_ports.h"

namespace {

// The handlers are plain functions and the row's context is null, so what they see goes into this
// file-wide log. SetUp empties it, and a test clears it again before a step whose log it compares
// whole.
std::vector<std::string> g_log;

// One fixed text per access: address as eight hex digits, value in unpadded hex, width in decimal.
// A two-byte write of 0x1234 becomes "write a 1F801802 1234 2"; reads carry 0 as their value.
std::string access(const char* who, uint32_t a, uint32_t v, int size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %08X %X %d", who, a, v, size);
    return buf;
}
uint32_t read_a(uint32_t a, int size) {
    g_log.push_back(access("read a", a, 0, size));
    // All four bytes are set, wider than a one-byte read may return, so the test can see the bus
    // cut the value down.
    return 0xA5A5A5A5u;
}
void write_a(uint32_t a, uint32_t v, int size) { g_log.push_back(access("write a", a, v, size)); }
uint32_t read_b(uint32_t a, int size) {
    g_log.push_back(access("read b", a, 0, size));
    // Differs from the 0xA5 bytes of the other handler, so the value alone tells which row
    // answered.
    return 0x5Au;
}
void write_b(uint32_t a, uint32_t v, int size) { g_log.push_back(access("write b", a, v, size)); }

// Both rows cover the same four bytes; the second address is the last one inside the range, not
// the one after it.
const PsxIoPort kCdRowA = {0x1F801800u, 0x1F801803u, read_a, write_a, nullptr};
const PsxIoPort kCdRowB = {0x1F801800u, 0x1F801803u, read_b, write_b, nullptr};

class IoPortTable : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        // A null table with a count of 0 empties the port table; rows left from start-up would
        // otherwise answer the accesses meant to find open bus.
        psx_io_register_ports(nullptr, 0);
        g_log.clear();
    }
    // The start-up registrations the other tests of the suite expect.
    void TearDown() override {
        psx_io_register_ports(nullptr, 0);
        // The rows were emptied and one test also unhooks the device and GPU tables, so both
        // registrations have to run again.
        devices_register_with_core();
        gpu_register_with_core();
    }
};

TEST_F(IoPortTable, AnUnregisteredRangeIsOpenBusAndARegisteredRowTakesItsAccesses) {
    // The counters are not reset here, so the test looks only at how much they grow.
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(io_port_read(0x1F801800u, 1), 0u);
    io_port_write(0x1F801800u, 0x12u, 1);
    EXPECT_EQ(g_io_openbus_reads - reads, 1u);
    EXPECT_EQ(g_io_openbus_writes - writes, 1u);
    EXPECT_TRUE(g_log.empty());

    ASSERT_EQ(psx_io_register_ports(&kCdRowA, 1), 1);
    EXPECT_EQ(io_port_read(0x1F801801u, 1), 0xA5u) << "the bus masks the value to the width";
    io_port_write(0x1F801802u, 0x1234u, 2);
    const std::vector<std::string> expected = {"read a 1F801801 0 1", "write a 1F801802 1234 2"};
    EXPECT_EQ(g_log, expected);
    // Still 1 from the accesses made before registration: an access that a row takes is not
    // counted as open bus.
    EXPECT_EQ(g_io_openbus_reads - reads, 1u);
    EXPECT_EQ(g_io_openbus_writes - writes, 1u);
}

TEST_F(IoPortTable, RowsTheBusCannotTakeAreRefusedAndASameStartReplacesItsRow) {
    // The b handlers mark these rows: if one displaced the CD row, the read at 0x1F801800 would no
    // longer log "read a".
    const struct {
        const char* why;
        PsxIoPort row;
    } refused[] = {
        {"over I_STAT", {0x1F801070u, 0x1F801073u, read_b, write_b, nullptr}},
        {"over the timers", {0x1F801100u, 0x1F80110Fu, read_b, write_b, nullptr}},
        {"over expansion 2", {0x1F802000u, 0x1F802003u, read_b, write_b, nullptr}},
        {"start inside a word", {0x1F801801u, 0x1F801803u, read_b, write_b, nullptr}},
        {"end inside a word", {0x1F801800u, 0x1F801802u, read_b, write_b, nullptr}},
        {"outside the window", {0x1F803000u, 0x1F803003u, read_b, write_b, nullptr}},
        {"no read handler", {0x1F801800u, 0x1F801803u, nullptr, write_b, nullptr}},
    };
    // A valid row goes in first, so each refusal can be checked twice: the call returns 0 rows
    // taken, and the table still answers as before.
    ASSERT_EQ(psx_io_register_ports(&kCdRowA, 1), 1);
    for (const auto& c : refused) {
        EXPECT_EQ(psx_io_register_ports(&c.row, 1), 0) << c.why;
        g_log.clear();
        io_port_read(0x1F801800u, 1);
        EXPECT_EQ(g_log, std::vector<std::string>{"read a 1F801800 0 1"})
            << c.why << ": the rows registered before stay";
    }
    g_log.clear();
    io_port_read(0x1F801070u, 4);
    EXPECT_TRUE(g_log.empty()) << "I_STAT stays the bus's own";

    ASSERT_EQ(psx_io_register_ports(&kCdRowB, 1), 1);
    g_log.clear();
    EXPECT_EQ(io_port_read(0x1F801803u, 1), 0x5Au);
    EXPECT_EQ(g_log, std::vector<std::string>{"read b 1F801803 0 1"});
}

TEST_F(IoPortTable, WithoutDeviceAndGpuTablesTheCoreAnswersTheirUnsetBehaviour) {
    psx_core_register_device_hooks(nullptr);
    psx_core_register_gpu_hooks(nullptr);
    // With no device to report an event, the distance is the largest value the type holds.
    EXPECT_EQ(psx_device_cycles_to_event(), UINT32_MAX);
    EXPECT_EQ(psx_device_cycles_to_deliverable_irq(0xFFFFFFFFu), UINT32_MAX);
    EXPECT_EQ(psx_device_advance_is_linear(), 1);
    EXPECT_EQ(psx_device_spu_ctrl(), 0u);
    PsxSerialFacts facts;
    // Filled with ones first, so the zeros checked below must have been written by the call.
    std::memset(&facts, 0xFF, sizeof facts);
    psx_device_serial_facts(&facts);
    EXPECT_EQ(facts.irq_pending, 0);
    EXPECT_EQ(facts.tx_writes, 0u);

    // The clock still runs: the catch-up reaches the VBlank, which raises its line.
    interrupts_init();
    const uint32_t to_vblank = interrupts_cycles_to_vblank();
    // The clock moves by exactly the distance just read, so the catch-up ends on the VBlank; bit 0
    // of i_stat is its line.
    psx_cycle_count += to_vblank;
    psx_devices_catch_up();
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(psx_devices_synced_cycle(), psx_cycle_count);

    // With no GPU to ask, PGXP runs exactly while geometry correction is on.
    gte_geometry_correction_set(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    gte_geometry_correction_set(0);
    EXPECT_EQ(pgxp_enabled(), 0);
}

}  // namespace
