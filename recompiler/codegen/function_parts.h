// Cutting the body of one very long guest function into several C functions ("parts"), so that
// no single C function makes the compiler's optimiser superlinear: a straight-line function of
// thousands of guest instructions costs many minutes and gigabytes at -O2 in one piece, and
// about its share of a file in parts. The function keeps its name and entry: it becomes a small
// driver that runs the parts in turn, each part returning the block address where control goes
// on in another part (0 when the function is left), so control never leaves the generated code
// between parts and the stack does not grow.
#pragma once

#include "code_generator.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zandrel {

// A function body is cut when its translated blocks have more lines than this; each part then
// holds about kFunctionPartLines lines (a longer single block is a part of its own).
inline constexpr std::uint32_t kFunctionSplitLines = 6000;
inline constexpr std::uint32_t kFunctionPartLines = 3000;

struct FunctionParts {
    std::vector<GeneratedFunction> parts;  // the part functions, in address order
    std::string driver;                    // the function's new body: "{" ... "}\n"
};

// blocks: the translated blocks (start address, text) in emission order; guard: the function's
// opening lines before its continuation switch; resume: the continuation switch ("" when none),
// whose "goto block_X;" lines are rewritten; hooks: the entry lines run when the function is
// entered at its start; tail: the text after the last block. Returns false, leaving out as it
// was, when the body is short enough or its blocks are not in ascending address order.
bool cut_function_parts(const std::string& name,
                        const std::vector<std::pair<std::uint32_t, std::string>>& blocks,
                        const std::string& guard, const std::string& resume,
                        const std::string& hooks, const std::string& tail, FunctionParts& out);

}  // namespace Zandrel
