// IPS / IPS32 records and the BPS action stream, with every length checked against the patch, the
// source and the target before a byte is copied.
#include "rom_patch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "psx_crc32.h"

namespace {

uint32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Far above any cartridge image: a patch asking for more is refused rather than allocated.
constexpr size_t kMaxImage = size_t{512} << 20;

struct Image {
  uint8_t* data = nullptr;
  size_t size = 0, room = 0;

  bool reserve(size_t end) {
    if (end <= room) return true;
    if (end > kMaxImage) return false;
    const size_t r = end;  // the walk has sized the image: it never grows again
    auto* grown = static_cast<uint8_t*>(std::realloc(data, r));
    if (!grown) return false;
    data = grown;
    room = r;
    return true;
  }
  // Makes [offset, end) writable, zero-filling any gap past the current length.
  bool extend(size_t end) {
    if (!reserve(end)) return false;
    if (end > size) {
      std::memset(data + size, 0, end - size);
      size = end;
    }
    return true;
  }
};

// A BPS number: 7 bits a byte, the high bit ends it, +1 carried per continued byte.
bool bps_number(const uint8_t* patch, size_t end, size_t* pos, uint64_t* out) {
  uint64_t value = 0, shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (*pos >= end) return false;
    uint8_t b = patch[(*pos)++];
    uint64_t part = static_cast<uint64_t>(b & 0x7F);
    if (part && shift > UINT64_MAX / part) return false;
    if (value > UINT64_MAX - part * shift) return false;
    value += part * shift;
    if (b & 0x80) {
      *out = value;
      return true;
    }
    if (shift > UINT64_MAX >> 7) return false;
    shift <<= 7;
    if (value > UINT64_MAX - shift) return false;
    value += shift;
  }
  return false;
}

// The records of an IPS (3-byte offsets) or IPS32 (4-byte) patch, each handed to `record` as
// (offset, length, its bytes, -1) or, for a run, (offset, length, nullptr, fill byte). True when
// the patch is whole: it reaches its end marker, or ends cleanly after a whole record, and
// `record` accepted every one.
template <typename Record>
bool ips_walk(const uint8_t* patch, size_t patch_size, int off_bytes, Record record) {
  const char* marker = off_bytes == 4 ? "EEOF" : "EOF";
  size_t pos = 5;
  while (pos + static_cast<size_t>(off_bytes) <= patch_size) {
    if (std::memcmp(patch + pos, marker, static_cast<size_t>(off_bytes)) == 0) return true;
    const size_t offset = be(patch + pos, off_bytes);
    pos += static_cast<size_t>(off_bytes);
    if (pos + 2 > patch_size) return false;
    const size_t n = be(patch + pos, 2);
    pos += 2;
    if (n > 0) {
      if (pos + n > patch_size || !record(offset, n, patch + pos, -1)) return false;
      pos += n;
    } else {
      if (pos + 3 > patch_size) return false;
      const size_t run = be(patch + pos, 2);
      const int fill = patch[pos + 2];
      pos += 3;
      if (!record(offset, run, nullptr, fill)) return false;
    }
    if (pos + static_cast<size_t>(off_bytes) > patch_size) return true;
  }
  return false;
}

}  // namespace

int ips_detect_format(const uint8_t* data, size_t size) {
  if (!data || size < 4) return 0;
  if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0) return 1;
  if (size >= 5 && std::memcmp(data, "IPS32", 5) == 0) return 2;
  if (std::memcmp(data, "BPS1", 4) == 0) return 3;
  return 0;
}

int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size) {
  if (!out || !out_size || (!source && source_size > 0) || !patch || patch_size < 5) return 0;
  const int format = ips_detect_format(patch, patch_size);
  if (format != 1 && format != 2) return 0;
  const bool wide = format == 2;
  if (patch_size < (wide ? 9u : 8u)) return 0;
  const int off_bytes = wide ? 4 : 3;
  // The whole patch is walked first, nothing allocated: a malformed one is refused as it stands,
  // and the image is sized by the furthest byte the records write, not grown record by record.
  size_t image_end = source_size;
  if (!ips_walk(patch, patch_size, off_bytes, [&](size_t offset, size_t n, const uint8_t*, int) {
        image_end = std::max(image_end, offset + n);
        return offset + n <= kMaxImage;
      }))
    return 0;
  Image img;
  if (!img.reserve(image_end ? image_end : 1)) return 0;
  if (source_size) std::memcpy(img.data, source, source_size);
  img.size = source_size;
  ips_walk(patch, patch_size, off_bytes,
           [&](size_t offset, size_t n, const uint8_t* bytes, int fill) {
             img.extend(offset + n);
             if (fill < 0)
               std::memcpy(img.data + offset, bytes, n);
             else
               std::memset(img.data + offset, fill, n);
             return true;
           });
  *out = img.data;
  *out_size = img.size;
  return 1;
}

int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
              uint8_t** out, size_t* out_size) {
  if (!out || !out_size || !patch || (!source && source_size > 0) || patch_size <= 18) return 0;
  if (std::memcmp(patch, "BPS1", 4) != 0) return 0;
  const size_t footer = patch_size - 12;
  if (le32(patch + footer + 8) != crc32_compute(patch, patch_size - 4)) return 0;
  if (le32(patch + footer) != crc32_compute(source, source_size)) return 0;
  size_t pos = 4;
  uint64_t src_size, dst_size, meta;
  if (!bps_number(patch, footer, &pos, &src_size) || !bps_number(patch, footer, &pos, &dst_size) ||
      !bps_number(patch, footer, &pos, &meta))
    return 0;
  if (src_size != source_size || meta > footer - pos) return 0;
  pos += static_cast<size_t>(meta);
  if (dst_size > kMaxImage) return 0;
  auto* target = static_cast<uint8_t*>(std::malloc(dst_size ? static_cast<size_t>(dst_size) : 1));
  if (!target) return 0;
  const size_t total = static_cast<size_t>(dst_size);
  size_t at = 0;
  uint64_t src_rel = 0, dst_rel = 0;
  bool ok = true;
  while (ok && at < total) {
    uint64_t action;
    if (!bps_number(patch, footer, &pos, &action)) {
      ok = false;
      break;
    }
    const uint64_t command = action & 3, length = (action >> 2) + 1;
    if (length > total - at) {
      ok = false;
      break;
    }
    const size_t len = static_cast<size_t>(length);
    if (command == 0) {
      if (at + len > source_size)
        ok = false;
      else
        std::memcpy(target + at, source + at, len);
    } else if (command == 1) {
      if (len > footer - pos)
        ok = false;
      else
        std::memcpy(target + at, patch + pos, len), pos += len;
    } else {
      uint64_t raw;
      if (!bps_number(patch, footer, &pos, &raw)) {
        ok = false;
        break;
      }
      uint64_t magnitude = raw >> 1;
      uint64_t& rel = command == 2 ? src_rel : dst_rel;
      if (raw & 1) {
        if (magnitude > rel)
          ok = false;
        else
          rel -= magnitude;
      } else {
        if (rel > UINT64_MAX - magnitude)
          ok = false;
        else
          rel += magnitude;
      }
      for (size_t i = 0; ok && i < len; ++i) {
        if (command == 2) {
          if (rel >= source_size)
            ok = false;
          else
            target[at + i] = source[rel++];
        } else {
          if (rel >= at + i)
            ok = false;  // only bytes already written
          else
            target[at + i] = target[rel++];
        }
      }
    }
    at += len;
  }
  if (ok && (pos != footer || le32(patch + footer + 4) != crc32_compute(target, total))) ok = false;
  if (!ok) {
    std::free(target);
    return 0;
  }
  *out = target;
  *out_size = total;
  return 1;
}

int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                    size_t patch_size, uint8_t** out, size_t* out_size) {
  if (patch && patch_size >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
    return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
