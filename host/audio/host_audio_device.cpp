// The SDL audio device: one stream on the default playback device, fed through a legacy-style
// callback that fills byte buffers (the resampling ring's reader) or queued from the main
// thread. The feed runs on SDL's audio thread under the stream lock.
#include "host_audio_device.h"
#include "host_audio_state.h"

#include <SDL3/SDL.h>

namespace {

// Size of the stack buffer in the feed; larger requests are delivered in several pieces.
constexpr int kFeedChunkBytes = 16384;

// Null means closed. There is a single stream, which is why the functions below ignore their
// device argument.
SDL_AudioStream* s_audio_stream;
void (*s_audio_callback)(void*, uint8_t*, int);
void* s_audio_userdata;

}  // namespace

// The state is built on the first call, and each later call returns the same object.
HostAudioState& host_audio_state() {
  static HostAudioState state;
  return state;
}

extern "C" {

void psx_sdl3_audio_feed(void* userdata, SDL_AudioStream* stream, int additional, int total) {
  (void)userdata;
  (void)total;
  uint8_t buf[kFeedChunkBytes];
  // A request for 40000 bytes runs as 16384, 16384 and 7232. Without a callback nothing is
  // supplied.
  while (s_audio_callback && additional > 0) {
    const int n = additional < kFeedChunkBytes ? additional : kFeedChunkBytes;
    s_audio_callback(s_audio_userdata, buf, n);
    if (!SDL_PutAudioStreamData(stream, buf, n)) break;
    additional -= n;
  }
}

uint32_t psx_sdl_audio_open(const PsxAudioSpec* request, PsxAudioSpec* result) {
  // A second open while the stream exists is refused with 0.
  if (!request || s_audio_stream) return 0;
  // Set before the stream is opened, because the feed reads both from the audio thread.
  s_audio_callback = request->callback;
  s_audio_userdata = request->userdata;
  SDL_AudioSpec spec{};
  spec.format = static_cast<SDL_AudioFormat>(request->format);
  spec.channels = request->channels;
  spec.freq = request->rate;
  // SDL opens the stream paused, so psx_sdl_audio_resume must follow. A null callback leaves it to
  // be filled by psx_sdl_audio_queue.
  s_audio_stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                request->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
  if (!s_audio_stream) {
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
    return 0;
  }
  if (result) {
    *result = PsxAudioSpec{};
    // Echoes the request, not the hardware's own format; SDL converts between them.
    result->rate = request->rate;
    result->format = request->format;
    result->channels = request->channels;
    result->buffer_frames = request->buffer_frames;
  }
  const SDL_AudioDeviceID id = SDL_GetAudioStreamDevice(s_audio_stream);
  // 0 means failure to the caller, so an open stream without a device id reports 1.
  return id ? static_cast<uint32_t>(id) : 1u;
}

int psx_sdl_audio_resume(uint32_t device) {
  (void)device;
  if (!s_audio_stream) return -1;
  return SDL_ResumeAudioStreamDevice(s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_close(uint32_t device) {
  (void)device;
  // Destroying the stream also closes the device SDL opened with it; the null pointer then permits
  // a new open.
  if (s_audio_stream) SDL_DestroyAudioStream(s_audio_stream);
  s_audio_stream = nullptr;
  s_audio_callback = nullptr;
  s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
  if (s_audio_stream) SDL_ClearAudioStream(s_audio_stream);
}

int psx_sdl_audio_queued_size(void) {
  if (!s_audio_stream) return 0;
  const int n = SDL_GetAudioStreamQueued(s_audio_stream);
  // An SDL error counts as an empty queue.
  return n < 0 ? 0 : n;
}

int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes) {
  (void)device;
  if (!s_audio_stream) return -1;
  // SDL copies the data, so the caller may reuse its buffer at once.
  return SDL_PutAudioStreamData(s_audio_stream, data, static_cast<int>(bytes)) ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t device) {
  (void)device;
  // Keeps the feed from running until the matching unlock, so hold it briefly.
  if (s_audio_stream) SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t device) {
  (void)device;
  if (s_audio_stream) SDL_UnlockAudioStream(s_audio_stream);
}

}  // extern "C"
