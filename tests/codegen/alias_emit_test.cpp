// Alias-group emission: the shared body's switches, reachable blocks and tail, the member wrappers,
// and the emitted group compiled with every host compiler and run against the machine core.
#include "code_generator.h"

#include "codegen_test_support.h"
#include "dispatch_file_test_support.h"
#include "site_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Zandrel;
using namespace site_test;

constexpr u32 A = 0x80010000;
enum Reg : u32 { zero = 0, v0 = 2, a0 = 4, sp = 29, ra = 31 };

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Host func_80010000 with the interior entries M1 (A+0x10) and M2 (A+0x20); callee C at A+0x40.
struct Group {
    PS1Executable image;
    Function host, m1, m2, callee;
    ControlFlowGraph graph;
    explicit Group(bool falls_out = false) {
        std::vector<u32> w(0x14, 0);
        auto at = [&](u32 address, u32 word) { w[(address - A) / 4] = word; };
        at(A + 0x00, addiu(sp, sp, -8));  // host-only prologue: unreachable from the members
        at(A + 0x10, addiu(v0, zero, 1));
        at(A + 0x14, beq(a0, zero, 3));  // -> A+0x24
        at(A + 0x1C, addiu(v0, v0, 2));
        at(A + 0x20, addiu(v0, v0, 3));
        at(A + 0x24, jal(A + 0x40));
        if (!falls_out)
            at(A + 0x2C, jr(ra));
        else
            at(A + 0x2C, addiu(v0, v0, 100));
        at(A + 0x40, jr(ra));
        image = make_image(w);
        host = make_function(A, A + 0x34);
        m1 = make_function(A + 0x10, A + 0x34, A, {A + 0x10, A + 0x20});
        m2 = make_function(A + 0x20, A + 0x34, A, {A + 0x10, A + 0x20});
        callee = make_function(A + 0x40, A + 0x48);
        if (falls_out) {
            host.end = m1.end = m2.end = A + 0x30;
            host.size = 0x30;
        }
        graph = ControlFlowAnalyzer(image).analyze_function(m1);
    }
    std::unique_ptr<CodeGenerator> generator(bool cps, bool overlay = false) const {
        CodeGenConfig config;
        config.overlay_mode = overlay;
        config.emit_comments = false;
        auto g = std::make_unique<CodeGenerator>(image, config);
        g->cps_mode = cps;
        g->known_entries = {A, A + 0x10, A + 0x20, A + 0x40};
        return g;
    }
};

TEST(AliasEmit, SharedBodyAndWrappers) {
    const Group group;
    auto g = group.generator(true);
    const auto records = g->generate_alias_group({&group.m1, &group.m2}, group.graph, "");
    ASSERT_EQ(records.size(), 2u);
    const std::string& body = records[0].text;

    EXPECT_EQ(body.rfind("/* Overlapping-alias body for host func_80010000: 2 entries */\n"
                         "void psx_alias_body_80010000(CPUState* cpu, uint32_t entry)\n{\n",
                         0),
              0u);
    EXPECT_EQ(
        g->extra_declarations,
        std::vector<std::string>{"void psx_alias_body_80010000(CPUState* cpu, uint32_t entry)"});
    EXPECT_NE(body.find("    switch (entry) {\n"
                        "        case 0x80010010u: goto block_80010010;\n"
                        "        case 0x80010020u: goto block_80010020;\n"
                        "        default: return;\n"
                        "    }\n"),
              std::string::npos);
    // Reachable blocks once each; the host-only prologue not at all.
    EXPECT_EQ(count(body, "block_80010000:"), 0u);
    for (const char* label :
         {"block_80010010:", "block_80010020:", "block_80010024:", "block_8001002C:"})
        EXPECT_EQ(count(body, label), 1u) << label;
    // The call's return address resumes through the switch, listed once and owned by the first member.
    EXPECT_NE(body.find("    if (cpu->pc != 0u) {\n        uint32_t _cont = cpu->pc; cpu->pc = "
                        "0;\n        switch (_cont) {\n"),
              std::string::npos);
    EXPECT_EQ(count(body, "            case 0x8001002Cu: goto block_8001002C;\n"), 1u);
    EXPECT_EQ(count(body, "case 0x80010010u:"), 1u);  // member entries are not resume points
    EXPECT_EQ(g->continuation_owner.at(A + 0x2C), A + 0x10);
    // The last block returns: no tail.
    EXPECT_EQ(body.find("fallthrough"), std::string::npos);
    EXPECT_TRUE(body.ends_with(
        "    ;  /* label compatibility */\n}\n\nvoid func_80010010(CPUState* cpu)\n{\n"
        "    debug_server_log_call_entry(0x80010010u);\n"
        "    psx_alias_body_80010000(cpu, 0x80010010u);  /* alias entry into host func_80010000 "
        "*/\n}\n"));

    EXPECT_EQ(records[1].name, "func_80010020");
    EXPECT_EQ(records[1].signature, "void func_80010020(CPUState* cpu)");
    EXPECT_EQ(
        records[1].text,
        "void func_80010020(CPUState* cpu)\n{\n    debug_server_log_call_entry(0x80010020u);\n"
        "    psx_alias_body_80010000(cpu, 0x80010020u);  /* alias entry into host func_80010000 "
        "*/\n}\n");
    for (const GeneratedFunction& r : records) {
        EXPECT_EQ(r.line_count, static_cast<u32>(count(r.text, "\n")));
        EXPECT_TRUE(r.native);
    }
}

TEST(AliasEmit, ResumeSwitchOnlyWhereSomethingResumes) {
    const Group group;
    // Nested calls: no resume switch and no owners.
    auto nested = group.generator(false);
    const std::string body =
        nested->generate_alias_group({&group.m1, &group.m2}, group.graph, "")[0].text;
    EXPECT_EQ(body.find("if (cpu->pc != 0u)"), std::string::npos);
    EXPECT_TRUE(nested->continuation_owner.empty());

    // Overlay compile: every member entry is also a resume case, and a stray PC is a bad entry.
    auto overlay = group.generator(true, true);
    const std::string ob =
        overlay->generate_alias_group({&group.m1, &group.m2}, group.graph, "")[0].text;
    EXPECT_NE(ob.find("            case 0x80010010u: goto block_80010010;\n            case "
                      "0x80010020u: goto block_80010020;\n"
                      "            default: cpu->pc = _cont; psx_native_bad_entry(cpu, "
                      "0x80010010u, _cont); return;\n"),
              std::string::npos);
    EXPECT_NE(ob.find("        default: cpu->pc = entry; psx_native_bad_entry(cpu, 0x80010010u, "
                      "entry); return;\n"),
              std::string::npos);

    // No members, no text.
    EXPECT_TRUE(group.generator(true)->generate_alias_group({}, group.graph, "").empty());

    // Continuation passing, but every reachable block is a member entry and nothing is called.
    const PS1Executable image = make_image({nop(), nop(), addiu(v0, zero, 1), jr(ra), nop()});
    const Function member = make_function(A + 8, A + 0x14, A, {A + 8});
    CodeGenerator plain(image, CodeGenConfig{});
    plain.cps_mode = true;
    const auto records = plain.generate_alias_group(
        {&member}, ControlFlowAnalyzer(image).analyze_function(member), "");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text.find("if (cpu->pc != 0u)"), std::string::npos);
    EXPECT_NE(records[0].text.find("block_80010008:"), std::string::npos);
    EXPECT_EQ(records[0].text.find("block_80010000:"), std::string::npos);
}

TEST(AliasEmit, TailOfAGroupThatFallsOut) {
    const Group group(true);
    auto g = group.generator(true);
    const std::string named =
        g->generate_alias_group({&group.m1, &group.m2}, group.graph, "func_80010030")[0].text;
    EXPECT_NE(named.find("    if (!psx_game_code_ok_at(0x80010030u)) { cpu->pc = 0x80010030u; "
                         "return; }  /* stale-static "
                         "guard */\n    func_80010030(cpu);  /* fallthrough to next function */\n  "
                         "  ;  /* label compatibility */\n}\n"),
              std::string::npos);
    // Overlay code reaches the runtime through its shard table: it asks the dispatch file.
    const std::string overlay =
        group.generator(true, true)
            ->generate_alias_group({&group.m1, &group.m2}, group.graph, "func_80010030")[0]
            .text;
    EXPECT_NE(
        overlay.find("    if (!psx_game_text_native_ok(0x80010030u)) { cpu->pc = 0x80010030u; "
                     "return; }  /* stale-static guard */\n"),
        std::string::npos)
        << overlay;
    const std::string edge =
        g->generate_alias_group({&group.m1, &group.m2}, group.graph, "")[0].text;
    EXPECT_NE(
        edge.find(
            "    cpu->pc = 0x80010030u; return;  /* image-edge fallthrough: tail-transfer */\n"),
        std::string::npos);
}

// A switch case may only jump to a label the body defines, or the C would not compile.
TEST(AliasEmit, CasesOnlyForLabelsTheBodyDefines) {
    // An entry outside every block of the group's graph cannot be served: refused at generation.
    const Group group;
    Function stray = make_function(A + 0x100, A + 0x110, A, {A + 0x10, A + 0x100});
    auto g = group.generator(true);
    EXPECT_THROW(g->generate_alias_group({&group.m1, &stray}, group.graph, ""), std::runtime_error);

    // A call at the very end of the group returns past the body: that return address gets no case
    // and no owner, so it has no dispatch row and the runtime interprets it.
    const PS1Executable image = make_image({nop(), jal(A + 0x10), nop(), nop(), jr(ra), nop()});
    const Function member = make_function(A + 4, A + 0xC, A, {A + 4});
    CodeGenerator cps(image, CodeGenConfig{});
    cps.cps_mode = true;
    cps.known_entries = {A, A + 4, A + 0x10};
    const auto records = cps.generate_alias_group(
        {&member}, ControlFlowAnalyzer(image).analyze_function(member), "");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text.find("case 0x8001000Cu"), std::string::npos);
    EXPECT_EQ(cps.continuation_owner.count(A + 0xC), 0u);
    std::ostringstream unit;
    unit << "#include \"psx_runtime.h\"\n";
    cps.emit_runtime_externs(unit);
    unit << "void func_80010010(CPUState* cpu);\n" << records[0].text;
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        std::string diagnostics;
        EXPECT_TRUE(codegen_c::compiles(cc, unit.str(), diagnostics)) << cc << diagnostics;
    }
}

// The whole compile with the group, run against the machine core: each entry runs its own path
// through the shared body, and the call's continuation resumes after the call.
TEST(AliasEmit, GroupRunsAgainstTheCore) {
    const Group group;
    std::map<u32, ControlFlowGraph> graphs;
    ControlFlowAnalyzer analyzer(group.image);
    const std::vector<Function> functions{group.host, group.m1, group.m2, group.callee};
    for (const Function& f : functions) graphs[f.start] = analyzer.analyze_function(f);
    CodeGenConfig config;
    config.split_mid_function_targets = false;
    auto g = std::make_unique<CodeGenerator>(group.image, config);
    g->cps_mode = true;
    std::string text;
    {
        codegen_test::StdoutCapture quiet;
        text = g->generate_file(functions, graphs);
    }
    const std::string driver = R"(#include <stdio.h>
#include <string.h>
#include "psx_runtime.h"
void func_80010010(CPUState* cpu);
void func_80010020(CPUState* cpu);
static CPUState cpu;
static void enter(void (*fn)(CPUState*), uint32_t a0, uint32_t v0) {
    memset(&cpu, 0, sizeof cpu);
    cpu.gpr[4] = a0; cpu.gpr[2] = v0; cpu.gpr[31] = 0x80099990u;
    fn(&cpu);
    printf("call v0=%u pc=%08X ra=%08X\n", (unsigned)cpu.gpr[2], (unsigned)cpu.pc, (unsigned)cpu.gpr[31]);
    cpu.pc = 0x8001002Cu; /* the dispatcher resumes the owner at the continuation */
    cpu.gpr[31] = 0x80099990u;
    func_80010010(&cpu);
    printf("resume pc=%08X\n", (unsigned)cpu.pc);
}
int main(void) {
    enter(func_80010010, 0, 0);
    enter(func_80010010, 1, 0);
    enter(func_80010020, 0, 10);
    return 0;
}
)";
    const std::string expected =
        "call v0=1 pc=80010040 ra=8001002C\nresume pc=80099990\n"
        "call v0=6 pc=80010040 ra=8001002C\nresume pc=80099990\n"
        "call v0=13 pc=80010040 ra=8001002C\nresume pc=80099990\n";
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        const auto dir = codegen_test::test_dir("alias_emit_" + cc);
        codegen_test::write_text(dir / "game.c", text);
        codegen_test::write_text(dir / "driver.c", driver);
        const std::string error =
            codegen_test::build_against_core(cc, {dir / "game.c", dir / "driver.c"}, dir / "prog");
        ASSERT_EQ(error, "");
        const auto ran = codegen_test::run({(dir / "prog").string()});
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output, expected);
    }
}

}  // namespace
