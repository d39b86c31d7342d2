// The audio output of the run as the host holds it: the opened device, the rate it runs at, the
// resampling ring's readiness and the frames of fade-in left after a pause or a load. Live state,
// not settings: start-up opens the device, the frame loop and the pump use it.
#pragma once

#include <cstdint>

struct HostAudioState {
  uint32_t device = 0;  // 0 none
  int host_rate = 0;    // the device's rate once opened
  int drc_ready = 0;    // the resampling ring feeds the device
  int fadein_left = 0;
};

// The program's record, owned by host/audio; always the same object.
__attribute__((const)) HostAudioState& host_audio_state();
