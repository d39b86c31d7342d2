// Seeds file reader: line classification by keyword, the per-directive checks and their messages,
// the segment checks that keep every seed in the image's link segment, and the closing summary.
#include "seeds_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Zandrel {
namespace {

// Reads a text file of code addresses into SeedLists. read_seeds_file resets the lists, passes
// each line to SeedsReader::line and calls finish once at the end for the checks that need the
// whole file. A keyword at the start of a line selects its handler, and a line without one is a
// plain entry address. Handlers append to the shared lists and return false after printing an
// error, which stops the read. Window tests ignore the segment bits, so an address of this image
// written in another segment is recognised, then kept as a variant seed or refused in a directive.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
// The three segment bits, the exact complement of kPhysicalMask: segment | physical rebuilds an
// address.
constexpr std::uint32_t kSegmentMask = 0xE0000000;

enum class LineKind {
    ProducerRange,
    CrossCallAllow,
    RetainedAlias,
    HostedInterior,
    Interior,
    DispatchRoot,
    CallRoot,
    Entry
};

// Matched as a prefix of the line, without looking at the character after it.
struct Keyword {
    const char* text;
    LineKind kind;
};

// Checked in this order: "hosted_interior" must be tried before its suffix "interior".
constexpr Keyword kKeywords[] = {
    {"producer_range", LineKind::ProducerRange},
    {"cross_call_allow", LineKind::CrossCallAllow},
    {"retained_alias", LineKind::RetainedAlias},
    {"hosted_interior", LineKind::HostedInterior},
    {"interior", LineKind::Interior},
    {"dispatch_root", LineKind::DispatchRoot},
    {"call_root", LineKind::CallRoot},
};

// Also accepts a bare segment base, as finish passes: link segment 0 yields KUSEG.
const char* seed_segment_name(std::uint32_t address) {
    if (address < 0x20000000) return "KUSEG";
    switch (address & kSegmentMask) {
    case 0x80000000: return "KSEG0";
    case 0xA0000000: return "KSEG1";
    default: return "an unmapped segment";
    }
}

// Covers the kinds that entry_line handles; anything else is named "entry". The text is static, so
// a VariantSeed can keep the pointer.
const char* kind_text(LineKind kind) {
    switch (kind) {
    case LineKind::Interior: return "interior";
    case LineKind::DispatchRoot: return "dispatch_root";
    case LineKind::CallRoot: return "call_root";
    default: return "entry";
    }
}

// Stops at the first character that is not a hex digit, so text after the address is ignored, and
// a line with no number reads as 0. hosted_interior uses the strict parse_hex_u32 instead.
std::uint32_t read_hex_lenient(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16));
}

std::vector<std::string> split_blanks(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    while (in >> token) tokens.push_back(token);
    return tokens;
}

// Holds references to the image, options and lists, so all three must outlive the reader. One
// instance serves one file: line for each line in order, then finish.
class SeedsReader {
  public:
    SeedsReader(const PS1Executable& exe, const SeedsReadOptions& options, SeedLists& lists)
        : exe_(exe), options_(options), lists_(lists) {
        lo_ = exe.header.load_address;
        hi_ = exe.analysis_end();
        link_segment_ = lo_ & kSegmentMask;
    }

    bool line(const std::string& text);
    bool finish(const std::filesystem::path& path);

  private:
    bool entry_line(const std::string& text, LineKind kind, std::size_t skip);
    bool producer_range(const std::string& text);
    bool cross_call_allow(const std::string& text);
    bool hosted_interior(const std::string& text);
    bool check_directive_segment(const std::string& text, const std::vector<std::uint32_t>& values,
                                 bool last_is_end);

    // Physical window [lo, lo + bytes) of this image, whatever the segment bits.
    bool in_window(std::uint32_t address, std::uint32_t bytes) const {
        // One unsigned comparison checks both ends. With lo_ 0x80010000, address 0x8000FFFC gives
        // 0xFFFC - 0x10000, which wraps to 0xFFFFFFFC and falls outside any window of smaller
        // size.
        return ((address & kPhysicalMask) - (lo_ & kPhysicalMask)) < bytes;
    }
    // The XOR clears equal bits, so a result above the physical mask means the segment bits
    // differ: 0xA0010000 ^ 0x80010000 is 0x20000000.
    bool other_segment(std::uint32_t address) const { return (address ^ lo_) > kPhysicalMask; }
    // The same physical address written in the image's link segment.
    std::uint32_t home(std::uint32_t address) const {
        return link_segment_ | (address & kPhysicalMask);
    }

    template <typename... Args>
    bool error(fmt::format_string<Args...> format, Args&&... args) {
        // Returns false so that a handler can print its message and fail in a single return
        // statement.
        fmt::print(options_.err, format, std::forward<Args>(args)...);
        return false;
    }

    const PS1Executable& exe_;
    const SeedsReadOptions& options_;
    SeedLists& lists_;
    std::uint32_t lo_ = 0;
    std::uint32_t hi_ = 0;
    std::uint32_t link_segment_ = 0;
};

// True means carry on, which includes lines that were skipped; false means an error was printed
// and reading must stop.
bool SeedsReader::line(const std::string& text) {
    if (text.empty() || text[0] == '#') return true;
    for (const Keyword& k : kKeywords) {
        // A position of 0 is the only match accepted, so a keyword preceded by blanks is not
        // recognised.
        if (text.rfind(k.text, 0) != 0) continue;
        switch (k.kind) {
        case LineKind::ProducerRange: return producer_range(text);
        case LineKind::CrossCallAllow: return cross_call_allow(text);
        case LineKind::HostedInterior: return hosted_interior(text);
        case LineKind::RetainedAlias:
            fmt::print(options_.out,
                       "  ignoring legacy retained_alias; old host ranges are never reused: {}\n",
                       text);
            return true;
        default: return entry_line(text, k.kind, std::strlen(k.text));
        }
    }
    return entry_line(text, LineKind::Entry, 0);
}

// skip is the length of the keyword, so parsing starts at the address after it. The tests run from
// window to segment to kind, and each one settles where the seed goes.
bool SeedsReader::entry_line(const std::string& text, LineKind kind, std::size_t skip) {
    const std::uint32_t a = read_hex_lenient(text.c_str() + skip);
    // A seed outside the image is counted and not treated as an error; finish reports the total.
    if (!in_window(a, hi_ - lo_)) {
        ++lists_.outside_count;
        return true;
    }
    // The top two bits are 10 for both KSEG0 and KSEG1. So 0xA0010000 passes, while 0x40010000
    // masks to 0x40000000 and is refused, as is anything from 0xC0000000 up.
    if (a > kPhysicalMask && (a & 0xC0000000) != 0x80000000)
        return error(
            "ERROR: seed 0x{:08X} is in segment 0x{:08X}, which does not map physical memory (only "
            "KUSEG "
            "below 0x20000000, KSEG0 and KSEG1 do), so it names no code of this image and cannot "
            "ask for a "
            "segment variant (docs/SEGMENT_AWARE_CODE.md §5.4). The image's bytes at that physical "
            "address "
            "are 0x{:08X} in its link segment.\n",
            a, a & kSegmentMask, home(a));
    // Must precede the kind tests, or an address in a foreign segment would enter the home lists.
    // The kind survives only as text in the variant record.
    if (other_segment(a)) {
        lists_.variant_seeds.push_back({a, kind_text(kind)});
        return true;
    }
    if (kind == LineKind::Interior) {
        lists_.interior_seeds.push_back(a);
        return true;
    }
    // Dispatch and call roots are recorded in their own set in addition to the two lists below, so
    // they are ordinary entries as well.
    if (kind == LineKind::DispatchRoot)
        lists_.dispatch_roots.insert(a);
    else if (kind == LineKind::CallRoot)
        lists_.call_roots.insert(a);
    lists_.extra_entries.push_back(a);
    lists_.roots.push_back(a);
    return true;
}

// Refuses a directive if any of its values lies in this image but in another segment, and prints
// the line's addresses rewritten. Values outside the image pass, leaving the caller's range check
// to judge them.
bool SeedsReader::check_directive_segment(const std::string& text,
                                          const std::vector<std::uint32_t>& values,
                                          bool last_is_end) {
    const std::uint32_t text_size = exe_.header.text_size;
    std::vector<bool> in_image(values.size(), false);
    bool misplaced = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t v = values[i];
        if (last_is_end && i + 1 == values.size()) {
            // An end of 0 has no byte before it; subtracting would wrap to 0xFFFFFFFF.
            if (v == 0) continue;
            // For an image of 0x1000 bytes at 0x80010000, the end 0xA0011000 becomes 0xA0010FFF,
            // which is inside and in the wrong segment. Unadjusted, it would count as outside and
            // escape the check.
            v -= 1;  // an exclusive end names the byte before it
        }
        in_image[i] = in_window(v, text_size);
        misplaced = misplaced || (in_image[i] && other_segment(v));
    }
    if (!misplaced) return true;
    std::string rewritten;
    for (std::size_t i = 0; i < values.size(); ++i)
        rewritten += fmt::format(" 0x{:08X}", in_image[i] ? home(values[i]) : values[i]);
    return error(
        "ERROR: seeds directive names this image's bytes in another segment than its link segment "
        "0x{:08X} (docs/SEGMENT_AWARE_CODE.md §5.3): {}\n  write its addresses as:{}\n",
        link_segment_, text, rewritten);
}

// Accepts a half-open range [l, h) within the analysed image. Extra tokens are ignored, and
// overlaps are left to finish, since ranges may come in any order.
bool SeedsReader::producer_range(const std::string& text) {
    const std::vector<std::string> tokens = split_blanks(text);
    if (tokens.size() >= 3) {
        const std::uint32_t l = read_hex_lenient(tokens[1].c_str());
        const std::uint32_t h = read_hex_lenient(tokens[2].c_str());
        // Runs before the bounds test so that an address in the wrong segment gets the message
        // with the corrected spelling and not the general one.
        if (!check_directive_segment(text, {l, h}, true)) return false;
        if (l < h && l >= lo_ && h <= hi_) {
            lists_.producer_ranges.emplace_back(l, h);
            return true;
        }
    }
    return error("ERROR: invalid producer_range: {}\n", text);
}

// Checks only that the address is in the image. Whether a producer range covers it is decided in
// finish, because that range may appear later in the file.
bool SeedsReader::cross_call_allow(const std::string& text) {
    const std::uint32_t v = read_hex_lenient(text.c_str() + std::strlen("cross_call_allow"));
    if (!check_directive_segment(text, {v}, false)) return false;
    if (v < lo_ || v >= hi_) return error("ERROR: invalid cross_call_allow: {}\n", text);
    lists_.cross_call_allows.insert(v);
    return true;
}

// Stricter than the other directives: exactly three tokens, and both numbers must parse
// completely.
bool SeedsReader::hosted_interior(const std::string& text) {
    const std::vector<std::string> tokens = split_blanks(text);
    std::uint32_t t = 0;
    std::uint32_t h = 0;
    if (tokens.size() != 3 || tokens[0] != "hosted_interior" || !parse_hex_u32(tokens[1], t) ||
        !parse_hex_u32(tokens[2], h))
        return error("ERROR: invalid hosted_interior: {}\n", text);
    if (!check_directive_segment(text, {t, h}, false)) return false;
    // Both addresses must be word-aligned, inside [lo_, hi_) and different; taking the smaller one
    // checks the lower bound for both.
    if (t % 4 != 0 || h % 4 != 0 || std::min(t, h) < lo_ || t == h || t >= hi_ || h >= hi_)
        return error("ERROR: invalid hosted_interior: {}\n", text);
    // emplace leaves an existing entry alone, so repeating the same pair is harmless while a
    // second host for one target is an error.
    const auto [it, added] = lists_.hosted_interiors.emplace(t, h);
    if (!added && it->second != h)
        return error("ERROR: conflicting hosted_interior hosts for 0x{:08X}\n", t);
    lists_.hosts.insert(h);
    // Checked after insertion, so exactly the maximum is still allowed. Several targets may share
    // a host, hence the separate limits.
    if (lists_.hosted_interiors.size() > kMaxHostedInteriorTargets ||
        lists_.hosts.size() > kMaxHostedInteriorHosts)
        return error("ERROR: hosted_interior capacity exceeded (targets {} / {}, hosts {} / {})\n",
                     lists_.hosted_interiors.size(), kMaxHostedInteriorTargets, lists_.hosts.size(),
                     kMaxHostedInteriorHosts);
    return true;
}

// Call once, after the last line. It sorts the producer ranges in place, and its summary is
// printed only if the checks pass.
bool SeedsReader::finish(const std::filesystem::path& path) {
    auto& ranges = lists_.producer_ranges;
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            return error("ERROR: overlapping producer_range entries\n");
    for (std::uint32_t v : lists_.cross_call_allows) {
        const bool inside = std::any_of(ranges.begin(), ranges.end(), [v](const auto& r) {
            return r.first <= v && v < r.second;
        });
        if (!inside)
            return error("ERROR: cross_call_allow 0x{:08X} is outside producer ranges\n", v);
    }

    // Dispatch and call roots are already in extra_entries, so adding their sets would count them
    // twice. Variant seeds are left out and reported separately below.
    const std::size_t total =
        lists_.extra_entries.size() + lists_.interior_seeds.size() + lists_.hosted_interiors.size();
    fmt::print(options_.out,
               "Loaded {} extra function addresses ({} interior, {} hosted-interior, {} "
               "dispatch-root, {} call-root, "
               "{} producer ranges, {} cross-call allows) from {}\n",
               total, lists_.interior_seeds.size(), lists_.hosted_interiors.size(),
               lists_.dispatch_roots.size(), lists_.call_roots.size(), ranges.size(),
               lists_.cross_call_allows.size(), path.string());
    if (lists_.outside_count > 0)
        fmt::print(options_.out,
                   "  {} seed(s) lie outside this image (0x{:08X}-0x{:08X}) and were not used\n",
                   lists_.outside_count, lo_, hi_);
    // Variant seeds do not fail the read; the overlay option only changes which notice is printed
    // before the list.
    if (!lists_.variant_seeds.empty()) {
        const char* link_name = seed_segment_name(link_segment_);
        if (options_.overlay)
            fmt::print(options_.out,
                       "WARNING: {} seed(s) name this image's bytes in another segment than its "
                       "link segment {}. "
                       "Overlay compiles have no segment variants yet (docs/SEGMENT_AWARE_CODE.md "
                       "§5.7): nothing is "
                       "compiled for them.\n",
                       lists_.variant_seeds.size(), link_name);
        else
            fmt::print(options_.out,
                       "{} seed(s) name this image's bytes in another segment than its link "
                       "segment {}. Each asks "
                       "for a segment variant (docs/SEGMENT_AWARE_CODE.md §5.4), compiled after "
                       "the home compile. A "
                       "seed for the image's own code is written in {}.\n",
                       lists_.variant_seeds.size(), link_name, link_name);
        for (const VariantSeed& seed : lists_.variant_seeds)
            fmt::print(
                options_.out, "  variant seed 0x{:08X} ({}, {}): home PC would be 0x{:08X}\n",
                seed.address, seed.kind, seed_segment_name(seed.address), home(seed.address));
    }
    return true;
}

}  // namespace

// Accepts a token only if strtoull consumes all of it and the value fits in 32 bits; "0x" alone
// fails because parsing stops at the x. value is untouched on failure.
bool parse_hex_u32(const std::string& token, std::uint32_t& value) {
    if (token.empty()) return false;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(token.c_str(), &end, 16);
    if (errno != 0 || end != token.c_str() + token.size() || v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// The executable's entry point is a root even when no seeds file can be read.
SeedLists initial_seed_lists(const PS1Executable& exe) {
    SeedLists lists;
    lists.roots.push_back(exe.header.entry_pc);
    return lists;
}

// Discards whatever lists held before. After a false return they may be partly filled, since lines
// are stored as they are read.
bool read_seeds_file(const std::filesystem::path& path, const PS1Executable& exe,
                     const SeedsReadOptions& options, SeedLists& lists) {
    lists = initial_seed_lists(exe);
    std::error_code ec;
    std::ifstream in;
    // Some platforms let a directory be opened as a stream and fail only on reading. Testing first
    // turns this into an ordinary open failure, with EISDIR supplying the message text.
    if (!std::filesystem::is_directory(path, ec))
        in.open(path);
    else
        errno = EISDIR;
    if (!in.is_open()) {
        if (options.required) {
            // The project names this file; running on without its seeds would compile the wrong set
            // of functions without telling anyone.
            fmt::print(options.err, "ERROR: Cannot open seeds file named by game.toml: {} ({})\n",
                       path.string(), std::strerror(errno));
            return false;
        }
        fmt::print(options.out, "WARNING: Cannot open extra-funcs file: {}\n", path.string());
        return true;
    }
    SeedsReader reader(exe, options, lists);
    std::string text;
    while (std::getline(in, text)) {
        if (!reader.line(text)) return false;
    }
    // getline ends the loop on a read error just as at the end of the file; without this test a
    // partly read file would pass as complete.
    if (in.bad()) {
        fmt::print(options.err, "ERROR: Cannot read seeds file: {}\n", path.string());
        return false;
    }
    return reader.finish(path);
}

}  // namespace Zandrel
