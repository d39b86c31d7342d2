// The pack's metadata file (halvex-toolchain.json) read without touching the filesystem, so the
// reader can be fed any bytes.
#pragma once

#include <cstddef>
#include <string>

// The longest version a pack may carry.
constexpr size_t kPackVersionMax = 63;

// The top-level "version" string of the metadata text, or "" when there is none that reads as a
// plain name (1..kPackVersionMax letters, digits, '.', '-', '_' or '+', the first a letter or
// digit): anything else (a control character, a quote, a slash, an overlong name) leaves the pack
// without a version rather than reaching a folder name or the screen.
std::string ch_parse_pack_version(const char* text, size_t size);
