/* The I/O port table the devices above the core fill: each registers the rows of its own address
 * ranges (handlers by range), and the bus routes every access in a range to its row. A range no
 * row covers is open bus: reads give 0 and writes are dropped, each counted in g_io_openbus_reads
 * and g_io_openbus_writes (psx_memory.h). Plain C. */
#ifndef PSX_IO_PORTS_TABLE_H
#define PSX_IO_PORTS_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One port range: lo and hi are the physical addresses of its first and last byte; both bounds
 * are word-aligned (lo on a word, hi on the last byte of a word). The handlers get the physical
 * address, naturally aligned to size (1, 2 or 4 bytes); the value a read returns is masked to the
 * access width by the bus. */
typedef struct PsxIoPort {
    uint32_t lo, hi;
    uint32_t (*read)(uint32_t a, int size);
    void (*write)(uint32_t a, uint32_t v, int size);
    /* Whether this read changes no device state and its value does not move with the clock
     * between device events, so it may skip the device catch-up; null: never. */
    int (*read_pure)(uint32_t a, int size);
} PsxIoPort;

/* Registers count rows (they must outlive the run) in the I/O window 0x1F801000-0x1F802FFF. A
 * row with the lo of a registered one replaces it; rows over the bus's own registers are refused.
 * NULL with count 0 drops every registered row. Returns 0 when a row was refused or the table is
 * full (it then keeps the rows registered before). */
int psx_io_register_ports(const PsxIoPort* rows, int count);

/* Open bus for a handler: a read of nothing (counted, 0) and a dropped write (counted). */
uint32_t psx_io_open_read(void);
void psx_io_open_write(void);

/* The source tag of the GP0 word being written now: the RAM address of the word when the
 * SCPH-1001 kernel's command loop sends it, else the port address 0x1F801810. */
uint32_t psx_io_gp0_source(void);

/* The bits of the aligned word that an access covers: a 16-bit access uses (a AND 2) * 8. */
static inline uint32_t psx_io_lane(uint32_t a, int size) {
    return size == 2 ? (a & 2u) * 8u : (a & 3u) * 8u;
}
static inline uint32_t psx_io_width_mask(int size) {
    return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u;
}
/* old with the bytes of the access at a replaced by v. */
static inline uint32_t psx_io_merge(uint32_t old, uint32_t a, uint32_t v, int size) {
    uint32_t lane = psx_io_lane(a, size), m = psx_io_width_mask(size) << lane;
    return (old & ~m) | ((v << lane) & m);
}

#ifdef __cplusplus
}
#endif

#endif
