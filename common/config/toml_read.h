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

// Deepest nesting of arrays and inline tables the TOML library is handed: it parses them by
// recursion, and a few thousand brackets in a row overflow the stack.
inline constexpr int kTomlMaxNesting = 64;

// Offset of the bracket or brace that opens a level deeper than max_depth (strings and comments
// are skipped as TOML reads them); npos when there is none.
size_t first_too_deep_nesting(std::string_view text, int max_depth);

// Parses text as the TOML document `name` (a path, shown in messages). Text that is not UTF-8
// throws std::runtime_error "<name>: not valid UTF-8 at byte <offset>", text nested deeper than
// kTomlMaxNesting "<name>: nested deeper than 64 levels at byte <offset>"; everything else throws
// the TOML library's own errors.
toml::value parse_toml_text(const std::string& text, const std::string& name);

}  // namespace ZandrelV4
