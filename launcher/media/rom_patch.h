// ROM patch appliers: IPS, IPS32 and BPS. Each takes the source image and the patch whole and,
// on success, returns a new image (malloc'd; the caller frees it) and its size; on failure
// nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 unknown, 1 IPS, 2 IPS32, 3 BPS.
int ips_detect_format(const uint8_t* data, size_t size);
int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size);
int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size);
// BPS for a patch starting "BPS1", IPS or IPS32 otherwise.
int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                    size_t patch_size, uint8_t** out, size_t* out_size);
