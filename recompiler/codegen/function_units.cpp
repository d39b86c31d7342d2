// Which functions of a compile form units (function_units.h).
#include "function_units.h"

#include "instruction_class.h"

#include <algorithm>
#include <numeric>

namespace Zandrel {

namespace {

// The entries other than its own blocks that a function's code may go on at without a call:
// branch and jump targets outside its graph, the word after a block that ends without a jump
// (its end among them, where the last block falls through), and the return point of a call whose
// continuation is not its own block. A function whose last block jumps or returns does not go
// on at its end: the next function joins it only through an exit of its own.
std::vector<std::uint32_t> exits_of(const ControlFlowGraph& graph) {
    std::vector<std::uint32_t> out;
    for (const auto& [start, block] : graph.blocks) {
        const ControlFlowInfo& t = block.terminator;
        switch (t.type) {
        case ControlFlowType::Branch:
            out.push_back(t.target);
            // A branch that is always taken (the assembler's b) never falls through.
            if (exact_classify_cf(t.address, t.word).first != FlowJump)
                out.push_back(t.address + 8);
            break;
        case ControlFlowType::Jump: out.push_back(t.target); break;
        case ControlFlowType::Call:
        case ControlFlowType::CallRegister: out.push_back(t.address + 8); break;
        case ControlFlowType::None: out.push_back(block.end + 4); break;
        default: break;
        }
    }
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t a : out)
        if (!graph.blocks.count(a)) kept.push_back(a);
    return kept;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> plan_function_units(
    const std::vector<Function>& functions, const std::map<std::uint32_t, ControlFlowGraph>& graphs,
    const std::set<std::uint32_t>& split_pieces, const std::set<std::uint32_t>& eligible) {
    std::map<std::uint32_t, const Function*> by_start;
    for (const Function& f : functions)
        if (eligible.count(f.start) && graphs.count(f.start)) by_start[f.start] = &f;

    // Union-find over the eligible functions; a set's size is its guest bytes.
    std::map<std::uint32_t, std::uint32_t> parent;
    std::map<std::uint32_t, std::uint32_t> bytes;
    for (const auto& [start, f] : by_start) {
        parent[start] = start;
        bytes[start] = f->size;
    }
    const auto root = [&](std::uint32_t a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (const auto& [start, f] : by_start) {
        for (const std::uint32_t to : exits_of(graphs.at(start))) {
            if (to == start || !by_start.count(to) ||
                (!split_pieces.count(start) && !split_pieces.count(to)))
                continue;
            const std::uint32_t a = root(start), b = root(to);
            if (a == b || bytes[a] + bytes[b] > kUnitMaxBytes) continue;
            parent[b] = a;
            bytes[a] += bytes[b];
        }
    }

    std::map<std::uint32_t, std::vector<std::uint32_t>> sets;
    for (const auto& [start, f] : by_start) sets[root(start)].push_back(start);
    std::vector<std::vector<std::uint32_t>> units;
    for (auto& [r, members] : sets)
        if (members.size() >= 2) {
            std::sort(members.begin(), members.end());
            units.push_back(std::move(members));
        }
    return units;
}

}  // namespace Zandrel
