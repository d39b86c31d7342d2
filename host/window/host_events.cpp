// The event pump, the hotkeys and the modal loops of the windowed host frame.
#include "host_events.h"
#include "host_input_pads.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_frame.h"
#include "host_gl_present.h"
#include "host_input_config.h"
#include "host_input_keybinds.h"
#include "host_input_keymap.h"
#include "host_osd.h"
#include "host_run.h"
#include "host_screenshot.h"
#include "host_settings.h"
#include "host_window.h"
#include "psx_fatal.h"
#include "psx_freeze_dump.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "host_window_objects.h"
#include "host_pad_links.h"

namespace {

// The save-state menu's state is shared by the frame pump, which opens it, menu_loop, which runs
// while it is nonzero, and savestate_menu_submit, which clears it once a request is accepted.
// Opening only sets the flag; the loop starts when host_events_modal_loops runs after the pump.
// The slot is kept across closings, so the menu reopens on the last one.
int savestate_menu_open;
int savestate_menu_slot;
// Key code of the key that opened the menu, or 0 when a gamepad opened it or that key has since
// been released. While it is nonzero, menu_loop ignores key-downs of this key.
int32_t savestate_menu_open_key;
// Set on opening and cleared once the gamepad binding is seen up, so the press that opened the
// menu cannot also close it.
int savestate_menu_ignore_toggle_release;
// Button levels from the previous pass of menu_loop; a button acts only when it is down now and
// was up then.
int s_nav_prev_toggle, s_nav_prev_load, s_nav_prev_save, s_nav_prev_cancel;
int s_held_dir;
uint32_t s_last_step_ms;
// Previous levels for pad_edge, one for each gamepad hotkey, kept between calls of
// host_events_frame.
int savestate_menu_poll_toggle_buttons;
int rewind_poll_toggle_buttons;
int fast_forward_toggle_poll_buttons;

// The event script, the index of its next step and the pump counter its ticks are compared with.
// The counter advances once per script_tick call, so it also runs in the modal loops, where the
// host frame number stands still.
std::vector<HostScriptStep> s_script;
size_t s_script_next;
uint64_t s_script_tick;
bool s_script_loaded;

uint32_t now_ms() { return static_cast<uint32_t>(SDL_GetTicks()); }

[[noreturn]] void quit_process() {
  psx_crash_trace_set_exit_origin("sdl_window_close");
  std::printf("zandrel: window closed; ending the run\n");
  std::fflush(stdout);
  shutdown_runtime();
  std::exit(0);
}

void toast(const char* text, int ms) { host_osd_push(text, ms); }

// A window closed while a save waits for its safe point ends the run once the save is written
// (or has failed), so it is never lost; the guest runs on meanwhile. The save path gives up by
// itself within two seconds of guest time; this bound covers a guest that stops counting them.
constexpr uint64_t kQuitWaitFrames = 300;
// Once set, this stays set: quit_when_save_done then ends the process when the save has finished
// or the frame bound is reached.
bool s_quit_after_save;
uint64_t s_quit_asked_frame;

// The window's close: at once, or once the waiting save is done. True when the run waits.
bool close_requested() {
  // A negative slot means that no save is waiting. quit_process does not return, so the code below
  // runs only with a save pending.
  if (savestate_pending_save() < 0) quit_process();
  // Only the first close request records the frame; closing the window again neither restarts the
  // wait nor prints the line twice.
  if (!s_quit_after_save) {
    s_quit_after_save = true;
    s_quit_asked_frame = s_frame_count;
    std::printf("zandrel: window closed; ending the run once slot %d is saved\n",
                savestate_pending_save());
    std::fflush(stdout);
  }
  return true;
}

// Each frame of a run waiting to end: the save done, or waited for too long.
void quit_when_save_done() {
  if (!s_quit_after_save) return;
  // Waits while the save is still pending and fewer than 300 frames have passed: a close asked for
  // at frame 1000 ends the run at frame 1300 at the latest. This check runs only from
  // host_events_frame, so the modal loops have to end for the wait to make progress.
  if (savestate_pending_save() >= 0 && s_frame_count - s_quit_asked_frame < kQuitWaitFrames) return;
  quit_process();
}

// Sets a guard window of at least 90 ms and at most 700 ms from now. Both modal loops arm it as
// they end, and savestate_menu_submit arms it before it requests a load.
void arm_input_guards() {
  const uint64_t now = SDL_GetTicks();
  g_savestate_input_guard_min_until = now + 90;
  g_savestate_input_guard_max_until = now + 700;
}

void close_menu() {
  savestate_menu_open = 0;
  psx_savestate_menu_set_state(0, savestate_menu_slot);
  toast("Save states closed", 800);
}

// Opens or closes the menu; key is the key code that asked for it, or 0 from the gamepad, in which
// case menu_loop has no opening key to ignore.
void toggle_menu(int32_t key) {
  if (savestate_menu_open) {
    close_menu();
    return;
  }
  savestate_menu_open_key = key;
  savestate_menu_open = 1;
  savestate_menu_ignore_toggle_release = 1;
  psx_savestate_menu_set_state(1, savestate_menu_slot);
}

// Passes 1 as the open state, so it may only be called while the menu is open, as menu_loop does.
void set_slot(int slot) {
  savestate_menu_slot = slot;
  psx_savestate_menu_set_state(1, savestate_menu_slot);
}

void toggle_fullscreen() {
  if (host_settings().window_fullscreen.mode != 0) {
    toast(psx_window_fullscreen_set(host_window_objects().window, 0) == 0
              ? "Windowed"
              : "Fullscreen change failed",
          1500);
  } else {
    // Entering fullscreen uses the configured mode, or mode 1 when the settings hold 0. Without
    // that fallback the hotkey would ask for mode 0, which the branch above uses for windowed.
    const int mode = host_settings().fullscreen != 0 ? host_settings().fullscreen : 1;
    toast(psx_window_fullscreen_set(host_window_objects().window, mode) == 0
              ? "Fullscreen"
              : "Fullscreen change failed",
          1500);
  }
}

// One key-down of the frame's event pump; false when a netplay session ended.
bool key_down(const SDL_KeyboardEvent& k) {
  const int32_t key = static_cast<int32_t>(k.key);
  const int32_t scan = static_cast<int32_t>(k.scancode);
  const uint32_t mods = k.mod;
  const bool netplay = psx_netplay_active() != 0;
  // Tested before the key map, so during netplay Escape ends the session whatever it is bound to.
  // Outside netplay it goes on to the bindings below.
  if (k.key == SDLK_ESCAPE && netplay) {
    netplay_soft_exit("netplay_escape");
    return false;
  }
  const bool ctrl_c = k.key == SDLK_C && (mods & 0x00C0);
  // Auto-repeat reaches only the CD reinsert and the volume steps. The toggles are left out,
  // because a held key would flip them back and forth.
  if (k.repeat) {
    if (ctrl_c) {
      std::printf("[DEBUG] Forzando reinserción de CD...\n");
      debug_force_cd_reinsert();
      toast("CD reinsert", 1500);
    } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_UP, key, scan, mods)) {
      host_volume_adjust(5);
    } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_DOWN, key, scan, mods)) {
      host_volume_adjust(-5);
    }
    return true;
  }
  // The first match wins: when two actions share a key, the one tested earlier in this chain runs
  // and the other does not.
  if (host_keymap_match_event(HOST_KEYMAP_REWIND, key, scan, mods)) {
    psx_rewind_toggle();
  } else if (host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, key, scan, mods)) {
    if (!psx_rewind_is_open()) toggle_menu(key);
  } else if (ctrl_c) {
    std::printf("[DEBUG] Forzando reinserción de CD...\n");
    debug_force_cd_reinsert();
    toast("CD reinsert", 1500);
  } else if (host_keymap_match_event(HOST_KEYMAP_TURBO_TOGGLE, key, scan, mods)) {
    fast_forward_toggle_flip();
  } else if (host_keymap_match_event(HOST_KEYMAP_DISPLAY_PERF, key, scan, mods)) {
    host_fps_readout_toggle();
  } else if (host_keymap_match_event(HOST_KEYMAP_SCANLINES, key, scan, mods)) {
    host_settings().video_scanlines = host_settings().video_scanlines ? 0 : 1;
    gl_renderer_set_scanlines(host_settings().video_scanlines,
                              host_settings().video_scanline_strength);
    // The setting has been flipped and handed over by now; only the message differs. Switching
    // scanlines on without the GL renderer names the renderer in use instead of claiming an
    // effect.
    if (host_window_objects().gl_active || !host_settings().video_scanlines) {
      toast(host_settings().video_scanlines ? "Scanlines on" : "Scanlines off", 1200);
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "Scanlines on: no effect with the %s renderer",
                    host_present_renderer_name());
      toast(text, 1200);
    }
  } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_UP, key, scan, mods)) {
    host_volume_adjust(5);
  } else if (host_keymap_match_event(HOST_KEYMAP_VOLUME_DOWN, key, scan, mods)) {
    host_volume_adjust(-5);
  } else if (host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, key, scan, mods)) {
    toggle_fullscreen();
  }
  return true;
}

// Writes the display's picture as the rasteriser drew it, one pixel per display pixel; while the
// display is blanked that is the black picture the console shows, at the display's size.
void write_display_frame(const std::string& path) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  // This text is the error reported when the width or height is not positive, since the writer is
  // then never called.
  std::string err = "the display shows no lines";
  bool ok = false;
  const bool blanked = info.disabled != 0;
  if (info.width > 0 && info.height > 0) {
    // The buffer starts as zeros, which is already the black picture a blanked display needs, so
    // the pixel loop is skipped in that case.
    std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * info.height * 3, 0);
    if (!blanked) {
      gr_sync_cpu();
      for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
          // Each pixel is an ARGB word stored as three bytes with the alpha dropped: 0xFF102030
          // becomes 0x10, 0x20, 0x30.
          const uint32_t p = gpu_display_pixel_argb(&info, x, y);
          uint8_t* o = &rgb[(static_cast<size_t>(y) * info.width + x) * 3];
          o[0] = static_cast<uint8_t>(p >> 16);
          o[1] = static_cast<uint8_t>(p >> 8);
          o[2] = static_cast<uint8_t>(p);
        }
    }
    ok = png_write_file_atomic(path.c_str(), rgb.data(), static_cast<unsigned>(info.width),
                               static_cast<unsigned>(info.height), err);
  }
  if (ok)
    std::printf("zandrel: display frame %dx%d written to %s%s\n", info.width, info.height,
                path.c_str(), blanked ? " (the display is blanked: a black picture)" : "");
  else
    std::fprintf(stderr, "zandrel: display frame %s failed: %s\n", path.c_str(), err.c_str());
}

// Turns a spec such as "Ctrl+Shift+F5" into a key-down and key-up pair. Prefixes are stripped in
// any order until none matches, leaving "F5" with both modifier bits set. They are case-sensitive,
// and an unknown key name returns false with nothing queued.
bool push_key(const std::string& spec) {
  std::string name = spec;
  uint16_t mods = 0;
  for (;;) {
    if (name.rfind("Ctrl+", 0) == 0)
      mods |= SDL_KMOD_LCTRL, name.erase(0, 5);
    else if (name.rfind("Alt+", 0) == 0)
      mods |= SDL_KMOD_LALT, name.erase(0, 4);
    else if (name.rfind("Shift+", 0) == 0)
      mods |= SDL_KMOD_LSHIFT, name.erase(0, 6);
    else
      break;
  }
  const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  if (key == SDLK_UNKNOWN) return false;
  SDL_Event ev{};
  ev.type = SDL_EVENT_KEY_DOWN;
  ev.key.timestamp = SDL_GetTicksNS();
  ev.key.windowID =
      host_window_objects().window ? SDL_GetWindowID(host_window_objects().window) : 0;
  ev.key.key = key;
  ev.key.scancode = SDL_GetScancodeFromName(name.c_str());
  ev.key.mod = mods;
  ev.key.down = true;
  // Pushed events do not change SDL's keyboard state, so a scripted key is seen by code that
  // handles key events but not by code that polls SDL_GetKeyboardState.
  SDL_PushEvent(&ev);
  ev.type = SDL_EVENT_KEY_UP;
  ev.key.down = false;
  SDL_PushEvent(&ev);
  return true;
}

// Feeds the steps due at this pump into the event queue.
void script_tick() {
  // Loaded on the first pump. A script that is absent or refused leaves the list empty, and the
  // return below then makes each later call cheap.
  if (!s_script_loaded) host_event_script_load();
  if (s_script_next >= s_script.size()) return;
  ++s_script_tick;
  // The counter is raised before this test, so the first pump is tick 1. Steps with the same tick
  // all run in this one call, in script order. Callers run script_tick before polling, so the
  // events pushed here can be read in the same pass.
  while (s_script_next < s_script.size() && s_script[s_script_next].tick <= s_script_tick) {
    const HostScriptStep& st = s_script[s_script_next++];
    // The host frame number shows whether the guest ran between two steps (it does not while a
    // modal loop runs).
    std::printf("zandrel: event script step %llu: %s%s%s (host frame %llu)\n",
                static_cast<unsigned long long>(st.tick), st.verb.c_str(),
                st.arg.empty() ? "" : "=", st.arg.c_str(),
                static_cast<unsigned long long>(s_frame_count));
    std::fflush(stdout);
    if (st.verb == "key") {
      if (!push_key(st.arg))
        std::fprintf(stderr, "zandrel: event script: unknown key '%s'\n", st.arg.c_str());
    } else if (st.verb == "quit") {
      SDL_Event ev{};
      ev.type = SDL_EVENT_QUIT;
      ev.quit.timestamp = SDL_GetTicksNS();
      SDL_PushEvent(&ev);
    } else if (st.verb == "shot") {
      if (!present_shot_request(st.arg.c_str()))
        std::fprintf(stderr, "zandrel: screenshot %s refused\n", st.arg.c_str());
    } else if (st.verb == "frame") {
      write_display_frame(st.arg);
    } else if (st.verb == "size" && host_window_objects().window) {
      int w = 0, h = 0;
      if (std::sscanf(st.arg.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        SDL_SetWindowSize(host_window_objects().window, w, h);
        // Waits for the window system to apply the change, so that the following steps, a
        // screenshot for instance, meet the new size. The minimise and restore steps wait for the
        // same reason.
        SDL_SyncWindow(host_window_objects().window);
      }
    } else if (st.verb == "minimise" && host_window_objects().window) {
      SDL_MinimizeWindow(host_window_objects().window);
      SDL_SyncWindow(host_window_objects().window);
    } else if (st.verb == "restore" && host_window_objects().window) {
      SDL_RestoreWindow(host_window_objects().window);
      SDL_SyncWindow(host_window_objects().window);
    }
  }
}

// Runs the menu in place of the guest until it closes. The freeze heartbeat is paused for that
// time, and the starvation watchdog is fed on each pass, because no frames are produced meanwhile.
void menu_loop() {
  freeze_heartbeat_set_paused(1);
  while (savestate_menu_open) {
    script_tick();
    SDL_Event ev;
    while (savestate_menu_open && SDL_PollEvent(&ev)) {
      // close_requested returns only when a save is pending. The menu has to close then, since the
      // guest must run on for that save to reach its safe point.
      if (ev.type == SDL_EVENT_QUIT && close_requested()) {
        close_menu();
        break;
      }
      if (ev.type == SDL_EVENT_GAMEPAD_ADDED || ev.type == SDL_EVENT_GAMEPAD_REMOVED)
        host_input_handle_event(&ev);
      if (ev.type == SDL_EVENT_KEY_UP &&
          static_cast<int32_t>(ev.key.key) == savestate_menu_open_key)
        savestate_menu_open_key = 0;
      if (ev.type != SDL_EVENT_KEY_DOWN || ev.key.repeat) continue;
      const SDL_Keycode key = ev.key.key;
      // The opening key stays ignored until its key-up has been seen above; the next press of it
      // then closes the menu like any other press.
      if (savestate_menu_open_key != 0 && static_cast<int32_t>(key) == savestate_menu_open_key)
        continue;
      if (key >= SDLK_0 && key <= SDLK_9) {
        set_slot(static_cast<int>(key - SDLK_0));  // the key names the slot as the menu shows it
      } else if (key == SDLK_MINUS) {
        set_slot(10);
      } else if (key == SDLK_EQUALS) {
        // The menu's own binding is tested after the slot keys but before the fixed keys, so if it
        // is bound to S, for example, S closes the menu instead of saving.
        set_slot(11);
      } else if (host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, static_cast<int32_t>(key),
                                         static_cast<int32_t>(ev.key.scancode), ev.key.mod) ||
                 key == SDLK_ESCAPE || key == SDLK_BACKSPACE) {
        close_menu();
      } else if (key == SDLK_LEFT || key == SDLK_UP) {
        savestate_menu_move(-1);
      } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        savestate_menu_move(1);
      } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        // Return and Space load the slot, or save to it while Shift is held.
        savestate_menu_submit((ev.key.mod & 0x0003) != 0);
      } else if (key == SDLK_L) {
        savestate_menu_submit(false);
      } else if (key == SDLK_S) {
        savestate_menu_submit(true);
      }
    }
    if (!savestate_menu_open) break;
    // Player 1's gamepad.
    int prev = 0, next = 0, load = 0, save = 0, cancel = 0;
    // Up counts as left and down as right, as with the arrow keys. The stick counts beyond 16000,
    // about half of its range, so a slightly off-centre stick does not move the selection.
    if (SDL_Gamepad* pad = host_pad_link(0).gamepad) {
      const int16_t lx = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
      prev = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) ||
             SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP) || lx < -16000;
      next = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) ||
             SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || lx > 16000;
      load = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH);
      save = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_WEST);
      cancel = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST);
    }
    const int toggle = hotkey_pad_binding_down(host_settings().hotkey_pad_save_state_menu) ? 1 : 0;
    int toggle_edge = 0;
    // After opening, the binding has to be seen up once before its edges count. If it opened the
    // menu and is still held, passes do nothing with it; the release clears the flag and the next
    // press becomes a cancel.
    if (savestate_menu_ignore_toggle_release) {
      if (!toggle) savestate_menu_ignore_toggle_release = 0;
    } else {
      toggle_edge = toggle && !s_nav_prev_toggle;
    }
    s_nav_prev_toggle = toggle;
    const int load_edge = load && !s_nav_prev_load, save_edge = save && !s_nav_prev_save,
              cancel_edge = (cancel && !s_nav_prev_cancel) || toggle_edge;
    s_nav_prev_load = load;
    s_nav_prev_save = save;
    s_nav_prev_cancel = cancel;
    if (load_edge) savestate_menu_submit(false);
    // The menu is tested again before each action, because an accepted load or save has already
    // closed it and a second button in the same pass must not act on a closed menu.
    if (savestate_menu_open && save_edge) savestate_menu_submit(true);
    if (savestate_menu_open && cancel_edge) close_menu();
    if (!savestate_menu_open) break;
    const int dir = next ? 1 : prev ? -1 : 0;
    if (dir == 0) {
      s_held_dir = 0;
    } else {
      const uint32_t now = now_ms();
      // A new direction steps at once, and a held one repeats after 160 ms. The unsigned
      // subtraction survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x000000A0 gives
      // 176, which still steps.
      if (dir != s_held_dir || now - s_last_step_ms > 159) {
        savestate_menu_move(dir);
        s_held_dir = dir;
        s_last_step_ms = now;
      }
    }
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    SDL_Delay(8);
  }
  freeze_heartbeat_set_paused(0);
  arm_input_guards();
}

// The rewind browser's counterpart of menu_loop, with the same pauses, heartbeats and input
// guards. Key-downs are handled as events and held buttons as levels, and both go to the rewind
// module with a time in milliseconds.
void rewind_loop() {
  freeze_heartbeat_set_paused(1);
  while (psx_rewind_is_open()) {
    script_tick();
    SDL_Event ev;
    while (psx_rewind_is_open() && SDL_PollEvent(&ev)) {
      if (ev.type == SDL_EVENT_QUIT && close_requested()) {
        // As in the menu, only a close that waits for a save gets here; the browser is cancelled
        // so that the guest can run on and finish it.
        psx_rewind_cancel();
        break;
      }
      if (ev.type == SDL_EVENT_GAMEPAD_ADDED || ev.type == SDL_EVENT_GAMEPAD_REMOVED)
        host_input_handle_event(&ev);
      if (ev.type != SDL_EVENT_KEY_DOWN || ev.key.repeat) continue;
      if (host_keymap_match_event(HOST_KEYMAP_REWIND, static_cast<int32_t>(ev.key.key),
                                  static_cast<int32_t>(ev.key.scancode), ev.key.mod)) {
        psx_rewind_toggle();
        continue;
      }
      // A tap can be down and up again before the held states below are read: its key-down
      // acts by itself.
      const SDL_Keycode key = ev.key.key;
      psx_rewind_nav_pressed(key == SDLK_LEFT, key == SDLK_RIGHT,
                             key == SDLK_RETURN || key == SDLK_SPACE,
                             key == SDLK_ESCAPE || key == SDLK_BACKSPACE, now_ms());
    }
    if (!psx_rewind_is_open()) break;
    const bool* ks = SDL_GetKeyboardState(nullptr);
    const PlayerInput& p1 = host_settings().players[0];
    // All bits set means that nothing is pressed, because the pad word is active low. It stays so
    // when player 1's device is neither 1 (keyboard) nor 2 (gamepad).
    uint32_t word = 0xFFFF;
    if (p1.device == 1)
      word = psx_keybinds_pad_word(ks, 1);
    else if (p1.device == 2)
      word =
          controller_pad_buttons(controller_map_for(p1), host_pad_link(0).gamepad, 1, p1.deadzone);
    const HostRewindNav nav = host_rewind_nav_from(ks, word);
    int left = nav.left, right = nav.right, confirm = nav.confirm, cancel = nav.cancel;
    // Fixed gamepad buttons are added to the mapped ones whatever device player 1 has chosen, so
    // the browser can be worked from a gamepad even when the player's mapping differs or the
    // keyboard is selected.
    if (SDL_Gamepad* pad = host_pad_link(0).gamepad) {
      const int16_t lx = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
      left |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || lx < -16000;
      right |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || lx > 16000;
      confirm |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH);
      cancel |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST) ||
                SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK) ||
                SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    }
    psx_rewind_nav_held(left, right, confirm, cancel, now_ms());
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    SDL_Delay(8);
  }
  freeze_heartbeat_set_paused(0);
  arm_input_guards();
}

// A binding's rising edge.
bool pad_edge(int binding, int& prev) {
  // A binding of 0 means none and reads as up. The caller's prev is updated on each call, so this
  // has to run every frame; after a skipped frame a press could be missed or reported late.
  const int down = binding != 0 && hotkey_pad_binding_down(binding) ? 1 : 0;
  const bool edge = down && !prev;
  prev = down;
  return edge;
}

}  // namespace

HostRewindNav host_rewind_nav_from(const bool* keys, uint32_t pad_word) {
  // A cleared bit means pressed: the word 0xFF7F has only bit 7 clear and gives left alone, and
  // 0xBFFF gives confirm through bit 14. A null key array is allowed and leaves the pad word as
  // the only source.
  const auto down = [pad_word](int bit) { return (pad_word & (1u << bit)) == 0 ? 1 : 0; };
  HostRewindNav n{};
  n.left = (keys && keys[SDL_SCANCODE_LEFT]) || down(7);
  n.right = (keys && keys[SDL_SCANCODE_RIGHT]) || down(5);
  n.confirm = (keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE])) || down(14);
  n.cancel = (keys && (keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE])) || down(0) ||
             down(13) || down(2);
  return n;
}

bool host_savestate_menu_is_open() { return savestate_menu_open != 0; }

void savestate_menu_move(int step) {
  // Wraps over slots 0 to 11. The inner remainder can be negative, hence the added 12: from slot
  // 0, a step of -1 gives -1 + 12 = 11, and from slot 11 a step of 1 gives 0.
  savestate_menu_slot = ((savestate_menu_slot + step) % 12 + 12) % 12;
  psx_savestate_menu_set_state(1, savestate_menu_slot);
}

// Saves to or loads from the selected slot. The menu closes only when the request is accepted; a
// refusal leaves it open so that another slot can be tried. During netplay only local slot 0 may
// ask, and the request goes through the session instead of directly to the save-state code.
void savestate_menu_submit(bool save) {
  const bool netplay = psx_netplay_active() != 0;
  if (save) {
    int accepted = 0;
    if (netplay) {
      if (psx_netplay_local_slot() != 0)
        toast("Save states are host-only in netplay", 1500);
      else
        accepted = psx_netplay_request_save(savestate_menu_slot);
    } else {
      accepted = savestate_request_save(savestate_menu_slot);
    }
    if (accepted) {
      savestate_menu_open = 0;
      psx_savestate_menu_set_state(0, savestate_menu_slot);
    }
    return;
  }
  // Saving needs no such test, but a load is stopped here for an empty slot and again below for an
  // incompatible one, before anything is queued.
  if (!savestate_slot_exists(savestate_menu_slot)) {
    char text[64];
    std::snprintf(text, sizeof text, "Slot %d is empty", savestate_menu_slot);
    toast(text, 1200);
    return;
  }
  // A slot file the load would refuse is not queued; its card in the menu shows why.
  char reason[160];
  if (!savestate_slot_compatible(savestate_menu_slot, reason, sizeof reason)) {
    char text[64];
    std::snprintf(text, sizeof text, "Slot %d cannot be loaded", savestate_menu_slot);
    std::fprintf(stderr, "savestate: slot %d cannot be loaded: %s\n", savestate_menu_slot, reason);
    toast(text, 2500);
    return;
  }
  arm_input_guards();
  int accepted = 0;
  if (netplay) {
    if (psx_netplay_local_slot() != 0)
      toast("Save states are host-only in netplay", 1500);
    else
      accepted = psx_netplay_request_load(savestate_menu_slot);
  } else {
    accepted = savestate_request_load(savestate_menu_slot);
  }
  if (accepted) {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
  }
}

// Pumps one frame's events and returns false only when a netplay session ended. A finished save is
// checked first, so a run that waits to end does so before it takes further input.
bool host_events_frame() {
  quit_when_save_done();
  script_tick();
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_EVENT_QUIT:
        // During netplay, closing the window ends the session and returns to the caller instead of
        // ending the process here.
        if (psx_netplay_active()) {
          netplay_soft_exit("sdl_window_close");
          return false;
        }
        close_requested();
        break;
      case SDL_EVENT_GAMEPAD_ADDED:
      case SDL_EVENT_GAMEPAD_REMOVED: host_input_handle_event(&ev); break;
      case SDL_EVENT_KEY_DOWN:
        if (!key_down(ev.key)) return false;
        break;
      default: break;
    }
    // The keys after the one that opened the menu or the rewind browser are theirs: its modal
    // loop reads them from the queue.
    if (savestate_menu_open || psx_rewind_is_open()) break;
  }
  // pad_edge stands first in the condition so that its stored level is refreshed even while the
  // rewind browser is open. The other order would leave it stale.
  if (pad_edge(host_settings().hotkey_pad_save_state_menu, savestate_menu_poll_toggle_buttons) &&
      !psx_rewind_is_open())
    toggle_menu(0);
  if (pad_edge(host_settings().hotkey_pad_rewind, rewind_poll_toggle_buttons) &&
      !psx_rewind_is_open())
    psx_rewind_toggle();
  if (pad_edge(host_settings().hotkey_pad_fast_forward_toggle, fast_forward_toggle_poll_buttons))
    fast_forward_toggle_flip();
  return true;
}

// A smaller pump for when the normal frame pump is not running: of the hotkeys, only fullscreen
// acts here. Script ticks are counted here too.
void host_events_while_held() {
  script_tick();
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_EVENT_QUIT) quit_process();
    if (ev.type == SDL_EVENT_KEY_DOWN && !ev.key.repeat &&
        host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, static_cast<int32_t>(ev.key.key),
                                static_cast<int32_t>(ev.key.scancode), ev.key.mod))
      toggle_fullscreen();
  }
}

// The modal loops: the host frame's step after the pump.
void host_events_modal_loops() {
  // Each loop returns only when its screen has closed, so the guest does not advance past this
  // step while either is open.
  if (savestate_menu_open) menu_loop();
  if (psx_rewind_is_open()) rewind_loop();
}

// Parses steps separated by semicolons: "60:key=F5;120:quit" gives a key at tick 60 and a quit at
// tick 120. Null text gives an empty script and true. On failure why names the bad step, and out
// may still hold the steps before it.
bool host_event_script_parse(const char* text, std::vector<HostScriptStep>& out, std::string& why) {
  out.clear();
  if (!text) return true;
  const std::string s(text);
  size_t pos = 0;
  uint64_t last = 0;
  while (pos <= s.size()) {
    size_t end = s.find(';', pos);
    if (end == std::string::npos) end = s.size();
    const std::string step = s.substr(pos, end - pos);
    pos = end + 1;
    // Empty steps are skipped, so a trailing or doubled semicolon does no harm.
    if (step.empty()) continue;
    const size_t colon = step.find(':');
    char* num_end = nullptr;
    const unsigned long long tick =
        colon == std::string::npos ? 0 : std::strtoull(step.c_str(), &num_end, 10);
    // The number has to end exactly at the colon, which refuses "12x:quit". Tick 0 is refused
    // because the pump counter starts at 1. Equal ticks pass and run in the same pump.
    if (colon == std::string::npos || num_end != step.c_str() + colon || tick == 0 || tick < last) {
      why = "step '" + step + "' needs an increasing tick above 0 before ':'";
      return false;
    }
    last = tick;
    HostScriptStep st{tick, step.substr(colon + 1), ""};
    // Splits at the first equals sign, as the tick was split at the first colon, so a file name
    // may contain further ones of either. It cannot contain a semicolon, which ends the step.
    const size_t eq = st.verb.find('=');
    if (eq != std::string::npos) {
      st.arg = st.verb.substr(eq + 1);
      st.verb.resize(eq);
    }
    const bool needs_arg =
        st.verb == "key" || st.verb == "shot" || st.verb == "frame" || st.verb == "size";
    const bool bare = st.verb == "quit" || st.verb == "minimise" || st.verb == "restore";
    int sw = 0, sh = 0;
    char tail = 0;
    // The extra %c catches trailing text: "640x480" converts two fields and passes, while
    // "640x480p" converts three and is refused.
    const bool bad_size =
        st.verb == "size" &&
        (std::sscanf(st.arg.c_str(), "%dx%d%c", &sw, &sh, &tail) != 2 || sw <= 0 || sh <= 0);
    // The equality covers both mistakes at once: "key" lacks the argument it needs, and "quit=1"
    // has one it must not have.
    if (!(needs_arg || bare) || needs_arg == st.arg.empty() || bad_size) {
      why =
          "step '" + step +
          "' is not key=<name>, quit, shot=<file>, frame=<file>, size=<w>x<h>, minimise or restore";
      return false;
    }
    out.push_back(st);
  }
  return true;
}

void host_event_script_load() {
  // Set before anything can fail, so a missing or refused script is not read again on the next
  // pump.
  s_script_loaded = true;
  const char* text = std::getenv("PSX_HOST_EVENT_SCRIPT");
  if (!text || !*text) return;
  std::string why;
  if (!host_event_script_parse(text, s_script, why)) {
    std::fprintf(stderr, "zandrel: PSX_HOST_EVENT_SCRIPT ignored: %s\n", why.c_str());
    // The parser may have stored the steps before the bad one; clearing them makes the script run
    // whole or not at all.
    s_script.clear();
  }
}
