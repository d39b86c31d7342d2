// The process-wide once-per-address warning gate for words that become the guest reserved-
// instruction exception, and the raises; the templates' word fields come from mips_insn.h.
#pragma once

#include "mips_insn.h"

#include <cstdint>
#include <string>

namespace Zandrel::codegen {

// True the first time an address is reported in this process, or every time when
// ZANDREL_VERBOSE_RI_WARNINGS is set to a value not starting with "0".
bool should_print_reserved_opcode_warning(std::uint32_t pc);

// Number of guest words compiled into a reserved-instruction raise in this process.
std::uint32_t reserved_instruction_sites();
void count_reserved_instruction_site();

// The guest RI exception raise (each line prefixed by indent); pc_link is the faulting PC in
// link form, or with delay_slot the branch whose delay slot holds the word (CAUSE.BD set). With
// nested calls the raise also starts a bail, so the callers' frames unwind.
std::string reserved_instruction_raise(std::uint32_t word, std::uint32_t pc_link,
                                       const std::string& indent, bool nested_calls,
                                       bool delay_slot = false);
// The same for the coprocessor-unusable exception of coprocessor cop (CAUSE.CE), which the console
// raises for COP1, COP3, their loads and stores, LWC0/SWC0 and BC0F/BC0T.
std::string coprocessor_unusable_raise(std::uint32_t word, std::uint32_t pc_link,
                                       const std::string& indent, bool nested_calls,
                                       std::uint32_t cop, bool delay_slot = false);

}  // namespace Zandrel::codegen
