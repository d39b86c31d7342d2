// Emitted SW, SH and SB run against the machine core, built with the game program's switches: a
// store into a plain RAM page lands inline; a page with a store effect armed, an isolated cache,
// an address outside RAM and a replaced accessor slot each take the path the bus gives them.
#include "codegen_test_support.h"
#include "dispatch_file_test_support.h"

using namespace codegen_test;
using Zandrel::CodeGenConfig;

namespace {

std::uint32_t itype(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Each scenario stores a word, a half-word and a byte through a0 (from 0x80010010, 0x80010014 and
// 0x80010018) and prints: stores the bus counted, the RAM words at 0x100010 and 0x100014, the
// scratchpad word at 0x010, the calls the replaced slots saw, the overlay page generation, the
// last store's address for the debug server.
const char* const kDriver = R"(#include <stdio.h>
#include <string.h>
#include "psx_runtime.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"
void stores(CPUState* cpu);
static CPUState cpu;
static char seen[160];
static int calls;
static void note(const char* w, uint32_t a, uint32_t v) {
    size_t n = strlen(seen);
    snprintf(seen + n, sizeof seen - n, " %s %08X=%X", w, (unsigned)a, (unsigned)v);
    ++calls;
}
static void hook_word(uint32_t a, uint32_t v) { note("w", a, v); }
static void hook_half(uint32_t a, uint16_t v) { note("h", a, v); }
static void hook_byte(uint32_t a, uint8_t v) { note("b", a, v); }
static uint32_t word_at(const uint8_t* p) { uint32_t v; memcpy(&v, p, 4); return v; }
static void run(const char* name, uint32_t a0) {
    uint64_t before = g_guest_store_count;
    memset(memory_get_ram_ptr() + 0x100010u, 0, 8);
    memset(memory_get_scratchpad_ptr(), 0, 0x20);
    seen[0] = 0;
    calls = 0;
    cpu.gpr[4] = a0;
    stores(&cpu);
    printf("%s: counted=%u ram=%08X,%08X scratch=%08X hooks=%d%s gen=%u pc=%08X\n", name,
           (unsigned)(g_guest_store_count - before), (unsigned)word_at(memory_get_ram_ptr() + 0x100010u),
           (unsigned)word_at(memory_get_ram_ptr() + 0x100014u), (unsigned)word_at(memory_get_scratchpad_ptr() + 0x10u),
           calls, seen, (unsigned)overlay_page_gen[0x100], (unsigned)g_debug_last_store_pc);
}
int main(void) {
    psx_cpu_state_reset_for_boot(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0u;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    dirty_ram_reset_for_boot();
    cpu.gpr[5] = 0x11223344u;
    cpu.gpr[6] = 0xAABBCCDDu;
    cpu.gpr[7] = 0x12345678u;
    run("plain", 0x80100010u);
    run("plain, unaligned, KUSEG", 0x00100012u);
    overlay_watch_set_range(0x100000u, 0x1000u);
    run("overlay watch", 0x80100010u);
    overlay_watch_clear_range(0x100000u, 0x1000u);
    psx_write_word(0xFFFE0130u, 0x80u); /* the data cache as scratchpad */
    cpu.cop0[PSX_COP0_SR] = 0x10000u;
    run("isolated", 0x80100010u);
    cpu.cop0[PSX_COP0_SR] = 0u;
    psx_write_word(0xFFFE0130u, 0u);
    run("scratchpad", 0x1F800010u);
    run("KSEG2", 0xC0100010u);
    cpu.write_word = hook_word;
    cpu.write_half = hook_half;
    cpu.write_byte = hook_byte;
    run("replaced", 0x80100010u);
    return 0;
}
)";

TEST(StorePaths, EachStoreTakesThePathTheBusGivesIt)
{
    const auto image = make_image({0});
    CodeGenConfig config;
    config.emit_comments = false;
    auto gen = make_generator(image, config);
    // sw a1, 0(a0); sh a2, 6(a0); sb a3, 5(a0)
    const std::string body = "void stores(CPUState* cpu) {\n" + gen->translate_sw(0x80010010u, itype(43, 4, 5, 0)) + "\n    " +
                             gen->translate_sh(0x80010014u, itype(41, 4, 6, 6)) + "\n    " +
                             gen->translate_sb(0x80010018u, itype(40, 4, 7, 5)) + "\n}\n";
    const std::string game = "#include \"psx_runtime.h\"\n" + body;
    // The slots keep the address as given; the bus aligns it, and only RAM stores reach page 0x100.
    const std::string expected =
        "plain: counted=3 ram=11223344,CCDD7800 scratch=00000000 hooks=0 gen=0 pc=80010018\n"
        "plain, unaligned, KUSEG: counted=3 ram=11223344,78000000 scratch=00000000 hooks=0 gen=0 pc=80010018\n"
        "overlay watch: counted=3 ram=11223344,CCDD7800 scratch=00000000 hooks=0 gen=3 pc=80010018\n"
        "isolated: counted=3 ram=00000000,00000000 scratch=11223344 hooks=0 gen=3 pc=80010018\n"
        "scratchpad: counted=3 ram=00000000,00000000 scratch=11223344 hooks=0 gen=3 pc=80010018\n"
        "KSEG2: counted=3 ram=00000000,00000000 scratch=00000000 hooks=0 gen=3 pc=80010018\n"
        "replaced: counted=0 ram=00000000,00000000 scratch=00000000 hooks=3 w 80100010=11223344 h 80100016=CCDD "
        "b 80100015=78 gen=3 pc=80010018\n";
    for (const std::string& cc : codegen_c::host_c_compilers()) {
        SCOPED_TRACE(cc);
        const auto dir = test_dir("store_paths_" + cc);
        write_text(dir / "game.c", game);
        write_text(dir / "driver.c", kDriver);
        const std::string error = build_against_core(cc, {dir / "game.c", dir / "driver.c"}, dir / "prog");
        ASSERT_EQ(error, "");
        const auto ran = run({(dir / "prog").string()});
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ran.output, expected);
    }
}

} // namespace
