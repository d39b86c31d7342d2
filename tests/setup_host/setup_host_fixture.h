// Shared pieces of the setup-host tests: a scratch project folder, an environment that is put
// back after each test, and a local HTTP server (Python's http.server on 127.0.0.1) that serves
// a folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codegen_setup.h"
#include "temp_dir.h"

namespace setup_test {

// The setup host's record for a scratch project: variables of the tests' own, this game's files.
inline const CodegenConfig kTestConfig = {"Test",
                                          "SETUP_TEST_ROOT",
                                          "SETUP_TEST_BUILD",
                                          "SETUP_TEST_FORCE",
                                          "zandrel/zandrel_cli.py",
                                          "game.toml",
                                          "game.toml",
                                          "generated/TQRX_481.07_dispatch.c",
                                          "build-release",
                                          "psx-runtime",
                                          "Ferrowrath_Recompiled",
                                          nullptr,
                                          nullptr,
                                          nullptr};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

// Sets variables for one test and puts every one it touched back (PATH included, which the
// setup host changes when it activates a toolchain).
class ScopedEnv {
  public:
    ScopedEnv();
    ~ScopedEnv();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

  private:
    std::map<std::string, std::optional<std::string>> saved_;
    void remember(const std::string& name);
};

// A project root the setup host recognises, in a fresh temporary folder that goes with the
// object: game.toml and zandrel/zandrel_cli.py (the real tool when with_tool, else a stub).
struct ScratchProject {
    zandrel_test::TempDir dir{"zandrel_setup"};
    const std::filesystem::path& base = dir.path();
    std::filesystem::path root, home;
    explicit ScratchProject(bool with_tool);
};

// python3 -m http.server on 127.0.0.1 and a free port, serving `folder`; stopped (its own pid)
// when the object goes. port() is 0 when it did not start.
class LocalHttpServer {
  public:
    // script: a server of the tests' own (run with --directory folder) instead of http.server.
    explicit LocalHttpServer(const std::filesystem::path& folder, const char* script = nullptr);
    ~LocalHttpServer();
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request lines the server logged so far.
    std::string log() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path log_;
};

// Runs a program (argument vector) to its end: exit code and merged output.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace setup_test
