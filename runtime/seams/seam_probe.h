/* The last call that reached a device or GPU stand-in, so the bus decode can be checked while
 * those subsystems are not built. Goes with the stand-ins. */
#ifndef PSX_SEAM_PROBE_H
#define PSX_SEAM_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSeamProbe {
    const char* fn; /* name of the stand-in entry point, null before any call */
    uint32_t address;
    uint32_t value;
    uint32_t extra; /* width or lane mask, as the entry point takes it */
    uint64_t calls; /* port calls ever made */
} PsxSeamProbe;

extern PsxSeamProbe g_psx_seam_probe;
/* Value every stand-in register read returns (0 by default). */
extern uint32_t g_psx_seam_read_value;

/* GPU stand-in: VBlank ticks seen, the last GP0 source, the GPUSTAT word it reports. */
extern uint32_t g_psx_seam_gpu_vblank_ticks;
extern uint32_t g_psx_seam_gpustat;
extern uint32_t g_psx_seam_gp0_source;

void psx_seam_probe_note(const char* fn, uint32_t address, uint32_t value, uint32_t extra);
void psx_seam_probe_clear(void);

#ifdef __cplusplus
}
#endif

#endif
