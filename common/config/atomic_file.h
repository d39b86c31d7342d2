// Whole-file reads and atomic whole-file writes for every file the programs rewrite (settings,
// game.toml edits, generated sources, cards, states...). A write never leaves a partial file: the
// bytes go to a unique temporary in the same folder, are flushed, and replace the target by rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ZandrelV4 {

enum class FileReadStatus {
  ok,       // out holds the whole file
  missing,  // the file does not exist (ENOENT): the only case a rewrite may treat as empty
  failed,   // anything else (no permission, a directory, an I/O error...): err says what
};

// Reads a regular file whole into out. On missing or failed, out is cleared; on failed, err
// holds "<what> '<path>': <cause>".
FileReadStatus read_file_bytes(const std::filesystem::path& path, std::string& out,
                               std::string& err);

// Replaces path with bytes through zandrel_write_file_atomic (atomic_write.h): unique temporary
// beside it, write, fsync, checked close, rename.
// The temporary takes the existing file's permission bits (a new file gets 0666 less the umask).
// A symbolic link is written through to the file it names. On any failure the temporary is
// removed, path is left exactly as it was, err holds the cause, and false is returned.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string& err);

}  // namespace ZandrelV4
