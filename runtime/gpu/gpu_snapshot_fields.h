/* Field table of the GPU save-state block, shared by the block's writer and reader and the
 * co-simulation register dump. Internal to runtime/gpu. */
#ifndef GPU_SNAPSHOT_FIELDS_H
#define GPU_SNAPSHOT_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include "gpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuSnapField {
    const char* name;
    size_t offset;  /* in GpuState */
    int width;      /* bytes in the block: 2, 4, or 64 for the sixteen command words */
    int64_t lo, hi; /* accepted values; a negative lo means the field is signed */
} GpuSnapField;

extern const GpuSnapField kGpuSnapFields[];
extern const int kGpuSnapFieldCount;
uint32_t gpu_snap_field_value(const GpuState* s, const GpuSnapField* f, int word);

#ifdef __cplusplus
}
#endif

#endif /* GPU_SNAPSHOT_FIELDS_H */
