// Package install from a ZIP archive: the central directory is checked whole before anything is
// written, entries are extracted into a private staging folder, the manifest inside is read and
// checked, and only then is the folder renamed into the installed root.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <system_error>

#include "mod_files.h"
#include "mod_inflate.h"
#include "mod_internal.h"
#include "mod_package_manager.h"
#include "psx_crc32.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kLocalSignature = 0x04034B50u;
constexpr size_t kMaxEntries = 4096;
constexpr uint64_t kMaxExpandedBytes = 268435456;
constexpr size_t kMaxCommentBytes = 65535;

struct ArchiveEntry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool is_directory = false;
};

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

uint16_t le16(const ModBytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(const ModBytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The name with each NUL shown as \0, so that the message shows what the archive holds.
std::string printable_name(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

// The name as a key that equal paths share: "." parts and doubled slashes dropped, letters in
// lower case (two names that differ only in case are one file where the folder is copied to a
// file system that ignores case).
std::string name_key(std::string_view name) {
  std::string key = fs::path(name).lexically_normal().generic_string();
  while (!key.empty() && key.back() == '/') key.pop_back();
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Every entry names its own path: a second entry of the same name would silently replace the
// first (a second manifest.toml the one that was checked), and a file cannot also be a folder
// that holds another entry.
bool check_distinct_names(const std::vector<ArchiveEntry>& entries, std::string* error) {
  std::map<std::string, const ArchiveEntry*> seen;
  for (const ArchiveEntry& e : entries) {
    const auto [it, added] = seen.emplace(name_key(e.name), &e);
    if (!added)
      return fail(error, "ZIP entry name appears twice: " + it->second->name + " and " + e.name);
  }
  for (const auto& [key, e] : seen) {
    for (size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      const auto parent = seen.find(key.substr(0, slash));
      if (parent != seen.end() && !parent->second->is_directory)
        return fail(error, "ZIP entry is both a file and a folder: " + parent->second->name +
                               " and " + e->name);
    }
  }
  return true;
}

bool read_central_directory(const ModBytes& zip, std::vector<ArchiveEntry>& entries,
                            std::string* error) {
  const size_t size = zip.size();
  if (size < 22) return fail(error, "not a ZIP archive");
  const size_t lowest = size > 22 + kMaxCommentBytes ? size - 22 - kMaxCommentBytes : 0;
  size_t end = SIZE_MAX;
  for (size_t at = size - 22;; --at) {
    if (le32(zip, at) == kEndSignature) {
      end = at;
      break;
    }
    if (at == lowest) break;
  }
  if (end == SIZE_MAX) return fail(error, "ZIP end record is missing");
  const size_t count = le16(zip, end + 10);
  const uint64_t dir_size = le32(zip, end + 12);
  const uint64_t dir_offset = le32(zip, end + 16);
  if (count > kMaxEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");

  uint64_t expanded = 0;
  size_t at = static_cast<size_t>(dir_offset);
  for (size_t i = 0; i < count; ++i) {
    if (size - at < 46 || le32(zip, at) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    if (le16(zip, at + 8) & 1u) return fail(error, "encrypted ZIP entries are not supported");
    ArchiveEntry entry;
    entry.method = le16(zip, at + 10);
    if (entry.method != 0 && entry.method != 8)
      return fail(error, "ZIP compression method is not supported");
    const size_t name_len = le16(zip, at + 28);
    const size_t next = at + 46 + name_len + le16(zip, at + 30) + le16(zip, at + 32);
    if (next > size) return fail(error, "ZIP entry name is truncated");
    entry.crc32 = le32(zip, at + 16);
    entry.compressed_size = le32(zip, at + 20);
    entry.uncompressed_size = le32(zip, at + 24);
    entry.local_header_offset = le32(zip, at + 42);
    entry.name.assign(reinterpret_cast<const char*>(zip.data() + at + 46), name_len);
    if (entry.name.find('\0') != std::string::npos)
      return fail(error, "ZIP entry name holds a NUL byte: " + printable_name(entry.name));
    for (char& c : entry.name)
      if (c == '\\') c = '/';
    std::string_view checked = entry.name;
    if (!checked.empty() && checked.back() == '/') {
      entry.is_directory = true;
      checked.remove_suffix(1);
    }
    if (!safe_archive_name(checked)) return fail(error, "unsafe ZIP path: " + entry.name);
    expanded += entry.uncompressed_size;
    if (expanded > kMaxExpandedBytes) return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(entry));
    at = next;
  }
  return check_distinct_names(entries, error);
}

// Writes the whole buffer and closes the file, failing on any short write or failed close; the
// cause (a full disc, a size limit) goes into `cause`.
bool write_whole_file(const fs::path& path, const ModBytes& data, std::string& cause) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    cause = std::strerror(errno);
    return false;
  }
  int err = 0;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) err = errno;
  if (std::fflush(f) != 0 && !err) err = errno;
  if (std::fclose(f) != 0 && !err) err = errno;
  if (!err) return true;
  cause = std::strerror(err);
  return false;
}

bool extract_entry(const ModBytes& zip, const ArchiveEntry& entry, const fs::path& staging,
                   std::string* error) {
  const fs::path target = staging / fs::path(entry.name).lexically_normal();
  std::error_code ec;
  if (entry.is_directory) {
    fs::create_directories(target, ec);
    if (ec) return fail(error, "cannot create archive directory: " + ec.message());
    return true;
  }
  const size_t size = zip.size();
  const uint64_t local = entry.local_header_offset;
  if (local + 30 > size || le32(zip, static_cast<size_t>(local)) != kLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  const uint64_t payload = local + 30 + le16(zip, static_cast<size_t>(local) + 26) +
                           le16(zip, static_cast<size_t>(local) + 28);
  if (payload + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const uint8_t* data = zip.data() + payload;
  ModBytes content;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size)
      return fail(error, "stored ZIP entry has inconsistent size");
    content.assign(data, data + entry.compressed_size);
  } else if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, content)) {
    return fail(error, "cannot inflate ZIP entry: " + entry.name);
  }
  if (crc32_compute(content.data(), content.size()) != entry.crc32)
    return fail(error, "ZIP entry checksum failed: " + entry.name);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
  std::string cause;
  if (!write_whole_file(target, content, cause))
    return fail(error, "cannot extract archive entry: " + entry.name + ": " + cause);
  return true;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Whether anything (even a dangling link) is at the path; a failed query is an error, not "absent".
bool path_occupied(const fs::path& path, bool& occupied, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec && st.type() != fs::file_type::not_found) {
    return fail(error, "cannot inspect " + path.string() + ": " + ec.message());
  }
  occupied = st.type() != fs::file_type::not_found;
  return true;
}

// Staging folders are named "install-<pid>-<16 hex digits>", private to one install of one run.
// Older builds named them "install-<decimal CRC-32 of the archive>".
bool staging_name_of(const std::string& name, long& pid, bool& legacy) {
  if (name.rfind("install-", 0) != 0) return false;
  const std::string rest = name.substr(8);
  const size_t dash = rest.find('-');
  const std::string number = rest.substr(0, dash);
  if (number.empty() || number.size() > 10 ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  legacy = dash == std::string::npos;
  pid = std::strtol(number.c_str(), nullptr, 10);
  if (legacy) return true;
  const std::string tag = rest.substr(dash + 1);
  return tag.size() == 16 && tag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A legacy folder carries no owner; no install takes a minute, so an older one is abandoned.
constexpr auto kLegacyStagingAge = std::chrono::seconds(60);

// Removes the staging folders that installs killed midway left behind (their owner is no longer
// running), so that the next install of the same archive is not refused and their partial files
// do not stay for good. Only folders of this program's own naming are touched.
void remove_abandoned_staging(const fs::path& staging_root) {
  std::error_code ec;
  fs::directory_iterator it(staging_root, ec);
  if (ec) return;
  int removed = 0;
  for (const fs::directory_entry& e : it) {
    long pid = 0;
    bool legacy = false;
    if (!staging_name_of(e.path().filename().string(), pid, legacy)) continue;
    std::error_code sec;
    if (!e.is_directory(sec) || e.is_symlink(sec)) continue;
    bool abandoned;
    if (legacy) {
      const auto when = e.last_write_time(sec);
      abandoned = !sec && fs::file_time_type::clock::now() - when >= kLegacyStagingAge;
    } else {
      abandoned = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    }
    if (!abandoned) continue;
    fs::remove_all(e.path(), sec);
    if (!sec) ++removed;
  }
  if (removed > 0)
    std::printf("mods: removed %d staging folder(s) left in %s by an interrupted install\n",
                removed, staging_root.string().c_str());
}

std::string unique_staging_name() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  const uint64_t bits = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ (counter++ << 8);
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(bits));
  return "install-" + std::to_string(static_cast<long>(::getpid())) + "-" + tag;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id,
                                        std::string* version, std::string* error) {
  ModBytes zip;
  if (!read_file(archive, zip, error)) return false;
  std::vector<ArchiveEntry> entries;
  if (!read_central_directory(zip, entries, error)) return false;
  bool has_manifest = false;
  for (const ArchiveEntry& e : entries)
    if (!e.is_directory && e.name == "manifest.toml") has_manifest = true;
  if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");

  std::error_code ec;
  const fs::path staging_root = root / ".staging";
  fs::create_directories(staging_root, ec);
  if (ec) return fail(error, "cannot create install staging root: " + ec.message());
  remove_abandoned_staging(staging_root);
  const fs::path staging = staging_root / unique_staging_name();
  bool occupied = false;
  if (!path_occupied(staging, occupied, error)) return false;
  if (occupied)
    return fail(error, "install staging path already exists; remove " + staging.string());
  fs::create_directory(staging, ec);
  if (ec) {
    remove_quietly(staging);
    return fail(error, "cannot create staging directory: " + ec.message());
  }
  for (const ArchiveEntry& e : entries) {
    if (!extract_entry(zip, e, staging, error)) {
      remove_quietly(staging);
      return false;
    }
  }

  ModPackage package;
  if (!read_manifest(staging / "manifest.toml", package, error)) {
    remove_quietly(staging);
    return false;
  }
  if (!strip_developer_features(package)) {
    remove_quietly(staging);
    return fail(error,
                "this package contains only developer-channel features, which are not available in "
                "this build");
  }
  fs::path target;
  if (!package_version_folder(installed_root(), package.id, package.version, target, error) ||
      !path_occupied(target, occupied, error)) {
    remove_quietly(staging);
    return false;
  }
  if (occupied) {
    remove_quietly(staging);
    return fail(error, "package version is already installed");
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    remove_quietly(staging);
    return fail(error, "cannot create package directory: " + ec.message());
  }
  fs::rename(staging, target, ec);
  if (ec) {
    remove_quietly(staging);
    return fail(error, "cannot publish installed package: " + ec.message());
  }
  package.directory = target;
  package.origin = ModOriginInstalled;
  if (id) *id = package.id;
  if (version) *version = package.version;
  const std::string pid = package.id, pver = package.version;
  packages[pid][pver] = std::move(package);
  return true;
}

}  // namespace ZandrelV4
