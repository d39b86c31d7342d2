// A small strict JSON reader for tests that check the reports the program writes: parses into a
// tree of values and fails (returns false) on anything RFC 8259 does not allow: syntax errors,
// trailing text, bad escapes, malformed numbers, raw control characters and text that is not
// UTF-8. \u escapes are decoded to UTF-8 (a lone surrogate becomes U+FFFD).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace mini_json {

// Turns JSON text into a tree of values by recursive descent. One position moves through the text:
// the dispatcher looks at the next character, hands over to the routine for that kind of value,
// and calls itself for array items and object members. Each routine leaves the position just after
// what it accepted, and a false return is passed straight up, ending the parse. The finished tree
// owns copies of its strings, so it does not depend on the input text afterwards, and lookups by
// key scan an object's members in order.
struct Member;

struct Value {
    // Tells which of the fields below carry meaning; the others keep their defaults. A
    // default-built value is Null.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;  // String value, or the number's literal text
    std::vector<Value> items;
    // Kept in text order, with repeated keys stored as separate entries.
    std::vector<Member> members;

    // Null when the key is absent or this value is not an object. The pointer goes into members,
    // so changing that vector can invalidate it.
    const Value* get(const std::string& key) const;
    const Value& operator[](const std::string& key) const;
};

// An object member, named apart from std::pair: libstdc++'s pair of a still incomplete Value
// does not compile under clang.
struct Member {
    std::string first;
    Value second;
};

// Defined after Member because the loop needs the complete type. With repeated keys the first one
// wins: {"a":1,"a":2} gives 1 for "a".
inline const Value* Value::get(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// An absent key yields a shared Null value, so chained lookups such as v["a"]["b"] work even when
// "a" is missing. An explicit null looks the same here; get() tells them apart.
inline const Value& Value::operator[](const std::string& key) const {
    static const Value missing;
    const Value* v = get(key);
    return v ? *v : missing;
}

class Parser {
  public:
    // Holds a reference, not a copy: the text must outlive the parser.
    explicit Parser(const std::string& text) : s_(text) {}
    // Expects a fresh out, because items and members are appended to what it holds. After a false
    // return it may be partly filled.
    bool parse(Value& out) {
        skip();
        if (!value(out, 0)) return false;
        skip();
        // Anything left after the value and its trailing whitespace makes the parse fail.
        return pos_ == s_.size();
    }

  private:
    // Bounds the recursion of value(). The outermost value has depth 0, so 257 nested arrays are
    // accepted and a 258th is refused.
    static constexpr int kMaxDepth = 256;
    const std::string& s_;
    size_t pos_ = 0;

    // Reads past the end give 0, which no grammar check accepts, so callers can look ahead without
    // testing the length first.
    unsigned char at(size_t i) const { return i < s_.size() ? (unsigned char)s_[i] : 0; }
    bool more() const { return pos_ < s_.size(); }
    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    void skip() {
        while (more() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Moves only on a full match, so a failed try leaves the position for the next candidate.
    bool lit(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }
    static void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    // The position advances only once all four digits are valid.
    bool hex4(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = at(pos_ + i);
            uint32_t d;
            if (digit(c))
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * 16 + d;
        }
        pos_ += 4;
        return true;
    }
    // Length of the well-formed UTF-8 sequence at pos_, 0 when there is none.
    size_t utf8_length() const {
        const unsigned char c = at(pos_);
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {  // no overlong forms, no surrogates
            n = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {  // nothing past U+10FFFF
            n = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return 0;
        }
        // The second byte has the narrowed range: E0 80 80 (overlong) fails because 80 is below
        // A0, and ED A0 80 (a surrogate) because A0 is above 9F. A sequence cut off by the end of
        // the text reads 0 here and fails too.
        if (at(pos_ + 1) < lo || at(pos_ + 1) > hi) return 0;
        for (size_t i = 2; i < n; ++i)
            if (at(pos_ + i) < 0x80 || at(pos_ + i) > 0xBF) return 0;
        return n;
    }
    bool string(std::string& out) {
        if (at(pos_) != '"') return false;
        ++pos_;
        while (more()) {
            const unsigned char c = at(pos_);
            if (c == '"') return ++pos_, true;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const size_t n = utf8_length();
                if (n == 0) return false;
                out.append(s_, pos_, n);
                pos_ += n;
                continue;
            }
            ++pos_;
            if (c != '\\') {
                out += (char)c;
                continue;
            }
            const unsigned char e = at(pos_++);
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF && at(pos_) == '\\' && at(pos_ + 1) == 'u') {
                    const size_t back = pos_;
                    pos_ += 2;
                    uint32_t lo;
                    if (!hex4(lo)) return false;
                    if (lo >= 0xDC00 && lo <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    else
                        pos_ = back;
                }
                put_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number(Value& v) {
        const size_t start = pos_;
        if (at(pos_) == '-') ++pos_;
        // A leading zero ends the integer part, so "01" stops after the 0 and the caller fails on
        // the leftover 1.
        if (at(pos_) == '0') {
            ++pos_;
        } else if (digit(at(pos_))) {
            while (digit(at(pos_))) ++pos_;
        } else {
            return false;
        }
        if (at(pos_) == '.') {
            ++pos_;
            if (!digit(at(pos_))) return false;
            while (digit(at(pos_))) ++pos_;
        }
        if (at(pos_) == 'e' || at(pos_) == 'E') {
            ++pos_;
            if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
            if (!digit(at(pos_))) return false;
            while (digit(at(pos_))) ++pos_;
        }
        v.kind = Value::Number;
        v.str = s_.substr(start, pos_ - start);
        // The text has already passed the grammar, so strtod's extras such as hex or "inf" never
        // reach it. A number too large for a double still succeeds, as infinity; str keeps the
        // exact digits.
        v.num = std::strtod(v.str.c_str(), nullptr);
        return true;
    }
    bool value(Value& v, int depth) {
        if (!more() || depth > kMaxDepth) return false;
        const char c = s_[pos_];
        if (c == '{') {
            v.kind = Value::Object;
            ++pos_;
            skip();
            // Only an empty object may close here. After a comma the loop demands another key, so
            // {"a":1,} fails.
            if (at(pos_) == '}') return ++pos_, true;
            for (;;) {
                skip();
                std::string key;
                if (!string(key)) return false;
                skip();
                if (at(pos_) != ':') return false;
                ++pos_;
                skip();
                Value m;
                if (!value(m, depth + 1)) return false;
                v.members.push_back(Member{key, std::move(m)});
                skip();
                if (at(pos_) == ',') {
                    ++pos_;
                    continue;
                }
                if (at(pos_) == '}') return ++pos_, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            skip();
            if (at(pos_) == ']') return ++pos_, true;
            for (;;) {
                skip();
                Value item;
                // A trailing comma fails here, since "]" does not start a value.
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                skip();
                if (at(pos_) == ',') {
                    ++pos_;
                    continue;
                }
                if (at(pos_) == ']') return ++pos_, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = Value::String;
            return string(v.str);
        }
        if (lit("null")) return v.kind = Value::Null, true;
        if (lit("true")) return v.kind = Value::Bool, v.b = true, true;
        if (lit("false")) return v.kind = Value::Bool, v.b = false, true;
        // Whatever is left must be a number; number() refuses text that starts with neither a
        // digit nor a minus sign.
        return number(v);
    }
};

inline bool parse(const std::string& text, Value& out) { return Parser(text).parse(out); }

}  // namespace mini_json
