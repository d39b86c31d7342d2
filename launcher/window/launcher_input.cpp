// The gamepads the launcher holds open while its window shows: SDL's list of connected pads
// turned into plain records once a frame, with the gyroscope switched on only while the model
// offers gyro aiming; rest and button queries for the binding capture.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher_window.h"

namespace {

// Holds up to eight SDL gamepads in a static table and reports them as records. Each
// launcher_input_poll lists the connected pads, opens new ones, switches their gyro sensors to
// match want_gyro, reads the rate and closes pads that are not in the records. The two query
// functions look up the same table by instance id, so they know only pads that a poll has opened.
struct OpenPad {
  SDL_JoystickID instance_id;
  SDL_Gamepad* pad;
  int gyro_enabled;
};

// A null pad marks a free slot; close_slot puts a slot back into that state.
OpenPad s_open[8];

OpenPad* slot_of(SDL_JoystickID id) {
  for (OpenPad& s : s_open)
    if (s.pad && s.instance_id == id) return &s;
  return nullptr;
}

void close_slot(OpenPad& s) {
  // The sensor call needs the open handle, so it comes before the close.
  if (s.gyro_enabled) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
  SDL_CloseGamepad(s.pad);
  s = OpenPad{};
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* pads, int capacity, int want_gyro) {
  if (!pads || capacity < 1) return 0;
  const int n = capacity < 8 ? capacity : 8;
  // Only the first n records are cleared and filled: with a capacity of 12, records 8 to 11 are
  // not touched.
  std::memset(pads, 0, sizeof *pads * static_cast<size_t>(n));
  int written = 0;
  int connected = 0;
  if (SDL_JoystickID* ids = SDL_GetGamepads(&connected)) {
    for (int i = 0; i < connected && i < n; ++i) {
      const SDL_JoystickID id = ids[i];
      // The record is counted before the pad is opened, so a pad that fails to open is still
      // reported with its name and GUID, but without gyro.
      LauncherGamepadInfo& rec = pads[written++];
      rec.instance_id = static_cast<int>(id);
      const char* name = SDL_GetGamepadNameForID(id);
      std::snprintf(rec.name, sizeof rec.name, "%s", (name && name[0]) ? name : "Gamepad");
      SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), rec.guid, sizeof rec.guid);
      OpenPad* slot = slot_of(id);
      if (!slot) {
        for (OpenPad& s : s_open)
          if (!s.pad) {
            slot = &s;
            break;
          }
        if (!slot) continue;  // eight pads already open: this one stays unopened
        SDL_Gamepad* pad = SDL_OpenGamepad(id);
        if (!pad) continue;
        slot->instance_id = id;
        slot->pad = pad;
        // SDL hands over this string, so it is freed after logging; it may be null.
        char* mapping = SDL_GetGamepadMapping(pad);
        std::fprintf(stderr,
                     "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     static_cast<unsigned>(id), rec.name[0] ? rec.name : "Gamepad",
                     rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
        SDL_free(mapping);
        if (want_gyro && SDL_GamepadHasSensor(pad, SDL_SENSOR_GYRO) &&
            SDL_SetGamepadSensorEnabled(pad, SDL_SENSOR_GYRO, true))
          slot->gyro_enabled = 1;
      }
      if (want_gyro) {
        // Catches pads opened while want_gyro was off. A failed enable leaves gyro_enabled at 0
        // and is tried again on the next poll.
        if (!slot->gyro_enabled && SDL_GamepadHasSensor(slot->pad, SDL_SENSOR_GYRO) &&
            SDL_SetGamepadSensorEnabled(slot->pad, SDL_SENSOR_GYRO, true))
          slot->gyro_enabled = 1;
        float data[3] = {0, 0, 0};
        if (slot->gyro_enabled && SDL_GetGamepadSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3)) {
          rec.has_gyro = 1;
          // Index 2 is the rotation rate about the z axis, in radians per second as SDL defines
          // gyro data.
          rec.gyro = data[2];
        }
      } else if (slot->gyro_enabled) {
        SDL_SetGamepadSensorEnabled(slot->pad, SDL_SENSOR_GYRO, false);
        slot->gyro_enabled = 0;
      }
    }
    SDL_free(ids);
  }
  // Pads that left, or that lie beyond the records, are closed.
  for (OpenPad& s : s_open) {
    // This also runs when SDL gave no list: written is then 0 and every open pad is closed.
    if (!s.pad) continue;
    bool listed = false;
    for (int i = 0; i < written; ++i)
      listed = listed || pads[i].instance_id == static_cast<int>(s.instance_id);
    if (!listed) close_slot(s);
  }
  return written;
}

int launcher_input_gamepad_at_rest(int instance_id) {
  const OpenPad* s = slot_of(static_cast<SDL_JoystickID>(instance_id));
  // An unknown pad counts as at rest, so waiting for its release ends when it has left.
  if (!s) return 1;
  for (int b = 0; b <= 25; ++b)
    if (SDL_GetGamepadButton(s->pad, static_cast<SDL_GamepadButton>(b))) return 0;
  for (int a = 0; a <= 5; ++a) {
    const int v = SDL_GetGamepadAxis(s->pad, static_cast<SDL_GamepadAxis>(a));
    // Axis values run from -32768 to 32767; 7999 still counts as rest and 8000 does not.
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
  const OpenPad* s = slot_of(static_cast<SDL_JoystickID>(instance_id));
  if (!s) return 0;
  uint32_t mask = 0;
  // Bit b stands for SDL button number b, so buttons 0 and 6 held together give 0x41; 26 buttons
  // fit in the 32 bits.
  for (int b = 0; b <= 25; ++b)
    if (SDL_GetGamepadButton(s->pad, static_cast<SDL_GamepadButton>(b))) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown(void) {
  for (OpenPad& s : s_open)
    if (s.pad) close_slot(s);
}
