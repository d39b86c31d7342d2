// Segment variants (see segment_variants.h). Segment arithmetic: the segment of A is A & 0xE0000000,
// its physical word A & 0x1FFFFFFF, and A moved into segment S is (A & 0x1FFFFFFF) | S. Only KUSEG
// below 0x20000000, KSEG0 and KSEG1 map physical memory; KSEG2 and high KUSEG alias nothing.
#include "segment_variants.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

namespace Zandrel {

namespace {

// Turns seed addresses into one plan per segment, each holding moved copies of the home functions
// reachable from its seeds, and supplies the image and configuration to go with them.
// plan_segment_variants resolves seeds to home functions, follows direct_successors from there and
// moves addresses only once the closure is complete, so its lookups all run on home addresses.
// segment_view and rebase_codegen_config apply the same move to the image header and the
// configured sites, while overlay_codegen_config brings sites back into the link segment. No state
// is kept between calls.
constexpr std::uint32_t kSegmentMask = 0xE0000000u;
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;

// The segment is ORed in unmasked, so it must have nothing set below its top three bits.
// 0x80012340 moved to 0xA0000000 gives 0xA0012340.
std::uint32_t move_to(std::uint32_t address, std::uint32_t segment) {
    return (address & kPhysicalMask) | segment;
}

// Testing two bits covers 0x80000000 to 0xBFFFFFFF, both KSEG0 and KSEG1, in one comparison;
// 0x20000000 and 0xC0000000 fail both tests.
bool maps_physical_memory(std::uint32_t address) {
    return address <= kPhysicalMask || (address & 0xC0000000u) == 0x80000000u;
}

// Whether the physical word of a lies in the image's text.
bool in_image_text(std::uint32_t address, const PS1Executable& image) {
    const std::uint32_t base = image.header.load_address & kPhysicalMask;
    const std::uint32_t p = address & kPhysicalMask;
    // Testing p >= base first keeps the unsigned subtraction from wrapping, and comparing the
    // offset avoids an overflow in base + text_size. The end is exclusive: with base 0x10000 and
    // size 0x800, 0x107FF is inside and 0x10800 is not.
    return p >= base && p - base < image.header.text_size;
}

// Works from a full copy, so a field missing from the lists below keeps its addresses unmoved; a
// new address field must be added to one of them to follow the segment. The move callback decides
// which addresses stay as they are.
CodeGenConfig move_exact_config_sites(const CodeGenConfig& config,
                                      const std::function<std::uint32_t(std::uint32_t)>& move) {
    CodeGenConfig moved = config;
    // A set keeps set semantics: two addresses that move onto one value merge.
    for (CodeGenSiteSet CodeGenConfig::*field :
         {&CodeGenConfig::sprite_tag_funcs,         &CodeGenConfig::data_shard_funcs,
          &CodeGenConfig::mod_function_entry_funcs, &CodeGenConfig::hot_funcs,
          &CodeGenConfig::load_charge_batch_funcs,  &CodeGenConfig::backdrop_unsquash_funcs,
          &CodeGenConfig::cull_bias_sites,          &CodeGenConfig::cull_bias_lower_sites,
          &CodeGenConfig::cull_range_sites,         &CodeGenConfig::cull_a1_sites,
          &CodeGenConfig::cull_screen_x_sites,      &CodeGenConfig::cull_slti_sites,
          &CodeGenConfig::cull_slti_lower_sites,    &CodeGenConfig::cull_bltz_sites,
          &CodeGenConfig::cull_bgez_sites,          &CodeGenConfig::cull_clip_edge_x_load_sites,
          &CodeGenConfig::cull_negsub_sites,        &CodeGenConfig::cull_vxrange_sites,
          &CodeGenConfig::cull_depth_sites,         &CodeGenConfig::cull_plane_nx_sites,
          &CodeGenConfig::cull_xclip_load_sites,    &CodeGenConfig::cull_nclip_keep_sites,
          &CodeGenConfig::cull_nclip_exact_sites,   &CodeGenConfig::cull_branch_keep_sites,
          &CodeGenConfig::backdrop_x_sites,         &CodeGenConfig::persist_init_store_sites}) {
        CodeGenSiteSet rekeyed;
        for (const std::uint32_t address : config.*field) rekeyed.insert(move(address));
        moved.*field = std::move(rekeyed);
    }
    // Keys that collide keep the value of the key that came later in ascending order.
    moved.vsync_query_funcs.clear();
    // Only the key moves; the addresses stored under it are copied unchanged.
    for (const auto& [entry, addresses] : config.vsync_query_funcs)
        moved.vsync_query_funcs[move(entry)] = addresses;
    // Zero goes through move like any other value here, so the callback itself must return 0 for
    // 0, as both callers' lambdas do.
    for (std::uint32_t CodeGenConfig::*field :
         {&CodeGenConfig::bg2d_init_func, &CodeGenConfig::bg2d_count_site,
          &CodeGenConfig::bg2d_startcol_site, &CodeGenConfig::bg2d_startx_site,
          &CodeGenConfig::bg2d_stream_left_site, &CodeGenConfig::bg2d_stream_right_site,
          &CodeGenConfig::bg2d_bufbase_site, &CodeGenConfig::bg2d_cap_site})
        moved.*field = move(config.*field);
    return moved;
}

}  // namespace

std::vector<std::uint32_t> direct_successors(const ControlFlowGraph& graph) {
    std::set<std::uint32_t> result;
    auto candidate = [&](std::uint32_t address) {
        // The map is keyed by block start, so an address in the middle of a block still counts as
        // outside.
        if (!graph.blocks.count(address)) result.insert(address);
    };
    for (const auto& [start, block] : graph.blocks) {
        const ControlFlowInfo& term = block.terminator;
        // Skips the delay slot: a call at 0x80010000 continues at 0x80010008.
        const std::uint32_t after_slot = term.address + 8;  // 0 when the sum wraps
        switch (term.type) {
        case ControlFlowType::None:
            // Only a block without recorded successors reports its fall-through, the word after
            // block.end. An end of 0xFFFFFFFC wraps to 0 and adds nothing.
            if (block.successors.empty() && block.end + 4 != 0) candidate(block.end + 4);
            break;
        case ControlFlowType::Branch:
        case ControlFlowType::Call:
            if (term.target != 0) candidate(term.target);
            if (after_slot != 0) candidate(after_slot);
            break;
        case ControlFlowType::Jump:
            if (term.target != 0) candidate(term.target);
            break;
        case ControlFlowType::CallRegister:
            // The callee is held in a register, so only the return point is known here.
            if (after_slot != 0) candidate(after_slot);
            break;
        case ControlFlowType::JumpRegister:
        case ControlFlowType::Return: break;
        }
    }
    return {result.begin(), result.end()};
}

// A seed that cannot be resolved is recorded with its reason and does not stop the others. A
// segment whose seeds all fail still gets a plan, with no functions in it.
std::vector<SegmentVariantPlan> plan_segment_variants(
    const PS1Executable& image, const std::vector<Function>& functions,
    const std::map<std::uint32_t, ControlFlowGraph>& graphs,
    const std::map<std::uint32_t, std::uint32_t>& continuation_owner,
    const std::vector<std::uint32_t>& seeds) {
    const std::uint32_t link = image.header.load_address & kSegmentMask;
    std::map<std::uint32_t, const Function*> by_start;
    std::map<std::uint32_t, std::vector<std::uint32_t>>
        group_starts;  // alias host -> member starts
    for (const Function& function : functions) {
        // The map points into functions, and emplace keeps the first entry if two share a start.
        by_start.emplace(function.start, &function);
        if (function.alias_host != 0) group_starts[function.alias_host].push_back(function.start);
    }

    std::map<std::uint32_t, SegmentVariantPlan> plans;
    std::map<std::uint32_t, std::set<std::uint32_t>> roots;
    for (const std::uint32_t seed : seeds) {
        const std::uint32_t segment = seed & kSegmentMask;
        SegmentVariantPlan& plan = plans[segment];
        plan.segment = segment;
        plan.seeds.push_back(seed);
        // With a link segment of 0x80000000, seed 0xA0012340 has the home PC 0x80012340.
        const std::uint32_t home = move_to(seed, link);
        if (!maps_physical_memory(seed)) {
            plan.rejected.emplace_back(
                seed, fmt::format("segment 0x{:08X} does not map physical memory (only KUSEG below "
                                  "0x20000000, KSEG0 and "
                                  "KSEG1 do), so it is no alias of the home PC 0x{:08X}",
                                  segment, home));
            continue;
        }
        if (by_start.count(home)) {
            roots[segment].insert(home);
            continue;
        }
        // A plan holds whole functions, so a continuation brings in its owner. An owner that
        // starts no function falls through to the rejection below.
        const auto owner = continuation_owner.find(home);
        if (owner != continuation_owner.end() && by_start.count(owner->second)) {
            roots[segment].insert(owner->second);
            continue;
        }
        plan.rejected.emplace_back(
            seed,
            fmt::format("its home PC 0x{:08X} is not a dispatch entry of the home compile (no "
                        "function starts there and it is no CPS continuation)",
                        home));
    }

    std::vector<SegmentVariantPlan> result;
    for (auto& [segment, plan] : plans) {
        std::set<std::uint32_t> visited;
        std::vector<std::uint32_t> work(roots[segment].begin(), roots[segment].end());
        while (!work.empty()) {
            const std::uint32_t start = work.back();
            work.pop_back();
            // A failed insert means the start was already handled, which ends the walk on
            // recursion and cyclic calls.
            if (!visited.insert(start).second) continue;
            // Starts are pushed only after a by_start check or from the function list itself, so
            // at() always finds them.
            const Function& function = *by_start.at(start);
            if (function.alias_host != 0)
                for (const std::uint32_t member : group_starts[function.alias_host])
                    work.push_back(member);
            if (const auto graph = graphs.find(start); graph != graphs.end())
                for (const std::uint32_t next : direct_successors(graph->second))
                    if (by_start.count(next)) work.push_back(next);
        }
        for (const std::uint32_t start : visited) {
            Function copy = *by_start.at(start);
            const std::uint32_t to_segment =
                segment;  // a lambda cannot capture a structured binding in C++20
            auto move_nonzero = [to_segment](std::uint32_t& address) {
                // Zero means no address here; moving it would yield the segment base, such as
                // 0xA0000000, and make an ungrouped function look grouped.
                if (address != 0) address = move_to(address, to_segment);
            };
            move_nonzero(copy.start);
            copy.end = move_to(copy.end, segment);
            move_nonzero(copy.alias_host);
            for (std::uint32_t& entry : copy.group_entries) move_nonzero(entry);
            move_nonzero(copy.producer_lo);
            move_nonzero(copy.producer_hi);
            copy.name = fmt::format("func_{:08X}", copy.start);
            plan.functions.push_back(std::move(copy));
        }
        // visited is ordered by home start, which can differ from the moved order when homes lie
        // in different segments. Stability keeps home order for equal moved starts.
        std::stable_sort(plan.functions.begin(), plan.functions.end(),
                         [](const Function& a, const Function& b) { return a.start < b.start; });
        result.push_back(std::move(plan));
    }
    return result;
}

PS1Executable segment_view(const PS1Executable& image, std::uint32_t segment) {
    PS1Executable view = image;
    // Masking lets the caller pass any address within the wanted segment.
    view.header.load_address = move_to(image.header.load_address, segment & kSegmentMask);
    view.header.entry_pc = move_to(image.header.entry_pc, segment & kSegmentMask);
    return view;
}

CodeGenConfig rebase_codegen_config(const CodeGenConfig& config, const PS1Executable& image,
                                    std::uint32_t segment) {
    const std::uint32_t link = image.header.load_address & kSegmentMask;
    const std::uint32_t target = segment & kSegmentMask;
    CodeGenConfig rebased = move_exact_config_sites(config, [&](std::uint32_t address) {
        // With link 0x80000000 and target 0xA0000000, a text site 0x80012340 becomes 0xA0012340,
        // while the same word written as 0x00012340 stays.
        if (address == 0 || !in_image_text(address, image) || (address & kSegmentMask) != link)
            return address;
        return move_to(address, target);
    });
    rebased.split_mid_function_targets = false;
    return rebased;
}

CodeGenConfig overlay_codegen_config(const CodeGenConfig& config, const PS1Executable& image) {
    const std::uint32_t link = image.header.load_address & kSegmentMask;
    return move_exact_config_sites(config, [&](std::uint32_t address) {
        // in_image_text ignores the segment bits, so 0xC0012340 could match the text by its low
        // bits alone; the last test leaves such an address unmoved.
        if (address == 0 || !in_image_text(address, image) || !maps_physical_memory(address))
            return address;
        return move_to(address, link);
    });
}

}  // namespace Zandrel
