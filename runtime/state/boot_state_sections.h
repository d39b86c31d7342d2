/* The container's sections in the order they are written, and the module rows that carry the
 * devices' ones: the one table that maps a row's name to its section id. Private to the
 * container's files. */
#ifndef PSX_BOOT_STATE_SECTIONS_H
#define PSX_BOOT_STATE_SECTIONS_H

#include <stdint.h>

#include "psx_machine_module.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The lengths a row's section may have, measured against the length its row's save gives. */
typedef enum BootStateLengthRule {
    BOOT_STATE_LENGTH_EXACT,
    /* Up to it; the validator decides the rest. */
    BOOT_STATE_LENGTH_AT_MOST,
    /* Any length under the container's ceiling; the validator decides. */
    BOOT_STATE_LENGTH_VALIDATED
} BootStateLengthRule;

typedef struct BootStateSection {
    uint32_t id;
    /* The module row whose save writes the payload and whose load takes it back; NULL for the
     * container's own sections (CPU record, memories, interrupt lines, clock, dirty bitmap). */
    const char* row;
    BootStateLengthRule length;
    /* Checks a payload before anything is applied; NULL: its length is the whole check. */
    int (*validate)(const uint8_t* payload, uint32_t length);
} BootStateSection;

/* Every section but the closing digest, in file order. */
int boot_state_section_count(void);
const BootStateSection* boot_state_section_at(int index);
/* The section with this id; NULL for the digest and for ids this build does not know. */
const BootStateSection* boot_state_section_with_id(uint32_t id);
/* The registered row that carries a row section; NULL when no row of that name is registered. */
const PsxMachineModule* boot_state_section_row(const BootStateSection* section);
/* 1 once the machine has registered its rows. */
int boot_state_module_rows_registered(void);

#ifdef __cplusplus
}
#endif

#endif
