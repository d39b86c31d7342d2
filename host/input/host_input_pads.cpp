// Pad sampling into the serial port: gamepad binding per player and on hot-plug, the per-frame
// button words and stick bytes of every offline slot (gamepad AND keyboard), the mod controller
// policy, the post-load input guard, the self-check override, the netplay local capture and
// the pad hotkeys. Main thread only.
#include "host_input_pads.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_input_keybinds.h"
#include "host_input_text.h"
#include "host_settings.h"
#include "psx_netplay.h"
#include "psx_selfcheck.h"
#include "sio_port.h"
#include "host_pad_links.h"

extern "C" {
// The maximum doubles as the armed flag: input_guard_holds treats 0 there as no guard at all, so
// arming needs both values, in SDL_GetTicks milliseconds.
uint64_t g_savestate_input_guard_min_until;
uint64_t g_savestate_input_guard_max_until;
}

namespace {

// Marks a link without a gamepad. SDL uses 0 for an invalid joystick id, which bind_gamepad turns
// into this value too.
constexpr uint32_t kNoJoystick = 0xFFFFFFFFu;
constexpr int kStickAxisLast = 3;  // axes 0..3 are the sticks; 4 and 5 the triggers

// Borrowed, not copied: the supplied array must stay alive, and be indexable by SDL scancode,
// until another pointer or null replaces it.
const bool* s_test_keys;

const bool* keyboard_state() { return s_test_keys ? s_test_keys : SDL_GetKeyboardState(nullptr); }

// A positive player value wins; zero or a negative one means the host-wide setting.
int effective_deadzone(int deadzone) {
  return deadzone > 0 ? deadzone : host_settings().controller_deadzone;
}

// The comparison is strict, so an axis resting exactly on the dead zone is inactive. With dz 8000,
// 8000 does not count and 8001 does. A null gamepad and an unknown kind both read as not pressed.
bool source_active(SDL_Gamepad* gp, const ControllerSource& s, int dz) {
  if (!gp) return false;
  switch (s.kind) {
    case k_source_button: return SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(s.index));
    case k_source_axis_pos:
      return SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(s.index)) > dz;
    case k_source_axis_neg:
      return SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(s.index)) < -dz;
    default: return false;
  }
}

// analog_form: axis sources on the stick axes do not count (the sticks report themselves).
bool row_active(const PsxButtonMap& row, SDL_Gamepad* gp, int dz, bool analog_form) {
  for (const ControllerSource& s : row.sources) {
    // Axes above kStickAxisLast still count in analog form: a button mapped to a trigger, axis 4
    // or 5, keeps working while a source on axis 0 is skipped.
    if (analog_form && s.kind != k_source_button && s.index <= kStickAxisLast) continue;
    if (source_active(gp, s, dz)) return true;
  }
  return false;
}

// True only for a row with exactly this one source. A row that gained a second source no longer
// matches, which makes pad_sticks_for drive the whole stick digitally.
bool single_default_source(const PsxButtonMap& row, int axis, uint32_t kind) {
  return row.sources.size() == 1 && row.sources[0].index == axis && row.sources[0].kind == kind;
}

std::string guid_string(SDL_GUID guid) {
  // A GUID prints as 32 hex digits and a terminator, so 64 bytes leave room to spare.
  char buf[64];
  SDL_GUIDToString(guid, buf, sizeof buf);
  return buf;
}

// Every connected gamepad, opened for reading when no player holds it (never closed).
template <typename Fn>
void for_each_connected_gamepad(Fn fn) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (!ids) return;
  for (int i = 0; i < count; ++i) {
    SDL_Gamepad* gp = SDL_GetGamepadFromID(ids[i]);
    // SDL_GetGamepadFromID finds only gamepads that are already open, so a player's handle is
    // reused here and the open happens once per device, not on each call.
    if (!gp) gp = SDL_OpenGamepad(ids[i]);
    if (gp) fn(gp, guid_string(SDL_GetGamepadGUIDForID(ids[i])));
  }
  // The id array belongs to the caller and is freed here; the gamepad handles stay open.
  SDL_free(ids);
}

// Measures the distance from the centre, not each axis alone: x = y = 6000 gives about 8485 and
// passes a dead zone of 8000. Doubles are needed because two full-scale squares add up to 2^31,
// one more than an int holds.
bool left_stick_deflected(SDL_Gamepad* gp, int dz) {
  const double x = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTX);
  const double y = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTY);
  return std::sqrt(x * x + y * y) > dz;
}

// Relies on the rows from kRowUp to kRowRight being consecutive. The analog form is used so that a
// stick mapped onto the D-pad is not counted as D-pad use.
bool dpad_rows_active(const ControllerMap& map, SDL_Gamepad* gp, int dz) {
  for (int r = kRowUp; r <= kRowRight; ++r)
    if (row_active(map[r], gp, dz, true)) return true;
  return false;
}

// Picks the mode before a policy has its say, 2 being digital. The order matters: a multitap slot
// without multitap analog is digital whatever the device, then the keyboard is digital, and only
// after that does the player's own pad_mode count.
int proposed_mode_for(const PlayerInput& p, int slot) {
  if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) return 2;
  if (p.device == 1) return 2;
  return static_cast<int>(p.pad_mode);
}

// Requires a callback for the slot; both callers check this first. The callback runs synchronously
// and gets the address of a local record, so that pointer is good only during the call.
uint32_t call_policy(int slot, int player_number, int proposed, uint32_t stick_active,
                     uint32_t dpad_active, uint32_t buttons, const uint8_t sticks[4]) {
  const ModControllerPolicy& pol = host_settings().mod_controller_policy[slot];
  // The record carries just 1 or 2, so a proposal other than 2 is presented as analog, in both the
  // mode and the default mode fields.
  const uint32_t mode = proposed == 2 ? 2u : 1u;
  ControllerPolicyQuery q{48u,
                          static_cast<uint32_t>(player_number),
                          static_cast<uint32_t>(slot),
                          mode,
                          mode,
                          stick_active,
                          dpad_active,
                          buttons & 0xFFFFu,
                          sticks[0],
                          sticks[1],
                          sticks[2],
                          sticks[3]};
  const uint32_t answer = pol.callback(&q);
  // Any answer but 1 or 2 is logged and the proposal stands exactly as it was passed in, not in
  // the normalised form given to the callback.
  if (answer == 1 || answer == 2) return answer;
  std::fprintf(stderr, "zandrel: mod controller policy returned invalid mode %u (player %u)\n",
               answer, static_cast<unsigned>(player_number));
  return static_cast<uint32_t>(proposed);
}

// Held neutral after a state load until nothing that could have triggered the load is held and
// the minimum time passed (or the maximum did).
bool input_guard_holds() {
  if (g_savestate_input_guard_max_until == 0) return false;
  const uint64_t now = SDL_GetTicks();
  if (now < g_savestate_input_guard_max_until) {
    bool hold = now < g_savestate_input_guard_min_until;
    const bool* keys = keyboard_state();
    if (!hold && keys) {
      // Pad words are active low, so a value other than 0xFFFF in the low half means a key bound
      // for player 1 is down.
      hold = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
             keys[SDL_SCANCODE_L] || (psx_keybinds_pad_word(keys, 1) & 0xFFFFu) != 0xFFFFu;
    }
    if (!hold) {
      for_each_connected_gamepad([&](SDL_Gamepad* gp, const std::string&) {
        // Once something is found held, the remaining buttons and gamepads are skipped by the
        // !hold test.
        for (int b = 0; b < 26 && !hold; ++b)
          hold = SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(b));
      });
    }
    if (hold) return true;
  }
  g_savestate_input_guard_min_until = 0;
  g_savestate_input_guard_max_until = 0;
  return false;
}

// The one place where the offline sampler hands a slot to the port. The self-check gets the same
// word, sticks and type, so what it records matches what was written.
void write_slot(int slot, uint32_t word, const uint8_t sticks[4], int analog) {
  if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) sio_set_pad_config_capable(slot, 0);
  const uint16_t w = static_cast<uint16_t>(word & 0xFFFFu);
  sio_set_pad_state_slot(slot, w);
  sio_set_pad_sticks(slot, sticks[0], sticks[1], sticks[2], sticks[3]);
  sio_request_pad_type(slot, analog);
  psx_selfcheck_note_pad(slot, w, sticks[0], sticks[1], sticks[2], sticks[3], analog);
}

void release_gamepad(HostPadLink& link) {
  if (link.gamepad) {
    // The motors are stopped while the handle is still open, since it cannot be used after the
    // close. The rumble fields are left alone here; refresh_player_devices clears them.
    if (link.rumble_small || link.rumble_large) SDL_RumbleGamepad(link.gamepad, 0, 0, 0);
    SDL_CloseGamepad(link.gamepad);
  }
  link.gamepad = nullptr;
  link.joystick_id = kNoJoystick;
}

// Keeps one gamepad from serving two players. The player's own link is skipped, so it never blocks
// itself.
bool held_by_other_player(SDL_JoystickID id, int self) {
  for (int i = 0; i < 4; ++i)
    if (i != self && host_pad_link(i).gamepad &&
        host_pad_link(i).joystick_id == static_cast<uint32_t>(id))
      return true;
  return false;
}

// Takes the free gamepad whose GUID matches the player's saved one, or else the first free one in
// SDL's order. With ids 3 and 5 free and 5 matching, 3 is noted first and then replaced by 5. If
// nothing is free or the open fails, the link stays empty and a later refresh tries again.
void bind_gamepad(int index) {
  PlayerInput& p = host_settings().players[index];
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (!ids) return;
  SDL_JoystickID chosen = 0;
  for (int i = 0; i < count; ++i) {
    // The list holds all joysticks, so those without a gamepad mapping are passed over.
    if (!SDL_IsGamepad(ids[i]) || held_by_other_player(ids[i], index)) continue;
    if (p.guid[0] && guid_string(SDL_GetJoystickGUIDForID(ids[i])) == p.guid) {
      chosen = ids[i];
      break;
    }
    if (chosen == 0) chosen = ids[i];
  }
  SDL_free(ids);
  if (chosen == 0) return;
  SDL_Gamepad* gp = SDL_OpenGamepad(chosen);
  if (!gp) return;
  HostPadLink& link = host_pad_link(index);
  link.gamepad = gp;
  const SDL_JoystickID id = SDL_GetGamepadID(gp);
  link.joystick_id = id ? static_cast<uint32_t>(id) : kNoJoystick;
  const std::string g = guid_string(SDL_GetJoystickGUIDForID(chosen));
  // The GUID of the opened gamepad is stored even when it was only the fallback, so the next bind
  // for this player prefers the same model.
  std::snprintf(p.guid, sizeof p.guid, "%s", g.c_str());
  const char* name = SDL_GetGamepadName(gp);
  std::printf("zandrel runtime: opened controller for slot: %s\n",
              name && name[0] ? name : "(unnamed)");
  std::fflush(stdout);
  link.rumble_recorded = 0;
  link.rumble_error_logged = 0;
}

}  // namespace

// Out-of-range indexes are clamped, not rejected: -1 reaches player 0 and 7 reaches player 3. The
// links live for the whole run, so references to them stay valid.
HostPadLink& host_pad_link(int player) {
  static HostPadLink links[4];
  return links[player < 0 ? 0 : player > 3 ? 3 : player];
}

void host_input_set_keyboard_state(const bool* keys) { s_test_keys = keys; }

// Starts with all bits set and clears one bit per active row, because a pressed button reads 0. A
// null gamepad therefore gives the neutral word. The upper 16 bits carry no buttons and callers
// cut them off.
uint32_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, int analog,
                                int deadzone) {
  uint32_t word = 0xFFFFFFFFu;
  if (!gamepad) return word;
  const int dz = effective_deadzone(deadzone);
  for (const PsxButtonMap& row : map) {
    if (!row_active(row, gamepad, dz, analog != 0)) continue;
    word &= ~static_cast<uint32_t>(row.bit);
    // In digital form a row may also press a D-pad button through stick_dpad_bit, which lets a
    // stick steer a pad that reports no sticks. In analog form this would report the same movement
    // twice.
    if (!analog) word &= ~static_cast<uint32_t>(row.stick_dpad_bit);
  }
  return word;
}

void pad_sticks_for(const PlayerInput& player, SDL_Gamepad* gamepad, uint8_t out[4]) {
  const ControllerMap& map = controller_map_for(player);
  const int dz = effective_deadzone(player.deadzone);
  struct StickRows {
    int up, down, left, right, x_axis, y_axis;
  };
  // The last two numbers of each entry are the SDL axes for x and y: 0 and 1 for the left stick, 2
  // and 3 for the right.
  static constexpr StickRows kSticks[2] = {{kRowLsUp, kRowLsDown, kRowLsLeft, kRowLsRight, 0, 1},
                                           {kRowRsUp, kRowRsDown, kRowRsLeft, kRowRsRight, 2, 3}};
  for (int s = 0; s < 2; ++s) {
    const StickRows& r = kSticks[s];
    uint8_t& x = out[s * 2];
    uint8_t& y = out[s * 2 + 1];
    // Real axis values are used only if all four directions still have their single default
    // source; changing one direction moves the whole stick to the digital path below.
    const bool real = single_default_source(map[r.up], r.y_axis, k_source_axis_neg) &&
                      single_default_source(map[r.down], r.y_axis, k_source_axis_pos) &&
                      single_default_source(map[r.left], r.x_axis, k_source_axis_neg) &&
                      single_default_source(map[r.right], r.x_axis, k_source_axis_pos);
    if (real) {
      const int ax =
          gamepad ? SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(r.x_axis)) : 0;
      const int ay =
          gamepad ? SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(r.y_axis)) : 0;
      // Without a gamepad both axes enter as 0, so this conversion also covers a player with
      // nothing bound.
      psx_stick_to_dualshock(ax, ay, dz, host_settings().controller_anti_deadzone, &x, &y);
      continue;
    }
    // A remapped stick is driven digitally from whatever its direction rows name.
    x = y = 128;
    // Stick axes must count here, hence the false: a direction may be mapped to another stick's
    // axis. Later tests overwrite earlier ones, so right beats left and down beats up when both
    // are active.
    if (row_active(map[r.left], gamepad, dz, false)) x = 0;
    if (row_active(map[r.right], gamepad, dz, false)) x = 255;
    if (row_active(map[r.up], gamepad, dz, false)) y = 0;
    if (row_active(map[r.down], gamepad, dz, false)) y = 255;
  }
}

// Returns the proposal untouched when the slot is out of range or has no callback. Otherwise it
// works out whether a left stick or a D-pad is in use and asks the policy. The slot selects the
// policy while player_number selects the keyboard bindings; the two need not agree.
int controller_policy_resolve_mode(int slot, int player_number, int proposed, PadSources sources,
                                   const PlayerInput& player, SDL_Gamepad* gamepad,
                                   uint32_t buttons, const uint8_t sticks[4]) {
  if (slot < 0 || slot > 3 || !host_settings().mod_controller_policy[slot].callback)
    return proposed;
  const int dz = effective_deadzone(player.deadzone);
  // The player's own gamepad is judged with the player's map and dead zone. Gamepads reached
  // through all_gamepads use the map for their GUID and the host-wide dead zone.
  const bool own_pad = sources.pad && player.device == 2 && gamepad;
  bool stick = own_pad && left_stick_deflected(gamepad, dz);
  if (!stick && sources.all_gamepads)
    for_each_connected_gamepad([&](SDL_Gamepad* gp, const std::string&) {
      stick = stick || left_stick_deflected(gp, host_settings().controller_deadzone);
    });
  bool dpad = own_pad && dpad_rows_active(controller_map_for(player), gamepad, dz);
  if (!dpad && sources.all_gamepads)
    for_each_connected_gamepad([&](SDL_Gamepad* gp, const std::string& guid) {
      dpad = dpad || dpad_rows_active(controller_map_for_guid(guid.c_str()), gp,
                                      host_settings().controller_deadzone);
    });
  if (!dpad && sources.keyboard)
    dpad = psx_keybinds_dpad_active(keyboard_state(), player_number) != 0;
  return static_cast<int>(
      call_policy(slot, player_number, proposed, stick ? 1u : 0u, dpad ? 1u : 0u, buttons, sticks));
}

extern "C" {

// The environment is read on the first call and the result kept, so a later change to the variable
// has no effect.
int dev_any_input_enabled(void) {
  static int cached = -1;
  if (cached < 0) {
    const char* v = std::getenv("PSX_DEV_INPUT");
    const std::string s = v ? host_input_text::lower(host_input_text::trim(v)) : std::string();
    cached = (s == "1" || s == "true" || s == "yes" || s == "on") ? 1 : 0;
  }
  return cached;
}

// A null player counts as digital. The result is the proposal only; a mod's policy is not asked.
int effective_player_mode_for_sio(const PlayerInput* player, int slot) {
  if (!player) return 2;
  return proposed_mode_for(*player, slot);
}

// Runs in two steps per player: drop a handle that is stale or no longer wanted, then bind if the
// player uses a gamepad and has none. A gamepad that is still connected is kept, so repeated calls
// do not reopen it.
void refresh_player_devices(void) {
  for (int i = 0; i < 4; ++i) {
    PlayerInput& p = host_settings().players[i];
    HostPadLink& link = host_pad_link(i);
    // A gamepad that went away is let go, so that a replugged one can be bound again.
    if (p.device != 2 || (link.gamepad && !SDL_GamepadConnected(link.gamepad))) {
      release_gamepad(link);
      link.rumble_small = link.rumble_large = link.rumble_recorded = link.rumble_error_logged = 0;
    }
    if (p.device == 2 && !link.gamepad) bind_gamepad(i);
    // During netplay the gamepads are still bound, but the port's connection state, type and
    // sticks are left untouched.
    if (psx_netplay_active()) continue;
    int mode = proposed_mode_for(p, i);
    const ModControllerPolicy& pol = host_settings().mod_controller_policy[i];
    // The policy's starting mode replaces the proposal here without calling the callback, which is
    // first asked when input is sampled.
    if (pol.callback) mode = pol.initial_mode;
    sio_set_pad_connected(i, p.device != 0 ? 1 : 0);
    sio_set_pad_analog(i, mode == 1 ? 1 : 0, 128, 128, 128, 128);
    // Without a policy only a non-digital pad is config capable; with one, the policy's own flag
    // decides.
    sio_set_pad_config_capable(i,
                               pol.callback ? (pol.config_capable ? 1 : 0) : (mode != 2 ? 1 : 0));
  }
}

// For each slot this reads the device, settles the mode, then builds the final word and writes it.
// The mode has to come first because the word depends on it: a deflected stick is left out in
// analog form but may press the D-pad in digital form.
void sample_pad_into_sio(void) {
  const int pads = host_settings().offline_pad_count;
  const int count = pads < 1 ? 1 : pads > 4 ? 4 : pads;
  // Taken once before the loop, so all slots noted in this pass carry the same frame number.
  const uint32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
  const bool* keys = keyboard_state();
  const bool dev = dev_any_input_enabled() != 0;
  for (int s = 0; s < count; ++s) {
    const PlayerInput& p = host_settings().players[s];
    SDL_Gamepad* const gamepad = host_pad_link(s).gamepad;
    // The developer switch affects only the first slot, and lets it be sampled even when its
    // player has no device.
    const bool override_slot = s == 0 && dev;
    if (p.device == 0 && !override_slot) continue;
    const int player_number = s + 1;
    const bool has_policy = host_settings().mod_controller_policy[s].callback != nullptr;

    uint8_t sticks[4] = {128, 128, 128, 128};
    const int proposed = proposed_mode_for(p, s);
    uint32_t pre_buttons = 0xFFFFFFFFu;
    // The keyboard is never proposed as analog, so its stick bytes are needed at this point only
    // if a policy could choose analog.
    if (p.device == 1) {
      pre_buttons = psx_keybinds_pad_word(keys, player_number);
      if (has_policy)
        psx_keybinds_sticks(keys, player_number, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
    } else if (p.device == 2) {
      if (proposed == 1 || has_policy) pad_sticks_for(p, gamepad, sticks);
      // The policy is shown the analog-form word, without stick movement turned into D-pad
      // presses, since the mode is not decided yet.
      pre_buttons = controller_pad_buttons(controller_map_for(p), gamepad, 1, p.deadzone);
    }
    const PadSources sources{static_cast<uint8_t>(p.device != 0), 1,
                             static_cast<uint8_t>(override_slot)};
    // This happens before the guard is checked, so a policy sees the real input even in frames
    // that are sent as neutral.
    const int mode = controller_policy_resolve_mode(s, player_number, proposed, sources, p, gamepad,
                                                    pre_buttons, sticks);
    const int analog = mode == 1 ? 1 : 0;

    uint32_t word = 0xFFFFFFFFu;
    // The slot is still written while the guard holds, with all buttons up and centred sticks;
    // skipping the write would leave the previous state in the port.
    if (input_guard_holds()) {
      sticks[0] = sticks[1] = sticks[2] = sticks[3] = 128;
    } else {
      const uint32_t device_word =
          p.device == 1 ? psx_keybinds_pad_word(keys, player_number)
          : p.device == 2
              ? controller_pad_buttons(controller_map_for(p), gamepad, analog, p.deadzone)
              : 0xFFFFFFFFu;
      // With active-low words, AND merges presses: 0xFFEF from the gamepad and 0xFFFB from the
      // keyboard give 0xFFEB, both buttons down. For a keyboard player both words are the same and
      // nothing changes.
      word = device_word & psx_keybinds_pad_word(keys, player_number);
      if (override_slot) {
        for_each_connected_gamepad([&](SDL_Gamepad* gp, const std::string& guid) {
          word &= controller_pad_buttons(controller_map_for_guid(guid.c_str()), gp, analog,
                                         host_settings().controller_deadzone);
        });
        if (analog) {
          psx_keybinds_sticks(keys, player_number, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
          for_each_connected_gamepad([&](SDL_Gamepad* gp, const std::string&) {
            for (int st = 0; st < 2; ++st) {
              uint8_t x = 128, y = 128;
              psx_stick_to_dualshock(
                  SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(st * 2)),
                  SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(st * 2 + 1)),
                  host_settings().controller_deadzone, host_settings().controller_anti_deadzone, &x,
                  &y);
              // A centred stick does not overwrite, so an idle gamepad cannot cancel a moved one.
              // If two are moved, the later in SDL's list wins, and x and y are taken as a pair.
              if (x != 128 || y != 128) sticks[st * 2] = x, sticks[st * 2 + 1] = y;
            }
          });
        }
      } else if (analog) {
        psx_keybinds_sticks(keys, player_number, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
      }
      // Stick bytes may have been read for the policy's benefit; a digital pad must not pass them
      // on.
      if (!analog) sticks[0] = sticks[1] = sticks[2] = sticks[3] = 128;
    }
    write_slot(s, word, sticks, analog);
    if (psx_start_consumer_enabled())
      psx_start_consumer_note(s, frame, static_cast<uint16_t>(word));
    // Logged after write_slot, so the value read back from the port can be compared with the word
    // just sampled. Bit 0x0008 clear means pressed.
    if (psx_start_bisect_enabled() && s == 0) {
      const int start_down = (word & 0x0008u) ? 0 : 1;
      psx_start_bisect_log("offline", frame, start_down, -1, -1,
                           (sio_get_pad_buttons_slot(0) & 0x0008) ? 0 : 1, -1, -1, 0);
    }
  }
}

// Feeds a ready-made active-low word into slot 0 in place of sampled input. Gamepad and keyboard
// are not read.
void apply_input_override_to_sio(uint16_t word) {
  sio_set_pad_state_slot(0, word);
  const PlayerInput& p = host_settings().players[0];
  const bool has_policy = host_settings().mod_controller_policy[0].callback != nullptr;
  int mode;
  if (p.device == 1) {
    mode = 2;
  } else if (p.device == 0 && dev_any_input_enabled()) {
    mode = 1;
  } else {
    mode = p.pad_mode == 2 ? 2 : 1;
  }
  if (has_policy) {
    const uint8_t centre[4] = {128, 128, 128, 128};
    // A clear bit among 0x00F0 counts as D-pad use. The policy is told the stick is idle, because
    // the override carries buttons only.
    const uint32_t dpad = (word & 0x00F0u) != 0x00F0u ? 1u : 0u;
    mode = static_cast<int>(call_policy(0, 1, mode, 0, dpad, word, centre));
  }
  uint8_t sticks[4] = {128, 128, 128, 128};
  const int analog = mode == 1 ? 1 : 0;
  // An analog pad also gets the D-pad as full stick deflection. For 0xFFDF, bit 0x0020 is clear,
  // so sticks[0] becomes 255 and sticks[1] stays 128. If opposite bits are clear, 0x0020 beats
  // 0x0080 and 0x0040 beats 0x0010.
  if (analog) {
    sticks[1] = !(word & 0x0040u) ? 255 : !(word & 0x0010u) ? 0 : 128;
    sticks[0] = !(word & 0x0020u) ? 255 : !(word & 0x0080u) ? 0 : 128;
  }
  sio_set_pad_sticks(0, sticks[0], sticks[1], sticks[2], sticks[3]);
  sio_request_pad_type(0, analog);
  psx_selfcheck_note_pad(0, word, sticks[0], sticks[1], sticks[2], sticks[3], analog);
}

// Reads the first player's gamepad only. Code 0 means no binding, and a code outside the ranges
// below is never down.
int hotkey_pad_binding_down(int code) {
  SDL_Gamepad* gp = host_pad_link(0).gamepad;
  if (!gp || code == 0) return 0;
  auto button = [gp](int b) { return SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(b)); };
  // Codes 1 to 26 are button numbers plus one, and need button 4, SDL's back button, held as well.
  // Code 1 is therefore back with button 0.
  if (code >= 1 && code <= 26) return button(4) && button(code - 1) ? 1 : 0;
  if (code >= 100 && code <= 111) {
    if (!button(4)) return 0;
    // Two codes per axis, even for negative and odd for positive: 102 is axis 1 below -16000 and
    // 103 is axis 1 above 16000. Button 4 is required here too.
    const int v = SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>((code - 100) / 2));
    return (code & 1) ? (v > 16000) : (v < -16000);
  }
  // Above 1000 the rest is a bit mask of buttons that must be down together, with no implied
  // button 4. Code 1017 leaves 17, bits 0 and 4, so buttons 0 and 4.
  if (code > 1000) {
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    for (int b = 0; b < 26; ++b)
      if ((mask >> b) & 1u && !button(b)) return 0;
    return mask != 0;
  }
  return 0;
}

// Both event kinds run the same refresh, which finds removed gamepads by their connection state
// and fills empty links, so the event's device id is not needed.
int host_input_handle_event(const SDL_Event* event) {
  if (!event) return 0;
  if (event->type != SDL_EVENT_GAMEPAD_ADDED && event->type != SDL_EVENT_GAMEPAD_REMOVED) return 0;
  refresh_player_devices();
  return 1;
}

}  // extern "C"

// Captures one local player's input without writing to the port. Unlike sample_pad_into_sio it
// does not merge the keyboard into a gamepad player's buttons. A non-null out is set to neutral
// before the other checks, so it holds a usable pad even when 0 is returned.
int capture_pad_slot_exclusive(int player_index, PsxNetPad* out, int slot) {
  if (!out) return 0;
  *out = PsxNetPad{0xFFFF, 128, 128, 128, 128, 0, 0};
  if (player_index < 0 || player_index > 3) return 0;
  const PlayerInput& p = host_settings().players[player_index];
  SDL_Gamepad* const gamepad = host_pad_link(player_index).gamepad;
  if (p.device == 0) return 0;
  const int player_number = player_index + 1;
  const bool* keys = keyboard_state();
  // The player index picks the device and bindings, the slot picks the multitap rule and the
  // policy. A slot outside 0 to 3 falls back to the player index.
  const int pslot = slot >= 0 && slot <= 3 ? slot : player_index;
  uint8_t sticks[4] = {128, 128, 128, 128};
  const int proposed = proposed_mode_for(p, pslot);
  const bool has_policy = host_settings().mod_controller_policy[pslot].callback != nullptr;
  uint32_t pre = 0xFFFFFFFFu;
  if (p.device == 1) {
    pre = psx_keybinds_pad_word(keys, player_number);
    if (has_policy)
      psx_keybinds_sticks(keys, player_number, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
  } else {
    if (proposed == 1 || has_policy) pad_sticks_for(p, gamepad, sticks);
    pre = controller_pad_buttons(controller_map_for(p), gamepad, 1, p.deadzone);
  }
  const int mode = controller_policy_resolve_mode(pslot, player_number, proposed,
                                                  PadSources{1, 1, 0}, p, gamepad, pre, sticks);
  // Digital needs a fresh word, in which sticks may press the D-pad, and sends centred sticks.
  // Analog can reuse the earlier word, already built in analog form. The last two fields are the
  // analog flag and a 1 that sets a captured pad apart from the neutral one.
  if (mode == 2) {
    const uint32_t w = p.device == 1
                           ? psx_keybinds_pad_word(keys, player_number)
                           : controller_pad_buttons(controller_map_for(p), gamepad, 0, p.deadzone);
    *out = PsxNetPad{static_cast<uint16_t>(w & 0xFFFFu), 128, 128, 128, 128, 0, 1};
  } else {
    *out = PsxNetPad{
        static_cast<uint16_t>(pre & 0xFFFFu), sticks[0], sticks[1], sticks[2], sticks[3], 1, 1};
  }
  return 1;
}
