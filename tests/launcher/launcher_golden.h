// Golden texts of the launcher's stores, kept in tests/launcher/golden, and the CR-LF form of a
// text that the readers must take like its LF form.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace launcher_test {

inline std::string slurp_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string golden_text(const char* name) {
    return slurp_file(std::filesystem::path(ZANDREL_SOURCE_DIR) / "tests/launcher/golden" / name);
}

inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace launcher_test
