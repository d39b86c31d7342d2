// PS-X EXE image: the 2048-byte header kept byte for byte, the text that follows it, the loader and
// validator, the guest word reader every analysis stage fetches through, the analysis-guard marker
// and the analysis bound that shrinks the analysed text to the configured size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Zandrel {

static_assert(std::endian::native == std::endian::little,
              "PS1ExeHeader is filled by copying little-endian file bytes");

// Field layout of the file's first 2048 bytes; every field sits at its natural alignment, so the
// struct has no padding and a memcpy of the file bytes fills it.
struct PS1ExeHeader {
    char magic[8];  // "PS-X EXE", no terminator
    std::uint8_t reserved_08[8];
    std::uint32_t entry_pc;      // 0x010
    std::uint32_t initial_gp;    // 0x014
    std::uint32_t load_address;  // 0x018: guest address of text byte 0
    std::uint32_t text_size;     // 0x01C: text bytes following the header
    std::uint32_t data_address;  // 0x020
    std::uint32_t data_size;     // 0x024
    std::uint32_t bss_address;   // 0x028
    std::uint32_t bss_size;      // 0x02C: 0 = no BSS
    std::uint32_t stack_base;    // 0x030
    std::uint32_t stack_offset;  // 0x034
    std::uint32_t saved_sp;      // 0x038
    std::uint8_t reserved_3c[1956];
    char guard_marker[8];           // 0x7E0: "ZANDGRD1" when the analysis guard is present
    std::int32_t guard_byte_count;  // 0x7E8: requested trailing guard bytes (signed)
    std::uint8_t reserved_7ec[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048);
static_assert(offsetof(PS1ExeHeader, entry_pc) == 0x10);
static_assert(offsetof(PS1ExeHeader, saved_sp) == 0x38);
static_assert(offsetof(PS1ExeHeader, guard_marker) == 0x7E0);
static_assert(offsetof(PS1ExeHeader, guard_byte_count) == 0x7E8);

inline constexpr std::size_t kPS1ExeHeaderSize = 2048;
inline constexpr std::size_t kPS1ExeMinFileSize = 2052;     // header plus one instruction
inline constexpr std::uint32_t kPS1MainRamSize = 0x800000;  // the 8 MiB window (2 MiB mirrored)
inline constexpr std::uint32_t kPS1MaxGuardBytes = 4096;

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<std::uint8_t> text;          // text_size bytes; guest A is text[A - load_address]
    std::uint32_t analysis_guard_bytes = 0;  // trailing bytes read_word serves but discovery skips

    // Header checks plus text length and BSS placement.
    bool validate(std::string& error) const;

    // Little-endian word at a guest address (need not be aligned); empty outside the text.
    std::optional<std::uint32_t> read_word(std::uint32_t address) const;

    // Exclusive upper bound of discoverable code: the text end less the guard bytes.
    std::uint32_t analysis_end() const;
};

class PS1ExeParser {
  public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<std::uint8_t>& data,
                                                     std::string& error);
    // True also for an entry PC outside the text, with the warning left in error.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Guard bytes requested by the header's "ZANDGRD1" marker, or 0 when absent or unusable.
std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t text_size);

// Shrinks the analysed text to the configured game.text_size; false leaves the image unchanged.
bool apply_static_analysis_bound(PS1Executable& exe, std::uint32_t text_size, std::string& error);

// Main RAM: KUSEG, KSEG0 or KSEG1 with the physical address below 8 MiB.
bool is_main_ram_address(std::uint32_t address);
// "KUSEG", "KSEG0" or "KSEG1" for a main-RAM address.
const char* main_ram_segment_name(std::uint32_t address);

}  // namespace Zandrel
