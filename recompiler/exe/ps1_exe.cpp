// Loading and validating a PS-X EXE, the guest word reader, the analysis-guard rule and the
// analysis bound. Every refusal is a false result or an empty optional with one message in the
// caller's error string; nothing here throws for bad input.
#include "ps1_exe.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

namespace Zandrel {

namespace {

constexpr std::uint32_t kPhysMask = 0x1FFFFFFF;
constexpr std::uint32_t kSegmentMask = 0xE0000000;
constexpr std::uint32_t kKseg1 = 0xA0000000;
constexpr std::uint32_t kPageSize = 0x1000;

std::uint32_t segment_of(std::uint32_t address) { return address & kSegmentMask; }

}  // namespace

bool is_main_ram_address(std::uint32_t address) {
    // KSEG2 and the unmapped upper KUSEG share the 0x60000000 bits with KSEG1; only KSEG1 of
    // those maps main RAM. Bits 0x1F800000 put the physical address past the 8 MiB window.
    if ((address & 0x60000000) != 0 && segment_of(address) != kKseg1) return false;
    return (address & 0x1F800000) == 0;
}

const char* main_ram_segment_name(std::uint32_t address) {
    switch (segment_of(address)) {
    case 0x00000000: return "KUSEG";
    case 0x80000000: return "KSEG0";
    default: return "KSEG1";
    }
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
    if (std::memcmp(header.magic, "PS-X EXE", 8) != 0) {
        const std::string_view shown(header.magic, strnlen(header.magic, sizeof header.magic));
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", shown);
        return false;
    }
    const std::uint32_t load = header.load_address;
    const std::uint32_t size = header.text_size;
    const std::uint32_t entry = header.entry_pc;
    if (!is_main_ram_address(load)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kPS1MainRamSize) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    if (std::uint64_t{load & kPhysMask} + size > kPS1MainRamSize) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load,
                            std::uint64_t{load} + size, segment_of(load) | kPS1MainRamSize);
        return false;
    }
    if (!is_main_ram_address(entry)) {
        error = fmt::format(
            "Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    if (segment_of(entry) != segment_of(load)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
            "an image has one link segment",
            entry, main_ram_segment_name(entry), load, main_ram_segment_name(load));
        return false;
    }
    const std::uint32_t end = load + size;
    if (entry < load || entry >= end) {
        // Overlay-loaded programs may start outside the boot image; accepted with a warning.
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
            "This may indicate overlay-based loading.",
            entry, load, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const std::uint32_t load = header.load_address;
    const std::uint32_t size = header.text_size;
    if (text.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size,
                            text.size());
        return false;
    }
    if (header.bss_size == 0) return true;
    const std::uint32_t bss = header.bss_address;
    const std::uint32_t bss_end = bss + header.bss_size;
    const std::uint32_t code_end = load + size;
    const std::uint32_t bss_phys = bss & kPhysMask;
    const std::uint32_t load_phys = load & kPhysMask;
    if (bss_phys >= (code_end & kPhysMask)) return true;
    if (bss_phys < load_phys) {
        error =
            fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                        bss, bss_end, load, code_end);
        return false;
    }
    // The loader zero-fills the BSS after copying the text, so any text the BSS covers must
    // already be zero; the whole tail is checked because the BSS may extend past the text end.
    const std::size_t from = std::min<std::size_t>(bss_phys - load_phys, text.size());
    if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                    [](std::uint8_t b) { return b != 0; })) {
        error = fmt::format(
            "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
            bss, bss_end, load, code_end);
        return false;
    }
    return true;
}

std::optional<std::uint32_t> PS1Executable::read_word(std::uint32_t address) const {
    const std::uint32_t load = header.load_address;
    if (address < load || address >= load + header.text_size) return std::nullopt;
    const std::size_t offset = address - load;
    if (offset + 3 >= text.size()) return std::nullopt;
    const std::uint8_t* p = text.data() + offset;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint32_t PS1Executable::analysis_end() const {
    const std::uint32_t end = header.load_address + header.text_size;
    return analysis_guard_bytes < header.text_size ? end - analysis_guard_bytes : end;
}

std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t text_size) {
    if (std::memcmp(header.guard_marker, "ZANDGRD1", 8) != 0) return 0;
    const std::int32_t count = header.guard_byte_count;
    if (count < 1 || count > static_cast<std::int32_t>(kPS1MaxGuardBytes) || count % 4 != 0)
        return 0;
    if (std::uint64_t{text_size} < std::uint64_t(count) + 4) return 0;
    return static_cast<std::uint32_t>(count);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<std::uint8_t>& data,
                                                        std::string& error) {
    if (data.size() < kPS1ExeMinFileSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, data.data(), kPS1ExeHeaderSize);
    if (!validate_header(exe.header, error)) return std::nullopt;
    const std::uint32_t size = exe.header.text_size;
    const std::uint64_t expected = kPS1ExeHeaderSize + std::uint64_t{size};
    if (data.size() != expected) {
        error =
            fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        expected, size, data.size());
        return std::nullopt;
    }
    exe.text.assign(data.begin() + kPS1ExeHeaderSize, data.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (size < static_cast<std::streamoff>(kPS1ExeMinFileSize)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)",
                            static_cast<long long>(size));
        return std::nullopt;
    }
    // No valid image exceeds the header plus the 8 MiB RAM window: judge an oversized file by its
    // header alone instead of reading it whole, with the same messages parse_buffer would give.
    const std::uint64_t largest = kPS1ExeHeaderSize + std::uint64_t{kPS1MainRamSize};
    const std::size_t to_read = static_cast<std::uint64_t>(size) > largest
                                    ? kPS1ExeHeaderSize
                                    : static_cast<std::size_t>(size);
    std::vector<std::uint8_t> data(to_read, 0);
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(to_read)) ||
        in.gcount() != static_cast<std::streamsize>(to_read)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (to_read != static_cast<std::size_t>(size)) {
        PS1ExeHeader header;
        std::memcpy(&header, data.data(), kPS1ExeHeaderSize);
        if (!validate_header(header, error)) return std::nullopt;
        error =
            fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        kPS1ExeHeaderSize + std::uint64_t{header.text_size}, header.text_size,
                        static_cast<long long>(size));
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

bool apply_static_analysis_bound(PS1Executable& exe, std::uint32_t text_size, std::string& error) {
    PS1ExeHeader& header = exe.header;
    const std::uint32_t load = header.load_address;
    const std::uint32_t entry = header.entry_pc;
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    if (std::uint64_t{load & kPhysMask} + text_size > kPS1MainRamSize) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }
    const std::uint64_t bound_end = std::uint64_t{load} + std::min(text_size, header.text_size);
    if (entry < load || entry >= bound_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }
    if (text_size > header.text_size) {
        // The configuration loader defaults text_size to the image rounded up to whole pages.
        const std::uint64_t page_rounded =
            (std::uint64_t{header.text_size} + kPageSize - 1) / kPageSize * kPageSize;
        if (text_size == page_rounded) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
            "page-rounded reservation",
            text_size, header.text_size);
        return false;
    }
    if (text_size == header.text_size) return true;
    if (text_size % kPageSize != 0) {
        error =
            fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (exe.text.size() != header.text_size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.text.size(), header.text_size);
        return false;
    }
    header.text_size = text_size;
    exe.text.resize(text_size);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Zandrel
