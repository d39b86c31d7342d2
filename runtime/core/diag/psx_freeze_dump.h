/* Freeze dumps and heartbeat: the fatal freeze dump (one JSON file per process with progress
 * counters, interrupt and serial state and the debug rings' tails), its file naming, the
 * back-end label, the classification pause switch and the policy over freeze episodes. */
#ifndef PSX_FREEZE_DUMP_H
#define PSX_FREEZE_DUMP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FREEZE_WEDGE_HARD_FREEZE = 1,
    FREEZE_WEDGE_REENTRY_STORM = 2,
    FREEZE_WEDGE_SLOW_FRAMES = 3,
    FREEZE_WEDGE_FATAL = 4,
    FREEZE_WEDGE_SPIN_FREEZE = 5
};

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dumps_failed;
    uint32_t dumps_suppressed;
    uint32_t quiet_ticks;
    uint32_t episode_kind;
    uint32_t pending_kind;
    uint32_t other_failures;
    uint32_t hard_failures;
    uint32_t other_done;
    uint32_t hard_done;
    uint32_t episode_active;
} FreezeDumpPolicy;

void freeze_heartbeat_start(const char* label);
const char* freeze_heartbeat_backend(void);
int freeze_heartbeat_set_paused(int paused);
int freeze_heartbeat_paused(void);
void freeze_heartbeat_fatal_dump(const char* reason);
const char* freeze_dump_wedge_kind_name(uint32_t kind);
int freeze_dump_format_path(char* buf, size_t size, const char* label, long long wall_seconds,
                            uint32_t sequence);
int freeze_dump_policy_observe(FreezeDumpPolicy* policy, uint32_t kind, int suppress);
void freeze_dump_policy_record_result(FreezeDumpPolicy* policy, int success);

#ifdef __cplusplus
}
#endif

#endif
