/* The container's section table and the machine's rows it reads: the devices' sections are
 * written by their row's save and taken back by their row's load, found by the row's name in the
 * rows the machine registers at its boot. The ids, their order and their bytes are the file
 * format: a row added to the machine gets a section only by a new line here. */
#include <stddef.h>
#include <string.h>

#include "boot_state.h"
#include "boot_state_sections.h"
#include "mdec_decoder.h"
#include "root_counters.h"
#include "sio_port.h"

static const BootStateSection k_sections[] = {
    {BOOT_STATE_SEC_CPU, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_RAM, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_SCRATCHPAD, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    /* Only while mod memory is mapped. */
    {BOOT_STATE_SEC_MOD_MEMORY, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_IRQ, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_TIMERS, "timers", BOOT_STATE_LENGTH_EXACT, timers_snapshot_validate},
    {BOOT_STATE_SEC_CLOCK, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_GPU, "gpu", BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_VRAM, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_SPU, "spu", BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_SPU_RAM, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_CDROM, "cdrom", BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_DMA, "dma", BOOT_STATE_LENGTH_EXACT, NULL},
    /* The memory cards' part is as long as the cards the run holds. */
    {BOOT_STATE_SEC_SIO, "sio", BOOT_STATE_LENGTH_AT_MOST, sio_snapshot_validate},
    {BOOT_STATE_SEC_MDEC, "mdec", BOOT_STATE_LENGTH_VALIDATED, mdec_snapshot_validate},
    {BOOT_STATE_SEC_ICACHE, "icache", BOOT_STATE_LENGTH_EXACT, NULL},
    {BOOT_STATE_SEC_DIRTY, NULL, BOOT_STATE_LENGTH_EXACT, NULL},
};

static const BootStateModuleRows* s_rows;

void boot_state_register_module_rows(const BootStateModuleRows* rows) { s_rows = rows; }

int boot_state_module_rows_registered(void) { return s_rows != NULL; }

int boot_state_section_count(void) { return (int)(sizeof k_sections / sizeof k_sections[0]); }

const BootStateSection* boot_state_section_at(int index) {
    return index >= 0 && index < boot_state_section_count() ? &k_sections[index] : NULL;
}

const BootStateSection* boot_state_section_with_id(uint32_t id) {
    for (int i = 0; i < boot_state_section_count(); ++i)
        if (k_sections[i].id == id) return &k_sections[i];
    return NULL;
}

uint32_t boot_state_module_section(const char* name) {
    for (int i = 0; name != NULL && i < boot_state_section_count(); ++i)
        if (k_sections[i].row != NULL && strcmp(k_sections[i].row, name) == 0)
            return k_sections[i].id;
    return 0;
}

const PsxMachineModule* boot_state_section_row(const BootStateSection* section) {
    if (section == NULL || section->row == NULL || s_rows == NULL) return NULL;
    const int count = s_rows->count();
    for (int i = 0; i < count; ++i) {
        const PsxMachineModule* row = s_rows->at(i);
        if (row != NULL && row->save != NULL && strcmp(row->name, section->row) == 0) return row;
    }
    return NULL;
}
