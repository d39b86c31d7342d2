// The generation and output stage (see generation_stage.h): configuration, annotations, the home
// compile, segment variants, then the outputs. The dispatch text is built and checked before the
// first file is written, so a refused dispatch file leaves the output folder as it was.
#include "generation_stage.h"

#include "exe_identity.h"

#include "annotations.h"
#include "code_generator.h"
#include "dispatch_file.h"
#include "game_driver.h"
#include "output_files.h"
#include "segment_variants.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Zandrel {

namespace fs = std::filesystem;

namespace {

// Compiles the discovered functions to C and writes the output files. The home generator compiles
// the whole list; each segment variant then adds its records, declarations and range lines to the
// same collections, and its entries as a further dispatch unit. Units point at their generators,
// so home and variants have to stay alive until the dispatch text is built. The helpers read
// function addresses out of generated names and text. Rejected variant seeds, a refused dispatch
// text or an unreadable executable return 1 before any output file is written.
bool is_hex_name(const std::string& name, std::size_t from, std::size_t count,
                 std::uint32_t& value) {
    if (name.size() < from + count) return false;
    // Filled digit by digit, so after a false return it may hold a partial number; callers use it
    // only on success.
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = name[i];
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the value by four bits: "1F" gives 1, then 1 * 16 + 15 = 31. Eight
        // digits fill 32 bits exactly.
        value = value * 16 + d;
    }
    return true;
}

// Every X written as "void func_XXXXXXXX(CPUState* cpu" in the text.
std::set<std::uint32_t> entries_in_text(const std::string& text) {
    // A function that is both declared and defined in the text is kept once.
    std::set<std::uint32_t> entries;
    static const std::string kHead = "void func_";
    static const std::string kTail = "(CPUState* cpu";
    for (std::size_t at = text.find(kHead); at != std::string::npos;
         at = text.find(kHead, at + 1)) {
        std::uint32_t value = 0;
        const std::size_t digits = at + kHead.size();
        // is_hex_name also proves that eight characters follow the head, so the compare position
        // can't lie past the end of the text. "void func_80012340(CPUState* cpu" yields
        // 0x80012340; with a suffix after the digits the tail doesn't match and nothing is added.
        if (is_hex_name(text, digits, 8, value) &&
            text.compare(digits + 8, kTail.size(), kTail) == 0)
            entries.insert(value);
    }
    return entries;
}

// Address named by a native "func_XXXXXXXX" record (13 characters), if it is one.
bool native_record_entry(const GeneratedFunction& record, std::uint32_t& address) {
    // Thirteen characters are the five of "func_" and eight digits, so a name with a suffix is
    // refused.
    return record.native && record.name.size() == 13 && record.name.rfind("func_", 0) == 0 &&
           is_hex_name(record.name, 5, 8, address);
}

// A variant compile: its view and generator live until the dispatch file is written.
struct VariantCompile {
    // Members are destroyed in reverse order, so the generator goes before the view it was built
    // from. Holding both by pointer keeps their addresses fixed when the struct is moved into a
    // vector.
    std::unique_ptr<PS1Executable> view;
    std::unique_ptr<CodeGenerator> generator;
};

}  // namespace

// Progress goes to out and error text to err. Each numbered step uses results of earlier ones, so
// the order matters: variants are planned from the finished home compile, and the dispatch text
// needs the entries of both.
int run_generation_stage(const PS1Executable& exe, const RunOptions& options,
                         const ConfiguredSites& sites, const DiscoveryOutput& discovery,
                         std::FILE* out, std::FILE* err) {
    const std::vector<Function>& functions = discovery.result.functions;
    const std::map<std::uint32_t, ControlFlowGraph>& graphs = discovery.graphs;
    const std::string name = options.exe_path.filename().string();
    const fs::path& out_dir = options.out_dir;

    // The generator maps jump targets through the run's BIOS profile.
    CodeGenerator::set_bios_address_model(&bios_address_model());

    // 1. Configuration.
    CodeGenConfig config = build_compile_config(sites, options.overlay);
    print_compile_config_report(config, out);

    // 2. Annotations.
    AnnotationTable annotations;
    // Relative to the working directory, and the name keeps its extension: MAIN.EXE looks for
    // annotations/MAIN.EXE_annotations.csv. A missing file is not an error.
    const std::string annotations_path = "annotations/" + name + "_annotations.csv";
    const bool have_annotations = annotations.load(annotations_path.c_str());
    if (have_annotations)
        fmt::print(out, "✓ Loaded {} annotations from {}\n\n", annotations.size(),
                   annotations_path);
    else
        fmt::print(out, "  (No annotations file found at {})\n\n", annotations_path);

    // 3-4. The home generator.
    if (options.overlay) config = overlay_codegen_config(config, exe);
    // Flushing out before a generator call and stdout after it keeps the lines in order when both
    // streams end in the same place.
    std::fflush(out);
    CodeGenerator home(exe, config);
    // The generator holds a pointer to the table, which is declared before home and so outlives
    // it.
    if (have_annotations) home.annotations = &annotations;

    // 5. Code-generation example.
    {
        fmt::print(out, "=== C Code Generation Examples ===\n\n");
        fmt::print(out, "Generating code for first 5 functions...\n\n");
        std::fflush(out);
        // The minimum keeps the end iterator in range when fewer than five functions were found.
        const std::vector<Function> first(
            functions.begin(), functions.begin() + std::min<std::size_t>(5, functions.size()));
        // These records serve the printed example; the files are written from the whole compile
        // below.
        const std::vector<GeneratedFunction> records = home.generate_all_functions(first, graphs);
        std::fflush(stdout);
        if (!records.empty()) {
            fmt::print(out, "Example Generated Function:\n");
            fmt::print(out, "---------------------------------------\n");
            fmt::print(out, "{}\n", records.front().text);
            fmt::print(out, "---------------------------------------\n\n");
        }
    }

    // 6. The whole compile.
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    fmt::print(out, "Generating complete C file: {}\n", (out_dir / (name + "_full.c")).string());
    std::fflush(out);
    // The one-file text is built only where it is written (an overlay's monolith): the shards
    // are written from the records, and a second copy of a whole image's C would double the
    // memory the run needs.
    home.generate_records(functions, graphs);
    std::fflush(stdout);

    // 7. Dispatch entries of the home compile: the functions the one-file text would define or
    // declare, read from its parts (no name runs across a part's end).
    std::set<std::uint32_t> home_entries = entries_in_text(home.file_prelude);
    for (const GeneratedFunction& record : home.generated) {
        home_entries.merge(entries_in_text(record.signature));
        home_entries.merge(entries_in_text(record.text));
    }
    for (const std::string& d : home.extra_declarations) home_entries.merge(entries_in_text(d));
    // Runs after the collection is complete, because any other text that names the function would
    // put it back. The name may be longer than 13 characters here: a non-native record whose name
    // starts with func_80012340 removes 0x80012340 whatever suffix follows.
    for (const GeneratedFunction& record : home.generated) {
        std::uint32_t address = 0;
        if (!record.native && record.name.size() >= 13 && record.name.rfind("func_", 0) == 0 &&
            is_hex_name(record.name, 5, 8, address))
            home_entries.erase(address);
    }
    // With nothing generated and no entry found, the start addresses of the discovered functions
    // stand in as entries.
    if (home_entries.empty() && home.generated.empty())
        for (const Function& f : functions) home_entries.insert(f.start);
    std::string ranges = home.ranges_manifest.empty()
                             ? home.generate_ranges_manifest(functions, graphs)
                             : home.ranges_manifest;

    std::vector<GameDispatchUnit> units;
    // Home must be unit 0, since the count of variant entries near the end starts at index 1. Its
    // entry set is copied because the final message needs its size.
    units.push_back({&home, home_entries});
    // Moves the records out of home, so code below has to use records; the reads of home.generated
    // above must stay above.
    std::vector<GeneratedFunction> records = std::move(home.generated);
    std::vector<std::string> declarations;
    // Owns the views and generators that the units refer to by plain pointer.
    std::vector<VariantCompile> variants;

    // 8. Segment variants (normal compiles only).
    if (!options.overlay && !discovery.seeds.variant_seeds.empty()) {
        std::vector<std::uint32_t> seeds;
        for (const VariantSeed& s : discovery.seeds.variant_seeds) seeds.push_back(s.address);
        // Planning reads home's final functions, graphs and continuation owners, so it can't move
        // ahead of generate_records.
        const std::vector<SegmentVariantPlan> plans = plan_segment_variants(
            exe, home.final_functions, home.final_graphs, home.continuation_owner, seeds);
        for (const SegmentVariantPlan& plan : plans) {
            fmt::print(out,
                       "\n=== Segment variant 0x{:08X} (docs/SEGMENT_AWARE_CODE.md §5.4) ===\n",
                       plan.segment);
            // One rejected seed ends the run, after the reason for each rejected seed of this plan
            // has been printed.
            if (!plan.rejected.empty()) {
                std::fflush(out);
                for (const auto& [seed, reason] : plan.rejected)
                    fmt::print(err,
                               "ERROR: variant seed 0x{:08X} cannot be compiled: {}. Seed the home "
                               "PC first, or drop the "
                               "variant seed.\n",
                               seed, reason);
                return 1;
            }
            fmt::print(out, "  {} seed(s), direct-edge closure of {} function(s)\n",
                       plan.seeds.size(), plan.functions.size());
            std::fflush(out);
            VariantCompile variant;
            variant.view = std::make_unique<PS1Executable>(segment_view(exe, plan.segment));
            // The graphs are computed anew over the segment's view; home's graphs are not reused.
            const ControlFlowAnalyzer analyzer(*variant.view);
            const std::map<std::uint32_t, ControlFlowGraph> variant_graphs =
                analyzer.analyze_all_functions(plan.functions, out);
            // Home's configuration is rebased to the plan's segment before this generator gets it.
            variant.generator = std::make_unique<CodeGenerator>(
                *variant.view, rebase_codegen_config(config, exe, plan.segment));
            variant.generator->leaf_copies_enabled = false;  // the shared header holds home's
            variant.generator->generate_records(plan.functions, variant_graphs);
            std::fflush(stdout);

            GameDispatchUnit unit;
            // Stays valid when variant is moved into variants below: the unique_ptr moves, the
            // generator doesn't.
            unit.generator = variant.generator.get();
            for (const GeneratedFunction& record : variant.generator->generated) {
                // Copied, not moved, because the generator's own list is still counted below and
                // the generator goes on to the dispatch step.
                records.push_back(record);
                std::uint32_t address = 0;
                // Unlike home, a variant gets its entries from record names alone; functions that
                // are merely declared in its text are not added.
                if (native_record_entry(record, address)) unit.entries.insert(address);
            }
            for (const std::string& d : variant.generator->extra_declarations)
                declarations.push_back(d);
            std::size_t line_start = 0;
            const std::string& manifest = variant.generator->ranges_manifest;
            while (line_start < manifest.size()) {
                std::size_t line_end = manifest.find('\n', line_start);
                if (line_end == std::string::npos) line_end = manifest.size();
                const std::string line = manifest.substr(line_start, line_end - line_start);
                // Blank lines and lines starting with # are left out, so the variant adds only its
                // range lines. A manifest of "# x", "A" and "B" appends "A" and "B", each with a
                // newline even if the last one had none.
                if (!line.empty() && line[0] != '#') ranges += line + "\n";
                // After a last line without a newline this is size + 1, which ends the loop.
                line_start = line_end + 1;
            }
            fmt::print(out, "  {} bodies, {} dispatch entries\n",
                       variant.generator->generated.size(), unit.entries.size());
            // The unit is moved from here, so its entry count has to be printed before this line.
            units.push_back(std::move(unit));
            variants.push_back(std::move(variant));
        }
    }

    // The dispatch text is built and checked before anything is written.
    std::string dispatch_text;
    std::string dispatch_error;
    if (!emit_game_dispatch(units, exe, ranges, dispatch_text, dispatch_error)) {
        std::fflush(out);
        fmt::print(err, "ERROR: {}\n", dispatch_error);
        return 1;
    }
    // A game set (not an overlay shard, which is loaded beside one) records its executable.
    if (!options.overlay) {
        // Reads the file again from disk instead of using exe, whose image may be bounded and
        // patched; size and CRC-32 therefore describe the file itself. The entry PC comes from the
        // parsed header.
        const std::string record =
            exe_identity_record_for_file(options.exe_path, exe.header.entry_pc, dispatch_error);
        if (record.empty()) {
            std::fflush(out);
            fmt::print(err, "ERROR: {}\n", dispatch_error);
            return 1;
        }
        dispatch_text += record;
    }

    if (options.overlay) {
        const fs::path path = out_dir / (name + "_full.c");
        // Overlay runs skip the variant step, so records holds home's functions alone here.
        const std::string text = home.file_text(records);
        if (write_file_if_changed(path, text))
            fmt::print(out, "✓ Saved overlay monolith to {}\n", path.string());
        else
            fmt::print(out, "✓ Overlay monolith unchanged ({})\n", path.string());
    } else {
        const fs::path decls = out_dir / (name + "_decls.h");
        // One header serves home and variant shards, so it is built from the records of both and
        // from the declarations collected from the variants.
        if (write_file_if_changed(decls, home.build_shared_decls_header(records, declarations)))
            fmt::print(out, "✓ Saved shared decls header to {}\n", decls.string());
        else
            fmt::print(out, "✓ Shared decls header unchanged ({})\n", decls.string());
        std::fflush(out);
        ShardWriter shards(out_dir, name, out);
        shards.write_all(shard_functions_of(records));
    }

    // Holds home's ranges followed by those of the variants, in plan order.
    const fs::path ranges_path = out_dir / (name + "_full.ranges");
    if (write_file_if_changed(ranges_path, ranges))
        fmt::print(out, "✓ Saved code-range manifest to {}\n\n", ranges_path.string());
    else
        fmt::print(out, "✓ Code-range manifest unchanged ({})\n\n", ranges_path.string());

    const fs::path dispatch_path = out_dir / (name + "_dispatch.c");
    fmt::print(out, "Generating dispatch table: {}\n", dispatch_path.string());
    std::size_t variant_entries = 0;
    // Skips unit 0, which is home. With 1200 home entries and variants of 3 and 4, the message
    // reads "1200 entries, plus 7 in segment variants"; with no variant entries the suffix is
    // empty.
    for (std::size_t i = 1; i < units.size(); ++i) variant_entries += units[i].entries.size();
    const std::string suffix = variant_entries
                                   ? fmt::format(", plus {} in segment variants", variant_entries)
                                   : std::string();
    if (write_file_if_changed(dispatch_path, dispatch_text))
        fmt::print(out, "✓ Dispatch table written ({} entries{})\n\n", home_entries.size(), suffix);
    else
        fmt::print(out, "✓ Dispatch table unchanged ({} entries{})\n\n", home_entries.size(),
                   suffix);
    std::fflush(out);
    return 0;
}

}  // namespace Zandrel
