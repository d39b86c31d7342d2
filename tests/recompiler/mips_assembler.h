// Test-time assembly of hand-written MIPS snippets with binutils: the source is assembled for the
// R3000 in noreorder mode, linked at a base address, and returned as the text words of a flat
// image together with the addresses of its labels.
#pragma once

#include "analysis_test_support.h"

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace analysis_test {

struct Assembled {
    std::vector<std::uint32_t> words;
    std::map<std::string, std::uint32_t> labels;
    std::uint32_t at(const std::string& label) const { return labels.at(label); }
};

inline bool mips_binutils_available() {
    return tool_available("mipsel-linux-gnu-as") && tool_available("mipsel-linux-gnu-ld") &&
           tool_available("mipsel-linux-gnu-objcopy") && tool_available("mipsel-linux-gnu-nm");
}

// Labels of the source become global symbols so that nm lists them.
inline std::optional<Assembled> assemble(const std::string& body, std::uint32_t base = 0x80010000) {
    TempDir dir;
    std::string source = ".set noreorder\n.set noat\n.set nomacro\n.text\n";
    std::istringstream lines(body);
    std::string line;
    std::string labels;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && line.find_first_of(" \t#") > colon)
            labels += ".globl " + line.substr(0, colon) + "\n";
        source += line + "\n";
    }
    // gas pads .text to its 16-byte alignment; the image ends where the source does.
    source += "zandrel_snippet_end:\n";
    labels += ".globl zandrel_snippet_end\n";
    const auto src = dir.write("snippet.S", labels + source);
    const std::string obj = (dir.path() / "snippet.o").string();
    const std::string elf = (dir.path() / "snippet.elf").string();
    const std::string bin = (dir.path() / "snippet.bin").string();
    char base_text[32];
    std::snprintf(base_text, sizeof base_text, "0x%08x", base);
    if (!run_tool(
            {"mipsel-linux-gnu-as", "-march=r3000", "-mabi=32", "-EL", src.string(), "-o", obj}) ||
        !run_tool({"mipsel-linux-gnu-ld", "-EL", "-e", "0", "-Ttext", base_text, "-o", elf, obj}) ||
        !run_tool({"mipsel-linux-gnu-objcopy", "-O", "binary", "-j", ".text", elf, bin}))
        return std::nullopt;
    const auto symbols = run_tool({"mipsel-linux-gnu-nm", elf});
    if (!symbols) return std::nullopt;
    Assembled out;
    std::ifstream in(bin, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        out.words.push_back(w);
    }
    std::istringstream nm(*symbols);
    std::string address, type, name;
    while (nm >> address >> type >> name)
        out.labels[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    const auto end = out.labels.find("zandrel_snippet_end");
    if (end == out.labels.end() || end->second < base) return std::nullopt;
    out.words.resize((end->second - base) / 4);
    return out;
}

}  // namespace analysis_test

// Assembles source at kBase (the test file's load address) into var, or skips the test when the
// cross binutils are missing.
#define ASSEMBLE_OR_SKIP(var, source)                                  \
    if (!analysis_test::mips_binutils_available())                     \
        GTEST_SKIP() << "mipsel-linux-gnu binutils are not installed"; \
    const auto var##_opt = analysis_test::assemble(source, kBase);     \
    ASSERT_TRUE(var##_opt.has_value());                                \
    const analysis_test::Assembled& var = *var##_opt
