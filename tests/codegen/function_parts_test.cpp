// A long function cut into parts: a goto to a block of another part returns that block to the
// driver, and a goto to such a head's idle entry gives way to the goto after it.
#include "function_parts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// A block's text: its label, an edge to target (through its idle entry first) and filler lines
// enough to put every block in a part of its own.
std::string block_text(std::uint32_t start, std::uint32_t target) {
    std::string text;
    char label[64];
    std::snprintf(label, sizeof label, "block_%08X:\n", start);
    text += label;
    for (int i = 0; i < int(Zandrel::kFunctionPartLines); ++i) text += "    (void)cpu;\n";
    char edge[128];
    std::snprintf(edge, sizeof edge,
                  "    if (_warm) goto block_%08X_idle;\n    goto block_%08X;  /* taken */\n",
                  target, target);
    text += edge;
    return text;
}

}  // namespace

TEST(FunctionParts, AGotoToAnotherPartsIdleEntryGivesWayToTheReturnOfItsHead) {
    constexpr std::uint32_t kFirst = 0x80010000u, kSecond = 0x80010100u;
    const std::vector<std::pair<std::uint32_t, std::string>> blocks = {
        {kFirst, block_text(kFirst, kSecond)}, {kSecond, block_text(kSecond, kSecond)}};
    Zandrel::FunctionParts parts;
    ASSERT_TRUE(Zandrel::cut_function_parts("func_80010000", blocks, "", "", "", "", parts));
    ASSERT_EQ(parts.parts.size(), 2u);
    const std::string& first = parts.parts[0].body;
    const std::string& second = parts.parts[1].body;
    EXPECT_NE(first.find("    if (_warm) ;\n    return 0x80010100u;  /* taken */\n"),
              std::string::npos)
        << first.substr(first.size() - 300);
    EXPECT_EQ(first.find("_idle"), std::string::npos);
    EXPECT_NE(second.find("    if (_warm) goto block_80010100_idle;\n    goto block_80010100;"),
              std::string::npos)
        << "a goto inside its own part stays";
}
