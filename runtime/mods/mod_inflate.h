// Raw DEFLATE decoding for the package installer: no compression library is linked, and the
// output never grows past the size the archive declared for the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZandrelV4 {

// Decodes one raw DEFLATE stream into `out`; true only when the final block ends with exactly
// `expected_size` bytes produced. Bytes after the final block are ignored.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size,
                     std::vector<uint8_t>& out);

}  // namespace ZandrelV4
