// Runs each test inside its own fresh working folder, so the files the runtime writes into the
// working directory (psx_last_run_report.json, psx_crash.txt) can be read back and never collide.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDirScope {
public:
    TempDirScope() {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old_ = cwd;
        std::string tmpl = testing::TempDir() + "core_h_XXXXXX";
        std::string buf = tmpl;
        if (mkdtemp(buf.data())) dir_ = buf;
        if (!dir_.empty() && chdir(dir_.c_str()) != 0) dir_.clear();
    }
    ~TempDirScope() {
        if (!old_.empty() && chdir(old_.c_str()) != 0) {}
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string old_, dir_;
};
