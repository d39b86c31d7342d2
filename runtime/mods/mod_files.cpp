// Whole-file reads, archive-name checks, SHA-256 texts and package folder paths.
#include "mod_files.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "psx_sha256.h"
#include "user_file.h"

namespace ZandrelV4 {

namespace {

// Callers may pass a null error when they want no message, so failure paths can report without
// testing for it first.
void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// True when `inner` lies strictly below `outer`; both already resolved.
bool path_below(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // A folder beside or above `outer` gives a relative path that starts with "..": from /m/a, /m/b
  // becomes "../b". Paths with no relation at all, such as one absolute and one relative, give an
  // empty result and count as outside.
  const std::filesystem::path rel = inner.lexically_relative(outer);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

bool read_file(const std::filesystem::path& path, ModBytes& out, std::string* error) {
  char why[768];
  std::unique_ptr<std::FILE, FileCloser> f(zandrel_user_file_fopen(path.c_str(), why, sizeof why));
  if (!f) {
    set_error(error, why);
    return false;
  }
  if (std::fseek(f.get(), 0, SEEK_END) != 0) {
    set_error(error, "archive is too large");
    return false;
  }
  const long size = std::ftell(f.get());
  // ftell reports failure as -1, hence the sign test. The cap is applied before the resize, so an
  // oversized file never costs its memory.
  if (size < 0 || static_cast<uint64_t>(size) > kModMaxFileBytes) {
    set_error(error, "archive is too large");
    return false;
  }
  out.resize(static_cast<size_t>(size));
  // An empty file skips fread and succeeds with an empty `out`. After a failed read `out` already
  // has its new size, so its contents mean nothing unless the result is true.
  if (std::fseek(f.get(), 0, SEEK_SET) != 0 ||
      (size > 0 && std::fread(out.data(), 1, out.size(), f.get()) != out.size())) {
    set_error(error, "cannot read " + path.string());
    return false;
  }
  return true;
}

bool safe_archive_name(std::string_view name) {
  if (name.empty() || name.size() > 512) return false;
  // The file system ends a name at its first NUL: "a\0txt" would name "a".
  if (name.find('\0') != std::string_view::npos) return false;
  // Joining an absolute path to a folder discards the folder, so a leading slash of either kind is
  // refused.
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
    return false;
  // Folding comes first, so "a/../b" passes as "b" while "a/../../b" becomes "../b" and fails. A
  // trailing slash leaves an empty last part and fails too, which is why the ZIP reader strips it
  // from folder names before asking.
  const std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
  for (const auto& part : normal) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == "..") return false;
  }
  return true;
}

std::string fingerprint_text(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  uint8_t digest[32];
  psx_sha256_compute(data, size, digest);
  std::string text(64, '0');
  // Each byte gives two digits, high half first: 0xA7 becomes "a7".
  for (size_t i = 0; i < 32; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

bool package_version_folder(const std::filesystem::path& root, std::string_view id,
                            std::string_view version, std::filesystem::path& out,
                            std::string* error) {
  if (!valid_id(id)) {
    set_error(error, "invalid package id: " + std::string(id));
    return false;
  }
  if (!parse_semver(version).valid) {
    set_error(error, "invalid package version: " + std::string(version));
    return false;
  }
  // The id folder may already exist as a link; resolve what exists so that a link cannot carry
  // an install or a removal outside the root.
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest as text, so this
  // also works before the first install has created the folders.
  const std::filesystem::path base = std::filesystem::weakly_canonical(root, ec);
  if (ec) {
    set_error(error, "cannot resolve " + root.string() + ": " + ec.message());
    return false;
  }
  const std::filesystem::path parent =
      std::filesystem::weakly_canonical(root / std::string(id), ec);
  if (ec) {
    set_error(error, "cannot resolve " + (root / std::string(id)).string() + ": " + ec.message());
    return false;
  }
  const std::filesystem::path folder = (parent / std::string(version)).lexically_normal();
  // The second test holds the version to exactly one path part directly below the resolved id
  // folder.
  if (!path_below(base, parent) || folder.parent_path() != parent) {
    set_error(error, "package folder leaves its root: " + (root / std::string(id)).string());
    return false;
  }
  // The resolved paths serve only the check; the caller gets the folder under the root as it
  // spelled it, and `out` stays untouched on failure.
  out = root / std::string(id) / std::string(version);
  return true;
}

}  // namespace ZandrelV4
