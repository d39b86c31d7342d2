/* BIOS high-level emulation: the B0 event calls served natively against the guest kernel's
 * event table, the one-time skip of the BIOS shell, the kernel-call ring, and the pure plan
 * that decides at start-up which of the two features run. */
#ifndef PSX_BIOS_HLE_H
#define PSX_BIOS_HLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_HLE_RING_SIZE 16384u

typedef struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint64_t cycle_last;
    uint32_t vec;
    uint32_t fn;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;
    uint32_t repeat;
    uint32_t tcb;
    uint8_t route; /* 0 fell through, 1 served here, 2 boot skip */
    uint8_t exc;
} PsxHleRingEntry;

typedef struct PsxBiosHlePlanInput {
    uint32_t hle_requested;
    uint32_t keep_intro;
    uint32_t skip_requested;
    uint32_t has_deliver_event_anchor;
    uint32_t has_shell_entry_anchor;
    uint32_t has_game_entry;
} PsxBiosHlePlanInput;

typedef struct PsxBiosHlePlan {
    uint32_t hle_on;
    uint32_t boot_skip_on;
    uint32_t hle_unavailable;
    uint32_t boot_skip_unavailable;
} PsxBiosHlePlan;

typedef int (*PsxBiosHleHook)(struct CPUState* cpu, uint32_t physical);
extern int (*g_psx_bios_hle_hook)(struct CPUState* cpu, uint32_t physical);

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlanInput in);
PsxBiosHleHook psx_bios_hle_configure(int hle, int boot_skip);
int bios_hle_dispatch(struct CPUState* cpu, uint32_t physical);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
