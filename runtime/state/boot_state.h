/* The machine-state container: a 36-byte header and numbered sections (plain or zlib) ending with
 * a CRC-32 over everything before it, the one serialised form of the whole machine used by slot
 * files, rewind, the self-check and the backup taken before a load. Main thread only, at a safe
 * point chosen by the caller. Plain C, usable from C and C++. */
#ifndef PSX_BOOT_STATE_H
#define PSX_BOOT_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_machine_module.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_SECTION_HEADER_BYTES 16u
#define BOOT_STATE_CODEGEN_HASH 0xBE889571u
#define BOOT_STATE_ABI_TAG 27u
#define BOOT_STATE_CODEGEN_VERSION 14u
#define BOOT_STATE_RAM_COOKIE_XOR 0x384D4252u
/* Format versions: the first without and the second with the mod-memory section. Versions 7 and 8
 * (the same layout without the closing checksum) are refused: damage in them cannot be seen. */
#define BOOT_STATE_VERSION 9u
#define BOOT_STATE_VERSION_MOD_MEMORY 10u
#define BOOT_STATE_DIGEST_BYTES 4u
/* Largest container the reader accepts, and the most it inflates for one container. */
#define BOOT_STATE_MAX_BYTES 0x4000000u

enum {
    BOOT_STATE_SEC_CPU = 1,
    BOOT_STATE_SEC_RAM = 2,
    BOOT_STATE_SEC_SCRATCHPAD = 3,
    BOOT_STATE_SEC_IRQ = 4,
    BOOT_STATE_SEC_TIMERS = 5,
    BOOT_STATE_SEC_CLOCK = 6,
    BOOT_STATE_SEC_GPU = 7,
    BOOT_STATE_SEC_VRAM = 8,
    BOOT_STATE_SEC_SPU = 9,
    BOOT_STATE_SEC_SPU_RAM = 10,
    BOOT_STATE_SEC_CDROM = 11,
    BOOT_STATE_SEC_DMA = 12,
    BOOT_STATE_SEC_SIO = 13,
    BOOT_STATE_SEC_DIRTY = 14,
    BOOT_STATE_SEC_MDEC = 15,
    BOOT_STATE_SEC_ICACHE = 16,
    BOOT_STATE_SEC_MOD_MEMORY = 17,
    /* Always the last section: the CRC-32 of every byte before its section header. */
    BOOT_STATE_SEC_DIGEST = 18
};

/* The rows whose save and load carry the devices' sections (the I-cache, GPU, SPU, CD-ROM, DMA,
 * serial port, MDEC and timers), found by name: the machine registers its table at boot, NULL
 * unsets it. Without it a save or a load fails and says so. */
typedef struct BootStateModuleRows {
    int (*count)(void);
    const PsxMachineModule* (*at)(int index);
} BootStateModuleRows;
void boot_state_register_module_rows(const BootStateModuleRows* rows);
/* The section that carries the row named name, 0 when the container has none: a row that saves
 * state without one would be lost from every state, so the machine refuses to register it. */
uint32_t boot_state_module_section(const char* name);

/* Writers: 1 on success, 0 on failure (nothing left behind). The CPU record is read only. The
 * file writer replaces the file atomically: a failed save keeps the previous file. */
int boot_state_save(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc, const char* path);
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc, uint8_t** out,
                           size_t* out_length);
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc,
                               uint8_t** out, size_t* out_length);

/* 1 when the header suits this build and machine; else 0 with the comma-joined reasons. */
int boot_state_check_buffer(const uint8_t* data, size_t length, uint32_t bios_id, uint32_t entry_pc,
                            char* reason, size_t reason_size);
/* Every check a load makes before it applies anything (header, sections whole, checksum, each
 * section's length and fields), applying nothing; 1 when a load would go ahead, else 0 with the
 * reason. */
int boot_state_verify_buffer(const uint8_t* data, size_t length, uint32_t bios_id,
                             uint32_t entry_pc, char* reason, size_t reason_size);
/* Checks every section, then applies them all; 1 on success. On any failure the machine and the
 * CPU record are as they were before the call, nothing is printed and boot_state_last_error
 * names the cause for the caller to report. */
int boot_state_load_buffer(const uint8_t* data, size_t length, uint32_t bios_id, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load(const char* path, uint32_t bios_id, uint32_t entry_pc, CPUState* cpu);
/* The reason of the last refused load or failed save ("" after a successful load). */
const char* boot_state_last_error(void);

/* One-shot capture at game start (nothing arms it in the program). A null path disarms it; a
 * path of 512 bytes or more is refused with a message (0) and leaves it disarmed. */
int boot_state_set_capture(const char* path, uint32_t bios_id, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

/* The raw writer's VRAM mirror (diagnostics). */
int boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

#ifdef __cplusplus
}
#endif

#endif
