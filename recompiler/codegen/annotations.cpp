// Annotations (see annotations.h): the CSV reader and the comment-safe form of a note.
#include "annotations.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace Zandrel {

const std::string AnnotationTable::empty_;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// An unsigned C-notation number (0x hex, 0b binary, leading 0 octal, else decimal) taken modulo
// 2^32; p is left after its last digit. Empty when no digit of the base follows a prefix.
std::optional<std::uint32_t> parse_address(const char*& p) {
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (digit_value(*p) >= static_cast<int>(base)) return std::nullopt;
    std::uint32_t value = 0;
    while (digit_value(*p) < static_cast<int>(base)) {
        value = value * base + static_cast<std::uint32_t>(digit_value(*p));
        ++p;
    }
    return value;
}

}  // namespace

bool AnnotationTable::load(const char* path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "r"), &std::fclose);
    if (!file) return false;
    // A longer line is read as several pieces, each handled as a line of its own.
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        buffer[std::strcspn(buffer, "\r\n")] = '\0';
        const char* p = buffer;
        while (is_blank(*p)) ++p;
        if (*p == '\0' || *p == '#') continue;
        const auto address = parse_address(p);
        if (!address || *p != ',') continue;
        ++p;
        while (is_blank(*p)) ++p;
        if (*p == '\0') continue;
        notes[*address] = note_comment_text(p);
    }
    return !notes.empty();
}

const std::string& AnnotationTable::lookup(std::uint32_t address) const {
    const auto it = notes.find(address);
    return it == notes.end() ? empty_ : it->second;
}

std::string note_comment_text(std::string_view note) {
    std::string safe;
    safe.reserve(note.size());
    for (std::size_t i = 0; i < note.size(); ++i) {
        const char c = note[i];
        const char next = i + 1 < note.size() ? note[i + 1] : '\0';
        if ((c == '*' && next == '/') || (c == '/' && next == '*')) {
            safe += c;
            safe += ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            safe += ' ';
        } else if (c == 0x7F) {
            safe += ' ';
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string note_comment_line(std::string_view indent, std::string_view note) {
    std::string line(indent);
    line += "/* [NOTE] ";
    line += note_comment_text(note);
    line += " */\n";
    return line;
}

}  // namespace Zandrel
