// IPS and IPS32 patches: the image is sized by the furthest byte the records write, and a
// malformed patch is refused before anything is allocated for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Builds small patches by hand, applies them, and checks the verdict and the resulting image. The
// byte helpers assemble the patch, and the apply helper turns the returned buffer into a string so
// that cases compare by value. The last test calls the patcher directly and watches the largest
// allocation through AddressSanitizer's hooks. Without the sanitizer this macro stays undefined
// and that test checks only the refusal.
#define ROM_PATCH_TEST_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature is nested because a preprocessor without __has_feature could not parse
// it on the same line as the defined check.
#define ROM_PATCH_TEST_HOOKS 1
#endif
#endif
#ifdef ROM_PATCH_TEST_HOOKS
// AddressSanitizer's allocation hooks (its allocator_interface.h; gcc does not install the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

#include "media/rom_patch.h"

namespace {

// Copies by range, so zero bytes inside the string are kept.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes the low n bytes of v, highest first: be(2, 3) gives 00 00 02. n may be at most 4, since a
// shift by 32 or more is undefined for this type.
std::string be(uint32_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

struct Applied {
    int ok;
    std::string image;
};

Applied apply_patch(const std::string& source, const std::string& patch) {
    const auto src = bytes(source), p = bytes(patch);
    uint8_t* out = nullptr;
    size_t size = 0;
    const int ok = ips_apply(src.data(), src.size(), p.data(), p.size(), &out, &size);
    // The size is passed along because an image may contain zeros. After a refusal the buffer is
    // not read.
    Applied a{ok, ok ? std::string(reinterpret_cast<char*>(out), size) : ""};
    // The buffer belongs to the caller; freeing null after a refusal does nothing.
    std::free(out);
    return a;
}

TEST(RomPatchIps, RecordsRunsAndTheImageEnd) {
    struct Case {
        const char* what;
        // A record is an offset, a two-byte length and the data. Length 0 marks a run, with a
        // two-byte count and one byte to repeat: offset 1, count 3 and "-" turn "abcdef" into
        // "a---ef".
        std::string source, patch;
        int ok;
        std::string image;
    } cases[] = {
        {"IPS record inside", "abcdef", "PATCH" + be(2, 3) + be(2, 2) + "XY" + "EOF", 1, "abXYef"},
        {"IPS record past the end, gap zero-filled", "ab",
         "PATCH" + be(4, 3) + be(1, 2) + "Z" + "EOF", 1, std::string("ab\0\0Z", 5)},
        {"IPS32 run", "abcdef", "IPS32" + be(1, 4) + be(0, 2) + be(3, 2) + "-" + "EEOF", 1,
         "a---ef"},
        {"IPS32 without its end marker, ending after a whole record", "abc",
         "IPS32" + be(0, 4) + be(1, 2) + "Q", 1, "Qbc"},
        {"truncated record", "abc", "PATCH" + be(0, 3) + be(5, 2) + "xy", 0, ""},
        {"beyond the largest image", "abc", "IPS32" + be(0xFFFFFFF0u, 4) + be(1, 2) + "Q", 0, ""},
    };
    for (const Case& c : cases) {
        const Applied a = apply_patch(c.source, c.patch);
        EXPECT_EQ(a.ok, c.ok) << c.what;
        EXPECT_EQ(a.image, c.image) << c.what;
    }
}

#ifdef ROM_PATCH_TEST_HOOKS
size_t g_largest = 0;
// Only compares and stores, since an allocation in here would call the hook again.
void on_malloc(const volatile void*, size_t size) {
    if (size > g_largest) g_largest = size;
}
void on_free(const volatile void*) {}
#endif

// 21 bytes: a first record that writes one byte at 512 MiB less 16, then a record cut short.
TEST(RomPatchIps, MalformedPatchAllocatesNothingForItsOffsets) {
    const std::string patch =
        "IPS32" + be(0x1FFFFFF0u, 4) + be(1, 2) + "A" + be(0, 4) + be(5, 2) + "xyz";
    // 5 bytes of header, 4+2+1 for the whole record and 4+2+3 for the cut one, which announces 5
    // data bytes but has 3.
    ASSERT_EQ(patch.size(), 21u);
#ifndef ROM_PATCH_TEST_HOOKS
    EXPECT_EQ(apply_patch("abc", patch).ok, 0);
    GTEST_SKIP() << "the allocation sizes are seen through the sanitizer's hooks";
#else
    // Inputs are built before the hooks go in, so their allocations are not measured.
    const auto src = bytes("abc"), p = bytes(patch);
    uint8_t* out = nullptr;
    size_t size = 0;
    g_largest = 0;
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    const int ok = ips_apply(src.data(), src.size(), p.data(), p.size(), &out, &size);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out, nullptr);
    // An image sized for the first record would need 536870897 bytes, far above this limit of 1
    // MiB.
    EXPECT_LT(g_largest, size_t{1} << 20) << "largest allocation: " << g_largest << " bytes";
#endif
}

}  // namespace
