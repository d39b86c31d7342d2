// The pack's version as the setup host reads it from halvex-toolchain.json: the top-level
// "version" string when it is a plain name, nothing otherwise.
#include <gtest/gtest.h>

#include <string>

#include "codegen_host_toolchain_meta.h"

namespace {

struct MetaCase {
    const char* what;
    std::string text;
    std::string version;
};

const MetaCase kCases[] = {
    {"the packer's own file",
     "{\n  \"version\": \"1.0.14\",\n  \"family\": \"cmake-clang-v1\",\n  \"made_from\": "
     "{\"cmake\": "
     "{\"path\": \"/usr/bin/cmake\", \"version\": \"3.28.3\"}}\n}\n",
     "1.0.14"},
    {"a test pack's file", "{\"version\": \"1.0.14-loopback-test\"}\n", "1.0.14-loopback-test"},
    {"no space around the colon", "{\"version\":\"v2.0+build_7\"}", "v2.0+build_7"},
    {"a \"version\" value before the key", "{\"family\": \"version\", \"version\": \"1.2\"}",
     "1.2"},
    {"the longest version", "{\"version\": \"" + std::string(kPackVersionMax, '1') + "\"}",
     std::string(kPackVersionMax, '1')},
    {"an overlong version is not cut short",
     "{\"version\": \"" + std::string(kPackVersionMax + 1, '1') + "\"}", ""},
    {"a line break and an escape sequence", "{\"version\": \"1.0.14\\n\x1b[2J\"}", ""},
    {"a control character", std::string("{\"version\": \"1.0\x01\"}"), ""},
    {"a path", "{\"version\": \"../../x\"}", ""},
    {"an escaped quote", "{\"version\": \"1.0\\\"x\"}", ""},
    {"a leading dot", "{\"version\": \".\"}", ""},
    {"an empty version", "{\"version\": \"\"}", ""},
    {"a number, not a string", "{\"version\": 1.0}", ""},
    {"no closing quote", "{\"version\": \"1.0", ""},
    {"no version", "{\"family\": \"cmake-clang-v1\"}", ""},
    {"an empty file", "", ""},
};

TEST(ToolchainMeta, ReadsOnlyAPlainBoundedVersion) {
    for (const MetaCase& c : kCases)
        EXPECT_EQ(ch_parse_pack_version(c.text.data(), c.text.size()), c.version) << c.what;
}

TEST(ToolchainMeta, ANullTextHasNoVersion) { EXPECT_EQ(ch_parse_pack_version(nullptr, 5), ""); }

}  // namespace
