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
/* The capture file "overlay_captures.json" in a folder (null: the working folder); 0 when the
 * path would be too long. The two are one operation under two names. */
int overlay_capture_init(const char* folder);
int overlay_capture_set_out_dir(const char* folder);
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
/* CRC-32 of a zero-filled buffer of size bytes into which every recorded DMA block starting
 * inside [address, address + size) is copied (clipped at its end); 0 when the buffer cannot be
 * had. */
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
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
