// PGXP hook emission: wraps the C text of one translated instruction with the precision-tracking
// macro call of the runtime header (PGXP_ALU, PGXP_MULDIV, PGXP_LOAD, PGXP_STORE, PGXP_COP2).
// Instruction translation passes every opcode-template text through it; both recompilers share it.
#pragma once

#include <cstdint>
#include <string>

namespace Zandrel {

// Replaces text by its hooked form, or leaves it unchanged when the instruction carries no hook.
void append_pgxp_hooks(std::uint32_t word, std::string& text);

}  // namespace Zandrel
