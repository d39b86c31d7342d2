// A fresh folder under the system temporary folder for one test (or one process), removed with
// the object: the one scratch-folder helper of every suite.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zandrel_test {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "zandrel-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = std::filesystem::canonical(pattern);
    }
    // Only the process that made the folder removes it (a death test's child that exits must
    // not take its parent's folder); read-only folders get owner rights back first.
    ~TempDir() {
        if (getpid() != owner_) return;
        std::error_code ec;
        const auto owner_all = std::filesystem::perms::owner_all;
        const auto add = std::filesystem::perm_options::add;
        std::filesystem::permissions(path_, owner_all, add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec))
                std::filesystem::permissions(it->path(), owner_all, add, entry_ec);
        }
        std::filesystem::remove_all(path_, ec = {});
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

    // Writes text to a file below the folder (creating its folders) and returns its path.
    std::filesystem::path write(const std::string& rel, const std::string& text) const {
        const std::filesystem::path file = path_ / rel;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    std::filesystem::path path_;
    pid_t owner_ = getpid();
};

}  // namespace zandrel_test
