/* Root counters (timers 0-2 at 0x1F801100-0x1F80112F) and the video timing constants (cycles per
 * scan line, lines and cycles per frame) that the GPU switches between NTSC and PAL. */
#ifndef PSX_ROOT_COUNTERS_H
#define PSX_ROOT_COUNTERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
extern uint32_t g_psx_vblank_cycles;
extern uint64_t g_timer_irq_fired[3];

#define PSX_TIMERS_SNAPSHOT_BYTES 48u

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t select);
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3],
                         uint32_t toggles[3], uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3],
                         const uint16_t targets[3], const uint32_t toggles[3],
                         const uint32_t remainders[3]);
void timers_get_debug(int index, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* fired);
void timers_tick(int cycles);
/* The 48-byte little-endian save-state payload (section 5). The validator accepts only values a
 * running machine can hold; the reader applies nothing unless the validator accepts. */
void timers_snapshot_write(uint8_t out[PSX_TIMERS_SNAPSHOT_BYTES]);
int timers_snapshot_validate(const uint8_t* in, uint32_t length);
int timers_snapshot_read(const uint8_t* in, uint32_t length);

int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

#ifdef __cplusplus
}
#endif

#endif
