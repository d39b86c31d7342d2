// Segment variants: ROM code copied to RAM can be entered through another address segment,
// where J/JAL targets take that segment's top bits. For each segment named by a variant seed,
// the seeded function and everything it reaches by direct control flow is compiled again for
// that segment and listed by exact PC in segment_variant_table.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "function_emit_context.h"
#include "function_emit_state.h"
#include "image_file_state.h"
#include "mips_insn.h"

namespace ZandrelV4::emit_detail {

namespace {

// Static target of a walked instruction, or nothing.
bool static_target(const ImageEmitState& st, const BiosAddressModel& m, uint32_t pc, uint32_t w,
                   uint32_t& t) {
    const uint32_t op = mips_op(w);
    if (op == 2 || op == 3) {
        const uint32_t r = mips_jump_target(m.runtime_pc(pc), w);
        const uint32_t phys = r & 0x1FFFFFFFu;
        if (phys >= (st.rom_base & 0x1FFFFFFFu) && phys <= (st.rom_last & 0x1FFFFFFFu))
            t = (st.rom_base & 0xE0000000u) | phys;
        else
            t = m.ram_alias_to_rom(r);
        return true;
    }
    if (op == 1 || (op >= 4 && op <= 7)) {
        t = mips_branch_target(pc, w);
        return true;
    }
    return false;
}

bool is_j_or_jr(uint32_t w) { return mips_op(w) == 2 || (mips_op(w) == 0 && mips_funct(w) == 8); }

}  // namespace

void emit_segment_variants(ImageEmitState& st, const std::vector<BiosSegmentVariantSeed>& seeds,
                           std::vector<ContinuationLabel>& variant_labels,
                           std::vector<VariantRow>& rows, EmissionSummary& summary) {
    const BiosAddressModel& m = model_or_throw();
    std::map<uint32_t, uint32_t> norm_to_entry;
    for (const DiscoveredFunction& fn : st.discovery.functions)
        norm_to_entry[fn.normalized_addr] = fn.entry_addr;

    std::map<uint32_t, std::set<uint32_t>> plan;
    for (const BiosSegmentVariantSeed& seed : seeds) {
        if (st.entry_index.count(seed.rom_addr) == 0 ||
            st.keys.count(m.normalize(seed.rom_addr)) == 0)
            throw std::runtime_error(
                fmt::format("segment-variant seed 0x{:08X} ({}) names ROM 0x{:08X}, which is no "
                            "emitted function entry "
                            "(docs/SEGMENT_AWARE_CODE.md \xC2\xA7"
                            "5.4)",
                            seed.exact_pc, seed.label, seed.rom_addr));
        const uint32_t seg = seed.exact_pc & 0xE0000000u;
        std::set<uint32_t>& planned = plan[seg];
        std::vector<uint32_t> stack{seed.rom_addr};
        while (!stack.empty()) {
            const uint32_t e = stack.back();
            stack.pop_back();
            if (!planned.insert(e).second) continue;
            const auto walk = st.walk(e);
            std::set<uint32_t> walked;
            for (const auto& [a, w] : walk.instructions) {
                (void)w;
                walked.insert(a);
            }
            std::vector<uint32_t> targets;
            for (const auto& [pc, w] : walk.instructions) {
                uint32_t t = 0;
                if (static_target(st, m, pc, w, t)) targets.push_back(t);
            }
            const auto& ins = walk.instructions;
            if (!ins.empty()) {
                const bool ends_in_jump =
                    is_j_or_jr(ins.back().second) ||
                    (ins.size() >= 2 && is_j_or_jr(ins[ins.size() - 2].second));
                if (!ends_in_jump) targets.push_back(ins.back().first + 4u);
            }
            for (uint32_t t : targets) {
                if (walked.count(t) != 0) continue;
                uint32_t entry = 0;
                if (st.entry_index.count(t) != 0) {
                    entry = t;
                } else if (const auto o = st.owner.find(t); o != st.owner.end()) {
                    const auto n = norm_to_entry.find(o->second);
                    if (n != norm_to_entry.end()) entry = n->second;
                }
                if (entry != 0 && st.keys.count(m.normalize(entry)) != 0) stack.push_back(entry);
            }
        }
    }

    for (const auto& [seg, entries] : plan) {
        for (uint32_t entry : entries) {
            const auto walk = st.walk(entry);
            if (!walk.unsupported.empty()) continue;
            const DiscoveredFunction& fn = st.discovery.functions[st.entry_index.at(entry)];
            emitter_state().variant_seg = static_cast<int32_t>(seg);
            const uint32_t vpc = bios_runtime_pc(entry);
            // Two C functions of one name would not link: a variant may not reuse a home symbol.
            if (st.entry_keys.count(vpc) != 0 || st.keys.count(vpc) != 0) {
                emitter_state().variant_seg = -1;
                throw std::runtime_error(
                    fmt::format("segment variant 0x{:08X} of ROM 0x{:08X} would share its symbol "
                                "with the home body of key 0x{:08X}",
                                vpc, entry, vpc));
            }
            std::vector<ContinuationLabel> cross;
            std::string reason;
            const bool ok = FullFunctionEmitter::emit_function(
                st.image, fn, walk, st.entry_keys, st.rom, st.rom_base, st.rom_last, variant_labels,
                st.cross_targets_of(fn.normalized_addr), cross, &reason);
            emitter_state().variant_seg = -1;
            if (!ok)
                throw std::runtime_error(
                    fmt::format("segment variant 0x{:08X} of ROM 0x{:08X} could not be emitted "
                                "though its home body was: {}",
                                vpc, entry, reason));
            rows.emplace_back(vpc, fn_sym(vpc));
            ++summary.variant_functions;
        }
    }
}

void emit_variant_wrappers(ImageEmitState& st, const std::vector<ContinuationLabel>& variant_labels,
                           std::vector<VariantRow>& rows) {
    const BiosAddressModel& m = model_or_throw();
    std::set<uint32_t> variant_pcs;
    for (const VariantRow& r : rows) variant_pcs.insert(r.first);
    std::map<uint32_t, ContinuationLabel> wrappers;
    for (const ContinuationLabel& l : variant_labels) {
        if (m.in_install_slot_range(m.normalize(l.addr))) continue;
        if (variant_pcs.count(l.dispatch_key) != 0) continue;
        wrappers[l.dispatch_key] = l;
    }
    for (const auto& [key, l] : wrappers) {
        const std::string sym = cont_symbol(l);
        st.image +=
            fmt::format("void {}(CPUState* cpu) {{\n    cpu->pc = 0x{:08X}u;\n    {}(cpu);\n}}\n\n",
                        sym, l.addr, fn_sym(l.func_key));
        rows.emplace_back(key, sym);
    }
    std::sort(rows.begin(), rows.end());
}

}  // namespace ZandrelV4::emit_detail
