// Screenshots: a request names a file; the next shown frame's present reads its picture (OSD
// included) back and writes it as an 8-bit RGB PNG with stored (uncompressed) deflate blocks,
// replacing the file atomically (the debug server's requests through its own folder's writer,
// which never follows a link). A sequence number tells the requester when it is done.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

extern "C" {
// Writes a staged screenshot's PNG bytes to `name` in a folder its owner keeps (the debug
// server's output folder); NULL when written, else a short reason.
typedef const char* (*PresentShotWriter)(const char* name, const void* bytes, size_t length);
// Stages a screenshot of the next shown frame: to `path` through the program's atomic writer, or
// (the _to form) to `name` through `writer`. 0 when refused (no path, headless). A later
// request before that frame replaces the earlier one. The name is kept whole, never cut.
int present_shot_request(const char* path);
int present_shot_request_to(const char* name, PresentShotWriter writer);
int present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);
// Writes the PNG of `rgb` (width x height, 3 bytes per pixel, rows top to bottom) to `f`;
// 1 when every write went through, 0 otherwise.
int png_write_rgb(FILE* f, const uint8_t* rgb, unsigned width, unsigned height);
}

// A staged screenshot as the presenter takes it: the file (a path, or a name for `writer`).
struct PresentShot {
  std::string target;
  PresentShotWriter writer = nullptr;
};
// Whether a request waits for the next present (a presenter that skips unchanged pictures then
// presents anyway).
bool present_shot_pending();
// Takes the staged request, once; false when none is pending.
bool present_shot_take(PresentShot& out);
// Writes the picture where the request asked; false with `err` naming the cause.
bool present_shot_write(const PresentShot& shot, const uint8_t* rgb, unsigned width,
                        unsigned height, std::string& err);

// The PNG bytes of an RGB picture (what png_write_rgb writes); empty when it cannot be encoded
// (no pixels, or no memory).
std::string png_encode_rgb(const uint8_t* rgb, unsigned width, unsigned height);
// Writes `rgb` as a PNG to `path` atomically (temporary beside it, flush, checked close, rename);
// an earlier file stays when anything fails. False with `err` naming the cause.
bool png_write_file_atomic(const char* path, const uint8_t* rgb, unsigned width, unsigned height,
                           std::string& err);
// 32-bit 0xAARRGGBB pixels (pitch in pixels) to packed RGB.
void argb_to_rgb(const uint32_t* px, int width, int height, int pitch, uint8_t* rgb);
