// Screenshot hand-off and the PNG writer of the system's own (stored deflate blocks, so it needs
// no compressor and costs little CPU in the frame).
#include "host_screenshot.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "atomic_file.h"
#include "host_globals.h"

namespace {

std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
bool s_present_shot_pending;
std::atomic<uint32_t> s_present_shot_seq{0};
int s_present_shot_ok;

uint32_t s_png_crc_tbl[256];
bool s_png_crc_init;

uint32_t png_crc(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  if (!s_png_crc_init) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      s_png_crc_tbl[i] = c;
    }
    s_png_crc_init = true;
  }
  for (size_t i = 0; i < n; ++i) crc = s_png_crc_tbl[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

void put_be32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

// One chunk: length, type, data, CRC over type and data.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t at = out.size();
  out.append(type, 4);
  out += data;
  const uint32_t crc =
      png_crc(reinterpret_cast<const uint8_t*>(out.data() + at), out.size() - at) ^ 0xFFFFFFFFu;
  put_be32(out, crc);
}

}  // namespace

std::string png_encode_rgb(const uint8_t* rgb, unsigned width, unsigned height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter method, no interlace
  put_chunk(out, "IHDR", ihdr);

  // Raw rows, each behind filter byte 0.
  const size_t row = 1 + 3 * static_cast<size_t>(width);
  const size_t raw_size = row * height;
  std::string raw(raw_size, '\0');
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&raw[y * row + 1], rgb + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);

  // zlib around stored blocks of at most 65,535 bytes, then the Adler-32 of the raw data.
  std::string z("\x78\x01", 2);
  size_t pos = 0;
  do {
    const size_t len = raw_size - pos < 65535 ? raw_size - pos : 65535;
    const bool last = pos + len == raw_size;
    const char hdr[5] = {static_cast<char>(last ? 1 : 0), static_cast<char>(len & 0xFF),
                         static_cast<char>(len >> 8), static_cast<char>(~len & 0xFF),
                         static_cast<char>((~len >> 8) & 0xFF)};
    z.append(hdr, 5);
    z.append(raw, pos, len);
    pos += len;
  } while (pos < raw_size);
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < raw_size;) {
    const size_t end = raw_size - i > 5552 ? i + 5552 : raw_size;
    for (; i < end; ++i) {
      a += static_cast<uint8_t>(raw[i]);
      b += a;
    }
    a %= 65521u;
    b %= 65521u;
  }
  put_be32(z, (b << 16) | a);
  put_chunk(out, "IDAT", z);
  put_chunk(out, "IEND", std::string());
  return out;
}

void argb_to_rgb(const uint32_t* px, int width, int height, int pitch, uint8_t* rgb) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = px[static_cast<size_t>(y) * pitch + x];
      uint8_t* o = rgb + (static_cast<size_t>(y) * width + x) * 3;
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
    }
  }
}

bool png_write_file_atomic(const char* path, const uint8_t* rgb, unsigned width, unsigned height,
                           std::string& err) {
  if (!path || !*path || !rgb || width == 0 || height == 0) {
    err = "no picture to write";
    return false;
  }
  return ZandrelV4::write_file_atomically(path, png_encode_rgb(rgb, width, height), err);
}

extern "C" {

int png_write_rgb(FILE* f, const uint8_t* rgb, unsigned width, unsigned height) {
  if (!f || !rgb) return 0;
  const std::string bytes = png_encode_rgb(rgb, width, height);
  // Buffered bytes count as written only once they reach the file.
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 ? 1 : 0;
}

int present_shot_request(const char* path) {
  if (!path || !*path || g_headless || g_vk_active) return 0;
  // A failing lock raises std::system_error with the lock's error code.
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  std::strncpy(s_present_shot_path, path, sizeof s_present_shot_path - 1);
  s_present_shot_path[sizeof s_present_shot_path - 1] = '\0';
  s_present_shot_pending = true;
  return 1;
}

int present_shot_take(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  // A failing lock raises std::system_error with the lock's error code.
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return 0;
  std::strncpy(buf, s_present_shot_path, static_cast<size_t>(size) - 1);
  buf[size - 1] = '\0';
  s_present_shot_pending = false;
  return 1;
}

int present_shot_done(int ok) {
  s_present_shot_ok = ok != 0;
  s_present_shot_seq.fetch_add(1);
  return ok != 0;
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }

int present_shot_ok(void) { return s_present_shot_ok; }

}  // extern "C"
