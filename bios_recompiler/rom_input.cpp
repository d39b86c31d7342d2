// ROM loading, SHA-256 and the change-aware output writer of zandrel-bios. The writer goes
// through the configuration library's atomic replacement so an interrupted run never leaves a
// half-written generated file behind.
#include "rom_input.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "atomic_file.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

std::vector<uint8_t> load_file_strict(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An fstream opens a folder on Linux; reading it then fails, so refuse it up front.
    std::error_code ec;
    if (!in || fs::is_directory(path, ec))
        throw std::runtime_error(fmt::format("cannot open BIOS file: {}", path.string()));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw std::runtime_error(fmt::format("cannot tellg() on BIOS file: {}", path.string()));
    if (static_cast<uint64_t>(size) != kBiosImageSize)
        throw std::runtime_error(
            fmt::format("BIOS file {} has size {}, expected {} (Phase 1a refuses to operate on a "
                        "non-standard image)",
                        path.string(), size, kBiosImageSize));
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(kBiosImageSize, 0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()),
                 static_cast<std::streamsize>(kBiosImageSize)))
        throw std::runtime_error(fmt::format("short read on BIOS file: {}", path.string()));
    return bytes;
}

namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() { std::memcpy(state_, kInitialState, sizeof state_); }

void Sha256::transform(const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            kRoundConstants[i] + w[i];
        const uint32_t t2 =
            (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::update(const uint8_t* data, std::size_t length) {
    bit_length_ += uint64_t(length) * 8;
    while (length > 0) {
        if (fill_ == 0 && length >= 64) {
            transform(data);
            data += 64;
            length -= 64;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(64 - fill_, length);
        std::memcpy(buffer_ + fill_, data, take);
        fill_ += take;
        data += take;
        length -= take;
        if (fill_ == 64) {
            transform(buffer_);
            fill_ = 0;
        }
    }
}

std::array<uint8_t, 32> Sha256::finish() {
    const uint64_t bits = bit_length_;
    buffer_[fill_++] = 0x80;
    if (fill_ > 56) {
        std::memset(buffer_ + fill_, 0, 64 - fill_);
        transform(buffer_);
        fill_ = 0;
    }
    std::memset(buffer_ + fill_, 0, 56 - fill_);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = uint8_t(bits >> (56 - 8 * i));
    transform(buffer_);
    fill_ = 0;
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state_[i] >> (24 - 8 * j));
    return out;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    std::string text;
    text.reserve(64);
    for (uint8_t b : sha.finish()) text += fmt::format("{:02x}", b);
    return text;
}

bool sha256_text_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool write_file_if_changed(const fs::path& path, std::string_view content) {
    std::string old, err;
    // Only a readable file with the same bytes is left alone; a missing or unreadable one is
    // (re)written and the write reports any real problem.
    if (read_file_bytes(path, old, err) == FileReadStatus::ok && old == content) return false;
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (!write_file_atomically(path, content, err))
        throw std::runtime_error(fmt::format("cannot replace: {}: {}", path.string(), err));
    return true;
}

void remove_stale_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error(
            fmt::format("cannot remove stale file {}: {}", path.string(), ec.message()));
}

fs::path host_absolute(const fs::path& path) {
    if (path.has_root_directory()) return path;
    return fs::current_path() / path;
}

}  // namespace ZandrelV4
