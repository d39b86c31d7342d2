/* How the peripheral devices attach to the machine core below them: their I/O port rows and the
 * device table of psx_device_hooks.h. Start-up calls devices_register_with_core once, before the
 * first guest access; a program without it sees open bus at the device ports. Plain C. */
#ifndef DEVICES_CORE_LINK_H
#define DEVICES_CORE_LINK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the port rows of the serial ports, DMA, the CD-ROM, the MDEC and the SPU and the
 * device table. Returns 0 when the core refused a row (it then says why on stderr). */
int devices_register_with_core(void);
/* Only the port rows (part of the above). */
int devices_register_io_ports(void);

#ifdef __cplusplus
}
#endif

#endif
