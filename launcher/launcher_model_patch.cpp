// ROM patch operations of the launcher model.
#include "launcher_model_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/launcher_files.h"
#include "launcher_model.h"
#include "media/launcher_hashes.h"
#include "psx_crc32.h"
#include "media/rom_patch.h"

namespace {

// Applies patches to the selected ROM and records the outcome in the model. The user's patch is
// only remembered when chosen; launcher_model_prepare_rom_patch does the work later, writing the
// result to a cache and leaving the selected medium unchanged. The MSU-1 patch instead writes a
// new file beside the ROM and makes that the selected medium. Both read their inputs through
// lm_read_whole_file and hold the buffers in Owned, so early returns free them.
void status(LauncherModel* m, const char* text) {
  safe_copy(m->patch_status_text, sizeof m->patch_status_text, text);
}

std::string sha1_text(const uint8_t* bytes, size_t size) {
  uint8_t digest[20];
  char hex[41];
  recompui_sha1_compute(bytes, size, digest);
  recompui_sha1_hex(digest, hex);
  return hex;
}

// At least one kind of digest must be configured and every configured kind must match. The SHA-1
// text is needed as well, because the cache file is named after it.
bool source_verified(const LauncherModel* m) {
  const bool crc = m->has_expected_crc32, sha256 = m->expected_sha256_count > 0,
             sha1 = m->expected_sha1_count > 0;
  if (!m->media_selected || !(crc || sha256 || sha1) || !m->media_sha1_hex[0]) return false;
  return (!crc || m->media_crc_ok) && (!sha256 || m->media_sha256_ok) &&
         (!sha1 || m->media_sha1_ok);
}

// The ROM path's extension when it is a real one of at most 12 characters, else ".rom".
std::string extension_of(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  if (back > slash) slash = back;
  // A dot before the last separator belongs to a folder, so "roms.v1/game" gives ".rom". The limit
  // of 12 counts the dot.
  if (!dot || (slash && dot < slash) || std::strlen(dot) > 12) return ".rom";
  return dot;
}

// Releases its buffer with free, so it may only hold malloc memory or null. Copying one would free
// the same block twice.
struct Owned {
  uint8_t* p = nullptr;
  ~Owned() { std::free(p); }
};

}  // namespace

// On success the caller owns the buffer and must free it; on failure the outputs are left as they
// were. An empty file still gets a one-byte block, so success never yields null.
bool lm_read_whole_file(const char* path, uint8_t** out, size_t* out_size) {
  std::string bytes;
  if (!out || !out_size || launcher_read_file(path, bytes) != LauncherRead::ok) return false;
  auto* buf = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!buf) return false;
  std::memcpy(buf, bytes.data(), bytes.size());
  *out = buf;
  *out_size = bytes.size();
  return true;
}

// Choosing a patch also enables it, and an empty path disables it. The previous patched copy is
// forgotten, so the plain ROM is in effect until the next prepare.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  safe_copy(m->cur.rom_patch.patch_path, sizeof m->cur.rom_patch.patch_path, path ? path : "");
  m->cur.rom_patch.enabled = m->cur.rom_patch.patch_path[0] ? 1 : 0;
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->patch_status_text[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  m->cur.rom_patch.enabled = 0;
  m->cur.rom_patch.patch_path[0] = m->cur.rom_patch.rom_path[0] = '\0';
  m->cur.rom_patch.sha1[0] = m->cur.rom_patch.crc32[0] = '\0';
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->patch_status_text[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  // The patch cannot be enabled without a file; trying to do so leaves it off and sets a message.
  if (m->cur.rom_patch.patch_path[0]) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
    m->cur.rom_patch.enabled = !m->cur.rom_patch.enabled;
  } else {
    m->cur.rom_patch.enabled = 0;
    status(m, "Select a patch file first.");
  }
}

int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 1;
  auto& rp = m->cur.rom_patch;
  // With no patch in use, the plain ROM is recorded and old digests are cleared, so Play continues
  // without traces of an earlier patch.
  if (!m->rom_patch_offered || !rp.enabled) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = '\0';
    safe_copy(rp.rom_path, sizeof rp.rom_path, m->media_path);
    rp.sha1[0] = rp.crc32[0] = '\0';
    return 1;
  }
  if (!source_verified(m)) {
    status(m, "The source ROM must verify before applying a patch.");
    return 0;
  }
  if (!rp.patch_path[0] || !m->rom_patch_cache_dir || !m->rom_patch_cache_dir[0]) {
    status(m, "Patch file or cache directory is unavailable.");
    return 0;
  }
  Owned rom, patch, image;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!lm_read_whole_file(m->media_path, &rom.p, &rom_size) ||
      !lm_read_whole_file(rp.patch_path, &patch.p, &patch_size)) {
    status(m, "Could not read the source ROM or patch file.");
    return 0;
  }
  if (!rom_patch_apply(rom.p, rom_size, patch.p, patch_size, &image.p, &image_size)) {
    status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return 0;
  }
  const std::string patch_sha1 = sha1_text(patch.p, patch_size),
                    image_sha1 = sha1_text(image.p, image_size);
  // When the configuration names a digest for the patched image, any other result is refused
  // before anything is written to the cache.
  if (m->rom_patch_expected_sha1 && m->rom_patch_expected_sha1[0] &&
      image_sha1 != m->rom_patch_expected_sha1) {
    status(m, "This executable was built for a different patch release.");
    return 0;
  }
  std::snprintf(rp.crc32, sizeof rp.crc32, "%08x", crc32_compute(image.p, image_size));
  std::string dir = m->rom_patch_cache_dir;
  if (dir.back() != '/' && dir.back() != '\\') dir += "/";
  // Both digests are in the name, so another ROM or another patch gets its own file. With ".sfc"
  // the part after the folder is 40 + 1 + 40 + 4 = 85 characters.
  const std::string name = dir + m->media_sha1_hex + "-" + patch_sha1 + extension_of(m->media_path);
  if (name.size() >= 512) {
    status(m, "The patched-ROM cache path is too long.");
    return 0;
  }
  // Written to a temporary name in the cache folder and renamed over the old copy at once.
  if (!launcher_write_file(name.c_str(),
                           std::string(reinterpret_cast<const char*>(image.p), image_size))) {
    status(m, "Could not write the patched-ROM cache.");
    return 0;
  }
  // Set only after the write succeeded, so a failed write cannot make a new cache path the
  // effective ROM.
  safe_copy(m->patched_rom_path, sizeof m->patched_rom_path, name.c_str());
  safe_copy(m->patched_rom_sha1, sizeof m->patched_rom_sha1, image_sha1.c_str());
  // rom_path names the source ROM, while sha1 and crc32 describe the patched image.
  safe_copy(rp.rom_path, sizeof rp.rom_path, m->media_path);
  safe_copy(rp.sha1, sizeof rp.sha1, image_sha1.c_str());
  status(m, "Patch prepared and checksum-verified.");
  return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offered || !m->media_selected || !m->msu1_patch_path ||
      !m->msu1_patch_path[0])
    return;
  Owned rom, patch, image;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!lm_read_whole_file(m->media_path, &rom.p, &rom_size) ||
      !lm_read_whole_file(m->msu1_patch_path, &patch.p, &patch_size))
    return;
  if (!ips_apply(rom.p, rom_size, patch.p, patch_size, &image.p, &image_size)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  const std::string path = m->media_path;
  size_t slash = path.find_last_of("/\\");
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: "a.b/game" becomes "a.b/game.msu1", while "game.sfc"
  // becomes "game.msu1.sfc".
  if (dot == std::string::npos || dot < name_at) dot = path.size();
  const std::string out = path.substr(0, dot) + ".msu1" + path.substr(dot);
  if (out.size() > 599) {
    std::fprintf(stderr, "launcher: cannot write %s: the name is too long\n", out.c_str());
    return;
  }
  if (!launcher_write_file(out.c_str(),
                           std::string(reinterpret_cast<const char*>(image.p), image_size))) {
    std::fprintf(stderr, "launcher: cannot write %s\n", out.c_str());
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out.c_str());
  // Must come before launcher_model_set_rom, which works out the offer again and would otherwise
  // be free to repeat it for the new file.
  m->msu1_patch_decided = true;
  launcher_model_set_rom(m, out.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offered) return;
  m->msu1_patch_offered = false;
  // Clearing the offer alone would not last, because the next launcher_model_set_rom computes it
  // afresh.
  m->msu1_patch_decided = true;
}
