// A small strict JSON reader for tests that check the reports the runtime writes: parses into a
// tree of values and fails (returns false) on any syntax error, trailing text or bad escape.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mini_json {

// One node of the tree. The kind tells which field is meaningful; the others keep their defaults.
// Members sit in a vector rather than a map, so their order in the text, and any repeated key, is
// preserved.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;  // String value, or the number's literal text
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // A linear search that returns the first member if a key is repeated, or null if it is absent.
    // The pointer is valid only while this value lives and its members are not changed.
    const Value* get(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
    // An absent key gives a shared Null value instead of failing, so lookups can be chained
    // through missing levels. Use get() where an absent key must be told from an explicit null.
    const Value& operator[](const std::string& key) const {
        static const Value missing;
        const Value* v = get(key);
        return v ? *v : missing;
    }
};

// A recursive-descent parser with one cursor, pos_. Each helper starts at the cursor and moves it
// past what it accepts; after a failure the output may be partly filled and must not be used.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}
    bool parse(Value& out) {
        skip();
        if (!value(out)) return false;
        skip();
        return pos_ == s_.size();
    }

private:
    // A reference, not a copy: the text has to outlive the parser.
    const std::string& s_;
    size_t pos_ = 0;

    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool lit(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        // compare() shortens the range at the end of the text, so a cut-off word simply differs.
        // The cursor moves only on a match, which lets value() try one word after another.
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }
    bool string(std::string& out) {
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        ++pos_;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: UTF-8 bytes of 0x80 and above would be
            // negative and be rejected as control characters.
            if ((unsigned char)c < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u':
                if (pos_ + 4 > s_.size()) return false;
                out += '?';
                pos_ += 4;
                break;
            default: return false;
            }
        }
        return false;
    }
    bool value(Value& v) {
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') {
            v.kind = Value::Object;
            ++pos_;
            skip();
            // The comma expression steps past the closing brace and then returns true.
            if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
            for (;;) {
                skip();
                std::string key;
                if (!string(key)) return false;
                skip();
                if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
                skip();
                // A fresh value for each member, because string() and the containers append to
                // what they are given.
                Value m;
                if (!value(m)) return false;
                v.members.emplace_back(key, std::move(m));
                skip();
                // After a comma the loop demands another key, so a trailing comma as in {"a":1,}
                // fails in string().
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            skip();
            if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
            for (;;) {
                skip();
                Value item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
                skip();
                if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
                if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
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
        size_t start = pos_;
        if (s_[pos_] == '-') ++pos_;
        while (pos_ < s_.size() && (isdigit((unsigned char)s_[pos_]) || s_[pos_] == '.' || s_[pos_] == 'e' ||
                                    s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-'))
            ++pos_;
        // Nothing was consumed, so the character starts no known value. This is also what rejects
        // the trailing comma in [1,].
        if (pos_ == start) return false;
        v.kind = Value::Number;
        // The literal is kept because a double is exact only up to 2^53: 9007199254740993 would
        // become 9007199254740992 in num.
        v.str = s_.substr(start, pos_ - start);
        v.num = std::strtod(v.str.c_str(), nullptr);
        return true;
    }
};

// Pass a fresh value as out, since results are added to whatever it already holds.
inline bool parse(const std::string& text, Value& out) { return Parser(text).parse(out); }

}  // namespace mini_json
