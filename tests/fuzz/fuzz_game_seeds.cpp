// The game recompiler's seeds file, checked against a small executable (entry lines, interior
// seeds, hosted interiors, producer ranges, variant seeds).
#include "fuzz_support.h"
#include "seeds_file.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

Zandrel::PS1Executable make_exe() {
    Zandrel::PS1Executable exe;
    std::memcpy(exe.header.magic, "PS-X EXE", 8);
    exe.header.entry_pc = 0x80010000u;
    exe.header.load_address = 0x80010000u;
    exe.header.text_size = 0x800;
    exe.header.stack_base = 0x801FFF00u;
    exe.text.assign(0x800, 0);
    // jr ra; nop at the entry and at every 0x40 bytes, so seeds have functions to land on.
    for (size_t i = 0; i + 8 <= exe.text.size(); i += 0x40) {
        const uint32_t jr_ra = 0x03E00008u;
        std::memcpy(&exe.text[i], &jr_ra, 4);
    }
    return exe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Zandrel::PS1Executable s_exe = make_exe();
    static std::FILE* s_null = std::fopen("/dev/null", "w");
    const auto path = fuzz::write_input("seeds.txt", data, size);
    for (bool overlay : {false, true}) {
        Zandrel::SeedsReadOptions options;
        options.overlay = overlay;
        options.out = s_null;
        options.err = s_null;
        Zandrel::SeedLists lists = Zandrel::initial_seed_lists(s_exe);
        try {
            (void)Zandrel::read_seeds_file(path, s_exe, options, lists);
        } catch (const std::exception&) {
            // A refused file is a correct answer.
        }
    }
    return 0;
}
