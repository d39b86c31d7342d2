// A fresh folder under the system temporary folder for one test (or one process), removed with
// the object: the one scratch-folder helper of every suite.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zandrel_test {

namespace temp_dir_detail {

// Removes a folder, giving read-only folders in it owner rights back first.
inline void remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    const auto owner_all = std::filesystem::perms::owner_all;
    const auto add = std::filesystem::perm_options::add;
    std::filesystem::permissions(path, owner_all, add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec))
            std::filesystem::permissions(it->path(), owner_all, add, entry_ec);
    }
    std::filesystem::remove_all(path, ec = {});
}

// The folders still alive, with the process that made each. A death test's child that re-runs
// its test (the "threadsafe" style) makes folders of its own and ends in exit(), which runs no
// destructor: its folders go at exit instead. Never destroyed, so that the exit hook finds it.
struct LiveFolders {
    std::mutex lock;
    std::vector<std::pair<pid_t, std::filesystem::path>> folders;
};
inline LiveFolders& live_folders() {
    static LiveFolders* live = new LiveFolders;
    return *live;
}
inline void remove_live_at_exit() {
    LiveFolders& live = live_folders();
    std::lock_guard<std::mutex> hold(live.lock);
    for (const auto& [pid, path] : live.folders)
        if (pid == getpid()) remove_tree(path);
    live.folders.clear();
}
inline void track(pid_t pid, const std::filesystem::path& path, bool alive) {
    static std::once_flag hook;
    std::call_once(hook, [] { std::atexit(remove_live_at_exit); });
    LiveFolders& live = live_folders();
    std::lock_guard<std::mutex> hold(live.lock);
    auto& f = live.folders;
    if (alive)
        f.emplace_back(pid, path);
    else
        f.erase(std::remove(f.begin(), f.end(), std::make_pair(pid, path)), f.end());
}

}  // namespace temp_dir_detail

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "zandrel-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = std::filesystem::canonical(pattern);
        temp_dir_detail::track(owner_, path_, true);
    }
    // Only the process that made the folder removes it (a death test's child that exits must
    // not take its parent's folder); read-only folders get owner rights back first.
    ~TempDir() {
        if (getpid() != owner_) return;
        temp_dir_detail::track(owner_, path_, false);
        temp_dir_detail::remove_tree(path_);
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
