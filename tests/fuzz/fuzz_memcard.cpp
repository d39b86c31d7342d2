// Memory-card files: the launcher's summary of a card file, and a card bound to a slot, read
// sector by sector as the serial port does. Nothing here writes a sector, so a loader or flush that
// rewrites the file is caught by the size check below.
//
// Only a file of exactly 131,072 bytes is a card, so the input's first byte chooses its form:
//   bit 0 set: the rest is the file as it is, of any size (the size refusals);
//   bit 1 set: the rest overlays a formatted card from its first byte on;
//   else:      the rest is patches on a formatted card, each a 3-byte big-endian offset (taken
//              modulo the card's size), a length byte and that many bytes.
// So the fuzzer varies the directory and the saves behind a fixed size. With
// ZANDREL_FUZZ_SEEDS_OUT set, start-up writes seeds of each form there.
#include "fuzz_support.h"

extern "C" {
#include "memcard_files.h"
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint8_t k_raw_file = 1;
constexpr uint8_t k_overlay = 2;

std::vector<uint8_t> formatted_card() {
    std::vector<uint8_t> card(MEMCARD_BYTES);
    memcard_format(card.data());
    return card;
}

// The card file the input stands for.
std::vector<uint8_t> card_of(const uint8_t* data, size_t size) {
    if (size == 0) return formatted_card();
    const uint8_t form = data[0];
    ++data, --size;
    if (form & k_raw_file) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> card = formatted_card();
    if (form & k_overlay) {
        std::copy_n(data, std::min<size_t>(size, MEMCARD_BYTES), card.begin());
        return card;
    }
    while (size >= 4) {
        const size_t offset =
            ((size_t(data[0]) << 16) | (size_t(data[1]) << 8) | data[2]) % MEMCARD_BYTES;
        const size_t n = std::min<size_t>({data[3], size - 4, MEMCARD_BYTES - offset});
        std::memcpy(&card[offset], data + 4, n);
        data += 4 + n;
        size -= 4 + n;
    }
    return card;
}

void write_seed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
}

// Patches that give a formatted card one save: its directory frame (block 1 in use, one block,
// a file name, the frame's XOR byte) and the save's header block (magic, icon flag, title).
std::vector<uint8_t> one_save_patches() {
    uint8_t frame[128] = {0x51, 0, 0, 0, 0x00, 0x20, 0, 0, 0xFF, 0xFF};
    std::memcpy(frame + 10, "BASLUS-00000ZDEMO", 17);
    for (int i = 0; i < 127; ++i) frame[127] ^= frame[i];
    uint8_t header[68] = {'S', 'C', 0x11, 1};
    std::memcpy(header + 4, "\x82\x79\x82\x81\x82\x8e\x82\x84", 8);  // a Shift-JIS title
    std::vector<uint8_t> in{0};
    auto patch = [&in](uint32_t offset, const uint8_t* bytes, uint8_t n) {
        in.insert(in.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), n});
        in.insert(in.end(), bytes, bytes + n);
    };
    patch(128, frame, 128);
    patch(8192, header, sizeof header);
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* out = std::getenv("ZANDREL_FUZZ_SEEDS_OUT")) {
        std::vector<uint8_t> raw{k_raw_file};
        const std::vector<uint8_t> card = formatted_card();
        raw.insert(raw.end(), card.begin(), card.end());
        write_seed(out, "formatted_raw.mcd", raw);
        std::vector<uint8_t> overlay{k_overlay};
        overlay.insert(overlay.end(), card.begin(), card.begin() + 8192);
        write_seed(out, "formatted_directory", overlay);
        write_seed(out, "one_save_patches", one_save_patches());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> card = card_of(data, size);
    const auto path = fuzz::write_input("card.mcd", card.data(), card.size());
    MemcardSummary summary{};
    (void)memcard_summary_path(path.c_str(), &summary);
    if (memcard_rebind_path(0, path.c_str()) == 0 &&
        (memcard_reload_bound(), memcard_is_present(0))) {
        uint8_t sector[128];
        for (uint32_t s : {0u, 1u, 15u, 63u, MEMCARD_SECTORS - 1, MEMCARD_SECTORS})
            (void)memcard_read_sector(0, s, sector);
    }
    memcard_flush_all();
    // Loading and flushing an untouched card never changes the file.
    if (std::filesystem::file_size(path) != card.size()) std::abort();
    return 0;
}
