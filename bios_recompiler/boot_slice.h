// Boot slice: the straight-line stretch from the reset vector to its first terminator and delay
// slot, translated into one C function in "boot_slice.c" that must compile cleanly, with its
// manifest and an unsupported-instruction report. The recompiler's smallest end-to-end proof.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mips_decoder.h"

namespace ZandrelV4 {

// One printed entry of the slice.
struct EmittedInstr {
    uint32_t address = 0;
    uint32_t raw_word = 0;
    std::string c_code;
    std::string comment;
};

struct UnsupportedOp {
    uint32_t address = 0;
    uint32_t raw_word = 0;
    uint8_t opcode_top6 = 0;
    std::string decoded_format;  // "R", "I", "J", "SPECIAL", "REGIMM", "COP0", "COP2", "UNKNOWN"
    std::string reason;
};

struct WalkResult {
    bool ok = true;
    std::vector<EmittedInstr> instructions;  // print order: delay slot before its terminator
    std::vector<UnsupportedOp> unsupported;
    uint32_t start_addr = 0;
    uint32_t end_addr = 0;           // address of the last covered word
    uint32_t instruction_count = 0;  // entries of instructions
    std::string termination_reason;  // terminator kind or "size_limit"
    uint32_t terminator_target = 0;
    std::string termination_note;  // set after an RFE terminator
};

class BiosSliceWalker {
  public:
    static WalkResult walk(const std::vector<uint8_t>& rom, uint32_t base, uint32_t start,
                           uint32_t byte_cap);
    static uint32_t read_u32_le(const std::vector<uint8_t>& rom, uint32_t offset);
    static void record_unsupported(WalkResult& result, const Zandrel::DecodedInstruction& insn,
                                   const std::string& reason);
};

// Words the slice covers: entries at distinct addresses (a pre-delay snapshot shares its
// terminator's address, so it adds an entry but no word).
uint32_t boot_slice_covered_words(const WalkResult& walk);

// The text of "boot_slice.c"; source_name is the ROM's file name for the header comment.
std::string make_boot_slice_c(const WalkResult& walk, const std::string& sha256,
                              const std::string& source_name);
std::string make_boot_slice_manifest_json(const WalkResult& walk, const std::string& rom_path,
                                          const std::string& sha256);
std::string make_boot_slice_unsupported_json(const WalkResult& walk);

// Throws when text contains "TODO", "FIXME", "XXX" or "for now".
void scan_for_stub_markers(const std::string& text);

// compiler when given, else the first of gcc, clang, cl whose "--version" runs with status 0.
std::string find_c_compiler(const std::optional<std::string>& compiler);

// The compile check's argument vector: the compiler text split at blanks (no shell involved),
// then the GCC-style or, for a compiler text ending in "cl", the MSVC-style flags and paths.
std::vector<std::string> boot_slice_compile_argv(const std::string& compiler,
                                                 const std::filesystem::path& out_dir);

// The whole mode: 0 when the slice was written and compiled, 1 on unsupported words or the
// size cap; throws on the walker's, invariant, stub-marker, compiler and compile failures.
int run_boot_slice(const std::filesystem::path& rom_path, const std::filesystem::path& out_dir,
                   const std::optional<std::string>& compiler);

}  // namespace ZandrelV4
