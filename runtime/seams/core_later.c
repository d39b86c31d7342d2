/* Stand-ins for machine-core modules built later (kernel bless, dirty-RAM
 * text tracking, RAM store effects, BIOS HLE, VSync-query answer, starvation rings, data-shard
 * recorder) as far as the clock, the bus and generated code reach them: every store lands with
 * no bookkeeping, every guard answers "compiled code may run", nothing records. */
#include <stddef.h>
#include <stdint.h>

struct CPUState;

/* Kernel bless and dirty-RAM tracking: nothing is tracked, compiled code may always run. */
void psx_kernel_bless_reset_for_boot(void) {}
int psx_kernel_bless_dispatchable(uint32_t physical) { (void)physical; return 1; }
void dirty_ram_reset_for_boot(void) {}
int dirty_ram_is_dirty(uint32_t physical) { (void)physical; return 0; }
int dirty_ram_text_native_ok(uint32_t physical) { (void)physical; return 1; }
int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t count) {
    return lo_len_pairs != NULL && count != 0u;
}
int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, uint32_t count,
                                         uint32_t exec_pc) {
    (void)exec_pc;
    return lo_len_pairs != NULL && count != 0u;
}

/* RAM store effects and store filters: every store lands. */
int psx_ram_store_effects(uint32_t phys, uint32_t value, int size) {
    (void)phys; (void)value; (void)size;
    return 1;
}

/* BIOS high-level emulation: no hook installed. */
int (*g_psx_bios_hle_hook)(struct CPUState* cpu, uint32_t physical);

/* The active BIOS image's CRC-32, as run-time code loading publishes it: no backend yet. */
uint32_t psx_bios_active_image_crc32(void) { return 0; }

/* VSync-query answer: never configured, the guest routine runs. */
int psx_vsync_query_hle_try(struct CPUState* cpu, uint32_t address) {
    (void)cpu; (void)address;
    return 0;
}
int psx_vsync_query_hle_enter(struct CPUState* cpu, uint32_t func, uint32_t counter_addr,
                              uint32_t status_ptr_addr, uint32_t timer_ptr_addr,
                              uint32_t timer_cache_addr) {
    (void)cpu; (void)func; (void)counter_addr; (void)status_ptr_addr; (void)timer_ptr_addr;
    (void)timer_cache_addr;
    return 0;
}

/* Starvation watchdog and PC sampling: nothing armed. */
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

/* Data-shard recorder: off. */
int g_ds_recording;
void ds_note_read(uint32_t address, int size) { (void)address; (void)size; }
void ds_note_write(uint32_t address, int size) { (void)address; (void)size; }
void ds_note_dma_write(void) {}
int psx_datashard_enter(struct CPUState* cpu, uint32_t key) { (void)cpu; (void)key; return 0; }
void psx_datashard_ret(struct CPUState* cpu) { (void)cpu; }

/* Stand-ins for machine-core modules that are built later: the device and parity traces, the
 * fatal freeze dump, dirty-RAM text tracking and the data-shard recorder. Each answers "not
 * armed" or does nothing until its module arrives. */


void device_trace_note(int line, int detail) { (void)line; (void)detail; }
int parity_trace_is_armed(void) { return 0; }
typedef uint32_t (*ParityReadWordFn)(struct CPUState* cpu, uint32_t address);
void parity_trace_record(int kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                         ParityReadWordFn rw, struct CPUState* cpu) {
    (void)kind; (void)a; (void)b; (void)c; (void)d; (void)rw; (void)cpu;
}
void freeze_heartbeat_fatal_dump(const char* reason) { (void)reason; }
int dirty_ram_text_image_registered(void) { return 0; }
void dirty_ram_clear_image_baseline(void) {}
void ds_note_thread_switch(void) {}

/* Code brought in by DMA and memory-card diagnostics: nothing is tracked or recorded yet. */
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) { (void)address; (void)length; }
void card_data_writes_arm(uint32_t value, int card_state, int data_index, int port) {
    (void)value; (void)card_state; (void)data_index; (void)port;
}
void card_read_summary_record(int port, uint8_t command, uint16_t sector, uint8_t checksum,
                              int data_index, const uint8_t* buffer) {
    (void)port; (void)command; (void)sector; (void)checksum; (void)data_index; (void)buffer;
}
