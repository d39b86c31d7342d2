// The discovery mode and its six reports. Texts are built with fixed indentation and key order;
// strings are JSON-escaped (seed labels may carry backslashes).
#include "bios_reports.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "mips_decoder.h"
#include "rom_input.h"

namespace ZandrelV4 {

namespace fs = std::filesystem;

// Turns one DiscoveryResult into JSON texts and runs the mode that produces and stores them. The
// make_ functions only read the result and return a string, sharing json_escape for texts,
// hex_list for address arrays and sep for commas. run_discovery_mode loads the ROM and seeds, runs
// discovery, renders all the texts in memory and only then writes them, so a failure before that
// point leaves no partial set. The exit code is decided last, from the result's ok flag.
std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out += c;
        }
    }
    return out;
}

namespace {

// "," after every element but the last.
const char* sep(std::size_t i, std::size_t n) { return i + 1 < n ? "," : ""; }

// Addresses are quoted because JSON has no hexadecimal numbers. The separator goes before each
// element but the first, so an empty vector gives an empty string and the caller's brackets read
// [].
std::string hex_list(const std::vector<uint32_t>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += fmt::format("{}\"0x{:08X}\"", i ? ", " : "", values[i]);
    return out;
}

}  // namespace

std::string make_unsupported_ops_json(const DiscoveryResult& r) {
    // An empty list is written as [] on a single line; the path below would put the brackets on
    // separate lines. This report is a bare array, without the schema object that the others have.
    if (r.unsupported.empty()) return "[]\n";
    std::string s = "[\n";
    for (std::size_t i = 0; i < r.unsupported.size(); ++i) {
        const UnsupportedInstr& u = r.unsupported[i];
        s += "  {\n";
        s += fmt::format("    \"address\": \"0x{:08X}\",\n", u.address);
        s += fmt::format("    \"raw_word\": \"0x{:08X}\",\n", u.raw_word);
        s += fmt::format("    \"reason\": \"{}\"\n", json_escape(u.reason));
        // Doubled braces are fmt's escape for one literal brace. Lines appended without
        // fmt::format, such as the opening one, use single braces.
        s += fmt::format("  }}{}\n", sep(i, r.unsupported.size()));
    }
    return s + "]\n";
}

// The totals are the counters that discover() filled from the same vectors, so total_functions
// matches the number of rows below.
std::string make_function_manifest_json(const DiscoveryResult& r, const std::string& sha256) {
    std::string s = "{\n";
    s += "  \"schema\": \"zandrel phase1c function_manifest v1\",\n";
    s += fmt::format("  \"bios_sha256\": \"{}\",\n", json_escape(sha256));
    s += fmt::format("  \"total_functions\": {},\n", r.total_functions);
    s += fmt::format("  \"total_instructions\": {},\n", r.total_instructions);
    s += fmt::format("  \"total_edges\": {},\n", r.total_edges);
    s += fmt::format("  \"total_indirect_jumps\": {},\n", r.total_indirect_jumps);
    s += "  \"functions\": [\n";
    for (std::size_t i = 0; i < r.functions.size(); ++i) {
        const DiscoveredFunction& f = r.functions[i];
        s += "    {\n";
        s += fmt::format("      \"entry_addr\": \"0x{:08X}\",\n", f.entry_addr);
        s += fmt::format("      \"normalized_addr\": \"0x{:08X}\",\n", f.normalized_addr);
        // This is the address of the last instruction, not one past it: entry 0xBFC00100 with end
        // 0xBFC0010C spans four words. instruction_count can be lower than the span when the walk
        // left gaps.
        s += fmt::format("      \"end_addr\": \"0x{:08X}\",\n", f.end_addr);
        s += fmt::format("      \"instruction_count\": {},\n", f.instruction_count);
        s += fmt::format("      \"termination_reason\": \"{}\",\n",
                         json_escape(f.termination_reason));
        s += fmt::format("      \"discovered_by\": \"{}\",\n", json_escape(f.discovered_by));
        s += fmt::format("      \"block_leaders\": [{}]\n", hex_list(f.block_leaders));
        s += fmt::format("    }}{}\n", sep(i, r.functions.size()));
    }
    return s + "  ]\n}\n";
}

// Edges follow the order of the calling functions. Calls that leave the ROM are listed too, with
// in_rom false, although discovery makes no entry for them.
std::string make_function_edges_json(const DiscoveryResult& r) {
    std::string s = "{\n";
    s += "  \"schema\": \"zandrel phase1c function_edges v1\",\n";
    s += fmt::format("  \"total_edges\": {},\n", r.total_edges);
    s += "  \"edges\": [\n";
    for (std::size_t i = 0; i < r.edges.size(); ++i) {
        const CallEdge& e = r.edges[i];
        s += "    {\n";
        s += fmt::format("      \"caller_func\": \"0x{:08X}\",\n", e.caller_func);
        s += fmt::format("      \"caller_pc\": \"0x{:08X}\",\n", e.caller_pc);
        s += fmt::format("      \"callee_addr\": \"0x{:08X}\",\n", e.callee_addr);
        s += fmt::format("      \"in_rom\": {}\n", e.in_rom ? "true" : "false");
        s += fmt::format("    }}{}\n", sep(i, r.edges.size()));
    }
    return s + "  ]\n}\n";
}

// Lists the seeds as discovery received them, so the caller must pass the same vector that it gave
// to discover().
std::string make_discovery_log_json(const DiscoveryResult& r, const std::vector<Seed>& seeds) {
    std::string s = "{\n";
    s += "  \"schema\": \"zandrel phase1c discovery_run v1\",\n";
    s += "  \"seeds\": [\n";
    for (std::size_t i = 0; i < seeds.size(); ++i)
        s += fmt::format("    {{\"address\": \"0x{:08X}\", \"label\": \"{}\"}}{}\n",
                         seeds[i].address, json_escape(seeds[i].label), sep(i, seeds.size()));
    s += "  ],\n";
    s += "  \"counters\": {\n";
    s += fmt::format("    \"functions_discovered\": {},\n", r.total_functions);
    s += fmt::format("    \"total_instructions\": {},\n", r.total_instructions);
    s += fmt::format("    \"total_call_edges\": {},\n", r.total_edges);
    s += fmt::format("    \"total_indirect_jumps\": {},\n", r.total_indirect_jumps);
    // DiscoveryResult has no counter for these, so the vector's size is used.
    s += fmt::format("    \"unsupported_instructions\": {}\n", r.unsupported.size());
    s += "  },\n";
    // Largest count first; equal counts keep the map's mnemonic order, so the text is stable.
    std::vector<std::pair<std::string, uint32_t>> histogram(r.opcode_histogram.begin(),
                                                            r.opcode_histogram.end());
    // With counts addu 5, lw 9 and sw 5, the order becomes lw, addu, sw.
    std::stable_sort(histogram.begin(), histogram.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    s += "  \"opcode_histogram\": {\n";
    for (std::size_t i = 0; i < histogram.size(); ++i)
        s += fmt::format("    \"{}\": {}{}\n", json_escape(histogram[i].first), histogram[i].second,
                         sep(i, histogram.size()));
    s += "  },\n";
    s += "  \"indirect_jumps\": [\n";
    for (std::size_t i = 0; i < r.indirect_jumps.size(); ++i) {
        const IndirectJumpSite& j = r.indirect_jumps[i];
        // One line per site, without classification and context; make_indirect_jumps_json writes
        // those.
        s += fmt::format(
            "    {{\"func\": \"0x{:08X}\", \"pc\": \"0x{:08X}\", \"reg\": {}, \"kind\": "
            "\"{}\"}}{}\n",
            j.func_addr, j.pc, unsigned(j.register_), json_escape(j.kind),
            sep(i, r.indirect_jumps.size()));
    }
    s += "  ],\n";
    s += "  \"unsupported\": [\n";
    for (std::size_t i = 0; i < r.unsupported.size(); ++i) {
        const UnsupportedInstr& u = r.unsupported[i];
        s += fmt::format(
            "    {{\"address\": \"0x{:08X}\", \"raw\": \"0x{:08X}\", \"reason\": \"{}\"}}{}\n",
            u.address, u.raw_word, json_escape(u.reason), sep(i, r.unsupported.size()));
    }
    return s + "  ]\n}\n";
}

std::string make_indirect_jumps_json(const DiscoveryResult& r) {
    std::string s = "{\n";
    s += "  \"schema\": \"zandrel phase1d indirect_jumps v1\",\n";
    s += fmt::format("  \"total_sites\": {},\n", r.indirect_jumps.size());
    s += "  \"sites\": [\n";
    for (std::size_t i = 0; i < r.indirect_jumps.size(); ++i) {
        const IndirectJumpSite& j = r.indirect_jumps[i];
        s += "    {\n";
        s += fmt::format("      \"func_addr\": \"0x{:08X}\",\n", j.func_addr);
        s += fmt::format("      \"pc\": \"0x{:08X}\",\n", j.pc);
        s += fmt::format("      \"register\": {},\n", unsigned(j.register_));
        // The name is looked up from the number when the text is made; the site stores just the
        // number.
        s += fmt::format("      \"register_name\": \"{}\",\n",
                         json_escape(Zandrel::MipsDecoder::register_name(j.register_)));
        s += fmt::format("      \"kind\": \"{}\",\n", json_escape(j.kind));
        s += fmt::format("      \"classification\": \"{}\",\n", json_escape(j.classification));
        s += "      \"context_window\": [\n";
        // The window may hold fewer than 16 words or none, in which case the array has no rows.
        for (std::size_t k = 0; k < j.context_window.size(); ++k) {
            const ContextInstr& c = j.context_window[k];
            s += fmt::format(
                "        {{\"address\": \"0x{:08X}\", \"raw\": \"0x{:08X}\", "
                "\"mnemonic\": \"{}\"}}{}\n",
                c.address, c.raw, json_escape(c.mnemonic), sep(k, j.context_window.size()));
        }
        s += "      ]\n";
        s += fmt::format("    }}{}\n", sep(i, r.indirect_jumps.size()));
    }
    return s + "  ]\n}\n";
}

std::string make_indirect_jump_classes_json(const DiscoveryResult& r) {
    std::map<std::string, std::vector<uint32_t>> classes;  // byte order of the class texts
    // A class appears once a site has it, so classes without sites are absent and the counts add
    // up to total_sites. Sites classed jump_table, unknown, jump_table give jump_table 2 and
    // unknown 1.
    for (const IndirectJumpSite& j : r.indirect_jumps) classes[j.classification].push_back(j.pc);
    std::string s = "{\n";
    s += "  \"schema\": \"zandrel phase1d indirect_jump_classes v1\",\n";
    s += fmt::format("  \"total_sites\": {},\n", r.indirect_jumps.size());
    s += "  \"classes\": {\n";
    std::size_t i = 0;
    for (const auto& [name, pcs] : classes) {
        s += fmt::format("    \"{}\": {{\n", json_escape(name));
        s += fmt::format("      \"count\": {},\n", pcs.size());
        s += fmt::format("      \"sites\": [{}]\n", hex_list(pcs));
        // The map has no index, so i is advanced here to tell sep which class is the last.
        s += fmt::format("    }}{}\n", sep(i++, classes.size()));
    }
    return s + "  }\n}\n";
}

namespace {

// Best effort while another failure is being reported: that failure is the one shown.
void remove_reports_quietly(const fs::path& out_dir, std::size_t first) {
    // Removal starts at first: 0 clears the whole set, while 2 keeps the first two files.
    for (std::size_t i = first; i < std::size(kDiscoveryReportFiles); ++i) {
        // The error_code form of remove reports a missing or locked file through ec; an exception
        // from it would replace the one being handled.
        std::error_code ec;
        fs::remove(out_dir / kDiscoveryReportFiles[i], ec);
    }
}

}  // namespace

int run_discovery_mode(const fs::path& rom_path, const fs::path& out_dir,
                       const fs::path& seeds_path, const BiosAddressModel& model) {
    fs::create_directories(out_dir);
    // Must come before discover(), which asks for the model. The pointer is kept after this
    // function returns, so the caller's model has to live on.
    FunctionDiscovery::set_address_model(&model);

    DiscoveryResult result;
    // Slot i belongs to kDiscoveryReportFiles[i]. The two orders must change together, or a report
    // lands under another report's name.
    std::string texts[6];
    try {
        const std::vector<uint8_t> rom = load_file_strict(rom_path);
        const std::string sha = sha256_hex(rom);
        std::vector<Seed> seeds = load_seeds(seeds_path);
        const std::vector<BiosSegmentVariantSeed> variants =
            split_segment_variant_seeds(seeds, model);
        // The split takes segment-variant seeds out of the list, so both sizes are added to give
        // the number loaded.
        std::printf("zandrel-bios: loaded %zu seeds from %s\n", seeds.size() + variants.size(),
                    seeds_path.string().c_str());
        // Flushed so that this line is out before a long discovery or an error message on the
        // other stream.
        std::fflush(stdout);
        result = FunctionDiscovery::discover(rom, kBiosRomLo, kBiosRomHi, seeds);
        texts[0] = make_unsupported_ops_json(result);
        texts[1] = make_function_manifest_json(result, sha);
        texts[2] = make_function_edges_json(result);
        texts[3] = make_discovery_log_json(result, seeds);
        texts[4] = make_indirect_jumps_json(result);
        texts[5] = make_indirect_jump_classes_json(result);
    } catch (...) {
        // Reports of an earlier run would read as this run's findings.
        remove_reports_quietly(out_dir, 0);
        // Rethrows the original exception, so the caller sees the real cause and not the cleanup.
        throw;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        try {
            write_file_if_changed(out_dir / kDiscoveryReportFiles[i], texts[i]);
        } catch (...) {
            // Files before i were just written by this run and stay. If i is 3, reports 3 to 5 are
            // removed, since they may be incomplete or come from an earlier run.
            remove_reports_quietly(out_dir, i);
            throw;
        }
    }

    // The reports are already on disk in either case: unsupported instructions change the exit
    // code but do not hold back the findings.
    if (result.ok) {
        std::printf(
            "zandrel-bios: DISCOVERY OK  functions=%u  instructions=%u  edges=%u  "
            "indirect_jumps=%u\n",
            result.total_functions, result.total_instructions, result.total_edges,
            result.total_indirect_jumps);
        return 0;
    }
    std::fprintf(stderr, "zandrel-bios: DISCOVERY FAILED: %zu unsupported instructions; see %s\n",
                 result.unsupported.size(), (out_dir / "unsupported_ops.json").string().c_str());
    return 1;
}

}  // namespace ZandrelV4
