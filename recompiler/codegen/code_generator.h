// The code generator of the game recompiler: CodeGenerator turns discovered guest functions and
// their control-flow graphs into C text against psx_runtime.h (one host function per guest
// function), and keeps what the driver needs for the other outputs (records, manifest, owners).
#pragma once

#include "codegen_config.h"
#include "control_flow.h"
#include "function_discovery.h"
#include "ps1_exe.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZandrelV4 {
class BiosAddressModel;
}

namespace Zandrel {

class AnnotationTable;  // annotations.h

// One emitted C function.
struct GeneratedFunction {
    std::string name;              // "func_XXXXXXXX"
    std::string signature;         // "void func_XXXXXXXX(CPUState* cpu)", hot attribute block first
    std::string body;              // "{" ... "}\n"; empty in generate_all_functions' records
    std::string text;              // annotation note + signature + "\n" + body
    std::uint32_t line_count = 0;  // newlines in text
    bool native = true;            // false for a psx_unknown_dispatch stub
    // A very long body cut into part functions (function_parts.h): the parts and the driver body
    // that replaces body once the function is kept as compiled code; empty when not cut.
    std::vector<GeneratedFunction> parts;
    std::string driver_body;
};

// Maps a jump target to the address its code is compiled at: inside the image, the image's own
// segment; else the BIOS RAM-copy alias of the process-wide BIOS address model. Throws when the
// address is outside the image and no model is set.
std::uint32_t ram_to_rom(std::uint32_t address, const PS1Executable& image);

// Who implements what. code_generator.cpp, generated_file.cpp, function_emit.cpp, block_emit.cpp
// with block_exits.cpp (block_emitter.h), branch_emit.cpp and instruction_emit*.cpp (codegenA)
// implement every member not listed below.
// codegenB implements, in files named after their jobs:
//   alias_emit.cpp       generate_alias_group
//   site_detect.cpp      func_has_screen_extent_cull, detect_cull_bltz_sites,
//                        detect_backdrop_windows, draw_distance_clamp_prefix
//   site_rewrites*.cpp   try_site_rewrite (site_rewriter.h)
//   code_ranges.cpp      generate_ranges_manifest
//   pgxp_hooks.h/.cpp    append_pgxp_hooks (free function, below)
//   annotations.h/.cpp   AnnotationTable
//   dispatch_file.h/.cpp GameDispatchUnit, emit_game_dispatch
//   segment_variants.h/.cpp plan_segment_variants, segment_view, rebase_codegen_config,
//                        overlay_codegen_config, direct_successors
class CodeGenerator {
  public:
    CodeGenerator(const PS1Executable& image, const CodeGenConfig& config);
    ~CodeGenerator();
    CodeGenerator(const CodeGenerator&) = delete;
    CodeGenerator& operator=(const CodeGenerator&) = delete;

    // Process-wide BIOS address model for ram_to_rom; set once by the driver, not owned.
    static void set_bios_address_model(const ZandrelV4::BiosAddressModel* model);
    static const ZandrelV4::BiosAddressModel* bios_address_model();

    // ---- Generated C file (generated_file.cpp) ----
    // generate_records and then file_text of its records.
    std::string generate_file(const std::vector<Function>& functions,
                              const std::map<std::uint32_t, ControlFlowGraph>& graphs);
    // The whole compile without the one-file text: fills generated, file_prelude,
    // ranges_manifest, final_functions and final_graphs.
    void generate_records(const std::vector<Function>& functions,
                          const std::map<std::uint32_t, ControlFlowGraph>& graphs);
    // The one-file form of records made by generate_records: prelude, declarations, functions.
    std::string file_text(const std::vector<GeneratedFunction>& records) const;
    void emit_runtime_externs(std::ostream& out) const;
    void emit_unaligned_helpers(std::ostream& out, bool inline_helpers) const;
    std::string build_shared_decls_header(const std::vector<GeneratedFunction>& functions,
                                          const std::vector<std::string>& more_prototypes) const;

    // ---- Function emission (function_emit.cpp) ----
    std::vector<GeneratedFunction> generate_all_functions(
        const std::vector<Function>& functions,
        const std::map<std::uint32_t, ControlFlowGraph>& graphs);
    GeneratedFunction generate_function(const Function& fn, const ControlFlowGraph& graph,
                                        const std::string& next_name);
    // The parts of one function's body before they are joined: the opening lines, the
    // continuation switch, the entry hooks, the translated blocks and the tail.
    struct FunctionPieces {
        std::string guard, resume, hooks, tail;
        std::vector<std::pair<std::uint32_t, std::string>> blocks;
        // The blocks and the tail as a body ends with them, up to its closing brace.
        std::string body_end() const;
    };
    void emit_function_pieces(const Function& fn, const ControlFlowGraph& graph,
                              const std::string& next_name, FunctionPieces& pieces);
    // function_units.cpp: the pieces of one function split by the pre-pass compiled as one C
    // function, jumps between them local gotos (function_units.h).
    GeneratedFunction generate_unit(const std::vector<const Function*>& members,
                                    const std::map<std::uint32_t, ControlFlowGraph>& graphs,
                                    const std::map<std::uint32_t, std::string>& names);
    // The jump to a function entry T of the unit being emitted: the stale-static guard, then a
    // goto to T's piece; "" when T is not in the unit.
    std::string emit_unit_jump(std::uint32_t target, const std::string& indent) const;
    // codegenB (alias_emit.cpp): one shared body plus one wrapper per member.
    std::vector<GeneratedFunction> generate_alias_group(const std::vector<const Function*>& members,
                                                        const ControlFlowGraph& graph,
                                                        const std::string& fallthrough_name);

    // ---- Basic blocks (block_emit.cpp) ----
    std::string translate_basic_block(const BasicBlock& block, const ControlFlowGraph& graph);
    void scan_jr_tables(const ControlFlowGraph& graph,
                        std::map<std::uint32_t, std::vector<std::uint32_t>>& tables);
    std::uint32_t partial_block_cycle_count(std::uint32_t address,
                                            const ControlFlowGraph& graph) const;
    std::string emit_mid_block_cycle_charge(std::uint32_t address, const ControlFlowGraph& graph,
                                            const std::string& indent) const;
    // ---- Direct chaining (chain_emit.cpp) ----
    // Whether a CPS transfer to target may call target's function itself (psx_chain.h): a known
    // entry of this text image that is no call's return point (a nested dispatch may stop there).
    bool chainable(std::uint32_t target) const;
    // The chained form of a CPS transfer to target, put before its return to the dispatcher; ""
    // when target is not chainable. with_edge: it makes the transfer's block edge too (the
    // caller then emits none).
    std::string emit_chained_transfer(std::uint32_t target, const std::string& indent,
                                      bool with_edge = false) const;
    // The same for a call whose continuation ret_block is a block of this function (owner's):
    // when the callee's return is handed back, the code goes on there in this frame.
    // A leaf's call (leaf_copies.cpp) is made with its edge and enters the leaf's head warm
    // after a quiet edge when warm_usual, the calling block's flag of ending usual, holds.
    std::string emit_chained_call(std::uint32_t target, std::uint32_t ret_block,
                                  std::uint32_t owner, const std::string& indent,
                                  bool with_edge = false,
                                  const std::string& warm_usual = std::string()) const;
    std::string emit_chained_indirect_call(const std::string& latched, std::uint32_t ret_block,
                                           std::uint32_t owner, const std::string& indent,
                                           bool with_edge = false) const;
    // The test a call's frame makes when its callee's return was handed back: the way to its
    // continuation ret_block open and its own code (owner's function) still valid.
    std::string resume_test(std::uint32_t ret_block, std::uint32_t owner) const;
    // At a return: its block edge, then the hand-back to the caller's frame when that frame
    // waits for it (empty where no frame can wait: the caller then emits the edge alone).
    std::string emit_return_take(const std::string& latched, const std::string& indent) const;
    // The chained form of a CPS transfer to a register's value (latched): any valid compiled entry
    // there is run as the dispatcher would run it; "" outside CPS game code. with_edge: it makes
    // the transfer's block edge too.
    std::string emit_chained_indirect(const std::string& latched, const std::string& indent,
                                      bool with_edge = false) const;
    // The block edge of such a transfer with its chained form in one, or the edge alone where
    // there is none.
    std::string emit_edge_and_chained_indirect(const std::string& latched,
                                               const std::string& indent) const;
    // A jump-table case for a known entry outside this function, its block edge included: chained,
    // else the dispatcher.
    std::string emit_chained_case(std::uint32_t target, const std::string& latched,
                                  const std::string& indent) const;
    // The stale-static guards (also used by alias-group emission). Game code asks the runtime's
    // remembered valid entries inline (psx_game_code_ok, psx_chain.h; cached); overlay code, which
    // reaches the runtime through its shard table, asks psx_game_text_native_ok.
    static std::string emit_stale_static_guard(std::uint32_t pc, const std::string& indent,
                                               bool cached = false);
    static std::string emit_stale_static_guard_named(const std::string& callee,
                                                     std::uint32_t link_segment,
                                                     const std::string& indent,
                                                     bool cached = false);
    // The validity test of the code at pc the guards of this generator's code make.
    std::string code_ok_test(std::uint32_t pc) const;

    // ---- Branch conditions and interrupt checks (branch_emit.cpp) ----
    std::string generate_branch_condition(std::uint32_t word, std::uint32_t pc);
    void check_explicit_branch_site(std::uint32_t pc, std::uint32_t word) const;
    std::string emit_interrupt_check(std::uint32_t address, const std::string& indent) const;
    // The same before a goto to a block of this C function, which no chained transfer follows.
    std::string emit_local_edge(std::uint32_t address, const std::string& indent) const;
    std::string emit_interrupt_check_expr(const std::string& expression,
                                          const std::string& indent) const;

    // ---- Instruction translation (instruction_emit*.cpp) ----
    std::string translate_instruction(std::uint32_t pc, std::uint32_t word);
    std::string translate_instruction_core(std::uint32_t pc, std::uint32_t word);
    static std::string reg_name(int n);
    // A register read as a value: $zero is the constant 0u (reg_name stays the lvalue form).
    static std::string read_reg(int n);
    std::string translate_sll(std::uint32_t word) const;
    std::string translate_srl(std::uint32_t word) const;
    std::string translate_sra(std::uint32_t word) const;
    std::string translate_sllv(std::uint32_t word) const;
    std::string translate_srlv(std::uint32_t word) const;
    std::string translate_srav(std::uint32_t word) const;
    std::string translate_mfhi(std::uint32_t word) const;
    std::string translate_mthi(std::uint32_t word) const;
    std::string translate_mflo(std::uint32_t word) const;
    std::string translate_mtlo(std::uint32_t word) const;
    std::string translate_mult(std::uint32_t word) const;
    std::string translate_multu(std::uint32_t word) const;
    std::string translate_div(std::uint32_t word) const;
    std::string translate_divu(std::uint32_t word) const;
    std::string translate_add(std::uint32_t word) const;
    std::string translate_addu(std::uint32_t word) const;
    std::string translate_sub(std::uint32_t word) const;
    std::string translate_subu(std::uint32_t word) const;
    std::string translate_and(std::uint32_t word) const;
    std::string translate_or(std::uint32_t word) const;
    std::string translate_xor(std::uint32_t word) const;
    std::string translate_nor(std::uint32_t word) const;
    std::string translate_slt(std::uint32_t word) const;
    std::string translate_sltu(std::uint32_t word) const;
    std::string translate_addiu(std::uint32_t word) const;
    std::string translate_slti(std::uint32_t word) const;
    std::string translate_sltiu(std::uint32_t word) const;
    std::string translate_andi(std::uint32_t word) const;
    std::string translate_ori(std::uint32_t word) const;
    std::string translate_xori(std::uint32_t word) const;
    std::string translate_lui(std::uint32_t word) const;
    std::string translate_lb(std::uint32_t word) const;
    std::string translate_lh(std::uint32_t word) const;
    std::string translate_lwl(std::uint32_t word) const;
    std::string translate_lw(std::uint32_t word) const;
    std::string translate_lbu(std::uint32_t word) const;
    std::string translate_lhu(std::uint32_t word) const;
    std::string translate_lwr(std::uint32_t word) const;
    // Stores carry the store-attribution prefix of their own address.
    std::string translate_sb(std::uint32_t pc, std::uint32_t word) const;
    std::string translate_sh(std::uint32_t pc, std::uint32_t word) const;
    std::string translate_swl(std::uint32_t pc, std::uint32_t word) const;
    std::string translate_sw(std::uint32_t pc, std::uint32_t word) const;
    std::string translate_swr(std::uint32_t pc, std::uint32_t word) const;
    // The exception tests of the word before its text (alignment, SR.CU2); empty when none.
    std::string exception_guard(std::uint32_t pc, std::uint32_t word,
                                const std::string& settle) const;
    std::string exception_test(std::uint32_t pc, const std::string& cond, std::uint32_t cause,
                               const std::string& bad, const char* what,
                               const std::string& settle) const;
    // A sw or sh whose address can be misaligned: its address-error test can ride on the store's
    // own address test (fold_store_alignment) instead of a test before the instruction.
    bool store_alignment_foldable(std::uint32_t word) const;
    // The store text with its one psx_store_word/half call (or the _bf form) turned into the
    // _al form, which stores nothing and answers 0 for a misaligned address, followed by the
    // raise that exception_guard would have made first; "" when the text has no one such call.
    std::string fold_store_alignment(std::uint32_t pc, std::uint32_t word, const std::string& text,
                                     const std::string& settle) const;

    // codegenB (site_rewrites.cpp): the configured code-site rewrites, run before the opcode
    // templates. comment is the address comment AC (may be empty). True when a rewrite produced
    // the finished line (indent included where the rewrite calls for it) in line. May end the
    // process on a configured site of the wrong kind.
    bool try_site_rewrite(std::uint32_t pc, std::uint32_t word, const std::string& comment,
                          std::string& line);

    // ---- Widescreen and code-site detection: codegenB (site_detect.cpp) ----
    bool func_has_screen_extent_cull(const ControlFlowGraph& graph) const;
    int detect_cull_bltz_sites(const ControlFlowGraph& graph);
    int detect_backdrop_windows(const ControlFlowGraph& graph);
    std::string draw_distance_clamp_prefix(std::uint32_t pc, std::uint32_t word) const;

    // ---- Code-range manifest: codegenB (code_ranges.cpp) ----
    std::string generate_ranges_manifest(
        const std::vector<Function>& functions,
        const std::map<std::uint32_t, ControlFlowGraph>& graphs) const;

    // ---- Leaf copies (leaf_copies.cpp) ----
    // The functions whose direct chained calls run a static inline copy of their body in the
    // caller's frame (small, no call, no exit but their returns, no hook, not in a unit), chosen
    // before any function is emitted; off for segment variants, whose files hold no copies.
    void choose_leaf_copies(const std::vector<Function>& functions,
                            const std::map<std::uint32_t, ControlFlowGraph>& graphs,
                            const std::set<std::uint32_t>& eligible,
                            const std::set<std::uint32_t>& in_units);
    // Appends fn's copy to leaf_copies.
    void emit_leaf_copy(const Function& fn, const ControlFlowGraph& graph);
    // A copy's return: its edge, and on in the caller's frame when it goes to the continuation.
    std::string emit_leaf_return_take(const std::string& latched, const std::string& indent) const;
    // A chained call to a leaf with a copy, with its block edge: usual is the flag that the
    // calling block ends in the usual state ("" when it never does).
    std::string emit_leaf_call(std::uint32_t target, std::uint32_t ret_block, std::uint32_t owner,
                               const std::string& indent, const std::string& usual) const;

    // (address & 0x1FFFFFFF) | link_segment: the form of every guest address handed to the runtime.
    std::uint32_t link_form(std::uint32_t address) const {
        return (address & 0x1FFFFFFFu) | link_segment;
    }

    // ---- State (fields in documented order) ----
    const PS1Executable& image;
    CodeGenConfig config;
    std::uint32_t link_segment = 0;
    std::set<std::uint32_t> known_entries;
    std::string ranges_manifest;
    std::vector<Function> final_functions;
    std::map<std::uint32_t, ControlFlowGraph> final_graphs;
    std::set<std::uint32_t> jump_table_targets;
    const AnnotationTable* annotations = nullptr;
    std::vector<std::string> extra_declarations;
    std::set<std::uint32_t> leaf_targets;
    std::string leaf_copies;  // the copies' definitions, written before the functions of a file
    bool leaf_copies_enabled = true;
    bool emitting_leaf_copy = false;
    std::vector<GeneratedFunction> generated;
    std::string file_prelude;  // the one-file form's head: includes, externs, helpers
    bool cps_mode = true;
    std::vector<std::uint32_t> continuation_points;
    std::map<std::uint32_t, std::uint32_t> continuation_owner;
    bool has_screen_extent_cull = false;
    std::set<std::uint32_t> cull_bltz_auto_sites;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> backdrop_windows;
    std::uint32_t delay_load_reg = 0xFFFFFFFFu;
    std::string delay_load_var;
    // The branch whose delay slot is being translated (0: none): exceptions name it, with BD.
    std::uint32_t slot_branch = 0;
    // Entries made by the mid-function split pre-pass, and the entries of the unit being emitted.
    std::set<std::uint32_t> split_pieces;
    std::set<std::uint32_t> unit_members;
    // The unit being emitted: its span and every block start of its members, with the member that
    // owns it (a jump table found across the members reaches them without leaving the unit).
    std::uint32_t unit_lo = 0;
    std::uint32_t unit_hi = 0;
    std::map<std::uint32_t, std::uint32_t> unit_blocks;
    // The block the block just translated falls into warm from a run whose head tested neither the
    // load delay nor the batch (0: none), for that block's head to test both.
    std::uint32_t warm_fall_from_run = 0;
};

// codegenB (pgxp_hooks.cpp): replaces text by the PGXP-hooked form of the instruction word's text.
void append_pgxp_hooks(std::uint32_t word, std::string& text);

}  // namespace Zandrel
