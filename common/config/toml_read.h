// The one door through which every TOML document of the configuration library is parsed
// (game.toml, settings.toml, game_options.toml, BIOS profiles and the documents an edit compares):
// the bytes are checked to be UTF-8 before the TOML library sees them, since its string scanners
// step past the end of the buffer on a stray lead or continuation byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace ZandrelV4 {

// Offset of the first byte that is not part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed); npos when every byte is.
size_t first_invalid_utf8(std::string_view bytes);

// Parses text as the TOML document `name` (a path, shown in messages). Text that is not UTF-8
// throws std::runtime_error "<name>: not valid UTF-8 at byte <offset>"; everything else throws
// the TOML library's own errors.
toml::value parse_toml_text(const std::string& text, const std::string& name);

}  // namespace ZandrelV4
