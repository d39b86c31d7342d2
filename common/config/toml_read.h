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

// The TOML library's report of a syntax error (a headline, then the file, the line and a caret
// under the place, and hints) as one line: the headline's message with the file, the line, the
// column and the caret's note of its first place, e.g. "missing key-value separator `=`
// (game.toml, line 1, column 5: should be `=`)". A report of another shape keeps its text, its
// lines joined by "; ".
std::string toml_error_one_line(const std::string& report);

// Parses text as the TOML document `name` (a path, shown in messages). Text that is not UTF-8
// throws std::runtime_error "<name>: not valid UTF-8 at byte <offset>", text nested deeper than
// kTomlMaxNesting "<name>: nested deeper than 64 levels at byte <offset>"; a syntax error throws
// the TOML library's toml::syntax_error with its report on one line (toml_error_one_line; a
// caller that names the file already drops "<name>, " with toml_error_in);
// everything else throws the TOML library's own errors.
toml::value parse_toml_text(const std::string& text, const std::string& name);

// A one-line report of parse_toml_text for a message that names the document already: the
// report without "<name>, " before its line.
std::string toml_error_in(const std::string& what, const std::string& name);

}  // namespace ZandrelV4
