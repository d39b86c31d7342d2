// PS-X EXE parser: header checks, text bounds, the analysis guard and word reads at the edges.
#include "ps1_exe.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Zandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::vector<uint8_t> bytes(data, data + size);
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    if (!exe) return 0;
    (void)decode_analysis_guard_bytes(exe->header, exe->header.text_size);
    const uint32_t start = exe->header.load_address;
    const uint32_t end = exe->analysis_end();
    for (uint32_t a :
         {start - 4, start, start + 1, end - 4, end - 3, end - 1, end, exe->header.entry_pc})
        (void)exe->read_word(a);
    (void)apply_static_analysis_bound(*exe, exe->header.text_size, error);
    return 0;
}
