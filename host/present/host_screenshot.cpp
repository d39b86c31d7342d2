// Screenshot hand-off and the PNG files of screenshots (the machine's PNG encoder, zlib-compressed).
#include "host_screenshot.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "atomic_file.h"
#include "debug_png.h"
#include "host_settings.h"

namespace {

// Passes one screenshot request at a time to the presenter and turns pixels into PNG bytes. A
// request waits in a single slot under the mutex until present_shot_take empties it;
// present_shot_write then delivers the picture, and present_shot_done publishes the result and
// raises the sequence number.
std::mutex s_present_shot_mtx;
PresentShot s_present_shot;  // the staged request, under the mutex
bool s_present_shot_pending;
std::atomic<uint32_t> s_present_shot_seq{0};
int s_present_shot_ok;

int stage(const char* target, PresentShotWriter writer) {
  if (!target || !*target || host_settings().headless) return 0;
  // A failing lock raises std::system_error with the lock's error code.
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  // The replaced request gets no result of its own: the sequence number is not raised here, so two
  // requests before one take end in a single completion.
  if (s_present_shot_pending)
    std::fprintf(stderr,
                 "zandrel: screenshot %s not taken: replaced by %s before a frame was shown\n",
                 s_present_shot.target.c_str(), target);
  s_present_shot.target = target;
  s_present_shot.writer = writer;
  s_present_shot_pending = true;
  return 1;
}

}  // namespace

std::string png_encode_rgb(const uint8_t* rgb, unsigned width, unsigned height) {
  uint8_t* bytes = nullptr;
  // The four-argument overload allocates the buffer it returns, so the bytes are copied into the
  // string and then released with free.
  const size_t n = ::png_encode_rgb(rgb, width, height, &bytes);
  if (n == 0) return {};
  std::string out(reinterpret_cast<const char*>(bytes), n);
  std::free(bytes);
  return out;
}

void argb_to_rgb(const uint32_t* px, int width, int height, int pitch, uint8_t* rgb) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Source rows step by pitch, output rows by width. With pitch 1024 and width 640, pixel (5,
      // 2) is read from index 2053 and written at byte 3855. The cast comes first so that the
      // products are computed in size_t.
      const uint32_t p = px[static_cast<size_t>(y) * pitch + x];
      uint8_t* o = rgb + (static_cast<size_t>(y) * width + x) * 3;
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
    }
  }
}

// The PNG bytes of a picture, or false with the reason.
static bool encode_picture(const uint8_t* rgb, unsigned width, unsigned height, std::string& bytes,
                           std::string& err) {
  if (!rgb || width == 0 || height == 0) {
    err = "no picture to write";
    return false;
  }
  bytes = png_encode_rgb(rgb, width, height);
  if (bytes.empty()) {
    err = "the picture could not be encoded";
    return false;
  }
  return true;
}

bool png_write_file_atomic(const char* path, const uint8_t* rgb, unsigned width, unsigned height,
                           std::string& err) {
  if (!path || !*path) {
    err = "no picture to write";
    return false;
  }
  std::string bytes;
  return encode_picture(rgb, width, height, bytes, err) &&
         ZandrelV4::write_file_atomically(path, bytes, err);
}

bool present_shot_pending() {
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  return s_present_shot_pending;
}

bool present_shot_take(PresentShot& out) {
  // A failing lock raises std::system_error with the lock's error code.
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return false;
  out = s_present_shot;
  // Cleared under the same lock as the copy, so two callers can't both take one request.
  s_present_shot_pending = false;
  return true;
}

bool present_shot_write(const PresentShot& shot, const uint8_t* rgb, unsigned width,
                        unsigned height, std::string& err) {
  if (!shot.writer) return png_write_file_atomic(shot.target.c_str(), rgb, width, height, err);
  std::string bytes;
  if (!encode_picture(rgb, width, height, bytes, err)) return false;
  // The writer returns NULL on success, so a non-null pointer is the failure text, copied into
  // err.
  if (const char* why = shot.writer(shot.target.c_str(), bytes.data(), bytes.size())) {
    err = why;
    return false;
  }
  return true;
}

extern "C" {

int png_write_rgb(FILE* f, const uint8_t* rgb, unsigned width, unsigned height) {
  if (!f || !rgb) return 0;
  const std::string bytes = png_encode_rgb(rgb, width, height);
  if (bytes.empty()) return 0;
  // Buffered bytes count as written only once they reach the file.
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 ? 1
                                                                                              : 0;
}

int present_shot_request(const char* path) { return stage(path, nullptr); }

int present_shot_request_to(const char* name, PresentShotWriter writer) {
  // A null writer is refused because present_shot_write takes it to mean a path, and the name
  // would be written as one.
  return writer ? stage(name, writer) : 0;
}

int present_shot_done(int ok) {
  // Stored before the counter rises, so a thread that loads the new number doesn't read the
  // previous request's result.
  s_present_shot_ok = ok != 0;
  s_present_shot_seq.fetch_add(1);
  return ok != 0;
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }

int present_shot_ok(void) { return s_present_shot_ok; }

}  // extern "C"
