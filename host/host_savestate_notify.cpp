// The host's side of save states and rewind: the toast after a save or load, and the host resets
// after a slot or rewind load and after a self-check reload.
#include <cstdio>

#include "host_frame.h"
#include "host_globals.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

extern "C" {
void host_osd_push(const char* text, int ms);
void mod_runtime_on_savestate_loaded(void);

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
  char text[64];
  if (is_load) {
    std::snprintf(text, sizeof text, ok ? "Loaded slot %d" : "Load failed slot %d", slot + 1);
  } else {
    if (ok) psx_savestate_menu_note_slots_changed();
    std::snprintf(text, sizeof text, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
  }
  host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  s_frame_pacer = 0;       // the next pacing wait resynchronises
  g_audio_cycle_resync = 1;  // the audio pump restarts its guest-time clock
}

void psx_frontend_on_rb_snap_loaded(void) {
  g_audio_cycle_resync = 1;
  psx_netplay_on_rb_snap_loaded();
}
}
