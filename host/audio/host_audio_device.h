// The one SDL3 audio device stream of the process behind plain functions: open with a
// legacy-style fill callback (or queue-only), resume, clear, close, queue, and the stream lock
// that excludes the callback. Main thread, except the feed on SDL's audio thread.
#pragma once

#include <cstdint>

// Request and result record of psx_sdl_audio_open.
struct PsxAudioSpec {
  int32_t rate;
  int32_t format;  // SDL3 audio format value (0x8010: signed 16-bit little-endian)
  uint8_t channels;
  uint8_t reserved0;
  uint16_t buffer_frames;  // carried only: SDL3 streams choose their own buffering
  uint32_t reserved1;
  void (*callback)(void* userdata, uint8_t* stream, int len);
  void* userdata;
};

extern "C" {
uint32_t psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
int psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
// SDL's stream callback: asks the stored callback for the bytes SDL needs, 16 KiB at a time.
void psx_sdl3_audio_feed(void* userdata, struct SDL_AudioStream* stream, int additional, int total);
}
