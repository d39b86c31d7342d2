// SHA-256 fingerprints of disc images, of stock byte ranges in the disc address spaces, and the
// data file behind a CUE sheet.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "disc_path.h"
#include "iso_reader.h"
#include "mod_runtime_state.h"
#include "psx_sha256.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

// Closes the handle on each return path; unique_ptr does not call its deleter for a null handle,
// so a failed fopen is fine.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  // The cast to unsigned char is required, since tolower is undefined for negative char values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Finalises the context, so it must be called once, after the last update. The digest comes out as
// 64 lowercase digits, which matters because callers compare it as text.
std::string hex_digest(PsxSha256Ctx& ctx) {
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Feeds a byte range of one address space into the hash, sector by sector. User offset 5000 falls
// in LBA 2 at byte 904, so the first piece is at most 1144 bytes and the next starts at LBA 3. The
// context is left open for the caller to finalise.
bool hash_chd_range(const fs::path& path, ModPatchTarget target, uint64_t offset, uint64_t length,
                    PsxSha256Ctx& ctx, std::string& error) {
  PS1::ISOReader reader;
  if (!reader.Open(path.string())) {
    error = "cannot open stock CHD range: " + path.string();
    return false;
  }
  const bool raw = target == ModTargetDiscRaw;
  const uint64_t sector = raw ? 2352 : 2048;
  uint8_t frame[2352];
  while (length > 0) {
    const uint64_t lba = offset / sector;
    // Tested on the 64-bit value, before the LBA is narrowed to 32 bits for the read calls.
    if (lba >= reader.GetSectorCount()) {
      error = "overlay expected range exceeds stock CHD";
      return false;
    }
    const bool read = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), frame)
                          : reader.ReadSector(static_cast<uint32_t>(lba), frame);
    if (!read) {
      error = "cannot decode stock CHD overlay range";
      return false;
    }
    const uint64_t at = offset % sector;
    const uint64_t n = std::min(length, sector - at);
    psx_sha256_update(&ctx, frame + at, n);
    offset += n;
    length -= n;
  }
  return true;
}

}  // namespace

// A path without the .cue extension is returned as it is, without checking that it exists. For a
// sheet, the first usable FILE entry wins and later ones are ignored; an empty result means error
// has been set.
fs::path raw_image_path(const fs::path& path, std::string& error) {
  if (lower_extension(path) != ".cue") return path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open disc CUE: " + path.string();
    return {};
  }
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so sheets with CRLF line ends keep the carriage return, which would
    // otherwise end up in an unquoted name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.size() - i < 4) continue;
    std::string keyword = line.substr(i, 4);
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword != "FILE") continue;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) continue;
    std::string name;
    // A quoted name may contain spaces, while an unquoted one ends at the first blank. An entry
    // without its closing quote is skipped.
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) continue;
      name = line.substr(i + 1, close - i - 1);
    } else {
      const size_t stop = line.find_first_of(" \t", i);
      name = line.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
    }
    if (name.empty()) continue;
    // The name is taken relative to the sheet's folder; an absolute name replaces that folder when
    // the paths are joined.
    return (path.parent_path() / name).lexically_normal();
  }
  error = "disc CUE has no source file: " + path.string();
  return {};
}

// Hashes a whole file. An empty path succeeds with an empty digest, so success alone does not mean
// a digest exists. A CHD is hashed through its decoded 2352-byte sectors rather than its container
// bytes.
bool sha256_file(const fs::path& path, std::string& hex, std::string& error) {
  hex.clear();
  if (path.empty()) return true;
  const DiscPathResolution resolved = resolve_disc_path(path);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  if (lower_extension(resolved.mount_path) == ".chd") {
    PS1::ISOReader reader;
    if (!reader.Open(resolved.mount_path.string())) {
      error = "cannot decode image fingerprint: " + resolved.mount_path.string();
      return false;
    }
    uint8_t frame[2352];
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
      if (!reader.ReadRawSector(lba, frame)) {
        error = "cannot finish decoding image fingerprint: " + resolved.mount_path.string();
        return false;
      }
      psx_sha256_update(&ctx, frame, sizeof frame);
    }
  } else {
    const fs::path data = resolved.data_path.empty() ? path : resolved.data_path;
    File f(std::fopen(data.c_str(), "rb"));
    if (!f) {
      error = "cannot fingerprint image: " + data.string();
      return false;
    }
    std::vector<uint8_t> buffer(1048576);
    for (;;) {
      const size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
      psx_sha256_update(&ctx, buffer.data(), n);
      // A short read means either end of file or an error, which is why ferror is consulted after
      // the loop and before the digest is produced.
      if (n < buffer.size()) break;
    }
    if (std::ferror(f.get())) {
      error = "cannot finish fingerprinting image: " + data.string();
      return false;
    }
  }
  hex = hex_digest(ctx);
  return true;
}

// Hashes a range given in raw or user offsets. CHD images go through the sector reader; other
// images are read straight from the data file.
bool sha256_disc_range(const fs::path& path, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& hex, std::string& error) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  if (lower_extension(path) == ".chd") {
    if (!hash_chd_range(path, target, offset, length, ctx, error)) return false;
    hex = hex_digest(ctx);
    return true;
  }
  const fs::path data = raw_image_path(path, error);
  if (data.empty()) return false;
  File f(std::fopen(data.c_str(), "rb"));
  if (!f) {
    error = "cannot open stock image range: " + data.string();
    return false;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) {
    error = "cannot size stock image: " + data.string();
    return false;
  }
  const long end = std::ftell(f.get());
  if (end < 0) {
    error = "cannot size stock image: " + data.string();
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(end);
  // A size that is a multiple of 2352 is taken as an image of raw frames, so user offsets need
  // translating. Otherwise offsets index the file directly.
  const bool user_in_raw = target == ModTargetDiscUser && size % 2352 == 0;
  uint8_t piece[2048];
  while (length > 0) {
    uint64_t position = offset;
    uint64_t n = std::min<uint64_t>(length, 2048);
    if (user_in_raw) {
      // User offset 5000 becomes 2 * 2352 + 24 + 904 = 5632. The piece must stop at the end of the
      // sector's user data, as the following file bytes belong to the frame's tail and the next
      // header.
      position = (offset / 2048) * 2352 + 24 + offset % 2048;
      n = std::min(n, 2048 - offset % 2048);
    }
    // This bound also keeps the cast to long below in range, because size itself came from ftell
    // as a long.
    if (position + n > size) {
      error = "overlay expected range exceeds stock image";
      return false;
    }
    if (std::fseek(f.get(), static_cast<long>(position), SEEK_SET) != 0 ||
        std::fread(piece, 1, n, f.get()) != n) {
      error = "cannot read stock image overlay range";
      return false;
    }
    psx_sha256_update(&ctx, piece, n);
    offset += n;
    length -= n;
  }
  hex = hex_digest(ctx);
  return true;
}

}  // namespace ZandrelV4
