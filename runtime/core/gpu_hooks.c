/* The registered GPU table of psx_gpu_hooks.h and its forwarders; each forwarder carries the
 * behaviour the table documents for a program without a GPU model. */
#include "psx_gpu_hooks.h"

#include "gte_hooks.h"
#include "pgxp_precise.h"

static const PsxGpuHooks* s_gpu;

void psx_core_register_gpu_hooks(const PsxGpuHooks* hooks) { s_gpu = hooks; }

#define HAS(entry) (s_gpu && s_gpu->entry)

void psx_gpu_vblank(void) {
    if (HAS(vblank)) s_gpu->vblank();
}
void psx_gpu_clear_deferred_present(void) {
    if (HAS(clear_deferred_present)) s_gpu->clear_deferred_present();
}
int32_t psx_gpu_present_native_43(void) {
    return HAS(present_native_43) ? s_gpu->present_native_43() : 0;
}
int32_t psx_gpu_precise_nclip_enabled(void) {
    return HAS(precise_nclip_enabled) ? s_gpu->precise_nclip_enabled() : 0;
}
void psx_gpu_note_gte_project(uint32_t count) {
    if (HAS(note_gte_project)) s_gpu->note_gte_project(count);
}
void psx_gpu_geometry_correction_changed(void) {
    if (HAS(geometry_correction_changed))
        s_gpu->geometry_correction_changed();
    else
        pgxp_set_enabled(gte_geometry_correction_enabled() ? 1 : 0);
}
void psx_gpu_texture_correction_set(int32_t on) {
    if (HAS(texture_correction_set)) s_gpu->texture_correction_set(on);
}
