/* The overlay loader's fingerprint log: one record per logged guest call (entry, cycle, the
 * registers before and after with a CRC-32 of each set, native or interpreted), kept in a ring of
 * 65536 records and written out as JSON. Plain C, usable from C++. */
#ifndef PSX_OVERLAY_FP_LOG_H
#define PSX_OVERLAY_FP_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define OVERLAY_FP_REGS 34 /* r0..r31, hi, lo */
#define OVERLAY_FP_RING 65536u

typedef struct OverlayFpRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t addr; /* physical */
    uint32_t in_crc, out_crc;
    uint32_t native;
    uint32_t in_regs[OVERLAY_FP_REGS];
    uint32_t out_regs[OVERLAY_FP_REGS];
} OverlayFpRecord;

/* PSX_OVERLAY_FP_LOG, read once: on when set, non-empty and not beginning with "0". */
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t snap[OVERLAY_FP_REGS], const struct CPUState* cpu);
/* The CRC of a fingerprint record's register set, taken straight from a CPU state. */
uint32_t overlay_regs_crc(const struct CPUState* cpu);
void overlay_fp_log(uint32_t addr, const uint32_t before[OVERLAY_FP_REGS],
                    const struct CPUState* after, int native);
/* Records logged so far (the ring holds the newest 65536). */
uint64_t overlay_fp_count(void);
/* The record with sequence number seq (the first logged call is 0), or null when it is no longer
 * or not yet in the ring. */
const OverlayFpRecord* overlay_fp_record(uint64_t seq);
/* Writes the log as JSON, oldest first; the number of records written, or -1 when the file cannot
 * be written (the previous file then stays). */
int overlay_loader_write_fp_file(const char* path);
/* Forgets the switch and empties the ring (tests). */
void overlay_fp_reset(void);

#ifdef __cplusplus
}
#endif

#endif
