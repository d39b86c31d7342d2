// Leaf copies: a small function that calls nothing and leaves only by its returns is also
// written as a static inline copy of its body (leaf_<start>), which its direct chained calls run
// in the caller's own frame. The copy is the same code but for its returns: one to the call's
// continuation goes on in the caller, tested as the hand-back to a waiting frame would be, so the
// call needs no note of the continuation, no host call and no guard of its own.
#include "code_generator.h"
#include "cycle_runs.h"
#include "mips_insn.h"

#include <fmt/format.h>

namespace Zandrel {

namespace {

// A copy is worth its size below this many instructions; larger bodies gain little per call.
constexpr std::uint32_t kLeafMaxInstructions = 32;

// Whether every block of the graph ends inside it or in a jr $ra, and none loads $ra (a
// longjmp-style return leaves through a saved state, not to its caller).
bool leaves_only_by_returns(const ControlFlowGraph& graph, const PS1Executable& image) {
    if (graph.blocks.empty()) return false;
    bool returns = false;
    for (const auto& [start, block] : graph.blocks) {
        const ControlFlowType t = block.terminator.type;
        if (t == ControlFlowType::Return) {
            returns = true;
        } else if (t == ControlFlowType::None || t == ControlFlowType::Branch ||
                   t == ControlFlowType::Jump) {
            if (block.successors.empty()) return false;
            for (const std::uint32_t s : block.successors)
                if (!graph.blocks.count(s)) return false;
        } else {
            return false;  // calls and jumps through registers
        }
        for (std::uint32_t a = block.start; a <= block.end; a += 4) {
            const auto w = image.read_word(a);
            if (!w || (mips_op(*w) == 35 && mips_rt(*w) == 31)) return false;
        }
    }
    return returns;
}

}  // namespace

void CodeGenerator::choose_leaf_copies(const std::vector<Function>& functions,
                                       const std::map<std::uint32_t, ControlFlowGraph>& graphs,
                                       const std::set<std::uint32_t>& eligible,
                                       const std::set<std::uint32_t>& in_units) {
    leaf_targets.clear();
    leaf_copies.clear();
    if (!leaf_copies_enabled || !cps_mode || config.overlay_mode) return;
    for (const Function& fn : functions) {
        const auto graph = graphs.find(fn.start);
        if (graph == graphs.end() || !eligible.count(fn.start) || in_units.count(fn.start) ||
            fn.size / 4 > kLeafMaxInstructions || graph->second.start != fn.start ||
            !leaves_only_by_returns(graph->second, image))
            continue;
        leaf_targets.insert(fn.start);
    }
}

void CodeGenerator::emit_leaf_copy(const Function& fn, const ControlFlowGraph& graph) {
    FunctionPieces pieces;
    emitting_leaf_copy = true;
    emit_function_pieces(fn, graph, std::string(), pieces);
    emitting_leaf_copy = false;
    // Entered only from its callers' frames, after their chained entry: no resume point, and the
    // callers' guard defers the charges. Its head is entered warm when the call's edge was quiet
    // inline and the calling block ends in the usual state (_leaf_warm), as after a warm edge
    // inside a function.
    std::string text = fmt::format(
        "/* {0}, run in a direct caller's frame */\n"
        "static inline void leaf_{1:08X}(CPUState* cpu, uint32_t _leaf_ret, int* _leaf_back, "
        "int _leaf_warm)\n{{\n"
        "#ifdef PSX_ENABLE_BLOCK_CYCLES\n{2}int {3} = _leaf_warm;\n{2}(void){3};\n#else\n"
        "{2}(void)_leaf_warm;\n#endif\n",
        fn.name, fn.start, config.indent, codegen::kWarmFlag);
    leaf_copies += text + pieces.hooks + pieces.body_end() + "\n";
}

std::string CodeGenerator::emit_leaf_return_take(const std::string& latched,
                                                 const std::string& indent) const {
    return fmt::format(
        "{}if (psx_block_edge_leaf_ret(cpu, {}, _leaf_ret)) {{ *_leaf_back = 1; return; }}  /* "
        "edge; "
        "on in the caller's frame */\n",
        indent, latched);
}

std::string CodeGenerator::emit_leaf_call(std::uint32_t target, std::uint32_t ret_block,
                                          std::uint32_t owner, const std::string& indent,
                                          const std::string& usual) const {
    return fmt::format(
        "{0}{{ int _lw = 0; if (psx_block_edge_chain_leaf_at(cpu, 0x{1:08X}u, {2}, &_lw)) {{ int "
        "_lb = 0; leaf_{3:08X}(cpu, 0x{4:08X}u, &_lb, _lw); if (_lb && {5}) {{ cpu->pc = 0; goto "
        "block_{6:08X}; }} return; }} }}  /* chained call, run here */\n",
        indent, link_form(target), usual.empty() ? "0" : usual, target, link_form(ret_block),
        resume_test(ret_block, owner), ret_block);
}

}  // namespace Zandrel
