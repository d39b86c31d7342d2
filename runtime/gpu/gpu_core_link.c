/* The GPU's side of the machine core's tables: the GP0 and GP1 port rows (whole-word accesses
 * only; partial ones are open bus) and the answers of psx_gpu_hooks.h, registered together. */
#include <stdio.h>

#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "psx_gpu_hooks.h"
#include "psx_io_ports.h"

/* Answers whole-word bus accesses at the two GPU ports: reads return GPUREAD or GPUSTAT, and
   writes go to gpu_write_gp0 or gpu_write_gp1. gpu_register_with_core hands over both tables, the
   hooks first and the port rows second. The tables are static, so pointers to them stay valid for
   the whole run. */
static uint32_t gp0_port_read(uint32_t a, int size) {
    (void)a;
    return size == 4 ? gpu_read_gpuread() : psx_io_open_read();
}
static void gp0_port_write(uint32_t a, uint32_t v, int size) {
    (void)a;
    if (size != 4) {
        psx_io_open_write();
        return;
    }
    /* Must come before the write: start_command copies this address when the word opens a command. */
    gpu_set_gp0_source(psx_io_gp0_source());
    gpu_write_gp0(v);
}
static uint32_t gp1_port_read(uint32_t a, int size) {
    (void)a;
    return size == 4 ? gpu_read_gpustat() : psx_io_open_read();
}
static void gp1_port_write(uint32_t a, uint32_t v, int size) {
    (void)a;
    if (size == 4)
        gpu_write_gp1(v);
    else
        psx_io_open_write();
}

static const PsxIoPort k_gpu_ports[] = {
    {0x1F801810u, 0x1F801813u, gp0_port_read, gp0_port_write, NULL},
    {0x1F801814u, 0x1F801817u, gp1_port_read, gp1_port_write, NULL},
};

static const PsxGpuHooks k_gpu_hooks = {
    .vblank = gpu_vblank_tick,
    .clear_deferred_present = gpu_vblank_clear_deferred_present,
    .present_native_43 = gpu_ws_present_native_43,
    .precise_nclip_enabled = gpu_ws_precise_nclip_enabled,
    .note_gte_project = psx_ws_note_gte_project,
    .geometry_correction_changed = gpu_pgxp_rederive_enable,
    .texture_correction_set = gpu_texture_correction_set,
};

/* Returns 1 when the port rows are accepted, otherwise 0; the hooks are registered in both cases. */
int gpu_register_with_core(void) {
    psx_core_register_gpu_hooks(&k_gpu_hooks);
    if (psx_io_register_ports(k_gpu_ports, 2)) return 1;
    fprintf(stderr, "zandrel: the bus refused the GPU's I/O ports\n");
    return 0;
}
