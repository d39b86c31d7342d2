// Host diagnostics: the ring of the last 4096 presents, the log of the last 512 loading-state
// changes, the stack-sample ring, the FPS readout in the window title and OSD, and the getters
// the debug server reads. Writers and getters run on the emulation thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
struct PresentRingEntry {
  uint32_t frame;
  uint16_t width;
  uint16_t rows;
  uint16_t buffer_width;
  uint16_t nw_offset;
  uint8_t kind;  // 0 blank, 1 4:3 native, 2 wide, 3 normal
  uint8_t wide_fallback;
  uint8_t ws_game_mode;
  uint8_t ws_native_43;
  int32_t frames_since_tag;
  uint16_t gte_vertices;
  uint16_t overhead_scenes;
};
struct LoadTransitionEntry {
  uint32_t frame;
  uint32_t host_ms;
  uint16_t load_run;
  uint8_t cd_read;
  uint8_t loading;
  uint8_t accelerated;
  uint8_t unused[3];
};
#pragma pack(pop)
static_assert(sizeof(PresentRingEntry) == 24, "present ring entries are copied whole");
static_assert(sizeof(LoadTransitionEntry) == 16, "load transition entries are copied whole");

extern "C" {
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRingEntry* out);
void present_ring_commit_frame(int kind, int width, int rows, int buffer_width);
void present_ring_note_wide_fallback(int width);
void load_transition_note(int read, int loading, int accelerated, int run);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionEntry* out);
int stack_profile_json(char* buf, size_t size);
void stack_profile_sample(uint64_t frame);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* device_rate);
void psx_video_resolution_info(int* internal_res, int* ref_lines, int* requested_scale, int* hidpi,
                               int* win_w, int* win_h, int* pix_w, int* pix_h);
}

PresentRingEntry present_ring_commit(uint8_t kind, uint16_t width, uint16_t rows,
                                     uint16_t buffer_width);
// The FPS readout, once per host frame (title suffix, OSD status and the [FPS] line).
void host_fps_readout_tick();
// The DisplayPerf hotkey: flips the readout and says so on the OSD.
void host_fps_readout_toggle();
// Restarts the readout's counters (a state load, a new run).
void host_fps_readout_restart();
