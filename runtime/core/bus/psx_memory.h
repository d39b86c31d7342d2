/* The memory map and bus: guest accessors, raw decode, the registers that live in the bus
 * (memory control, RAM size, I_STAT/I_MASK, cache control), access counters, the I_MASK write
 * trace, reset and BIOS load, and the RAM-size request and mod memory regions. */
#ifndef PSX_MEMORY_H
#define PSX_MEMORY_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_ARRAY_BYTES 0x800000u
/* Bytes past the RAM array's 8 MiB: a read of a word at its last byte stays inside. */
#define PSX_RAM_ARRAY_SLACK 4u
#define PSX_RAM_2MB 0x200000u
#define PSX_RAM_8MB 0x800000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_ROM_BYTES 0x80000u
#define PSX_MOD_MEMORY_BYTES 0x100000u
#define PSX_MOD_GPU_DMA_BYTES 0x800000u
#define PSX_IMASK_TRACE_SIZE 4096
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u
#define PSX_GUEST_TTY_ADDR 0x1F802023u
#define PSX_RENDER_PASS_DROP_CLASSES 16

/* Interrupt status and mask (11 meaningful bits); devices raise status bits through
 * psx_irq_raise, the bus acknowledges them and writes the mask. */
extern uint32_t i_stat;
extern uint32_t i_mask;

extern uint64_t g_guest_store_count;
extern uint64_t g_mmio_access_count;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_vblank_ack_count;
extern int32_t g_host_store_depth;
extern uint64_t g_render_pass_dropped_writes[PSX_RENDER_PASS_DROP_CLASSES];

typedef struct ImaskTraceEntry {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;
    uint32_t store_pc;
    uint8_t width;
    uint8_t bit7_set;
    uint8_t bit7_clear;
    uint8_t in_exception;
} ImaskTraceEntry;

/* Guest accessors (psx_read_word ... psx_host_write_byte) are declared in cpu_state.h. */
uint32_t psx_guest_read_word(uint32_t address);
uint16_t psx_guest_read_half(uint32_t address);
uint8_t psx_guest_read_byte(uint32_t address);
uint32_t psx_read_word_raw(uint32_t address);
uint16_t psx_read_half_raw(uint32_t address);
uint8_t psx_read_byte_raw(uint32_t address);
/* Reads what a guest read of `size` bytes (1, 2 or 4) at `address` would, for a host-side
 * inspector: 1 with the value in *out; 0, reading nothing, when the address is an I/O port (a
 * port read can change its device's state). No device, watch or recorder sees it. */
int psx_bus_peek(uint32_t address, int size, uint32_t* out);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint16_t value);
void psx_write_byte_raw(uint32_t address, uint8_t value);

void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint16_t value);
void render_pass_mmio_write(uint32_t address, uint32_t value, int size);
void render_pass_store(uint32_t address, uint32_t value, int size);
void interrupt_write_mask_masked(uint32_t bits, uint32_t lane_mask, int width);

/* The bus at power-on: RAM and scratchpad zero, memory control, I_STAT and I_MASK clear, the RAM
 * code records forgotten. The ROM image stays. */
void memory_reset(void);
/* Reads the 512 KiB ROM image; a file that cannot be read whole stops the machine (fatal). */
void memory_load_bios(const char* bios_path);
/* memory_reset, then memory_load_bios. */
void memory_init(const char* bios_path);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint32_t memory_get_ram_bytes(void);
uint32_t memory_get_bios_checksum(void);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
ImaskTraceEntry* memory_get_imask_trace(int32_t* next_index_out, uint32_t* total_out);
void memory_clear_low_boot_scratch(void);
/* The loaded BIOS ROM image (read-only view, PSX_BIOS_ROM_BYTES long). */
const uint8_t* memory_get_bios_rom_ptr(void);
uint32_t memory_get_cache_ctrl(void);

/* The boot state of the CPU record: zero-filled, no load in flight (ld_which_t and ld_which_prev
 * 32), the six accessor slots bound to the bus, pc at the reset vector 0xBFC00000, SR 0x00400000
 * (BEV), LZCR 32. The machine's reset (psx_machine.h) applies it to the record it boots. */
void psx_cpu_state_reset_for_boot(CPUState* cpu);

/* Main RAM size and the mod memory regions. */
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
int psx_ram_8mb_active(void);
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* buffer);
int psx_mod_memory_snapshot_validate(const uint8_t* data, uint32_t length);
int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t length);
/* Bus view of the regions: the mapped bytes and their used sizes. */
uint8_t* psx_mod_memory_ptr(void);
uint32_t psx_mod_memory_used(void);
uint8_t* psx_mod_gpu_dma_memory_ptr(void);
uint32_t psx_mod_gpu_dma_memory_used(void);

#ifdef __cplusplus
}
#endif

#endif
