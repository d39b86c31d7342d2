// Identity record of a game set (see exe_identity.h).
#include "exe_identity.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "psx_crc32.h"

namespace Zandrel {

// Builds the C text that ties a game set to its executable, starting either from bytes in memory
// or from a file on disk. The file form reads the whole file and hands the bytes to
// exe_identity_record, which computes size and CRC-32 over the same bytes. An unreadable file
// gives an empty string, which can't be mistaken for a record because a record has fixed text in
// it.
std::uint32_t exe_identity_crc32(const std::string& bytes) {
    return crc32_compute(bytes.data(), bytes.size());
}

std::string exe_identity_record(const std::string& name, const std::string& bytes,
                                std::uint32_t entry_pc) {
    // The name as a C string literal: printable ASCII as is, everything else in octal.
    std::string literal;
    for (const char ch : name) {
        // Plain char may be signed; as unsigned, byte 0xE9 compares as 233 and comes out as \351.
        const auto c = static_cast<unsigned char>(ch);
        // A question mark goes to octal (\077) so that two in a row can't start a trigraph. Octal
        // escapes stop after three digits, so a digit that follows in the name stays a separate
        // character.
        if (c == '"' || c == '\\')
            literal += fmt::format("\\{}", ch);
        else if (c >= 0x20 && c < 0x7F && c != '?')
            literal += ch;
        else
            literal += fmt::format("\\{:03o}", c);
    }
    std::string out;
    out +=
        "\n/* The executable this game set was generated from: the game program checks the one\n"
        " * game.toml names and the disc's boot program against it before the machine boots. */\n";
    out += fmt::format("const char psx_game_exe_name[] = \"{}\";\n", literal);
    out += fmt::format("const uint32_t psx_game_exe_size = {}u;\n", bytes.size());
    out +=
        fmt::format("const uint32_t psx_game_exe_crc32 = 0x{:08X}u;\n", exe_identity_crc32(bytes));
    out += fmt::format("const uint32_t psx_game_exe_entry_pc = 0x{:08X}u;\n", entry_pc);
    return out;
}

std::string exe_identity_record_for_file(const std::filesystem::path& exe_path,
                                         std::uint32_t entry_pc, std::string& error) {
    std::ifstream in(exe_path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    // An empty file passes this test: inserting nothing sets the fail bit of bytes, not of in, and
    // the record then has size 0.
    if (!in || in.bad()) {
        error = fmt::format("cannot read {} for the game set's identity record", exe_path.string());
        return {};
    }
    return exe_identity_record(exe_path.filename().string(), bytes.str(), entry_pc);
}

}  // namespace Zandrel
