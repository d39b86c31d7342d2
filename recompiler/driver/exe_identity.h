// The identity record of a game set: the name, size, whole-file CRC-32 and entry PC of the PS-X
// EXE the code was generated from, appended to the dispatch file as plain C constants. The game
// program compares them with the executable game.toml names and with the disc's boot program,
// so generated code never runs against another program's image unnoticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Zandrel {

// CRC-32 (reflected polynomial 0xEDB88320, initial and final inversion) of bytes.
std::uint32_t exe_identity_crc32(const std::string& bytes);

// The C text of the record for an executable file named name with the given bytes and entry PC.
std::string exe_identity_record(const std::string& name, const std::string& bytes,
                                std::uint32_t entry_pc);

// Reads the file and returns its record; empty (with error set) when the file cannot be read.
std::string exe_identity_record_for_file(const std::filesystem::path& exe_path,
                                         std::uint32_t entry_pc, std::string& error);

}  // namespace Zandrel
