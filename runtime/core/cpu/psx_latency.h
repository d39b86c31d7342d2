/* Multiply/divide and GTE busy time against the guest clock, and the cycle freeze that lets a
 * render pass run guest code without moving guest time. */
#ifndef PSX_LATENCY_H
#define PSX_LATENCY_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DIV_LATENCY 37u

typedef struct PsxCycleFreezeState {
    uint64_t cycle_count;
    uint64_t next_service_cycle;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t batch_kept;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    uint32_t in_device_service;
    uint32_t bb_defer;
} PsxCycleFreezeState;

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

/* The multiply/divide and GTE entry points are declared in cpu_state.h. */
int psx_cycle_freeze_begin(PsxCycleFreezeState* save, uint64_t limit, void (*overrun)(void));
void psx_cycle_freeze_end(PsxCycleFreezeState* save);
/* While a freeze is active: move the horizon 0x4000 past now and fire the overrun callback once
 * the freeze has run longer than its limit. */
void psx_cycle_freeze_on_horizon(void);

#ifdef __cplusplus
}
#endif

#endif
