// Runs each test inside its own fresh working folder, so the files the runtime writes into the
// working directory (psx_last_run_report.json, psx_crash.txt) can be read back and never collide.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_dir.h"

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
        if (chdir(dir_.c_str()) != 0) dir_.clear();
    }
    ~TempDirScope() {
        if (!old_.empty() && chdir(old_.c_str()) != 0) {}
    }
    const std::string& dir() const { return dir_; }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    zandrel_test::TempDir tmp_{"core_h"};
    std::string old_, dir_ = tmp_.path().string();
};
