// CRC-32 tables and the slice-by-8 register update behind psx_crc32.h. The tables are built at
// compile time, so concurrent first use from the main, overlay-worker and job threads is safe.
#include "psx_crc32.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

using ByteTable = std::array<uint32_t, 256>;
using SliceTables = std::array<ByteTable, 8>;

constexpr ByteTable make_byte_table() {
    ByteTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1u) ? kPolynomial : 0u);
        t[i] = r;
    }
    return t;
}

constexpr ByteTable s_table = make_byte_table();

// Table k advances a byte that still has k more bytes to pass through the register.
constexpr SliceTables make_slice_tables() {
    SliceTables t{};
    t[0] = s_table;
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ s_table[t[k - 1][i] & 0xFFu];
    return t;
}

constexpr SliceTables s_table8 = make_slice_tables();

static_assert(s_table[1] == 0x77073096u, "reflected CRC-32 byte table");

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    if (data == nullptr || length == 0) return crc;
    const auto* p = static_cast<const uint8_t*>(data);
    while (length >= 8) {
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                   uint32_t(p[3]) << 24);
        crc = s_table8[7][lo & 0xFFu] ^ s_table8[6][(lo >> 8) & 0xFFu] ^
              s_table8[5][(lo >> 16) & 0xFFu] ^ s_table8[4][lo >> 24] ^ s_table8[3][p[4]] ^
              s_table8[2][p[5]] ^ s_table8[1][p[6]] ^ s_table8[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFFu];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
