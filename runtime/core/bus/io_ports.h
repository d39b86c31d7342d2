/* The I/O window 0x1F801000-0x1F803FFF of the bus: the port table and the registers that live
 * in the bus itself (memory control, RAM size, I_STAT, I_MASK). Internal to the bus. */
#ifndef PSX_IO_PORTS_H
#define PSX_IO_PORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_IO_FIRST 0x1F801000u
#define PSX_IO_LAST 0x1F803FFFu

/* a is the physical address, naturally aligned to size (1, 2 or 4 bytes). */
uint32_t io_port_read(uint32_t a, int size);
void io_port_write(uint32_t a, uint32_t v, int size);
/* Zero memory control, the RAM-size register, I_STAT and I_MASK. */
void io_ports_reset(void);

#ifdef __cplusplus
}
#endif

#endif
