// Window events, keyboard and pad hotkeys, and the two modal loops of the front end (save-state
// menu and rewind overlay), run at every windowed host frame. While a modal loop runs the host
// frame does not return, so the guest stays frozen. Emulation thread only.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Drains the event queue and acts on hotkeys; then the pad hotkeys and the modal loops. Returns
// false when a netplay session ended in it (the frame ends at once).
bool host_events_frame();
// The window's events while the guest's run has ended and the debug server holds the program:
// the scripted steps, the fullscreen hotkey, and closing the window, which ends the run.
void host_events_while_held();
// The save-state menu loop while the menu is open, then the rewind loop while its overlay is open.
void host_events_modal_loops();

// The rewind overlay's held controls from the keyboard state (arrows, Return or Space, Escape or
// Backspace) and player 1's active-low pad word (Cross confirms; Select, Circle or R3 cancel;
// the d-pad steps): the word of player 1's key bindings or mapped gamepad, 0xFFFF for none.
struct HostRewindNav {
  int left, right, confirm, cancel;
};
HostRewindNav host_rewind_nav_from(const bool* keys, uint32_t pad_word);

void savestate_menu_move(int step);
void savestate_menu_submit(bool save);
bool host_savestate_menu_is_open();

// Scripted host events (PSX_HOST_EVENT_SCRIPT): "TICK:verb[=arg];..." where TICK counts event
// pumps (host frames and modal-loop passes together) and verb is key=<SDL key name, with Ctrl+,
// Alt+ or Shift+ prefixes>, quit, shot=<png path> (screenshot of the next shown frame), or
// frame=<png path> (the display's 1x picture as the active renderer drew it; black while the
// display is blanked). The events go through
// the window system's own queue, so they take the road of real input.
struct HostScriptStep {
  uint64_t tick;
  std::string verb;
  std::string arg;
};
// Parses a script; false with `why` for a malformed step.
bool host_event_script_parse(const char* text, std::vector<HostScriptStep>& out, std::string& why);
// Reads PSX_HOST_EVENT_SCRIPT once; a malformed script is reported and ignored.
void host_event_script_load();
