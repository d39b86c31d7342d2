// The game program's command line: the start-up values it fills, the joined path-value reader,
// PSX_HEADLESS, and the 32-bit environment number reader used at the start of the guest run.
// Parsed once on the main thread; path values point into the caller's argument store or argv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psx_netplay.h"

// Start-up values taken from the command line. Texts are null when not given ("none"); every
// non-null text points into the argument store handed to the parser or into argv (or, for the
// BIOS default, a literal), so it stays valid as long as both of those live.
struct HostCommandLine {
  const char* bios_path = "bios/OpenBIOS.BIN";
  bool bios_chosen = false;
  const char* game_config_path = nullptr;
  const char* disc_path = nullptr;
  const char* memcard_dir = nullptr;  // writable-state directory
  int renderer_request = -1;          // -1 none, 0 software, 1 OpenGL, 2 Vulkan
  const char* window_title = nullptr;
  const char* debug_port = nullptr;  // --debug-port text; the debug server checks it
  bool force_launcher = false;
  bool no_launcher = false;
  bool help = false;  // --help or -h: print the options and end
  // The first word the parser could not take (an unknown option, an option without its value,
  // a renderer name it does not know);
  // start-up stops on it. Empty when the command line is good.
  std::string error;
};

// Parses argv[1..argc-1] into out and the netplay fields of netplay (which already hold the
// defaults and environment values). A word it cannot take is recorded in out.error. arg_store keeps the joined path values; the
// parser makes room for every value it may add before handing out the first pointer, so pass
// it empty (or with no pointers into it still in use).
void host_parse_command_line(int argc, char** argv, std::vector<std::string>& arg_store,
                             HostCommandLine& out, PsxNetplayConfig& netplay);

// Reads the path value of the option at index i: the longest run of following words that,
// joined with single blanks, names something that exists; else the single next word. Leaves i
// on the last word consumed and returns the store's copy of the value; null (i unchanged)
// when no word follows.
const char* host_read_path_value(int argc, char** argv, int& i,
                                 std::vector<std::string>& arg_store);

// The option summary printed for --help.
const char* host_usage_text();

// PSX_HEADLESS set, not empty and not starting with '0': headless := 1 and no launcher, as
// --headless does.
void host_apply_headless_env(HostCommandLine& out);

// The environment variable as a number (strtoul base 0: 0x hex, leading 0 octal, else
// decimal), low 32 bits kept; def when it is missing or empty.
uint32_t host_env_u32(const char* name, uint32_t def);
