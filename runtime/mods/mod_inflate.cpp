// Raw DEFLATE (stored, fixed and dynamic Huffman blocks). Codes are read bit by bit against the
// per-length counts instead of lookup tables: archives are small and installed once.
#include "mod_inflate.h"

#include <array>

namespace ZandrelV4 {

namespace {

// The stream sends the lengths of the code-length code in this sequence, with the seldom used ones
// last, so an encoder can leave off the tail.
constexpr std::array<uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol minus 257; the extra bits read from the stream are added to the base. Symbol
// 266 is index 9: base 13 with one extra bit, so length 13 or 14.
constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol in the same way: symbol 4 has base 5 and one extra bit, so distance 5
// or 6.
constexpr std::array<uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bit reader over the input range, which it does not own. Bytes enter the buffer above the bits
// still waiting, and between calls fewer than 8 bits are left over.
struct DeflateBits {
  const uint8_t* next;
  const uint8_t* end;
  uint64_t buffer = 0;
  int count = 0;

  // Up to 32 bits, least significant first.
  bool read(int bits, unsigned& value) {
    // Bytes are fetched only when needed, so a 32-bit read holds at most 39 bits and the 64-bit
    // buffer cannot overflow. A request for 0 bits consumes nothing and yields 0, which the
    // symbols without extra bits rely on.
    while (count < bits) {
      if (next == end) return false;
      buffer |= static_cast<uint64_t>(*next++) << count;
      count += 8;
    }
    value = static_cast<unsigned>(buffer & ((uint64_t{1} << bits) - 1));
    buffer >>= bits;
    count -= bits;
    return true;
  }

  void align_to_byte() {
    // Drops the unread rest of the current byte; whole bytes, if there were some, would stay in
    // the buffer.
    const int drop = count % 8;
    buffer >>= drop;
    count -= drop;
  }
};

// Canonical code: `counts` holds the number of codes of each length, `symbols` the used symbols by
// length and then by value. The codes themselves are implied by that order and never stored.
struct DeflateHuffman {
  std::array<uint16_t, 16> counts{};
  std::vector<uint16_t> symbols;
};

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
  code.counts.fill(0);
  code.symbols.clear();
  for (uint8_t len : lengths) {
    if (len > 15) return false;
    ++code.counts[len];
  }
  if (code.counts[0] == lengths.size()) return false;
  // `left` counts the codes still free at each length. Lengths 1, 2, 2 go 1, then 2-1=1, then
  // 2-2=0, a full set; three codes of length 1 give 2-3=-1 and are refused.
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= code.counts[len];
    if (left < 0) return false;  // over-subscribed; an incomplete set is accepted
  }
  // Lengths {2, 1, 2} give the symbol list 1, 0, 2, standing for the codes 0, 10 and 11.
  for (int len = 1; len <= 15; ++len)
    for (size_t sym = 0; sym < lengths.size(); ++sym)
      if (lengths[sym] == len) code.symbols.push_back(static_cast<uint16_t>(sym));
  return true;
}

// With that list, the bits 1 and 0 decode so: after one bit, value 1 is not below the single code
// of length 1, so index becomes 1 and first and value become 2. The next bit leaves value 2,
// offset 0, and symbols[1] is symbol 0.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t& symbol) {
  int value = 0;  // code read so far
  int first = 0;  // first code of the current length
  int index = 0;  // index of that first code in the symbol list
  for (int len = 1; len <= 15; ++len) {
    unsigned bit = 0;
    if (!bits.read(1, bit)) return false;
    value |= static_cast<int>(bit);
    const int count = code.counts[len];
    if (value - first < count) {
      const size_t at = static_cast<size_t>(index + value - first);
      if (at >= code.symbols.size()) return false;
      symbol = code.symbols[at];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  // Reached when 15 bits match no code, which an incomplete set makes possible.
  return false;
}

// Decodes until the end-of-block symbol 256. `out` carries over from earlier blocks, so a match
// may reach back into them.
bool inflate_codes(DeflateBits& bits, const DeflateHuffman& lit, const DeflateHuffman& dist,
                   size_t limit, std::vector<uint8_t>& out) {
  for (;;) {
    uint16_t sym = 0;
    if (!decode_symbol(bits, lit, sym)) return false;
    if (sym < 256) {
      if (out.size() >= limit) return false;
      out.push_back(static_cast<uint8_t>(sym));
      continue;
    }
    if (sym == 256) return true;
    sym = static_cast<uint16_t>(sym - 257);
    // The fixed code also assigns codes to symbols 286 and 287, which have no length entry.
    if (sym >= length_base.size()) return false;
    unsigned extra = 0;
    if (!bits.read(length_extra[sym], extra)) return false;
    const size_t length = length_base[sym] + extra;
    uint16_t dsym = 0;
    if (!decode_symbol(bits, dist, dsym) || dsym >= distance_base.size()) return false;
    if (!bits.read(distance_extra[dsym], extra)) return false;
    const size_t distance = distance_base[dsym] + extra;
    // `out` never exceeds `limit`, so the subtraction cannot wrap. A distance beyond the bytes
    // produced so far would read before the start.
    if (distance > out.size() || length > limit - out.size()) return false;
    // Copying byte by byte matters when the match overlaps its own output: distance 1 with length
    // 5 repeats the last byte five times.
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
}

bool inflate_stored(DeflateBits& bits, size_t limit, std::vector<uint8_t>& out) {
  bits.align_to_byte();
  unsigned len = 0, nlen = 0;
  // The length comes twice, the second time with its bits inverted: 5 is followed by 0xFFFA.
  if (!bits.read(16, len) || !bits.read(16, nlen) || (len ^ 0xFFFFu) != nlen) return false;
  if (len > limit - out.size()) return false;
  for (unsigned i = 0; i < len; ++i) {
    unsigned byte = 0;
    if (!bits.read(8, byte)) return false;
    out.push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

// All 288 literal lengths and 32 distance lengths are needed to make the sets complete, although
// the highest symbols are refused on decoding.
bool fixed_codes(DeflateHuffman& lit, DeflateHuffman& dist) {
  std::vector<uint8_t> lengths(288);
  for (size_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return build_huffman(lengths, lit) && build_huffman(std::vector<uint8_t>(32, 5), dist);
}

bool dynamic_codes(DeflateBits& bits, DeflateHuffman& lit, DeflateHuffman& dist) {
  unsigned hlit = 0, hdist = 0, hclen = 0;
  if (!bits.read(5, hlit) || !bits.read(5, hdist) || !bits.read(4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  std::vector<uint8_t> cl_lengths(19, 0);
  // Lengths that are not sent stay 0, meaning the symbol is unused.
  for (unsigned i = 0; i < hclen; ++i) {
    unsigned v = 0;
    if (!bits.read(3, v)) return false;
    cl_lengths[order[i]] = static_cast<uint8_t>(v);
  }
  DeflateHuffman cl;
  if (!build_huffman(cl_lengths, cl)) return false;
  // Literal and distance lengths form one sequence, because a repeat may run across the border
  // between them. They are split only afterwards.
  std::vector<uint8_t> lengths;
  const size_t total = hlit + hdist;
  lengths.reserve(total);
  while (lengths.size() < total) {
    uint16_t sym = 0;
    if (!decode_symbol(bits, cl, sym)) return false;
    if (sym < 16) {
      lengths.push_back(static_cast<uint8_t>(sym));
      continue;
    }
    unsigned extra = 0;
    uint8_t value = 0;
    size_t repeat = 0;
    if (sym == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. 17 and 18
      // write runs of zeros: 17 with extra value 2 gives five.
      if (lengths.empty() || !bits.read(2, extra)) return false;
      value = lengths.back();
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!bits.read(3, extra)) return false;
      repeat = 3 + extra;
    } else if (sym == 18) {
      if (!bits.read(7, extra)) return false;
      repeat = 11 + extra;
    } else {
      return false;
    }
    // A run may not pass the total, so the loop ends with exactly hlit + hdist lengths and the
    // split below is exact.
    if (repeat > total - lengths.size()) return false;
    lengths.insert(lengths.end(), repeat, value);
  }
  const std::vector<uint8_t> lit_lengths(lengths.begin(), lengths.begin() + hlit);
  const std::vector<uint8_t> dist_lengths(lengths.begin() + hlit, lengths.end());
  return build_huffman(lit_lengths, lit) && build_huffman(dist_lengths, dist);
}

}  // namespace

// `expected_size` is reserved up front and is also the output limit, so the caller must have
// bounded it. On failure `out` may hold part of the data.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size,
                     std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(expected_size);
  DeflateBits bits{data, data + size};
  unsigned final_block = 0;
  // One bit reader serves all blocks, since a block can begin in the middle of a byte.
  do {
    unsigned type = 0;
    if (!bits.read(1, final_block) || !bits.read(2, type)) return false;
    if (type == 0) {
      if (!inflate_stored(bits, expected_size, out)) return false;
    } else if (type == 1 || type == 2) {
      DeflateHuffman lit, dist;
      if (!(type == 1 ? fixed_codes(lit, dist) : dynamic_codes(bits, lit, dist))) return false;
      if (!inflate_codes(bits, lit, dist, expected_size, out)) return false;
    } else {
      return false;
    }
  } while (!final_block);
  return out.size() == expected_size;
}

}  // namespace ZandrelV4
