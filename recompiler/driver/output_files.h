// Output files of the game recompiler: the one routine every generated file is written through
// (untouched when its bytes would not change, else replaced atomically), and the shard writer that
// cuts a normal compile's functions into C files of at most 40000 counted lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Zandrel {

// True when the file was written, false when it already held exactly these bytes. A write goes to
// a unique temporary beside the target, is flushed and closed with checks, and renamed into place;
// on any failure the target keeps its old contents and std::runtime_error is thrown.
bool write_file_if_changed(const std::filesystem::path& path, std::string_view content);

inline constexpr int kShardLineLimit = 40000;
inline constexpr int kMaxShardNumber = 255;

// What the shard writer reads of one generated function.
struct ShardFunction {
    std::string_view text;
    std::uint32_t line_count = 0;  // newline characters in text
};

class ShardWriter {
  public:
    // name: the executable's file name with its extension kept.
    ShardWriter(std::filesystem::path out_dir, std::string name, std::FILE* out = stdout);

    // The whole shard step: writes the shards, removes the overlay monolith and the shard numbers
    // this run did not write (up to 255), and prints the summary line.
    void write_all(const std::vector<ShardFunction>& functions);

    // Writes the current shard when it holds anything and starts the next one.
    void flush_shard();

    int shard_index() const { return shard_index_; }
    int total_lines() const { return total_lines_; }
    int shards_updated() const { return shards_updated_; }

    std::filesystem::path shard_path(int index) const;

  private:
    std::filesystem::path out_dir_;
    std::string name_;
    std::string include_name_;
    std::FILE* out_;
    std::ostringstream stream_;
    int shard_index_ = 0;
    int shard_lines_ = 0;
    int total_lines_ = 0;
    int shards_updated_ = 0;
};

// Shard inputs viewing any records with `text` and `line_count` (the generator's functions).
template <class Records>
std::vector<ShardFunction> shard_functions_of(const Records& records) {
    std::vector<ShardFunction> functions;
    functions.reserve(records.size());
    for (const auto& record : records)
        functions.push_back({record.text, static_cast<std::uint32_t>(record.line_count)});
    return functions;
}

}  // namespace Zandrel
