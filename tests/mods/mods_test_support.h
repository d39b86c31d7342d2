// Shared fixtures of the mods tests: manifests written from short snippets into a mods root in a
// fresh temporary folder, and a package manager over it.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "mod_package_manager.h"
#include "temp_dir.h"

namespace mods_test {

// A manifest: the package keys (format_version, id, version, name), `top` for further top-level
// keys, one [[target]] for game "g", then `tables`.
inline std::string manifest_text(int format_version, const std::string& id,
                                 const std::string& version, const std::string& top,
                                 const std::string& tables) {
    return "format_version = " + std::to_string(format_version) + "\nid = \"" + id +
           "\"\nversion = \"" + version + "\"\nname = \"Package " + id + "\"\n" + top +
           "\n[[target]]\ngame_id = \"g\"\n" + tables;
}

// A feature-style manifest with the features given as "id" or "id:on" (default_enabled).
inline std::string features(std::initializer_list<const char*> ids) {
    std::string out;
    for (std::string f : ids) {
        const bool on = f.size() > 3 && f.ends_with(":on");
        if (on) f.resize(f.size() - 3);
        out += "[[feature]]\nid = \"" + f + "\"\nname = \"Feature " + f + "\"\n" +
               (on ? "default_enabled = true\n" : "");
    }
    return out;
}

class ModsRoot {
  public:
    ModsRoot() : dir_("zandrel-mods") {}

    const std::filesystem::path& root() const { return dir_.path(); }

    // Writes root/<origin>/<id>/<version>/manifest.toml and returns its path.
    std::filesystem::path add(const std::string& origin, const std::string& id,
                              const std::string& version, const std::string& text) const {
        return dir_.write(origin + "/" + id + "/" + version + "/manifest.toml", text);
    }
    std::filesystem::path write(const std::string& rel, const std::string& text) const {
        return dir_.write(rel, text);
    }

    // A manager over the root after one scan that must succeed.
    ZandrelV4::ModPackageManager scanned() const {
        ZandrelV4::ModPackageManager m(root());
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        for (const std::string& p : m.manifest_problems) ADD_FAILURE() << "manifest problem: " << p;
        return m;
    }

  private:
    zandrel_test::TempDir dir_;
};

// Runs fn (0 for success) while `folder` cannot be written. Root ignores folder permissions, so
// for root fn runs in a child process switched to the unprivileged "nobody" ids, with the test's
// temporary root opened for reading; otherwise the folder is made read-only around the call.
template <typename F>
int with_unwritable_folder(const std::filesystem::path& temp_root,
                           const std::filesystem::path& folder, F fn) {
    if (geteuid() != 0) {
        chmod(folder.c_str(), 0500);
        const int result = fn();
        chmod(folder.c_str(), 0700);
        return result;
    }
    chmod(temp_root.c_str(), 0755);
    chmod(folder.c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(97);
        _exit(fn());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 98;
    return WEXITSTATUS(status);
}

// SHA-256 of a text by the system's sha256sum, independent of the library's own digest.
inline std::string system_sha256(const std::string& text) {
    zandrel_test::TempDir dir("zandrel-sha");
    const std::filesystem::path file = dir.write("input", text);
    const std::string cmd = "sha256sum '" + file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[65] = {};
    const size_t n = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

}  // namespace mods_test
