/* The I/O ports of the bus: one table row per port range with its read and write handler (the
 * bus's own rows and those the devices register, psx_io_ports.h), the memory-control, RAM-size,
 * I_STAT and I_MASK registers, the I_MASK write trace and the open-bus counters. Every access
 * first brings the devices up to the current cycle. */
#include <stddef.h>

#include "psx_active_bios.h"
#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_trace_marks.h"
#include "interrupts.h"
#include "io_ports.h"
#include "psx_device_hooks.h"
#include "psx_device_service.h"
#include "psx_guest_tty.h"
#include "psx_io_ports.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "psx_core_hooks.h"

uint32_t i_stat;
uint32_t i_mask;
uint64_t g_mmio_access_count;
static uint64_t g_shadow_mmio_hits;
uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;
uint64_t g_vblank_ack_count;

static uint32_t mem_ctrl[16];
static uint32_t ram_size_reg;

static ImaskTraceEntry imask_trace[PSX_IMASK_TRACE_SIZE];
static int32_t imask_trace_idx;
static uint32_t imask_trace_count;
static uint32_t imask_bit7_set_count;
static uint32_t imask_bit7_clear_count;

uint32_t psx_io_open_read(void) {
    ++g_io_openbus_reads;
    return 0u;
}
void psx_io_open_write(void) { ++g_io_openbus_writes; }

/* ---- Bus registers ---------------------------------------------------------------------------- */

static uint32_t memctl_read(uint32_t a, int size) {
    uint32_t w = mem_ctrl[(a - 0x1F801000u) / 4u];
    return size == 4 ? w : w >> psx_io_lane(a, size);
}
/* 32-bit registers: a byte or halfword store writes the whole word the bus carries. */
static void memctl_write(uint32_t a, uint32_t v, int size) {
    uint32_t* w = &mem_ctrl[(a - 0x1F801000u) / 4u];
    *w = size == 4 ? v : (v & psx_io_width_mask(size)) << psx_io_lane(a, size);
}

static uint32_t ramsize_read(uint32_t a, int size) {
    return size == 4 ? ram_size_reg : ram_size_reg >> psx_io_lane(a, size);
}
static void ramsize_write(uint32_t a, uint32_t v, int size) {
    ram_size_reg = size == 4 ? v : psx_io_merge(ram_size_reg, a, v, size);
}

static uint32_t istat_read(uint32_t a, int size) {
    psx_device_istat_read();
    return size == 4 ? i_stat : i_stat >> psx_io_lane(a, size);
}

/* A 0 in a written bit acknowledges (clears) that status bit; a 1 keeps it. */
static void istat_write(uint32_t a, uint32_t v, int size) {
    uint32_t lane = size == 4 ? 0u : psx_io_lane(a, size);
    uint32_t m = psx_io_width_mask(size) << lane;
    uint32_t bits = v << lane;
    uint32_t before = i_stat;
    i_stat ^= i_stat & ~bits & m & 0x7FFu;
    if ((before & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

static uint32_t imask_read(uint32_t a, int size) {
    return size == 4 ? i_mask : i_mask >> psx_io_lane(a, size);
}
static void imask_write(uint32_t a, uint32_t v, int size) {
    uint32_t lane = size == 4 ? 0u : psx_io_lane(a, size);
    interrupt_write_mask_masked(v << lane, psx_io_width_mask(size) << lane, size * 8);
}

void interrupt_write_mask_masked(uint32_t bits, uint32_t lane_mask, int width) {
    uint32_t old = i_mask;
    uint32_t now = (((bits ^ old) & lane_mask) ^ old) & 0x7FFu;
    ImaskTraceEntry* e = &imask_trace[imask_trace_idx];
    i_mask = now;
    e->old_mask = old;
    e->new_mask = now;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->width = (uint8_t)width;
    e->bit7_set = (uint8_t)(!(old & 0x80u) && (now & 0x80u));
    e->bit7_clear = (uint8_t)((old & 0x80u) && !(now & 0x80u));
    e->in_exception = (uint8_t)(psx_get_in_exception() != 0);
    if (e->bit7_set) ++imask_bit7_set_count;
    if (e->bit7_clear) ++imask_bit7_clear_count;
    ++imask_trace_count;
    imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;
    psx_device_imask_changed(old, now);
    psx_irq_refresh_cause_ip2();
}

/* ---- Bus-side ports ---------------------------------------------------------------------------- */

static uint32_t timers_port_read(uint32_t a, int size) {
    return size == 1 ? psx_io_open_read() : timers_read(a);
}
static void timers_port_write(uint32_t a, uint32_t v, int size) {
    if (size == 1)
        timers_write(a & ~3u, psx_io_merge(timers_read(a & ~3u), a, v, 1));
    else
        timers_write(a, v);
}

/* GP0 words sent by the SCPH-1001 kernel's command loop are identified by their RAM address, so
 * the GPU can recognise primitives; everything else is tagged with the port address. */
uint32_t psx_io_gp0_source(void) {
    const uint8_t* rom = memory_get_bios_rom_ptr();
    const uint8_t* r = g_psx_ram;
    uint32_t ram_word, rom_word;
    if (debug_cpu_ptr == NULL || g_debug_last_store_pc != 0x80050B1Cu ||
        psx_bios_active_image_crc32() != 0x37157331u)
        return 0x1F801810u;
    ram_word = (uint32_t)r[0x50B1C] | (uint32_t)r[0x50B1D] << 8 | (uint32_t)r[0x50B1E] << 16 |
               (uint32_t)r[0x50B1F] << 24;
    rom_word = (uint32_t)rom[0x38B1C] | (uint32_t)rom[0x38B1D] << 8 | (uint32_t)rom[0x38B1E] << 16 |
               (uint32_t)rom[0x38B1F] << 24;
    if (ram_word != rom_word) return 0x1F801810u;
    return (debug_cpu_ptr->gpr[4] - 4u) & g_psx_ram_mask & 0x7FFFFCu;
}

/* Expansion region 2 has no device; its serial channel A transmit byte carries the guest's
 * console output. Only 16-bit accesses count as open bus. */
static uint32_t exp2_read(uint32_t a, int size) {
    (void)a;
    return size == 2 ? psx_io_open_read() : 0u;
}
static void exp2_write(uint32_t a, uint32_t v, int size) {
    if (size == 1 && a == PSX_GUEST_TTY_ADDR)
        psx_guest_tty_putchar((int)(v & 0xFFu));
    else if (size == 2)
        psx_io_open_write();
}

/* ---- Reads that need no catch-up --------------------------------------------------------------
 * A read may skip the device catch-up when nothing is due (psx_devices_mmio_defer) only if it
 * changes no device state and its value does not move with the clock between device events. */

static int always_pure(uint32_t a, int size) {
    (void)a;
    (void)size;
    return 1;
}

/* The I_STAT read ticks the serial port's interrupt countdown, and a zero walk of its exchange
 * (which finds no event due before the devices' next event). */
static int istat_read_pure(uint32_t a, int size) {
    (void)a;
    (void)size;
    return psx_device_istat_read_is_pure();
}

/* ---- The port table ---------------------------------------------------------------------------- */

/* The bus's own rows; the devices register theirs (psx_io_register_ports). */
static const PsxIoPort k_bus_ports[] = {
    {0x1F801000u, 0x1F80103Fu, memctl_read, memctl_write, always_pure},
    {0x1F801060u, 0x1F801063u, ramsize_read, ramsize_write, always_pure},
    {0x1F801070u, 0x1F801073u, istat_read, istat_write, istat_read_pure},
    {0x1F801074u, 0x1F801077u, imask_read, imask_write, always_pure},
    {0x1F801100u, 0x1F80112Fu, timers_port_read, timers_port_write, NULL},
    {0x1F802000u, 0x1F802FFFu, exp2_read, exp2_write, always_pure},
};
#define BUS_PORT_COUNT ((int)(sizeof k_bus_ports / sizeof k_bus_ports[0]))
#define MAX_DEVICE_PORTS 32

/* Registered device rows, in registration order (a later row wins where two would overlap). */
static const PsxIoPort* s_device_ports[MAX_DEVICE_PORTS];
static int s_device_port_count;

/* Every row of the map, and the row of every aligned word of the I/O window (0xFF: none);
 * rebuilt on the first access after a registration. */
#define IO_WINDOW_WORDS ((0x1F803000u - 0x1F801000u) / 4u)
static const PsxIoPort* s_rows[BUS_PORT_COUNT + MAX_DEVICE_PORTS];
static uint8_t s_port_of_word[IO_WINDOW_WORDS];
static int s_port_map_ready;

static void map_row(const PsxIoPort* row, int index) {
    uint32_t w;
    s_rows[index] = row;
    for (w = (row->lo - 0x1F801000u) / 4u; w <= (row->hi - 0x1F801000u) / 4u; ++w)
        s_port_of_word[w] = (uint8_t)index;
}

static void build_port_map(void) {
    uint32_t w;
    int i;
    for (w = 0; w < IO_WINDOW_WORDS; ++w) s_port_of_word[w] = 0xFFu;
    for (i = 0; i < s_device_port_count; ++i) map_row(s_device_ports[i], BUS_PORT_COUNT + i);
    for (i = 0; i < BUS_PORT_COUNT; ++i) map_row(&k_bus_ports[i], i);
    s_port_map_ready = 1;
}

static int row_acceptable(const PsxIoPort* row) {
    int i;
    if (row->lo < 0x1F801000u || row->hi > 0x1F802FFFu || row->lo > row->hi ||
        (row->lo & 3u) != 0u || (row->hi & 3u) != 3u || !row->read || !row->write)
        return 0;
    for (i = 0; i < BUS_PORT_COUNT; ++i)
        if (row->lo <= k_bus_ports[i].hi && row->hi >= k_bus_ports[i].lo) return 0;
    return 1;
}

static int register_row(const PsxIoPort* row) {
    int i;
    if (!row_acceptable(row)) return 0;
    for (i = 0; i < s_device_port_count; ++i)
        if (s_device_ports[i]->lo == row->lo) {
            s_device_ports[i] = row;
            return 1;
        }
    if (s_device_port_count == MAX_DEVICE_PORTS) return 0;
    s_device_ports[s_device_port_count++] = row;
    return 1;
}

int psx_io_register_ports(const PsxIoPort* rows, int count) {
    int i, ok = 1;
    if (rows == NULL) {
        s_device_port_count = 0;
        s_port_map_ready = 0;
        return count == 0;
    }
    for (i = 0; i < count; ++i) ok &= register_row(&rows[i]);
    s_port_map_ready = 0;
    return ok;
}

/* Every row starts and ends on a word boundary, so the word decides the row. */
static inline __attribute__((always_inline)) const PsxIoPort* find_port(uint32_t a) {
    uint8_t w;
    if (a < 0x1F801000u || a > 0x1F802FFFu) return NULL;
    if (!s_port_map_ready) build_port_map();
    w = s_port_of_word[(a - 0x1F801000u) >> 2];
    return w == 0xFFu ? NULL : s_rows[w];
}

static void io_count(void) {
    ++g_mmio_access_count;
    g_shadow_mmio_hits += (uint64_t)(int64_t)g_shadow_mmio_watch;
}

/* A read that changes no device state is served without a catch-up when no device event is due; any other
 * access catches the devices up first and makes the next service point catch up as well. */
uint32_t io_port_read(uint32_t a, int size) {
    const PsxIoPort* port = find_port(a);
    const int pure = port == NULL || (port->read_pure != NULL && port->read_pure(a, size));
    uint32_t v;
    if (!pure || !psx_devices_mmio_defer()) psx_devices_mmio_sync();
    io_count();
    if (port == NULL)
        v = psx_io_open_read();
    else
        v = port->read(a, size);
    if (!pure) psx_devices_note_touched();
    v &= psx_io_width_mask(size);
    psx_core_record_mmio_read(a, v, size);
    return v;
}

void io_port_write(uint32_t a, uint32_t v, int size) {
    const PsxIoPort* port;
    psx_devices_mmio_sync();
    io_count();
    v &= psx_io_width_mask(size);
    psx_core_record_mmio_write(a, v, size);
    port = find_port(a);
    if (port == NULL)
        psx_io_open_write();
    else
        port->write(a, v, size);
    psx_devices_note_touched();
}

void mmio_write32(uint32_t address, uint32_t value) {
    io_port_write(address & 0x1FFFFFFCu, value, 4);
}
void mmio_write16(uint32_t address, uint16_t value) {
    io_port_write(address & 0x1FFFFFFEu, value, 2);
}

void io_ports_reset(void) {
    size_t i;
    for (i = 0; i < 16; ++i) mem_ctrl[i] = 0u;
    ram_size_reg = 0u;
    i_stat = 0u;
    i_mask = 0u;
    psx_irq_quiet_forget();
}

uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }
ImaskTraceEntry* memory_get_imask_trace(int32_t* next_index_out, uint32_t* total_out) {
    if (next_index_out) *next_index_out = imask_trace_idx;
    if (total_out) *total_out = imask_trace_count;
    return imask_trace;
}
