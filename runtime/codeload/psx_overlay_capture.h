/* Overlay capture: snapshots of the RAM windows that hold code the interpreter ran, written
 * atomically to the capture file with a content-addressed store and an optional durable history,
 * taken before a DMA overwrites executed code, periodically (autocapture, which then asks the code
 * provider to compile) and on demand; plus a record of every CD-ROM DMA block. */
#ifndef PSX_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int overlay_capture_set_path(const char* path);
void overlay_capture_set_enabled(int on);
void overlay_autocapture_set_enabled(int on);
void overlay_capture_configure_history(int enable, const char* persist_dir, const char* game_id);

void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host);

void overlay_autocapture_tick(void);
void overlay_capture_write_json(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);

int overlay_capture_count(void);
void overlay_autocapture_get_status(int* enabled, unsigned* triggers, uint64_t* last_pressure);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(unsigned* backoff, unsigned* futile);
/* The last gate that held autocapture back: "none", "write-join", "write-retry",
 * "provider-pending", "disabled", "write-busy" or "interval". */
const char* overlay_autocapture_gate_name(void);
/* Milliseconds since the last sample, 0 before the first. */
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* job_pending,
                                   unsigned* job_retries, int* provider_pending,
                                   unsigned* provider_attempts);
/* Forget everything (tests): capture off and inactive, no records, writers stopped. */
void overlay_capture_reset_for_tests(void);
/* Starts capturing without the environment switch (tests). */
void overlay_capture_activate_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
