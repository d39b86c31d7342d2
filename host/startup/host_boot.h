// The machine boot of the game program: the per-run reset of host state, then guest memory,
// the renderer back end and GPU, scale and image settings, devices, pads, SPU, CD-ROM with the
// disc, disc identity, memory cards, the headless front end and the VBlank present callback.
#pragma once

#include <cstdint>
#include <string>

struct HostStartup;
struct PsxNetplayConfig;

// Brings the machine up for `bios_path` and `disc_path` (empty: an empty drive). Ends the process
// with exit code 1 on a failure the user must see (a disc the drive cannot mount).
void host_boot_machine(HostStartup& st, const std::string& bios_path, std::string& disc_path,
                       const PsxNetplayConfig& netplay);

// The entry PC of the game's program that the boot armed game-start detection with (game.toml's,
// else the compiled set's record); 0 when neither names one.
uint32_t host_game_entry_expected();

// PSX_INTERNAL_RESOLUTION text -> lines (a preset's lines, -1 for "display", or a number of
// lines above 1 and at most 8640); false when the text is not understood.
bool host_parse_internal_resolution(const char* text, int* lines);

// Supersampling factor for an internal resolution of `lines` (-1: the display's `display_lines`)
// against `ref_lines` reference lines, at most `max_scale`; at least 1.
int host_scale_for_internal_resolution(int lines, int ref_lines, int display_lines, int max_scale);

// Player source text -> device kind (0 none, 1 keyboard, 2 gamepad) and, for a named device, its
// text (trimmed, case kept, at most 39 characters).
int host_player_device_kind(const std::string& source, std::string* device_text);

// [runtime] disc_speed text -> divisor: "instant" 0, "4x" 4, "2x" 2, anything else 1.
int host_disc_speed_divisor(const std::string& text);
