/* Segment-miss ledger interface: generated BIOS dispatchers record entries at a PC whose body was
 * compiled for another address segment; the run report and the debug server read the ledger.
 * Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_SEGMENT_MISS_H
#define PSX_SEGMENT_MISS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SEGMENT_MISS_GAME 0u
#define PSX_SEGMENT_MISS_BIOS 1u

typedef struct PsxSegmentMissEntry {
    uint64_t seq;
    uint32_t pc;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind;
} PsxSegmentMissEntry;

/* Non-zero when compiled code exists at the address. */
typedef int (*PsxSegmentEntryTest)(uint32_t address);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_note(uint32_t pc, PsxSegmentEntryTest test, uint32_t ra, uint32_t sp,
                               uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t pc, PsxSegmentEntryTest test);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMissEntry* out, uint32_t index);
const char* psx_segment_miss_kind_name(int kind);
int psx_segment_miss_summary(uint32_t* pc_out, uint32_t* home_out, uint64_t* count_out,
                             uint32_t* kind_out, uint32_t n);
void psx_segment_miss_reset(void);

#ifdef __cplusplus
}
#endif

#endif
