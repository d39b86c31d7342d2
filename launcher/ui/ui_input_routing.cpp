// Input routing before ImGui sees an event: mouse coordinates of a scaled window, close
// requests, gamepad-navigation arming, and the completion of a running binding capture (a key,
// mouse button, gamepad button or stick), which the controller screens started.
#include <SDL3/SDL.h>
#include <imgui_impl_sdl3.h>

#include <cstring>

#include "launcher_ui.h"

// Set by launcher_route_event at the first joystick or gamepad press that arrives outside a
// capture. A press that a capture consumes leaves it unchanged.
bool s_pad_nav_armed;

namespace {

const int kExpect[4] = {11, 12, 13, 14};  // SDL D-pad up, down, left, right

bool is_psx(const LauncherModel* m) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

bool is_n64(const LauncherModel* m) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, "n64") == 0;
}

// A value above 1 selects the calls that take a slot number; without a profile a button has one
// slot.
int slots_per_button(const LauncherModel* m) { return m->profile ? m->profile->bind_columns : 1; }

// Called after the binding has been written. Cancelling here just ends the capture and does not
// undo the new binding; in a map-all run the capture moves on instead.
void complete(LauncherModel* m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

int player(const LauncherModel* m) { return m->edited_player; }

// The gamepad the edited player's bindings come from; 0 when none.
int source_pad(const LauncherModel* m) {
  // Zero-based, while the launcher_binds_ calls take the player number plus one.
  const int p = player(m);
  if (p < 0 || p >= 8) return 0;
  // The settings keep the instance id plus one (0: none).
  int id = m->cur.pad_instance_ids[p] > 0 ? m->cur.pad_instance_ids[p] - 1 : 0;
  // With no stored id, the pad is looked up by its display name. The first match wins, so of two
  // pads with the same name the earlier one in g_pads is used.
  if (id == 0 && m->cur.sources[p] == 2 && m->pad_display_name[p][0]) {
    for (int i = 0; i < g_pad_count; ++i)
      if (std::strcmp(g_pads[i].name, m->pad_display_name[p]) == 0) return g_pads[i].instance_id;
  }
  return id;
}

// Follows the same distinctions as the capture itself: pad or key, shortcut or player binding, one
// slot or several. It ends through complete, so unbinding during a map-all run goes on to the next
// row.
void clear_binding(LauncherModel* m) {
  const int p = player(m) + 1, target = m->capture_row;
  if (m->capture_pad) {
    // Zero is free to mean unbound because captured buttons are stored as their number plus one.
    if (m->capture_assist)
      launcher_model_set_captured_pad(m, 0);
    else
      launcher_binds_set_pad_button(m, p, target, 0, 0, 0);
  } else if (m->capture_assist) {
    launcher_model_set_captured_key(m, 0);
  } else if (slots_per_button(m) > 1) {
    if (is_psx(m))
      launcher_binds_set_button_slot(m, p, target, m->capture_slot, 0);
    else
      launcher_binds_set_field(m, p, target, m->capture_slot, 0, -1);
  } else {
    launcher_binds_set_button(m, p, target, 0);
  }
  complete(m);
}

void bind_pad_button(LauncherModel* m, int button) {
  launcher_binds_set_pad_button(m, player(m) + 1, m->capture_row, 1, button, 0);
  complete(m);
}

void capture_keyboard(LauncherModel* m, const SDL_Event& e) {
  const int p = player(m) + 1;
  if (slots_per_button(m) > 1) {
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
      // Mouse buttons are stored above the scancode range, which ends at 511: button 1 becomes 513
      // and button 5 becomes 517.
      if (m->capture_accepts_mouse && e.button.button >= 1 && e.button.button <= 5) {
        launcher_binds_set_button_slot(m, p, m->capture_row, m->capture_slot,
                                       512 + e.button.button);
        complete(m);
      }
      // A mouse press that is not accepted leaves the capture running instead of ending it.
      return;
    }
    // In a map-all run a held key sends repeats, which would otherwise fill the following rows
    // with the same key.
    if (e.type != SDL_EVENT_KEY_DOWN || (e.key.repeat && m->map_all_active)) return;
    const int code = static_cast<int>(e.key.scancode);
    if (m->capture_assist)
      launcher_model_set_captured_key(m, code);
    else if (is_n64(m))
      launcher_binds_set_field(m, p, m->capture_row, m->capture_slot, 1, code);
    else
      launcher_binds_set_button_slot(m, p, m->capture_row, m->capture_slot, code);
    complete(m);
    return;
  }
  if (e.type != SDL_EVENT_KEY_DOWN || (e.key.repeat && m->map_all_active)) return;
  const int code = static_cast<int>(e.key.scancode);
  if (m->capture_assist)
    launcher_model_set_captured_key(m, code);
  else
    launcher_binds_set_button(m, p, m->capture_row, code);
  complete(m);
}

void capture_shortcut_pad(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which) & 0x3FFFFFFu;
    // The pressed button is added by hand, so it counts whether or not the polled mask already
    // includes it. The limit keeps the shift within 32 bits.
    if (e.gbutton.button < 32) mask |= 1u << e.gbutton.button;
    int code;
    // Two or more held buttons become 1000 plus their mask: Select (bit 4) with the south button
    // (bit 0) is mask 17, code 1017. A single south button is code 1.
    if (__builtin_popcount(mask) > 1)
      code = 1000 + static_cast<int>(mask);
    else if (e.gbutton.button == SDL_GAMEPAD_BUTTON_BACK)
      return;  // a lone Select binds nothing
    else
      code = e.gbutton.button + 1;
    launcher_model_set_captured_pad(m, code);
    complete(m);
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION &&
             (e.gaxis.value >= 20000 || e.gaxis.value <= -20000)) {
    // Each axis takes two codes, negative first: axis 1 gives 102 when pushed negative and 103
    // when positive. The threshold of 20000, about 61 percent of full travel, keeps stick drift
    // from binding.
    launcher_model_set_captured_pad(m, 100 + e.gaxis.axis * 2 + (e.gaxis.value > 0 ? 1 : 0));
    complete(m);
  }
}

void capture_player_pad(LauncherModel* m, const SDL_Event& e) {
  const int pad = source_pad(m);
  const bool needs_pad =
      is_psx(m) || (m->profile && m->profile->id && std::strcmp(m->profile->id, "n64") == 0);
  SDL_JoystickID which = 0;
  // Releases matter too: they bind nothing, but they can be the event that ends the wait for a
  // resting pad below.
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP)
    which = e.gbutton.which;
  else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION)
    which = e.gaxis.which;
  else
    return;
  // PlayStation and N64 need a known pad for the player; other profiles accept input from
  // whichever pad sends it while none is assigned.
  if (pad == 0 && needs_pad) return;
  if (pad != 0 && static_cast<int>(which) != pad) return;
  // Keeps the input that filled the previous row from also filling this one. The event that finds
  // the pad at rest is consumed as well, so binding starts with the next one.
  if (m->map_all_wait_release) {
    if (launcher_input_gamepad_at_rest(static_cast<int>(which))) m->map_all_wait_release = false;
    return;
  }
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int b = e.gbutton.button, target = m->capture_row;
    if (is_psx(m)) {
      // Rows 0 to 3 accept their own D-pad direction and no other button: row 2 needs button 13.
      // The remaining rows refuse the D-pad in turn.
      if (target >= 0 && target <= 3 && b != 11 + target) return;
      if (target > 3 && b >= 11 && b <= 14) return;
    }
    bind_pad_button(m, b);
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION &&
             (e.gaxis.value >= 20000 || e.gaxis.value <= -20000)) {
    // Axes 0 to 3 are the sticks and may fill rows 16 to 23; the trigger axes, 4 and 5, are not
    // held back by this test.
    if (is_psx(m) && e.gaxis.axis <= 3 && (m->capture_row < 16 || m->capture_row > 23)) return;
    launcher_binds_set_pad_button(m, player(m) + 1, m->capture_row, 2, e.gaxis.axis,
                                  e.gaxis.value < 0 ? -1 : 1);
    complete(m);
  }
}

void key_rules(LauncherModel* m, const SDL_Event& e) {
  const SDL_Scancode sc = e.key.scancode;
  // Escape ends whatever is listening, including a whole map-all run, and leaves the stored
  // bindings as they are.
  if (sc == SDL_SCANCODE_ESCAPE) {
    if (m->capture_active) launcher_model_cancel_capture(m);
    m->map_all_active = false;
    if (m->hotkey_capture_active) launcher_model_cancel_hk_capture(m);
    if (m->camera_capture_active) launcher_model_cancel_camera_capture(m);
    return;
  }
  if (sc == SDL_SCANCODE_BACKSPACE && !e.key.repeat) {
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_row, 0);
      launcher_model_cancel_camera_capture(m);
    } else if (m->hotkey_capture_active) {
      launcher_binds_set_hotkey(m, m->hotkey_capture_row, 0, 0);
      launcher_model_cancel_hk_capture(m);
    } else {
      // launcher_route_event calls this function while some capture is running, so with camera and
      // hotkey ruled out a binding capture remains.
      clear_binding(m);
    }
    return;
  }
  if (m->camera_capture_active) {
    launcher_binds_set_camera(m, m->camera_capture_row, static_cast<int>(sc));
    launcher_model_cancel_camera_capture(m);
  } else if (m->capture_active) {
    capture_keyboard(m, e);
  } else if (m->hotkey_capture_active) {
    if (sc >= 224 && sc <= 231) return;  // a modifier alone never completes a hotkey
    // A hotkey stores the layout-dependent key code with its modifiers, unlike the camera and
    // button bindings, which store the scancode.
    launcher_binds_set_hotkey(m, m->hotkey_capture_row, static_cast<int>(e.key.key),
                              static_cast<int>(e.key.mod));
    launcher_model_cancel_hk_capture(m);
  }
}

}  // namespace

// Returns true when the event should go on to ImGui. A running capture swallows every event, so
// the key or click being bound cannot also operate the page behind it.
bool launcher_route_event(LauncherPlatform* p, LauncherModel* m, SDL_Event* e) {
  const float s = p->window_unit_scale;
  // Converts window units to the interface's own in place: at scale 2 a pointer at 400 becomes
  // 200. A scale of zero or below is skipped, which also rules out the division by zero.
  if (s > 0 && s != 1.0f) {
    if (e->type == SDL_EVENT_MOUSE_MOTION) {
      e->motion.x /= s, e->motion.y /= s, e->motion.xrel /= s, e->motion.yrel /= s;
    } else if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN || e->type == SDL_EVENT_MOUSE_BUTTON_UP) {
      e->button.x /= s, e->button.y /= s;
    } else if (e->type == SDL_EVENT_MOUSE_WHEEL) {
      e->wheel.mouse_x /= s, e->wheel.mouse_y /= s;
    }
  }
  // Handled before the captures, so the launcher can be closed while one is listening.
  if (e->type == SDL_EVENT_QUIT || (e->type == SDL_EVENT_WINDOW_CLOSE_REQUESTED &&
                                    e->window.windowID == SDL_GetWindowID(p->sdl_window)))
    p->close_requested = true;
  if (m->capture_active) {
    if (e->type == SDL_EVENT_KEY_DOWN)
      key_rules(m, *e);
    else if (!m->capture_pad)
      capture_keyboard(m, *e);
    else if (m->capture_assist)
      capture_shortcut_pad(m, *e);
    else
      capture_player_pad(m, *e);
    return false;
  }
  if (m->hotkey_capture_active || m->camera_capture_active) {
    if (e->type == SDL_EVENT_KEY_DOWN) key_rules(m, *e);
    return false;
  }
  if (e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
    s_pad_nav_armed = true;
  return true;
}

// Complements the event path by reading the pad's current state, so a D-pad row can be filled
// without a button event. It applies to player pad captures and leaves shortcut captures alone.
void launcher_dpad_poll(LauncherModel* m) {
  if (!m->capture_active || !m->capture_pad || m->capture_assist) return;
  const int pad = source_pad(m);
  // Ends the wait for a resting pad even when no further event arrives from it.
  if (m->map_all_wait_release && pad && launcher_input_gamepad_at_rest(pad))
    m->map_all_wait_release = false;
  if (m->map_all_wait_release || m->capture_row < 0 || m->capture_row > 3 || !is_psx(m) || !pad)
    return;
  const int want = kExpect[m->capture_row];
  // Row 2 expects button 13, so bit 13 of the mask decides.
  if (launcher_input_gamepad_button_mask(pad) & (1u << want)) bind_pad_button(m, want);
}
