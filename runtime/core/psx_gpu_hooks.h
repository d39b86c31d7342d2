/* What the machine core asks of the GPU above it: the VBlank's frame work, and the widescreen and
 * correction answers the GTE needs. A const table the GPU registers once at start-up; unset
 * tables and entries behave as written beside each entry (the program has no GPU model).
 * Consulted per VBlank, per projecting or NCLIP GTE command and per setting change. */
#ifndef PSX_GPU_HOOKS_H
#define PSX_GPU_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGpuHooks {
    /* A VBlank began (after I_STAT bit 0 was raised): the GPU's frame work. Unset: nothing. */
    void (*vblank)(void);
    /* Drops a present held back for the netplay session (boot and restore). Unset: nothing. */
    void (*clear_deferred_present)(void);
    /* This frame is shown 4:3 although widescreen is on. Unset: 0. */
    int32_t (*present_native_43)(void);
    /* The GTE keeps NCLIP's precise sign for the widened view. Unset: 0. */
    int32_t (*precise_nclip_enabled)(void);
    /* A GTE command projected count vertices (RTPS 1, RTPT 3). Unset: nothing. */
    void (*note_gte_project)(uint32_t count);
    /* Geometry correction was switched: the GPU rederives whether PGXP runs. Unset: PGXP runs
     * exactly while geometry correction is on. */
    void (*geometry_correction_changed)(void);
    /* Switches perspective-correct texturing. Unset: nothing (no GPU draws). */
    void (*texture_correction_set)(int32_t on);
} PsxGpuHooks;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_gpu_hooks(const PsxGpuHooks* hooks);

/* Forwarders with the unset behaviour above. */
void psx_gpu_vblank(void);
void psx_gpu_clear_deferred_present(void);
int32_t psx_gpu_present_native_43(void);
int32_t psx_gpu_precise_nclip_enabled(void);
void psx_gpu_note_gte_project(uint32_t count);
void psx_gpu_geometry_correction_changed(void);
void psx_gpu_texture_correction_set(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
