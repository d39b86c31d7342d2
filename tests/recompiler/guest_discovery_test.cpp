// Discovery on a program the guest toolchain compiled: in whole-image mode every function that some
// jal calls is a start, and exact-entry mode from the entry point reaches every function the
// program calls. Function symbols come from the ELF beside the packed EXE.
#include "function_discovery.h"

#include "analysis_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using analysis_test::Capture;
using Zandrel::FunctionAnalysisResult;
using Zandrel::FunctionAnalyzer;

// A missing or empty file makes the extraction fail and counts as no toolchain, so the test is
// skipped instead of failing.
bool guest_toolchain_available() {
    std::ifstream in(std::string(ZANDREL_BINARY_DIR) + "/guest/toolchain.txt");
    std::string word;
    return in >> word && word == "available";
}

// Text symbols (functions) of the ELF, by address.
std::map<std::uint32_t, std::string> function_symbols(const std::string& elf) {
    std::map<std::uint32_t, std::string> out;
    const auto listing = analysis_test::run_tool({"mipsel-linux-gnu-nm", elf});
    // A failed nm run yields an empty map, which the test rejects before using it.
    if (!listing) return out;
    std::istringstream in(*listing);
    std::string address, type, name;
    // nm marks global text symbols T and local ones t; other types are dropped. When two symbols
    // share an address, the one listed later gives the name.
    while (in >> address >> type >> name)
        if (type == "T" || type == "t")
            out[static_cast<std::uint32_t>(std::stoull(address, nullptr, 16))] = name;
    return out;
}

// Ends are exclusive, so neighbours may touch and gaps are allowed. The list must already be
// sorted by start for the comparison of neighbours to cover all pairs.
void expect_ordered_and_disjoint(const FunctionAnalysisResult& r) {
    for (std::size_t i = 1; i < r.functions.size(); ++i)
        EXPECT_LE(r.functions[i - 1].end, r.functions[i].start) << r.functions[i].name;
}

TEST(GuestDiscovery, HelloProgram) {
    if (!guest_toolchain_available())
        GTEST_SKIP() << "mipsel-linux-gnu-gcc not found at configure time";
    const std::string dir = std::string(ZANDREL_BINARY_DIR) + "/guest/";
    std::string error;
    const auto exe = Zandrel::PS1ExeParser::parse_file(dir + "hello.exe", error);
    ASSERT_TRUE(exe.has_value()) << error << " (build the guest_hello target)";
    const auto symbols = function_symbols(dir + "hello.elf");
    ASSERT_FALSE(symbols.empty());

    Capture log;
    FunctionAnalyzer whole(*exe, log.file());
    const FunctionAnalysisResult r = whole.analyze();
    expect_ordered_and_disjoint(r);
    std::set<std::uint32_t> starts;
    for (const auto& f : r.functions) {
        starts.insert(f.start);
        EXPECT_FALSE(f.is_data) << f.name;
    }
    std::set<std::uint32_t> called;
    // Opcode 3 is jal. Its 26-bit field counts words within the 256 MiB region of the delay slot:
    // 0x0C004008 at 0x80010008 gives 0x00010020, joined with 0x80000000 to make 0x80010020. The
    // scan stops at the analysis end, so guard bytes are not read as calls.
    for (std::uint32_t a = exe->header.load_address; a < exe->analysis_end(); a += 4) {
        const std::uint32_t w = *exe->read_word(a);
        if (w >> 26 == 3) called.insert(((w << 2) & 0x0FFFFFFC) | ((a + 4) & 0xF0000000));
    }
    // Without any call the loop below would pass while checking nothing.
    ASSERT_FALSE(called.empty());
    for (std::uint32_t target : called) {
        const auto symbol = symbols.find(target);
        // Has to be an ASSERT, because the next message dereferences the iterator.
        ASSERT_NE(symbol, symbols.end())
            << std::hex << "jal to 0x" << target << " names no function";
        EXPECT_TRUE(starts.count(target))
            << symbol->second << " is called but not a discovered start";
    }

    FunctionAnalyzer exact(*exe, log.file());
    // Only the entry point is supplied and the other two lists are empty, so every further
    // function must be found by following code from there.
    const FunctionAnalysisResult x = exact.analyze_exact_entries({exe->header.entry_pc}, {}, {});
    expect_ordered_and_disjoint(x);
    std::set<std::uint32_t> entries;
    for (const auto& f : x.functions) entries.insert(f.start);
    // hello: _start calls main, main calls guest_pass (which tail-jumps to guest_printf, no call).
    for (const char* name : {"_start", "main", "guest_pass"}) {
        // The map is keyed by address, so finding a name takes a linear search.
        const auto it = std::find_if(symbols.begin(), symbols.end(),
                                     [&](const auto& s) { return s.second == name; });
        ASSERT_NE(it, symbols.end()) << name;
        EXPECT_TRUE(entries.count(it->first)) << name << " is not reached from the entry point";
    }
    // Every start except the supplied entry point must be counted as found through a call.
    EXPECT_EQ(x.call_discovered_count, entries.size() - 1);
}

}  // namespace
