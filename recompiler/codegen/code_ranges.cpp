// Code-range manifest (see code_ranges.h). A block's range includes the delay slot that lies
// behind its terminating branch, since the compiled block executes that word too.
#include "code_ranges.h"

#include "code_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace Zandrel {

// Turns the basic blocks of each translated function into a short list of guest byte ranges,
// writes those ranges as manifest text, and reads such text back into a map. Building goes from
// graph to spans to merged (address, length) pairs, which become F and R lines in the order of the
// function list. Parsing is a single pass that remembers the last entry read, so an R line belongs
// to the F line above it. Nothing is shared between calls.
std::vector<CodeRange> function_code_ranges(const PS1Executable& image,
                                            const ControlFlowGraph& graph) {
    const std::uint32_t image_end = image.header.load_address + image.header.text_size;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // (lo, hi exclusive)
    for (const auto& [start, block] : graph.blocks) {
        const std::uint32_t lo = block.start;
        // block.end is the address of the block's last word, not one past it, hence the 4. With
        // start 0x80010000 and end 0x8001000C, hi is 0x80010010, or 0x80010014 when a branch at
        // the end has a delay slot.
        std::uint32_t hi = block.end + 4;
        const ControlFlowInfo& term = block.terminator;
        if (term.has_delay_slot && term.type != ControlFlowType::None &&
            term.address == block.end && block.end + 4 <= 0xFFFFFFFBu)
            hi = block.end + 8;
        // A block that starts at or beyond the image end gets hi <= lo here and is dropped by the
        // next test.
        hi = std::min(hi, image_end);
        if (lo < hi) spans.emplace_back(lo, hi);
    }
    // Sorting by start address lets the merge compare each span with the last merged one only.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    // For example, [0x100, 0x110) and [0x110, 0x120) become [0x100, 0x120); the max keeps the
    // longer end when one span lies inside another.
    for (const auto& span : spans) {
        // Touching ranges merge as well as overlapping ones.
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    std::vector<CodeRange> ranges;
    ranges.reserve(merged.size());
    for (const auto& [lo, hi] : merged) ranges.emplace_back(lo, hi - lo);
    return ranges;
}

std::string build_code_range_manifest(const PS1Executable& image,
                                      const std::vector<Function>& functions,
                                      const std::map<std::uint32_t, ControlFlowGraph>& graphs) {
    std::string text = kCodeRangeManifestHeader;
    for (const Function& function : functions) {
        const auto graph = graphs.find(function.start);
        if (graph == graphs.end() || graph->second.blocks.empty()) continue;
        const auto ranges = function_code_ranges(image, graph->second);
        if (ranges.empty()) continue;
        text += fmt::format("F {:08X}\n", function.start);
        for (const auto& [lo, len] : ranges) text += fmt::format("R {:08X} {:X}\n", lo, len);
    }
    return text;
}

std::string CodeGenerator::generate_ranges_manifest(
    const std::vector<Function>& functions,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs) const {
    return build_code_range_manifest(image, functions, graphs);
}

namespace {

// Counting '\r' as blank lets text with CRLF line ends parse the same way.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal u32 after optional blanks (an "0x" prefix is accepted); empty when there is no
// digit or the value does not fit in 32 bits.
std::optional<std::uint32_t> read_hex(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    // The prefix is skipped only when a hex digit follows it; otherwise the leading 0 is read as
    // the number itself.
    if (pos + 1 < line.size() && line[pos] == '0' &&
        (line[pos + 1] == 'x' || line[pos + 1] == 'X') && pos + 2 < line.size() &&
        hex_digit(line[pos + 2]) >= 0)
        pos += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos < line.size() && hex_digit(line[pos]) >= 0) {
        value = value * 16 + static_cast<std::uint64_t>(hex_digit(line[pos]));
        // Testing after every digit also keeps the 64-bit value from overflowing on long input,
        // while extra leading zeros stay acceptable.
        if (value > 0xFFFFFFFFu) return std::nullopt;
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::map<std::uint32_t, std::vector<CodeRange>> parse_code_range_manifest(std::string_view text) {
    std::map<std::uint32_t, std::vector<CodeRange>> manifest;
    std::uint32_t current = 0;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = text.substr(line_start, line_end - line_start);
        // After a last line without a newline this passes text.size(), which ends the loop.
        line_start = line_end + 1;

        std::size_t pos = 0;
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        if (pos >= line.size()) continue;
        // Header lines start with '#', match neither kind and so fall through.
        const char kind = line[pos++];
        if (kind == 'F') {
            if (const auto entry = read_hex(line, pos)) {
                current = *entry;
                manifest.try_emplace(current);
            }
        } else if (kind == 'R' && current != 0) {
            const auto lo = read_hex(line, pos);
            if (!lo) continue;
            const auto len = read_hex(line, pos);
            if (len && *len != 0) manifest[current].emplace_back(*lo, *len);
        }
    }
    return manifest;
}

}  // namespace Zandrel
