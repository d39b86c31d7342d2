/* The devices' rows of the bus's I/O port table (psx_io_ports.h): the serial ports, DMA, the
 * CD-ROM, the MDEC and the SPU, each with its access-width rules and, where a read may skip the
 * device catch-up, its purity test. */
#include <stdio.h>

#include "cdrom.h"
#include "devices_core_link.h"
#include "dma_controller.h"
#include "mdec_decoder.h"
#include "psx_io_ports.h"
#include "sio_port.h"
#include "spu_state.h"

static uint32_t sio_port_read(uint32_t a, int size) {
    if (size != 1) return sio_read(a);
    if (a > 0x1F80104Fu) return psx_io_open_read();
    return sio_read(a & ~3u) & 0xFFu;
}
static void sio_port_write(uint32_t a, uint32_t v, int size) {
    sio_write(size == 1 ? a & ~3u : a, v, size);
}

/* Status, mode, control and baud; the receive byte is consumed by its read. */
static int sio_read_pure(uint32_t a, int size) {
    uint32_t r = size == 1 ? a & ~3u : a;
    if (size == 1 && a > 0x1F80104Fu) return 1;
    if (r == 0x1F801044u) return sio_stat_read_is_pure();
    return (r == 0x1F801048u || r == 0x1F80104Au || r == 0x1F80104Eu) && sio_advance_is_linear();
}

static uint32_t dma_port_read(uint32_t a, int size) {
    return size == 4 ? dma_read(a) : dma_read(a & ~3u) >> psx_io_lane(a, size);
}
/* The DMA registers are 32 bits wide: a byte or halfword store writes the whole word the bus
 * carries, its data in the addressed lanes and zero in the others. */
static void dma_port_write(uint32_t a, uint32_t v, int size) {
    if (size == 4)
        dma_write(a, v);
    else
        dma_write(a & ~3u, (v & psx_io_width_mask(size)) << psx_io_lane(a, size));
}

static uint32_t cdrom_port_read(uint32_t a, int size) {
    return size == 2 ? psx_io_open_read() : cdrom_read(a);
}
static void cdrom_port_write(uint32_t a, uint32_t v, int size) {
    if (size == 2)
        psx_io_open_write();
    else
        cdrom_write(a, v, size);
}

/* Status (port 0) and the interrupt enable/flag register (port 3); ports 1 and 2 pop FIFOs. */
static int cdrom_read_pure(uint32_t a, int size) {
    return size == 2 || (a & 3u) == 0u || (a & 3u) == 3u;
}

static uint32_t mdec_port_read(uint32_t a, int size) {
    if (size == 4)
        return (a == 0x1F801820u || a == 0x1F801824u) ? mdec_read(a) : psx_io_open_read();
    return mdec_read(a & ~3u) >> psx_io_lane(a, size);
}
static void mdec_port_write(uint32_t a, uint32_t v, int size) {
    if (size == 4)
        mdec_write(a, v);
    else
        mdec_write(a & ~3u, psx_io_merge(mdec_read(a & ~3u), a, v, size));
}

static uint32_t spu_port_read(uint32_t a, int size) {
    return size == 1 ? psx_io_open_read() : spu_read(a);
}
static void spu_port_write(uint32_t a, uint32_t v, int size) {
    if (size == 1)
        psx_io_open_write();
    else
        spu_write(a, (uint16_t)v);
}

static const PsxIoPort k_device_ports[] = {
    {0x1F801040u, 0x1F80105Fu, sio_port_read, sio_port_write, sio_read_pure},
    {0x1F801080u, 0x1F8010FFu, dma_port_read, dma_port_write, NULL},
    {0x1F801800u, 0x1F801803u, cdrom_port_read, cdrom_port_write, cdrom_read_pure},
    {0x1F801820u, 0x1F801827u, mdec_port_read, mdec_port_write, NULL},
    {0x1F801C00u, 0x1F801FFFu, spu_port_read, spu_port_write, NULL},
};

int devices_register_io_ports(void) {
    if (psx_io_register_ports(k_device_ports,
                              (int)(sizeof k_device_ports / sizeof k_device_ports[0])))
        return 1;
    fprintf(stderr, "zandrel: the bus refused the devices' I/O ports\n");
    return 0;
}
