// Start-up of input and audio: SDL gamepad and audio subsystems (initialised on their own, so
// they work whether or not a window exists), the input files and dead zones, gamepad binding,
// and the audio device with its resampling ring; and the audio side of shutdown.
#include "host_input_audio_start.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>

#include "audio_pump.h"
#include "audio_trace.h"
#include "host_audio_device.h"
#include "host_input_config.h"
#include "host_input_pads.h"
#include "host_settings.h"
#include "host_startup.h"
#include "resample_ring.h"
#include "host_audio_state.h"

namespace {

constexpr int kSourceRate = 44100;
constexpr uint16_t kRequestFrames = 1024;

int clamp_deadzone(int v) { return v < 0 ? 0 : v > 32767 ? 32767 : v; }

extern "C" void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA back end, once loaded: ALSA prints its own lines on standard error when no card
// exists, so it is made quiet (the failure is said in one line of ours); and ALSA keeps the
// configuration it parsed for the life of the process, which SDL's unloading of the library at
// quit would orphan (leak checkers report it as lost), so the library stays resident.
void tame_alsa_backend() {
  void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler")))
    set(quiet_alsa_error);
  dlclose(lib);
}

}  // namespace

// Leak checking (sanitizer builds): ALSA loses a few bytes of its own when a device fails to open,
// which no caller can free.
extern "C" const char* __lsan_default_suppressions(void) { return "leak:libasound.so\n"; }
extern "C" const char* __lsan_default_options(void) { return "print_suppressions=0"; }

void host_input_start(const HostStartup& st) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
  if (!SDL_WasInit(SDL_INIT_GAMEPAD) && !SDL_InitSubSystem(SDL_INIT_GAMEPAD))
    std::fprintf(stderr, "zandrel: gamepads unavailable (%s): only the keyboard drives the pads\n",
                 SDL_GetError());

  load_input_config(st.argv0.c_str());
  host_settings().controller_deadzone =
      st.controller_deadzone < 0 ? k_host_default_deadzone : clamp_deadzone(st.controller_deadzone);
  for (PlayerInput& p : host_settings().players)
    p.deadzone = p.deadzone < 0 ? host_settings().controller_deadzone : clamp_deadzone(p.deadzone);
  host_settings().controller_deadzone = host_settings().players[0].deadzone;
  refresh_player_devices();
}

void host_audio_start() {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && !SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    std::fprintf(stderr, "zandrel: no audio output (%s): the game runs silent\n", SDL_GetError());
    return;
  }
  tame_alsa_backend();
  const bool legacy = audio_legacy_mode() != 0;
  PsxAudioSpec request{};
  request.rate = host_settings().audio_freq;
  request.format = SDL_AUDIO_S16LE;
  request.channels = 2;
  request.buffer_frames = kRequestFrames;
  request.reserved1 = legacy ? 0u : 1u;
  request.callback = legacy ? nullptr : sdl_drc_callback;
  PsxAudioSpec opened{};
  host_audio_state().device = psx_sdl_audio_open(&request, &opened);
  if (host_audio_state().device == 0) {
    std::fprintf(stderr, "zandrel: the audio device did not open (%s): the game runs silent\n",
                 SDL_GetError());
    return;
  }
  if (!legacy) {
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.src_rate = kSourceRate;
    cfg.dst_rate = opened.rate;
    if (rab_init(&s_drc, &cfg) == 0)
      host_audio_state().drc_ready = 1;
    else
      std::fprintf(stderr,
                   "zandrel: the audio resampler could not be set up: the game runs silent\n");
  }
  host_audio_state().host_rate = opened.rate;
  audio_trace_set_tap_rate(2, static_cast<uint32_t>(opened.rate));
  if (psx_sdl_audio_resume(host_audio_state().device) != 0)
    std::fprintf(stderr, "zandrel: the audio device did not start (%s): the game runs silent\n",
                 SDL_GetError());
  SDL_AudioSpec device{};
  int device_frames = 0;
  const bool known = SDL_GetAudioDeviceFormat(
      static_cast<SDL_AudioDeviceID>(host_audio_state().device), &device, &device_frames);
  std::printf("zandrel: audio output %d Hz stereo (%s; device %s, %d Hz, %d channels)\n",
              opened.rate, legacy ? "queued" : "resampling ring",
              known ? SDL_GetAudioFormatName(device.format) : "?", known ? device.freq : 0,
              known ? device.channels : 0);
}

void host_audio_stop() {
  if (host_audio_state().device != 0) {
    // The reader runs under the stream lock: once ready is cleared under it, no pull follows.
    psx_sdl_audio_lock(host_audio_state().device);
    const bool had_ring = host_audio_state().drc_ready != 0;
    RabStats stats{};
    if (had_ring) rab_get_stats(&s_drc, &stats);
    host_audio_state().drc_ready = 0;
    psx_sdl_audio_unlock(host_audio_state().device);
    psx_sdl_audio_clear();
    psx_sdl_audio_close(host_audio_state().device);
    host_audio_state().device = 0;
    if (had_ring)
      std::printf("zandrel: audio ring: %llu frames in, %llu out, %llu underruns, %llu overflows\n",
                  static_cast<unsigned long long>(stats.pushed),
                  static_cast<unsigned long long>(stats.pulled),
                  static_cast<unsigned long long>(stats.underruns),
                  static_cast<unsigned long long>(stats.overflows));
  }
  host_audio_state().drc_ready = 0;
  rab_free(&s_drc);
}
