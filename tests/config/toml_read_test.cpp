// The UTF-8 door in front of the TOML library: the byte checker on its own, and every reader of
// the configuration library refusing a document with a stray byte by file and offset, before the
// TOML library could read past its buffer.
#include "toml_read.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "atomic_file.h"
#include "bios_config.h"
#include "game_config.h"
#include "game_options.h"
#include "settings_writer.h"
#include "temp_dir.h"
#include "user_settings.h"

namespace {

namespace fs = std::filesystem;
using ZandrelV4::first_invalid_utf8;

constexpr size_t k_valid = std::string::npos;

TEST(TomlRead, FirstInvalidUtf8Byte) {
    const struct {
        std::string bytes;
        size_t offset;
    } cases[] = {
        {"", k_valid},
        {"a = 'plain'", k_valid},
        {"a = '\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF'", k_valid},  // é € 😀 U+10FFFF
        {"a = '\x80'", 5},         // a continuation byte with no lead
        {"a = '\xC3'", 5},         // a lead byte followed by an ASCII quote
        {"\xC3", 0},               // a lead byte at the very end
        {"ab\xE2\x82", 2},         // a three-byte form cut short at the end
        {"\xC0\x80", 0},           // overlong NUL
        {"\xE0\x9F\xBF", 0},       // overlong three-byte form
        {"\xED\xA0\x80", 0},       // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", 0},   // above U+10FFFF
        {"x\xF5\x80\x80\x80", 1},  // a byte that never starts a sequence
        {"\xF0\x9F\x98", 0},       // four-byte form cut short
        {"\xFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(first_invalid_utf8(c.bytes), c.offset);
    }
}

// Brackets and braces deeper than the limit, found where the TOML library would recurse on
// them; brackets inside strings and comments do not count.
TEST(TomlRead, FirstTooDeepNesting) {
    const struct {
        std::string text;
        size_t offset;
    } cases[] = {
        {"a = [[[1]]]", k_valid},
        {"a = [[[[1]]]]", 7},
        {"a = {b = {c = {d = {e = 1}}}}", 19},
        {"[t]\n[[u]]\na = [[[1]]]", k_valid},
        {"a = '[[[[['", k_valid},
        {"a = \"[[\\\"[[[\"", k_valid},
        {"# [[[[[\nb = 1", k_valid},
        {"a = \"\"\"\n[[[[\n\"\"\"\nb = 1", k_valid},
        {"a = '''x'''''\nb = [[[[1]]]]", 21},
        {"a = \"open\nb = [[[[1]]]]", 17},  // a one-line string ends at the line feed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZandrelV4::first_too_deep_nesting(c.text, 3), c.offset);
    }
    const std::string deep = "a = " + std::string(100000, '[');
    try {
        ZandrelV4::parse_toml_text(deep, "deep.toml");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "deep.toml: nested deeper than 64 levels at byte 68");
    }
}

// The eight bytes a = '\x80' as each file the library reads: refused with the file and the
// offset of the stray byte. Before the check, the TOML library read past its buffer here.
// The TOML library reports a syntax error on several lines (the file, the line quoted, a caret,
// hints); a reader gives it as one line with the file, line and column of its first place.
TEST(TomlRead, SyntaxErrorsAreReportedOnOneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"this is [ not toml\n",
         "missing key-value separator `=` (doc.toml, line 1, column 5: should be `=`)"},
        {"a = 1\na = 2\n",
         "value (\"a\") already exists. (doc.toml, line 1, column 5: value already exists here)"},
        {"ok = 1\nx = [1,\n",
         "value having invalid format appeared in an array (doc.toml, line 2, column 5: array "
         "starts here)"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        try {
            ZandrelV4::parse_toml_text(text, "doc.toml");
            ADD_FAILURE() << "parsed";
        } catch (const toml::syntax_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_EQ(ZandrelV4::toml_error_one_line("first\n  second\n\n"), "first; second")
        << "a report of another shape keeps its text";
    // The game file's reader names the file before the report, which then leaves it out.
    zandrel_test::TempDir dir("zandrel-toml-syntax");
    const fs::path file = dir.write("game.toml", "this is [ not toml\n");
    try {
        ZandrelV4::load_game_config(file);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "TOML syntax error in " + file.string() +
                                             ": missing key-value separator `=` (line 1, "
                                             "column 5: should be `=`)");
    }
}

TEST(TomlRead, EveryReaderRefusesInvalidUtf8ByFileAndOffset) {
    const std::string bad = "a = '\x80'\n";
    ASSERT_EQ(bad.size(), 8u);
    struct Reader {
        const char* file;
        std::function<std::string(const fs::path&)> failure;  // the message the reader gives
    };
    const auto thrown = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };
    const Reader readers[] = {
        {"settings.toml",
         [](const fs::path& p) {
             const ZandrelV4::UserSettings s = ZandrelV4::load_user_settings(p);
             return s.parse_failed ? s.parse_error : std::string("not failed");
         }},
        {"game.toml",
         [&](const fs::path& p) { return thrown([&] { ZandrelV4::load_game_config(p); }); }},
        {"game_options.toml",
         [&](const fs::path& p) { return thrown([&] { ZandrelV4::load_game_options(p); }); }},
        {"SCPH1001.toml",
         [&](const fs::path& p) { return thrown([&] { ZandrelV4::load_bios_config(p); }); }},
        {"edited/game.toml",
         [](const fs::path& p) {
             std::string err;
             return ZandrelV4::upsert_game_toml_controller_bool(p, "multitap_analog", true, &err)
                        ? std::string("edited")
                        : err;
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.file);
        zandrel_test::TempDir dir("zandrel-toml-utf8");
        const fs::path file = dir.write(r.file, bad);
        const std::string message = r.failure(file);
        EXPECT_NE(message.find(file.string() + ": not valid UTF-8 at byte 5"), std::string::npos)
            << message;
        std::string now, err;
        ASSERT_EQ(ZandrelV4::read_file_bytes(file, now, err), ZandrelV4::FileReadStatus::ok) << err;
        EXPECT_EQ(now, bad) << "the file is never rewritten";
    }
}

}  // namespace
