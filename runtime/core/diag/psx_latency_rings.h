/* Latency and starvation rings: per presented frame, host timestamps from input sampling to the
 * pacing wait and around the buffer swap, summarised or dumped for the debug server; and the
 * starvation ring and watchdog interface, which records nothing in this program. */
#ifndef PSX_LATENCY_RINGS_H
#define PSX_LATENCY_RINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_SIZE 4096u

enum { LATENCY_MARK_PACED = 1, LATENCY_MARK_SWAP_BEGIN = 2, LATENCY_MARK_SWAP_END = 3 };

typedef uint64_t (*LatencyCounterFn)(void);

uint64_t latency_ring_frame_begin(void);
void latency_ring_mark(int mark);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
int latency_ring_summary_json(char* buf, int size, int window);
int latency_ring_dump_json(char* buf, int size, int count);
/* Replaces the host performance counter and its frequency (ticks per second); null restores the
 * monotonic clock (tests). */
void latency_ring_set_counter(LatencyCounterFn counter, int64_t frequency);

void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t index, void* out);

#ifdef __cplusplus
}
#endif

#endif
