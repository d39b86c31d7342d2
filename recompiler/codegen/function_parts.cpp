// Long function bodies cut into part functions run by a driver (function_parts.h).
#include "function_parts.h"
#include "cycle_runs.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace Zandrel {

namespace {

// All the cutting below is done on generated text, so these prefixes, with eight upper-case hex
// digits behind them, must match the labels the translator writes.
constexpr const char* kGoto = "goto block_";
constexpr const char* kLabel = "block_";

std::uint32_t count_lines(const std::string& text) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

// Takes exactly eight digits and no lower case: "8001A0F4" gives 0x8001A0F4, "8001a0f4" fails. On
// failure value may hold a partial result, so callers must test the return first.
bool read_hex8(const std::string& text, std::size_t at, std::uint32_t& value) {
    if (at + 8 > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 8; ++i) {
        const char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    return true;
}

// The labels a text defines: "block_XXXXXXXX:" at the start of a line.
void collect_labels(const std::string& text, std::set<std::uint32_t>& labels) {
    const std::size_t n = std::char_traits<char>::length(kLabel);
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t value = 0;
        // The colon must follow the eighth digit directly, so a label such as
        // "block_8001A0F4_idle:" is not taken for the block itself.
        if (text.compare(at, n, kLabel) == 0 && read_hex8(text, at + n, value) &&
            at + n + 8 < text.size() && text[at + n + 8] == ':')
            labels.insert(value);
        const std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) break;
        at = eol + 1;
    }
}

// Replaces "goto block_X;" for every X not in local by replacement(X), and collects those X. A
// goto to such a head's idle entry ("goto block_X_idle;") becomes an empty statement: the goto
// to the head itself always follows it.
template <typename Replace>
std::string rewrite_gotos(const std::string& text, const std::set<std::uint32_t>& local,
                          std::set<std::uint32_t>& left, Replace replacement) {
    static const std::string kIdle = "_idle;";
    const std::size_t n = std::char_traits<char>::length(kGoto);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t from = 0;
    for (std::size_t at = text.find(kGoto); at != std::string::npos;
         at = text.find(kGoto, at + 1)) {
        std::uint32_t value = 0;
        // A goto within the part is left as it is. Because from does not move, its text is copied
        // along with the next stretch.
        if (!read_hex8(text, at + n, value) || at + n + 8 >= text.size() || local.count(value))
            continue;
        // Tested before the plain form, as the character behind the digits is '_' here and the
        // next check would pass over it.
        if (text.compare(at + n + 8, kIdle.size(), kIdle) == 0) {
            out.append(text, from, at - from);
            out += ";";
            from = at + n + 8 + kIdle.size();
            continue;
        }
        if (text[at + n + 8] != ';') continue;
        out.append(text, from, at - from);
        out += replacement(value);
        left.insert(value);
        from = at + n + 9;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// Every "return;" of a part leaves the function: the part returns 0 to its driver.
std::string rewrite_returns(const std::string& text) {
    // Looks for the bare statement, so the "return 0x...u;" texts that rewrite_gotos has put in
    // are not touched.
    static const std::string kReturn = "return;";
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t from = 0;
    for (std::size_t at = text.find(kReturn); at != std::string::npos;
         at = text.find(kReturn, at + 1)) {
        out.append(text, from, at - from);
        out += "return 0u;";
        from = at + kReturn.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

// Each refusal comes before out is assigned, so on false out is unchanged and the caller keeps the
// whole body.
bool cut_function_parts(const std::string& name,
                        const std::vector<std::pair<std::uint32_t, std::string>>& blocks,
                        const std::string& guard, const std::string& resume,
                        const std::string& hooks, const std::string& tail, FunctionParts& out) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        total += count_lines(blocks[i].second);
        // Starts must rise strictly, because the driver finds the part for an address by comparing
        // it with the first address of the next part.
        if (i > 0 && blocks[i].first <= blocks[i - 1].first) return false;
    }
    if (total <= kFunctionSplitLines || blocks.empty()) return false;

    // Consecutive blocks, about kFunctionPartLines lines each.
    struct Part {
        std::uint32_t first = 0;
        std::string text;
        std::set<std::uint32_t> labels;
    };
    std::vector<Part> parts;
    std::uint32_t lines = 0;
    for (const auto& [start, text] : blocks) {
        const std::uint32_t n = count_lines(text);
        // A block is never split, so one that is longer than the limit gets a part to itself. With
        // a limit of 1000, blocks of 600, 300 and 200 lines give a part of 900 and a new one
        // starting at the third.
        if (parts.empty() || (lines > 0 && lines + n > kFunctionPartLines)) {
            parts.push_back({start, {}, {}});
            lines = 0;
        }
        parts.back().text += "\n" + text;
        lines += n;
    }
    // Falling from one block into the next worked by mere position in the uncut body; across a cut
    // the next address has to be handed to the driver.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k)
        parts[k].text +=
            fmt::format("    return 0x{:08X}u;  /* on in the next part */\n", parts[k + 1].first);
    parts.back().text += tail + "    return 0u;\n";
    for (Part& part : parts) collect_labels(part.text, part.labels);

    // A goto to another part's block returns that block to the driver; each part is entered at
    // its first block and at every block another part, or the continuation switch, resumes.
    std::set<std::uint32_t> entered = {blocks.front().first};
    for (const Part& part : parts) entered.insert(part.first);
    for (Part& part : parts)
        part.text = rewrite_returns(rewrite_gotos(
            part.text, part.labels, entered,
            [](std::uint32_t target) { return fmt::format("return 0x{:08X}u;", target); }));
    // The driver contains no block labels, so with an empty local set every goto in the resume
    // switch is replaced. The break in the new text leaves that switch with _at set, and the loop
    // does the rest. This must run before the entry switches are built, since it adds to entered.
    const std::set<std::uint32_t> none;
    const std::string resume_text = rewrite_gotos(resume, none, entered, [](std::uint32_t target) {
        return fmt::format("{{ _at = 0x{:08X}u; break; }}", target);
    });

    out = {};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        GeneratedFunction record;
        record.name = fmt::format("{}_part{}", name, k);
        record.signature = fmt::format("uint32_t {}(CPUState* cpu, uint32_t _at)", record.name);
        std::string body = "{\n" + codegen::warm_flag_declaration("    ") + "    switch (_at) {\n";
        // Other blocks get no case, as nothing outside the part resumes them. An address without a
        // case runs on into the part's first block.
        for (const std::uint32_t target : parts[k].labels)
            if (entered.count(target))
                body += fmt::format("    case 0x{0:08X}u: goto block_{0:08X};\n", target);
        body += "    default: break;\n    }\n";
        body += parts[k].text;
        body += "    ;  /* label compatibility: C requires a statement after the last label */\n";
        body += "    return 0u;\n}\n";
        record.body = std::move(body);
        record.text = record.signature + "\n" + record.body;
        record.line_count = count_lines(record.text);
        record.native = true;
        out.parts.push_back(std::move(record));
    }

    // The guard sits in the driver, so its cleanup runs once when the whole function ends, not at
    // each change of part.
    std::string driver = "{\n" + guard;
    driver += "    uint32_t _at = 0u;\n";
    driver += resume_text;
    // An _at still at 0 means a fresh call, which is when the hooks run. Their text is not
    // rewritten: a "return;" in them leaves the driver, which is void. As 0 also ends the loop, no
    // block may start at address 0.
    driver += "    if (_at == 0u) {\n" + hooks +
              fmt::format("    _at = 0x{:08X}u;\n", blocks.front().first) + "    }\n";
    // With parts starting at 0x80010000 and 0x80012000, an _at of 0x80011000 is below the second
    // start and goes to part 0. If that returns 0x80012000 the next round calls part 1, and a
    // returned 0 ends the function.
    driver += "    while (_at != 0u) {\n";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string call = fmt::format("_at = {}(cpu, _at);", out.parts[k].name);
        if (k + 1 < parts.size())
            driver += fmt::format("        {}if (_at < 0x{:08X}u) {}\n", k == 0 ? "" : "else ",
                                  parts[k + 1].first, call);
        else
            driver += fmt::format("        {}{}\n", k == 0 ? "" : "else ", call);
    }
    driver += "    }\n}\n";
    out.driver = std::move(driver);
    return true;
}

}  // namespace Zandrel
