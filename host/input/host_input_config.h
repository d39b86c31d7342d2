// Gamepad input configuration: the 24-row controller map (one row per PS1 pad input with its
// host gamepad sources), the per-device maps keyed by SDL joystick GUID, the reader of input.ini
// (created with its default text when missing), the source-list syntax and the stick conversion.
// Filled once at start-up on the main thread, read by pad sampling every frame.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

struct PlayerInput;

// One host source of a PS1 input.
struct ControllerSource {
  uint32_t kind;  // 1 button, 2 axis past +dead zone, 3 axis past -dead zone
  int32_t index;  // SDL gamepad button or axis number
  bool operator==(const ControllerSource& o) const { return kind == o.kind && index == o.index; }
};

inline constexpr uint32_t k_source_button = 1;
inline constexpr uint32_t k_source_axis_pos = 2;
inline constexpr uint32_t k_source_axis_neg = 3;
inline constexpr int k_pad_input_rows = 24;

// One row of a controller map.
struct PsxButtonMap {
  uint16_t bit;  // the active-low pad bit this input clears, 0 for stick directions
  const char* name;
  std::vector<ControllerSource> sources;
  uint16_t stick_dpad_bit;  // d-pad bit a left-stick direction drives in digital sampling
};

using ControllerMap = std::array<PsxButtonMap, k_pad_input_rows>;

// Row indices in map order.
enum PadInputRow {
  kRowUp,
  kRowDown,
  kRowLeft,
  kRowRight,
  kRowCross,
  kRowCircle,
  kRowSquare,
  kRowTriangle,
  kRowL1,
  kRowR1,
  kRowL2,
  kRowR2,
  kRowL3,
  kRowR3,
  kRowStart,
  kRowSelect,
  kRowLsUp,
  kRowLsDown,
  kRowLsLeft,
  kRowLsRight,
  kRowRsUp,
  kRowRsDown,
  kRowRsLeft,
  kRowRsRight,
};

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// The default source text of each row ("dpup", ..., "rightx+").
const char* controller_default_source(int row);

// Resets the maps, reads input.ini from the writable-state folder (host_state_file_to_read:
// else beside the program; the default text is written in the state folder when neither has
// it), then loads keybinds.ini found the same way. Never fails outward.
void load_input_config(const char* argv0);
// The same for an explicit input.ini path, without the keyboard bindings (tests, tools).
void load_input_config_file(const std::filesystem::path& path);
// The exact text written for a missing input.ini.
std::string input_ini_default_text();

std::vector<ControllerSource> parse_source_list(const char* text);
void apply_sources_to_map(const char* name, const char* text);
const ControllerMap& controller_map_for(const PlayerInput& player);
// The map of a device GUID string (lower-case SDL form); the global map when none is configured.
const ControllerMap& controller_map_for_guid(const char* guid);

extern "C" {
// One host stick (signed 16-bit axes) -> two DualShock bytes (0..255, 128 centre), radial dead
// zone with an anti-dead-zone floor.
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
// Internal-resolution line count for an integer supersampling factor.
int psx_ir_from_supersampling(int factor, int ref_lines);
}
