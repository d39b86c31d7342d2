// Which executable the compiled game code belongs to: the identity record the game recompiler
// appends to the generated dispatch file (name, size, whole-file CRC-32, entry PC), and the checks
// start-up makes with it, so that neither a game.toml of another game (left beside the program by
// an earlier build, say) nor a disc that boots another program is run with this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HostStartup;

struct HostGameIdentity {
  std::string name;  // file name of the executable
  uint32_t size = 0;
  uint32_t crc32 = 0;
  uint32_t entry_pc = 0;
};

// The record of the game set linked into this program; false when it carries none (a program
// or test without generated game code, which links the stand-in record).
bool host_compiled_game_identity(HostGameIdentity& out);

// Whether the executable that game.toml names (st.game_exe_path) is the compiled one: by size and
// CRC-32 when the file can be read, else by file name. On a mismatch error holds the line that
// names both. True without a game.toml or without a record.
bool host_check_game_identity(const HostStartup& st, std::string& error);
bool host_check_game_identity(const HostStartup& st, const HostGameIdentity& compiled,
                              std::string& error);

// Whether the program the disc image boots (its SYSTEM.CNF BOOT file, read whole) is the
// compiled one; on a mismatch error names the disc and both executables. Checked whether or not
// game.toml's executable is at hand: that file says nothing about what the disc boots. True
// when there is no record, no disc, or no boot program to read (the BIOS reports that boot).
bool host_check_boot_program(const std::string& disc, std::string& error);
bool host_check_boot_program(const HostGameIdentity& compiled, const std::string& disc,
                             std::string& error);

// The same check in the launcher's words: on a mismatch brief holds one sentence naming the
// disc's boot program and the compiled one (no remedy; the launcher shows it beside the disc).
bool host_boot_program_is_compiled(const std::string& disc, std::string& brief);
