// Recompiler patches: the same-site rule (KUSEG, KSEG0 and KSEG1 forms of one RAM address are
// one site), the merge conflict rules and the expected-word check.
#include "recompiler_patches.h"

#include <fmt/format.h>

#include <stdexcept>

namespace Zandrel {
namespace {

// Merges patch lists and writes their replacement words over an image or a single word. Addresses
// are compared after this mask removes the top three bits, so 0x80010000, 0xA0010000 and
// 0x00010000 name one site. A patch takes effect only where the expected word is found; otherwise
// it is skipped or throws, as the caller chooses.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;

bool same_site(std::uint32_t a, std::uint32_t b) {
    return (a & kPhysicalMask) == (b & kPhysicalMask);
}

[[noreturn]] void throw_conflict(const RecompilerPatch& d, const RecompilerPatch& s) {
    throw std::runtime_error(
        fmt::format("conflicting recompiler patches '{}' at 0x{:08X} and '{}' at 0x{:08X}", d.id,
                    d.address, s.id, s.address));
}

[[noreturn]] void throw_mismatch(const RecompilerPatch& p, std::uint32_t address,
                                 std::uint32_t found) {
    throw std::runtime_error(
        fmt::format("recompiler patch '{}' expected 0x{:08X} at 0x{:08X}, found 0x{:08X}; wrong "
                    "game revision or stale patch",
                    p.id, p.expected, address, found));
}

}  // namespace

// Each source entry is compared with the growing destination, so repeats and conflicts inside
// source are caught too. If a conflict throws, the entries appended before it remain.
void merge_recompiler_patches(std::vector<RecompilerPatch>& destination,
                              const std::vector<RecompilerPatch>& source) {
    for (const RecompilerPatch& s : source) {
        bool duplicate = false;
        for (const RecompilerPatch& d : destination) {
            if (same_site(d.address, s.address)) {
                // The address spelling may differ: an equal patch written in another segment is a
                // duplicate, and the first spelling is kept.
                if (d.id == s.id && d.expected == s.expected && d.replacement == s.replacement &&
                    d.note == s.note) {
                    duplicate = true;
                    break;
                }
                throw_conflict(d, s);
            }
            if (d.id == s.id) throw_conflict(d, s);
        }
        if (!duplicate) destination.push_back(s);
    }
}

void apply_recompiler_patches_to_executable(PS1Executable& exe,
                                            const std::vector<RecompilerPatch>& patches,
                                            bool tolerate_mismatch) {
    if (patches.empty()) return;
    const std::uint64_t lo = exe.header.load_address & kPhysicalMask;
    // The 64-bit sums cannot wrap, and the a + 4 test below also skips a site whose word would run
    // past the end of the text.
    const std::uint64_t hi = lo + exe.text.size();
    for (const RecompilerPatch& p : patches) {
        const std::uint64_t a = p.address & kPhysicalMask;
        if (a < lo || a + 4 > hi)
            continue;  // code of another image (an overlay, or the main program)
        std::uint8_t* bytes = exe.text.data() + (a - lo);
        const std::uint32_t found = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                    std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        // Patches apply in order, so a second patch on one site is checked against the first one's
        // replacement. A throw leaves earlier replacements written.
        if (found != p.expected) {
            if (tolerate_mismatch) continue;
            throw_mismatch(p, p.address, found);
        }
        // Stores the low byte first: 0x24020001 becomes 01 00 02 24.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(p.replacement >> (8 * i));
    }
}

// The first patch for the site decides the result; later ones for it are not consulted. A word
// with no patch comes back unchanged.
std::uint32_t apply_recompiler_patch(const std::vector<RecompilerPatch>& patches,
                                     std::uint32_t address, std::uint32_t word,
                                     bool tolerate_mismatch) {
    for (const RecompilerPatch& p : patches) {
        if (!same_site(p.address, address)) continue;
        if (p.expected == word) return p.replacement;
        if (tolerate_mismatch) return word;
        throw_mismatch(p, address, word);
    }
    return word;
}

}  // namespace Zandrel
