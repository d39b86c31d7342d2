// Working data of one FullFunctionEmitter::emit_function call and the helpers that the function
// emitter's parts share: branch and jump emission, load-delay pairs and kernel patch-range hooks
// each fill or read this record. Internal to the BIOS emitter.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bios_emitter.h"
#include "poll_loops.h"
#include "translator.h"

namespace ZandrelV4::emit_detail {

// A terminator whose delay slot is at the map key.
struct PendingBranch {
    std::string kind;  // the translator's terminator_kind
    uint32_t pc = 0;
    uint32_t target = 0;
    uint32_t word = 0;
};

struct LoadDelayPair {
    int reg = 0;
    bool writeback = true;
};

struct EmitContext {
    EmitContext(const DiscoveredFunction& f, const std::set<uint32_t>& keys,
                const std::vector<uint8_t>& image, uint32_t base,
                std::vector<ContinuationLabel>& cross, std::string* error,
                const BiosAddressModel& m)
        : fn(f),
          entry_keys(keys),
          rom(image),
          rom_base(base),
          cross_labels(cross),
          err(error),
          model(m) {}

    const DiscoveredFunction& fn;
    const std::set<uint32_t>& entry_keys;
    const std::vector<uint8_t>& rom;
    uint32_t rom_base = 0;
    std::vector<ContinuationLabel>& cross_labels;
    std::string* err = nullptr;
    const BiosAddressModel& model;

    uint32_t func_key = 0;
    bool variant = false;
    bool cps = true;
    bool cycle_per_insn = true;
    bool longjmp = false;

    std::map<uint32_t, uint32_t> insns;  // address -> word, ascending
    std::set<uint32_t> leaders;
    std::vector<ContinuationLabel> local_labels;
    std::map<uint32_t, PendingBranch> pending;  // keyed by delay-slot address
    std::set<uint32_t> orphans;                 // terminator addresses
    std::map<uint32_t, uint32_t> block_len;
    std::map<uint32_t, LoadDelayPair> ld_pairs;
    std::set<uint32_t> forwarded;
    std::map<uint32_t, PollLoop> poll_loops;  // keyed by the back edge's address

    std::string decls;
    std::string body;
    uint32_t untranslatable = 0;  // words compiled as reserved-instruction exceptions

    bool in_map(uint32_t a) const { return insns.count(a) != 0; }
    uint32_t word_at(uint32_t a) const { return insns.at(a); }
    // bios_runtime_pc: the model's runtime PC, with the variant's segment bits while one is
    // being emitted.
    uint32_t runtime_pc(uint32_t a) const;
    uint32_t key_of(uint32_t a) const { return model.normalize(a); }
    // dispatch_key of a label at a: the key, or the runtime PC inside a variant.
    uint32_t label_key(uint32_t a) const { return variant ? runtime_pc(a) : key_of(a); }
    // Appends a label at a unless its key is a function entry.
    void add_label(uint32_t a);
    // The little-endian ROM word at guest address a, when its four bytes lie in the image.
    bool rom_word(uint32_t a, uint32_t& out) const;
};

// Shared formatting.
std::string fn_sym(uint32_t key);
std::string hex8(uint32_t v);
// Register mask of psx_cyc_step for one instruction word.
uint32_t cyc_dep_res_mask(uint32_t word);
// I-cache fetch and cycle-step lines that precede an instruction at a (word w).
void append_cycle_lines(EmitContext& c, uint32_t a, uint32_t w, bool leader);
Zandrel::DecodedInstruction decode_at(uint32_t word, uint32_t a);

// Branch and jump emission (branch_emit.cpp).
std::string irq_check_at(const EmitContext& c, uint32_t a, const std::string& indent);
std::string irq_check_expr(const std::string& expr, const std::string& indent);
void note_cross_target(EmitContext& c, uint32_t a);
uint32_t jump_target_at(const EmitContext& c, uint32_t b, uint32_t raw_target);
bool jr_needs_latch(const EmitContext& c, uint32_t b, uint32_t w);
void emit_terminator(EmitContext& c, uint32_t b, uint32_t w, const TranslateResult& tr);
void emit_delay_resolution(EmitContext& c, uint32_t d);
void emit_function_end(EmitContext& c);

// Load-delay pairs (load_delay_pairs.cpp).
bool writes_reg(uint32_t word, uint32_t r);
bool reads_reg(uint32_t word, uint32_t r);
// Analysis and writeback decision; false (with err) when the function is refused. Throws for a
// ROM-resident function with an unmodelled case.
bool analyze_load_delay_pairs(EmitContext& c);
// The instruction text line(s) of an ordinary instruction at a.
void append_instruction_text(EmitContext& c, uint32_t a, const TranslateResult& tr);
// The writeback line that follows the instruction at a, when a - 4 is a paired load.
void append_load_delay_writeback(EmitContext& c, uint32_t a);

// Kernel patch-range hooks (kernel_patch_hooks.cpp).
void add_install_slot_leaders(EmitContext& c);
// False (with err) when a slot starts in a delay slot or right after a load.
bool check_patch_range_boundaries(EmitContext& c);
void emit_patch_range_hook(EmitContext& c, uint32_t a);

}  // namespace ZandrelV4::emit_detail
