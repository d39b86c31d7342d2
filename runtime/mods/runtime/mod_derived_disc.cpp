// Derived discs: a plan's VCDIFF request is decoded from the user's own image by the outside
// xdelta3 decoder into a cache file named after the plan's fingerprint, checked for size and
// digest before it is published. The user's image is never written.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "mod_runtime_state.h"
#include "psx_env.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

// The decoder: ZANDREL_XDELTA3 when set and not empty (read once), else xdelta3 beside the
// program, which is the folder that holds the mods root.
fs::path decoder_path(const RuntimeMods& mods) {
  static const std::string from_env = [] {
    const char* v = psx_env("ZANDREL_XDELTA3");
    return std::string(v ? v : "");
  }();
  if (!from_env.empty()) return from_env;
  return mods.manager.root.parent_path() / "xdelta3";
}

bool has_size(const fs::path& p, int64_t size) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const uintmax_t n = fs::file_size(p, ec);
  return !ec && size >= 0 && n == static_cast<uintmax_t>(size);
}

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// Runs the decoder and waits for it; true only for a normal exit with status 0.
bool run_decoder(const fs::path& decoder, const fs::path& source, const fs::path& patch,
                 const fs::path& output, bool& started) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  started = child >= 0;
  if (child < 0) return false;
  if (child == 0) {
    execl(decoder.c_str(), decoder.c_str(), "-f", "-n", "-d", "-s", source.c_str(), patch.c_str(),
          output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool materialize_derived_disc(RuntimeMods& mods, const ModResolution& plan, fs::path& out,
                              std::string& error) {
  out.clear();
  if (plan.derived_discs.empty()) return true;
  const ModResolution::DerivedDisc& request = plan.derived_discs.front();
  std::string digest, ignored;
  if (!sha256_file(request.vcdiff, digest, ignored) || digest != request.patch_sha256) {
    error = request.package + ": derived-disc patch checksum failed";
    return false;
  }
  const fs::path cache_dir = mods.manager.root / "cache";
  const fs::path cache_file = cache_dir / (plan.fingerprint + ".bin");
  if (has_size(cache_file, request.output_size)) {
    out = cache_file;
    return true;
  }
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) {
    error = "cannot create derived-disc cache: " + ec.message();
    return false;
  }
  const fs::path decoder = decoder_path(mods);
  if (!fs::is_regular_file(decoder, ec)) {
    error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
    return false;
  }
  const fs::path source = raw_image_path(mods.disc_path, error);
  if (source.empty()) return false;
  const fs::path temp = cache_dir / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
  remove_quietly(temp);
  std::printf("zandrel: building derived disc for %s...\n", request.package.c_str());
  bool started = false;
  if (!run_decoder(decoder, source, request.vcdiff, temp, started)) {
    error = started ? "trusted xdelta3 decoder failed" : "cannot start trusted xdelta3 decoder";
    remove_quietly(temp);
    return false;
  }
  if (!has_size(temp, request.output_size)) {
    remove_quietly(temp);
    error = request.package + ": derived disc has the wrong output size";
    return false;
  }
  if (!sha256_file(temp, digest, ignored) || digest != request.output_sha256) {
    remove_quietly(temp);
    error = request.package + ": derived disc checksum failed";
    return false;
  }
  fs::rename(temp, cache_file, ec);
  if (ec) {
    remove_quietly(cache_file);
    fs::rename(temp, cache_file, ec);
    if (ec) {
      remove_quietly(temp);
      error = "cannot publish derived-disc cache: " + ec.message();
      return false;
    }
  }
  std::printf("zandrel: cached derived disc %s\n", cache_file.string().c_str());
  out = cache_file;
  return true;
}

}  // namespace ZandrelV4
