// seeds.json reader and the segment-variant split. The reader finds keys by plain text search
// from the address value onwards, bounded by the element's closing brace; files written for it
// keep "address" first in every element.
#include "bios_seeds.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace ZandrelV4 {

namespace {

constexpr std::size_t npos = std::string::npos;

// The quoted value after key_pos: the text between the first two double quotes after the next
// colon. False when any part is missing.
bool quoted_value_after(const std::string& text, std::size_t key_pos, std::size_t& open,
                        std::size_t& close) {
    const std::size_t colon = text.find(':', key_pos);
    if (colon == npos) return false;
    open = text.find('"', colon + 1);
    if (open == npos) return false;
    close = text.find('"', open + 1);
    return close != npos;
}

// Label or rationale of the element whose address value closes at from; empty when the key
// lies past the element's closing brace or its value is incomplete.
std::string optional_field(const std::string& text, std::size_t from, const char* quoted_key) {
    const std::size_t key = text.find(quoted_key, from);
    if (key == npos) return {};
    const std::size_t brace = text.find('}', from);
    if (brace != npos && key >= brace) return {};
    std::size_t open = 0, close = 0;
    if (!quoted_value_after(text, key, open, close)) return {};
    return text.substr(open + 1, close - open - 1);
}

// Base-16 conversion kept to the low 32 bits. std::stoul (64-bit unsigned long here) throws
// invalid_argument("stoul") for a text without digits and out_of_range("stoul") beyond 64 bits;
// those texts are what the run reports.
uint32_t parse_hex_address(const std::string& text) {
    static_assert(sizeof(unsigned long) == 8, "seed addresses are converted through 64 bits");
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16) & 0xFFFFFFFFul);
}

}  // namespace

std::vector<Seed> load_seeds(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot open seed file: {}", path.string()));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::size_t key = text.find("\"seeds\"");
    if (key == npos)
        throw std::runtime_error(fmt::format("no \"seeds\" key found in {}", path.string()));
    const std::size_t open = text.find('[', key);
    if (open == npos)
        throw std::runtime_error(fmt::format("no \"seeds\" array found in {}", path.string()));

    std::size_t close = npos;
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']') {
            if (depth == 1) {
                close = i;
                break;
            }
            --depth;
        }
    }
    const std::string array =
        close == npos ? text.substr(open, 1) : text.substr(open, close - open + 1);

    std::vector<Seed> seeds;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t addr_key = array.find("\"address\"", pos);
        if (addr_key == npos) break;
        std::size_t value_open = 0, value_close = 0;
        if (!quoted_value_after(array, addr_key, value_open, value_close)) break;
        Seed seed;
        const std::string address_text = array.substr(value_open + 1, value_close - value_open - 1);
        seed.label = optional_field(array, value_close, "\"label\"");
        seed.rationale = optional_field(array, value_close, "\"rationale\"");
        seed.address = parse_hex_address(address_text);
        seeds.push_back(std::move(seed));
        pos = value_close + 1;
    }
    if (seeds.empty()) throw std::runtime_error(fmt::format("no seeds found in {}", path.string()));
    return seeds;
}

std::vector<BiosSegmentVariantSeed> split_segment_variant_seeds(std::vector<Seed>& seeds,
                                                                const BiosAddressModel& model) {
    std::vector<BiosSegmentVariantSeed> variants;
    std::vector<Seed> kept;
    kept.reserve(seeds.size());
    for (Seed& seed : seeds) {
        const uint32_t s = seed.address;
        const uint32_t phys = s & 0x1FFFFFFFu;
        const uint32_t segment = s & 0xE0000000u;
        const BiosAddrCopy* claim = nullptr;
        uint32_t diff = 0;
        for (const BiosAddrCopy& w : model.copies) {
            const uint32_t base_phys = w.runtime_base & 0x1FFFFFFFu;
            const uint32_t d = phys - base_phys;
            // The same bytes under the window's own segment are plain code of the window.
            if (phys >= base_phys && d < w.rom_hi - w.rom_lo &&
                segment != (w.runtime_base & 0xE0000000u)) {
                claim = &w;
                diff = d;
                break;
            }
        }
        if (!claim) {
            kept.push_back(std::move(seed));
            continue;
        }
        const bool maps_physical = s <= 0x1FFFFFFFu || (s & 0xC0000000u) == 0x80000000u;
        if (!maps_physical)
            throw std::runtime_error(fmt::format(
                "seed 0x{:08X} ({}) is in segment 0x{:08X}, which does not map physical memory "
                "(only KUSEG below 0x20000000, KSEG0 and KSEG1 do), so it cannot ask for a "
                "segment variant of the '{}' window (docs/SEGMENT_AWARE_CODE.md §5.4); that "
                "window runs its bytes at 0x{:08X}",
                s, seed.label, segment, claim->name, claim->runtime_base + diff));
        variants.push_back({s, (diff + claim->rom_lo) | 0xA0000000u, seed.label});
    }
    seeds = std::move(kept);
    return variants;
}

}  // namespace ZandrelV4
