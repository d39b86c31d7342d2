// Installing a toolchain pack: the release query, the download (HTTPS only, bounded in size and
// time, streamed to disk and hashed on the way, its SHA-256 checked against the digests pinned
// below before anything is unpacked), the extraction into a staging folder (entries that would
// leave it and archives that would expand far beyond their size are refused), the move into the
// shared cache, the "latest" entry and the activation; and the ensure_toolchain hook that
// strings them together.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "codegen_host_internal.h"
#include "psx_sha256.h"

namespace fs = std::filesystem;

#ifndef ZANDREL_TOOLCHAIN_API_BASE
// The three defaults can be replaced at build time, and at run time by environment variables of
// the same names, which setting() reads. The release query is built on this base, while the
// archive's download address is built on the web base.
#define ZANDREL_TOOLCHAIN_API_BASE "https://api.github.com"
#endif
#ifndef ZANDREL_TOOLCHAIN_WEB_BASE
#define ZANDREL_TOOLCHAIN_WEB_BASE "https://github.com"
#endif
#ifndef ZANDREL_TOOLCHAIN_REPO
#define ZANDREL_TOOLCHAIN_REPO "Varnholt/halvex-toolchains"
#endif

namespace {

// The name is used twice: as the last part of the download address and as the file name in the
// temporary folder. A release therefore has to publish its archive under exactly this name.
const char* kArchiveName = "cmake-clang-v1-linux-x64.zip";

// Every pack release the program accepts, with the SHA-256 of its archive. An entry marked
// loopback-only is the test suite's small pack: it is accepted only from a server on 127.0.0.1
// while ZANDREL_TOOLCHAIN_ALLOW_LOOPBACK_HTTP=1 permits that server.
struct PinnedPack {
  const char* version;
  // The digest is compared as text with what hex_digest produces, so it has to be written as 64
  // lowercase hex digits. An uppercase digit would make a matching archive look wrong.
  const char* sha256;
  bool loopback_only;
};
// The release tag is looked up here before its archive is fetched, and a tag without a row is
// refused. Accepting a new release therefore means adding its row to this table.
const PinnedPack kPinnedPacks[] = {
    {"1.0.14-loopback-test", "6e69a519ecabcc4ab64057e9549159acdca8455a9a51e3ff37d9c14a3f41b04d",
     true},
};

// The callback may be null. pct is a fraction, not a percentage, and the steps are spaced to rise
// across one run: 0.03 and 0.05 while preparing, 0.1 for the download, 0.45 for extraction and
// 0.92 for the cleanup.
void report(SetupProgressFn progress, void* user, float pct, const char* text) {
  if (progress) progress(user, pct, text);
}

// An environment variable that is set but empty counts as unset, so it cannot blank out an address
// or the repository name.
std::string setting(const char* env, const char* fallback) {
  const std::string v = ch_getenv(env);
  return v.empty() ? fallback : v;
}

// The value has to be exactly "1". Other values, such as "true" or "yes", leave the allowance off.
bool loopback_allowed() { return ch_getenv("ZANDREL_TOOLCHAIN_ALLOW_LOOPBACK_HTTP") == "1"; }

// The character after the address must be ':' or '/', so a longer host name that merely begins
// with the same digits does not match.
bool is_loopback_http(const std::string& url) {
  return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://127.0.0.1/", 0) == 0;
}

// curl's protocol switches for a URL: HTTPS only, or plain HTTP to the loopback server the
// test-only allowance permits. Empty: the URL may not be fetched.
std::vector<std::string> protocol_args(const std::string& url) {
  // Because curl is run with -L, the redirect switch matters as much as the first one: without it,
  // an HTTPS address could redirect the transfer to another protocol that curl accepts by default.
  if (url.rfind("https://", 0) == 0) return {"--proto", "=https", "--proto-redir", "=https"};
  if (loopback_allowed() && is_loopback_http(url))
    return {"--proto", "=http", "--proto-redir", "=http"};
  return {};
}

// Fetches a small file straight to disk, without the hashing and size limit of fetch_pack. The
// caller supplies its own timeouts and headers in extra.
bool fetch(const std::string& url, const std::string& dest, const std::vector<std::string>& extra) {
  // -f turns an HTTP error status into a failing exit code, so an error page is not taken for the
  // answer. -L follows redirects, and -A names the client, which the GitHub API requires.
  std::vector<std::string> argv = {"curl", "-fsSL", "-A", "zandrel-codegen"};
  const std::vector<std::string> proto = protocol_args(url);
  if (proto.empty()) return false;
  argv.insert(argv.end(), proto.begin(), proto.end());
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("-o");
  argv.push_back(dest);
  argv.push_back(url);
  // A zero exit code alone is not enough: the file must exist too, because the caller opens it
  // next.
  return ch_run_quiet(argv) == 0 && ch_is_file(dest);
}

// What one pack download and one archive may cost. The environment variables of the same
// meaning override them (a machine with a slow line, the tests' small limits).
constexpr uint64_t kMaxDownloadBytes = 1ull << 30;       // a pack archive is a few hundred MiB
constexpr uint64_t kMaxDownloadSeconds = 1800;           // the whole transfer
// The value is passed to curl as the stall time and also, capped at 30, as the connection timeout.
// Raising it through the environment therefore lengthens the stall wait but not the connection
// wait.
constexpr uint64_t kStallSeconds = 30;                   // no byte at all for this long
constexpr uint64_t kMaxExpandedBytes = 8ull << 30;       // everything an archive unpacks to
constexpr uint64_t kExpansionRatio = 100;                // unpacked bytes per archive byte, beyond
constexpr uint64_t kExpansionFloorBytes = 256ull << 20;  // this much, which any pack may take
// This is a fixed limit without an environment override. list_entries also uses it to bound the
// list of names it keeps in memory.
constexpr size_t kMaxEntries = 200000;

// Reads a positive decimal number, or returns the fallback for anything else. At most 18 digits
// are accepted, which always fit in 64 bits, so strtoull cannot overflow. "500" gives 500, while
// "-5", "10k", "0" and an empty value give the fallback; zero thus cannot be used to mean "no
// limit".
uint64_t limit(const char* env, uint64_t fallback) {
  const std::string v = ch_getenv(env);
  if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  const uint64_t n = std::strtoull(v.c_str(), nullptr, 10);
  return n ? n : fallback;
}

// Finishes the hash, so the context must not be updated afterwards. Byte i is written at offset 2
// * i with room for two digits and a NUL that the next byte overwrites; the last one starts at 62
// and its NUL fills hex[64].
std::string hex_digest(PsxSha256Ctx& ctx) {
  uint8_t d[32];
  psx_sha256_final(&ctx, d);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// curl's own exit codes that say something a user can act on.
std::string curl_failure(int code, uint64_t stall, uint64_t total) {
  switch (code) {
    case 6: return "the server's name could not be resolved";
    case 7: return "the server could not be reached";
    case 22: return "the server answered with an HTTP error";
    case 28:
      return "the server sent nothing for " + std::to_string(stall) +
             " seconds or the download took longer than " + std::to_string(total) + " seconds";
    default: return "curl exit " + std::to_string(code);
  }
}

// Streams the archive into dest (a new file) through curl's standard output, hashing it on the
// way; the transfer ends as soon as it passes the size limit, stalls or runs too long.
bool fetch_pack(const std::string& url, const std::string& dest, std::string& digest,
                std::string& err) {
  const std::vector<std::string> proto = protocol_args(url);
  if (proto.empty()) {
    err = "Toolchain download refused: " + url + " is not an HTTPS address.";
    return false;
  }
  const uint64_t max_bytes = limit("ZANDREL_TOOLCHAIN_MAX_DOWNLOAD_BYTES", kMaxDownloadBytes);
  const uint64_t max_seconds = limit("ZANDREL_TOOLCHAIN_DOWNLOAD_SECONDS", kMaxDownloadSeconds);
  const uint64_t stall = limit("ZANDREL_TOOLCHAIN_STALL_SECONDS", kStallSeconds);
  std::vector<std::string> argv = {"curl", "-fsSL", "-A", "zandrel-codegen"};
  argv.insert(argv.end(), proto.begin(), proto.end());
  // A speed limit of 1 byte per second over the stall time is how curl is told to give up on a
  // silent server. --max-filesize lets curl refuse a length that the server announces, and
  // on_chunk counts the bytes as well for a server that announces none. "-o -" sends the body to
  // standard output, where on_chunk receives it.
  for (const std::string& a :
       {std::string("--connect-timeout"), std::to_string(std::min<uint64_t>(stall, 30)),
        std::string("--max-time"), std::to_string(max_seconds), std::string("--speed-limit"),
        std::string("1"), std::string("--speed-time"), std::to_string(stall),
        std::string("--max-filesize"), std::to_string(max_bytes), std::string("-o"),
        std::string("-"), url})
    argv.push_back(a);
  // The "x" makes fopen fail if the file already exists, so an existing file is neither
  // overwritten nor appended to.
  FILE* out = std::fopen(dest.c_str(), "wbx");
  if (!out) {
    err = "Cannot write the download to " + dest + ": " + std::strerror(errno);
    return false;
  }
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  uint64_t received = 0;
  bool too_big = false, write_failed = false;
  // Returning false asks ch_run_chunks to stop the transfer. The assignments inside the return
  // expressions set the flag that later explains the stop and yield false in the same step.
  auto on_chunk = [&](const char* data, size_t n) {
    received += n;
    // The count is checked before the chunk is used, so the chunk that crosses the limit is
    // neither hashed nor written. With a limit of 1000 and two chunks of 600 bytes, received
    // reaches 1200 and the file stays at 600.
    if (received > max_bytes) return !(too_big = true);
    psx_sha256_update(&ctx, data, n);
    if (std::fwrite(data, 1, n, out) != n) return !(write_failed = true);
    return true;
  };
  int cause = 0;
  const int status = ch_run_chunks(argv, on_chunk, false, {}, &cause);
  // fclose stands first so that it runs even when a write has already failed; with the operands
  // swapped, the short circuit would skip it and leak the file. Its result counts because buffered
  // data may reach the disk only here, and a full disk can show up at this point.
  write_failed = (std::fclose(out) != 0) || write_failed;
  // The order of these tests matters. Stopping from on_chunk can also leave curl with a failing
  // status, so the two flags are examined before the general status, which would otherwise hide
  // the real reason. Status 63 is curl's own code for exceeding --max-filesize. The digest is set
  // on success only, and a partial file is left for the caller to delete.
  if (status < 0 && cause == ECANCELED) {
    err = "Toolchain download was stopped: the launcher is closing.";
  } else if (status < 0) {
    err = std::string("Toolchain download failed: curl could not start: ") + std::strerror(cause);
  } else if (too_big || status == 63) {
    err = "Toolchain download refused: the archive is larger than " + std::to_string(max_bytes) +
          " bytes.";
  } else if (write_failed) {
    err = "Toolchain download failed: " + dest + " could not be written.";
  } else if (status != 0) {
    err = "Toolchain download failed: " + curl_failure(status, stall, max_seconds) + ".";
  } else {
    digest = hex_digest(ctx);
    return true;
  }
  return false;
}

// A tag from the server is rejected rather than repaired, because it has to match a pinned version
// and a release address exactly. The allowed characters contain no '/', '%' or '?', so the tag
// stays a single path component when it is put into the address.
bool safe_tag(const std::string& tag) {
  if (tag.empty() || tag.size() > 63) return false;
  for (char c : tag)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  return tag != "." && tag != "..";
}

// An archive entry name stays inside the staging folder: relative, no ".." component, no
// backslash or drive letter, no NUL.
bool entry_stays_inside(const std::string& name) {
  // Splits the name at '/' and compares whole components, so "lib/a..b" passes while "a/../b" is
  // refused at its second component. A backslash is refused outright because the split would not
  // see it as a separator.
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  if (name.size() > 1 && name[1] == ':') return false;
  size_t start = 0;
  // The test includes name.size() because a trailing slash leaves an empty last component: for
  // "a/", start becomes 2, which compare accepts as a position, and the next round ends the loop
  // at 3. A start beyond the end would make compare throw.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// The archive's entry names and the bytes its entries declare, read from the listing programs'
// standard output only (their warnings are not names). is_zip tells which kind it is.
bool list_entries(const std::string& archive, std::vector<std::string>& names, uint64_t& declared,
                  bool& is_zip) {
  names.clear();
  declared = 0;
  auto collect = [&](const std::string& line) {
    // Keeps at most kMaxEntries + 1 names: memory stays bounded, and the one extra name is what
    // lets the caller see that the limit was passed.
    if (names.size() <= kMaxEntries) names.push_back(line);
  };
  // The kind is found by trying, not from the file's extension: if unzip can list the archive it
  // is a zip, otherwise tar gets its turn.
  is_zip = ch_run({"unzip", "-Z1", archive}, collect, {}, nullptr, false) == 0;
  if (is_zip) {
    // zipinfo's closing line: "N files, B bytes uncompressed, C bytes compressed: ...".
    std::string total;
    ch_run(
        {"unzip", "-Zt", archive}, [&](const std::string& l) { total = l; }, {}, nullptr, false);
    const size_t comma = total.find(", ");
    // UINT64_MAX stands for "size unknown", which the caller refuses. The number is read from just
    // after the first comma and space: "3 files, 5000 bytes uncompressed, ..." gives 5000.
    declared = comma == std::string::npos ? UINT64_MAX
                                          : std::strtoull(total.c_str() + comma + 2, nullptr, 10);
    return true;
  }
  // The failed unzip attempt may have delivered lines before it gave up, and those must not be
  // mixed with tar's names.
  names.clear();
  if (ch_run({"tar", "-tf", archive}, collect, {}, nullptr, false) != 0) return false;
  // The verbose listing's third column is each entry's size.
  bool sized = true;
  // The columns are mode, owner and size, as in "-rw-r--r-- root/root 1234 ...", which adds 1234.
  // A single line that does not fit this pattern makes the whole total unknown, so an incomplete
  // sum is not passed off as the archive's size.
  const int rc = ch_run(
      {"tar", "-tvf", archive},
      [&](const std::string& l) {
        char mode[64], owner[256];
        unsigned long long size = 0;
        if (std::sscanf(l.c_str(), "%63s %255s %llu", mode, owner, &size) == 3)
          declared += size;
        else
          sized = false;
      },
      {}, nullptr, false);
  if (rc != 0 || !sized) declared = UINT64_MAX;
  return true;
}

// Everything under a folder, links not followed.
uint64_t folder_bytes(const std::string& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  return total;
}

// Links left by the extraction must stay inside the staging folder too.
bool links_stay_inside(const std::string& staging) {
  char real_root[PATH_MAX];
  // The root is resolved first because weakly_canonical also resolves links in the path leading to
  // the staging folder. Comparing with the unresolved name would reject harmless links whenever
  // the cache itself lies behind a link.
  if (!::realpath(staging.c_str(), real_root)) return false;
  const std::string root = real_root;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path target = fs::read_symlink(it->path(), ec);
    // An absolute target is refused even if it points into the staging folder: the pack is renamed
    // afterwards, and such a link would still name the old place.
    if (ec || target.is_absolute()) return false;
    // A relative target counts from the folder that holds the link. weakly_canonical is used
    // because it also accepts a target that does not exist, so a dangling link is judged by where
    // it would lead.
    const std::string resolved =
        fs::weakly_canonical(it->path().parent_path() / target, ec).string();
    // The added "/" keeps a sibling folder whose name merely starts with the root's name from
    // passing as a part of it.
    if (ec || (resolved != root && resolved.rfind(root + "/", 0) != 0)) return false;
  }
  return !ec;
}

// Turns the pack's own version text into a folder name in the cache, so "1.0+b2" becomes "1.0_b2".
// "latest" is replaced because that name belongs to the link beside the packs, and an empty, "."
// or ".." name would denote the cache or its parent rather than a new folder.
std::string sanitize_tag(std::string v) {
  for (char& c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') c = '_';
  if (v.empty() || v == "latest" || v == "." || v == "..") v = "offline";
  return v;
}

// The installer calls this before the rename, so the pack already carries its marker when it
// appears under its final name in the cache.
void mark_pack(const std::string& folder) {
  std::string m;
  if (ch_join(m, folder, ch_pack_marker_name(), 1400)) ch_write_line(m, "zandrel toolchain pack");
}

}  // namespace

std::string ch_toolchain_repository() {
  return setting("ZANDREL_TOOLCHAIN_REPO", ZANDREL_TOOLCHAIN_REPO);
}

std::string ch_toolchain_web_base() {
  return setting("ZANDREL_TOOLCHAIN_WEB_BASE", ZANDREL_TOOLCHAIN_WEB_BASE);
}

bool ch_remote_toolchain_version(std::string& tag) {
  tag.clear();
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/zandrel-tc-latest-XXXXXX";
  if (!::mkdtemp(dir)) return false;
  const std::string file = std::string(dir) + "/latest.json";
  const std::string url = setting("ZANDREL_TOOLCHAIN_API_BASE", ZANDREL_TOOLCHAIN_API_BASE) +
                          "/repos/" + ch_toolchain_repository() + "/releases/latest";
  std::string text;
  if (fetch(url, file,
            {"--connect-timeout", "5", "--max-time", "15", "-H",
             "Accept: application/vnd.github+json"})) {
    std::ifstream in(file, std::ios::binary);
    char buf[8192];
    // At most 8191 bytes of the answer are examined, however long it is, and gcount gives the
    // number really read. After a failed fetch text stays empty and the search below returns
    // false.
    in.read(buf, sizeof buf - 1);
    text.assign(buf, static_cast<size_t>(in.gcount()));
  }
  std::error_code ec;
  // The folder is removed before the parsing, so none of the returns below has to clean up.
  fs::remove_all(dir, ec);
  size_t at = text.find("\"tag_name\"");
  if (at == std::string::npos) return false;
  // The key with its quotes is 10 characters long, so the search starts right behind it and finds
  // the quote that opens the value. For "tag_name": "1.2" the text between q1 and q2 is 1.2.
  size_t q1 = text.find('"', at + 10);
  size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
  if (q2 == std::string::npos) return false;
  tag = text.substr(q1 + 1, q2 - q1 - 1);
  if (!safe_tag(tag)) tag.clear();
  return !tag.empty();
}

// Has a side effect: it forgets the resolved bin folder, resolves it afresh and puts the result on
// the path. The version is read from the parent of the bin folder, which is the pack's root, and
// is empty when nothing resolves.
std::string ch_local_toolchain_version() {
  CodegenHostState& s = ch_state();
  s.toolchain_bin.clear();
  if (!ch_resolve_toolchain_bin()) return "";
  ch_activate_toolchain_path();
  return ch_pack_version(ch_dirname(s.toolchain_bin));
}

namespace {

// mkdtemp's folders of an install that was killed midway (".staging-host-" and six characters)
// hold a partly extracted pack for good. No install takes an hour, so one older than that belongs
// to no live installer (another instance may share the cache).
constexpr time_t kStaleStagingSeconds = 3600;

bool is_staging_name(const char* name) {
  static const char kPrefix[] = ".staging-host-";
  // sizeof counts the closing NUL, so one is subtracted to compare just the 14 visible characters.
  // Comparing the NUL as well would match nothing but the bare prefix.
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* tail = name + sizeof kPrefix - 1;
  if (std::strlen(tail) != 6) return false;
  for (const char* c = tail; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Collects the paths first and deletes them after closedir, so the folder is not changed while it
// is being read. Failures are tolerated: a folder that cannot be removed is left out of the count,
// and the install goes on.
void remove_abandoned_staging(const std::string& cache) {
  DIR* d = ::opendir(cache.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    if (!is_staging_name(e->d_name)) continue;
    const std::string path = cache + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link that carries a staging name is skipped and its target
    // is left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A time in the future gives no usable age, for instance after the clock was set back, so such
    // a folder is kept.
    if (st.st_mtime > now || now - st.st_mtime < kStaleStagingSeconds) continue;
    stale.push_back(path);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& path : stale) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) ++removed;
  }
  if (removed > 0)
    std::printf(
        "zandrel-codegen: removed %d staging folder(s) left in %s by an interrupted "
        "toolchain install\n",
        removed, cache.c_str());
}

}  // namespace

// Everything up to the rename happens in a staging folder, and each failure from the extraction up
// to that point deletes it. The order is check the listing, extract, measure, check links, find
// the pack, move, link, activate, and only then remove older packs.
bool ch_install_toolchain_archive(const std::string& archive, SetupProgressFn progress, void* user,
                                  std::string& err) {
  const std::string cache = ch_preferred_cache_root();
  if (cache.empty()) {
    err = "Cannot resolve shared toolchain directory.";
    return false;
  }
  ch_mkdir_p(cache);
  remove_abandoned_staging(cache);
  report(progress, user, 0.45f, "Extracting portable cmake/clang…");
  if (!ch_is_file(archive)) {
    err = "Toolchain zip not found: " + archive;
    return false;
  }
  std::vector<std::string> names;
  bool is_zip = false;
  uint64_t declared = 0;
  if (!list_entries(archive, names, declared, is_zip)) {
    err = "Cannot read the toolchain archive " + archive + ": it is neither a zip nor a tar file.";
    return false;
  }
  const std::string kind = is_zip ? "zip" : "tar file";
  // An archive that would expand far beyond any pack (a small file that unpacks to gigabytes)
  // is refused before a byte is written.
  struct stat ast;
  // If stat fails the size counts as 0, which leaves the fixed floor as the allowance instead of
  // an error.
  const uint64_t packed =
      ::stat(archive.c_str(), &ast) == 0 ? static_cast<uint64_t>(ast.st_size) : 0;
  // A 1 MiB archive would get 100 MiB by the ratio and is raised to the 256 MiB floor; one of 10
  // MiB gets 1000 MiB; one of 200 MiB would get about 19.5 GiB and is cut to 8 GiB. The upper
  // limit is applied last, so an override below the floor still takes effect.
  const uint64_t room = std::min(limit("ZANDREL_TOOLCHAIN_MAX_EXPANDED_BYTES", kMaxExpandedBytes),
                                 std::max(kExpansionFloorBytes, packed * kExpansionRatio));
  if (names.size() > kMaxEntries) {
    err = "Toolchain " + kind + " refused: it holds more than " + std::to_string(kMaxEntries) +
          " entries.";
    return false;
  }
  if (declared == UINT64_MAX) {
    err = "Toolchain " + kind + " refused: the sizes of its entries cannot be read.";
    return false;
  }
  if (declared > room) {
    err = "Toolchain " + kind + " refused: it would expand to " + std::to_string(declared) +
          " bytes, more than the " + std::to_string(room) + " a pack of its size may take.";
    return false;
  }
  for (const std::string& n : names)
    if (!entry_stays_inside(n)) {
      err = "Toolchain archive refused: the entry " + n + " would land outside its folder.";
      return false;
    }
  std::string staging_tmpl;
  // The staging folder lies in the cache itself because rename works only within one file system.
  // Its leading dot makes the cleanup of old packs at the end pass over it.
  if (!ch_join(staging_tmpl, cache, ".staging-host-XXXXXX", 1400)) {
    err = "Staging path too long.";
    return false;
  }
  // mkdtemp writes the chosen name into its argument, so the path is copied into a writable buffer
  // with its own NUL.
  std::vector<char> tmpl(staging_tmpl.begin(), staging_tmpl.end());
  tmpl.push_back('\0');
  if (!::mkdtemp(tmpl.data())) {
    err = "Bad extract destination.";
    return false;
  }
  const std::string staging = tmpl.data();
  std::error_code ec;
  auto drop_staging = [&] { fs::remove_all(staging, ec); };
  // --no-same-owner gives the extracted files to the current user, even when root runs tar and the
  // archive names other owners.
  const int rc = is_zip ? ch_run_quiet({"unzip", "-q", archive, "-d", staging})
                        : ch_run_quiet({"tar", "--no-same-owner", "-xf", archive, "-C", staging});
  if (rc != 0) {
    drop_staging();
    err = "Failed to extract toolchain " + kind + " " + archive + " (" +
          (is_zip ? "unzip" : "tar") + " exit " + std::to_string(rc) + ").";
    return false;
  }
  // The listing's sizes are the archive's own claim: what landed is measured as well.
  if (const uint64_t landed = folder_bytes(staging); landed > room) {
    drop_staging();
    err = "Toolchain " + kind + " refused: it expanded to " + std::to_string(landed) +
          " bytes, more than the " + std::to_string(room) + " a pack of its size may take.";
    return false;
  }
  if (!links_stay_inside(staging)) {
    drop_staging();
    err = "Toolchain archive refused: a link in it leads outside its folder.";
    return false;
  }
  std::string pack;
  if (!ch_unwrap_pack_root(staging, pack)) {
    drop_staging();
    err = "Toolchain " + kind + " missing bin/cmake.";
    return false;
  }
  // The folder is named after the version found in the pack itself, not after the release tag or
  // the archive's file name, so an archive picked by hand is filed the same way.
  const std::string tag = sanitize_tag(ch_pack_version(pack));
  std::string dest;
  if (!ch_join(dest, cache, tag, 1400)) {
    drop_staging();
    err = "Install path too long.";
    return false;
  }
  report(progress, user, 0.7f, "Installing into shared toolchain cache…");
  struct stat st;
  // lstat also notices a dangling link, which stat would report as missing. The old entry has to
  // go first because rename cannot replace a folder that still has content; if ch_remove_managed
  // declines, the install stops and leaves the entry in place.
  if (::lstat(dest.c_str(), &st) == 0 && !ch_remove_managed(dest)) {
    drop_staging();
    err = "Cannot replace " + dest + ": it is not a pack this program installed.";
    return false;
  }
  mark_pack(pack);
  if (::rename(pack.c_str(), dest.c_str()) != 0) {
    drop_staging();
    err = "Cannot move the toolchain into " + dest + ": " + std::strerror(errno);
    return false;
  }
  // Clears whatever the rename left behind, such as a wrapper folder around the pack. If the
  // staging folder itself was moved, remove_all finds nothing, which is not an error.
  drop_staging();
  std::string installed;
  // The paths found earlier pointed into staging, so the pack's root is looked up again at its new
  // place.
  if (!ch_unwrap_pack_root(dest, installed)) {
    err = "Installed toolchain missing bin/cmake.";
    return false;
  }
  std::string latest;
  ch_join(latest, cache, "latest", 1400);
  char real_latest[PATH_MAX], real_installed[PATH_MAX];
  // Compares where both paths really lead, so a "latest" that already reaches this pack is left
  // untouched. A missing or dangling link makes realpath fail and counts as different.
  const bool same = ::realpath(latest.c_str(), real_latest) &&
                    ::realpath(installed.c_str(), real_installed) &&
                    std::strcmp(real_latest, real_installed) == 0;
  if (!same) {
    if (::lstat(latest.c_str(), &st) == 0) ch_remove_managed(latest);
    // The link holds just the tag, relative to the cache, so it stays valid if the cache is moved.
    // A failure is reported but does not fail the install, because the activation below uses the
    // pack's own path.
    if (::symlink(tag.c_str(), latest.c_str()) != 0)
      std::fprintf(stderr, "zandrel-codegen: cannot link %s: %s\n", latest.c_str(),
                   std::strerror(errno));
  }
  report(progress, user, 0.85f, "Activating toolchain…");
  // This must succeed before the older packs are removed; a new pack that cannot run would
  // otherwise cost the user the one that did.
  if (!ch_activate_installed_pack_root(installed)) {
    err = "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).";
    return false;
  }
  report(progress, user, 0.92f, "Removing older toolchain installs…");
  if (DIR* d = ::opendir(cache.c_str())) {
    std::vector<std::string> old;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      // The dot test skips "." and ".." as well as staging folders, which may belong to another
      // instance that is installing right now.
      if (n.empty() || n[0] == '.' || n == "latest" || n == tag) continue;
      old.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : old) {
      std::string p;
      if (ch_join(p, cache, n, 1400)) ch_remove_managed(p);
    }
  }
  return true;
}

bool ch_download_and_install_toolchain(SetupProgressFn progress, void* user, std::string& err) {
  report(progress, user, 0.1f, "Downloading portable cmake/clang…");
  std::string tag;
  if (!ch_remote_toolchain_version(tag)) {
    err = "Toolchain download failed: the release list could not be read.";
    return false;
  }
  // pin stays null for an unknown tag. The lookup comes before the temporary folder and the
  // transfer, so nothing is downloaded for a release that would be refused anyway.
  const PinnedPack* pin = nullptr;
  for (const PinnedPack& p : kPinnedPacks)
    if (tag == p.version) pin = &p;
  const std::string url = ch_toolchain_web_base() + "/" + ch_toolchain_repository() +
                          "/releases/download/" + tag + "/" + kArchiveName;
  // A loopback-only row needs both the allowance and an address on that server. The allowance
  // alone does not let the test pack be taken from elsewhere.
  if (!pin || (pin->loopback_only && !(loopback_allowed() && is_loopback_http(url)))) {
    err =
        "Toolchain release " + tag + " has no digest pinned in this program; it is not installed.";
    return false;
  }
  char dir[] = "/tmp/zandrel-tc-XXXXXX";
  if (!::mkdtemp(dir)) {
    err = "Bad download destination.";
    return false;
  }
  std::error_code ec;
  const std::string archive = std::string(dir) + "/" + kArchiveName;
  // From here on there is no early return, so the temporary folder is removed on success and on
  // failure alike. The archive is no longer needed after the install, which has unpacked it into
  // the cache.
  bool ok = false;
  std::string digest;
  if (!fetch_pack(url, archive, digest, err)) {
    // err says what failed
  } else if (digest != pin->sha256) {
    err = "Toolchain download refused: its SHA-256 " + digest +
          " is not the one pinned for release " + tag + ".";
  } else {
    ok = ch_install_toolchain_archive(archive, progress, user, err);
  }
  fs::remove_all(dir, ec);
  return ok;
}

// Returns 1 when a portable cmake is ready and 0 with a message in err_buf otherwise. Mode 2
// installs even if a working pack is present, mode 0 does not download, and other values download
// when nothing usable is found. A given archive takes the place of the download in each mode.
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err_buf,
                                        size_t err_size, SetupProgressFn progress, void* user) {
  CodegenHostState& s = ch_state();
  ch_put(err_buf, err_size, "");
  auto fail = [&](const std::string& m) {
    ch_put(err_buf, err_size, m);
    return 0;
  };
  if (s.project_root.empty()) return fail("Project root is not available.");
  // Clearing the stored folder first makes the resolver search again instead of relying on the
  // earlier result.
  auto reresolve = [&] {
    s.toolchain_bin.clear();
    if (ch_resolve_toolchain_bin()) ch_activate_toolchain_path();
  };
  // Forgets what earlier runs settled on, including the folder given on the command line and the
  // cmake path, and then resolves anew. The resolving has to come last, since it would otherwise
  // work from the values being cleared.
  auto reset = [&] {
    ch_heal_broken_toolchain_pointers(true);
    ch_clear_project_stamp();
    s.toolchain_bin.clear();
    s.cli_toolchain_bin.clear();
    s.cmake.clear();
    reresolve();
  };
  ch_migrate_legacy_toolchain();
  reresolve();
  const bool have_archive = archive && archive[0];
  std::string err;
  bool installed = false;
  if (mode == 2) {
    report(progress, user, 0.03f, "Preparing toolchain update…");
    reset();
    report(progress, user, 0.05f,
           have_archive ? "Installing toolchain from zip…" : "Downloading toolchain update…");
    // Remembers whether the pack came from an archive, which decides the wording of the final
    // error message.
    installed = have_archive;
    if (!(have_archive ? ch_install_toolchain_archive(archive, progress, user, err)
                       : ch_download_and_install_toolchain(progress, user, err)))
      return fail(err);
  } else {
    // The quick way out for a healthy setup: nothing is reset, installed or reported. The same
    // test is repeated after the repair, which may already be enough to find a working pack.
    if (ch_portable_cmake_ready(true)) return 1;
    report(progress, user, 0.03f, "Repairing broken toolchain cache if needed…");
    ch_discard_unhealthy_active_toolchain();
    reset();
    if (ch_portable_cmake_ready(true)) return 1;
    if (have_archive) {
      report(progress, user, 0.05f, "Installing toolchain from zip…");
      installed = true;
      if (!ch_install_toolchain_archive(archive, progress, user, err)) return fail(err);
    } else if (mode == 0) {
      return fail(
          "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or "
          "set "
          "HALVEX_TOOLCHAIN_DIR.");
    } else {
      report(progress, user, 0.05f, "Downloading latest portable cmake/clang…");
      if (!ch_download_and_install_toolchain(progress, user, err)) return fail(err);
    }
  }
  // A finished install is not yet taken as success; the same readiness test decides, and it can
  // still fail, for example on the minimum version.
  if (ch_portable_cmake_ready(true)) return 1;
  const std::string min_note =
      ch_min_version_off() ? "" : " (or is below HALVEX_TOOLCHAIN_MIN_VERSION)";
  return fail(installed
                  ? "Toolchain zip installed but cmake will not run" + min_note +
                        ". Set HALVEX_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version."
                  : "Downloaded toolchain is present but cmake will not run" + min_note +
                        ". Check <cache>/cmake-clang-v1/<tag>/bin/cmake --version, or set "
                        "HALVEX_TOOLCHAIN_DIR.");
}

// Both buffers are emptied first, so they hold valid strings even when the check is skipped.
// Otherwise they receive the versions found, whether or not there is an update.
int host_toolchain_update_available(char* local, size_t local_size, char* remote,
                                    size_t remote_size) {
  ch_put(local, local_size, "");
  ch_put(remote, remote_size, "");
  if (ch_env_flag("HALVEX_TOOLCHAIN_SKIP_UPDATE") || ch_state().project_root.empty()) return 0;
  ch_migrate_legacy_toolchain();
  const std::string l = ch_local_toolchain_version();
  std::string r;
  // The result can be ignored because the function leaves r empty whenever it returns false.
  ch_remote_toolchain_version(r);
  ch_put(local, local_size, l);
  ch_put(remote, remote_size, r);
  // Both versions must be known, so being offline or having no local pack gives 0. The local one
  // must be strictly older: equal versions, or a local pack newer than the release, are no update.
  return !l.empty() && !r.empty() && ch_version_cmp(l.c_str(), r.c_str()) < 0 ? 1 : 0;
}
