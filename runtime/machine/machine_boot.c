/* The machine's boot and reset: the one CPU record, the configuration of the last boot, the
 * table of registered rows, and the registration of every upward table. Called by the program's
 * start-up, the test fixtures and the benchmarks; never on a hot path. */
#include <stdio.h>
#include <string.h>

#include "boot_state.h"
#include "devices_core_link.h"
#include "gpu_state.h"
#include "machine_internal.h"
#include "psx_memory.h"

/* Rows the layers above register: the host's frame and per-run state and a few more. */
#define MACHINE_MAX_REGISTERED 32

static CPUState s_cpu;
static PsxMachineConfig s_config;
static const PsxMachineModule* s_registered[MACHINE_MAX_REGISTERED];
static int s_registered_count;

CPUState* psx_machine_cpu(void) { return s_config.cpu != NULL ? s_config.cpu : &s_cpu; }

const PsxMachineConfig* psx_machine_config(void) { return &s_config; }

static void register_layers(const PsxMachineLayers* layers) {
    static const PsxMachineLayers none;
    const PsxMachineLayers* l = layers ? layers : &none;
    psx_core_register_polls(l->polls);
    psx_core_register_dispatch_hooks(l->dispatch_hooks);
    psx_core_register_host_services(l->host_services);
    psx_core_register_session_queries(l->session_queries);
    psx_core_register_debug_recorders(l->debug_recorders);
    psx_core_register_report_sources(l->report_sources);
    gpu_register_upcalls(l->gpu_upcalls);
    dma_register_cd_transfer_observer(l->cd_transfer_observer);
}

/* The save-state container writes and reads the devices' sections through these rows. */
static const BootStateModuleRows k_state_rows = {psx_machine_module_count, psx_machine_module_at};

int psx_machine_boot(const PsxMachineConfig* config) {
    static const PsxMachineConfig defaults;
    s_config = config ? *config : defaults;
    register_layers(s_config.layers);
    boot_state_register_module_rows(&k_state_rows);
    /* The devices and the GPU fill the bus's I/O port table and the core's tables for them; a
     * refusal names itself on stderr. */
    if (!devices_register_with_core() || !gpu_register_with_core()) return 0;
    if (s_config.bios_path != NULL) memory_load_bios(s_config.bios_path);
    psx_machine_reset();
    return 1;
}

void psx_machine_reset(void) {
    for (int i = 0; i < psx_machine_module_count(); ++i) psx_machine_module_at(i)->reset();
}

int psx_machine_register_module(const PsxMachineModule* module) {
    if (module == NULL || module->name == NULL || module->reset == NULL ||
        (module->save == NULL) != (module->load == NULL)) {
        fprintf(stderr, "machine: a module row needs a name, a reset, and save with load\n");
        return 0;
    }
    for (int i = 0; i < s_registered_count; ++i)
        if (s_registered[i] == module) return 1;
    /* A state would leave what the row saves behind and load without it. */
    if (module->save != NULL && boot_state_module_section(module->name) == 0) {
        fprintf(stderr, "machine: the module row %s saves state that no save-state section holds\n",
                module->name);
        return 0;
    }
    if (s_registered_count == MACHINE_MAX_REGISTERED) {
        fprintf(stderr, "machine: no room for the module row %s (%d rows registered)\n",
                module->name, s_registered_count);
        return 0;
    }
    s_registered[s_registered_count++] = module;
    return 1;
}

int psx_machine_module_count(void) { return machine_builtin_count() + s_registered_count; }

const PsxMachineModule* psx_machine_module_at(int index) {
    const int builtin = machine_builtin_count();
    if (index < 0 || index >= builtin + s_registered_count) return NULL;
    return index < builtin ? machine_builtin_at(index) : s_registered[index - builtin];
}

const PsxMachineModule* psx_machine_module_named(const char* name) {
    for (int i = 0; name != NULL && i < psx_machine_module_count(); ++i)
        if (strcmp(psx_machine_module_at(i)->name, name) == 0) return psx_machine_module_at(i);
    return NULL;
}
