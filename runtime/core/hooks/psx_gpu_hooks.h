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

/* The registered table; never null (with none registered, a table of unset entries). */
extern const PsxGpuHooks* g_psx_gpu_hooks;

/* Forwarders with the unset behaviour above; inline, as the GTE calls some per command. */
#define PSX_GPU_HOOK(entry) (g_psx_gpu_hooks->entry)

static inline void psx_gpu_vblank(void) {
    if (PSX_GPU_HOOK(vblank)) PSX_GPU_HOOK(vblank)();
}
static inline void psx_gpu_clear_deferred_present(void) {
    if (PSX_GPU_HOOK(clear_deferred_present)) PSX_GPU_HOOK(clear_deferred_present)();
}
static inline int32_t psx_gpu_present_native_43(void) {
    return PSX_GPU_HOOK(present_native_43) ? PSX_GPU_HOOK(present_native_43)() : 0;
}
static inline int32_t psx_gpu_precise_nclip_enabled(void) {
    return PSX_GPU_HOOK(precise_nclip_enabled) ? PSX_GPU_HOOK(precise_nclip_enabled)() : 0;
}
static inline void psx_gpu_note_gte_project(uint32_t count) {
    if (PSX_GPU_HOOK(note_gte_project)) PSX_GPU_HOOK(note_gte_project)(count);
}
static inline void psx_gpu_texture_correction_set(int32_t on) {
    if (PSX_GPU_HOOK(texture_correction_set)) PSX_GPU_HOOK(texture_correction_set)(on);
}
void psx_gpu_geometry_correction_changed(void);

#ifdef __cplusplus
}
#endif

#endif
